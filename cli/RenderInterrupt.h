#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP while render writes a file. They are taken as stop requests
// (see StopSignals.h) instead of ending the program where it stands, so the render gives up
// between two pieces of the stream and the temporary file goes with the normal unwinding: an
// interrupted render leaves nothing behind.

#include <memory>
#include <span>
#include <string>

#include "signal/StreamRender.h"

namespace tonkarel::cli {

class TRenderInterrupt {
public:
    // From here on the signals are stop requests. Construct it before any other thread starts,
    // and before the temporary file is made.
    explicit TRenderInterrupt(std::string target);
    ~TRenderInterrupt();
    TRenderInterrupt(const TRenderInterrupt&) = delete;
    TRenderInterrupt& operator=(const TRenderInterrupt&) = delete;

    // Once a stop has been requested: throws TCommandError saying that nothing was written to
    // the target, with the exit status 128 + the signal's number.
    void ThrowIfInterrupted();

private:
    struct TWatch;
    std::string target_;
    std::unique_ptr<TWatch> watch_;
};

// Passes the samples on to `sink`, looking for a stop request before each piece.
class TInterruptibleSink final : public signal::TSampleSink {
public:
    TInterruptibleSink(signal::TSampleSink& sink, TRenderInterrupt& interrupt) : sink_(sink), interrupt_(interrupt) {}

    void Write(std::span<const signal::Sample> samples) override {
        interrupt_.ThrowIfInterrupted();
        sink_.Write(samples);
    }

private:
    signal::TSampleSink& sink_;
    TRenderInterrupt& interrupt_;
};

}  // namespace tonkarel::cli
