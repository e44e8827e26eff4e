#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::production {

// How a serial number is written into the image's bytes.
enum class SerialFormat {
    LittleEndian,  // binary, lowest byte first
    BigEndian,     // binary, highest byte first
    Bcd,           // two decimal digits a byte, the highest first
    Ascii,         // decimal digits, zero-padded, one character a byte
    Hex,           // upper-case hexadecimal digits, zero-padded, one character a byte
};

// --serial ADDRESS,LENGTH,FORMAT: where the number goes and how.
struct SerialPlacement {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    SerialFormat format = SerialFormat::LittleEndian;
    bool operator==(const SerialPlacement&) const = default;
};

// "ADDRESS,LENGTH,FORMAT" with ADDRESS as 0x7F0, 7F0H or 2032 and FORMAT le, be, bcd,
// ascii or hex; nothing when it is not written so, `error` then says why. LENGTH is 1 to 8
// for le and be (64 bits), 1 to 10 for bcd and 1 to 20 for ascii and hex.
std::optional<SerialPlacement> ParseSerialPlacement(const std::string& text, std::string& error);

// The text that ParseSerialPlacement reads back as `placement`.
std::string SerialPlacementText(const SerialPlacement& placement);

// The bytes of `number` in `placement`'s format and length; nothing when it does not fit.
std::optional<std::vector<std::uint8_t>> EncodeSerial(std::uint64_t number, const SerialPlacement& placement);

}  // namespace tolvik::production
