/*
 * Keeps the calls, the contacts and a few station values in SQLite tables. A call is one row that
 * is never deleted here, only moved between states: queued, sending, on air, done, or out of the
 * queue early, so the queue and the history are two views of the same table. Waiting rows go by
 * priority, highest first, then by rank, a real number that lets a row be placed between two
 * others without rewriting them. TakeNext, MarkOnAir and MarkDone carry a row forward, and
 * RequeueUnfinished puts back the rows that a stop left halfway. The constructor migrates the
 * schema before any other method can run.
 */
#include "station/StationDatabase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "station/StationRecords.h"

namespace tonkarel::station {
namespace {

// Each step brings the schema from the version before it to its own; steps are never edited once
// released, only added.
constexpr std::array<const char*, SchemaVersion> Migrations{
    R"sql(
    CREATE TABLE calls (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        call TEXT NOT NULL,
        contact TEXT,
        address TEXT,
        source TEXT NOT NULL,
        state TEXT NOT NULL,
        rank REAL NOT NULL,
        queued_at INTEGER NOT NULL,
        on_air_at INTEGER,
        done_at INTEGER,
        times_on_air INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX calls_waiting ON calls (rank) WHERE state = 'queued';
    CREATE INDEX calls_in_flight ON calls (rank) WHERE state IN ('sending', 'on air');
    CREATE TABLE contacts (
        name TEXT PRIMARY KEY,
        a TEXT, b TEXT, c TEXT, d TEXT,
        note TEXT NOT NULL DEFAULT ''
    );
    CREATE TABLE group_members (
        group_name TEXT NOT NULL REFERENCES contacts (name) ON DELETE CASCADE,
        member TEXT NOT NULL REFERENCES contacts (name) ON DELETE CASCADE,
        ord INTEGER NOT NULL,
        PRIMARY KEY (group_name, member)
    );
    )sql",
    // Pause and level kept over a restart; priorities and expiry; the answers given to keyed
    // requests, so that the same request twice queues once.
    R"sql(
    CREATE TABLE station_state (
        name TEXT PRIMARY KEY,
        value INTEGER NOT NULL
    );
    ALTER TABLE calls ADD COLUMN priority INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE calls ADD COLUMN expires_at INTEGER;
    CREATE INDEX calls_waiting_order ON calls (priority DESC, rank) WHERE state = 'queued';
    CREATE TABLE request_keys (
        key TEXT PRIMARY KEY,
        made_at INTEGER NOT NULL,
        answer TEXT NOT NULL
    );
    CREATE INDEX request_keys_age ON request_keys (made_at);
    )sql",
};

// ReadEntry reads these columns by number, 0 for id to 12 for rank. A new column goes at the end,
// with a matching line there; changing the order here shifts every field after it.
constexpr const char* EntryColumns =
    "id, call, contact, address, source, state, queued_at, on_air_at, done_at, times_on_air, priority, expires_at, "
    "rank";

// The callers pass fixed text and bind their values through ?1 and ?2, so no request data ends up
// in the SQL.
std::string Select(std::string_view rest) {
    return std::string("SELECT ") + EntryColumns + " FROM calls " + std::string(rest);
}

}  // namespace

TStationDatabase::TStationDatabase(const std::string& path) : db_(path) {
    db_.Execute("PRAGMA journal_mode = WAL");
    // In WAL mode a commit at NORMAL is on disk for every later reader and survives the process
    // being killed; only a power cut may lose the last commits.
    db_.Execute("PRAGMA synchronous = NORMAL");
    db_.Execute("PRAGMA foreign_keys = ON");
    Migrate();
}

// In SQLite a timeout of zero or less turns the waiting off, and a statement that meets a lock
// then fails at once.
void TStationDatabase::SetBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(db_.Handle(), static_cast<int>(timeout.count()));
}

std::int64_t TStationDatabase::WaitingCount() {
    auto count = db_.Prepare("SELECT COUNT(*) FROM calls WHERE state = 'queued'");
    count.Step();
    return count.Int(0);
}

// SQLite keeps user_version in the file header and starts a new file at 0, so 0 means that no step
// has run yet.
int TStationDatabase::Version() {
    auto version = db_.Prepare("PRAGMA user_version");
    version.Step();
    return static_cast<int>(version.Int(0));
}

// Refuses a file from a newer program before touching it, as its tables may not mean what this
// code expects.
void TStationDatabase::Migrate() {
    const int found = Version();
    if (found > SchemaVersion)
        throw TDatabaseError("the database has schema version " + std::to_string(found) +
                             ", newer than this program knows (" + std::to_string(SchemaVersion) + ")");
    // The index is the version a step starts from: a file at version 1 skips Migrations[0], runs
    // Migrations[1] and is then at 2. Raising SchemaVersion without adding a step still compiles,
    // but leaves a null pointer in the last slot.
    for (int step = found; step < SchemaVersion; ++step) {
        // The step and its version number are committed together. If the process dies between two
        // steps, the next open goes on from the last finished one and does not create the same
        // tables twice.
        TTransaction transaction(db_);
        db_.Execute(Migrations[static_cast<std::size_t>(step)]);
        // The version is our own constant, not outside input.
        db_.Execute(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
        transaction.Commit();
    }
}

TEntry TStationDatabase::ReadEntry(const TStatement& row) const {
    TEntry entry;
    entry.Id = row.Int(0);
    entry.Call = row.Text(1);
    entry.Contact = row.OptionalText(2);
    entry.Address = row.OptionalText(3);
    entry.Source = row.Text(4);
    // A state name that StateForName does not know is read as waiting.
    entry.State = StateForName(row.Text(5)).value_or(TEntryState::Waiting);
    entry.Queued = row.Int(6);
    entry.OnAir = row.OptionalInt(7);
    entry.Done = row.OptionalInt(8);
    entry.TimesOnAir = row.Int(9);
    entry.Priority = static_cast<int>(row.Int(10));
    entry.Expires = row.OptionalInt(11);
    entry.Rank = row.Real(12);
    return entry;
}

// Looks for the rows that TakeNext or MarkOnAir left as sending or on air. It has to run before
// new calls are taken, since a call really being sent looks the same and would be queued again.
std::int64_t TStationDatabase::RequeueUnfinished() {
    TTransaction transaction(db_);
    auto unfinished = db_.Prepare("SELECT id FROM calls WHERE state IN ('sending', 'on air') ORDER BY rank");
    std::vector<std::int64_t> ids;
    while (unfinished.Step()) ids.push_back(unfinished.Int(0));
    // MIN over no rows still gives one row, holding NULL, so the optional read tells an empty
    // queue from a front rank of 0.
    auto first = db_.Prepare("SELECT MIN(rank) FROM calls WHERE state = 'queued'");
    first.Step();
    const double front = first.OptionalInt(0) ? first.Real(0) : 0.0;
    auto requeue = db_.Prepare("UPDATE calls SET state = 'queued', rank = ?1 WHERE id = ?2");
    // Each rank lies below the smallest waiting one and the old order is kept: with front 5 and
    // two calls they get 3 and 4, and with nothing waiting -2 and -1.
    for (std::size_t i = 0; i < ids.size(); ++i)
        requeue.Reset().Bind(1, front - static_cast<double>(ids.size() - i)).Bind(2, ids[i]).Run();
    transaction.Commit();
    return static_cast<std::int64_t>(ids.size());
}

// One past the largest waiting rank, or 0 when nothing waits. Rows that have left the queue do not
// count, so ranks may be used again over time; ids are not.
double TStationDatabase::NextRank() {
    auto last = db_.Prepare("SELECT MAX(rank) FROM calls WHERE state = 'queued'");
    last.Step();
    return last.OptionalInt(0) ? last.Real(0) + 1.0 : 0.0;
}

// Opens no transaction of its own: Append and AppendKeyed each hold one, so that the count, the
// ranks and the rows belong together and a batch is queued whole or not at all.
std::vector<TQueuedEntry> TStationDatabase::Insert(const std::vector<TNewEntry>& entries, const std::string& source,
                                                   TTimestamp now) {
    std::vector<TQueuedEntry> queued;
    const std::int64_t waiting = WaitingCount();
    double rank = NextRank();
    auto insert = db_.Prepare(
        "INSERT INTO calls (call, contact, address, source, state, rank, queued_at, priority, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, 'queued', ?5, ?6, ?7, ?8)");
    for (const TNewEntry& entry : entries) {
        insert.Reset()
            .Bind(1, std::string_view(entry.Call))
            .Bind(2, entry.Contact)
            .Bind(3, entry.Address)
            .Bind(4, std::string_view(source))
            .Bind(5, rank)
            .Bind(6, now)
            .Bind(7, static_cast<std::int64_t>(entry.Priority));
        // SQLite keeps bound values when a statement is reset. Without the explicit NULL, an entry
        // with no expiry could take over the one bound for the entry before it.
        if (entry.Expires)
            insert.Bind(8, *entry.Expires);
        else
            insert.BindNull(8);
        insert.Run();
        // The count was read before the first insert, so with 3 waiting two new entries report
        // positions 3 and 4, counted from 0.
        queued.push_back({db_.LastInsertId(), entry.Call, waiting + static_cast<std::int64_t>(queued.size()), rank});
        rank += 1.0;
    }
    return queued;
}

std::vector<TQueuedEntry> TStationDatabase::Append(const std::vector<TNewEntry>& entries, const std::string& source,
                                                   TTimestamp now) {
    TTransaction transaction(db_);
    std::vector<TQueuedEntry> queued = Insert(entries, source, now);
    transaction.Commit();
    return queued;
}

// Without a key this does the same as Append. With one, forgetting old keys, looking this one up,
// queueing and remembering the answer share one transaction, so a key is never stored without its
// calls, nor calls without their key.
TKeyedAppend TStationDatabase::AppendKeyed(const std::vector<TNewEntry>& entries, const std::string& source,
                                           TTimestamp now, const std::optional<std::string>& key) {
    TKeyedAppend result;
    TTransaction transaction(db_);
    if (key) {
        // Old keys go first, so the lookup below needs no age check of its own. A key exactly
        // RequestKeyLifetime old is already forgotten, and its request queues anew.
        auto forget = db_.Prepare("DELETE FROM request_keys WHERE made_at <= ?1");
        forget.Bind(1, now - RequestKeyLifetime).Run();
        auto known = db_.Prepare("SELECT answer FROM request_keys WHERE key = ?1");
        known.Bind(1, std::string_view(*key));
        if (known.Step()) {
            // "ID CALL" pairs, one a line: the entries the first request queued.
            const std::string answer = known.Text(0);
            std::size_t start = 0;
            while (start < answer.size()) {
                std::size_t end = answer.find('\n', start);
                if (end == std::string::npos) end = answer.size();
                const std::string line = answer.substr(start, end - start);
                // Only the first blank splits the line, so a call may contain blanks itself: "12 A
                // B" gives id 12 and call "A B". Position and rank come back as 0, because the
                // stored answer does not hold them.
                const std::size_t blank = line.find(' ');
                if (blank != std::string::npos)
                    result.Queued.push_back({std::stoll(line.substr(0, blank)), line.substr(blank + 1), 0, 0});
                start = end + 1;
            }
            result.Replayed = true;
            // Nothing was queued, but the commit keeps the deletion of the old keys. The entries
            // passed in are not looked at on this path.
            transaction.Commit();
            return result;
        }
    }
    result.Queued = Insert(entries, source, now);
    if (key) {
        // The format has to stay readable by the loop above, also for answers that an earlier run
        // of the program stored less than a day ago.
        std::string answer;
        for (const TQueuedEntry& entry : result.Queued) answer += std::to_string(entry.Id) + " " + entry.Call + "\n";
        auto remember = db_.Prepare("INSERT INTO request_keys (key, made_at, answer) VALUES (?1, ?2, ?3)");
        remember.Bind(1, std::string_view(*key)).Bind(2, now).Bind(3, std::string_view(answer)).Run();
    }
    transaction.Commit();
    return result;
}

std::vector<TEntry> TStationDatabase::LoadWaiting() {
    auto waiting = db_.Prepare(Select("WHERE state = 'queued' ORDER BY priority DESC, rank").c_str());
    std::vector<TEntry> entries;
    while (waiting.Step()) entries.push_back(ReadEntry(waiting));
    return entries;
}

// The state test in the WHERE clause makes the check and the change one step: a call already taken
// or gone matches no row, keeps its state and gives false.
bool TStationDatabase::MarkLeft(std::int64_t id, TEntryState state, TTimestamp now) {
    auto mark = db_.Prepare("UPDATE calls SET state = ?3, done_at = ?2 WHERE id = ?1 AND state = 'queued'");
    mark.Bind(1, id).Bind(2, now).Bind(3, StateName(state)).Run();
    return db_.Changes() > 0;
}

// Does not check the state. The priority and rank are taken as given, so the caller answers for
// their fitting in with the other waiting rows.
void TStationDatabase::SetOrder(std::int64_t id, int priority, double rank) {
    auto order = db_.Prepare("UPDATE calls SET priority = ?2, rank = ?3 WHERE id = ?1");
    order.Bind(1, id).Bind(2, static_cast<std::int64_t>(priority)).Bind(3, rank).Run();
}

// Empty when the value was never stored, which differs from a stored 0; the caller can then use
// its own default.
std::optional<std::int64_t> TStationDatabase::StateValue(std::string_view name) {
    auto value = db_.Prepare("SELECT value FROM station_state WHERE name = ?1");
    value.Bind(1, name);
    if (!value.Step()) return std::nullopt;
    return value.Int(0);
}

void TStationDatabase::SetStateValue(std::string_view name, std::int64_t value) {
    auto set = db_.Prepare(
        "INSERT INTO station_state (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE SET value = ?2");
    set.Bind(1, name).Bind(2, value).Run();
}

// Priority comes before rank: a call with priority 1 and rank 9 goes before one with priority 0
// and rank 2. The row is marked as sending at once, so a second call of this method gets the next
// one, and RequeueUnfinished finds it after a crash.
std::optional<TEntry> TStationDatabase::TakeNext() {
    auto next = db_.Prepare(Select("WHERE state = 'queued' ORDER BY priority DESC, rank LIMIT 1").c_str());
    if (!next.Step()) return std::nullopt;
    TEntry entry = ReadEntry(next);
    auto take = db_.Prepare("UPDATE calls SET state = 'sending' WHERE id = ?1");
    take.Bind(1, entry.Id).Run();
    // The row was read before the update, so the copy still says waiting and is corrected by hand.
    entry.State = TEntryState::Taken;
    return entry;
}

// The count goes up every time, so a call cut short and sent again after a restart shows 2, while
// on_air_at holds only the latest start.
void TStationDatabase::MarkOnAir(std::int64_t id, TTimestamp now) {
    auto mark =
        db_.Prepare("UPDATE calls SET state = 'on air', on_air_at = ?2, times_on_air = times_on_air + 1 WHERE id = ?1");
    mark.Bind(1, id).Bind(2, now).Run();
}

void TStationDatabase::MarkDone(std::int64_t id, TTimestamp now) {
    auto mark = db_.Prepare("UPDATE calls SET state = 'done', done_at = ?2 WHERE id = ?1");
    mark.Bind(1, id).Bind(2, now).Run();
}

// Reads the row first to tell an unknown id from a call that is no longer waiting, which a bare
// update could not. The row stays in the table as removed and still shows in the history.
TChange TStationDatabase::Remove(std::int64_t id, TTimestamp now) {
    const auto entry = Find(id);
    if (!entry) return TChange::NotFound;
    if (entry->State != TEntryState::Waiting) return TChange::NotWaiting;
    auto remove = db_.Prepare("UPDATE calls SET state = 'removed', done_at = ?2 WHERE id = ?1 AND state = 'queued'");
    remove.Bind(1, id).Bind(2, now).Run();
    return TChange::Done;
}

TChange TStationDatabase::Move(std::int64_t id, std::int64_t to, std::int64_t& position) {
    const auto entry = Find(id);
    if (!entry) return TChange::NotFound;
    if (entry->State != TEntryState::Waiting) return TChange::NotWaiting;
    TTransaction transaction(db_);
    // The entry itself is left out of the count, so the last position equals the number of others:
    // with 4 waiting, a target of 10 becomes 3.
    const std::int64_t others = WaitingCount() - 1;
    position = std::clamp<std::int64_t>(to, 0, others);
    // The ranks of the neighbours it goes between, the entry itself left out.
    auto neighbours =
        db_.Prepare("SELECT rank FROM calls WHERE state = 'queued' AND id != ?1 ORDER BY rank LIMIT 2 OFFSET ?2");
    // Reads the ranks just before and after the target. With others at 0, 1 and 2, position 2
    // reads 1 and 2 and gives 1.5; position 0 gives -1; position 3 finds only the 2 and gives 3.
    // With no others the rank is 0.
    auto rankBetween = [&]() -> std::optional<double> {
        neighbours.Reset().Bind(1, id).Bind(2, std::max<std::int64_t>(position - 1, 0));
        std::vector<double> ranks;
        while (neighbours.Step()) ranks.push_back(neighbours.Real(0));
        neighbours.Reset();
        if (ranks.empty()) return 0.0;
        if (position == 0) return ranks.front() - 1.0;
        if (ranks.size() == 1) return ranks.front() + 1.0;
        const double middle = (ranks[0] + ranks[1]) / 2.0;
        // Halving the same gap again and again uses up the precision of a double until the middle
        // equals one of its neighbours. Equal ranks end here too.
        if (middle <= ranks[0] || middle >= ranks[1]) return std::nullopt;  // no room left between them
        return middle;
    };
    std::optional<double> rank = rankBetween();
    if (!rank) {
        // Spreads the ranks to whole numbers, after which two neighbours are at least 1 apart and
        // the second try finds a middle. Both tries are in the transaction, so the new ranks and
        // the move are committed together.
        Renumber();
        rank = rankBetween();
    }
    auto move = db_.Prepare("UPDATE calls SET rank = ?2 WHERE id = ?1");
    move.Bind(1, id).Bind(2, rank.value_or(0.0)).Run();
    transaction.Commit();
    return TChange::Done;
}

// Ranks such as 0.5, 0.75 and 4 become 0, 1 and 2, in the same order. The ids are collected before
// any update, since changing ranks while a query walks the rows by rank could make it meet a row
// twice or miss one.
void TStationDatabase::Renumber() {
    auto order = db_.Prepare("SELECT id FROM calls WHERE state = 'queued' ORDER BY rank");
    std::vector<std::int64_t> ids;
    while (order.Step()) ids.push_back(order.Int(0));
    auto rank = db_.Prepare("UPDATE calls SET rank = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < ids.size(); ++i) rank.Reset().Bind(1, ids[i]).Bind(2, static_cast<double>(i)).Run();
}

// The limit applies to the waiting rows alone; the calls in flight are listed in full ahead of
// them, so the result can be longer than the limit.
std::vector<TEntry> TStationDatabase::Queue(std::int64_t limit) {
    std::vector<TEntry> entries;
    auto inFlight = db_.Prepare(Select("WHERE state IN ('sending', 'on air') ORDER BY rank").c_str());
    while (inFlight.Step()) entries.push_back(ReadEntry(inFlight));
    auto waiting = db_.Prepare(Select("WHERE state = 'queued' ORDER BY priority DESC, rank LIMIT ?1").c_str());
    waiting.Bind(1, limit);
    while (waiting.Step()) entries.push_back(ReadEntry(waiting));
    return entries;
}

std::optional<TEntry> TStationDatabase::Find(std::int64_t id) {
    auto find = db_.Prepare(Select("WHERE id = ?1").c_str());
    find.Bind(1, id);
    if (!find.Step()) return std::nullopt;
    return ReadEntry(find);
}

// The id serves as the page mark: with ids 1 to 10 and a limit of 3 the first page is 10, 9, 8,
// and passing 8 as `before` gives 7, 6, 5. Calls queued meanwhile get higher ids and do not shift
// the pages. Rows in every state are included, also those still waiting.
std::vector<TEntry> TStationDatabase::History(std::int64_t limit, std::optional<std::int64_t> before) {
    auto history = db_.Prepare(Select("WHERE id < ?1 ORDER BY id DESC LIMIT ?2").c_str());
    history.Bind(1, before.value_or(INT64_MAX)).Bind(2, limit);
    std::vector<TEntry> entries;
    while (history.Step()) entries.push_back(ReadEntry(history));
    return entries;
}

std::vector<TContact> TStationDatabase::Contacts() {
    auto names = db_.Prepare("SELECT name FROM contacts ORDER BY name");
    std::vector<std::string> all;
    while (names.Step()) all.push_back(names.Text(0));
    std::vector<TContact> contacts;
    for (const std::string& name : all)
        if (auto contact = FindContact(name)) contacts.push_back(std::move(*contact));
    return contacts;
}

std::optional<TContact> TStationDatabase::FindContact(const std::string& name) {
    auto find = db_.Prepare("SELECT name, a, b, c, d, note FROM contacts WHERE name = ?1");
    find.Bind(1, std::string_view(name));
    if (!find.Step()) return std::nullopt;
    TContact contact;
    contact.Name = find.Text(0);
    // Columns 1 to 4 of this query, a to d, fill Numbers 0 to 3; PutContact writes them in the
    // same order.
    for (int i = 0; i < 4; ++i) contact.Numbers[static_cast<std::size_t>(i)] = find.OptionalText(1 + i);
    contact.Note = find.Text(5);
    auto members = db_.Prepare("SELECT member FROM group_members WHERE group_name = ?1 ORDER BY ord");
    members.Bind(1, std::string_view(name));
    while (members.Step()) contact.Members.push_back(members.Text(0));
    return contact;
}

// All checks come before the first write, so a returned problem means an untouched database.
// Members have to be stored before the group that names them.
std::optional<std::string> TStationDatabase::PutContact(const TContact& contact) {
    for (const std::string& member : contact.Members) {
        if (member == contact.Name) return "group '" + contact.Name + "' cannot be a member of itself";
        const auto known = FindContact(member);
        if (!known) return "unknown contact '" + member + "' in group '" + contact.Name + "'";
        if (known->IsGroup()) return "'" + member + "' is a group; a group holds contacts only";
    }
    // The other side of the rule above: a contact already listed in a group may not gain members,
    // or groups would be nested after all.
    if (contact.IsGroup()) {
        auto memberOf = db_.Prepare("SELECT 1 FROM group_members WHERE member = ?1 LIMIT 1");
        memberOf.Bind(1, std::string_view(contact.Name));
        if (memberOf.Step()) return "'" + contact.Name + "' is a member of a group and cannot become a group";
    }
    TTransaction transaction(db_);
    // An update in place, not INSERT OR REPLACE: that would delete the old row first, and the
    // cascade would take the contact out of every group it belongs to.
    auto upsert = db_.Prepare(
        "INSERT INTO contacts (name, a, b, c, d, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (name) DO UPDATE SET a = ?2, b = ?3, c = ?4, d = ?5, note = ?6");
    upsert.Bind(1, std::string_view(contact.Name));
    for (int i = 0; i < 4; ++i) upsert.Bind(2 + i, contact.Numbers[static_cast<std::size_t>(i)]);
    upsert.Bind(6, std::string_view(contact.Note)).Run();
    // The member list is replaced as a whole, so names missing from the new one drop out. The
    // index is stored as ord, which gives FindContact the same order back; a name may appear only
    // once, as group and member form the primary key.
    auto clear = db_.Prepare("DELETE FROM group_members WHERE group_name = ?1");
    clear.Bind(1, std::string_view(contact.Name)).Run();
    auto add = db_.Prepare("INSERT INTO group_members (group_name, member, ord) VALUES (?1, ?2, ?3)");
    for (std::size_t i = 0; i < contact.Members.size(); ++i)
        add.Reset()
            .Bind(1, std::string_view(contact.Name))
            .Bind(2, std::string_view(contact.Members[i]))
            .Bind(3, static_cast<std::int64_t>(i))
            .Run();
    transaction.Commit();
    return std::nullopt;
}

// The cascade also removes the contact from its groups and, for a group, its member list, but not
// the members themselves. Calls hold the contact name as plain text, so the history keeps it.
// Changes does not count cascaded rows, so false means that the name was unknown.
bool TStationDatabase::DeleteContact(const std::string& name) {
    auto remove = db_.Prepare("DELETE FROM contacts WHERE name = ?1");
    remove.Bind(1, std::string_view(name)).Run();
    return db_.Changes() > 0;
}

}  // namespace tonkarel::station
