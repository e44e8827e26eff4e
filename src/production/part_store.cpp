#include "production/part_store.h"

#include "production/postgres_part_store.h"
#include "production/sqlite_part_store.h"

namespace tolvik::production {

namespace {

constexpr const char* kStateNames[] = {"reserved", "passed", "failed", "voided"};

}  // namespace

const char* PartStateName(PartState state) { return kStateNames[static_cast<int>(state)]; }

std::optional<PartState> PartStateOfName(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kStateNames[i]) return static_cast<PartState>(i);
    return std::nullopt;
}

std::unique_ptr<PartStore> PartStore::open(const std::string& location) {
    // SQLite would open an empty name as a private temporary file, gone at the end.
    if (location.empty()) throw StoreError("the part store: no file or server named");
    if (IsServerLocation(location)) return std::make_unique<PostgresPartStore>(location);
    return std::make_unique<SqlitePartStore>(location);
}

}  // namespace tolvik::production
