#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "production/part_store.h"
#include "production/store_backends.h"

namespace tolvik::test {
namespace {

using production::CounterChoice;
using production::PartRecord;
using production::PartState;

// part_store_worker as a process of its own, its standard input and output on pipes.
class Worker {
public:
    Worker(const std::string& location, const std::string& station, const std::string& mode) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(TOLVIK_PART_STORE_WORKER, TOLVIK_PART_STORE_WORKER, location.c_str(), station.c_str(), mode.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Worker() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        closeInput();
        if (m_out >= 0) ::close(m_out);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    pid_t pid() const { return m_pid; }
    void closeInput() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }
    // One line of its output, without the line end; empty at its end.
    std::string line() {
        std::string text;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        for (std::string l = line(); !l.empty(); l = line()) all.push_back(l);
        return all;
    }
    void kill() { ::kill(m_pid, SIGKILL); }
    // Its exit status; -1 when a signal ended it.
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

using PartStoreProcessesTest = StoreTest;

TEST_P(PartStoreProcessesTest, StationsAtOnceTakeEveryNumberOnceAndInOrder) {
    constexpr int kStations = 5;
    constexpr int kParts = 20;
    // The store is new: the stations make its tables at once as well.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < kStations; ++i)
        workers.push_back(std::make_unique<Worker>(m_location, "station-" + std::to_string(i), std::to_string(kParts)));
    for (auto& worker : workers) worker->closeInput();

    std::map<std::uint64_t, std::string> told;  // number -> the station that printed it
    for (int i = 0; i < kStations; ++i) {
        const std::vector<std::string> numbers = workers[i]->lines();
        EXPECT_EQ(workers[i]->wait(), 0) << "station-" << i;
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kParts)) << "station-" << i;
        for (const std::string& number : numbers)
            EXPECT_TRUE(told.emplace(std::stoull(number), "station-" + std::to_string(i)).second)
                << number << " was given twice";
    }
    ASSERT_EQ(told.size(), static_cast<std::size_t>(kStations * kParts));
    EXPECT_EQ(told.begin()->first, 1000u);
    EXPECT_EQ(told.rbegin()->first, 1000u + kStations * kParts - 1);  // with the count, no gap

    const std::vector<PartRecord> records = open()->list({});
    ASSERT_EQ(records.size(), told.size());
    std::set<std::uint64_t> stored;
    for (const PartRecord& r : records) {
        ASSERT_TRUE(r.serial);
        EXPECT_TRUE(stored.insert(*r.serial).second) << *r.serial << " has two records";
        EXPECT_EQ(r.station, told[*r.serial]) << *r.serial;
        EXPECT_NE(r.state, PartState::Reserved) << *r.serial;
    }
}

TEST_P(PartStoreProcessesTest, AKilledStationsReservationIsVoidedAndNoLiveOnes) {
    auto store = open();
    const PartRecord ours = store->reserve({}, CounterChoice{"line", 1000, 1});
    Worker killed(m_location, "station-killed", "hold");
    Worker alive(m_location, "station-alive", "hold");
    std::istringstream killedLine(killed.line()), aliveLine(alive.line());
    std::int64_t killedId = 0, aliveId = 0;
    std::uint64_t killedSerial = 0, aliveSerial = 0;
    ASSERT_TRUE(killedLine >> killedId >> killedSerial);
    ASSERT_TRUE(aliveLine >> aliveId >> aliveSerial);

    killed.kill();
    EXPECT_EQ(killed.wait(), -1);
    if (GetParam() == Backend::Postgres) {
        // The server frees a session's locks once it sees the connection gone, a moment
        // after the process: until then the reservation still looks held.
        const std::string held =
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 AND "
            "classid = 0 AND objid = " +
            std::to_string(killedId);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (PostgresValue(m_location, held) != "0" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::vector<PartRecord> voided = store->voidAbandoned();
    ASSERT_EQ(voided.size(), 1u);
    EXPECT_EQ(voided[0].id, killedId);
    EXPECT_EQ(voided[0].serial, killedSerial);
    EXPECT_EQ(voided[0].station, "station-killed");
    EXPECT_EQ(voided[0].state, PartState::Voided);
    EXPECT_FALSE(voided[0].note.empty());
    EXPECT_FALSE(voided[0].endedAt.empty());
    // The live station's and this process's own stay reserved, whoever looks.
    EXPECT_TRUE(store->voidAbandoned().empty());
    EXPECT_TRUE(open()->voidAbandoned().empty());
    for (const PartRecord& r : store->list({}))
        EXPECT_EQ(r.state, r.id == killedId ? PartState::Voided : PartState::Reserved) << r.id;

    store->finish(ours.id, {.state = PartState::Passed});
    // The voided number stays used.
    const PartRecord next = store->reserve({}, CounterChoice{"line"});
    EXPECT_EQ(next.serial, std::max({*ours.serial, killedSerial, aliveSerial}) + 1);
    store->finish(next.id, {.state = PartState::Passed});
}

INSTANTIATE_TEST_SUITE_P(Backends, PartStoreProcessesTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

// In an SQLite file a reservation names its host and process. Another machine's is left
// alone, whatever its pid says here; one of this machine whose pid now runs another
// process (started at another time) is abandoned.
TEST(SqliteAbandoned, OnlyThisMachinesReservationsOfProcessesGoneAreVoided) {
    TempFolder folder;
    const std::string location = folder.file("parts.db");
    auto store = production::PartStore::open(location);
    const PartRecord elsewhere = store->reserve({}, CounterChoice{});
    const PartRecord reusedPid = store->reserve({}, CounterChoice{});
    const PartRecord ours = store->reserve({}, CounterChoice{});
    Worker gone(location, "station", "hold");
    gone.line();
    const pid_t gonePid = gone.pid();
    gone.kill();
    gone.wait();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "UPDATE parts SET host = 'another-station', pid = " + std::to_string(gonePid) +
        " WHERE id = " + std::to_string(elsewhere.id) +
        "; UPDATE parts SET process_start = 'another-boot:1' WHERE id = " + std::to_string(reusedPid.id) + ";";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::set<std::int64_t> voided;
    for (const PartRecord& r : store->voidAbandoned()) voided.insert(r.id);
    EXPECT_EQ(voided.size(), 2u);
    EXPECT_TRUE(voided.contains(reusedPid.id));
    EXPECT_FALSE(voided.contains(elsewhere.id));
    EXPECT_FALSE(voided.contains(ours.id));
    for (const PartRecord& r : store->list({}))
        EXPECT_EQ(r.state, voided.contains(r.id) ? PartState::Voided : PartState::Reserved) << r.id;
}

}  // namespace
}  // namespace tolvik::test
