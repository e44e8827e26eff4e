#pragma once

#include <set>

#include "production/part_store.h"
#include "production/postgres_database.h"

namespace tolvik::production {

// The part store on a PostgreSQL server, shared by every station. The session that
// reserves a record holds a session-level advisory lock keyed by the record's id until it
// ends the record; the server drops a session's locks when its connection goes, however the
// process ended, so a reservation whose lock anyone can take has lost its owner.
class PostgresPartStore : public PartStore {
public:
    explicit PostgresPartStore(const std::string& uri);

    std::string location() const override { return m_database.location(); }
    std::vector<PartRecord> voidAbandoned() override;
    PartRecord reserve(const PartRecord& part, const std::optional<CounterChoice>& counter) override;
    std::optional<std::uint64_t> peek(const CounterChoice& counter) override;
    void finish(std::int64_t id, const PartOutcome& outcome) override;
    std::vector<PartRecord> list(const PartQuery& query) override;
    std::vector<JobCounts> summary() override;

private:
    void prepareTables();
    std::uint64_t takeNumber(const CounterChoice& counter);
    void release(std::int64_t id);

    PostgresDatabase m_database;
    // The reservations this session holds the lock of: advisory locks are re-entrant, so
    // this session could take them again and would think them abandoned.
    std::set<std::int64_t> m_held;
};

}  // namespace tolvik::production
