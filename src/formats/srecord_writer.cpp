/*
 * Builds the whole S-record text in one string, with one helper adding count, checksum and line
 * end to the address and data bytes it is given.
 */
#include "formats/srecord_writer.h"

#include <algorithm>
#include <vector>

#include "formats/firmware.h"

#include "device/hex_digits.h"

namespace tolvik {

namespace {

constexpr std::uint32_t kRecordBytes = 16;

// "S" and the type, then the count, the bytes and the checksum.
void AppendRecord(std::string& out, char type, const std::vector<std::uint8_t>& bytes) {
    const auto append = [&out](unsigned value) { AppendHex(out, value & 0xFF, 2); };
    out.push_back('S');
    out.push_back(type);
    // The count includes the checksum byte and is itself summed: two zero bytes give count 3 and
    // checksum FC.
    unsigned sum = static_cast<unsigned>(bytes.size() + 1);
    append(sum);
    for (const std::uint8_t byte : bytes) {
        append(byte);
        sum += byte;
    }
    append(~sum & 0xFF);
    out += "\r\n";
}

}  // namespace

std::string SRecordText(const MemoryImage& image, std::uint32_t size) {
    // Keeps each start address within two bytes and the record count at 4096 or less, so the S5
    // field holds it.
    size = std::min(size, Firmware::kSpace);
    std::string out;
    // The 4 extra lines cover a short last data record, S0, S5 and S9.
    out.reserve((size / kRecordBytes + 4) * (4 + 2 * (3 + kRecordBytes) + 2));
    AppendRecord(out, '0', {0, 0});
    std::uint32_t records = 0;
    for (std::uint32_t start = 0; start < size; start += kRecordBytes) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)};
        for (std::uint32_t a = start; a < std::min(size, start + kRecordBytes); ++a)
            bytes.push_back(image[static_cast<std::uint16_t>(a)]);
        AppendRecord(out, '1', bytes);
        ++records;
    }
    AppendRecord(out, '5', {static_cast<std::uint8_t>(records >> 8), static_cast<std::uint8_t>(records)});
    AppendRecord(out, '9', {0, 0});
    return out;
}

}  // namespace tolvik
