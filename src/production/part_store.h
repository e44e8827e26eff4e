#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::production {

// The part store: one record for every chip a production run programs, in an SQLite file
// that the processes of one machine share or on a PostgreSQL server that every station
// shares. A record is made `reserved`, with the chip's serial number, before the first
// byte reaches the chip, and ended once: so a crash or a kill at any moment leaves a
// record that says what may have reached a chip, and a number, once reserved, is never
// given to another chip.
enum class PartState { Reserved, Passed, Failed, Voided };
const char* PartStateName(PartState);  // "reserved", "passed", "failed", "voided"
// The state named so; nullopt for any other text.
std::optional<PartState> PartStateOfName(const std::string& name);

struct PartRecord {                       // one chip's run, as stored
    std::int64_t id = 0;                  // the store's own
    std::string counter;                  // counter name; empty when the part took no number
    std::optional<std::uint64_t> serial;  // exact up to 2^64-1
    PartState state = PartState::Reserved;
    std::string station, host, version, port, portDevice, portUsbSerial, chip, signature, command, file,
        job;                                // job: the job's/plan's SHA-256 hash (hex)
    std::string sha256, crc32;              // of the chip image sent (serial included); empty if none
    std::string failedStep, address, note;  // note: why voided
    std::string reservedAt, endedAt;        // UTC ISO 8601 with ms, "2027-01-02T17:43:07.123Z"
    double seconds = 0;
    std::int64_t pid = 0;
};

// A counter is made, at its first use, with `start` and `step`; from then on it keeps its
// own next number and step, so a later run that names other ones changes nothing.
struct CounterChoice {
    std::string name = "default";
    std::uint64_t start = 1;
    std::uint64_t step = 1;
};

// How a reserved record ends. `signature` and `chip`, when not empty, replace what the
// reservation said (a chip found only once the run had begun).
struct PartOutcome {
    PartState state;
    // Initialised, so that {.state = ..., .note = ...} names only what it gives.
    std::string sha256{}, crc32{}, failedStep{}, address{}, signature{}, chip{}, note{};
    double seconds = 0;
};

// Records of that serial number (of any counter) and of that job; an empty field takes all.
struct PartQuery {
    std::optional<std::uint64_t> serial;
    std::string job;
};

struct JobCounts {
    std::string job;
    std::uint64_t passed = 0, failed = 0, voided = 0, reserved = 0;
};

// A store object is one connection: use it from one thread at a time.
class PartStore {
public:
    // A path opens (making it when missing) an SQLite file; postgresql:// or postgres:// a server.
    // Throws StoreError (one line naming the store and the reason) on any failure.
    static std::unique_ptr<PartStore> open(const std::string& location);
    virtual ~PartStore() = default;
    virtual std::string location() const = 0;  // as given, password removed if any
    // Voids the reservations whose process is gone and returns them, now voided. On a
    // server, a reservation's session holds a lock on it until it is ended, which the
    // server frees when the session goes, on whatever station it ran. In an SQLite file,
    // a reservation of this machine whose process no longer runs (its pid gone, or taken
    // by a process started at another time or since another boot); other machines'
    // reservations are left alone, as nothing here can see their processes.
    virtual std::vector<PartRecord> voidAbandoned() = 0;
    // One transaction: with a counter, takes its next number (made with start/step when missing;
    // throws StoreError if the number would pass 2^64-1), and inserts `part` as reserved with it.
    // The host and pid are this process's, whatever `part` says. Returns the record as stored
    // (id, serial, reservedAt set).
    virtual PartRecord reserve(const PartRecord& part, const std::optional<CounterChoice>& counter) = 0;
    // The number the counter would give next, changing nothing (for a dry run); nullopt if missing.
    // Throws StoreError when it has none left.
    virtual std::optional<std::uint64_t> peek(const CounterChoice& counter) = 0;
    // Ends a reserved record (only a reserved one: else StoreError); sets endedAt.
    virtual void finish(std::int64_t id, const PartOutcome& outcome) = 0;
    virtual std::vector<PartRecord> list(const PartQuery& query) = 0;  // by id
    virtual std::vector<JobCounts> summary() = 0;                      // per job, by job
};

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True for a location that names a PostgreSQL server.
bool IsServerLocation(const std::string& location);

}  // namespace tolvik::production
