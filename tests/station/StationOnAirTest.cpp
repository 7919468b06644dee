// What the station records as calls are heard: one call on air at a time, each done when its last
// sample has been played and before the next one is on air, however the buffers fall.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/WindowMessages.h"
#include "station/LogicInbox.h"
#include "station/RecordKeeper.h"
#include "station/Station.h"
#include "station/StationDatabase.h"

namespace tonkarel::station {
namespace {

namespace fs = std::filesystem;
using signal::TTimelineEvent;
using signal::TTimelineStep;
using namespace std::chrono_literals;

class StationOnAir : public ::testing::Test {
protected:
    StationOnAir()
        : directory_(fs::temp_directory_path() / ("station-onair-" + std::to_string(::getpid()))),
          path_((fs::create_directories(directory_), directory_ / "station.db")) {
        auto database = std::make_unique<TStationDatabase>(path_.string());
        database->Append({{"111111", {}, {}, 0, {}}, {"222222", {}, {}, 0, {}}, {"333333", {}, {}, 0, {}}}, "http",
                         1000);
        TStationStart start = ReadStationStart(*database, 100);
        records_ = std::make_unique<TRecordKeeper>(std::move(database), TRecordKeeper::TReport{});
        station_ = std::make_unique<TStation>(*records_, inbox_, TStationInfo{"test", "simulated"}, std::move(start));
        station_->OnEvent = [this](std::string_view name, const nlohmann::json& data) {
            if (name == "on air" || name == "done")
                events_.push_back(std::string(name) + " " + data["call"].get<std::string>());
        };
    }
    ~StationOnAir() override {
        records_->Stop(0ms);
        fs::remove_all(directory_);
    }

    static TTimelineEvent Event(TTimelineStep step, std::uint64_t id) {
        return {step, {id, "", id * 1000, id * 1000 + 999}};
    }

    fs::path directory_;
    fs::path path_;
    TLogicInbox inbox_;
    std::unique_ptr<TRecordKeeper> records_;
    std::unique_ptr<TStation> station_;
    std::vector<std::string> events_;
};

TEST_F(StationOnAir, TheNextCallIsOnAirOnlyOnceTheOneBeforeIsDone) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(station_->TakeFirstCall());
    // The buffer that starts each call also holds the end of the one before.
    station_->Heard(Event(TTimelineStep::OnAir, 0));
    station_->Heard(Event(TTimelineStep::OnAir, 1));
    EXPECT_EQ(station_->StatusJson()["on_air"]["call"], "111111");
    station_->Heard(Event(TTimelineStep::Done, 0));
    EXPECT_EQ(station_->StatusJson()["on_air"]["call"], "222222");
    station_->Heard(Event(TTimelineStep::OnAir, 2));
    station_->Heard(Event(TTimelineStep::Done, 1));
    station_->Heard(Event(TTimelineStep::Done, 2));
    EXPECT_EQ(events_, (std::vector<std::string>{"on air 111111", "done 111111", "on air 222222", "done 222222",
                                                 "on air 333333", "done 333333"}));
    EXPECT_EQ(station_->StatusJson()["state"], "idle");

    // The records say the same: each went on air once, no later than the one before was done.
    ASSERT_EQ(records_->Stop(5s), 0u);
    TStationDatabase written(path_.string());
    const auto history = written.History(10, std::nullopt);
    ASSERT_EQ(history.size(), 3u);
    for (std::size_t i = 0; i + 1 < history.size(); ++i) {
        EXPECT_EQ(history[i].State, TEntryState::Done);
        EXPECT_EQ(history[i].TimesOnAir, 1);
        EXPECT_GE(*history[i].OnAir, *history[i + 1].Done) << history[i].Call;
    }
}

TEST_F(StationOnAir, WithoutAKeyLineTheStationIsNeverKeyed) {
    station_->KeyChanged(true);
    EXPECT_EQ(station_->StatusJson()["keyed"], false);
    EXPECT_EQ(station_->StatusJson()["state"], "idle");
}

}  // namespace
}  // namespace tonkarel::station
