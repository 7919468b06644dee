// The keying methods: serial lines behind a recording port (a pseudo-terminal has no modem lines),
// the CM108 report written to a plain file, the CM108 search on a made-up sysfs, GPIO and hamlib
// failures with their fixes, and hamlib against a real rigctld.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Rigctld.h"
#include "keying/Cm108Key.h"
#include "keying/DeviceAccess.h"
#include "keying/SerialKey.h"
#include "keying/TransmitterKey.h"
#include "keying/UnkeyRetry.h"

namespace tonkarel::keying {
namespace {

namespace fs = std::filesystem;

// Records what was done to the lines, and which lines stand raised.
struct TLinesLog {
    // Each entry is the action and its lines, such as "raise RTS". A call that fails is listed
    // too.
    std::vector<std::string> Calls;
    // Both lines start raised, so a test that finds them lowered after the open knows that the key
    // did it.
    int Raised = TIOCM_RTS | TIOCM_DTR;  // as a port stands after its open
    // Zero means no failure, since the count is at least 1 by the time it is compared.
    int FailCall = 0;                    // this call (from 1) fails with EIO
};

// Takes the place of a real port under TSerialKey. The key owns this object, so what happened is
// kept in a log outside it, which can still be read after the key is destroyed.
class TRecordingLines final : public TModemLines {
public:
    explicit TRecordingLines(TLinesLog& log) : log_(log) {}
    std::optional<int> Raise(int bits) override { return Do("raise", bits); }
    std::optional<int> Lower(int bits) override { return Do("lower", bits); }

private:
    std::optional<int> Do(const std::string& what, int bits) {
        // Logged before the failure check, so FailCall counts this call as well.
        log_.Calls.push_back(what + Name(bits));
        if (static_cast<int>(log_.Calls.size()) == log_.FailCall) return EIO;
        // Only the named bits change. From RTS and DTR raised, lowering DTR leaves RTS; a failed
        // call has returned above and changes nothing.
        log_.Raised = what == "raise" ? (log_.Raised | bits) : (log_.Raised & ~bits);
        return std::nullopt;
    }
    static std::string Name(int bits) {
        // Each name brings its own leading space, so both bits after "lower" give "lower RTS DTR".
        return std::string((bits & TIOCM_RTS) ? " RTS" : "") + ((bits & TIOCM_DTR) ? " DTR" : "");
    }
    // The log must outlive the key, whose destructor may still drive the lines. The tests declare
    // the log first for that reason.
    TLinesLog& log_;
};

// For serial lines that are known to parse: there is no check for a missing result, and std::get
// throws for another method.
TSerialKeyLine Serial(const char* text) { return std::get<TSerialKeyLine>(*ParseKeyLine(text).Line); }

// Unkeyed and Keyed are the complete set of raised lines as TIOCM bits, so a line that should be
// down but is up fails the case too.
struct TSerialCase {
    const char* Name;
    const char* Line;
    int Unkeyed;  // lines raised when not keyed
    int Keyed;
};

class SerialKey : public testing::TestWithParam<TSerialCase> {};

TEST_P(SerialKey, OpensUnkeyedAndDrivesTheNamedLines) {
    TLinesLog log;
    TSerialKey key(std::make_unique<TRecordingLines>(log), Serial(GetParam().Line));
    // Opened, Key and Unkey return an error or nothing, so false means success.
    ASSERT_FALSE(key.Opened());
    EXPECT_EQ(log.Raised, GetParam().Unkeyed) << "straight after the open";
    ASSERT_FALSE(key.Key());
    EXPECT_EQ(log.Raised, GetParam().Keyed);
    ASSERT_FALSE(key.Unkey());
    EXPECT_EQ(log.Raised, GetParam().Unkeyed);
}

// A line that is not named stays lowered in both states, as DTR does in the first row. With
// RTS,-DTR the two lines swap: DTR is up while unkeyed and RTS while keyed.
INSTANTIATE_TEST_SUITE_P(Table, SerialKey,
                         testing::Values(TSerialCase{"rts", "serial:/dev/x:RTS", 0, TIOCM_RTS},
                                         TSerialCase{"dtr", "serial:/dev/x:DTR", 0, TIOCM_DTR},
                                         TSerialCase{"notRts", "serial:/dev/x:-RTS", TIOCM_RTS, 0},
                                         TSerialCase{"rtsNotDtr", "serial:/dev/x:RTS,-DTR", TIOCM_DTR, TIOCM_RTS},
                                         TSerialCase{"both", "serial:/dev/x:DTR,RTS", 0, TIOCM_RTS | TIOCM_DTR}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SerialKeyFaults, FailuresNameThePortAndTheLine) {
    TLinesLog atOpen;
    // The first call is the one that lowers DTR, although the key line names only RTS: the open
    // drives both lines.
    atOpen.FailCall = 1;
    TSerialKey unopened(std::make_unique<TRecordingLines>(atOpen), Serial("serial:/dev/ttyUSB3:RTS"));
    ASSERT_TRUE(unopened.Opened());
    // Opened is asked a second time here, yet only call 1 fails, so it must report the kept result
    // of the open and not drive the lines again.
    EXPECT_EQ(unopened.Opened()->Text, "cannot lower DTR of serial port /dev/ttyUSB3: Input/output error");

    TLinesLog atKey;
    atKey.FailCall = 3;  // lower DTR, lower RTS at the open; then raise RTS
    TSerialKey key(std::make_unique<TRecordingLines>(atKey), Serial("serial:/dev/ttyUSB3:RTS"));
    ASSERT_FALSE(key.Opened());
    const auto error = key.Key();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Text, "cannot raise RTS of serial port /dev/ttyUSB3 to key: Input/output error");
}

TEST(SerialKeyFaults, DestroyingAKeyedKeyUnkeysIt) {
    TLinesLog log;
    {
        TSerialKey key(std::make_unique<TRecordingLines>(log), Serial("serial:/dev/x:-DTR"));
        // With -DTR keying lowers the line, so the DTR bit must be gone while keyed and back after
        // the destructor has run.
        ASSERT_FALSE(key.Key());
        EXPECT_EQ(log.Raised & TIOCM_DTR, 0);
    }
    EXPECT_EQ(log.Raised, TIOCM_DTR);
}

TEST(SerialKeyFaults, APortWithoutModemLinesIsRefusedWithTheReason) {
    int master = -1, slave = -1;
    // A pseudo-terminal opens like a serial port but refuses the modem line calls, which takes the
    // error past the open and into the first lowering.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // ttyname returns a static buffer, so the name is copied at once.
    const std::string name = ::ttyname(slave);
    const TOpenedKey opened = OpenSerialKey(Serial(("serial:" + name + ":RTS").c_str()));
    ::close(master);
    ::close(slave);
    ASSERT_TRUE(opened.Error);
    // Line() is the error's text followed by the advice on what to do; Text alone would end before
    // "it has no modem lines".
    EXPECT_EQ(opened.Error->Line(),
              "cannot lower DTR of serial port " + name +
                  ": Inappropriate ioctl for device; it has no modem lines; name a real serial port");

    const TOpenedKey missing = OpenSerialKey(Serial("serial:/dev/ttyNOTHERE9:RTS"));
    ASSERT_TRUE(missing.Error);
    EXPECT_EQ(missing.Error->Line(),
              "cannot open serial port /dev/ttyNOTHERE9: No such file or directory; check the "
              "name; is the device plugged in?");
}

TEST(Cm108Key, ReportSetsThePinsDirectionAndLevel) {
    // Pin n is bit n - 1: pin 3 is 0x04 and pin 8 is 0x80. The fourth byte names the pin in either
    // state, while the third carries its level and is zero when low.
    EXPECT_EQ(Cm108Report(3, true), (std::array<std::uint8_t, 5>{0, 0, 0x04, 0x04, 0}));
    EXPECT_EQ(Cm108Report(3, false), (std::array<std::uint8_t, 5>{0, 0, 0x00, 0x04, 0}));
    EXPECT_EQ(Cm108Report(8, true), (std::array<std::uint8_t, 5>{0, 0, 0x80, 0x80, 0}));
}

// Gives each test an empty folder of its own. The process id and test name keep runs at the same
// time apart, and clearing it first removes what an earlier run with the same id may have left.
class Scratch : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tonkarel-keying-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(Scratch, Cm108WritesUnkeyedAtOpenThenEachChangeAndUnkeysWhenDestroyed) {
    const fs::path device = root_ / "hidraw7";
    // The file must exist beforehand, since it plays the part of the device. Every report written
    // to it stays there in order, which a real device would not allow the test to see.
    std::ofstream(device).close();
    {
        // The key lives only in this block, so the file is read after the destructor has written
        // its report.
        TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine("cm108:" + device.string() + ":-2").Line);
        ASSERT_FALSE(opened.Error) << opened.Error->Line();
        ASSERT_FALSE(opened.Key->Key());
    }
    std::ifstream in(device, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Inverted pin 2: high is "not keyed".
    const std::vector<std::uint8_t> expected{0, 0, 2, 2, 0,   // open
                                             0, 0, 0, 2, 0,   // key
                                             0, 0, 2, 2, 0};  // destroyed
    EXPECT_EQ(bytes, expected);
}

TEST_F(Scratch, Cm108FindsTheFirstKnownChipInSysfs) {
    // Writes the one file the search needs for a device. HID_ID holds bus, vendor and product; the
    // vendor 0D8C marks the chips to be found.
    auto hidraw = [&](const std::string& name, const std::string& id) {
        fs::create_directories(root_ / "class/hidraw" / name / "device");
        std::ofstream(root_ / "class/hidraw" / name / "device/uevent")
            << "DRIVER=hid-generic\nHID_ID=" << id << "\nHID_NAME=x\n";
    };
    // A tree without any hidraw folder means no device found, not a failure.
    EXPECT_FALSE(FindCm108(root_));
    hidraw("hidraw0", "0003:0000046D:0000C52B");  // a mouse receiver
    hidraw("hidraw10", "0003:00000D8C:0000000C");
    // hidraw0 comes first but has another vendor, so it is passed over.
    EXPECT_EQ(FindCm108(root_).value_or(""), "/dev/hidraw10");
    hidraw("hidraw2", "0003:00000D8C:00000013");
    // The order is by number: as text "hidraw10" would sort before "hidraw2". hidraw2 was also
    // made last, so order of creation does not decide either.
    EXPECT_EQ(FindCm108(root_).value_or(""), "/dev/hidraw2");
}

// Run as root here, so access cannot really be refused; the text for a refusal is built from the
// device's owning group all the same.
TEST_F(Scratch, NoAccessNamesTheOwningGroupAndTheUdevRule) {
    const fs::path device = root_ / "hidraw4";
    std::ofstream(device).close();
    const group* audio = ::getgrnam("audio");
    ASSERT_NE(audio, nullptr) << "no group 'audio' on this machine";
    // Giving a file to a group the user is not in needs root, so this stops the test when run
    // without it.
    ASSERT_EQ(::chown(device.c_str(), ::getuid(), audio->gr_gid), 0);
    // The error code is passed in directly; only the group is looked up from the file.
    const TKeyError error = DeviceOpenError("CM108 device", device.string(), EACCES, "RULE");
    EXPECT_EQ(error.Line(), "cannot open CM108 device " + device.string() +
                                ": Permission denied; add your user to the group 'audio' that owns it (then log in "
                                "again), or grant it with a udev rule such as RULE");
}

TEST(GpioKey, AMissingChipIsNamed) {
    const TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine("gpio:gpiochip97:25").Line);
    ASSERT_TRUE(opened.Error);
    // rfind with position 0 tests for a prefix. The reason after it comes from the system and is
    // left open, and the bare chip name must have gained its /dev/ folder.
    EXPECT_EQ(opened.Error->Text.rfind("cannot open GPIO chip /dev/gpiochip97: ", 0), 0u) << opened.Error->Text;
}

TEST(RigKey, NoRigctldListeningGivesTheFix) {
    int port = 0;
    {
        test::TRigctld gone;  // started and stopped: its port is free and nobody listens
        // Read before the block ends, because the port is needed after this rigctld has stopped.
        // Port 0 means that it never started.
        port = gone.Port();
    }
    ASSERT_NE(port, 0) << "rigctld (libhamlib-utils) could not be started";
    const TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine("rig:2:127.0.0.1:" + std::to_string(port)).Line);
    ASSERT_TRUE(opened.Error);
    EXPECT_EQ(opened.Error->Line(), "cannot open rig model 2 at 127.0.0.1:" + std::to_string(port) +
                                        " through hamlib: IO error; is rigctld running and listening there "
                                        "(rigctld -m MODEL -r DEVICE -t PORT)?");
    // The model is what gets reported here, not the serial device.
    const TOpenedKey unknown = OpenTransmitterKey(*ParseKeyLine("rig:99999999:/dev/ttyUSB0").Line);
    ASSERT_TRUE(unknown.Error);
    EXPECT_EQ(unknown.Error->Text, "hamlib knows no rig model 99999999");
}

TEST(RigKey, KeysTheRigAndReadsItBack) {
    test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    {
        TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine(rigctld.KeyLine()).Line);
        ASSERT_FALSE(opened.Error) << opened.Error->Line();
        // Opening already unkeys, so the rig must be off before the first Key.
        EXPECT_EQ(rigctld.Ptt(), false);
        ASSERT_FALSE(opened.Key->Key());
        // Asked both through the key and through the test's rigctld, so a key that merely
        // remembered its last command would not be enough.
        EXPECT_EQ(opened.Key->ReadBack(), true);
        EXPECT_EQ(rigctld.Ptt(), true);
        ASSERT_FALSE(opened.Key->Unkey());
        EXPECT_EQ(opened.Key->ReadBack(), false);
        // Left keyed on purpose, for the destructor at the end of this block to undo.
        ASSERT_FALSE(opened.Key->Key());
    }
    // Closed while keyed: it unkeys first.
    EXPECT_EQ(rigctld.Ptt(), false);
}

TEST(RigKey, ARigctldWhoseRigHasNoPttIsToldSo) {
    // The failure shows at the open, not at the first Key, because opening sends an unkey. A rig
    // that cannot be keyed is thus refused before any call is sent.
    test::TRigctld rigctld(test::TRigctld::TPtt::None);
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine(rigctld.KeyLine()).Line);
    ASSERT_TRUE(opened.Error);
    EXPECT_EQ(opened.Error->Line(), "cannot unkey rig model 2 at 127.0.0.1:" + std::to_string(rigctld.Port()) +
                                        ": rigctld's rig has no PTT control (Invalid parameter); start rigctld "
                                        "with -P RIG (PTT by CAT command) or the PTT type the rig has");
}

// rigctld gone while keyed: the check finds it, the unkey is tried again over about a second and
// then given up, in a few seconds at most, frozen or dead.
TEST(RigKey, ALostRigctldIsFoundAndTheUnkeyGivenUp) {
    // A killed rigctld and a frozen one fail differently: the frozen one is still there but gives
    // no answer, so only a time limit can end the wait.
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "killed");
        test::TRigctld rigctld;
        ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
        TOpenedKey opened = OpenTransmitterKey(*ParseKeyLine(rigctld.KeyLine()).Line);
        ASSERT_FALSE(opened.Error) << opened.Error->Line();
        ASSERT_TRUE(opened.Key->NeedsChecking());
        ASSERT_FALSE(opened.Key->Key());
        // A first check while all is well must pass, so that the error found later is due to the
        // loss.
        EXPECT_FALSE(opened.Key->Check());
        if (frozen)
            rigctld.Freeze();
        else
            rigctld.Kill();
        // Taken before the search for the loss, so the limit at the end covers finding it, the
        // repeated unkey and the closing together.
        const auto start = std::chrono::steady_clock::now();
        // hamlib answers from its cache for a moment after a command.
        std::optional<TKeyError> lost;
        // Up to 20 checks with 200 ms between them allow about 4 seconds, besides the time the
        // checks themselves take.
        for (int i = 0; i < 20 && !lost; ++i) {
            lost = opened.Key->Check();
            if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->Text.rfind("lost rig model 2 at 127.0.0.1:" + std::to_string(rigctld.Port()), 0), 0u)
            << lost->Text;
        // An error returned here means that the retries ran out. Its text must warn that the
        // transmitter may still be on, since nothing confirmed the unkey.
        const auto stuck = UnkeyOrGiveUp(*opened.Key, SteadyRetryClock());
        ASSERT_TRUE(stuck);
        EXPECT_EQ(stuck->Text.rfind("the transmitter may still be keyed: cannot unkey rig model 2 at ", 0), 0u)
            << stuck->Text;
        // Destroyed here and not at the end of the scope, because the destructor of a keyed key
        // tries to unkey once more and that attempt must fall within the 15 seconds too.
        opened.Key.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "it must not hang";
    }
}

}  // namespace
}  // namespace tonkarel::keying
