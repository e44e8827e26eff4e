#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "formats/file_format.h"
#include "formats/firmware.h"
#include "formats/firmware_check.h"
#include "hexfile/record_source.h"

namespace tolvik::production {

// A FILE that cannot be taken: unreadable, or not what its format says. One line.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A FILE that cannot be opened at all (the window says "File Not Found " for it).
class InputNotFound : public InputError {
public:
    using InputError::InputError;
};

// Why a FILE is refused before anything is sent, without the file's name.
struct InputProblem {
    std::string text;
    // --lenient would send it as the window does, and that is worth saying: the file is
    // only not written to the strict rules (not for data beyond the chip, say).
    bool lenientHelps = false;
    // --any-machine would send it.
    bool otherMachine = false;
};

// The firmware FILE of program, verify, auto and write, read once: from its path, or from
// standard input for "-". Its format is the one given (--format, or the name's suffix),
// else the one its content shows (a ":" record, an S-record, the ELF magic), else Intel
// HEX. What the operations send is made from these very bytes, and is what the checks saw:
// nothing reads the file again.
//
// Intel HEX is read strictly (ReadIntelHexStrict) and sent as its own records, as the
// window sends them, but for a record that only repeats bytes given before, which is sent
// once; with `lenient` it is read as the window reads it, unchecked and whole. Every
// other format is read whole and turned into the records the window would send for the
// same data (RecordsToSend).
class FirmwareInput {
public:
    // `bytes` read already (the gang hands each port what it read); else read from `file`.
    // `shownName` names it in messages, else its path, or "standard input".
    // Throws InputNotFound or InputError.
    // `recordSize`: every format sent as records of up to that many bytes (--record-size);
    // without it an Intel HEX file keeps its own records and others go in 16-byte ones.
    // `keepBytes`: bytes() holds the whole file, however large (for other ports' standard
    // input); else a file read line by line keeps its text only up to a mebibyte.
    FirmwareInput(const std::string& file, std::optional<FileFormat> format, std::optional<std::uint32_t> offset,
                  bool lenient, const std::string& shownName = {}, std::optional<int> recordSize = std::nullopt,
                  bool keepBytes = false);

    // The FILE for the user's eyes: its name, or "standard input".
    const std::string& shownName() const { return m_shownName; }
    // The format it was read in.
    FileFormat format() const { return m_format; }
    // Its lines are not the lines of what is sent: places are told by address alone.
    bool converted() const { return m_format != FileFormat::IntelHex; }
    // What the reader passed over on purpose (an AVR ELF's EEPROM, say), one line each.
    const std::vector<std::string>& leftOut() const { return m_leftOut; }
    // The bytes as read: all of them, but for a file of more than a mebibyte read line by
    // line (Intel HEX read strictly, S-records) without `keepBytes`, when none. A big file
    // kept whole would double what the command holds in memory.
    const std::string& bytes() const { return m_bytes; }
    // The SHA-256 of the bytes as read, in lower-case hexadecimal: of all of them, kept or not.
    const std::string& sha256() const { return m_sha256; }

    // The checks before anything is sent, for `chip` (nullptr: a chip still to be found,
    // checked against the 64 KiB code space only): data beyond its memory, a byte given
    // two values, no data, an ELF for another machine (unless `anyMachine`). Nothing for
    // a lenient Intel HEX file, which goes as the window sends it.
    std::optional<InputProblem> problem(const ChipEntry* chip, const std::optional<int>& endBuffer,
                                        bool anyMachine) const;

    // What program and verify send, and the count of its data bytes (the gauge's maximum).
    std::shared_ptr<const RecordSource> source() const { return m_source; }
    std::uint16_t byteCount() const { return m_byteCount; }

    // The firmware as read; nothing for a lenient Intel HEX file, which goes unread.
    const Firmware* firmware() const { return m_firmware ? &*m_firmware : nullptr; }
    // What program and verify send with `bytes` written from `address` (a serial number):
    // the same records but for those bytes. Needs firmware().
    std::shared_ptr<const RecordSource> sourceWith(std::uint32_t address, const std::vector<std::uint8_t>& bytes) const;

private:
    std::string m_bytes;
    bool m_bytesKept = true;
    std::string m_sha256;
    std::string m_shownName;
    FileFormat m_format = FileFormat::IntelHex;
    bool m_lenient = false;
    std::optional<Firmware> m_firmware;  // all but a lenient Intel HEX file
    std::shared_ptr<const RecordSource> m_source;
    std::uint16_t m_byteCount = 0;
    std::optional<int> m_recordSize;
    std::vector<std::string> m_leftOut;
};

// The memory a file must fit for `chip`. The generic entry has the end its End Buffer list
// gives, or else the whole of what a record can address.
ChipMemory MemoryOfChip(const ChipEntry& chip, const std::optional<int>& endBuffer);

}  // namespace tolvik::production
