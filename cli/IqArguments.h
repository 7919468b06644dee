#pragma once
// The options that choose IQ samples instead of audio, and how they go on the carrier: shared by
// the commands that send (render now; the live ones through an SDR).

#include <optional>
#include <string>

#include "cli/Command.h"
#include "iq/IqRender.h"

namespace tonkarel::cli {

// As typed; checked once parsing is done, so each message can name the value.
struct TIqArguments {
    std::optional<std::string> Modulation;  // --iq am|fm: IQ at all
    std::optional<std::string> Rate;
    std::optional<std::string> Format;
    std::optional<std::string> Depth;
    std::optional<std::string> Deviation;
    std::optional<std::string> Offset;
    std::optional<std::string> IntermediateHz;
    std::optional<std::string> Frequency;
    std::optional<std::string> Channel;
};

// Which of the options a command takes: the live ones have no file format, and tone's --frequency is
// the tone's own.
struct TIqOptionSet {
    bool Format = true;
    bool Frequency = true;
};

void AddIqOptions(TCommand command, TIqArguments& arguments, TIqOptionSet set = {});

struct TIqChoice {
    iq::TIqRenderSettings Settings;
    double ChannelHz;  // the carrier's channel (AM's carrier; FM's is offset from it)
    double CentreHz;   // the centre of the IQ band: the channel less the intermediate frequency
};

// Nothing without --iq (when no other IQ option may be given either); the checked choice with it.
// `formatFromPath` is the output file, whose extension may name the format (x.cs16). Throws
// TCommandError naming the option and its value.
std::optional<TIqChoice> CheckedIqChoice(const TIqArguments& arguments, std::uint8_t amplitude,
                                         const std::string& formatFromPath);

// For the help's footer.
extern const char* const IqHelp;

}  // namespace tonkarel::cli
