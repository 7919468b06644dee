#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP while render writes a file. They are taken as stop requests
// (see StopSignals.h) instead of ending the program where it stands, so the render gives up
// between two pieces of the stream and the temporary file goes with the normal unwinding: an
// interrupted render leaves nothing behind.

#include <memory>
#include <string>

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

}  // namespace tonkarel::cli
