#pragma once

#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tolvik::production {

// A query's result, freed with it.
class PostgresResult {
public:
    explicit PostgresResult(pg_result* result) : m_result(result) {}
    ~PostgresResult();
    PostgresResult(PostgresResult&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    PostgresResult(const PostgresResult&) = delete;
    PostgresResult& operator=(const PostgresResult&) = delete;

    int rows() const;
    // Row `row`, column `column` as text; nullopt for NULL.
    std::optional<std::string> text(int row, int column) const;

private:
    pg_result* m_result;
};

using PostgresParameters = std::vector<std::optional<std::string>>;

// One session with a PostgreSQL server, every failure a StoreError that names the server
// (its password left out). Outside values go in as parameters only, never into the SQL text.
class PostgresDatabase {
public:
    explicit PostgresDatabase(const std::string& uri);
    ~PostgresDatabase();
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    // Constant SQL only, of one or more statements.
    void execute(const char* sql);
    // One statement with $1, $2, ... as text parameters.
    PostgresResult query(const char* sql, const PostgresParameters& parameters = {});

    // Runs ROLLBACK if a transaction is open, ignoring any failure: for the way out of one.
    void rollbackQuietly();

    [[noreturn]] void fail(const std::string& reason) const;
    const std::string& location() const { return m_location; }

private:
    // `raw` as a result, or a StoreError with the server's message when it failed.
    PostgresResult checked(pg_result* raw);

    std::string m_location;
    pg_conn* m_connection = nullptr;
};

// A transaction, rolled back unless committed.
class PostgresTransaction {
public:
    explicit PostgresTransaction(PostgresDatabase& database);
    ~PostgresTransaction();
    PostgresTransaction(const PostgresTransaction&) = delete;
    PostgresTransaction& operator=(const PostgresTransaction&) = delete;
    void commit();

private:
    PostgresDatabase& m_database;
    bool m_open = true;
};

}  // namespace tolvik::production
