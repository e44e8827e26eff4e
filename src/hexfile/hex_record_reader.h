#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/messages.h"
#include "hexfile/hex_record.h"
#include "hexfile/hex_record_scanner.h"

namespace tolvik {

// Reads an Intel HEX file record by record, under the rules of HexRecordScanner. Lenient
// on purpose: it checks only the ":" at the start of a line, passes over one stray line,
// and never reads the checksum. Each reader has its own file position, so a load may run
// while program or verify holds another reader on the same file.
class HexRecordReader {
public:
    using Result = HexReadResult;

    explicit HexRecordReader(Messages& messages);
    ~HexRecordReader();
    HexRecordReader(const HexRecordReader&) = delete;
    HexRecordReader& operator=(const HexRecordReader&) = delete;

    // False when the file cannot be opened (missing, no access, a folder). Shows nothing:
    // callers report "File Not Found ", and openFailure() says why. Closes a file opened
    // before.
    bool open(const std::string& path);

    // Why the last open() failed, as the system says it ("No such file or directory",
    // "Permission denied") or "a folder, not a file", "not a regular file"; empty after
    // one that succeeded.
    const std::string& openFailure() const { return m_openFailure; }

    // The next record into `record`, the end of the file, or a format error (whose message
    // has then been shown). Throws PlatformError when reading an opened file fails.
    Result next(HexRecord& record);

    // Safe to call more than once; the destructor closes as well.
    void close();

    // Lines read so far, counting from 1.
    int lineCount() const;

    // Whether the file's end record (type 01) has been read: after a format error, false
    // means the file was cut short before its end.
    bool endRecordRead() const;

private:
    struct State;
    Messages& m_messages;
    std::unique_ptr<State> m_state;
    std::string m_openFailure;
};

}  // namespace tolvik
