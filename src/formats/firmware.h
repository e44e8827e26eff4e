#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/code_image.h"
#include "hexfile/hex_record_reader.h"

namespace tolvik {

// A file that is not what its format says: the text names the line, the record or the
// section, so that the user can find it.
class FirmwareFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A span of addresses, `size` bytes from `start`; never past the 64 KiB code space.
struct AddressRange {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    bool operator==(const AddressRange&) const = default;
};

// A firmware file as the readers give it, whatever its format: the bytes it puts at each
// address of the 64 KiB code space, and the ranges it gave them in, in the file's order.
// A byte given twice keeps the later value, as the Intel HEX loader has always done.
class Firmware {
public:
    static constexpr std::uint32_t kSpace = 0x10000;

    // Stores `size` bytes from `start`. The readers check the bounds and say where in the
    // file they were broken; a range past the space here is a fault of the caller.
    void store(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t size);

    bool has(std::uint32_t address) const { return address < kSpace && m_present[address]; }
    std::uint8_t at(std::uint32_t address) const { return address < kSpace ? m_bytes[address] : 0; }

    // The ranges in the order the file gave them, repeats and overlaps included.
    const std::vector<AddressRange>& ranges() const { return m_ranges; }

    // The addresses that hold a byte, as ascending runs of consecutive addresses.
    std::vector<AddressRange> runs() const;

    // How many addresses hold a byte.
    std::uint32_t byteCount() const { return m_byteCount; }

    // Puts every byte at its address in `image`; the other addresses keep what they hold.
    void copyTo(MemoryImage& image) const;

    // An Intel HEX file keeps its own records: program and verify send them as the file
    // has them (see firmware_records.h). Empty for every other format.
    const std::optional<std::vector<HexRecord>>& hexRecords() const { return m_hexRecords; }
    void setHexRecords(std::vector<HexRecord> records) { m_hexRecords = std::move(records); }

    // An Intel HEX file that ended at a format error (its message has been shown, and the
    // records before it are kept, as the window's load keeps them).
    bool endedAtFormatError() const { return m_endedAtFormatError; }
    void setEndedAtFormatError(bool ended) { m_endedAtFormatError = ended; }

    // What a reader passed over on purpose, one line each (ELF: memories other than the
    // code memory, such as an AVR's EEPROM). Nothing of it belongs to the chip's flash.
    const std::vector<std::string>& leftOut() const { return m_leftOut; }
    void addLeftOut(std::string what) { m_leftOut.push_back(std::move(what)); }

private:
    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(kSpace, 0);
    std::vector<std::uint8_t> m_present = std::vector<std::uint8_t>(kSpace, 0);  // 1 where a byte is
    std::uint32_t m_byteCount = 0;
    std::vector<AddressRange> m_ranges;
    std::optional<std::vector<HexRecord>> m_hexRecords;
    bool m_endedAtFormatError = false;
    std::vector<std::string> m_leftOut;
};

// "0x1A2B": addresses in the readers' messages.
std::string AddressText(std::uint64_t address);

}  // namespace tolvik
