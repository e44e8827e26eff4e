#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvik {

// One record of non-zero length, its fields taken by position from the line.
struct HexRecord {
    std::string AddressText;                // characters 4 to 7 as they stand (fewer on a short line)
    std::uint16_t AddressValue = 0;         // Hex4dig of AddressText
    std::uint8_t DataLength = 0;            // Hex2dig of characters 2 and 3, 1 to 255
    std::vector<std::string> PairTexts;     // DataLength texts of two characters (or fewer)
    std::vector<std::uint8_t> DataBytes;    // Hex2dig of each pair text
};

}  // namespace tolvik
