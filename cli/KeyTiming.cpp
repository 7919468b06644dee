/*
 * Converts the text of the keying settings into the durations and the mode that key control takes.
 */
#include "cli/KeyTiming.h"

#include <chrono>

#include "settings/ValueChecks.h"

namespace tonkarel::cli {

keying::TKeyTiming KeyTiming(const settings::TSettings& loaded) {
    // The values have passed their keys' checks.
    keying::TKeyTiming timing;
    // The results are dereferenced untested, so a key's check must not accept a text that its
    // conversion here refuses.
    timing.TxDelay = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txdelay")));
    timing.TxTail = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txtail")));
    timing.Timeout = std::chrono::seconds(*settings::WholeNumberValue(loaded.Value("timeout")));
    timing.Hold = std::chrono::milliseconds(*settings::SecondsAsMilliseconds(loaded.Value("hold")));
    // Any value other than "calls" means run.
    timing.Mode = loaded.Value("keymode") == "calls" ? keying::TKeyMode::Calls : keying::TKeyMode::Run;
    return timing;
}

}  // namespace tonkarel::cli
