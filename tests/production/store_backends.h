#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "production/part_store.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

namespace tolvik::test {

// Every behaviour of the part store is tested on both back ends: an SQLite file in the
// test's folder and a fresh database on the test binary's own PostgreSQL server.
enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            m_location = m_folder.file("parts.db");
            return;
        }
        PostgresServer& server = PostgresServer::shared();
        if (server.missing()) GTEST_SKIP() << server.failure();
        ASSERT_TRUE(server.started()) << server.failure();
        m_location = server.freshDatabase();
    }

    std::unique_ptr<production::PartStore> open() const { return production::PartStore::open(m_location); }

    // Constant SQL on the store's tables, past the program: to make what it would never make.
    void raw(const std::string& sql) const {
        if (GetParam() == Backend::Postgres) {
            PostgresValue(m_location, sql);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_location.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
        sqlite3_free(message);
        sqlite3_close(db);
    }

    TempFolder m_folder;
    std::string m_location;
};

}  // namespace tolvik::test
