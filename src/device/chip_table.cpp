#include "device/chip_table.h"

#include <string>

#include "device/ascii_case.h"

namespace tolvik {

namespace {

constexpr FuseText kAt89sFuseTexts[] = {
    {"0", "SPI=Enabled "},
    {"1", "SPI=Disabled "},
};

constexpr FuseText kAt90sFstrtTexts[] = {
    {"00", "SPI=Dis:Fstrt=Dis "},
    {"01", "SPI=Dis:Fstrt=Ena "},
    {"20", "SPI=Ena:Fstrt=Dis "},
    {"21", "SPI=Ena:Fstrt=Ena "},
};

constexpr FuseText kAt90sRcenTexts[] = {
    {"00", "SPI=Dis:Rcen=Dis "},
    {"01", "SPI=Dis:Rcen=Ena "},
    {"20", "SPI=Ena:Rcen=Dis "},
    {"21", "SPI=Ena:Rcen=Ena "},
};

// The SPI codes run opposite ways in the two families with fuses. AT89S parts have the
// SPI fuse alone.
constexpr FuseFrames kAt89sFuses{{"0000", "0001", 20}, std::nullopt};
constexpr FuseFrames kAt90sFuses{{"0001", "0000", 50}, FuseFrame{"0003", "0002", 20}};

constexpr std::int32_t kEndBufferAddresses[] = {0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x2FFF, 0x3FFF,
                                                0x4FFF, 0x5FFF, 0x6FFF, 0x7FFF, 0x8FFF};
static_assert(std::size(kEndBufferAddresses) == EndBufferTexts.size());

ChipTable MakeBuiltIn() {
    // In the order of the chip list. End addresses are the last address included. The
    // generic entry has no signature, keeps the family when the CPU search lands on it,
    // and leaves the blank-check end to the End Buffer list.
    std::vector<ChipEntry> chips = {
        {"AT89C1051", kFamilyAT89CX051, kFamilyAT89CX051, "11FF", 0x03FF, 0x03FF, 0x03FF},
        {"AT89C2051", kFamilyAT89CX051, kFamilyAT89CX051, "21FF", 0x07FF, 0x07FF, 0x07FF},
        {"AT89C4051", kFamilyAT89CX051, kFamilyAT89CX051, "41FF", 0x0FFF, 0x0FFF, 0x0FFF},
        {"AT89C51", kFamilyAT89C5X, kFamilyAT89C5X, "51FF", 0x0FFF, 0x0FFF, 0x0FFF},
        {"AT89C52", kFamilyAT89C5X, kFamilyAT89C5X, "52FF", 0x1FFF, 0x1FFF, 0x1FFF},
        {"AT89C55", kFamilyAT89C5X, kFamilyAT89C5X, "55FF", 0x4FFF, 0x4FFF, 0x4FFF},
        {"AT89S8252", kFamilyAT89S, kFamilyAT89S, "72FF", 0x1FFF, 0x1FFF, 0x1FFF},
        {"AT89S53", kFamilyAT89S, kFamilyAT89S, "53FF", 0x2FFF, 0x2FFF, 0x2FFF},
        {"AT90S2313", kFamilyAT90S, kFamilyAT90S, "9101", 0x07FF, 0x07FF, 0x07FF},
        {"AT90S8535", kFamilyAT90S, kFamilyAT90S, "9303", 0x1FFF, 0x1FFF, 0x1FFF},
        {"AT90S1200", kFamilyAT90S, kFamilyAT90S, "9001", 0x03FF, 0x03FF, 0x03FF, "RCEN", kAt90sRcenTexts},
        {"ATXXXXXX", kFamilyGeneric, std::nullopt, std::nullopt, 0x0001, std::nullopt, 0x0001},
    };
    // The generic family enables every control and has the End Buffer list instead of an
    // algorithm of its own; it programs no fuses.
    std::vector<FamilyEntry> families = {
        {kFamilyAT89CX051, 0, {false, false, false, false}, std::nullopt, {}},
        {kFamilyAT89C5X, 1, {true, false, false, false}, std::nullopt, {}},
        {kFamilyAT89S, 2, {true, true, false, false}, kAt89sFuses, kAt89sFuseTexts},
        {kFamilyAT90S, 3, {false, true, true, false}, kAt90sFuses, kAt90sFstrtTexts},
        {kFamilyGeneric, std::nullopt, {true, true, true, true}, std::nullopt, {}},
    };
    return ChipTable{std::move(chips), std::move(families)};
}

}  // namespace

const ChipTable& BuiltInChips() {
    static const ChipTable table = MakeBuiltIn();
    return table;
}

const FamilyEntry* ChipTable::family(std::uint8_t id) const {
    for (const FamilyEntry& entry : families)
        if (entry.id == id) return &entry;
    return nullptr;
}

std::optional<int> ChipTable::chipByName(std::string_view name) const {
    for (int chip = 0; chip < size(); ++chip) {
        const std::string_view text = (*this)[chip].listText;
        if (text.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < text.size(); ++i) same = UpperAscii(name[i]) == UpperAscii(text[i]);
        if (same) return chip;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> ChipTable::familyOfChip(int chip) const {
    if (!contains(chip)) return std::nullopt;
    return (*this)[chip].familyChosen;
}

std::optional<std::uint8_t> ChipTable::familyOfDetectedChip(int chip) const {
    if (!contains(chip)) return std::nullopt;
    return (*this)[chip].familyDetected;
}

std::optional<int> ChipTable::algorithmOfFamily(std::uint8_t id) const {
    const FamilyEntry* entry = family(id);
    return entry ? entry->algorithm : std::nullopt;
}

std::optional<char> ChipTable::digitOfFamily(std::uint8_t id) const {
    const auto algorithm = algorithmOfFamily(id);
    if (!algorithm) return std::nullopt;
    return AlgorithmDigit(*algorithm);
}

std::optional<FamilyControls> ChipTable::controlsOfFamily(std::uint8_t id) const {
    const FamilyEntry* entry = family(id);
    if (!entry) return std::nullopt;
    return entry->controls;
}

const FuseFrames* ChipTable::fusesOfFamily(std::uint8_t id) const {
    const FamilyEntry* entry = family(id);
    return entry && entry->fuses ? &*entry->fuses : nullptr;
}

std::int32_t ChipTable::readEndAddress(int chip) const {
    if (!contains(chip)) return 1;
    return (*this)[chip].readEnd;
}

std::optional<std::int32_t> ChipTable::blankEndAddress(int chip) const {
    if (!contains(chip)) return std::nullopt;
    return (*this)[chip].blankEnd;
}

std::uint16_t ChipTable::saveEndAddress(int chip) const {
    if (!contains(chip)) return 1;
    return (*this)[chip].saveEnd;
}

std::string_view ChipTable::secondFuseName(int chip) const {
    if (!contains(chip)) return kDefaultSecondFuseName;
    return (*this)[chip].secondFuseName;
}

std::optional<int> ChipTable::chipOfSignature(std::string_view reply) const {
    if (reply.empty()) return std::nullopt;
    // The codes are searched as one text in list order, as the programmer's own list is:
    // only a match on a code's own four characters names a chip ("FF21" straddles the
    // codes of two chips and names neither), and a reply cut short names the first code
    // it begins.
    std::string codes;
    std::vector<int> owners;
    for (int chip = 0; chip < size(); ++chip) {
        if (const auto& signature = (*this)[chip].signature) {
            codes += *signature;
            owners.push_back(chip);
        }
    }
    const std::size_t position = codes.find(reply);
    if (position == std::string::npos || position % 4 != 0) return std::nullopt;
    return owners[position / 4];
}

std::span<const FuseText> ChipTable::fuseStatusTexts(int chip, std::uint8_t id) const {
    const FamilyEntry* entry = family(id);
    if (!entry || entry->fuseStatus.empty()) return {};
    if (contains(chip) && (*this)[chip].familyChosen == id && !(*this)[chip].fuseStatus.empty())
        return (*this)[chip].fuseStatus;
    return entry->fuseStatus;
}

std::optional<std::int32_t> EndBufferAddress(int listPosition) {
    if (listPosition < 0 || listPosition >= static_cast<int>(std::size(kEndBufferAddresses)))
        return std::nullopt;
    return kEndBufferAddresses[listPosition];
}

char AlgorithmDigit(int algoPosition) { return static_cast<char>('1' + algoPosition); }

}  // namespace tolvik
