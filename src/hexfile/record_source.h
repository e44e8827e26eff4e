#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/messages.h"
#include "hexfile/hex_record.h"

namespace tolvik {

// A record as program and verify send it, with the line of the file it came from (0 for
// data that came from a file without lines, or made of another format).
struct SourceRecord {
    HexRecord record;
    int line = 0;
};

// The firmware as program and verify send it: its records in the order of the file, each
// with its line, and the point where reading stopped. A transfer reads it from the start
// each time (the auto sequence's program and verify read the same records), and nothing
// of it is read from a file again: what was checked is what is sent.
//
// There are two kinds:
// - the window's reading of an Intel HEX text (HexRecordScanner, lenient): the text is
//   kept and scanned as the transfer asks for each record, so that a record's address
//   messages, and a format error with its box, come exactly where the transfer reaches
//   them, as they always did when the transfer read the file itself;
// - records made beforehand: another format turned into records (RecordsToSend), or the
//   command line's strict reading of an Intel HEX file, which stopped at its end record.
class RecordSource {
public:
    // Why a reading ended.
    enum class Stop {
        EndOfData,    // every record was delivered
        FormatError,  // a line that is no record; its box has been shown
    };

    // A file that could not be opened: a transfer says "File Not Found " and sends nothing.
    // `reason` says why ("No such file or directory"), for the box's second line.
    static std::shared_ptr<const RecordSource> Unopened(std::string reason = {});
    static std::shared_ptr<const RecordSource> FromHexText(std::string text);
    static std::shared_ptr<const RecordSource> FromRecords(std::vector<SourceRecord> records);
    // A source made only when a transfer first reads it, by `make`, and the same source
    // from then on: what the command line gives when the records depend on the moment the
    // program step begins (a serial number taken then). `byteCount` is its gauge maximum,
    // known beforehand, so that counting never makes it.
    static std::shared_ptr<const RecordSource> Deferred(std::function<std::shared_ptr<const RecordSource>()> make,
                                                        std::uint16_t byteCount);

    bool opened() const { return m_opened; }
    // Why it could not be opened; empty when it was, or when nobody said.
    const std::string& unopenedReason() const { return m_unopenedReason; }

    // One pass over the records, from the first.
    class Reading {
    public:
        // The next record and its line; false at the end, when stop() says why.
        bool next(SourceRecord& record);
        Stop stop() const { return m_stop; }
        // After a format error: whether the file's end record came before it. If not, the
        // file was cut short and the records behind the error were never sent.
        bool endRecordRead() const;
        // Lines read so far (the line of the format error, after one).
        int lineCount() const;
        // The box a format error showed, after one ("Intelhex Format Error Line 3").
        const std::string& stopMessage() const { return m_stopMessage; }

        Reading(const RecordSource& source, Messages& messages);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        struct Scan;
        const RecordSource& m_source;
        std::unique_ptr<Scan> m_scan;  // the HEX text's scanner, for that kind
        std::size_t m_next = 0;        // the next record, for the other
        Stop m_stop = Stop::EndOfData;
        std::string m_stopMessage;
    };

    // Messages of the reading (address fields, a format error) go to `messages`.
    Reading read(Messages& messages) const { return Reading(*this, messages); }

    // The data bytes a transfer sends, counted as the window's load counts them (modulo
    // 65536): the gauge's maximum. Reads the records once, showing nothing.
    std::uint16_t byteCount() const;

private:
    RecordSource() = default;
    // The source that readings read: this one, or the one a deferred source made.
    const RecordSource& resolved() const;

    bool m_opened = false;
    std::string m_unopenedReason;
    std::function<std::shared_ptr<const RecordSource>()> m_make;  // a deferred source's maker
    mutable std::shared_ptr<const RecordSource> m_made;           // and what it made
    std::uint16_t m_deferredCount = 0;
    std::shared_ptr<const std::string> m_text;  // the HEX text, for the window's kind
    std::vector<SourceRecord> m_records;        // for the other
};

}  // namespace tolvik
