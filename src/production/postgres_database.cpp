/*
 * Wraps one libpq connection so that a failed connect or statement ends in a one-line StoreError
 * prefixed with the location. Statements go through execute or query into checked, which owns the
 * raw result before it looks at the status; only the quiet rollback goes round it.
 * PostgresTransaction sends BEGIN when built, and its destructor rolls back unless commit got
 * through, so the database it refers to has to outlive it.
 */
#include "production/postgres_database.h"

#include <libpq-fe.h>

#include "production/part_store.h"
#include "production/store_location.h"

namespace tolvik::production {

namespace {

// libpq's messages span lines (a "connection to server ... failed:" line, then the reason,
// then hints); a StoreError is one line.
std::string OneLine(const char* message) {
    std::string line;
    for (const char* c = message ? message : ""; *c; ++c) {
        // A run of line breaks becomes one space and trailing ones vanish: "a\r\nb\n" gives "a b".
        if (*c == '\n' || *c == '\r') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? "unknown failure" : line;
}

// The server's NOTICEs ("relation already exists, skipping") would go to standard error
// by default, amid the program's own output.
void IgnoreNotice(void*, const char*) {}

}  // namespace

// PQclear takes null, which is what a moved-from result holds.
PostgresResult::~PostgresResult() { PQclear(m_result); }

int PostgresResult::rows() const { return PQntuples(m_result); }

std::optional<std::string> PostgresResult::text(int row, int column) const {
    // PQgetvalue gives an empty string for NULL too, so NULL has to be asked for first.
    if (PQgetisnull(m_result, row, column)) return std::nullopt;
    return std::string(PQgetvalue(m_result, row, column), static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

PostgresDatabase::PostgresDatabase(const std::string& uri)
    : m_location(WithoutPassword(uri)), m_connection(PQconnectdb(uri.c_str())) {
    if (!m_connection) fail("cannot connect: out of memory");
    if (PQstatus(m_connection) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the message. A throwing constructor never reaches
        // the destructor, so the connection is closed here.
        const std::string reason = OneLine(PQerrorMessage(m_connection));
        PQfinish(m_connection);
        m_connection = nullptr;
        fail("cannot connect: " + reason);
    }
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
}

PostgresDatabase::~PostgresDatabase() { PQfinish(m_connection); }

void PostgresDatabase::execute(const char* sql) { checked(PQexec(m_connection, sql)); }

PostgresResult PostgresDatabase::query(const char* sql, const PostgresParameters& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    // The pointers borrow from parameters, which outlives the call; a null pointer is sent as SQL
    // NULL.
    for (const auto& parameter : parameters) values.push_back(parameter ? parameter->c_str() : nullptr);
    return checked(
        PQexecParams(m_connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

PostgresResult PostgresDatabase::checked(pg_result* raw) {
    PostgresResult result(raw);
    if (!raw) fail(OneLine(PQerrorMessage(m_connection)));
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(OneLine(PQresultErrorMessage(raw)));
    return result;
}

void PostgresDatabase::rollbackQuietly() {
    // A transaction that a failed statement has aborted is not idle either, so it too gets its
    // ROLLBACK.
    if (PQtransactionStatus(m_connection) != PQTRANS_IDLE) PQclear(PQexec(m_connection, "ROLLBACK"));
}

void PostgresDatabase::fail(const std::string& reason) const { throw StoreError(m_location + ": " + reason); }

PostgresTransaction::PostgresTransaction(PostgresDatabase& database) : m_database(database) {
    database.execute("BEGIN");
}

PostgresTransaction::~PostgresTransaction() {
    if (m_open) m_database.rollbackQuietly();
}

void PostgresTransaction::commit() {
    m_database.execute("COMMIT");
    m_open = false;
}

}  // namespace tolvik::production
