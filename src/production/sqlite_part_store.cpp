#include "production/sqlite_part_store.h"

#include "production/counter_number.h"
#include "production/part_schema.h"
#include "production/process_identity.h"
#include "production/utc_time.h"

namespace tolvik::production {

namespace {

std::vector<PartRecord> Records(SqliteStatement& statement) {
    std::vector<PartRecord> records;
    while (statement.step()) records.push_back(RecordOfColumns([&](int i) { return statement.text(i); }));
    return records;
}

}  // namespace

SqlitePartStore::SqlitePartStore(std::string path) : m_database(std::move(path)) {
    // Outside any transaction, as SQLite wants them. The journal mode is the file's own and
    // stays; setting it again is a no-op.
    m_database.executeWhenFree("PRAGMA journal_mode = WAL");
    m_database.execute("PRAGMA synchronous = FULL");
    prepareTables();
}

void SqlitePartStore::prepareTables() {
    // Under the write lock: two processes opening a new file at once make the tables once.
    SqliteTransaction transaction(m_database);
    SqliteStatement tables(m_database, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'");
    tables.step();
    if (tables.text(0) == "0") {
        SqliteStatement any(m_database, "SELECT count(*) FROM sqlite_master");
        any.step();
        if (any.text(0) != "0") m_database.fail("not a part store: the file holds other tables");
        m_database.execute("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    }
    SqliteStatement version(m_database, "SELECT max(version) FROM schema_version");
    version.step();
    const std::optional<std::string> found = version.text(0);
    if (!found) {
        m_database.execute(SqliteSchema());
        SqliteStatement(m_database, "INSERT INTO schema_version (version) VALUES (?)")
            .bind(1, std::int64_t{kSchemaVersion})
            .step();
    } else if (std::stoi(*found) > kSchemaVersion) {
        m_database.fail(NewerSchemaMessage(std::stoi(*found)));
    }
    transaction.commit();
}

std::uint64_t SqlitePartStore::takeNumber(const CounterChoice& counter) {
    if (counter.step == 0) m_database.fail("counter \"" + counter.name + "\": a step of 0 gives one number twice");
    SqliteStatement(m_database, "INSERT OR IGNORE INTO counters (name, next, step) VALUES (?, ?, ?)")
        .bind(1, counter.name)
        .bind(2, std::to_string(counter.start))
        .bind(3, std::to_string(counter.step))
        .step();
    SqliteStatement read(m_database, "SELECT next, step FROM counters WHERE name = ?");
    read.bind(1, counter.name);
    if (!read.step()) m_database.fail("counter \"" + counter.name + "\" is missing");
    const std::string nextText = read.text(0).value_or("");
    const std::optional<std::uint64_t> next = NumberOfText(nextText);
    const std::optional<std::uint64_t> step = NumberOfText(read.text(1).value_or(""));
    if (!next)
        m_database.fail("counter \"" + counter.name + "\" has no numbers left: its next one, " + nextText +
                        ", would pass 18446744073709551615");
    if (!step || *step == 0) m_database.fail("counter \"" + counter.name + "\" has no valid step");
    SqliteStatement(m_database, "UPDATE counters SET next = ? WHERE name = ?")
        .bind(1, SumText(*next, *step))
        .bind(2, counter.name)
        .step();
    return *next;
}

PartRecord SqlitePartStore::reserve(const PartRecord& part, const std::optional<CounterChoice>& counter) {
    const ProcessIdentity self = ThisProcess();
    SqliteTransaction transaction(m_database);
    std::optional<std::uint64_t> serial;
    if (counter) serial = takeNumber(*counter);
    SqliteStatement insert(m_database,
                           "INSERT INTO parts (counter, serial, state, station, host, version, port, port_device, "
                           "port_usb_serial, chip, signature, command, file, job, sha256, crc32, reserved_at, pid, "
                           "process_start) VALUES (?, ?, 'reserved', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int i = 1;
    insert.bind(i++, counter ? counter->name : std::string());
    if (serial)
        insert.bind(i++, std::to_string(*serial));
    else
        insert.bindNull(i++);
    for (const std::string* text :
         {&part.station, &self.host, &part.version, &part.port, &part.portDevice, &part.portUsbSerial, &part.chip,
          &part.signature, &part.command, &part.file, &part.job, &part.sha256, &part.crc32})
        insert.bind(i++, *text);
    insert.bind(i++, UtcTimeNow());
    insert.bind(i++, self.pid);
    insert.bind(i++, self.start);
    insert.step();
    const std::int64_t id = m_database.lastInsertId();
    PartRecord stored = record(id);
    transaction.commit();
    return stored;
}

std::optional<std::uint64_t> SqlitePartStore::peek(const CounterChoice& counter) {
    SqliteStatement read(m_database, "SELECT next FROM counters WHERE name = ?");
    read.bind(1, counter.name);
    if (!read.step()) return std::nullopt;
    const std::string nextText = read.text(0).value_or("");
    const std::optional<std::uint64_t> next = NumberOfText(nextText);
    if (!next)
        m_database.fail("counter \"" + counter.name + "\" has no numbers left: its next one, " + nextText +
                        ", would pass 18446744073709551615");
    return next;
}

void SqlitePartStore::finish(std::int64_t id, const PartOutcome& outcome) {
    if (outcome.state == PartState::Reserved) m_database.fail("record " + std::to_string(id) + " cannot end reserved");
    SqliteTransaction transaction(m_database);
    SqliteStatement update(m_database,
                           "UPDATE parts SET state = ?, sha256 = ?, crc32 = ?, failed_step = ?, address = ?, "
                           "signature = coalesce(nullif(?, ''), signature), chip = coalesce(nullif(?, ''), chip), "
                           "note = ?, seconds = ?, ended_at = ? WHERE id = ? AND state = 'reserved'");
    int i = 1;
    update.bind(i++, std::string(PartStateName(outcome.state)));
    for (const std::string* text : {&outcome.sha256, &outcome.crc32, &outcome.failedStep, &outcome.address,
                                    &outcome.signature, &outcome.chip, &outcome.note})
        update.bind(i++, *text);
    update.bindReal(i++, outcome.seconds);
    update.bind(i++, UtcTimeNow());
    update.bind(i++, id);
    update.step();
    if (update.changes() != 1) {
        SqliteStatement state(m_database, "SELECT state FROM parts WHERE id = ?");
        state.bind(1, id);
        m_database.fail("record " + std::to_string(id) + " is not reserved: " +
                        (state.step() ? "it is " + state.text(0).value_or("") : std::string("there is none")));
    }
    transaction.commit();
}

PartRecord SqlitePartStore::record(std::int64_t id) {
    SqliteStatement select(m_database, std::string("SELECT ") + PartColumns() + " FROM parts WHERE id = ?");
    select.bind(1, id);
    std::vector<PartRecord> records = Records(select);
    if (records.empty()) m_database.fail("record " + std::to_string(id) + " is missing");
    return records.front();
}

std::vector<PartRecord> SqlitePartStore::list(const PartQuery& query) {
    SqliteStatement select(m_database, std::string("SELECT ") + PartColumns() +
                                           " FROM parts WHERE (?1 IS NULL OR serial = ?1) AND (?2 = '' OR job = ?2) "
                                           "ORDER BY id");
    if (query.serial)
        select.bind(1, std::to_string(*query.serial));
    else
        select.bindNull(1);
    select.bind(2, query.job);
    return Records(select);
}

std::vector<JobCounts> SqlitePartStore::summary() {
    SqliteStatement select(m_database, "SELECT job, state, count(*) FROM parts GROUP BY job, state ORDER BY job");
    std::vector<JobCounts> counts;
    while (select.step()) {
        const std::string job = select.text(0).value_or("");
        if (counts.empty() || counts.back().job != job) counts.push_back({job});
        const std::uint64_t n = NumberOfText(select.text(2).value_or("0")).value_or(0);
        switch (PartStateOfName(select.text(1).value_or("")).value_or(PartState::Reserved)) {
        case PartState::Passed: counts.back().passed = n; break;
        case PartState::Failed: counts.back().failed = n; break;
        case PartState::Voided: counts.back().voided = n; break;
        case PartState::Reserved: counts.back().reserved = n; break;
        }
    }
    return counts;
}

std::vector<PartRecord> SqlitePartStore::voidAbandoned() {
    const std::string host = HostName();
    std::vector<std::int64_t> gone;
    {
        SqliteStatement select(m_database,
                               "SELECT id, pid, process_start FROM parts WHERE state = 'reserved' AND host = ? "
                               "ORDER BY id");
        select.bind(1, host);
        while (select.step()) {
            const std::int64_t pid = std::stoll(select.text(1).value_or("0"));
            if (!ProcessRuns(pid, select.text(2).value_or(""))) gone.push_back(std::stoll(*select.text(0)));
        }
    }
    std::vector<PartRecord> voided;
    if (gone.empty()) return voided;
    SqliteTransaction transaction(m_database);
    for (const std::int64_t id : gone) {
        SqliteStatement update(m_database,
                               "UPDATE parts SET state = 'voided', ended_at = ?, "
                               "note = 'abandoned: process ' || pid || ' on ' || host || ' ended without finishing it' "
                               "WHERE id = ? AND state = 'reserved'");
        update.bind(1, UtcTimeNow()).bind(2, id).step();
        // Another process may have voided it meanwhile; then it is that one's to tell.
        if (update.changes() == 1) voided.push_back(record(id));
    }
    transaction.commit();
    return voided;
}

}  // namespace tolvik::production
