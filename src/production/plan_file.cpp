/*
 * Writes a production plan as TOML text and reads such a file back into a plan. PlanText builds
 * one table with a sub-table for each group of settings, leaving out optional values that are not
 * set; ReadPlanFile parses the file and hands the table to PlanReader, which fills a fresh plan.
 * The two sides must agree on key names and value kinds, so a key changed in one has to change in
 * the other. Every problem found while reading is thrown as a SetupError naming the plan's path.
 */
#include "production/plan_file.h"

#include <toml++/toml.h>

#include <set>
#include <sstream>
#include <string_view>

#include "device/chip_table.h"
#include "production/number_text.h"
#include "production/setup_error.h"

namespace tolvik::production {

namespace {

// Both PlanText and readChip pass the End Buffer texts through here, so trailing padding neither
// reaches the file nor hinders the match.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

const char* EnaDis(bool enabled) { return enabled ? "ena" : "dis"; }

// Numbers of 64 bits go as decimal texts: TOML's integers stop at 2^63-1.
std::string Number(std::uint64_t value) { return std::to_string(value); }

// The optional settings are written only when set, because the reader takes a missing key as "not
// given", which differs from a zero offset or an empty hash.
toml::table FirmwareTable(const FirmwarePlan& firmware) {
    toml::table table;
    table.insert("file", firmware.file);
    if (firmware.sha256) table.insert("sha256", *firmware.sha256);
    if (firmware.format) table.insert("format", std::string(FormatName(*firmware.format)));
    if (firmware.offset) table.insert("offset", std::int64_t(*firmware.offset));
    if (!firmware.inputName.empty()) table.insert("input_name", firmware.inputName);
    table.insert("lenient", firmware.lenient);
    table.insert("any_machine", firmware.anyMachine);
    if (firmware.recordSize) table.insert("record_size", std::int64_t(*firmware.recordSize));
    return table;
}

// Start, step and number go through Number as quoted texts, since PlanReader::number accepts
// nothing else; address and length are plain TOML integers.
toml::table SerialTable(const SerialPlan& serial) {
    toml::table table;
    table.insert("address", std::int64_t(serial.placement.address));
    table.insert("length", std::int64_t(serial.placement.length));
    const std::string text = SerialPlacementText(serial.placement);
    // The format is what follows the last comma of the placement text: an ending ",ascii" yields
    // "ascii". readSerial joins the three parts with commas again.
    table.insert("format", text.substr(text.rfind(',') + 1));
    if (!serial.file.empty()) table.insert("file", serial.file);
    if (serial.start) table.insert("start", Number(*serial.start));
    table.insert("step", Number(serial.step));
    table.insert("reuse", serial.reuse);
    table.insert("over", serial.over);
    if (serial.number) table.insert("number", Number(*serial.number));
    if (!serial.counter.empty()) table.insert("counter", serial.counter);
    return table;
}

// Reads the plan's keys, each of its one kind; what is not there keeps `plan`'s value.
class PlanReader {
public:
    PlanReader(const std::string& path, const toml::table& table) : m_path(path), m_table(table) {}

    // Being noreturn, it lets callers use a value straight after their check, with no further
    // branch for the failure.
    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw SetupError("the plan \"" + m_path + "\": " + key + " " + what);
    }

    // A null result means the section is absent, which callers take as "nothing to set"; a key of
    // that name that is no table is an error instead.
    const toml::table* section(const char* name) const {
        const toml::node* node = m_table.get(name);
        if (!node) return nullptr;
        if (!node->is_table()) fail(name, "must be a table");
        return node->as_table();
    }

    // Keeps absence and error apart: a missing key gives nullopt, so the caller picks the default,
    // while a key that toml++ cannot give as T fails at once.
    template <typename T>
    std::optional<T> value(const toml::table& table, const char* key) const {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        const auto found = node->value<T>();
        if (!found) fail(key, "is of the wrong kind");
        return found;
    }

    // The number must be quoted: "18446744073709551615" is accepted, whereas the bare integer 1000
    // fails as the wrong kind and "-1" fails in DecimalOfText.
    std::optional<std::uint64_t> number(const toml::table& table, const char* key) const {
        const auto text = value<std::string>(table, key);
        if (!text) return std::nullopt;
        const auto number = DecimalOfText(*text);
        if (!number) fail(key, "must be a decimal number in quotes");
        return number;
    }

    // Fills the plan in place and throws at the first bad key, so after an exception the plan is
    // half read and must be dropped, as ReadPlanFile does.
    void read(ProductionPlan& plan) const {
        readCommand(plan);
        readChip(plan);
        if (const toml::table* firmware = section("firmware")) readFirmware(*firmware, plan.firmware);
        // The section's presence alone creates plan.serial, and readSerial then insists on a full
        // placement.
        if (const toml::table* serial = section("serial")) readSerial(*serial, plan.serial.emplace());
        if (const toml::table* records = section("records")) {
            plan.records.log = value<std::string>(*records, "log").value_or("");
            plan.records.store = value<std::string>(*records, "store").value_or("");
            plan.records.station = value<std::string>(*records, "station").value_or("");
        }
        // "fuse" holds the settings in spiEnabled and secondEnabled, either of which may be
        // missing; "fuses" below fills jobFuses, whose spi has no "not given" state and is
        // therefore required.
        if (const toml::table* fuse = section("fuse")) {
            plan.spiEnabled = enaDis(*fuse, "spi");
            plan.secondEnabled = enaDis(*fuse, "second");
        }
        if (const toml::table* fuses = section("fuses")) {
            const auto spi = enaDis(*fuses, "spi");
            if (!spi) fail("fuses.spi", "is needed");
            plan.jobFuses = JobFuses{*spi, enaDis(*fuses, "second")};
        }
        if (const auto lock = value<std::int64_t>(m_table, "auto_lock")) plan.autoLock = int(*lock);
        plan.verifyBy = value<std::string>(m_table, "verify_by").value_or("programmer") == "read" ? VerifyBy::Read
                                                                                                : VerifyBy::Programmer;
        plan.dryRun = value<bool>(m_table, "dry_run").value_or(false);
        plan.diff = value<bool>(m_table, "diff").value_or(false);
        plan.force = value<bool>(m_table, "force").value_or(false);
        plan.recordJson = value<bool>(m_table, "record_json").value_or(false);
        plan.display.json = value<bool>(m_table, "json").value_or(false);
        plan.display.quiet = value<bool>(m_table, "quiet").value_or(false);
        plan.display.verbose = value<bool>(m_table, "verbose").value_or(false);
    }

private:
    void readCommand(ProductionPlan& plan) const {
        const auto command = value<std::string>(m_table, "command");
        if (!command) fail("command", "is needed");
        // A command missing from this list is refused on reading even though PlanText would write
        // it, so a new Command has to be added here too.
        static const Command kCommands[] = {Command::Erase, Command::Blank,  Command::Program, Command::Verify,
                                            Command::Read,  Command::Lock,   Command::Fuse,    Command::Search,
                                            Command::Auto,  Command::Write, Command::Compare};
        bool known = false;
        for (const Command each : kCommands)
            if (*command == CommandName(each)) {
                plan.command = each;
                known = true;
            }
        if (!known) fail("command", "names no command: \"" + *command + "\"");
        // The level matters to the lock command alone, and PlanText writes it just for that one;
        // for the others a missing level becomes 0 and passes.
        plan.lockLevel = int(value<std::int64_t>(m_table, "level").value_or(0));
        if (plan.command == Command::Lock && (plan.lockLevel < 1 || plan.lockLevel > 3)) fail("level", "takes 1, 2 or 3");
    }

    // The lists and optional values are emptied first, so what the plan held before cannot mix
    // with the file's chips.
    void readChip(ProductionPlan& plan) const {
        plan.chip.chips.clear();
        if (const toml::node* chips = m_table.get("chips")) {
            if (!chips->is_array()) fail("chips", "must be a list of chip names");
            for (const toml::node& name : *chips->as_array()) {
                // The file carries chip names while the plan carries positions in the built-in
                // table, so each name is looked up in the table of the program that reads it. A
                // list entry that is no string takes the same error as an unknown name.
                const ChipEntry* entry = name.is_string() ? BuiltInChips().chipByName(*name.value<std::string>()) : nullptr;
                if (!entry) fail("chips", "names no chip the program knows");
                plan.chip.chips.push_back(BuiltInChips().positionOf(entry));
            }
        }
        plan.chip.detect = value<bool>(m_table, "detect").value_or(false);
        // The one switch here that is on when its key is missing: leaving it out must not turn the
        // signature check off.
        plan.chip.signatureCheck = value<bool>(m_table, "signature_check").value_or(true);
        plan.chip.endBuffer.reset();
        if (const auto end = value<std::string>(m_table, "end_buffer")) {
            // Turns the entry's text back into its position in EndBufferTexts, the reverse of the
            // lookup in PlanText.
            for (std::size_t position = 0; position < EndBufferTexts.size(); ++position)
                if (Trimmed(EndBufferTexts[position]) == *end) plan.chip.endBuffer = int(position);
            if (!plan.chip.endBuffer) fail("end_buffer", "names no End Buffer entry: \"" + *end + "\"");
        }
    }

    void readFirmware(const toml::table& table, FirmwarePlan& firmware) const {
        firmware.file = value<std::string>(table, "file").value_or("");
        firmware.sha256 = value<std::string>(table, "sha256");
        if (const auto format = value<std::string>(table, "format")) {
            // FormatOfChoice must accept what FormatName wrote, or a plan from PlanText could not
            // be read back.
            firmware.format = FormatOfChoice(*format);
            if (!firmware.format) fail("firmware.format", "names no format: \"" + *format + "\"");
        }
        if (const auto offset = value<std::int64_t>(table, "offset")) firmware.offset = std::uint32_t(*offset);
        firmware.inputName = value<std::string>(table, "input_name").value_or("");
        firmware.lenient = value<bool>(table, "lenient").value_or(false);
        firmware.anyMachine = value<bool>(table, "any_machine").value_or(false);
        if (const auto size = value<std::int64_t>(table, "record_size")) firmware.recordSize = int(*size);
    }

    void readSerial(const toml::table& table, SerialPlan& serial) const {
        const auto address = value<std::int64_t>(table, "address");
        const auto length = value<std::int64_t>(table, "length");
        const auto format = value<std::string>(table, "format");
        if (!address || !length || !format) fail("[serial]", "needs its address, length and format");
        std::string error;
        // Rebuilds the one-line form so that ParseSerialPlacement judges the placement and words
        // the error: address 0x7F0, length 4 and format ascii become "2032,4,ascii".
        const auto placement =
            ParseSerialPlacement(std::to_string(*address) + "," + std::to_string(*length) + "," + *format, error);
        if (!placement) fail("[serial]", error);
        serial.placement = *placement;
        serial.file = value<std::string>(table, "file").value_or("");
        serial.start = number(table, "start");
        // A missing start stays unset, which CounterOf and SerialFile are told apart from a given
        // one; a missing step counts by 1.
        serial.step = number(table, "step").value_or(1);
        serial.reuse = value<bool>(table, "reuse").value_or(false);
        serial.over = value<bool>(table, "over").value_or(false);
        serial.number = number(table, "number");
        serial.counter = value<std::string>(table, "counter").value_or("");
    }

    // Has three outcomes: nullopt for a missing key, true for "ena" and false for "dis". Callers
    // must test for a value before reading the bool, or "dis" and "not given" look alike.
    std::optional<bool> enaDis(const toml::table& table, const char* key) const {
        const auto text = value<std::string>(table, key);
        if (!text) return std::nullopt;
        if (*text != "ena" && *text != "dis") fail(key, "takes \"ena\" or \"dis\"");
        return *text == "ena";
    }

    std::string m_path;
    // A reference, not a copy: the parsed table has to outlive the reader.
    const toml::table& m_table;
};

}  // namespace

// Switches are written even when false and the record names even when empty, so the file states
// them outright. The ports are not written; ReadPlanFile takes them from its caller.
std::string PlanText(const ProductionPlan& plan) {
    toml::table table;
    table.insert("command", std::string(CommandName(plan.command)));
    if (plan.command == Command::Lock) table.insert("level", std::int64_t(plan.lockLevel));
    toml::array chips;
    for (const int position : plan.chip.chips) chips.push_back(std::string(BuiltInChips().at(position)->name));
    table.insert("chips", std::move(chips));
    table.insert("detect", plan.chip.detect);
    table.insert("signature_check", plan.chip.signatureCheck);
    if (plan.chip.endBuffer) table.insert("end_buffer", Trimmed(EndBufferTexts[std::size_t(*plan.chip.endBuffer)]));
    if (plan.autoLock) table.insert("auto_lock", std::int64_t(*plan.autoLock));
    table.insert("verify_by", plan.verifyBy == VerifyBy::Read ? "read" : "programmer");
    table.insert("dry_run", plan.dryRun);
    table.insert("diff", plan.diff);
    table.insert("force", plan.force);
    table.insert("record_json", plan.recordJson);
    table.insert("json", plan.display.json);
    table.insert("quiet", plan.display.quiet);
    table.insert("verbose", plan.display.verbose);
    table.insert("firmware", FirmwareTable(plan.firmware));
    if (plan.serial) table.insert("serial", SerialTable(*plan.serial));
    toml::table records;
    records.insert("log", plan.records.log);
    records.insert("store", plan.records.store);
    records.insert("station", plan.records.station);
    table.insert("records", std::move(records));
    // One setting is enough for the table, and the one not given stays out so that it reads back
    // as unset.
    if (plan.spiEnabled || plan.secondEnabled) {
        toml::table fuse;
        if (plan.spiEnabled) fuse.insert("spi", EnaDis(*plan.spiEnabled));
        if (plan.secondEnabled) fuse.insert("second", EnaDis(*plan.secondEnabled));
        table.insert("fuse", std::move(fuse));
    }
    if (plan.jobFuses) {
        toml::table fuses;
        // Written without a condition because the reader refuses a "fuses" table that lacks spi.
        fuses.insert("spi", EnaDis(plan.jobFuses->spiEnabled));
        if (plan.jobFuses->secondEnabled) fuses.insert("second", EnaDis(*plan.jobFuses->secondEnabled));
        table.insert("fuses", std::move(fuses));
    }
    std::ostringstream text;
    text << table << "\n";
    return text.str();
}

// Takes nothing but the ports from `given`; its other settings are dropped, so display options of
// the calling command line have no effect on the result.
ProductionPlan ReadPlanFile(const std::string& path, const ProductionPlan& given) {
    toml::table table;
    try {
        // A file that cannot be opened also surfaces as a parse_error in toml++, so it gets the
        // same SetupError as bad syntax.
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw SetupError("the plan \"" + path + "\" is no TOML file: " + std::string(error.description()));
    }
    ProductionPlan plan;
    plan.ports = given.ports;
    PlanReader(path, table).read(plan);
    return plan;
}

}  // namespace tolvik::production
