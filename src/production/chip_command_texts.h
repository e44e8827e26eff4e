#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/chip_table.h"
#include "device/code_image.h"
#include "formats/file_format.h"
#include "operations/chip_choice.h"
#include "operations/operation_context.h"
#include "operations/operation_id.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"
#include "production/firmware_input.h"
#include "production/production_plan.h"
#include "production/run_report.h"

namespace tolvik::production {

// What a chip's command says of itself: the texts of its refusals and failures, and the
// small steps on the line that the command line adds to the operations.

std::string Quoted(const std::string& text);

OperationId OperationOfCommand(const ProductionPlan& plan);

// A FILE that cannot go to the chip. `searched`: the CPU search has been on the line
// already, and nothing else.
std::string DescribeProblem(const FirmwareInput& input, const InputProblem& problem, bool searched);

// The place in the file where a transfer's unanswered byte or record lies, told to
// `report` and given as the rest of the reason; empty when the transfer ended otherwise.
std::string PlaceOfFailure(const OperationResult& result, const FirmwareInput& input, Report& report);

// Why a transfer sent no record at all, for a file sent as the window sends it.
std::string WhyNothingWasSent(const OperationResult& result);

// What the operation said beside its texts, after them: "not blank (or no answer): ...".
std::string Detail(const OperationResult& result);

// Why the chip in the socket is refused: another chip (the part is rejected), or no
// programmer at all (`silent`: the part was not judged).
struct SignatureRefusal {
    std::string reason;
    bool silent = false;
};

// Reads the chip's signature and compares it with the chip chosen (see the .cpp). The
// refusal, or nothing to go on; `signature` is what was read.
std::optional<SignatureRefusal> CheckSignature(OperationContext& context, const OperationRequest& request,
                                               const ProductionPlan& plan, Report& report, std::string& signature);

// The auto sequence's steps by their commands' names, as the log names them.
std::string AutoStepName(std::size_t step);

// The first result line of an operation, for the one-line reason.
std::string FirstResult(const OperationResult& result);

// The log's heading after an operation ("status:" when it wrote none).
std::string LogHeading(const OperationResult& result);

// Why the auto sequence failed, and why the write cycle stopped.
std::string AutoFailure(const OperationResult& result, const FirmwareInput& file, Report& report);
std::string WriteFailure(const OperationResult& result, const FirmwareInput& file, Report& report);

// The chip as read, in `format`, to the file or ("-") to standard output.
std::string SaveRead(const ProductionPlan& plan, FileFormat format, const MemoryImage& image, std::uint32_t size);

// What a chip choice or the search leaves chosen, as the command line keeps it: the chip,
// its algorithm entry and its family's controls.
struct Chosen {
    const ChipEntry* chip = nullptr;
    std::optional<Algorithm> algorithm;
    std::optional<FamilyControls> controls;

    void take(const ChipSettings& settings) {
        if (settings.chip) chip = *settings.chip;
        if (settings.algorithm) algorithm = *settings.algorithm;
        if (settings.controls) controls = *settings.controls;
    }
    // Lock level 3 and fuse programming, as the window offers them: every control is on
    // until a family says otherwise.
    bool lock3() const { return !controls || controls->lock3; }
    bool fuses() const { return !controls || controls->spi; }
    bool secondFuse() const { return !controls || controls->secondFuse; }
};

}  // namespace tolvik::production
