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
// A chip is named by its position in the chip list, as the window's list shows it; a
// negative position means that no entry is selected. Lookups that return std::optional
// give std::nullopt for "no change": the caller then leaves its variable as it is.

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

// Families, as held in DeviceFamily. 0 means no chip has been chosen or detected yet.
inline constexpr std::uint8_t kNoFamily = 0;
inline constexpr std::uint8_t kFamilyAT89CX051 = 1;
inline constexpr std::uint8_t kFamilyAT89C5X = 2;
inline constexpr std::uint8_t kFamilyAT89S = 3;
inline constexpr std::uint8_t kFamilyAT90S = 4;
inline constexpr std::uint8_t kFamilyGeneric = 5;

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
    std::uint8_t id;                       // as held in DeviceFamily
    std::optional<int> algorithm;          // its entry in the algorithm list; none for the generic
    FamilyControls controls;
    std::optional<FuseFrames> fuses;       // the fuses it has to program
    std::span<const FuseText> fuseStatus;  // what its fuse status replies show
};

struct ChipEntry {
    std::string_view listText;                  // as shown in the chip list
    std::uint8_t familyChosen;                  // the family a choice by hand gives
    std::optional<std::uint8_t> familyDetected; // the family the CPU search gives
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
    std::vector<ChipEntry> chips;       // in the order of the chip list
    std::vector<FamilyEntry> families;

    int size() const { return static_cast<int>(chips.size()); }
    bool contains(int chip) const { return chip >= 0 && chip < size(); }
    const ChipEntry& operator[](int chip) const { return chips[static_cast<std::size_t>(chip)]; }

    const FamilyEntry* family(std::uint8_t id) const;

    // The chip of a name in any case, as typed on a command line; none for an unknown name.
    std::optional<int> chipByName(std::string_view name) const;

    std::optional<std::uint8_t> familyOfChip(int chip) const;
    std::optional<std::uint8_t> familyOfDetectedChip(int chip) const;
    std::optional<int> algorithmOfFamily(std::uint8_t family) const;  // position in the algorithm list
    std::optional<char> digitOfFamily(std::uint8_t family) const;     // its algorithm's frame digit
    std::optional<FamilyControls> controlsOfFamily(std::uint8_t family) const;
    const FuseFrames* fusesOfFamily(std::uint8_t family) const;
    std::int32_t readEndAddress(int chip) const;  // 1 for no chip
    std::optional<std::int32_t> blankEndAddress(int chip) const;
    std::uint16_t saveEndAddress(int chip) const;  // 1 for no chip
    std::string_view secondFuseName(int chip) const;
    std::optional<int> chipOfSignature(std::string_view reply) const;
    // The fuse box's texts for a fuse status reply of `family` while `chip` is selected.
    std::span<const FuseText> fuseStatusTexts(int chip, std::uint8_t family) const;
};

const ChipTable& BuiltInChips();

// The algorithm list; AlgorithmNumber is the selected position plus one.
inline constexpr std::array<std::string_view, 4> AlgorithmNames = {"AT89CX051", "AT89C5X", "AT89SXXXX",
                                                                   "AT90SXXXX"};

// The End Buffer list, in list order. The first text really has a trailing blank.
inline constexpr std::array<std::string_view, 11> EndBufferTexts = {
    "03FF ", "07FF", "0FFF", "1FFF", "2FFF", "3FFF", "4FFF", "5FFF", "6FFF", "7FFF", "8FFF"};

// The end address of an End Buffer list position; none when nothing is selected.
std::optional<std::int32_t> EndBufferAddress(int listPosition);

// The digit sent in every command frame for a selected algorithm position: '1' to '4'
// for positions 0 to 3. Callers refuse to send anything while no position is selected.
char AlgorithmDigit(int algoPosition);

}  // namespace tolvik
