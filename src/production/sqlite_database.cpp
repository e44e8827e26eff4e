/*
 * Wraps an SQLite connection, its prepared statements and its write transactions in objects that
 * release what they hold when destroyed, and turns SQLite's result codes into StoreError.
 * Statements and transactions refer to the database object and use its connection, so they must be
 * destroyed before it. A transaction spans the statements run on that connection until commit() or
 * its destructor ends it.
 */
#include "production/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "production/part_store.h"

namespace tolvik::production {

namespace {

// How long a process waits for another one's write transaction. A reservation's is a few
// milliseconds; this is for a slow disk under many stations.
constexpr int kBusyTimeoutMs = 60000;

}  // namespace

SqliteDatabase::SqliteDatabase(std::string path) : m_path(std::move(path)) {
    const int result = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the reason and must be closed.
        // The reason is copied first, because its text belongs to the connection; the destructor
        // does not run after a throw here.
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(result);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(m_path + ": cannot open the part store: " + reason);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(m_db); }

void SqliteDatabase::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, since fail() throws and would skip it.
        const std::string reason = message ? message : error();
        sqlite3_free(message);
        fail(reason);
    }
}

void SqliteDatabase::executeWhenFree(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        // A retry starts again from the first statement in `sql`, so the text must bear being run
        // more than once.
        const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) return;
        // Extended codes are on, so the low byte is compared: SQLITE_BUSY_SNAPSHOT, 517, masks to
        // 5, which is SQLITE_BUSY.
        if ((result & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) fail(error());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SqliteDatabase::fail(const std::string& reason) const { throw StoreError(m_path + ": " + reason); }

std::string SqliteDatabase::error() const { return sqlite3_errmsg(m_db); }

std::int64_t SqliteDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

SqliteStatement::SqliteStatement(SqliteDatabase& database, const std::string& sql) : m_database(database) {
    if (sqlite3_prepare_v2(database.handle(), sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK)
        database.fail(database.error());
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

SqliteStatement& SqliteStatement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before step().
    if (sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_database.fail(m_database.error());
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t number) {
    if (sqlite3_bind_int64(m_statement, index, number) != SQLITE_OK) m_database.fail(m_database.error());
    return *this;
}

SqliteStatement& SqliteStatement::bindReal(int index, double number) {
    if (sqlite3_bind_double(m_statement, index, number) != SQLITE_OK) m_database.fail(m_database.error());
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK) m_database.fail(m_database.error());
    return *this;
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    m_database.fail(m_database.error());
}

std::optional<std::string> SqliteStatement::text(int index) const {
    // Columns count from 0, unlike bind()'s parameters. The type is asked before the text call,
    // which may convert the value.
    if (sqlite3_column_type(m_statement, index) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    // The byte count is read after the text call, so it measures the text as converted.
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

// SQLite counts this for the connection, so read it before another statement there changes rows.
int SqliteStatement::changes() const { return sqlite3_changes(m_database.handle()); }

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : m_database(database) {
    database.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // Run directly rather than through execute(), whose throw would end the program from a
    // destructor.
    if (m_open) sqlite3_exec(m_database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    m_database.execute("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    m_open = false;
}

}  // namespace tolvik::production
