#include "operations/transfer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "hexfile/hex_record_reader.h"
#include "link/protocol.h"
#include "operations/button_hold.h"
#include "operations/exchange_guard.h"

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

OperationResult RunTransfer(OperationContext& context, const TransferKind& kind) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return Refused();
    OperationsWindow& window = context.window;
    Link& link = context.link;
    Clock& clock = context.clock;
    ProgrammerState& state = context.state;

    state.CancelRequested = false;
    if (window.loadedFile().empty()) {
        window.showMessage("No File Load ");
        return Refused("No File Load ");
    }
    if (window.chosenPort().empty()) {
        window.showMessage("No Comport ");
        return Refused("No Comport ");
    }
    if (window.chosenChip() < 0) {
        window.showMessage("No CPU Load ");
        return Refused("No CPU Load ");
    }
    if (window.chosenAlgorithm() < 0) {
        window.showMessage("No Algorithm ");
        return Refused("No Algorithm ");
    }
    const char digit = AlgorithmDigit(window.chosenAlgorithm());

    std::optional<ButtonHold> hold;
    if (kind.verify) {
        hold.emplace(window, kind.operation);
        link.FlushInput();
    } else {
        link.FlushInput();
        hold.emplace(window, kind.operation);
    }
    OperationResult result;
    WriteHeading(window, result, std::string(kind.heading));

    std::uint32_t byteCount = 0;
    TransferOutcome outcome = TransferOutcome::NoRecord;
    // Closing the main window quits the program: every wait then ends at once, and the run
    // must end as a failure, not report what it could not finish.
    const auto stopping = [&] { return state.CancelRequested || clock.quitting(); };

    HexRecordReader reader(window);
    if (!reader.open(window.loadedFile())) {
        window.showMessage("File Not Found ");
        result.ending = Ending::Failed;
        result.reason = "File Not Found ";
    } else {
        window.setProgressMax(state.LoadedByteCount);
        window.showProgress();
        window.setProgressCaption(std::string(kind.caption));

        HexRecord record;
        HexReadResult read = HexReadResult::End;
        while ((read = reader.next(record)) == HexReadResult::Record) {
            outcome = TransferOutcome::Passed;
            link.SendText(CommandFrame(kind.recordCode, record.AddressText, digit));
            if (!link.WaitForText(kTenXon, kRecordStartTimeoutTicks)) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::NotReady;
                break;
            }
            // The first byte goes out even when Cancel came during the wait for ready: a
            // record once announced is always closed with data, XOFF and its ACK.
            bool taken = true;
            for (std::size_t k = 0; k < record.PairTexts.size(); ++k) {
                link.SendText(record.PairTexts[k]);
                if (!link.WaitForText(kTwoXon, kDataByteTimeoutTicks)) {
                    taken = false;
                    break;
                }
                ++byteCount;
                window.setProgress(static_cast<int>(byteCount));
                window.pumpEvents();
                if (stopping())
                    break;
            }
            if (!taken) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::ByteNotTaken;
                break;
            }
            link.SendText(kXoff);
            if (!link.WaitForText(kAck, kRecordEndTimeoutTicks)) {
                outcome = clock.quitting() ? TransferOutcome::Cancelled : TransferOutcome::RecordNotTaken;
                break;
            }
            if (stopping()) {
                outcome = TransferOutcome::Cancelled;
                break;
            }
        }
        // A format error before the end record left the rest of the file unsent: the
        // chip holds part of it, which is no success. Behind the end record (the stray
        // blank line many editors leave) the file was whole.
        if (read == HexReadResult::FormatError && !reader.endRecordRead())
            outcome = TransferOutcome::CutShort;
        reader.close();
        window.pumpEvents();
        if (clock.quitting())
            outcome = TransferOutcome::Cancelled;

        result.transfer = outcome;
        result.byteCount = byteCount;
        result.ending = EndingOf(outcome);
        if (Unanswered(outcome)) {
            const std::string count = CountText(byteCount);
            window.showMessage("Error Adress " + count);
            result.reason = "Error Adress " + count;
            WriteLine(window, result, "Error Adress " + count + "H");
        }
        if (outcome == TransferOutcome::Passed) {
            WriteLine(window, result, "Pass.");
            link.SendText(kEnq);
        } else {
            WriteLine(window, result, "Faile.");
        }
        window.closeProgress();
    }
    if (kind.verify)
        link.SendText(kXoff);
    return result;
}

}  // namespace

OperationResult RunProgram(OperationContext& context) { return RunTransfer(context, kProgram); }
OperationResult RunVerify(OperationContext& context) { return RunTransfer(context, kVerify); }

}  // namespace tolvik
