#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tolvik {

// Everything the program knows about a chip and its family lives in one ChipTable: the
// window's chip list, the CPU search, the operations and the virtual programmer all read
// the same rows. The built-in table is BuiltInChips(); a copy with a row more is all it
// takes to try another chip (the operations and the virtual programmer take the table
// they work with).
//
// A chip is its row, `const ChipEntry*`; nullptr stands for no chip chosen. The window's
// chip list shows the rows in table order, so a list position and a row convert both
// ways (ChipTable::at, positionOf). Lookups that return std::optional give std::nullopt
// for "no change": the caller then leaves its variable as it is.

// The positions of the built-in chip list.
inline constexpr int kAT89C1051 = 0;
inline constexpr int kAT89C2051 = 1;
inline constexpr int kAT89C4051 = 2;
inline constexpr int kAT89C51 = 3;
inline constexpr int kAT89C52 = 4;
inline constexpr int kAT89C55 = 5;
inline constexpr int kAT89S8252 = 6;
inline constexpr int kAT89S53 = 7;
inline constexpr int kAT90S2313 = 8;
inline constexpr int kAT90S8535 = 9;
inline constexpr int kAT90S1200 = 10;
inline constexpr int kGenericChip = 11;  // "ATXXXXXX"
inline constexpr int kChipCount = 12;

// A programming family, as held in DeviceFamily. None until a chip is chosen or detected.
enum class Family : std::uint8_t {
    None = 0,
    AT89CX051 = 1,  // AT89C1051, AT89C2051, AT89C4051
    AT89C5X = 2,    // AT89C51, AT89C52, AT89C55
    AT89S = 3,      // AT89S8252, AT89S53
    AT90S = 4,      // AT90S2313, AT90S8535, AT90S1200
    Generic = 5,    // "ATXXXXXX"
};

// An entry of the algorithm list: how the programmer is to treat the chip. Its digit goes
// near the end of every command frame.
enum class Algorithm : std::uint8_t { AT89CX051, AT89C5X, AT89SXXXX, AT90SXXXX };

// The algorithm list, in list order; AlgorithmNumber is the position plus one.
inline constexpr std::array<Algorithm, 4> kAlgorithms = {Algorithm::AT89CX051, Algorithm::AT89C5X,
                                                         Algorithm::AT89SXXXX, Algorithm::AT90SXXXX};
inline constexpr std::array<std::string_view, 4> AlgorithmNames = {"AT89CX051", "AT89C5X", "AT89SXXXX",
                                                                   "AT90SXXXX"};

// The algorithm's position in the list, its name there and the digit its frames carry
// ('1' to '4').
constexpr int AlgorithmPosition(Algorithm algorithm) { return static_cast<int>(algorithm); }
constexpr std::string_view AlgorithmName(Algorithm algorithm) { return AlgorithmNames[AlgorithmPosition(algorithm)]; }
constexpr char AlgorithmDigit(Algorithm algorithm) { return static_cast<char>('1' + AlgorithmPosition(algorithm)); }
// The algorithm at a list position; none outside the list (nothing selected).
std::optional<Algorithm> AlgorithmAt(int position);

// The name the fuse box's second fuse carries unless the chip names it otherwise.
inline constexpr std::string_view kDefaultSecondFuseName = "FSTRT";

// A fuse status reply and the text the fuse box shows for it (trailing blank included).
struct FuseText {
    std::string_view reply;
    std::string_view text;
};

// One fuse as the programmer sets it: the frame's parameter that turns it on, the one that
// turns it off, and the pause between CAN and the rest of the frame.
struct FuseFrame {
    std::string_view on;
    std::string_view off;
    int pauseMs;
};

struct FuseFrames {
    FuseFrame spi;
    std::optional<FuseFrame> second;  // FSTRT or RCEN
};

// Which controls a chip family enables. The End Buffer list belongs to the window alone
// (the operations never see it), so it is handed back for the window to show or hide.
struct FamilyControls {
    bool lock3;       // lock level 3
    bool spi;         // fuse programming and its SPI choice
    bool secondFuse;  // the choice for the second fuse
    bool endBuffer;   // the End Buffer list shown
};

struct FamilyEntry {
    Family id;                             // as held in DeviceFamily
    std::optional<Algorithm> algorithm;    // none for the generic family
    FamilyControls controls;
    std::optional<FuseFrames> fuses;       // the fuses it has to program
    std::span<const FuseText> fuseStatus;  // what its fuse status replies show
    // The machine an ELF file built for the family names (e_machine): 165 for the 8051,
    // 83 for AVR. None for the generic family, whose chip nobody knows.
    std::optional<std::uint16_t> elfMachine = std::nullopt;
};

struct ChipEntry {
    std::string_view name;                      // as shown in the chip list
    Family family;                              // the family a choice by hand gives
    std::optional<Family> familyDetected;       // the family the CPU search gives
    std::optional<std::string_view> signature;  // four characters, as the programmer replies
    std::int32_t readEnd;                       // last address read (inclusive)
    std::optional<std::int32_t> blankEnd;       // last address blank-checked
    std::uint16_t saveEnd;                      // the save end address
    std::string_view secondFuseName = kDefaultSecondFuseName;
    std::span<const FuseText> fuseStatus = {};  // its own fuse status texts; empty: the family's

    // The code memory, in bytes.
    std::size_t memorySize() const { return static_cast<std::size_t>(readEnd) + 1; }
};

struct ChipTable {
    std::vector<ChipEntry> chips;  // in the order of the chip list
    std::vector<FamilyEntry> families;

    int size() const { return static_cast<int>(chips.size()); }
    // The row at a chip list position, or nullptr outside the list (nothing selected).
    const ChipEntry* at(int position) const;
    // The list position of a row of this table, -1 for nullptr.
    int positionOf(const ChipEntry* chip) const;

    const FamilyEntry* family(Family id) const;

    // The chip of a name in any case, as typed on a command line; nullptr for an unknown name.
    const ChipEntry* chipByName(std::string_view name) const;

    std::optional<Family> familyOfChip(const ChipEntry* chip) const;
    std::optional<Family> familyOfDetectedChip(const ChipEntry* chip) const;
    std::optional<Algorithm> algorithmOfFamily(Family family) const;
    std::optional<char> digitOfFamily(Family family) const;  // its algorithm's frame digit
    std::optional<FamilyControls> controlsOfFamily(Family family) const;
    const FuseFrames* fusesOfFamily(Family family) const;
    std::int32_t readEndAddress(const ChipEntry* chip) const;  // 1 for no chip
    std::optional<std::int32_t> blankEndAddress(const ChipEntry* chip) const;
    std::uint16_t saveEndAddress(const ChipEntry* chip) const;  // 1 for no chip
    std::string_view secondFuseName(const ChipEntry* chip) const;
    const ChipEntry* chipOfSignature(std::string_view reply) const;
    // The fuse box's texts for a fuse status reply of `family` while `chip` is selected.
    std::span<const FuseText> fuseStatusTexts(const ChipEntry* chip, Family family) const;
};

const ChipTable& BuiltInChips();

// The End Buffer list, in list order. The first text really has a trailing blank.
inline constexpr std::array<std::string_view, 11> EndBufferTexts = {
    "03FF ", "07FF", "0FFF", "1FFF", "2FFF", "3FFF", "4FFF", "5FFF", "6FFF", "7FFF", "8FFF"};

// The end address of an End Buffer list position; none when nothing is selected.
std::optional<std::int32_t> EndBufferAddress(int listPosition);

}  // namespace tolvik
