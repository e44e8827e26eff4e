#pragma once

#include "production/part_store.h"
#include "production/sqlite_database.h"

namespace tolvik::production {

// The part store in an SQLite file, shared by the processes of one machine (or of several
// that see the file, each voiding only its own abandoned reservations). WAL, so that
// listings never wait for a reservation; synchronous=FULL, so that a record once told is on
// the disk even if the power goes.
class SqlitePartStore : public PartStore {
public:
    explicit SqlitePartStore(std::string path);

    std::string location() const override { return m_database.path(); }
    std::vector<PartRecord> voidAbandoned() override;
    PartRecord reserve(const PartRecord& part, const std::optional<CounterChoice>& counter) override;
    std::optional<std::uint64_t> peek(const CounterChoice& counter) override;
    void finish(std::int64_t id, const PartOutcome& outcome) override;
    std::vector<PartRecord> list(const PartQuery& query) override;
    std::vector<JobCounts> summary() override;

private:
    void prepareTables();
    std::uint64_t takeNumber(const CounterChoice& counter);
    PartRecord record(std::int64_t id);

    SqliteDatabase m_database;
};

}  // namespace tolvik::production
