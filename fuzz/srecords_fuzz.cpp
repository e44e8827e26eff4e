// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary text through the S-record reader. It either names a broken line or gives a
// firmware that holds together (firmware_check.h); the same text with CR LF line ends
// must read alike; and the firmware written back as S-records must read as the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firmware_check.h"
#include "formats/srecord_reader.h"

namespace {

std::optional<tolvik::Firmware> Read(std::string_view text) {
    try {
        return tolvik::ReadSRecords(text);
    } catch (const tolvik::FirmwareFormatError& error) {
        FUZZ_CHECK(std::string_view(error.what()).size() > 0);
        return std::nullopt;
    }
}

bool SameMemory(const tolvik::Firmware& a, const tolvik::Firmware& b) {
    for (std::uint32_t address = 0; address < tolvik::Firmware::kSpace; ++address)
        if (a.has(address) != b.has(address) || a.at(address) != b.at(address)) return false;
    return true;
}

// S1 records of the records the chip would get, and an S9.
std::string AsSRecords(const tolvik::Firmware& firmware) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    const auto append = [&text](unsigned byte) {
        text.push_back(kDigits[(byte >> 4) & 0xF]);
        text.push_back(kDigits[byte & 0xF]);
    };
    for (const tolvik::HexRecord& record : tolvik::RecordsToSend(firmware)) {
        const unsigned count = record.DataLength + 3u;
        unsigned sum = count + (record.AddressValue >> 8) + (record.AddressValue & 0xFF);
        text += "S1";
        append(count);
        append(record.AddressValue >> 8);
        append(record.AddressValue & 0xFF);
        for (std::uint8_t byte : record.DataBytes) {
            append(byte);
            sum += byte;
        }
        append(~sum & 0xFF);
        text += "\n";
    }
    return text + "S9030000FC\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<tolvik::Firmware> firmware = Read(text);

    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // A CR that stood alone ends its line either way; one before an LF stays one line end.
    const std::optional<tolvik::Firmware> again = Read(crlf);
    FUZZ_CHECK(firmware.has_value() == again.has_value());
    if (!firmware) return 0;
    FUZZ_CHECK(SameMemory(*firmware, *again));

    CheckFirmware(*firmware);
    const std::optional<tolvik::Firmware> rewritten = Read(AsSRecords(*firmware));
    FUZZ_CHECK(rewritten && SameMemory(*firmware, *rewritten));
    return 0;
}
