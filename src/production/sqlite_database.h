#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvik::production {

// One connection to an SQLite file, every failure a StoreError that names the file. Other
// processes wait for each other's write transactions (the busy timeout) rather than fail.
class SqliteDatabase {
public:
    explicit SqliteDatabase(std::string path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Constant SQL only, of one or more statements.
    void execute(const char* sql);
    // The same, retried while another connection holds a lock that SQLite does not wait
    // for itself (it refuses a change of the journal mode at once when another connection
    // is opening the file), for up to the busy timeout.
    void executeWhenFree(const char* sql);
    [[noreturn]] void fail(const std::string& reason) const;
    // The connection's last error, as SQLite words it.
    std::string error() const;
    // The id of the row the last INSERT made.
    std::int64_t lastInsertId() const;

    const std::string& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    std::string m_path;
    sqlite3* m_db = nullptr;
};

// A prepared statement; values go in through bind() alone.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& database, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& bind(int index, const std::string& text);
    SqliteStatement& bind(int index, std::int64_t number);
    SqliteStatement& bindReal(int index, double number);
    SqliteStatement& bindNull(int index);

    // True while it gives a row.
    bool step();
    // Column `index` of the row as text; nullopt for NULL.
    std::optional<std::string> text(int index) const;
    int changes() const;

private:
    SqliteDatabase& m_database;
    sqlite3_stmt* m_statement = nullptr;
};

// A write transaction, begun IMMEDIATE: the write lock is taken at once, so that what it
// reads (the counter's next number) cannot be changed by another process before it writes,
// and a second writer waits here instead of failing at its first write. Rolled back unless
// committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& m_database;
    bool m_open = true;
};

}  // namespace tolvik::production
