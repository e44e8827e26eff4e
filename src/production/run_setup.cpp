/*
 * Prepares what the chips of a run share (the file, the job's hash, the part store, the source of
 * serial numbers, the log) and then keeps each chip's number and store record in step with what
 * happened to it. The constructor does the shared part and notes a first number, which
 * previewSource and serialProblem use without taking it. For a chip, takeSerial fills the
 * ChipSerial that the source from firmwareFor reads later, so it must run before that source is
 * used. Afterwards chipEnded settles whether a number from the file goes back, and finish closes
 * the store record.
 */
#include "production/run_setup.h"

#include <filesystem>

#include "production/chip_record.h"
#include "production/setup_error.h"
#include "device/hex_digits.h"

namespace tolvik::production {

namespace {

std::string Hex4(std::uint32_t value) { return HexText(value, 4) + "H"; }

const char* FormatWord(SerialFormat format) {
    switch (format) {
    case SerialFormat::LittleEndian: return "le";
    case SerialFormat::BigEndian: return "be";
    case SerialFormat::Bcd: return "bcd";
    case SerialFormat::Ascii: return "ascii";
    case SerialFormat::Hex: return "hex";
    }
    return "";
}

std::string DoesNotFit(const SerialPlacement& placement, std::uint64_t number) {
    return "the serial number " + std::to_string(number) + " does not fit " + std::to_string(placement.length) +
           (placement.length == 1 ? " byte" : " bytes") + " in " + FormatWord(placement.format);
}

// A store's failure stops the run as a setup failure does: every chip after it would meet it.
template <typename Call>
auto StoreCall(const ProductionPlan& plan, Call call) {
    try {
        return call();
    } catch (const StoreError& error) {
        // A dry run keeps no record of a chip, so its message leaves that part out.
        throw SetupError(std::string(error.what()) + (plan.dryRun ? "" : "; the chip's record could not be kept"));
    }
}

}  // namespace

// Hashes one "name=value" line per setting, so equal settings give equal hashes. An optional
// setting adds its line only when it is set. Changing the order or wording of a line changes the
// hash, and new records would then no longer match those already stored for the same job. The
// start and step of the serial numbers are left out, so they do not make another job.
std::string JobHash(const ProductionPlan& plan, const std::string& firmwareSha256) {
    std::string text = std::string("command=") + CommandName(plan.command) + "\nfirmware=" + firmwareSha256;
    for (const int chip : plan.chip.chips) text += "\nchip=" + std::string(BuiltInChips().at(chip)->name);
    if (plan.chip.detect) text += "\nchip=detect";
    if (plan.serial)
        text += "\nserial=" + SerialPlacementText(plan.serial->placement) + "\ncounter=" + plan.serial->counter;
    if (plan.autoLock) text += "\nlock=" + std::to_string(*plan.autoLock);
    if (plan.jobFuses)
        text += std::string("\nspi=") + (plan.jobFuses->spiEnabled ? "ena" : "dis") +
                (plan.jobFuses->secondEnabled ? std::string("\nsecond=") + (*plan.jobFuses->secondEnabled ? "ena" : "dis")
                                              : std::string());
    if (plan.firmware.recordSize) text += "\nrecord_size=" + std::to_string(*plan.firmware.recordSize);
    return DigestOfFileBytes(text + "\n");
}

// The plan must have a serial part. A number too large for its placement throws here instead of
// being cut to fit.
std::vector<std::uint8_t> SerialBytes(const ProductionPlan& plan, std::uint64_t number) {
    const auto bytes = EncodeSerial(number, plan.serial->placement);
    if (!bytes) throw SetupError(DoesNotFit(plan.serial->placement, number));
    return *bytes;
}

// Tells whether the program step began, which a transfer outcome in its result shows, whether that
// outcome is good or bad. A write that stopped in its second step has too few steps and gives
// false, as does an operation that does not program.
bool ProgramStepReached(const OperationResult& result, OperationId operation) {
    if (operation == OperationId::Program) return result.transfer.has_value();
    if (operation == OperationId::Write || operation == OperationId::Auto)
        return result.steps.size() > 2 && result.steps[2].transfer.has_value();
    return false;
}

// False also when there was no program step to judge, so chipEnded asks ProgramStepReached as well
// to tell the two cases apart.
bool NothingProgrammed(const OperationResult& result, OperationId operation) {
    const OperationResult* program = nullptr;
    if (operation == OperationId::Program) program = &result;
    // The write cycle and the auto sequence program as their third step.
    else if ((operation == OperationId::Write || operation == OperationId::Auto) && result.steps.size() > 2)
        program = &result.steps[2];
    if (!program || !program->transfer) return false;
    // The first record's frame went unanswered: its first byte was never sent. Any other
    // ending has sent at least one byte, which may have reached the chip.
    return program->byteCount == 0 &&
           (*program->transfer == TransferOutcome::NotReady || *program->transfer == TransferOutcome::NoRecord);
}

// The order matters: the file comes first because the job's hash needs its SHA-256, and because a
// wrong file must stop the run before the store or the number file is touched. The store comes
// before the serial part, which may ask it for the counter's next number.
RunSetup::RunSetup(const ProductionPlan& plan, Report& report, std::size_t ports) : m_plan(plan), m_ports(ports) {
    if (SendsFile(plan.command)) {
        // Several ports each take the whole file on their standard input.
        m_input.emplace(plan.firmware.file, plan.firmware.format, plan.firmware.offset, plan.firmware.lenient,
                        plan.firmware.inputName, plan.firmware.recordSize, ports > 1);
        // A job's file must be the very file the job was made for.
        if (plan.firmware.sha256) {
            const std::string& sha256 = m_input->sha256();
            if (sha256 != *plan.firmware.sha256)
                throw SetupError("\"" + m_input->shownName() + "\" is not the job's file: its SHA-256 is " + sha256 +
                                 ", the job's " + *plan.firmware.sha256 + "; nothing was sent");
        }
        for (const std::string& line : m_input->leftOut())
            report.note("\"" + m_input->shownName() + "\": left out: " + line);
    }
    // A command that sends no file is hashed with an empty firmware value.
    m_jobHash = JobHash(plan, m_input ? m_input->sha256() : std::string());
    if (!plan.records.store.empty()) openStore(report);
    if (plan.serial) {
        if (!plan.serial->file.empty()) {
            m_serialFile.emplace(plan.serial->file, plan.serial->start);
            // A number file goes before a number given in the plan, and that before the store's
            // counter. What is kept here serves the preview and the early checks; takeSerial gets
            // the chip's own number later.
            m_firstNumber = plan.dryRun ? m_serialFile->peek() : m_serialFile->prepare();
        } else if (plan.serial->number) {
            m_firstNumber = plan.serial->number;
        } else if (m_store) {
            // A counter the store has no number for yet shows the plan's start.
            m_firstNumber = StoreCall(m_plan, [&] { return m_store->peek(counter()); }).value_or(counter().start);
        } else if (plan.dryRun) {
            m_firstNumber = counter().start;  // a store that does not exist yet would start there
        }
    }
    if (!plan.records.log.empty()) {
        if (plan.dryRun) ChipLog::check(plan.records.log);
        else m_log = std::make_unique<ChipLog>(plan.records.log);
    }
}

void RunSetup::openStore(Report& report) {
    // A dry run changes nothing: a store file that does not exist yet is not made.
    if (m_plan.dryRun && !IsServerLocation(m_plan.records.store) && !std::filesystem::exists(m_plan.records.store))
        return;
    // A dry run opens a store that exists too, so that the counter's next number can be shown.
    StoreCall(m_plan, [&] { m_store = PartStore::open(m_plan.records.store); });
    // Voiding the records of runs that are gone would change the store, so a dry run stops before
    // it.
    if (m_plan.dryRun) return;
    // A record that a killed run left reserved: its chip may hold anything, its number
    // stays used.
    for (const PartRecord& record : StoreCall(m_plan, [&] { return m_store->voidAbandoned(); }))
        report.note("the store's record " + std::to_string(record.id) +
                    (record.serial ? " (serial number " + std::to_string(*record.serial) + ")" : std::string()) +
                    " of station " + record.station + ", port " + record.port + ", reserved at " + record.reservedAt +
                    " by a run that is gone, is voided");
}

// Needs a plan with a serial part. Without a counter name or a start in the plan, the defaults of
// CounterChoice stand.
CounterChoice RunSetup::counter() const {
    CounterChoice choice;
    if (!m_plan.serial->counter.empty()) choice.name = m_plan.serial->counter;
    if (m_plan.serial->start) choice.start = *m_plan.serial->start;
    choice.step = m_plan.serial->step;
    return choice;
}

// With a number file or a given number, an open store merely records the number; otherwise it
// hands the number out. reserve and takeSerial both go by this answer.
bool RunSetup::numbersFromStore() const {
    return m_store && m_plan.serial && m_plan.serial->file.empty() && !m_plan.serial->number;
}

// The number travels one of two ways: a number known already is written into the record, while one
// from the store's counter comes back with the stored record. Without a store nothing happens and
// storeRecord stays as it was.
void RunSetup::reserve(ChipSerial& serial, PartRecord fields) {
    if (!m_store) return;
    fields.station = m_plan.records.station.empty() ? HostName() : m_plan.records.station;
    fields.job = m_jobHash;
    fields.version = TOLVIK_VERSION;
    if (m_input) fields.file = m_input->shownName();
    if (!numbersFromStore()) fields.serial = serial.number;
    const std::optional<CounterChoice> choice = numbersFromStore() ? std::optional(counter()) : std::nullopt;
    const PartRecord stored = StoreCall(m_plan, [&] { return m_store->reserve(fields, choice); });
    serial.storeRecord = stored.id;
    if (numbersFromStore()) serial.number = stored.serial;
}

// Does nothing for a chip without a reserved record, so it can be called whether or not a store is
// in use.
void RunSetup::finish(const ChipSerial& serial, const PartOutcome& outcome) {
    if (!m_store || !serial.storeRecord) return;
    StoreCall(m_plan, [&] { m_store->finish(*serial.storeRecord, outcome); });
}

std::shared_ptr<const RecordSource> RunSetup::previewSource() const {
    if (!m_input) return nullptr;
    if (!m_plan.serial || !m_firstNumber) return m_input->source();
    // Throws when the first number does not fit its placement, where serialProblem returns the
    // same finding as text.
    return m_input->sourceWith(m_plan.serial->placement.address, SerialBytes(m_plan, *m_firstNumber));
}

// Returns the first problem found, or nothing. Without a chip entry the memory check is skipped,
// and the others still run.
std::optional<std::string> RunSetup::serialProblem(const ChipEntry* chip) const {
    if (!m_plan.serial || !m_input || !m_input->firmware()) return std::nullopt;
    const SerialPlacement& placement = m_plan.serial->placement;
    const std::uint32_t first = placement.address;
    // The last address is inclusive: 4 bytes at 0010H end at 0013H. In a memory of 2048 bytes the
    // last may be 07FFH, and 0800H is refused.
    const std::uint32_t last = placement.address + placement.length - 1;
    const std::string bytes = "the serial number's bytes " + Hex4(first) + " to " + Hex4(last);
    if (chip) {
        const ChipMemory memory = MemoryOfChip(*chip, m_plan.chip.endBuffer);
        if (std::int64_t(last) >= memory.size)
            return bytes + " lie beyond the memory of " + memory.name + " (" + std::to_string(memory.size) +
                   " bytes, 0000H to " + Hex4(std::uint32_t(memory.size - 1)) + ")";
    }
    if (!m_plan.serial->over) {
        const Firmware& firmware = *m_input->firmware();
        for (std::uint32_t address = first; address <= last; ++address)
            if (firmware.has(address)) {
                const std::string place = firmware.placeOf(address).text();
                return bytes + " lie over data of \"" + m_input->shownName() + "\" at " + Hex4(address) +
                       (place.empty() ? "" : " (" + place + ")") + "; --serial-over writes the number there all the same";
            }
    }
    // The numbers the run's chips take at once: each must fit.
    if (m_firstNumber) {
        // For a number file each port's number is checked: from 100 with step 2, three ports test
        // 100, 102 and 104. Otherwise the step is 0 and the first number alone is tested;
        // takeSerial checks the one the store really hands out.
        const std::uint64_t step = m_serialFile ? m_plan.serial->step : 0;
        for (std::size_t k = 0; k < m_ports; ++k) {
            const std::uint64_t number = *m_firstNumber + step * k;
            if (!EncodeSerial(number, placement)) return DoesNotFit(placement, number);
        }
    }
    return std::nullopt;
}

// The deferred source holds a reference to `serial`, so that object must outlive it and must not
// be moved meanwhile. Its records are looked up when the source is used, which lets the source be
// handed over before the number is known.
std::shared_ptr<const RecordSource> RunSetup::firmwareFor(ChipSerial& serial) {
    if (!m_input) return nullptr;
    if (!m_plan.serial) return m_input->source();
    // The records with the chip's number, made when the number was taken before the run.
    return RecordSource::Deferred(
        [&serial]() -> std::shared_ptr<const RecordSource> {
            if (!serial.records) throw SetupError("no serial number was taken for the chip");
            return serial.records;
        },
        m_input->byteCount());
}

// Gets the number, has it recorded in the store, and only then builds the records that carry it. A
// chip that needs no number still gets its store record.
void RunSetup::takeSerial(ChipSerial& serial, const PartRecord& fields) {
    if (!m_input || !m_plan.serial || serial.records) {
        reserve(serial, fields);
        return;
    }
    const SerialPlan& plan = *m_plan.serial;
    if (numbersFromStore()) {
        // The number is taken in the transaction that records the part as reserved.
        reserve(serial, fields);
        if (!EncodeSerial(*serial.number, plan.placement)) {
            // The record is closed before the throw; otherwise it would stay reserved for a chip
            // that was never programmed.
            finish(serial, {PartState::Voided, {}, {}, {}, {}, {}, {}, DoesNotFit(plan.placement, *serial.number), 0});
            throw SetupError(DoesNotFit(plan.placement, *serial.number) + "; nothing was sent to the chip");
        }
    } else if (m_serialFile) {
        const std::uint64_t number = m_serialFile->take(plan.step);
        // A number that does not fit goes back at once: no chip can have it.
        if (!EncodeSerial(number, plan.placement)) {
            m_serialFile->giveBack(number, plan.step);
            throw SetupError(DoesNotFit(plan.placement, number) + "; nothing was sent to the chip");
        }
        serial.number = number;
        // Marks the number as one that chipEnded may give back; numbers from the store or the plan
        // are not returned there.
        serial.fromFile = true;
    } else {
        serial.number = plan.number;
    }
    if (!numbersFromStore()) reserve(serial, fields);
    serial.records = m_input->sourceWith(plan.placement.address, SerialBytes(m_plan, *serial.number));
    if (serial.told) serial.told(*serial.number);
}

void RunSetup::chipEnded(ChipSerial& serial, const OperationResult& result, OperationId operation, Report& report) {
    // True only when the program step began and may have sent a byte, so the chip may have
    // changed.
    serial.programReached = ProgramStepReached(result, operation) && !NothingProgrammed(result, operation);
    if (!serial.fromFile || !serial.number) return;
    // A run that ended before its program step began never had the number on the line; with
    // --serial-reuse, nor does one whose program step sent no byte.
    const bool beforeProgram = !ProgramStepReached(result, operation);
    // A run that stopped before programming gives its number back in any case. One whose first
    // record went unanswered does so only with --serial-reuse, and after any byte sent the number
    // stays used.
    if (!beforeProgram && !(m_plan.serial->reuse && NothingProgrammed(result, operation))) return;
    const std::string why = beforeProgram ? "the run ended before its program step" : "nothing reached the chip";
    if (m_serialFile->giveBack(*serial.number, m_plan.serial->step))
        report.note("serial number " + std::to_string(*serial.number) + " given back: " + why);
    else
        report.note("serial number " + std::to_string(*serial.number) + " reached no chip but stays used: a later number has been taken since");
    serial.givenBack = true;
}

// With serial numbers the digest covers the chip's own records, number included, so it is empty
// until takeSerial has made them.
std::optional<ImageDigest> RunSetup::digestFor(const ChipSerial& serial) const {
    if (!m_input) return std::nullopt;
    if (m_plan.serial) {
        if (!serial.records) return std::nullopt;
        return DigestOfSource(*serial.records);
    }
    return DigestOfSource(*m_input->source());
}

}  // namespace tolvik::production
