#pragma once
// hamlib's rigctld with its dummy rig (model 1, PTT by CAT command), started by a test on a free
// loopback port and stopped with it; asked for the PTT state through its own protocol.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tonkarel::keying::test {

class TRigctld {
public:
    // Waits until it answers; Port() is 0 when it could not be started. Without PTT its rig has
    // no PTT control (rigctld started without -P), and every PTT command fails.
    enum class TPtt { ByCat, None };
    explicit TRigctld(TPtt ptt = TPtt::ByCat);
    ~TRigctld();
    TRigctld(const TRigctld&) = delete;
    TRigctld& operator=(const TRigctld&) = delete;

    int Port() const { return port_; }
    std::string KeyLine() const { return "rig:2:127.0.0.1:" + std::to_string(port_); }
    // The dummy rig's PTT as rigctld reports it ("t"), or nothing when it does not answer.
    std::optional<bool> Ptt() const;

    // A rigctld that hangs (SIGSTOP) and comes back (SIGCONT), and one that dies (SIGKILL).
    void Freeze() const;
    void Thaw() const;
    void Kill();

private:
    bool AnswersFrequency() const;

    pid_t child_ = -1;
    int port_ = 0;
    // One connection for every question, kept open: rigctld closes a leaving client's socket
    // three times over (its read stream, its write stream, then the descriptor), so a client it
    // accepts in between gets that descriptor number and is cut off at once. Connecting anew for
    // each question made the test the client leaving while the program connected.
    mutable int connection_ = -1;
};

}  // namespace tonkarel::keying::test
