/*
 * Keeps part records, serial counters and the schema version in PostgreSQL tables that several
 * sessions work on at once. Within one transaction, reserve draws a number through takeNumber,
 * inserts the row and takes an advisory lock on its id, then commits; finish writes the outcome
 * and only then gives the lock back. voidAbandoned depends on that order: a row still reserved
 * whose lock it can take has no living owner. m_held mirrors the reservation locks of this session
 * and has to change along with them.
 */
#include "production/postgres_part_store.h"

#include <charconv>

#include "production/counter_number.h"
#include "production/part_schema.h"
#include "production/process_identity.h"
#include "production/utc_time.h"

namespace tolvik::production {

namespace {

// The key of the lock under which the tables are made: of the two-key space, which never
// meets the one-key space the records' ids lock in.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1953459318, 1)";

// Columns are read by position, so the statement behind the result has to return PartColumns() and
// nothing ahead of it.
std::vector<PartRecord> Records(const PostgresResult& result) {
    std::vector<PartRecord> records;
    for (int row = 0; row < result.rows(); ++row)
        records.push_back(RecordOfColumns([&](int column) { return result.text(row, column); }));
    return records;
}

// Locale-free, exact and short: 3.1, not 3,1000000000000001.
std::string RealText(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room. It writes no terminator, hence the end pointer.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string UsedUp(const std::string& name, const std::string& next) {
    return "counter \"" + name + "\" has no numbers left: its next one, " + next + ", would pass 18446744073709551615";
}

}  // namespace

PostgresPartStore::PostgresPartStore(const std::string& uri) : m_database(uri) { prepareTables(); }

void PostgresPartStore::prepareTables() {
    // CREATE TABLE IF NOT EXISTS alone is not safe against a second session doing the same
    // at once (both see no table, one fails on the catalogue's unique index): the lock
    // makes the second wait and then find the tables.
    PostgresTransaction transaction(m_database);
    m_database.execute(kSchemaLock);
    m_database.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const PostgresResult version = m_database.query("SELECT max(version) FROM schema_version");
    const std::optional<std::string> found = version.text(0, 0);
    // max() over an empty table still gives one row, holding NULL, so an empty value here means a
    // new store. The tables and their version number are made in the same transaction: a failure
    // leaves neither behind.
    if (!found) {
        m_database.execute(PostgresSchema());
        m_database.query("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(kSchemaVersion)});
    } else if (std::stoi(*found) > kSchemaVersion) {
        m_database.fail(NewerSchemaMessage(std::stoi(*found)));
    }
    transaction.commit();
}

// Has to run inside the caller's transaction, which holds the row lock and can undo the advance.
// The start and step given count only while the counter has no row yet; after that the stored ones
// rule. With start 100 and step 5, the first call inserts next = 100, updates it to 105 and
// returns 105 - 5 = 100; the second call's insert does nothing and it returns 105.
std::uint64_t PostgresPartStore::takeNumber(const CounterChoice& counter) {
    if (counter.step == 0) m_database.fail("counter \"" + counter.name + "\": a step of 0 gives one number twice");
    m_database.query("INSERT INTO counters (name, next, step) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
                     {counter.name, std::to_string(counter.start), std::to_string(counter.step)});
    // The row stays locked until the transaction ends: a second station waits here, and a
    // rollback (the insert below failing) gives the number back.
    const PostgresResult taken = m_database.query(
        "UPDATE counters SET next = next + step WHERE name = $1 RETURNING next - step", {counter.name});
    if (taken.rows() != 1) m_database.fail("counter \"" + counter.name + "\" is missing");
    const std::string text = taken.text(0, 0).value_or("");
    const std::optional<std::uint64_t> number = NumberOfText(text);
    // The throw unwinds the transaction in reserve, so the update above is taken back and the
    // counter stays where it was.
    if (!number) m_database.fail(UsedUp(counter.name, text));
    return *number;
}

PartRecord PostgresPartStore::reserve(const PartRecord& part, const std::optional<CounterChoice>& counter) {
    const ProcessIdentity self = ThisProcess();
    PostgresTransaction transaction(m_database);
    // Without a counter this stays empty and is stored as NULL, while the counter column gets an
    // empty string.
    std::optional<std::string> serial;
    if (counter) serial = std::to_string(takeNumber(*counter));
    const std::string sql = std::string(
                                "INSERT INTO parts (counter, serial, state, station, host, version, port, port_device, "
                                "port_usb_serial, chip, signature, command, file, job, sha256, crc32, reserved_at, "
                                "pid, process_start) VALUES ($1, $2, 'reserved', $3, $4, $5, $6, $7, $8, $9, $10, $11, "
                                "$12, $13, $14, $15, $16, $17, $18) RETURNING ") +
                            PartColumns();
    const PostgresResult inserted = m_database.query(
        sql.c_str(), {counter ? counter->name : std::string(), serial, part.station, self.host, part.version, part.port,
                      part.portDevice, part.portUsbSerial, part.chip, part.signature, part.command, part.file, part.job,
                      part.sha256, part.crc32, UtcTimeNow(), std::to_string(self.pid), self.start});
    const PartRecord stored = Records(inserted).at(0);
    // Taken before the record can be seen: no other session ever finds it reserved and
    // unlocked while this one lives. A session-level lock outlasts the transaction (and a
    // rollback too, so it is given back by hand below).
    m_database.query("SELECT pg_advisory_lock($1::bigint)", {std::to_string(stored.id)});
    // Noted before the commit, because release does nothing for an id that is not in m_held: the
    // catch below would otherwise leave the lock held for as long as the session lasts.
    m_held.insert(stored.id);
    try {
        transaction.commit();
    } catch (...) {
        release(stored.id);
        throw;
    }
    return stored;
}

// The number the counter would give next, or nullopt when it has no row yet. Nothing is locked or
// advanced, so another session may take that number before this one reserves.
std::optional<std::uint64_t> PostgresPartStore::peek(const CounterChoice& counter) {
    const PostgresResult next = m_database.query("SELECT next FROM counters WHERE name = $1", {counter.name});
    if (next.rows() == 0) return std::nullopt;
    const std::string text = next.text(0, 0).value_or("");
    const std::optional<std::uint64_t> number = NumberOfText(text);
    if (!number) m_database.fail(UsedUp(counter.name, text));
    return number;
}

// Ends a reservation once: the update matches only a row still reserved, so a second call for the
// same id changes nothing and throws. An empty signature or chip in the outcome keeps what was
// stored at the reservation, since nullif turns '' into NULL and coalesce then falls back to the
// column.
void PostgresPartStore::finish(std::int64_t id, const PartOutcome& outcome) {
    if (outcome.state == PartState::Reserved) m_database.fail("record " + std::to_string(id) + " cannot end reserved");
    const PostgresResult updated = m_database.query(
        "UPDATE parts SET state = $2, sha256 = $3, crc32 = $4, failed_step = $5, address = $6, "
        "signature = coalesce(nullif($7, ''), signature), chip = coalesce(nullif($8, ''), chip), note = $9, "
        "seconds = $10, ended_at = $11 WHERE id = $1 AND state = 'reserved' RETURNING id",
        {std::to_string(id), std::string(PartStateName(outcome.state)), outcome.sha256, outcome.crc32,
         outcome.failedStep, outcome.address, outcome.signature, outcome.chip, outcome.note, RealText(outcome.seconds),
         UtcTimeNow()});
    if (updated.rows() != 1) {
        // Asked only to word the error: the record may have ended already or may not exist.
        const PostgresResult state = m_database.query("SELECT state FROM parts WHERE id = $1", {std::to_string(id)});
        m_database.fail("record " + std::to_string(id) + " is not reserved: " +
                        (state.rows() ? "it is " + state.text(0, 0).value_or("") : std::string("there is none")));
    }
    // Only after the update: unlocked any earlier, the row would still be reserved and another
    // session's voidAbandoned could void it.
    release(id);
}

void PostgresPartStore::release(std::int64_t id) {
    // Nothing erased means this session does not hold the lock, so there is none to give back.
    if (m_held.erase(id) == 0) return;
    m_database.query("SELECT pg_advisory_unlock($1::bigint)", {std::to_string(id)});
}

std::vector<PartRecord> PostgresPartStore::list(const PartQuery& query) {
    // A NULL serial or an empty job switches its own condition off; with both, all records are
    // listed in id order. The cast on the NULL test gives the server a type for $1.
    const std::string sql = std::string("SELECT ") + PartColumns() +
                            " FROM parts WHERE ($1::numeric IS NULL OR serial = $1::numeric) AND ($2 = '' OR job = $2) "
                            "ORDER BY id";
    std::optional<std::string> serial;
    if (query.serial) serial = std::to_string(*query.serial);
    return Records(m_database.query(sql.c_str(), {serial, query.job}));
}

// The rows come sorted by job, so those of one job are adjacent and a change of name opens a new
// entry. Rows (A, passed, 8), (A, failed, 1), (B, passed, 3) give two entries: A with 8 passed and
// 1 failed, B with 3 passed. GROUP BY gives one row for a job and state, so counts are assigned,
// not added.
std::vector<JobCounts> PostgresPartStore::summary() {
    const PostgresResult result =
        m_database.query("SELECT job, state, count(*) FROM parts GROUP BY job, state ORDER BY job COLLATE \"C\"");
    std::vector<JobCounts> counts;
    for (int row = 0; row < result.rows(); ++row) {
        const std::string job = result.text(row, 0).value_or("");
        if (counts.empty() || counts.back().job != job) counts.push_back({job});
        const std::uint64_t n = NumberOfText(result.text(row, 2).value_or("0")).value_or(0);
        switch (PartStateOfName(result.text(row, 1).value_or("")).value_or(PartState::Reserved)) {
        case PartState::Passed: counts.back().passed = n; break;
        case PartState::Failed: counts.back().failed = n; break;
        case PartState::Voided: counts.back().voided = n; break;
        case PartState::Reserved: counts.back().reserved = n; break;
        }
    }
    return counts;
}

std::vector<PartRecord> PostgresPartStore::voidAbandoned() {
    const PostgresResult reserved = m_database.query("SELECT id FROM parts WHERE state = 'reserved' ORDER BY id");
    std::vector<PartRecord> voided;
    for (int row = 0; row < reserved.rows(); ++row) {
        const std::string id = reserved.text(row, 0).value_or("0");
        if (m_held.contains(std::stoll(id))) continue;
        // The try form answers at once; the plain lock would wait until a living owner had
        // finished its part.
        const PostgresResult taken = m_database.query("SELECT pg_try_advisory_lock($1::bigint)", {id});
        if (taken.text(0, 0) != "t") continue;  // its owner lives
        // Its owner is gone, or has just ended it (then the update finds it no longer reserved).
        try {
            const std::string sql = std::string(
                                        "UPDATE parts SET state = 'voided', ended_at = $2, note = 'abandoned: its "
                                        "session ended without finishing it' WHERE id = $1 AND state = 'reserved' "
                                        "RETURNING ") +
                                    PartColumns();
            for (PartRecord& record : Records(m_database.query(sql.c_str(), {id, UtcTimeNow()})))
                voided.push_back(std::move(record));
        } catch (...) {
            // This is a session-level lock, which an error does not release. Left held, it would
            // make the reservation look owned to every other session, so both ways out of the
            // update give it back.
            m_database.query("SELECT pg_advisory_unlock($1::bigint)", {id});
            throw;
        }
        m_database.query("SELECT pg_advisory_unlock($1::bigint)", {id});
    }
    return voided;
}

}  // namespace tolvik::production
