// The station's database on a file of its own: what is committed survives reopening, unfinished
// entries come back to the front, order changes, contacts and groups keep their rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "station/StationDatabase.h"

namespace tonkarel::station {
namespace {

namespace fs = std::filesystem;

// Provides an empty directory but opens no database, so that a test can open, close and reopen the
// file itself.
class StationDatabase : public ::testing::Test {
protected:
    StationDatabase()
        : path_(fs::temp_directory_path() / ("station-db-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // A run that was killed never reached its destructor, and process ids come round again, so
        // leftovers under the same name are cleared first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~StationDatabase() override { fs::remove_all(path_); }

    std::string File() const { return (path_ / "station.db").string(); }

    static std::vector<std::string> Calls(const std::vector<TEntry>& entries) {
        std::vector<std::string> calls;
        for (const TEntry& entry : entries) calls.push_back(entry.Call);
        return calls;
    }

    // Entries with a call only: no contact and no address.
    static std::vector<TNewEntry> Plain(std::initializer_list<const char*> calls) {
        std::vector<TNewEntry> entries;
        for (const char* call : calls) entries.push_back({call, std::nullopt, std::nullopt, 0, std::nullopt});
        return entries;
    }

    fs::path path_;
};

TEST_F(StationDatabase, NewFileGetsTheCurrentSchema) {
    TStationDatabase database(File());
    EXPECT_EQ(database.Version(), SchemaVersion);
    EXPECT_EQ(database.WaitingCount(), 0);
}

TEST_F(StationDatabase, NewerSchemaIsRefusedNotTouched) {
    {
        // The connection is closed at the end of the block, before the file is opened as a
        // station's database.
        TConnection raw(File());
        raw.Execute("PRAGMA user_version = 99");
    }
    // The braces matter: with parentheses the statement would declare a function named File and
    // open nothing.
    EXPECT_THROW(TStationDatabase{File()}, TDatabaseError);
}

TEST_F(StationDatabase, AppendedEntriesSurviveReopeningInOrder) {
    {
        // The block closes the first connection, so what is read below can only come from the
        // file.
        TStationDatabase database(File());
        const auto queued = database.Append(Plain({"111111", "222222"}), "http", 1000);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].Position, 0);
        EXPECT_EQ(queued[1].Position, 1);
        // A later batch goes on behind the entries already waiting, so its first position is 2 and
        // not 0.
        EXPECT_EQ(database.Append(Plain({"333333"}), "mqtt", 1001).at(0).Position, 2);
    }
    TStationDatabase database(File());
    EXPECT_EQ(database.WaitingCount(), 3);
    EXPECT_EQ(Calls(database.Queue(10)), (std::vector<std::string>{"111111", "222222", "333333"}));
    EXPECT_EQ(database.Queue(10).at(2).Source, "mqtt");
}

TEST_F(StationDatabase, UnfinishedEntriesGoBackToTheFrontAfterACrash) {
    {
        TStationDatabase database(File());
        database.Append(Plain({"111111", "222222", "333333", "444444"}), "http", 1000);
        // The first call is sent to the end; it must stay done and not come back after the
        // restart.
        const auto first = database.TakeNext();
        database.MarkOnAir(first->Id, 1100);
        database.MarkDone(first->Id, 1200);
        const auto second = database.TakeNext();  // on air when the process died
        database.MarkOnAir(second->Id, 1300);
        database.TakeNext();  // taken, not yet heard
        // Moved in front of those being sent: they still come first after the restart.
        std::int64_t position = 0;
        database.Move(database.Queue(10).back().Id, 0, position);
    }
    TStationDatabase database(File());
    // Entries 2 and 3 were taken and not finished, so two are put back; with 444444, which never
    // left the queue, three wait.
    EXPECT_EQ(database.RequeueUnfinished(), 2);
    EXPECT_EQ(database.WaitingCount(), 3);
    EXPECT_EQ(Calls(database.Queue(10)), (std::vector<std::string>{"222222", "333333", "444444"}));
    const auto resent = database.TakeNext();
    database.MarkOnAir(resent->Id, 2000);
    // Once before the crash and once now: putting an entry back does not reset the count.
    EXPECT_EQ(database.Find(resent->Id)->TimesOnAir, 2);
    EXPECT_EQ(database.Find(1)->State, TEntryState::Done);
}

TEST_F(StationDatabase, MoveAndRemoveTouchOnlyWaitingEntries) {
    TStationDatabase database(File());
    database.Append(Plain({"111111", "222222", "333333", "444444"}), "http", 1000);
    std::int64_t position = -1;
    // Ids run from 1 and positions from 0, so entry 4 becomes the second in the queue.
    EXPECT_EQ(database.Move(4, 1, position), TChange::Done);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(Calls(database.Queue(10)), (std::vector<std::string>{"111111", "444444", "222222", "333333"}));
    // A position beyond the end means the last place; the position handed back is the real one, 3
    // of 0 to 3, and not 99.
    EXPECT_EQ(database.Move(1, 99, position), TChange::Done);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(Calls(database.Queue(10)), (std::vector<std::string>{"444444", "222222", "333333", "111111"}));

    // Takes entry 4, which the moves have left at the front. It is no longer waiting, so moving
    // and removing are both refused, and differently from an id that does not exist.
    const auto taken = database.TakeNext();
    EXPECT_EQ(database.Move(taken->Id, 2, position), TChange::NotWaiting);
    EXPECT_EQ(database.Remove(taken->Id, 2000), TChange::NotWaiting);
    EXPECT_EQ(database.Remove(42, 2000), TChange::NotFound);
    EXPECT_EQ(database.Remove(2, 2000), TChange::Done);
    // Of the four entries one was taken and one removed; the refused changes did not count.
    EXPECT_EQ(database.WaitingCount(), 2);
    EXPECT_EQ(database.Find(2)->State, TEntryState::Removed);
}

TEST_F(StationDatabase, ManyMovesToTheSameGapKeepTheOrder) {
    TStationDatabase database(File());
    database.Append(Plain({"000000", "999999"}), "http", 1000);
    // Each new entry goes between the first and the one moved there before it, until the ranks
    // have no room left and are renumbered.
    std::vector<std::string> expected{"000000"};
    for (int i = 1; i <= 80; ++i) {
        // Six digits and the closing zero byte.
        char call[7];
        std::snprintf(call, sizeof call, "%06d", i);
        const auto id = database.Append(Plain({call}), "http", 1000).at(0).Id;
        std::int64_t position = 0;
        database.Move(id, 1, position);
        // Each entry lands directly behind 000000 and pushes the earlier ones back, so the queue
        // ends as 000000, 000080 down to 000001, 999999.
        expected.insert(expected.begin() + 1, call);
    }
    expected.push_back("999999");
    EXPECT_EQ(Calls(database.Queue(1000)), expected);
}

TEST_F(StationDatabase, HistoryIsNewestFirstAndPages) {
    TStationDatabase database(File());
    database.Append(Plain({"111111", "222222", "333333"}), "http", 1000);
    EXPECT_EQ(Calls(database.History(2, std::nullopt)), (std::vector<std::string>{"333333", "222222"}));
    // The second argument leaves out the id it names: 2 gives only entry 1. The last id of one
    // page is therefore the argument for the next.
    EXPECT_EQ(Calls(database.History(2, 2)), (std::vector<std::string>{"111111"}));
}

TEST_F(StationDatabase, TextFromOutsideIsStoredAsData) {
    TStationDatabase database(File());
    TContact tricky;
    // The quote would end a string literal if the name were pasted into the SQL text; stored and
    // read back unchanged, it shows that the name is handled as a value.
    tricky.Name = "Robert'); DROP TABLE calls;--";
    tricky.Numbers[0] = "123456";
    EXPECT_EQ(database.PutContact(tricky), std::nullopt);
    EXPECT_EQ(database.FindContact(tricky.Name)->Name, tricky.Name);
    database.Append({{"123456", tricky.Name, "A", 0, std::nullopt}}, "http", 1000);
    EXPECT_EQ(database.Queue(10).at(0).Contact, tricky.Name);
}

TEST_F(StationDatabase, GroupsHoldKnownContactsOnly) {
    TStationDatabase database(File());
    // The second address is left empty on purpose: the third number must come back in its own slot
    // and not move up.
    TContact anna{"Anna", {"111111", std::nullopt, "333333", std::nullopt}, {}, "day shift"};
    TContact bert{"Bert", {"222222"}, {}, ""};
    ASSERT_EQ(database.PutContact(anna), std::nullopt);
    ASSERT_EQ(database.PutContact(bert), std::nullopt);

    TContact team{"Team", {}, {"Anna", "Bert"}, ""};
    EXPECT_EQ(database.PutContact(team), std::nullopt);
    EXPECT_EQ(database.FindContact("Team")->Members, (std::vector<std::string>{"Anna", "Bert"}));

    // One unknown member refuses the whole group. Anna is known, but no group with her alone may
    // be left behind.
    TContact withStranger{"Other", {}, {"Anna", "Nobody"}, ""};
    EXPECT_NE(database.PutContact(withStranger), std::nullopt);
    EXPECT_FALSE(database.FindContact("Other"));
    // A group cannot be a member of another, so a group always comes down to contacts in one step.
    TContact nested{"Nested", {}, {"Team"}, ""};
    EXPECT_NE(database.PutContact(nested), std::nullopt);
    // Anna is in Team by now, so turning her into a group would nest one group in another by the
    // back way.
    TContact annaAsGroup{"Anna", {}, {"Bert"}, ""};
    EXPECT_NE(database.PutContact(annaAsGroup), std::nullopt) << "a member cannot become a group";

    EXPECT_TRUE(database.DeleteContact("Bert"));
    EXPECT_EQ(database.FindContact("Team")->Members, (std::vector<std::string>{"Anna"}));
    // Only the first deletion finds the contact, so a second one reports that nothing was there.
    EXPECT_FALSE(database.DeleteContact("Bert"));
    // The refused change to a group left Anna's numbers and her note as they were.
    EXPECT_EQ(database.FindContact("Anna")->Numbers[2], "333333");
    EXPECT_EQ(database.FindContact("Anna")->Note, "day shift");
}

}  // namespace
}  // namespace tonkarel::station
