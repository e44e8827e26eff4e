#include "operations/transfer_plan.h"

#include "device/messages.h"
#include "link/protocol.h"

namespace tolvik {

TransferPlan PlanTransfer(const RecordSource& firmware) {
    TransferPlan plan;
    if (!firmware.opened()) return plan;
    NoMessages quiet;
    RecordSource::Reading reading = firmware.read(quiet);
    std::int64_t perRecord = 0;
    for (SourceRecord source; reading.next(source);) {
        const HexRecord& record = source.record;
        plan.records.push_back({record.AddressValue, int(record.PairTexts.size()), source.line});
        plan.bytes += std::int64_t(record.PairTexts.size());
        plan.replies += std::int64_t(record.PairTexts.size()) + 2;
        // The algorithm digit does not change a frame's length; the address text may.
        perRecord += std::int64_t(CommandFrame(kCodeProgramRecord, record.AddressText, '1').size()) + 10 + 2;
        for (const std::string& pair : record.PairTexts) perRecord += std::int64_t(pair.size()) + 2;
    }
    if (reading.stop() == RecordSource::Stop::FormatError) {
        plan.readingStops = reading.stopMessage();
        plan.cutShort = !reading.endRecordRead();
    }
    // A transfer cut short by the reading ends without its ENQ.
    const bool passes = !plan.records.empty() && !plan.cutShort;
    plan.programCharacters = perRecord + (passes ? 1 : 0);
    plan.verifyCharacters = perRecord + (passes ? 1 : 0) + 1;
    return plan;
}

// The two XON after the last byte ask for one more, which the programmer sends while the
// XOFF XOFF go out.
std::int64_t ReadCharacters(std::int64_t bytes) { return 10 + 2 + 4 * bytes + 2 + 2 + 1; }

std::int64_t ReadReplies(std::int64_t bytes) { return bytes + 1; }

}  // namespace tolvik
