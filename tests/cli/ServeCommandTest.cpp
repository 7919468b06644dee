// tonkarel-cli serve as a user runs it: real processes streaming in real time to a null sink of a
// PulseAudio daemon of the test's own, driven over HTTP, killed and restarted.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "RunProgram.h"
#include "SoundServerHome.h"
#include "StationProcess.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The fixture gives each test a sound server home with station settings in it, and the tests run
// TStationProcess on directories below that home. A test waits for Ready, sends calls and settings
// over HTTP, and judges the station by its JSON answers, its exit status and what it wrote to
// stderr. Where a test starts a second process on the same directory, that directory is what links
// the two runs. The first process must have ended by then, except where the refusal itself is
// tested.
class ServeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        sound_ = std::make_unique<TSoundServerHome>();
        WriteStationSettings(sound_->Home());
    }

    // The same name gives the same path again, since create_directories accepts a directory that
    // exists; another name gives a station a database of its own.
    fs::path Directory(const std::string& name) {
        const fs::path directory = sound_->Home() / name;
        fs::create_directories(directory);
        return directory;
    }

    // Outlives the stations, which are locals of the test bodies and so are destroyed before the
    // fixture.
    std::unique_ptr<TSoundServerHome> sound_;
};

// Takes the answer to a posted call and keeps the order of its entries, so the first id belongs to
// the entry that is sent first. The answer must contain "queued": operator[] on a const json
// cannot add a missing key.
std::vector<std::int64_t> QueuedIds(const json& answer) {
    std::vector<std::int64_t> ids;
    for (const json& entry : answer["queued"]) ids.push_back(entry["id"].get<std::int64_t>());
    return ids;
}

// A call cut off by the kill has no finished result stored, so the next run sends it again from
// the start. Calls already done must not go out again, and calls still waiting must not be lost.
TEST_F(ServeCommand, AfterKillNineEveryAcceptedCallIsSentOnlyTheOneOnAirTwice) {
    const fs::path directory = Directory("station");
    std::vector<std::int64_t> accepted;
    {
        TStationProcess station(directory);
        ASSERT_TRUE(station.Ready()) << station.Program().Wait().Stderr;
        for (const char* call : {"111111", "222222", "333333", "444444"}) {
            const json answer = station.Post("/api/calls", std::string(R"({"call":")") + call + "\"}");
            ASSERT_EQ(answer["http_status"], 201) << answer;
            for (std::int64_t id : QueuedIds(answer)) accepted.push_back(id);
        }
        // Killing only once a call is on air makes sure that the kill interrupts one.
        ASSERT_TRUE(station.Until([&] { return station.Get("/api/status")["state"] == "on air"; }));
        station.Program().Signal(SIGKILL);
        // Death by a signal is reported as the shell does it: 128 + 9 = 137.
        EXPECT_EQ(station.Program().Wait().ExitStatus, 128 + SIGKILL);
    }
    TStationProcess restarted(directory);
    ASSERT_TRUE(restarted.Ready()) << restarted.Program().Wait().Stderr;
    ASSERT_TRUE(restarted.Until([&] {
        const auto history = restarted.History();
        // The count comes before the at, so an id that is not in the history yet means another
        // try, not an exception.
        for (std::int64_t id : accepted)
            if (!history.count(id) || history.at(id)["result"] != "done") return false;
        return true;
    })) << restarted.Get("/api/history");
    int sentAgain = 0;
    for (const auto& [id, entry] : restarted.History()) {
        EXPECT_GE(entry["times_on_air"].get<int>(), 1) << entry;
        // Adds up the sendings beyond the first: four entries on air 2, 1, 1 and 1 times give 1,
        // the most that one interrupted call may cost.
        sentAgain += entry["times_on_air"].get<int>() - 1;
    }
    EXPECT_LE(sentAgain, 1);
    // Equal sizes show that the call sent again kept its entry and did not get a new one.
    EXPECT_EQ(restarted.History().size(), accepted.size());
}

// SIGTERM, unlike SIGKILL, lets the station finish: it exits with 0 after the call on air is done,
// and starts no clean-up of the queue.
TEST_F(ServeCommand, StopFinishesTheCallOnAirAndKeepsTheRestQueued) {
    const fs::path directory = Directory("station");
    TStationProcess station(directory);
    ASSERT_TRUE(station.Ready()) << station.Program().Wait().Stderr;
    // A repeat of 3 becomes three entries with ids of their own, so one can be done while the
    // others wait.
    const auto ids = QueuedIds(station.Post("/api/calls", R"({"call":"123456","repeat":3})"));
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(station.Until([&] { return station.Get("/api/status")["state"] == "on air"; }));
    station.Program().Signal(SIGTERM);
    const TProgramRun run = station.Program().Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_NE(run.Stderr.find("done 123456 (entry " + std::to_string(ids[0])), std::string::npos) << run.Stderr;

    // What was not sent goes out after the next start.
    TStationProcess restarted(directory);
    ASSERT_TRUE(restarted.Ready());
    const json queue = restarted.Get("/api/queue");
    // Two entries are left over, but the restarted station may already be working them off, so
    // only one is demanded.
    EXPECT_GE(queue["entries"].size(), 1u) << queue;
    EXPECT_EQ(restarted.History().at(ids[0])["result"], "done");
    EXPECT_EQ(restarted.History().at(ids[0])["times_on_air"], 1);
}

// The pause is set before the call is posted, so the call has no chance to start. Two seconds
// later it must still be queued, and lifting the pause must be enough to send it.
TEST_F(ServeCommand, PausedStationHoldsItsQueue) {
    TStationProcess station(Directory("station"));
    ASSERT_TRUE(station.Ready());
    EXPECT_EQ(station.Put("/api/status", R"({"paused":true})")["paused"], true);
    const auto ids = QueuedIds(station.Post("/api/calls", R"({"call":"654321"})"));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(station.History().at(ids.at(0))["result"], "queued");
    station.Put("/api/status", R"({"paused":false})");
    EXPECT_TRUE(station.Until([&] { return station.History().at(ids.at(0))["result"] == "done"; }));
}

TEST_F(ServeCommand, PauseAndLevelHoldOverARestart) {
    const fs::path directory = Directory("station");
    {
        TStationProcess station(directory);
        ASSERT_TRUE(station.Ready()) << station.Program().Wait().Stderr;
        EXPECT_EQ(station.Put("/api/status", R"({"paused":true,"amplitude":30})")["http_status"], 200);
        EXPECT_EQ(station.Post("/api/calls", R"({"call":"123456"})")["http_status"], 201);
        // A crash, as a unit that restarts on failure would see it.
        std::this_thread::sleep_for(500ms);
        // SIGKILL cannot be caught, so nothing can be saved on the way out: pause, amplitude and
        // call must have been stored before.
        station.Program().Signal(SIGKILL);
        station.Program().Wait();
    }
    TStationProcess restarted(directory);
    ASSERT_TRUE(restarted.Ready());
    const json status = restarted.Get("/api/status");
    EXPECT_EQ(status["paused"], true) << status;
    EXPECT_EQ(status["amplitude"], 30) << status;
    // Gives a station that wrongly forgot its pause the time to take the call off the queue.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(restarted.Get("/api/queue")["waiting"], 1) << "the held queue stays held";
}

// The first station runs throughout, so each later one meets a resource in use and must exit with
// 1.
TEST_F(ServeCommand, ASecondStationOnTheSameDatabaseOrPortIsRefused) {
    const fs::path directory = Directory("station");
    TStationProcess first(directory);
    ASSERT_TRUE(first.Ready()) << first.Program().Wait().Stderr;

    TStationProcess sameDatabase(directory);
    const TProgramRun refused = sameDatabase.Program().Wait();
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_NE(refused.Stderr.find("in use by another station (pid "), std::string::npos) << refused.Stderr;
    // The refusal also names the port of the running station, so the user can find it.
    EXPECT_NE(refused.Stderr.find(":" + std::to_string(first.Port()) + "/"), std::string::npos) << refused.Stderr;
    EXPECT_EQ(std::count(refused.Stderr.begin(), refused.Stderr.end(), '\n'), 1) << refused.Stderr;

    // A directory of its own leaves the port as the only thing in conflict.
    TStationProcess samePort(Directory("other"), {}, first.Port());
    const TProgramRun portTaken = samePort.Program().Wait();
    EXPECT_EQ(portTaken.ExitStatus, 1);
    EXPECT_NE(portTaken.Stderr.find(std::to_string(first.Port())), std::string::npos) << portTaken.Stderr;
    // The first still answers every request with its token.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first.Get("/api/status")["http_status"], 200);
}

TEST_F(ServeCommand, TheDatabaseIsPrivateToItsOwner) {
    const fs::path directory = Directory("station");
    TStationProcess station(directory);
    ASSERT_TRUE(station.Ready()) << station.Program().Wait().Stderr;
    // A stored call makes SQLite write, so its write-ahead file exists while the station runs. New
    // rows land there first, so it must be as private as the database.
    ASSERT_EQ(station.Post("/api/calls", R"({"call":"123456"})")["http_status"], 201);
    using fs::perms;
    // The mask drops the set-id and sticky bits; what remains must be exactly 0600.
    for (const char* file : {"station.db", "station.db-wal", "station.db.lock"})
        EXPECT_EQ(fs::status(directory / file).permissions() & perms::all, perms::owner_read | perms::owner_write)
            << file;
}

}  // namespace
}  // namespace tonkarel::cli::test
