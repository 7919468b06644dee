#pragma once
// A thin RAII layer over SQLite: one connection, prepared statements with bound parameters. Values
// from outside only ever reach SQL as bound parameters, never as text of a statement.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tonkarel::station {

class TDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TStatement;

class TConnection {
public:
    // Opens (creating) the database file; throws TDatabaseError.
    explicit TConnection(const std::string& path);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Runs fixed statements of our own (schema, pragmas), never text from outside.
    void Execute(const char* sql);
    TStatement Prepare(const char* sql);
    std::int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return db_; }
    [[noreturn]] void Fail(std::string_view what) const;

private:
    sqlite3* db_ = nullptr;
};

class TStatement {
public:
    TStatement(TConnection& connection, const char* sql);
    ~TStatement();
    TStatement(TStatement&& other) noexcept;
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    TStatement& operator=(TStatement&&) = delete;

    // Parameters are numbered from 1; the statement is reset and its old bindings cleared first
    // by Reset().
    TStatement& Reset();
    TStatement& Bind(int index, std::int64_t value);
    TStatement& Bind(int index, std::string_view value);
    TStatement& Bind(int index, const std::optional<std::string>& value);
    TStatement& BindNull(int index);
    TStatement& Bind(int index, double value);

    // True while a row is available.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    std::optional<std::string> OptionalText(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;

private:
    TConnection* connection_;
    sqlite3_stmt* statement_ = nullptr;
};

// Commits when Commit() is called; rolls back if it goes out of scope before.
class TTransaction {
public:
    explicit TTransaction(TConnection& connection);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TConnection& connection_;
    bool done_ = false;
};

}  // namespace tonkarel::station
