#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/code_image.h"
#include "hexfile/hex_record.h"

namespace tolvik {

// A span of addresses, `size` bytes from `start`; never past the 64 KiB code space.
struct AddressRange {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    bool operator==(const AddressRange&) const = default;
};

// Where in its file a piece of firmware stands: a line (Intel HEX, S-record, from 1), a
// section or segment (ELF), or an offset (binary). All empty: the file as a whole.
struct FilePlace {
    int line = 0;
    std::string part;
    std::optional<std::uint64_t> offset;

    // A place of one kind, the other fields empty (g++ 12 warns of the fields a designated
    // initializer leaves out, default members or not).
    static FilePlace AtLine(int line) { return FilePlace{line, {}, std::nullopt}; }
    static FilePlace InPart(std::string part) { return FilePlace{0, std::move(part), std::nullopt}; }
    static FilePlace AtOffset(std::uint64_t offset) { return FilePlace{0, {}, offset}; }

    // "line 3", "section .text", "offset 0100H", or empty.
    std::string text() const;
};

// A file that is not what its format says: where in the file (the line, the section, the
// offset; nothing for the file as a whole) and what is wrong there, in one line without the
// file's name: "line 3 has the checksum FB where its bytes give FC".
class FirmwareFormatError : public std::runtime_error {
public:
    explicit FirmwareFormatError(const std::string& problem) : FirmwareFormatError(FilePlace{}, problem) {}
    FirmwareFormatError(FilePlace place, const std::string& problem)
        : std::runtime_error(place.text().empty() ? problem : place.text() + " " + problem),
          m_place(std::move(place)), m_problem(problem) {}
    const FilePlace& place() const { return m_place; }
    const std::string& problem() const { return m_problem; }

private:
    FilePlace m_place;
    std::string m_problem;
};

// A firmware file as the readers give it, whatever its format: the bytes it puts at each
// address of the 64 KiB code space, and the pieces it gave them in, in the file's order,
// each with its place in the file. A byte given twice keeps the later value, as the Intel
// HEX loader has always done; the first byte given two different values is kept as the
// file's conflict, so that a strict reading refuses it before anything merges it away.
class Firmware {
public:
    static constexpr std::uint32_t kSpace = 0x10000;

    // A piece of the file in its order: `size` bytes from `start`, which may lie beyond the
    // code space (then `outside`, and nothing of it is stored).
    struct Piece {
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        FilePlace place;
        bool outside = false;
    };

    // The first address the file gives two different bytes, with the pieces (indexes into
    // pieces()) that gave them.
    struct Conflict {
        std::uint32_t address = 0;
        std::uint8_t earlier = 0, later = 0;
        std::size_t earlierPiece = 0, laterPiece = 0;
    };

    // Stores `size` bytes from `start`. The readers check the bounds; a range past the
    // space here is a fault of the caller. False when every one of those addresses held
    // that very byte already: the piece repeats what the file gave, and is not kept (a
    // file that gives its image many times over costs the image's pieces, not the file's),
    // so the bytes keep the place that first gave them.
    bool store(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size, FilePlace place = {});
    // Sets `size` bytes from `start` over whatever the file gave there, as a piece of its
    // own that conflicts with nothing: what the command line writes into the image (a
    // serial number) once the file has been checked. An Intel HEX file's own records are
    // left as they are (see WithBytes in firmware_records.h).
    void overwrite(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size, FilePlace place = {});
    // Notes a piece that lands beyond the code space, where no chip has memory; the
    // checks say where it lands.
    void storeOutside(std::uint64_t start, std::uint64_t size, FilePlace place = {});

    bool has(std::uint32_t address) const { return address < kSpace && m_present[address]; }
    // The place in the file of the piece that gave `address` its byte; empty for none.
    FilePlace placeOf(std::uint32_t address) const;
    std::uint8_t at(std::uint32_t address) const { return address < kSpace ? m_bytes[address] : 0; }

    const std::vector<Piece>& pieces() const { return m_pieces; }
    const std::optional<Conflict>& conflict() const { return m_conflict; }

    // The ranges stored, in the order the file gave them, overlaps included (not a piece
    // that only repeated bytes already given).
    std::vector<AddressRange> ranges() const;

    // The addresses that hold a byte, as ascending runs of consecutive addresses.
    std::vector<AddressRange> runs() const;

    // How many addresses hold a byte.
    std::uint32_t byteCount() const { return m_byteCount; }

    // How many pieces repeated bytes already given and were not kept (store's false).
    std::uint64_t repeatedPieces() const { return m_repeatedPieces; }

    // Puts every byte at its address in `image`; the other addresses keep what they hold.
    void copyTo(MemoryImage& image) const;

    // An Intel HEX file keeps its own records, with their lines: program and verify send
    // them as the file has them (see firmware_records.h). Empty for every other format.
    struct LinedRecord {
        HexRecord record;
        int line = 0;
    };
    const std::optional<std::vector<LinedRecord>>& hexRecords() const { return m_hexRecords; }
    std::optional<std::vector<LinedRecord>>& hexRecords() { return m_hexRecords; }
    void setHexRecords(std::vector<LinedRecord> records) { m_hexRecords = std::move(records); }

    // An Intel HEX file that ended at a format error (its message has been shown, and the
    // records before it are kept, as the window's load keeps them).
    bool endedAtFormatError() const { return m_endedAtFormatError; }
    void setEndedAtFormatError(bool ended) { m_endedAtFormatError = ended; }

    // What a reader passed over on purpose, one line each (ELF: memories other than the
    // code memory, such as an AVR's EEPROM). Nothing of it belongs to the chip's flash.
    const std::vector<std::string>& leftOut() const { return m_leftOut; }
    void addLeftOut(std::string what) { m_leftOut.push_back(std::move(what)); }

    // The machine an ELF file was built for (e_machine); none for the other formats.
    const std::optional<std::uint16_t>& machine() const { return m_machine; }
    void setMachine(std::uint16_t machine) { m_machine = machine; }

private:
    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(kSpace, 0);
    std::vector<std::uint8_t> m_present = std::vector<std::uint8_t>(kSpace, 0);  // 1 where a byte is
    std::vector<std::uint32_t> m_pieceOf = std::vector<std::uint32_t>(kSpace, 0);  // the piece that gave it
    std::uint32_t m_byteCount = 0;
    std::uint64_t m_repeatedPieces = 0;
    std::vector<Piece> m_pieces;
    std::optional<Conflict> m_conflict;
    std::optional<std::vector<LinedRecord>> m_hexRecords;
    bool m_endedAtFormatError = false;
    std::vector<std::string> m_leftOut;
    std::optional<std::uint16_t> m_machine;
};

// "0x1A2B": addresses in the readers' messages.
std::string AddressText(std::uint64_t address);

// "1F000H": an address as the program writes them, at least four digits.
std::string ProgramAddress(std::uint64_t address);

}  // namespace tolvik
