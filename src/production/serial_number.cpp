/*
 * Reads the placement text of a serial number into a checked SerialPlacement, writes one back as
 * text, and encodes a number into the bytes a placement asks for. The parser and the text writer
 * share one table of format names, so a name written is one that can be read. Encoding splits the
 * number into digits of the format's base, then packs them. No state is kept between calls, and
 * failures come back as nullopt.
 */
#include "production/serial_number.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "production/number_text.h"

namespace tolvik::production {

namespace {

struct FormatName {
    const char* name;
    SerialFormat format;
    std::uint32_t maxLength;
};

// The lengths let the largest 64-bit number fit: 8 binary bytes, or 20 decimal digits, which bcd
// packs into 10 bytes. Names are in lower case because the parser lowers its input before
// comparing.
constexpr FormatName kFormats[] = {
    {"le", SerialFormat::LittleEndian, 8}, {"be", SerialFormat::BigEndian, 8}, {"bcd", SerialFormat::Bcd, 10},
    {"ascii", SerialFormat::Ascii, 20},    {"hex", SerialFormat::Hex, 20},
};

const FormatName& NameOf(SerialFormat format) {
    for (const FormatName& entry : kFormats)
        if (entry.format == format) return entry;
    return kFormats[0];
}

// `number` in `base` as `length` digits, the highest first; nothing when it needs more.
std::optional<std::vector<int>> Digits(std::uint64_t number, std::uint32_t base, std::uint32_t length) {
    std::vector<int> digits(length, 0);
    // Fills from the last place, so unused high places stay 0. 300 in base 256 gives {1, 44} for
    // length 2; for length 1 a 1 is left over and the number is refused.
    for (std::uint32_t i = length; i-- > 0;) {
        digits[i] = int(number % base);
        number /= base;
    }
    if (number != 0) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<SerialPlacement> ParseSerialPlacement(const std::string& text, std::string& error) {
    // Set before any check, so that the plain nullopt returns below already carry a message.
    error = "--serial takes ADDRESS,LENGTH,FORMAT, as 0x7F0,4,le (FORMAT le, be, bcd, ascii or hex), not \"" +
            text + "\"";
    const std::size_t first = text.find(',');
    // With no first comma npos is passed on, so one test covers both missing commas.
    const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos || text.find(',', second + 1) != std::string::npos) return std::nullopt;
    const auto address = AddressOfText(text.substr(0, first));
    const auto length = DecimalOfText(text.substr(first + 1, second - first - 1));
    std::string format = text.substr(second + 1);
    for (char& c : format) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!address || !length) return std::nullopt;
    for (const FormatName& entry : kFormats) {
        if (format != entry.name) continue;
        if (*length < 1 || *length > entry.maxLength) {
            error = "--serial: a serial number in " + std::string(entry.name) + " takes 1 to " +
                    std::to_string(entry.maxLength) + " bytes, not " + std::to_string(*length);
            return std::nullopt;
        }
        // The end may equal 0x10000: 4 bytes at 0xFFFC fit, at 0xFFFD they do not.
        if (*address + *length > 0x10000) {
            error = "--serial: the number's bytes must lie in the 64 KiB code space, not from \"" +
                    text.substr(0, first) + "\"";
            return std::nullopt;
        }
        error.clear();
        return SerialPlacement{*address, std::uint32_t(*length), entry.format};
    }
    return std::nullopt;
}

std::string SerialPlacementText(const SerialPlacement& placement) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", unsigned(placement.address));
    return std::string(address) + "," + std::to_string(placement.length) + "," + NameOf(placement.format).name;
}

std::optional<std::vector<std::uint8_t>> EncodeSerial(std::uint64_t number, const SerialPlacement& placement) {
    const std::uint32_t length = placement.length;
    std::vector<std::uint8_t> bytes;
    switch (placement.format) {
    case SerialFormat::LittleEndian:
    case SerialFormat::BigEndian: {
        const auto digits = Digits(number, 256, length);
        if (!digits) return std::nullopt;
        for (const int digit : *digits) bytes.push_back(std::uint8_t(digit));
        // Digits come highest first: 1000 in two bytes is 03 E8, turned round here to E8 03.
        if (placement.format == SerialFormat::LittleEndian) std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    case SerialFormat::Bcd: {
        // Two digits fill a byte, the higher in the upper four bits: 123 in two bytes is 01 23.
        const auto digits = Digits(number, 10, 2 * length);
        if (!digits) return std::nullopt;
        for (std::uint32_t i = 0; i < length; ++i)
            bytes.push_back(std::uint8_t((*digits)[2 * i] << 4 | (*digits)[2 * i + 1]));
        return bytes;
    }
    case SerialFormat::Ascii:
    case SerialFormat::Hex: {
        // Zeros pad the front: 42 in four characters is 0042 as ascii, 002A as hex.
        const auto digits = Digits(number, placement.format == SerialFormat::Ascii ? 10 : 16, length);
        if (!digits) return std::nullopt;
        for (const int digit : *digits) bytes.push_back(std::uint8_t("0123456789ABCDEF"[digit]));
        return bytes;
    }
    }
    return std::nullopt;
}

}  // namespace tolvik::production
