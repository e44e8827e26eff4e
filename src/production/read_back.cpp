#include "production/read_back.h"

#include "operations/compare_chip.h"
#include "operations/operation_table.h"

namespace tolvik::production {

namespace {

// The terminal as the read back tells it: progress, messages and the rest, but not the
// status log, which goes on showing how the verify ended.
class WithoutStatus : public OperationObserver {
public:
    explicit WithoutStatus(OperationObserver& inner) : m_inner(inner) {}
    void showMessage(const std::string& text) override { m_inner.showMessage(text); }
    void showDetailedMessage(const std::string& text, const std::string& detail) override {
        m_inner.showDetailedMessage(text, detail);
    }
    bool askYesNo(const std::string& text) override { return m_inner.askYesNo(text); }
    void statusHeading(const std::string&) override {}
    void statusLine(const std::string&) override {}
    void progressBegin(const std::string& caption, int maximum) override { m_inner.progressBegin(caption, maximum); }
    void progressStep(int progress) override { m_inner.progressStep(progress); }
    void progressEnd() override { m_inner.progressEnd(); }
    void chipFound(const ChipEntry& chip, const std::string& fuseStatus) override {
        m_inner.chipFound(chip, fuseStatus);
    }
    void running(OperationId operation, bool running) override { m_inner.running(operation, running); }

private:
    OperationObserver& m_inner;
};

}  // namespace

std::string ReadBackAfterFailedVerify(OperationContext& context, TerminalObserver& observer,
                                      const OperationRequest& request, const OperationResult& result, Report& report) {
    const OperationResult* verify = FailedVerify(result);
    if (!verify) return {};
    // A programmer that did not get ready for the verify's first record has not answered at
    // all: a read back would wait two minutes for its first byte.
    if (verify->transfer == TransferOutcome::NotReady)
        return "; not read back: the programmer did not get ready for the verify (compare reads the chip without it)";
    // Only a byte or a record the programmer did not take says the chip differs; a file cut
    // short (read leniently) says nothing of the chip.
    if (verify->transfer != TransferOutcome::ByteNotTaken && verify->transfer != TransferOutcome::RecordNotTaken)
        return {};
    WithoutStatus quiet(observer);
    OperationContext readBack{quiet, context.link, context.clock, context.state, context.chips};
    observer.setProgressByAddress(true);
    const OperationResult compared = OperationOf(OperationId::Compare).run(readBack, request);
    if (observer.interrupted()) return "; the read back was interrupted";
    if (!compared.comparison)
        return "; the read back failed" + (compared.detail.empty() ? std::string() : ": " + compared.detail);
    report.comparison(*compared.comparison);
    return "; read back: " + ComparisonSummary(*compared.comparison) +
           (compared.detail.empty() ? std::string() : ": " + compared.detail);
}

}  // namespace tolvik::production
