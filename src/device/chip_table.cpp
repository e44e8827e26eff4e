#include "device/chip_table.h"

namespace tolvik {

// In the order of the chip list. End addresses are the last address included. The
// generic entry has no signature, keeps the family when the CPU search lands on it,
// and leaves the blank-check end to the End Buffer list.
const std::array<ChipEntry, kChipCount> ChipTable = {{
    {"AT89C1051", kFamilyAT89CX051, kFamilyAT89CX051, "11FF", 0x03FF, 0x03FF, 0x03FF, "FSTRT"},
    {"AT89C2051", kFamilyAT89CX051, kFamilyAT89CX051, "21FF", 0x07FF, 0x07FF, 0x07FF, "FSTRT"},
    {"AT89C4051", kFamilyAT89CX051, kFamilyAT89CX051, "41FF", 0x0FFF, 0x0FFF, 0x0FFF, "FSTRT"},
    {"AT89C51", kFamilyAT89C5X, kFamilyAT89C5X, "51FF", 0x0FFF, 0x0FFF, 0x0FFF, "FSTRT"},
    {"AT89C52", kFamilyAT89C5X, kFamilyAT89C5X, "52FF", 0x1FFF, 0x1FFF, 0x1FFF, "FSTRT"},
    {"AT89C55", kFamilyAT89C5X, kFamilyAT89C5X, "55FF", 0x4FFF, 0x4FFF, 0x4FFF, "FSTRT"},
    {"AT89S8252", kFamilyAT89S, kFamilyAT89S, "72FF", 0x1FFF, 0x1FFF, 0x1FFF, "FSTRT"},
    {"AT89S53", kFamilyAT89S, kFamilyAT89S, "53FF", 0x2FFF, 0x2FFF, 0x2FFF, "FSTRT"},
    {"AT90S2313", kFamilyAT90S, kFamilyAT90S, "9101", 0x07FF, 0x07FF, 0x07FF, "FSTRT"},
    {"AT90S8535", kFamilyAT90S, kFamilyAT90S, "9303", 0x1FFF, 0x1FFF, 0x1FFF, "FSTRT"},
    {"AT90S1200", kFamilyAT90S, kFamilyAT90S, "9001", 0x03FF, 0x03FF, 0x03FF, "RCEN"},
    {"ATXXXXXX", kFamilyGeneric, std::nullopt, std::nullopt, 0x0001, std::nullopt, 0x0001, "FSTRT"},
}};

namespace {

constexpr std::array<std::int32_t, 11> kEndBufferAddresses = {
    0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x2FFF, 0x3FFF, 0x4FFF, 0x5FFF, 0x6FFF, 0x7FFF, 0x8FFF};

bool IsChip(int chipIndex) { return chipIndex >= 0 && chipIndex < kChipCount; }

}  // namespace

std::optional<std::uint8_t> FamilyOfChip(int chipIndex) {
    if (!IsChip(chipIndex)) return std::nullopt;
    return ChipTable[chipIndex].familyChosen;
}

std::optional<std::uint8_t> FamilyOfDetectedChip(int chipIndex) {
    if (!IsChip(chipIndex)) return std::nullopt;
    return ChipTable[chipIndex].familyDetected;
}

std::optional<int> AlgorithmOfFamily(std::uint8_t family) {
    if (family < kFamilyAT89CX051 || family > kFamilyAT90S) return std::nullopt;
    return family - 1;
}

std::int32_t ReadEndAddress(int chipIndex) {
    if (!IsChip(chipIndex)) return 1;
    return ChipTable[chipIndex].readEnd;
}

std::optional<std::int32_t> BlankEndAddress(int chipIndex) {
    if (!IsChip(chipIndex)) return std::nullopt;
    return ChipTable[chipIndex].blankEnd;
}

std::uint16_t SaveEndAddress(int chipIndex) {
    if (!IsChip(chipIndex)) return 1;
    return ChipTable[chipIndex].saveEnd;
}

std::optional<std::int32_t> EndBufferAddress(int listPosition) {
    if (listPosition < 0 || listPosition >= static_cast<int>(kEndBufferAddresses.size()))
        return std::nullopt;
    return kEndBufferAddresses[listPosition];
}

std::optional<int> ChipOfSignature(std::string_view reply) {
    if (reply.empty()) return std::nullopt;
    const std::size_t position = SignatureList.find(reply);
    if (position == std::string_view::npos) return std::nullopt;
    // Only a match on a code's own four characters names a chip: "FF21" straddles
    // the codes of two chips and names neither.
    if (position % 4 != 0) return std::nullopt;
    return static_cast<int>(position / 4);
}

std::string_view SecondFuseName(int chipIndex) {
    return chipIndex == 10 ? std::string_view("RCEN") : std::string_view("FSTRT");
}

char AlgorithmDigit(int algoPosition) { return static_cast<char>('1' + algoPosition); }

}  // namespace tolvik
