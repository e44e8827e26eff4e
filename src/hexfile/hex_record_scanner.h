#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "device/messages.h"

namespace tolvik {

struct HexRecord;

enum class HexReadResult { Record, End, FormatError };

// The record rules of an Intel HEX text, free of any file: text in, records out.
// HexRecordReader wraps it around a file; tests and benchmarks feed it text directly.
//
// Lines end at CR, CR LF or LF alone and keep at most their first 255 characters; SUB
// (Ctrl-Z) ends the text. Fields are taken by position, the checksum is never read,
// and one stray line that does not start with ":" is passed over (two in a row are a
// format error).
//
// Record types (characters 8 and 9): only type 00 is delivered. 01, 03, 05 and types no
// standard defines are passed over like records of length 0, without address messages.
// 02 and 04 are passed over with a base of 0; any other base is a format error for that
// line. A type field that is not two hexadecimal digits is taken as data, as files of
// the older, lenient kind always were.
class HexRecordScanner {
public:
    // Gives the next piece of the text; an empty piece means that the text has ended.
    using Source = std::function<std::string_view()>;

    HexRecordScanner(Messages& messages, Source source);
    HexRecordScanner(Messages& messages, std::string_view wholeText);

    // Reads only the lines this record needs, so the address messages of a record and
    // the format error message appear when the caller asks for that record.
    HexReadResult next(HexRecord& record);

    // Lines read so far, counting from 1; a read at the end of the text does not count.
    int lineCount() const { return m_lineCount; }

    // Whether an end record (type 01) has been read so far. A format error before it cut
    // the file short: the records after the error were never delivered. One after it is
    // the stray blank line many tools leave behind the end.
    bool endRecordRead() const { return m_endRecordRead; }

    static constexpr std::size_t kMaxLineLength = 255;

private:
    int peek();
    bool readLine(std::string& line);

    Messages& m_messages;
    Source m_source;
    std::string_view m_chunk;
    std::size_t m_position = 0;
    bool m_exhausted = false;
    int m_lineCount = 0;
    std::string m_line;
    bool m_endRecordRead = false;
};

}  // namespace tolvik
