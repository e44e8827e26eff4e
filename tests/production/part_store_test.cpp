#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "production/part_store.h"
#include "production/process_identity.h"
#include "production/store_location.h"
#include "production/store_backends.h"

namespace tolvik::test {
namespace {

using production::CounterChoice;
using production::JobCounts;
using production::PartOutcome;
using production::PartQuery;
using production::PartRecord;
using production::PartState;
using production::PartStore;
using production::StoreError;

constexpr std::uint64_t kMax = UINT64_MAX;

PartRecord Part(const std::string& job = "job-hash", const std::string& station = "station-1") {
    PartRecord part;
    part.station = station;
    part.version = "3.4";
    part.port = "/dev/ttyUSB0";
    part.portDevice = "/dev/ttyUSB0";
    part.portUsbSerial = "FT123";
    part.chip = "AT89C2051";
    part.command = "write";
    part.file = "firmware.hex";
    part.job = job;
    return part;
}

std::vector<std::uint64_t> Serials(const std::vector<PartRecord>& records) {
    std::vector<std::uint64_t> serials;
    for (const PartRecord& r : records) serials.push_back(r.serial.value_or(0));
    return serials;
}

using PartStoreTest = StoreTest;

TEST_P(PartStoreTest, ARecordIsReservedThenEndedOnceAsPassedFailedOrVoided) {
    auto store = open();
    const CounterChoice counter{"default", 1000, 1};
    const PartRecord a = store->reserve(Part(), counter);
    const PartRecord b = store->reserve(Part(), counter);
    const PartRecord c = store->reserve(Part(), counter);
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(a.state, PartState::Reserved);
    EXPECT_EQ(a.serial, 1000u);
    EXPECT_EQ(a.counter, "default");
    EXPECT_EQ(a.station, "station-1");
    EXPECT_EQ(a.host, production::HostName());
    EXPECT_EQ(a.pid, ::getpid());
    EXPECT_EQ(a.reservedAt.size(), 24u) << a.reservedAt;
    EXPECT_EQ(a.reservedAt.back(), 'Z');
    EXPECT_TRUE(a.endedAt.empty());
    EXPECT_EQ(Serials({a, b, c}), (std::vector<std::uint64_t>{1000, 1001, 1002}));

    store->finish(a.id, {.state = PartState::Passed,
                         .sha256 = "ab12",
                         .crc32 = "0badf00d",
                         .signature = "1E21",
                         .chip = "AT89C4051",
                         .seconds = 3.25});
    store->finish(b.id, {.state = PartState::Failed, .failedStep = "program", .address = "07F0", .seconds = 1.5});
    store->finish(c.id, {.state = PartState::Voided, .note = "stopped by the operator"});

    // A second connection, as the next run has: what was told is there.
    store.reset();
    store = open();
    const std::vector<PartRecord> records = store->list({});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, a.id);
    EXPECT_EQ(records[0].state, PartState::Passed);
    EXPECT_EQ(records[0].sha256, "ab12");
    EXPECT_EQ(records[0].crc32, "0badf00d");
    EXPECT_EQ(records[0].signature, "1E21");
    EXPECT_EQ(records[0].chip, "AT89C4051");  // found under way
    EXPECT_DOUBLE_EQ(records[0].seconds, 3.25);
    EXPECT_EQ(records[0].portUsbSerial, "FT123");
    EXPECT_EQ(records[0].reservedAt, a.reservedAt);
    EXPECT_EQ(records[0].endedAt.size(), 24u);
    EXPECT_EQ(records[1].state, PartState::Failed);
    EXPECT_EQ(records[1].failedStep, "program");
    EXPECT_EQ(records[1].address, "07F0");
    EXPECT_EQ(records[1].chip, "AT89C2051");  // as reserved
    EXPECT_EQ(records[2].state, PartState::Voided);
    EXPECT_EQ(records[2].note, "stopped by the operator");
    EXPECT_EQ(records[2].serial, 1002u);

    // Ended once: a second end, an unknown record and an end as "reserved" are refused.
    EXPECT_THROW(store->finish(a.id, {.state = PartState::Failed}), StoreError);
    EXPECT_THROW(store->finish(c.id, {.state = PartState::Passed}), StoreError);
    EXPECT_THROW(store->finish(c.id + 100, {.state = PartState::Passed}), StoreError);
    const PartRecord d = store->reserve(Part(), counter);
    EXPECT_THROW(store->finish(d.id, {.state = PartState::Reserved}), StoreError);
    EXPECT_EQ(store->list({}).at(0).state, PartState::Passed);
    try {
        store->finish(a.id, {.state = PartState::Failed});
    } catch (const StoreError& error) {
        EXPECT_EQ(std::string(error.what()),
                  store->location() + ": record " + std::to_string(a.id) + " is not reserved: it is passed");
    }
}

TEST_P(PartStoreTest, CountersStepKeepTheirOwnSettingsAndNeverGiveANumberTwice) {
    auto store = open();
    EXPECT_EQ(store->peek({"A", 100, 5}), std::nullopt);
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"A", 100, 5}).serial, 100u);
    EXPECT_EQ(store->peek({"A", 1, 1}), 105u);
    EXPECT_EQ(store->peek({"A", 1, 1}), 105u);  // a look changes nothing
    // Start and step are a new counter's: A keeps 5.
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"A", 1, 1}).serial, 105u);
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"B", 7, 1}).serial, 7u);
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"B", 7, 1}).serial, 8u);
    const PartRecord numberless = store->reserve(Part(), std::nullopt);
    EXPECT_EQ(numberless.serial, std::nullopt);
    EXPECT_EQ(numberless.counter, "");

    // A failed and a voided part keep their numbers, whichever connection asks next.
    const PartRecord failed = store->reserve(Part(), CounterChoice{"A"});
    store->finish(failed.id, {.state = PartState::Failed, .failedStep = "erase"});
    const PartRecord voided = store->reserve(Part(), CounterChoice{"A"});
    store->finish(voided.id, {.state = PartState::Voided});
    auto other = open();
    EXPECT_EQ(other->reserve(Part(), CounterChoice{"A"}).serial, 120u);
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"A"}).serial, 125u);
    EXPECT_EQ(Serials({failed, voided}), (std::vector<std::uint64_t>{110, 115}));

    EXPECT_EQ(store->list({}).size(), 9u);
    EXPECT_THROW(store->reserve(Part(), CounterChoice{"C", 1, 0}), StoreError);
    EXPECT_EQ(store->list({}).size(), 9u);
}

TEST_P(PartStoreTest, NumbersUpTo2Pow64Minus1AreExactAndNoneIsGivenPastIt) {
    struct Case {
        std::uint64_t start, step;
        std::vector<std::uint64_t> given;
    };
    const Case cases[] = {
        {kMax - 1, 1, {kMax - 1, kMax}},
        {kMax - 2, 2, {kMax - 2, kMax}},
        {kMax, kMax, {kMax}},
        {kMax - 4, 3, {kMax - 4, kMax - 1}},  // the next one, 2^64 + 1, is past it
    };
    auto store = open();
    int name = 0;
    for (const Case& c : cases) {
        const CounterChoice counter{"c" + std::to_string(++name), c.start, c.step};
        SCOPED_TRACE(counter.name);
        for (const std::uint64_t number : c.given) {
            const PartRecord part = store->reserve(Part(), counter);
            EXPECT_EQ(part.serial, number);
            std::vector<PartRecord> found;
            for (PartRecord& r : store->list({number, ""}))
                if (r.counter == counter.name) found.push_back(r);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].id, part.id);
            EXPECT_EQ(found[0].serial, number);
        }
        const std::size_t before = store->list({}).size();
        EXPECT_THROW(store->reserve(Part(), counter), StoreError);
        EXPECT_THROW(store->peek(counter), StoreError);
        EXPECT_EQ(store->list({}).size(), before);  // the refused reservation left nothing
        EXPECT_THROW(open()->reserve(Part(), counter), StoreError);
    }
}

TEST_P(PartStoreTest, AReservationThatCannotBeStoredTakesNoNumber) {
    auto store = open();
    EXPECT_EQ(store->reserve(Part(), CounterChoice{"A", 5, 1}).serial, 5u);
    // A record of number 6 made by hand: the next reservation's insert is refused.
    raw("INSERT INTO parts (counter, serial, state, reserved_at) VALUES ('A', 6, 'passed', 'by hand')");
    EXPECT_THROW(store->reserve(Part(), CounterChoice{"A"}), StoreError);
    EXPECT_EQ(store->peek({"A"}), 6u);  // the counter went back with the insert
    EXPECT_EQ(store->list({}).size(), 2u);
}

TEST_P(PartStoreTest, ListsBySerialAndJobAndCountsPerJob) {
    auto store = open();
    const auto end = [&](const std::string& job, const std::string& counter, std::optional<PartState> state) {
        const PartRecord part = store->reserve(Part(job), CounterChoice{counter});
        if (state) store->finish(part.id, {.state = *state});
        return part;
    };
    end("aaa", "X", PartState::Passed);  // X 1
    end("aaa", "Y", PartState::Passed);  // Y 1
    end("aaa", "X", PartState::Failed);  // X 2
    end("bbb", "X", PartState::Voided);  // X 3
    end("bbb", "Y", std::nullopt);       // Y 2
    end("", "Z", PartState::Passed);     // a run of no job

    EXPECT_EQ(store->list({1, ""}).size(), 3u);  // X, Y and Z each gave a 1
    const std::vector<PartRecord> aaa1 = store->list({1, "aaa"});
    ASSERT_EQ(aaa1.size(), 2u);
    EXPECT_LT(aaa1[0].id, aaa1[1].id);
    EXPECT_EQ(aaa1[0].counter, "X");
    EXPECT_EQ(store->list({2, "bbb"}).at(0).state, PartState::Reserved);
    EXPECT_EQ(store->list({std::nullopt, "bbb"}).size(), 2u);
    EXPECT_TRUE(store->list({4, ""}).empty());

    const std::vector<JobCounts> counts = store->summary();
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].job, "");
    EXPECT_EQ(counts[0].passed, 1u);
    EXPECT_EQ(counts[1].job, "aaa");
    EXPECT_EQ(std::vector<std::uint64_t>({counts[1].passed, counts[1].failed, counts[1].voided, counts[1].reserved}),
              (std::vector<std::uint64_t>{2, 1, 0, 0}));
    EXPECT_EQ(counts[2].job, "bbb");
    EXPECT_EQ(std::vector<std::uint64_t>({counts[2].passed, counts[2].failed, counts[2].voided, counts[2].reserved}),
              (std::vector<std::uint64_t>{0, 0, 1, 1}));
}

TEST_P(PartStoreTest, AStoreOfANewerVersionIsRefused) {
    open()->reserve(Part(), CounterChoice{});
    open();  // opening a made store again changes nothing
    EXPECT_EQ(open()->list({}).size(), 1u);
    raw("UPDATE schema_version SET version = 99");
    try {
        open();
        FAIL() << "a store of version 99 was opened";
    } catch (const StoreError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with(m_location + ": ")) << message;
        EXPECT_NE(message.find("version 99"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST_P(PartStoreTest, HostileTextIsStoredAsText) {
    auto store = open();
    PartRecord part = Part("x' OR '1'='1", "'; DROP TABLE parts; --");
    part.file = "C:\\firmware\\o'brien \"final\".hex";
    part.port = "$1 ?1 :name %s";
    const CounterChoice counter{"c'\"); DROP TABLE counters; --", 5, 1};
    const PartRecord reserved = store->reserve(part, counter);
    store->finish(reserved.id, {.state = PartState::Voided, .note = "line one\nline two, ünïcödé 'quoted'"});

    const std::vector<PartRecord> found = store->list({std::nullopt, part.job});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].station, part.station);
    EXPECT_EQ(found[0].file, part.file);
    EXPECT_EQ(found[0].port, part.port);
    EXPECT_EQ(found[0].counter, counter.name);
    EXPECT_EQ(found[0].note, "line one\nline two, ünïcödé 'quoted'");
    EXPECT_TRUE(store->list({std::nullopt, "x"}).empty());
    EXPECT_EQ(store->peek(counter), 6u);
    EXPECT_EQ(store->reserve(Part(), CounterChoice{}).serial, 1u);  // both tables still there
    EXPECT_EQ(open()->list({}).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, PartStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

TEST(PartStoreLocation, ServersAreNamedByTheirUriAndShownWithoutPassword) {
    EXPECT_TRUE(production::IsServerLocation("postgresql://tolvik@db:5432/parts"));
    EXPECT_TRUE(production::IsServerLocation("postgres://db/parts"));
    EXPECT_FALSE(production::IsServerLocation("parts.db"));
    EXPECT_FALSE(production::IsServerLocation("./postgresql://x"));
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://tolvik:s3cret@db:5432/parts", "postgresql://tolvik@db:5432/parts"},
        {"postgres://tolvik@db/parts?password=s3cret&sslmode=require", "postgres://tolvik@db/parts?sslmode=require"},
        {"postgresql://tolvik@db/parts?sslmode=require&password=s3cret",
         "postgresql://tolvik@db/parts?sslmode=require"},
        {"postgresql://db:5432/parts", "postgresql://db:5432/parts"},
        {"postgresql://[::1]:5432/parts", "postgresql://[::1]:5432/parts"},
    };
    for (const auto& [given, shown] : cases) EXPECT_EQ(production::WithoutPassword(given), shown) << given;
}

TEST(PartStoreLocation, AServerThatCannotBeReachedIsOneLineWithoutThePassword) {
    // A port bound and never listened on: nothing answers there for as long as the test runs.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    try {
        PartStore::open("postgresql://tolvik:s3cret@127.0.0.1:" + port + "/parts");
        FAIL() << "a store was opened where no server listens";
    } catch (const StoreError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("postgresql://tolvik@127.0.0.1:" + port + "/parts: cannot connect: "))
            << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    ::close(fd);
}

TEST(PartStoreLocation, AServerUriWithAPasswordIsShownWithout) {
    PostgresServer& server = PostgresServer::shared();
    if (server.missing()) GTEST_SKIP() << server.failure();
    ASSERT_TRUE(server.started()) << server.failure();
    const std::string uri = server.freshDatabase();
    const std::string withPassword =
        "postgresql://tolvik:s3cret@" + uri.substr(std::string("postgresql://tolvik@").size());
    EXPECT_EQ(PartStore::open(withPassword)->location(), uri);
}

TEST(SqlitePartStore, AFileThatCannotBeAPartStoreIsRefused) {
    TempFolder folder;
    const std::string notDatabase = folder.write("notes.db", "these are notes, not a database\n");
    const std::string noFolder = folder.file("missing/parts.db");
    const std::string other = folder.file("other.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos (name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(PartStore::open(""), StoreError);
    for (const std::string& path : {notDatabase, noFolder, other}) {
        try {
            PartStore::open(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const StoreError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(path + ": ")) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

}  // namespace
}  // namespace tolvik::test
