#include "hexfile/record_source.h"

#include "hexfile/hex_record_scanner.h"

namespace tolvik {

namespace {

class Silent : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

}  // namespace

struct RecordSource::Reading::Scan {
    Scan(Messages& messages, const std::string& text) : scanner(messages, text) {}
    HexRecordScanner scanner;
};

std::shared_ptr<const RecordSource> RecordSource::Unopened() {
    return std::shared_ptr<const RecordSource>(new RecordSource());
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
    Silent silent;
    Reading reading = read(silent);
    SourceRecord record;
    std::uint16_t count = 0;
    while (reading.next(record)) count = static_cast<std::uint16_t>(count + record.record.DataLength);
    return count;
}

}  // namespace tolvik
