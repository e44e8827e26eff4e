#include "hexfile/record_source.h"

#include <utility>

#include "hexfile/hex_record_scanner.h"

namespace tolvik {

// The scanner's boxes pass on to the caller's; the last is kept, for a format error's.
struct RecordSource::Reading::Scan : Messages {
    Scan(Messages& messages, const std::string& text) : shown(messages), scanner(*this, text) {}
    void showMessage(const std::string& text) override {
        last = text;
        shown.showMessage(text);
    }
    bool askYesNo(const std::string& text) override { return shown.askYesNo(text); }

    Messages& shown;
    std::string last;
    HexRecordScanner scanner;
};

std::shared_ptr<const RecordSource> RecordSource::Unopened(std::string reason) {
    auto source = std::shared_ptr<RecordSource>(new RecordSource());
    source->m_unopenedReason = std::move(reason);
    return source;
}

std::shared_ptr<const RecordSource> RecordSource::FromHexText(std::string text) {
    auto source = std::shared_ptr<RecordSource>(new RecordSource());
    source->m_opened = true;
    source->m_text = std::make_shared<const std::string>(std::move(text));
    return source;
}

std::shared_ptr<const RecordSource> RecordSource::FromRecords(std::vector<SourceRecord> records) {
    auto source = std::shared_ptr<RecordSource>(new RecordSource());
    source->m_opened = true;
    source->m_records = std::move(records);
    return source;
}

std::shared_ptr<const RecordSource> RecordSource::Deferred(std::function<std::shared_ptr<const RecordSource>()> make,
                                                           std::uint16_t byteCount) {
    auto source = std::shared_ptr<RecordSource>(new RecordSource());
    source->m_opened = true;
    source->m_make = std::move(make);
    source->m_deferredCount = byteCount;
    return source;
}

const RecordSource& RecordSource::resolved() const {
    if (!m_make) return *this;
    if (!m_made) m_made = m_make();
    return m_made->resolved();
}

RecordSource::Reading::Reading(const RecordSource& source, Messages& messages) : m_source(source.resolved()) {
    if (m_source.m_text) m_scan = std::make_unique<Scan>(messages, *m_source.m_text);
}

RecordSource::Reading::~Reading() = default;

bool RecordSource::Reading::next(SourceRecord& record) {
    if (!m_scan) {
        if (m_next >= m_source.m_records.size()) return false;
        record = m_source.m_records[m_next++];
        return true;
    }
    switch (m_scan->scanner.next(record.record)) {
        case HexReadResult::Record:
            record.line = m_scan->scanner.lineCount();
            return true;
        case HexReadResult::FormatError:
            m_stop = Stop::FormatError;
            m_stopMessage = m_scan->last;
            return false;
        case HexReadResult::End:
            return false;
    }
    return false;
}

bool RecordSource::Reading::endRecordRead() const { return !m_scan || m_scan->scanner.endRecordRead(); }

int RecordSource::Reading::lineCount() const { return m_scan ? m_scan->scanner.lineCount() : 0; }

std::uint16_t RecordSource::byteCount() const {
    if (m_make) return m_deferredCount;
    NoMessages silent;
    Reading reading = read(silent);
    SourceRecord record;
    std::uint16_t count = 0;
    while (reading.next(record)) count = static_cast<std::uint16_t>(count + record.record.DataLength);
    return count;
}

}  // namespace tolvik
