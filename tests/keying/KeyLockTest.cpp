// One user of a key at a time: a second process that opens a key another holds is refused, naming
// the holder, and the holder's device is not touched; once the holder is gone (even by kill -9)
// the next one takes the key and unkeys it first. The lock's names and folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keying/KeyLock.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {
namespace {

namespace fs = std::filesystem;

TKeyLine Line(const std::string& text) { return *ParseKeyLine(text).Line; }

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeyLock : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tonkarel-keylock-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }

    // Another process opens the key and keys it, then waits to be killed.
    void HoldKeyedInAnotherProcess(const std::string& line) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder_ = ::fork();
        ASSERT_GE(holder_, 0);
        if (holder_ == 0) {
            ::close(ready[0]);
            TOpenedKey opened = OpenTransmitterKey(Line(line));
            const char done = (!opened.Error && !opened.Key->Key()) ? 'k' : 'x';
            if (::write(ready[1], &done, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char done = 0;
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(done, 'k') << "the holder could not key";
    }

    fs::path root_;
    pid_t holder_ = -1;
};

TEST_F(KeyLock, ASecondUserIsRefusedNamingTheHolderAndTouchesNothing) {
    const fs::path device = root_ / "hidraw3";
    std::ofstream(device).close();
    const std::string line = "cm108:" + device.string() + ":3";
    HoldKeyedInAnotherProcess(line);
    const std::vector<std::uint8_t> keyed = Bytes(device);
    ASSERT_EQ(keyed.size(), 10u) << "the holder's open and key";

    const TOpenedKey second = OpenTransmitterKey(Line(line));
    ASSERT_TRUE(second.Error);
    EXPECT_EQ(second.Error->Text, "the key " + line + " is in use by process " + std::to_string(holder_));
    EXPECT_EQ(second.Error->Line().find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(Bytes(device), keyed) << "the second user wrote to the holder's device";

    // The same device by another name is the same key.
    const fs::path alias = root_ / "cm108-link";
    fs::create_symlink(device, alias);
    EXPECT_TRUE(OpenTransmitterKey(Line("cm108:" + alias.string() + ":-5")).Error);
    EXPECT_EQ(Bytes(device), keyed);

    // kill -9 leaves the key where it was; the next user gets the lock and unkeys first.
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
    fs::resize_file(device, 0);  // a plain file stands in for the chip: only what comes next
    TOpenedKey next = OpenTransmitterKey(Line(line));
    ASSERT_FALSE(next.Error) << next.Error->Line();
    EXPECT_EQ(Bytes(device), (std::vector<std::uint8_t>{0, 0, 0, 4, 0}));
}

TEST_F(KeyLock, TheLockIsLetGoWithTheKey) {
    const fs::path device = root_ / "hidraw4";
    std::ofstream(device).close();
    const TKeyLine line = Line("cm108:" + device.string());
    {
        TOpenedKey first = OpenTransmitterKey(line);
        ASSERT_FALSE(first.Error) << first.Error->Line();
        EXPECT_TRUE(OpenTransmitterKey(line).Error) << "a second open in the same process";
    }
    EXPECT_FALSE(OpenTransmitterKey(line).Error);
}

// A library that ends the process with std::exit (Qt on a lost X server) leaves no key down.
TEST_F(KeyLock, AKeyOpenAtExitIsUnkeyed) {
    const fs::path device = root_ / "hidraw5";
    std::ofstream(device).close();
    const std::string line = "cm108:" + device.string() + ":3";
    EXPECT_EXIT(
        {
            TOpenedKey opened = OpenTransmitterKey(Line(line));
            if (opened.Error || opened.Key->Key()) std::_Exit(3);
            std::exit(1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(Bytes(device), (std::vector<std::uint8_t>{0, 0, 0, 4, 0, 0, 0, 4, 4, 0, 0, 0, 0, 4, 0}))
        << "opened, keyed, unkeyed at exit";
}

TEST_F(KeyLock, LinesDrivingOneThingShareOneName) {
    EXPECT_EQ(KeyLockName(Line("serial:/dev/null:RTS")), KeyLockName(Line("serial:/dev/null:-DTR")));
    EXPECT_EQ(KeyLockName(Line("serial:/dev/null:RTS")), "/dev/null");
    EXPECT_NE(KeyLockName(Line("rig:2:127.0.0.1:4532")), KeyLockName(Line("rig:2:127.0.0.1:4533")));
    EXPECT_EQ(KeyLockName(Line("rig:2:127.0.0.1:4532")), "rigctld:127.0.0.1:4532");
    EXPECT_EQ(KeyLockName(Line("rig:1:/dev/null")), "/dev/null") << "a rig on a port is that port";
    EXPECT_EQ(KeyLockName(Line("gpio:gpiochip7:-4")), KeyLockName(Line("gpio:/dev/gpiochip7:4")));
    EXPECT_NE(KeyLockName(Line("gpio:gpiochip7:4")), KeyLockName(Line("gpio:gpiochip7:5")));
    EXPECT_EQ(KeyLockName(Line("vox")), "");
    EXPECT_EQ(KeyLockName(Line("none")), "");
    const TTakenKeyLock none = TakeKeyLock(Line("none"), root_ / "run");
    EXPECT_FALSE(none.Error);
    EXPECT_FALSE(none.Lock.Held());
}

TEST_F(KeyLock, AFolderOthersCanWriteToIsRefused) {
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    const TTakenKeyLock taken = TakeKeyLock(Line("serial:/dev/null:RTS"), shared);
    ASSERT_TRUE(taken.Error);
    EXPECT_EQ(taken.Error->Text,
              "cannot take the key's lock in " + shared.string() + ": not a folder of this user's alone");
    EXPECT_FALSE(fs::exists(shared / "key-%2Fdev%2Fnull.lock"));

    const TTakenKeyLock own = TakeKeyLock(Line("serial:/dev/null:RTS"), root_ / "run" / "tonkarel");
    ASSERT_FALSE(own.Error) << own.Error->Line();
    EXPECT_TRUE(own.Lock.Held());
    std::ifstream pid(root_ / "run" / "tonkarel" / "key-%2Fdev%2Fnull.lock");
    long written = 0;
    pid >> written;
    EXPECT_EQ(written, ::getpid());
}

}  // namespace
}  // namespace tonkarel::keying
