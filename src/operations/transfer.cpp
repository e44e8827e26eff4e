#include "operations/transfer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "link/protocol.h"
#include "operations/button_hold.h"
#include "operations/exchange_guard.h"
#include "operations/progress.h"

namespace tolvik {

namespace {

// Where program and verify differ; everything else is one transfer.
struct TransferKind {
    OperationId operation;
    std::string_view heading;
    std::string_view caption;
    std::string_view recordCode;
    bool verify;  // disables before flushing, and ends every run with one more XOFF
};

constexpr TransferKind kProgram{OperationId::Program, "Program:", "Program", kCodeProgramRecord, false};
constexpr TransferKind kVerify{OperationId::Verify, "Verify:", "Verify", kCodeVerifyRecord, true};

// At least four upper-case digits: the count of acknowledged bytes may pass 0xFFFF.
std::string CountText(std::uint32_t count) { return HexText(count, 4); }

const std::string kTenXon(10, XON);
const std::string kTwoXon(2, XON);
const std::string kAck(1, ACK);
const std::string kXoff(1, XOFF);
const std::string kEnq(1, ENQ);

// Every run that did not pass shows "Faile."; the unanswered ones name the count first.
Ending EndingOf(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Passed: return Ending::Passed;
    case TransferOutcome::Cancelled: return Ending::Cancelled;
    default: return Ending::Failed;
    }
}

bool Unanswered(TransferOutcome outcome) {
    return outcome == TransferOutcome::NotReady || outcome == TransferOutcome::ByteNotTaken ||
           outcome == TransferOutcome::RecordNotTaken;
}

// The place of an unanswered record or byte: `acknowledged` bytes of `record` had been
// taken; with `whole` the record itself went unanswered (its frame or its close).
TransferFailure FailureAt(const SourceRecord& record, std::size_t acknowledged, bool whole) {
    TransferFailure failure;
    failure.recordFirst = record.record.AddressValue;
    failure.recordLast = static_cast<std::uint16_t>(record.record.AddressValue + record.record.DataLength - 1);
    failure.address = whole ? failure.recordFirst
                            : static_cast<std::uint16_t>(record.record.AddressValue + acknowledged);
    failure.line = record.line;
    return failure;
}

// What a box says below "Error Adress": where the programmer stopped answering, as the
// verify's box names where the chip differs. Only for the box: the command line words its
// own reason from the failure's place.
std::string UnansweredText(TransferOutcome outcome, const std::optional<TransferFailure>& failure) {
    if (!failure) return {};
    const std::string line = failure->line > 0 ? " (line " + std::to_string(failure->line) + " of the file)" : "";
    switch (outcome) {
    case TransferOutcome::NotReady:
        return "the programmer did not get ready for the record at " + HexText(failure->recordFirst, 4) + "H" + line;
    case TransferOutcome::RecordNotTaken:
        return "the programmer did not acknowledge the record at " + HexText(failure->recordFirst, 4) + "H to " +
               HexText(failure->recordLast, 4) + "H" + line;
    default: return "the programmer did not take the byte at " + HexText(failure->address, 4) + "H" + line;
    }
}

OperationResult RunTransfer(OperationContext& context, const OperationRequest& request, const TransferKind& kind) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    OperationObserver& observer = context.observer;
    Link& link = context.link;
    Clock& clock = context.clock;
    ProgrammerState& state = context.state;

    state.CancelRequested = false;
    if (!request.firmware) {
        observer.showMessage("No File Load ");
        return Refused("No File Load ");
    }
    if (request.port.empty()) {
        observer.showMessage("No Comport ");
        return Refused("No Comport ");
    }
    if (!request.chip) {
        observer.showMessage("No CPU Load ");
        return Refused("No CPU Load ");
    }
    if (!request.algorithm) {
        observer.showMessage("No Algorithm ");
        return Refused("No Algorithm ");
    }
    const char digit = AlgorithmDigit(*request.algorithm);

    std::optional<ButtonHold> hold;
    if (kind.verify) {
        hold.emplace(observer, kind.operation);
        link.FlushInput();
    } else {
        link.FlushInput();
        hold.emplace(observer, kind.operation);
    }
    OperationResult result;
    WriteHeading(observer, result, std::string(kind.heading));

    std::uint32_t byteCount = 0;
    TransferOutcome outcome = TransferOutcome::NoRecord;
    // Closing the main window quits the program: every wait then ends at once, and the run
    // must end as a failure, not report what it could not finish.
    const auto stopping = [&] { return state.CancelRequested || clock.quitting(); };

    const RecordSource& firmware = *request.firmware;
    if (!firmware.opened()) {
        observer.showDetailedMessage("File Not Found ", firmware.unopenedReason());
        result.ending = Ending::Failed;
        result.reason = "File Not Found ";
        result.detail = firmware.unopenedReason();
    } else {
        observer.progressBegin(std::string(kind.caption), request.loadedByteCount);

        RecordSource::Reading reading = firmware.read(observer);
        SourceRecord source;
        // Between a record's frame and its XOFF the programmer takes every character as
        // data, the next command's frame as well; a run that leaves there must close it.
        bool recordOpen = false;
        while (reading.next(source)) {
            const HexRecord& record = source.record;
            outcome = TransferOutcome::Passed;
            link.SendText(CommandFrame(kind.recordCode, record.AddressText, digit));
            recordOpen = true;
            if (!link.WaitForText(kTenXon, kRecordStartTimeoutTicks)) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::NotReady;
                result.failure = FailureAt(source, 0, true);
                break;
            }
            // The first byte goes out even when Cancel came during the wait for ready: a
            // record once announced is always closed with data, XOFF and its ACK.
            bool taken = true;
            std::size_t k = 0;
            for (; k < record.PairTexts.size(); ++k) {
                link.SendText(record.PairTexts[k]);
                if (!link.WaitForText(kTwoXon, kDataByteTimeoutTicks)) {
                    taken = false;
                    break;
                }
                ++byteCount;
                observer.progressStep(static_cast<int>(byteCount));
                clock.pumpEvents();
                if (stopping())
                    break;
            }
            if (!taken) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::ByteNotTaken;
                result.failure = FailureAt(source, k, false);
                break;
            }
            link.SendText(kXoff);
            recordOpen = false;
            if (!link.WaitForText(kAck, kRecordEndTimeoutTicks)) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::RecordNotTaken;
                result.failure = FailureAt(source, 0, true);
                break;
            }
            if (stopping()) {
                outcome = TransferOutcome::Cancelled;
                break;
            }
        }
        // Verify closes every run with an XOFF of its own, below.
        if (recordOpen && !kind.verify)
            link.SendText(kXoff);
        // A format error before the end record left the rest of the file unsent: the
        // chip holds part of it, which is no success. Behind the end record (the stray
        // blank line many editors leave) the file was whole.
        if (reading.stop() == RecordSource::Stop::FormatError) {
            result.readingStopped = reading.stopMessage();
            if (!reading.endRecordRead()) outcome = TransferOutcome::CutShort;
        }
        clock.pumpEvents();
        if (clock.quitting())
            outcome = TransferOutcome::Cancelled;

        result.transfer = outcome;
        result.byteCount = byteCount;
        result.ending = EndingOf(outcome);
        if (Unanswered(outcome)) {
            const std::string count = CountText(byteCount);
            // The programmer of a verify leaves a byte unacknowledged when the chip holds
            // another value there; the count is not that byte's address in a file with gaps.
            if (kind.verify && outcome == TransferOutcome::ByteNotTaken && result.failure)
                result.detail = "the chip differs from the file at " + HexText(result.failure->address, 4) + "H";
            observer.showDetailedMessage("Error Adress " + count, result.detail.empty()
                                                                      ? UnansweredText(outcome, result.failure)
                                                                      : result.detail);
            result.reason = "Error Adress " + count;
            WriteLine(observer, result, "Error Adress " + count + "H");
        } else {
            result.failure.reset();
        }
        if (outcome == TransferOutcome::Passed) {
            WriteLine(observer, result, "Pass.");
            link.SendText(kEnq);
        } else {
            WriteLine(observer, result, "Faile.");
        }
        EndProgress(context);
    }
    if (kind.verify)
        link.SendText(kXoff);
    return result;
}

}  // namespace

OperationResult RunProgram(OperationContext& context, const OperationRequest& request) {
    return RunTransfer(context, request, kProgram);
}
OperationResult RunVerify(OperationContext& context, const OperationRequest& request) {
    return RunTransfer(context, request, kVerify);
}

}  // namespace tolvik
