// The settings file: a table of good and bad files, the command line over the file, and writing
// (atomic, mode 0600, other lines kept).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

namespace tonkarel::settings {
namespace {

namespace fs = std::filesystem;

// Only a name to put before messages: ParseSettingsText gets the text itself.
const fs::path Named = "/etc/x/tonkarel.conf";

// One file text with a key to look up in it. Line counts from 1 and includes comments and blank
// lines, so the "comments" row expects 4.
struct TGoodFile {
    const char* Name;
    const char* Text;
    const char* Key;
    const char* Value;
    int Line;
};

class GoodFile : public testing::TestWithParam<TGoodFile> {};

// Looks for the one key of the row, since a text may hold others, as "crlf" does. The error is
// dereferenced only when the assertion fails, which is when it holds a message.
TEST_P(GoodFile, GivesValueAndLine) {
    const TFileContent content = ParseSettingsText(GetParam().Text, Named);
    ASSERT_FALSE(content.Error) << *content.Error;
    bool found = false;
    for (const TFileEntry& entry : content.Entries)
        if (entry.Key == GetParam().Key) {
            found = true;
            EXPECT_EQ(entry.Value, GetParam().Value);
            EXPECT_EQ(entry.Line, GetParam().Line);
        }
    EXPECT_TRUE(found);
}

// Rows that pin a parsing rule: "inline" ends the value before the space and semicolon,
// "colonsInPath" splits at the equals sign alone, "emptyDevice" takes an empty value as set, and
// "bom" skips the three bytes of a UTF-8 mark. The function at the end turns Name into the test's
// name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodFile,
    testing::Values(TGoodFile{"plain", "txdelay = 500\n", "txdelay", "500", 1},
                    TGoodFile{"comments", "; radio\n# more\n\nptt = serial:/dev/ttyUSB0:RTS,-DTR\n", "ptt",
                              "serial:/dev/ttyUSB0:RTS,-DTR", 4},
                    TGoodFile{"inline", "txtail = 250 ; ms\n", "txtail", "250", 1},
                    TGoodFile{"crlf", "keymode = calls\r\nhold = 0.5\r\n", "hold", "0.5", 2},
                    TGoodFile{"noNewline", "timeout = 0", "timeout", "0", 1},
                    TGoodFile{"indented", "ptt = vox\n   txdelay = 40\n", "txdelay", "40", 2},
                    TGoodFile{"colonsInPath",
                              "ptt = serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:-DTR\n", "ptt",
                              "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:-DTR", 1},
                    TGoodFile{"emptyDevice", "device =\n", "device", "", 1},
                    TGoodFile{"bom", "\xEF\xBB\xBFptt = rig:2:localhost:4532\n", "ptt", "rig:2:localhost:4532", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Text is a string_view, not a char pointer, so that a row can hold a zero byte and text after it.
struct TBadFile {
    const char* Name;
    std::string_view Text;
    const char* Message;  // the whole message after the file's name
};

class BadFile : public testing::TestWithParam<TBadFile> {};

// One bad line costs the whole file: Entries must be empty even where a good line came first, as
// in "unknownKey". The first assertion has to stop the test, because the next line dereferences
// the error.
TEST_P(BadFile, IsRefusedWhole) {
    const TFileContent content = ParseSettingsText(GetParam().Text, Named);
    ASSERT_TRUE(content.Error);
    EXPECT_EQ(*content.Error, Named.string() + ":" + GetParam().Message);
    EXPECT_TRUE(content.Entries.empty());
}

// Messages are compared to the letter. "unknownKey" and "keyFirst" spell out the list of keys, as
// does the last check of WriteRefusesBadValuesAndBadFilesAndChangesNothing, so a new key must be
// added in all three. "section" is reported at the key below the heading, not at the heading, and
// "longLine" shows that the length limit holds for comments too. "zeroByte" passes its length, 11,
// because a view made from the bare literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFile,
    testing::Values(
        TBadFile{"unknownKey", "txdelay = 300\ntxdelai = 300\n",
                 "2: unknown key 'txdelai' (the keys are device, ptt, txdelay, txtail, timeout, keymode, hold, listen, "
                 "db, mqtt, station, token, mqttuser, mqttpassword, mqttca, mqttcert, mqttkey, mqttkeepalive, "
                 "txoffset, sync)"},
        TBadFile{"notNumber", "\ntxdelay = 3x\n",
                 "2: bad value for key 'txdelay': '3x' is not a whole number of milliseconds from 0 to 10000"},
        TBadFile{"negative", "txtail = -5\n",
                 "1: bad value for key 'txtail': '-5' is not a whole number of milliseconds from 0 to 10000"},
        TBadFile{"tooLong", "timeout = 86401\n",
                 "1: bad value for key 'timeout': '86401' is not a whole number of seconds from 0 to 86400"},
        TBadFile{"keymode", "keymode = Calls\n", "1: bad value for key 'keymode': 'Calls' is not run or calls"},
        TBadFile{"hold", "hold = 1.2345\n",
                 "1: bad value for key 'hold': '1.2345' is not a number of seconds from 0 to 3600 (at most three "
                 "decimals, as 2 or 0.5)"},
        TBadFile{"ptt", "ptt = serial:/dev/ttyS0:CTS\n",
                 "1: bad value for key 'ptt': serial line 'CTS' is not RTS, DTR, -RTS or -DTR"},
        TBadFile{"twice", "ptt = vox\n\nptt = none\n", "3: key 'ptt' is set twice (first on line 1)"},
        TBadFile{"section", "[radio]\nptt = vox\n",
                 "2: key 'ptt' is under a section [radio]: the settings file has no sections, only key = value lines"},
        TBadFile{"noEquals", "txdelay = 300\nptt\n", "2: not a 'key = value' line"},
        // The first problem counts, whichever kind it is.
        TBadFile{"syntaxFirst", "junk\nfoo = 1\n", "1: not a 'key = value' line"},
        TBadFile{
            "keyFirst", "foo = 1\njunk\n",
            "1: unknown key 'foo' (the keys are device, ptt, txdelay, txtail, timeout, keymode, hold, listen, db, "
            "mqtt, station, token, mqttuser, mqttpassword, mqttca, mqttcert, mqttkey, mqttkeepalive, txoffset, sync)"},
        TBadFile{
            "longLine",
            "; \n; xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
            "2: line longer than 190 characters"},
        TBadFile{"zeroByte", std::string_view("ptt = vox\0\n", 11), "1: holds a zero byte: not a text file"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every default passes its own key's check, so an untouched set-up is a good one.
TEST(SettingKeys, DefaultsPassTheirChecks) {
    // Check gives back something only when it refuses the value, so false means accepted.
    for (const TSettingKey& key : SettingKeys()) EXPECT_FALSE(key.Check(key.Default)) << key.Name;
}

// Gives each test its own empty folder and a settings path inside it. Neither the file nor its
// parent folder exists until a test calls Write or WriteSetting, which lets the tests of a missing
// file and of folder creation start from nothing.
class SettingsFolder : public testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("tonkarel-settings-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, so a run that was cut short may have left a folder of
        // this name.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        file_ = folder_ / "tonkarel" / "tonkarel.conf";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end
    // of the statement, before the test reads the file.
    void Write(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    // Binary, so that line ends and a missing last newline are compared exactly as stored.
    std::string Read() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The mask drops the file type and keeps the permission bits. The struct starts zeroed, so a
    // failed stat gives 0 and cannot pass for 0600.
    unsigned Mode() const {
        struct stat status {};
        ::stat(file_.c_str(), &status);
        return status.st_mode & 07777;
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(SettingsFolder, CommandLineOverridesTheFileAndEachValueKnowsItsOrigin) {
    Write("; station\ntxdelay = 500\nptt = vox\n");
    TSettings settings(file_);
    // Load and Override return a message on failure and nothing on success, so false is the good
    // result here.
    ASSERT_FALSE(settings.Load());
    ASSERT_FALSE(settings.Override("ptt", "none", "--ptt"));
    EXPECT_EQ(settings.Value("txdelay"), "500");
    EXPECT_EQ(settings.OriginText("txdelay"), file_.string() + " line 2");
    EXPECT_EQ(settings.Value("ptt"), "none");
    EXPECT_EQ(settings.OriginText("ptt"), "command line");
    EXPECT_EQ(settings.Value("txtail"), "100");
    EXPECT_EQ(settings.OriginText("txtail"), "default");
    // A bad value from the command line is refused with the option's name and keeps what was there.
    EXPECT_EQ(settings.Override("txdelay", "fast", "--txdelay").value_or(""),
              "bad --txdelay: 'fast' is not a whole number of milliseconds from 0 to 10000");
    // The refused option leaves the file's 500 in place; it does not fall back to the default of
    // 300.
    EXPECT_EQ(settings.Value("txdelay"), "500");
}

// A missing file is no error, while a file with one bad line is an error and none of its values
// are used.
TEST_F(SettingsFolder, MissingFileGivesTheDefaultsAndABadOneNothing) {
    TSettings missing(file_);
    EXPECT_FALSE(missing.Load());
    EXPECT_FALSE(missing.FileExists());
    EXPECT_EQ(missing.Value("ptt"), "none");

    Write("txdelay = 500\nptt = nonsense\n");
    TSettings bad(file_);
    EXPECT_EQ(bad.Load().value_or(""), file_.string() +
                                           ":2: bad value for key 'ptt': unknown keying method 'nonsense' (the "
                                           "methods are none, vox, serial, cm108, gpio, rig)");
    EXPECT_EQ(bad.Value("txdelay"), "300");
}

// Something that exists but cannot be read must be told apart from a file that is not there, for
// which Load reports no error.
TEST_F(SettingsFolder, UnreadableFileIsAnErrorNotTheDefaults) {
    fs::create_directories(file_);  // a folder where the file should be
    TSettings settings(file_);
    EXPECT_TRUE(settings.Load());
}

TEST_F(SettingsFolder, WriteCreatesFoldersAndTheFileOwnerOnly) {
    // The parent folder does not exist yet, so WriteSetting has to make it.
    ASSERT_FALSE(WriteSetting(file_, "ptt", "rig:2:localhost:4532"));
    EXPECT_EQ(Read(), "ptt = rig:2:localhost:4532\n");
    EXPECT_EQ(Mode(), 0600u);
    struct stat folder {};
    ::stat(file_.parent_path().c_str(), &folder);
    // Tests only the bits of group and others, which must all be off.
    EXPECT_EQ(folder.st_mode & 0077, 0u);
}

TEST_F(SettingsFolder, WriteReplacesTheKeysLineKeepsTheRestAndMakesThe0600) {
    // Ends without a newline on purpose: the key appended later must still get a line of its own.
    // The looser mode set next shows that the 0600 comes from WriteSetting.
    Write("# my radio\nptt = vox\n\ntxdelay = 500 ; slow relay");
    ::chmod(file_.c_str(), 0644);
    // A key already in the file is replaced on its own line; "hold", which is not there, goes to
    // the end.
    ASSERT_FALSE(WriteSetting(file_, "ptt", "serial:/dev/ttyUSB0:-DTR"));
    ASSERT_FALSE(WriteSetting(file_, "hold", "3"));
    EXPECT_EQ(Read(), "# my radio\nptt = serial:/dev/ttyUSB0:-DTR\n\ntxdelay = 500 ; slow relay\nhold = 3\n");
    EXPECT_EQ(Mode(), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(SettingsFolder, WriteRefusesBadValuesAndBadFilesAndChangesNothing) {
    Write("txdelay = 500\n");
    EXPECT_EQ(WriteSetting(file_, "txdelay", "lots").value_or(""),
              "bad value for key 'txdelay': 'lots' is not a whole number of milliseconds from 0 to 10000");
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // without repeating the list of keys.
    EXPECT_EQ(WriteSetting(file_, "colour", "red").value_or("").rfind("unknown key 'colour'", 0), 0u);
    // A value the reader would cut at an inline comment cannot be written.
    EXPECT_TRUE(WriteSetting(file_, "device", "pulse:x ;y"));
    // The reader strips the spaces around a value, so this one would not come back as it was
    // written.
    EXPECT_TRUE(WriteSetting(file_, "device", " padded"));
    EXPECT_EQ(Read(), "txdelay = 500\n");

    Write("txdelay = 500\nbogus = 1\n");
    // The new value is good and the bad line belongs to another key, yet the write is refused,
    // because the file as it stands must parse first.
    EXPECT_EQ(WriteSetting(file_, "txdelay", "200").value_or(""),
              "not changed, the file must be mended first: " + file_.string() +
                  ":2: unknown key 'bogus' (the keys are device, ptt, txdelay, txtail, timeout, keymode, hold, listen, "
                  "db, mqtt, station, token, mqttuser, mqttpassword, mqttca, mqttcert, mqttkey, mqttkeepalive, "
                  "txoffset, sync)");
    EXPECT_EQ(Read(), "txdelay = 500\nbogus = 1\n");
}

// Changes the environment of the whole process, so it must be put back. The checks are EXPECT and
// not ASSERT, so a failed one still lets the last lines restore it.
TEST(SettingsFilePath, FollowsXdgConfigHomeElseHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied into strings, because the pointers from getenv may no longer hold once setenv changes
    // the variable.
    const std::string config = savedConfig ? savedConfig : "";
    const std::string home = savedHome ? savedHome : "";

    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(SettingsFilePath(), fs::path("/cfg/tonkarel/tonkarel.conf"));
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    EXPECT_EQ(SettingsFilePath(), fs::path("/home/op/.config/tonkarel/tonkarel.conf"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePath(), fs::path("/home/op/.config/tonkarel/tonkarel.conf"));

    // A variable that was not set is removed again, since an empty one is not the same as none.
    // The saved pointers are only tested for null here.
    savedConfig ? setenv("XDG_CONFIG_HOME", config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace tonkarel::settings
