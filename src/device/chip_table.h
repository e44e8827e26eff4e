#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvik {

// A chip is named everywhere by its position in the chip list (0 to 11); a negative
// index means that no entry is selected. Lookups that return std::optional give
// std::nullopt for "no change": the caller then leaves its variable as it is.

inline constexpr int kChipCount = 12;
inline constexpr int kGenericChip = 11;  // "ATXXXXXX"

// Families, as held in DeviceFamily. 0 means no chip has been chosen or detected yet.
inline constexpr std::uint8_t kNoFamily = 0;
inline constexpr std::uint8_t kFamilyAT89CX051 = 1;
inline constexpr std::uint8_t kFamilyAT89C5X = 2;
inline constexpr std::uint8_t kFamilyAT89S = 3;
inline constexpr std::uint8_t kFamilyAT90S = 4;
inline constexpr std::uint8_t kFamilyGeneric = 5;

struct ChipEntry {
    std::string_view listText;                  // as shown in the chip list
    std::uint8_t familyChosen;                  // the family a choice by hand gives
    std::optional<std::uint8_t> familyDetected; // the family the CPU search gives
    std::optional<std::string_view> signature;  // four characters, as the programmer replies
    std::int32_t readEnd;                       // last address read (inclusive)
    std::optional<std::int32_t> blankEnd;       // last address blank-checked
    std::uint16_t saveEnd;                      // the save end address
    std::string_view secondFuseName;
};

extern const std::array<ChipEntry, kChipCount> ChipTable;

// The signature codes of chip indexes 0 to 10, four characters each, in index order.
inline constexpr std::string_view SignatureList = "11FF21FF41FF51FF52FF55FF72FF53FF910193039001";

// The algorithm list; AlgorithmNumber is the selected position plus one.
inline constexpr std::array<std::string_view, 4> AlgorithmNames = {"AT89CX051", "AT89C5X", "AT89SXXXX",
                                                                   "AT90SXXXX"};

// The End Buffer list, in list order. The first text really has a trailing blank.
inline constexpr std::array<std::string_view, 11> EndBufferTexts = {
    "03FF ", "07FF", "0FFF", "1FFF", "2FFF", "3FFF", "4FFF", "5FFF", "6FFF", "7FFF", "8FFF"};

std::optional<std::uint8_t> FamilyOfChip(int chipIndex);
std::optional<std::uint8_t> FamilyOfDetectedChip(int chipIndex);
std::optional<int> AlgorithmOfFamily(std::uint8_t family);  // position in the algorithm list
std::int32_t ReadEndAddress(int chipIndex);                 // 1 outside 0 to 10
std::optional<std::int32_t> BlankEndAddress(int chipIndex);
std::uint16_t SaveEndAddress(int chipIndex);                // 1 outside 0 to 10
std::optional<std::int32_t> EndBufferAddress(int listPosition);
std::optional<int> ChipOfSignature(std::string_view reply);
std::string_view SecondFuseName(int chipIndex);

// The digit sent in every command frame for a selected algorithm position: '1' to '4'
// for positions 0 to 3. Callers refuse to send anything while no position is selected.
char AlgorithmDigit(int algoPosition);

}  // namespace tolvik
