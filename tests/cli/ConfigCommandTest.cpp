// tonkarel-cli config, get and set, as a user runs them, on a settings file under a temporary
// XDG_CONFIG_HOME.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "RunProgram.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;

// Runs the config commands against a settings file in a scratch directory and checks their output,
// exit statuses and what is left in the file. SetUp points XDG_CONFIG_HOME there before a test
// starts the program, and works out the file's path without creating the file. Tests either put
// text there with Write or let config set create it, and Read returns the raw contents for
// comparison. GoogleTest builds a new fixture for each test, so no settings carry over.
class ConfigCommand : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
        file_ = config_.Path() / "tonkarel" / "tonkarel.conf";
    }

    TProgramRun Cli(const std::vector<std::string>& arguments) {
        return RunProgram(TONKAREL_CLI_PATH, arguments,
                          TRunOptions{config_.Path(), std::nullopt, std::nullopt, std::nullopt});
    }

    void Write(const std::string& text) {
        fs::create_directories(file_.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a program is started to read it.
        std::ofstream(file_, std::ios::binary) << text;
    }

    // A file that does not exist reads as an empty string.
    std::string Read() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TScratchDirectory config_;
    fs::path file_;
};

TEST_F(ConfigCommand, ListsEveryKeyWithItsOrigin) {
    Write("# radio\ntxdelay = 450\n");
    const TProgramRun run = Cli({"config"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    // The origins line up two spaces after the longest entry, the listen line with 23 characters,
    // so a longer value would shift the whole column. The blanks are part of the comparison.
    EXPECT_EQ(run.Stdout, "# " + file_.string() + "\n" +
                              "device =                 # default\n"
                              "ptt = none               # default\n"
                              "txdelay = 450            # " +
                              file_.string() +
                              " line 2\n"
                              "txtail = 100             # default\n"
                              "timeout = 180            # default\n"
                              "keymode = run            # default\n"
                              "hold = 2                 # default\n"
                              "listen = 127.0.0.1:8073  # default\n"
                              "db =                     # default\n"
                              "mqtt =                   # default\n"
                              "station =                # default\n"
                              "token =                  # default\n"
                              "mqttuser =               # default\n"
                              "mqttpassword =           # default\n"
                              "mqttca =                 # default\n"
                              "mqttcert =               # default\n"
                              "mqttkey =                # default\n"
                              "mqttkeepalive = 30       # default\n"
                              "txoffset = 0             # default\n"
                              "sync = 0                 # default\n");
}

TEST_F(ConfigCommand, TheTokenIsShownOnlyWhenAskedForByName) {
    const std::string token(64, 'a');
    Write("token = " + token + "\n");
    const TProgramRun listing = Cli({"config"});
    EXPECT_EQ(listing.Stdout.find(token), std::string::npos) << listing.Stdout;
    // The listing still tells that a token is set, without its value.
    EXPECT_NE(listing.Stdout.find("token = (set, not shown)"), std::string::npos) << listing.Stdout;
    EXPECT_EQ(Cli({"config", "get", "token"}).Stdout, token + "\n");
    EXPECT_EQ(Cli({"config", "set", "token", "short"}).ExitStatus, 2) << "a guessable token is refused";
}

TEST_F(ConfigCommand, SetWritesACheckedValueThatGetReads) {
    TProgramRun set = Cli({"config", "set", "ptt", "serial:/dev/ttyUSB0:-DTR"});
    ASSERT_EQ(set.ExitStatus, 0) << set.Stderr;
    // Only the key that was set is written; the defaults stay out of the file.
    EXPECT_EQ(Read(), "ptt = serial:/dev/ttyUSB0:-DTR\n");
    struct stat status {};
    ASSERT_EQ(::stat(file_.c_str(), &status), 0);
    // The mask keeps the set-id and sticky bits in the comparison too. Only the owner may read or
    // write, as the same file can hold the token and the MQTT password.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    const TProgramRun get = Cli({"config", "get", "ptt"});
    EXPECT_EQ(get.ExitStatus, 0);
    EXPECT_EQ(get.Stdout, "serial:/dev/ttyUSB0:-DTR\n");

    set = Cli({"config", "set", "txtail", "soon"});
    EXPECT_EQ(set.ExitStatus, 2);
    EXPECT_EQ(
        set.Stderr,
        "tonkarel-cli: bad value for key 'txtail': 'soon' is not a whole number of milliseconds from 0 to 10000\n");
    // The value is checked before anything is written, so a refused set leaves the earlier
    // contents byte for byte.
    EXPECT_EQ(Read(), "ptt = serial:/dev/ttyUSB0:-DTR\n");
}

TEST_F(ConfigCommand, BadFileOrKeyIsOneLineWithStatus2) {
    // No file exists yet at this point, so the complaint is about the key alone.
    EXPECT_EQ(Cli({"config", "get", "volume"}).Stderr,
              "tonkarel-cli: unknown key 'volume' (the keys are device, ptt, txdelay, txtail, timeout, keymode, hold, "
              "listen, db, mqtt, station, token, mqttuser, mqttpassword, mqttca, mqttcert, mqttkey, mqttkeepalive, "
              "txoffset, sync)\n");
    Write("ptt = vox\nkeymode = sometimes\n");
    for (const auto& arguments :
         {std::vector<std::string>{"config"}, {"config", "get", "ptt"}, {"config", "set", "ptt", "none"}}) {
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 2) << arguments.size();
        EXPECT_NE(run.Stderr.find(file_.string() + ":2: bad value for key 'keymode': 'sometimes' is not run or calls"),
                  std::string::npos)
            << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
