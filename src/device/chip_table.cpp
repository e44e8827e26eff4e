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
constexpr FuseFrames kAt89sFuses{.spi = {.on = "0000", .off = "0001", .pauseMs = 20}, .second = std::nullopt};
constexpr FuseFrames kAt90sFuses{.spi = {.on = "0001", .off = "0000", .pauseMs = 50},
                                 .second = FuseFrame{.on = "0003", .off = "0002", .pauseMs = 20}};

constexpr std::int32_t kEndBufferAddresses[] = {0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x2FFF, 0x3FFF,
                                                0x4FFF, 0x5FFF, 0x6FFF, 0x7FFF, 0x8FFF};
static_assert(std::size(kEndBufferAddresses) == EndBufferTexts.size());

// The ELF machine numbers (e_machine) of the two architectures.
constexpr std::uint16_t kElf8051 = 165;
constexpr std::uint16_t kElfAvr = 83;

// Each row in the order of the chip list; end addresses are the last address included.
// The generic entry has no signature, keeps the family when the CPU search lands on it,
// and leaves the blank-check end to the End Buffer list.
ChipTable MakeBuiltIn() {
    std::vector<ChipEntry> chips = {
        {.name = "AT89C1051", .family = Family::AT89CX051, .familyDetected = Family::AT89CX051,
         .signature = "11FF", .readEnd = 0x03FF, .blankEnd = 0x03FF, .saveEnd = 0x03FF},
        {.name = "AT89C2051", .family = Family::AT89CX051, .familyDetected = Family::AT89CX051,
         .signature = "21FF", .readEnd = 0x07FF, .blankEnd = 0x07FF, .saveEnd = 0x07FF},
        {.name = "AT89C4051", .family = Family::AT89CX051, .familyDetected = Family::AT89CX051,
         .signature = "41FF", .readEnd = 0x0FFF, .blankEnd = 0x0FFF, .saveEnd = 0x0FFF},
        {.name = "AT89C51", .family = Family::AT89C5X, .familyDetected = Family::AT89C5X,
         .signature = "51FF", .readEnd = 0x0FFF, .blankEnd = 0x0FFF, .saveEnd = 0x0FFF},
        {.name = "AT89C52", .family = Family::AT89C5X, .familyDetected = Family::AT89C5X,
         .signature = "52FF", .readEnd = 0x1FFF, .blankEnd = 0x1FFF, .saveEnd = 0x1FFF},
        {.name = "AT89C55", .family = Family::AT89C5X, .familyDetected = Family::AT89C5X,
         .signature = "55FF", .readEnd = 0x4FFF, .blankEnd = 0x4FFF, .saveEnd = 0x4FFF},
        {.name = "AT89S8252", .family = Family::AT89S, .familyDetected = Family::AT89S,
         .signature = "72FF", .readEnd = 0x1FFF, .blankEnd = 0x1FFF, .saveEnd = 0x1FFF},
        {.name = "AT89S53", .family = Family::AT89S, .familyDetected = Family::AT89S,
         .signature = "53FF", .readEnd = 0x2FFF, .blankEnd = 0x2FFF, .saveEnd = 0x2FFF},
        {.name = "AT90S2313", .family = Family::AT90S, .familyDetected = Family::AT90S,
         .signature = "9101", .readEnd = 0x07FF, .blankEnd = 0x07FF, .saveEnd = 0x07FF},
        {.name = "AT90S8535", .family = Family::AT90S, .familyDetected = Family::AT90S,
         .signature = "9303", .readEnd = 0x1FFF, .blankEnd = 0x1FFF, .saveEnd = 0x1FFF},
        // The only part whose second fuse is RCEN, with fuse texts of its own.
        {.name = "AT90S1200", .family = Family::AT90S, .familyDetected = Family::AT90S,
         .signature = "9001", .readEnd = 0x03FF, .blankEnd = 0x03FF, .saveEnd = 0x03FF,
         .secondFuseName = "RCEN", .fuseStatus = kAt90sRcenTexts},
        {.name = "ATXXXXXX", .family = Family::Generic, .familyDetected = std::nullopt,
         .signature = std::nullopt, .readEnd = 0x0001, .blankEnd = std::nullopt, .saveEnd = 0x0001},
    };
    // The generic family enables every control and has the End Buffer list instead of an
    // algorithm of its own; it programs no fuses.
    std::vector<FamilyEntry> families = {
        {.id = Family::AT89CX051,
         .algorithm = Algorithm::AT89CX051,
         .controls = {.lock3 = false, .spi = false, .secondFuse = false, .endBuffer = false},
         .fuses = std::nullopt,
         .fuseStatus = {},
         .elfMachine = kElf8051},
        {.id = Family::AT89C5X,
         .algorithm = Algorithm::AT89C5X,
         .controls = {.lock3 = true, .spi = false, .secondFuse = false, .endBuffer = false},
         .fuses = std::nullopt,
         .fuseStatus = {},
         .elfMachine = kElf8051},
        {.id = Family::AT89S,
         .algorithm = Algorithm::AT89SXXXX,
         .controls = {.lock3 = true, .spi = true, .secondFuse = false, .endBuffer = false},
         .fuses = kAt89sFuses,
         .fuseStatus = kAt89sFuseTexts,
         .elfMachine = kElf8051},
        {.id = Family::AT90S,
         .algorithm = Algorithm::AT90SXXXX,
         .controls = {.lock3 = false, .spi = true, .secondFuse = true, .endBuffer = false},
         .fuses = kAt90sFuses,
         .fuseStatus = kAt90sFstrtTexts,
         .elfMachine = kElfAvr},
        {.id = Family::Generic,
         .algorithm = std::nullopt,
         .controls = {.lock3 = true, .spi = true, .secondFuse = true, .endBuffer = true},
         .fuses = std::nullopt,
         .fuseStatus = {}},
    };
    return ChipTable{std::move(chips), std::move(families)};
}

}  // namespace

const ChipTable& BuiltInChips() {
    static const ChipTable table = MakeBuiltIn();
    return table;
}

const ChipEntry* ChipTable::at(int position) const {
    return position >= 0 && position < size() ? &chips[static_cast<std::size_t>(position)] : nullptr;
}

int ChipTable::positionOf(const ChipEntry* chip) const {
    if (chip == nullptr || chips.empty() || chip < chips.data() || chip >= chips.data() + chips.size()) return -1;
    return static_cast<int>(chip - chips.data());
}

const FamilyEntry* ChipTable::family(Family id) const {
    for (const FamilyEntry& entry : families)
        if (entry.id == id) return &entry;
    return nullptr;
}

const ChipEntry* ChipTable::chipByName(std::string_view name) const {
    for (const ChipEntry& chip : chips) {
        if (chip.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i) same = UpperAscii(name[i]) == UpperAscii(chip.name[i]);
        if (same) return &chip;
    }
    return nullptr;
}

std::optional<Family> ChipTable::familyOfChip(const ChipEntry* chip) const {
    if (!chip) return std::nullopt;
    return chip->family;
}

std::optional<Family> ChipTable::familyOfDetectedChip(const ChipEntry* chip) const {
    if (!chip) return std::nullopt;
    return chip->familyDetected;
}

std::optional<Algorithm> ChipTable::algorithmOfFamily(Family id) const {
    const FamilyEntry* entry = family(id);
    return entry ? entry->algorithm : std::nullopt;
}

std::optional<char> ChipTable::digitOfFamily(Family id) const {
    const auto algorithm = algorithmOfFamily(id);
    if (!algorithm) return std::nullopt;
    return AlgorithmDigit(*algorithm);
}

std::optional<FamilyControls> ChipTable::controlsOfFamily(Family id) const {
    const FamilyEntry* entry = family(id);
    if (!entry) return std::nullopt;
    return entry->controls;
}

const FuseFrames* ChipTable::fusesOfFamily(Family id) const {
    const FamilyEntry* entry = family(id);
    return entry && entry->fuses ? &*entry->fuses : nullptr;
}

std::int32_t ChipTable::readEndAddress(const ChipEntry* chip) const { return chip ? chip->readEnd : 1; }

std::optional<std::int32_t> ChipTable::blankEndAddress(const ChipEntry* chip) const {
    return chip ? chip->blankEnd : std::nullopt;
}

std::uint16_t ChipTable::saveEndAddress(const ChipEntry* chip) const { return chip ? chip->saveEnd : 1; }

std::string_view ChipTable::secondFuseName(const ChipEntry* chip) const {
    return chip ? chip->secondFuseName : kDefaultSecondFuseName;
}

const ChipEntry* ChipTable::chipOfSignature(std::string_view reply) const {
    if (reply.empty()) return nullptr;
    // The codes are searched as one text in list order, as the programmer's own list is:
    // only a match on a code's own four characters names a chip ("FF21" straddles the
    // codes of two chips and names neither), and a reply cut short names the first code
    // it begins.
    std::string codes;
    std::vector<const ChipEntry*> owners;
    for (const ChipEntry& chip : chips) {
        if (chip.signature) {
            codes += *chip.signature;
            owners.push_back(&chip);
        }
    }
    const std::size_t position = codes.find(reply);
    if (position == std::string::npos || position % 4 != 0) return nullptr;
    return owners[position / 4];
}

std::span<const FuseText> ChipTable::fuseStatusTexts(const ChipEntry* chip, Family id) const {
    const FamilyEntry* entry = family(id);
    if (!entry || entry->fuseStatus.empty()) return {};
    if (chip && chip->family == id && !chip->fuseStatus.empty()) return chip->fuseStatus;
    return entry->fuseStatus;
}

std::optional<std::int32_t> EndBufferAddress(int listPosition) {
    if (listPosition < 0 || listPosition >= static_cast<int>(std::size(kEndBufferAddresses)))
        return std::nullopt;
    return kEndBufferAddresses[listPosition];
}

std::optional<Algorithm> AlgorithmAt(int position) {
    if (position < 0 || position >= static_cast<int>(kAlgorithms.size())) return std::nullopt;
    return kAlgorithms[static_cast<std::size_t>(position)];
}

}  // namespace tolvik
