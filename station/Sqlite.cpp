/*
 * Wraps an SQLite connection, its statements and its transactions in objects that release them,
 * and turns SQLite's error codes into TDatabaseError. A statement is prepared from a connection,
 * bound, stepped and read column by column, then reset before it is bound again. Statements and
 * transactions point back to their connection, so it must outlive them. The connection is opened
 * without SQLite's own mutex, so one thread at a time may use it and its statements.
 */
#include "station/Sqlite.h"

namespace tonkarel::station {

TConnection::TConnection(const std::string& path) {
    const int result =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it holds the message. It
        // must be closed here, as the destructor does not run after a throwing constructor.
        const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
        sqlite3_close(db_);
        db_ = nullptr;
        throw TDatabaseError("cannot open the database " + path + ": " + text);
    }
    sqlite3_busy_timeout(db_, 5000);
}

TConnection::~TConnection() { sqlite3_close_v2(db_); }

// The message is that of the connection's latest call, so call this before any other SQLite call
// on it.
void TConnection::Fail(std::string_view what) const {
    throw TDatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void TConnection::Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw TDatabaseError("database statement failed: " + text);
    }
}

TStatement TConnection::Prepare(const char* sql) { return TStatement(*this, sql); }

std::int64_t TConnection::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int TConnection::Changes() const { return sqlite3_changes(db_); }

TStatement::TStatement(TConnection& connection, const char* sql) : connection_(&connection) {
    if (sqlite3_prepare_v3(connection.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
        connection.Fail("cannot prepare a database statement");
}

TStatement::~TStatement() { sqlite3_finalize(statement_); }

TStatement::TStatement(TStatement&& other) noexcept : connection_(other.connection_), statement_(other.statement_) {
    // Finalizing a null statement does nothing, so the moved-from object can be destroyed.
    other.statement_ = nullptr;
}

TStatement& TStatement::Reset() {
    // sqlite3_reset alone keeps the old bindings; once cleared, a parameter that is not bound
    // again is NULL.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return *this;
}

TStatement& TStatement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_->Fail("cannot bind a value");
    return *this;
}

TStatement& TStatement::Bind(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) connection_->Fail("cannot bind a value");
    return *this;
}

TStatement& TStatement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not live until Step. The
    // length is passed, so no terminating zero is needed.
    if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        connection_->Fail("cannot bind a value");
    return *this;
}

TStatement& TStatement::Bind(int index, const std::optional<std::string>& value) {
    return value ? Bind(index, std::string_view(*value)) : BindNull(index);
}

TStatement& TStatement::BindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_->Fail("cannot bind a value");
    return *this;
}

bool TStatement::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Copied before the reset, which may touch the connection's error state.
    const std::string text = sqlite3_errmsg(connection_->Handle());
    sqlite3_reset(statement_);
    throw TDatabaseError("database step failed: " + text);
}

void TStatement::Run() {
    while (Step()) {
    }
    // A statement left unreset could hold its read or write transaction open.
    sqlite3_reset(statement_);
}

std::int64_t TStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

double TStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string TStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The text is fetched before its length, because fetching may convert the value and change the
    // byte count. NULL becomes an empty string; OptionalText tells the two apart.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::optional<std::string> TStatement::OptionalText(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
}

std::optional<std::int64_t> TStatement::OptionalInt(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return Int(column);
}

TTransaction::TTransaction(TConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock now, so a busy database shows up here and not halfway through
    // the work.
    connection_.Execute("BEGIN IMMEDIATE");
}

TTransaction::~TTransaction() {
    if (!done_) {
        try {
            connection_.Execute("ROLLBACK");
        } catch (const TDatabaseError&) {
            // The transaction is gone either way; the failure that brought us here is reported.
        }
    }
}

void TTransaction::Commit() {
    connection_.Execute("COMMIT");
    // If COMMIT throws, done_ stays false and the destructor rolls back.
    done_ = true;
}

}  // namespace tonkarel::station
