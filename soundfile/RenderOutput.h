#pragma once
// Writing a rendered stream to where it was asked: a sound file chosen by its extension, IQ samples
// with their SigMF metadata, or standard output ("-"). Everything is checked before the output is
// touched; a failure leaves no file that looks complete.

#include <functional>
#include <string>

#include "iq/IqRender.h"
#include "signal/SignalState.h"
#include "signal/StreamRender.h"

namespace tonkarel::soundfile {

inline constexpr std::string_view StandardOutputName = "-";

// Called before each piece is written, so a render can be given up between two pieces (by throwing);
// the temporary file then goes with the unwinding.
using TBeforeEachPiece = std::function<void()>;

// The 8-bit stream. Throws TOutputError for an unknown extension, a stream longer than the format
// holds, a terminal on standard output, or a file that cannot be written; std::invalid_argument for a
// bad call or a state that cannot make the tones.
void WriteSoundStream(signal::TSignalState& state, const signal::TRenderPlan& plan, const std::string& output,
                      const TBeforeEachPiece& beforeEachPiece);

// The IQ stream, described in its metadata as centred on centreFrequencyHz. The same failures.
void WriteIqStream(const signal::TRenderPlan& plan, const iq::TIqRenderSettings& settings, double centreFrequencyHz,
                   const std::string& output, const TBeforeEachPiece& beforeEachPiece);

}  // namespace tonkarel::soundfile
