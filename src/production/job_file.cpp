/*
 * Turns a TOML job file into a production plan, laid over the plan the caller already has. The
 * file is parsed whole, then the top-level keys are checked and copied, then the firmware, serial
 * and fuses sections, each by its own function. These share a Job, which looks up typed values and
 * words the errors. The order matters, since later checks read what earlier steps put into the
 * plan, such as the command, the store and the firmware format. The first mistake throws a
 * SetupError, and no plan is returned.
 */
#include "production/job_file.h"

#include <toml++/toml.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "production/number_text.h"
#include "production/serial_number.h"
#include "production/part_store.h"
#include "production/setup_error.h"
#include "device/chip_table.h"

namespace tolvik::production {

namespace {

// Typed access to one parsed job. It keeps a reference to the table, not a copy, so the table must
// outlive it.
class Job {
public:
    Job(const std::string& path, const toml::table& table) : m_path(path), m_table(table) {
        m_folder = std::filesystem::path(path).parent_path();
    }

    // Throws in every case, so callers may use a value right after the check that guards it.
    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw SetupError("the job \"" + m_path + "\": " + key + " " + what);
    }

    // Every key of `table` (named `prefix`) must be one of `known`.
    void onlyKnown(const toml::table& table, const std::string& prefix, const std::set<std::string>& known) const {
        // Catches misspelt keys, which would otherwise be ignored: "fil" under [firmware] is
        // reported as "firmware.fil is no key of a job".
        for (const auto& [key, value] : table) {
            const std::string name(key.str());
            if (!known.count(name)) fail(prefix + name, "is no key of a job");
        }
    }

    // Null means the section is absent, which the caller may accept; a key of that name holding
    // anything but a table is an error.
    const toml::table* section(const char* name) const {
        const toml::node* node = m_table.get(name);
        if (!node) return nullptr;
        if (!node->is_table()) fail(name, "must be a table ([" + std::string(name) + "])");
        return node->as_table();
    }

    // An absent key gives nullopt and leaves the choice to the caller, while a value of the wrong
    // type fails here. The other typed getters keep the same rule.
    std::optional<std::string> text(const toml::table& table, const std::string& prefix, const char* key) const {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(prefix + key, "must be a text in quotes");
        return node->value<std::string>();
    }

    // There is no rounding: 1.0 is a TOML float and is refused. Ranges are for the caller to
    // check.
    std::optional<std::int64_t> integer(const toml::table& table, const std::string& prefix, const char* key) const {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(prefix + key, "must be a whole number");
        return node->value<std::int64_t>();
    }

    std::optional<bool> boolean(const toml::table& table, const std::string& prefix, const char* key) const {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(prefix + key, "must be true or false");
        return node->value<bool>();
    }

    // An empty text counts as missing, so the result is never empty.
    std::string required(const toml::table& table, const std::string& prefix, const char* key) const {
        const auto value = text(table, prefix, key);
        if (!value || value->empty()) fail(prefix + key, "is needed");
        return *value;
    }

    // A path of the job, from the job file's folder.
    std::string path(const std::string& name) const {
        const std::filesystem::path given(name);
        // With the job at "jobs/a.toml", "fw.hex" becomes "jobs/fw.hex". A job given as a bare
        // file name has no folder, so its names stay as they are, relative to the working
        // directory.
        return given.is_absolute() || m_folder.empty() ? name : (m_folder / given).string();
    }

    const toml::table& table() const { return m_table; }

private:
    std::string m_path;
    const toml::table& m_table;
    std::filesystem::path m_folder;
};

// Three outcomes: nullopt for an absent key is not the same as false for "dis", and callers tell
// them apart.
std::optional<bool> EnaDis(const Job& job, const toml::table& table, const char* key) {
    const auto value = job.text(table, "fuses.", key);
    if (!value) return std::nullopt;
    if (*value == "ena") return true;
    if (*value == "dis") return false;
    job.fail(std::string("fuses.") + key, "takes \"ena\" or \"dis\", not \"" + *value + "\"");
}

// [firmware]: the file, its SHA-256, and how it is read.
void FirmwareSection(const Job& job, ProductionPlan& plan) {
    const toml::table* firmware = job.section("firmware");
    if (!firmware) job.fail("[firmware]", "is needed, with its file and sha256");
    job.onlyKnown(*firmware, "firmware.", {"file", "sha256", "format", "offset", "record_size"});
    plan.firmware.file = job.path(job.required(*firmware, "firmware.", "file"));
    std::string sha256 = job.required(*firmware, "firmware.", "sha256");
    // Digits pasted in upper case are accepted but stored in lower case, the form
    // DigestOfFileBytes gives, so the two can be compared as plain text.
    for (char& c : sha256) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (sha256.size() != 64 || sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        job.fail("firmware.sha256", "must be 64 hexadecimal digits (sha256sum FILE gives them)");
    plan.firmware.sha256 = sha256;
    if (const auto format = job.text(*firmware, "firmware.", "format")) {
        plan.firmware.format = FormatOfChoice(*format);
        if (!plan.firmware.format) job.fail("firmware.format", "takes hex, srec, bin or elf, not \"" + *format + "\"");
    }
    if (const auto offset = job.integer(*firmware, "firmware.", "offset")) {
        if (*offset < 0 || *offset >= 0x10000) job.fail("firmware.offset", "must lie in the 64 KiB code space");
        // FormatOfFile looks at the plan's firmware, so the file and any explicit format must
        // already be set. Even an offset of 0 is refused for a file that is not a raw binary.
        if (FormatOfFile(plan.firmware) != FileFormat::Binary) job.fail("firmware.offset", "places a raw binary only");
        plan.firmware.offset = std::uint32_t(*offset);
    }
    if (const auto size = job.integer(*firmware, "firmware.", "record_size")) {
        if (*size < 1 || *size > 122) job.fail("firmware.record_size", "takes 1 to 122 data bytes a record");
        plan.firmware.recordSize = int(*size);
    }

}

// [serial]: where each chip's number goes and where the numbers come from.
void SerialSection(const Job& job, const toml::table& serial, ProductionPlan& plan) {
    job.onlyKnown(serial, "serial.",
                  {"address", "length", "format", "file", "counter", "start", "step", "reuse", "over"});
    const auto address = job.integer(serial, "serial.", "address");
    const auto length = job.integer(serial, "serial.", "length");
    const std::string format = job.required(serial, "serial.", "format");
    if (!address) job.fail("serial.address", "is needed");
    if (!length) job.fail("serial.length", "is needed");
    std::string error;
    // The three keys are joined into one text, so a job's placement goes through the same parser
    // and checks as any other. Address 496, length 4 and a format F become "496,4,F".
    const auto placement = ParseSerialPlacement(
        std::to_string(*address) + "," + std::to_string(*length) + "," + format, error);
    // Drops the first word of the parser's message, as fail puts its own subject in front. A
    // message without a space is kept whole, because npos + 1 wraps to 0.
    if (!placement) job.fail("[serial]", error.substr(error.find(' ') + 1));
    plan.serial.emplace();
    plan.serial->placement = *placement;
    // The numbers come from the serial file, or else from the store's counter.
    if (const auto file = job.text(serial, "serial.", "file")) plan.serial->file = job.path(*file);
    plan.serial->counter = job.text(serial, "serial.", "counter").value_or("");
    // Reads the plan's store, so the store must be settled before this section is applied.
    if (plan.serial->file.empty() && plan.records.store.empty())
        job.fail("serial.file", "is needed, or a store whose counter gives the numbers");
    // Zero is a valid start but not a valid step, as a step of 0 would repeat one number.
    if (const auto start = job.integer(serial, "serial.", "start")) {
        if (*start < 0) job.fail("serial.start", "must not be negative");
        plan.serial->start = std::uint64_t(*start);
    }
    if (const auto step = job.integer(serial, "serial.", "step")) {
        if (*step < 1) job.fail("serial.step", "must be 1 or more");
        plan.serial->step = std::uint64_t(*step);
    }
    plan.serial->reuse = job.boolean(serial, "serial.", "reuse").value_or(false);
    plan.serial->over = job.boolean(serial, "serial.", "over").value_or(false);
}

// [fuses]: programmed once the command passed, on a chip that has them.
void FusesSection(const Job& job, const toml::table& fuses, const ChipEntry& entry, ProductionPlan& plan) {
    const std::string chip(entry.name);
    job.onlyKnown(fuses, "fuses.", {"spi", "second"});
    const auto spi = EnaDis(job, fuses, "spi");
    if (!spi) job.fail("fuses.spi", "is needed with [fuses]");
    // The second fuse stays unset when the job does not name it, which the check below relies on.
    plan.jobFuses = JobFuses{*spi, EnaDis(job, fuses, "second")};
    const auto controls = BuiltInChips().controlsOfFamily(entry.family);
    if (!controls || !controls->spi) job.fail("[fuses]", "has nothing to program on " + chip + ": it has no fuses");
    // Tests whether the key was given, not its value: "dis" is refused as well on a chip without
    // this fuse.
    if (plan.jobFuses->secondEnabled && !controls->secondFuse)
        job.fail("fuses.second", "is for AT90S chips only, not " + chip);
}

}  // namespace

// Works on a copy of the given plan, so a job that fails leaves the caller's plan untouched.
// Values the job does not name keep what the caller set.
ProductionPlan ApplyJob(const std::string& path, const ProductionPlan& given) {
    std::error_code error;
    // A missing file is let through here, so that the parser reports it with its own description.
    const auto status = std::filesystem::status(path, error);
    // A FIFO or a device would hold the command until something wrote to it.
    if (status.type() != std::filesystem::file_type::regular && status.type() != std::filesystem::file_type::not_found)
        throw SetupError("the job \"" + path + "\" is not a regular file");
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        std::ostringstream where;
        where << error.source().begin;
        throw SetupError("the job \"" + path + "\" is no TOML file: " + std::string(error.description()) + " (" +
                         where.str() + ")");
    }
    const Job job(path, table);
    // The section names belong in this list too, as they are keys of the top-level table.
    job.onlyKnown(table, "", {"chip", "command", "lock", "log", "store", "verify_by", "firmware", "serial", "fuses"});

    ProductionPlan plan = given;
    const std::string chip = job.required(table, "", "chip");
    const ChipEntry* entry = BuiltInChips().chipByName(chip);
    if (!entry) job.fail("chip", "names no chip the program knows: \"" + chip + "\"");
    if (entry->family == Family::Generic) job.fail("chip", "must be a chip with a signature, not ATXXXXXX");
    // Replaces any chip selection of the given plan; the entry itself is used again for the fuses.
    plan.chip.chips = {BuiltInChips().positionOf(entry)};

    const std::string command = job.required(table, "", "command");
    if (command == "write") plan.command = Command::Write;
    else if (command == "auto") plan.command = Command::Auto;
    else if (command == "program") plan.command = Command::Program;
    else job.fail("command", "takes \"write\", \"auto\" or \"program\", not \"" + command + "\"");

    if (const auto lock = job.integer(table, "", "lock")) {
        if (*lock < 1 || *lock > 3) job.fail("lock", "takes 1, 2 or 3");
        // Compares with the command set just above, so it must come after it.
        if (plan.command != Command::Auto) job.fail("lock", "goes with the command \"auto\" only");
        plan.autoLock = int(*lock);
    }
    if (const auto log = job.text(table, "", "log")) {
        // The comparison is case-sensitive: "run.csv" passes and "run.CSV" does not.
        std::string suffix = std::filesystem::path(*log).extension().string();
        if (suffix != ".csv" && suffix != ".jsonl") job.fail("log", "must be a .csv or .jsonl file");
        plan.records.log = job.path(*log);
    }

    // Without the key, the given plan's way of verifying stays.
    if (const auto way = job.text(table, "", "verify_by")) {
        if (*way != "programmer" && *way != "read") job.fail("verify_by", "takes \"programmer\" or \"read\"");
        if (plan.command == Command::Program) job.fail("verify_by", "goes with the commands \"write\" and \"auto\"");
        plan.verifyBy = *way == "read" ? VerifyBy::Read : VerifyBy::Programmer;
    }

    // The store: a server's URI as it stands, a file from the job's folder. A store given
    // on the command line beside the job wins.
    if (const auto store = job.text(table, "", "store"); store && plan.records.store.empty())
        plan.records.store = IsServerLocation(*store) ? *store : job.path(*store);

    // Firmware is mandatory and fails when absent; the two sections after it are optional. Serial
    // numbers come after the store for the check on their source.
    FirmwareSection(job, plan);
    if (const toml::table* serial = job.section("serial")) SerialSection(job, *serial, plan);
    if (const toml::table* fuses = job.section("fuses")) FusesSection(job, *fuses, *entry, plan);
    return plan;
}

}  // namespace tolvik::production
