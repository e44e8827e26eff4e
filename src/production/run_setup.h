#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "production/chip_log.h"
#include "production/production_plan.h"
#include "production/firmware_input.h"
#include "production/image_digest.h"
#include "production/part_store.h"
#include "production/run_report.h"
#include "production/serial_file.h"
#include "device/chip_table.h"
#include "operations/operation_result.h"

namespace tolvik::production {

// One chip's serial number. It is taken from the serial file before the first byte of the
// chip's command (takeSerial), so that a number that does not fit, or a serial file that
// cannot be written, is found before the chip is touched; a run that ends before its
// program step gives it back. The same image, with that number in it, is what the
// program step sends and the verify after it compares.
struct ChipSerial {
    std::optional<std::uint64_t> number;          // once taken (or as given by --serial-number)
    bool fromFile = false;                        // taken from the serial file
    std::shared_ptr<const RecordSource> records;  // the image with the number, once made
    std::function<void(std::uint64_t)> told;      // told the number when it is taken
    bool givenBack = false;                       // back in the serial file after the run
    bool programReached = false;                  // bytes of its program step reached the chip
    std::optional<std::int64_t> storeRecord;      // its record in the part store, once reserved
};

// What a run needs before any port is touched, made and checked once for every chip it
// programs: the FILE read, the serial file ready, the log open. The constructor throws
// InputNotFound or InputError for the FILE and SetupError for the rest. A dry run
// changes no file: the serial file is read and not made, and the log is checked but not
// opened (log() is null).
class RunSetup {
public:
    // `ports`: how many chips will take a number at once (a gang's ports), for the check
    // that the numbers about to be taken fit.
    RunSetup(const ProductionPlan& plan, Report& report, std::size_t ports = 1);

    // The FILE, for the commands that send one.
    FirmwareInput* input() { return m_input ? &*m_input : nullptr; }
    const FirmwareInput* input() const { return m_input ? &*m_input : nullptr; }
    ChipLog* log() { return m_log.get(); }

    // Why the serial number cannot go into the image for `chip` (nullptr: no chip known
    // yet, the code space alone): beyond its memory, over the file's data without
    // --serial-over, a number that does not fit its length. Nothing when it can, or when
    // the run writes none.
    std::optional<std::string> serialProblem(const ChipEntry* chip) const;

    // What program and verify send to one chip: the FILE's records, or with --serial the
    // source that takes the chip's number when its program step begins.
    std::shared_ptr<const RecordSource> firmwareFor(ChipSerial& serial);

    // Just before the chip's command's first byte: takes its number (with --serial) and,
    // with a store, records the part as reserved with `fields` (port, chip, command), the
    // number taken in the same transaction where the store gives them. Throws SetupError
    // when either cannot be done or the number does not fit.
    void takeSerial(ChipSerial& serial, const PartRecord& fields);

    // Ends the chip's record in the store, if it has one. Throws SetupError.
    void finish(const ChipSerial& serial, const PartOutcome& outcome);

    PartStore* store() { return m_store.get(); }
    const std::string& jobHash() const { return m_jobHash; }

    // After a chip's command: a number whose program step never began goes back to the
    // serial file, and with --serial-reuse one whose program step sent no byte. A note says so.
    void chipEnded(ChipSerial& serial, const OperationResult& result, OperationId operation, Report& report);

    // The digest of what was sent to the chip: its image with its number, once taken.
    std::optional<ImageDigest> digestFor(const ChipSerial& serial) const;

    // For a dry run: what the next chip would be sent, with the number it would take
    // (which stays in the serial file), and that number.
    std::shared_ptr<const RecordSource> previewSource() const;
    std::optional<std::uint64_t> firstNumber() const { return m_firstNumber; }
    std::string serialFilePath() const { return m_serialFile ? m_serialFile->path() : std::string(); }

private:
    const ProductionPlan& m_plan;
    std::optional<FirmwareInput> m_input;
    std::optional<SerialFile> m_serialFile;
    std::optional<std::uint64_t> m_firstNumber;  // the next number when the run was set up
    std::unique_ptr<ChipLog> m_log;
    std::unique_ptr<PartStore> m_store;
    std::string m_jobHash;
    std::size_t m_ports;

    void openStore(Report& report);
    CounterChoice counter() const;
    bool numbersFromStore() const;
    void reserve(ChipSerial& serial, PartRecord fields);
};

// What the store groups a run's records by: the SHA-256 of what the run does to a chip
// (command, chip, the firmware's SHA-256, serial placement and counter, lock, fuses).
std::string JobHash(const ProductionPlan& plan, const std::string& firmwareSha256);

// The bytes of `number` for the run's placement; SetupError when it does not fit.
std::vector<std::uint8_t> SerialBytes(const ProductionPlan& plan, std::uint64_t number);

// Whether a command's program step began (program, or write and auto past their blank check).
bool ProgramStepReached(const OperationResult& result, OperationId operation);

// Whether a command's result shows that no data byte reached the chip in its program step.
bool NothingProgrammed(const OperationResult& result, OperationId operation);

}  // namespace tolvik::production
