/*
 * Turns a stop signal into an exception thrown between two pieces of a render. The signal arrives
 * as a message to a small control, which keeps its number, and ThrowIfInterrupted dispatches
 * pending messages before it looks at that number.
 */
#include "cli/RenderInterrupt.h"

#include <signal.h>
#include <string.h>

#include "cli/CliError.h"
#include "cli/StopSignals.h"
#include "platform/WindowMessages.h"
#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

constexpr platform::UINT RenderStopMessage = 0x8002;  // wParam: the signal's number

}  // namespace

struct TRenderInterrupt::TWatch {
    // Notes the first stop request.
    class TStopTarget final : public platform::TWinControl {
    public:
        void WndProc(platform::TMessage& message) override {
            if (message.Msg == RenderStopMessage && Signal == 0) Signal = static_cast<int>(message.WParam);
        }
        int Signal = 0;
    };

    // Declared before Signals, which is built from its handle and, in reverse order, destroyed
    // before it.
    TStopTarget Target;
    TStopSignals Signals{Target.Handle(), RenderStopMessage};
};

TRenderInterrupt::TRenderInterrupt(std::string target)
    : target_(std::move(target)), watch_(std::make_unique<TWatch>()) {}

// Defined here, where TWatch is complete, as unique_ptr needs to delete it.
TRenderInterrupt::~TRenderInterrupt() = default;

void TRenderInterrupt::ThrowIfInterrupted() {
    platform::DispatchPendingMessages();
    if (const int number = watch_->Target.Signal; number != 0) {
        // For 2 this gives "INT", so the message says SIGINT and the status is 130; an unknown
        // number gives null.
        const char* name = sigabbrev_np(number);
        throw TCommandError("stopped by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(number)) +
                                ": nothing was written to " + signal::QuotedEntry(target_),
                            128 + number);
    }
}

}  // namespace tonkarel::cli
