// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of every format, side by side: each refusal names the place in the file, says
// what is wrong with the address where the data lands, and the chip's range when it
// matters. And the strict reading of Intel HEX puts data behind segment and linear bases
// where srec_cat puts it.
#include "formats/firmware_check.h"

#include <gtest/gtest.h>

#include <set>

#include "device/chip_table.h"
#include "format_test_support.h"
#include "formats/binary_format.h"
#include "formats/intel_hex_strict.h"
#include "formats/srecord_reader.h"

namespace tolvik {
namespace {

const ChipMemory kAT89C55{"AT89C55", 0x5000};
const char* const kEnd = ":00000001FF\n";

// "line 2 puts data ...": the place and the problem as one text, or "" for none.
std::string ProblemOf(const Firmware& firmware, const std::optional<ChipMemory>& memory) {
    const auto problem = CheckFirmware(firmware, memory);
    if (!problem) return "";
    const std::string place = problem->place.text();
    return place.empty() ? problem->text : place + " " + problem->text;
}

TEST(FirmwareCheck, EveryFormatSaysWhereItsDataLandsBeyondTheChip) {
    const struct {
        const char* what;
        Firmware firmware;
        std::optional<ChipMemory> memory;
        const char* refusal;
    } cases[] = {
        {"Intel HEX behind a segment base", ReadIntelHexStrict(":02000002F0000C\n:0100000011EE\n" + std::string(kEnd)),
         kAT89C55, "line 2 puts data at F0000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"Intel HEX behind a linear base", ReadIntelHexStrict(":020000040001F9\n:0100000011EE\n" + std::string(kEnd)),
         kAT89C55, "line 2 puts data at 10000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"Intel HEX with no chip known yet", ReadIntelHexStrict(":020000040001F9\n:0100000011EE\n" + std::string(kEnd)),
         std::nullopt, "line 2 puts data at 10000H, beyond 64 KiB"},
        {"Intel HEX past the chip", ReadIntelHexStrict(":01500000119E\n" + std::string(kEnd)), kAT89C55,
         "line 1 puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"S-record past the chip", ReadSRecords("S1040000AA51\nS104F00011FA\nS9030000FC\n"), kAT89C55,
         "line 2 puts data at F000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"S-record past the code space", ReadSRecords("S2050100001FDA\n"), kAT89C55,
         "line 1 puts data at 10000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"raw binary past the chip", ReadBinary(std::string(0x5010, '\x22'), 0), kAT89C55,
         "offset 5000H puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"raw binary at an offset", ReadBinary(std::string(0x20, '\x22'), 0x4FF0), kAT89C55,
         "offset 0010H puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"S-records over one address", ReadSRecords("S10500101122B7\nS105001055AAEB\nS9030000FC\n"), kAT89C55,
         "line 2 gives 0010H the byte 55 where line 1 gave it 11"},
        {"no data", ReadSRecords("S0030000FC\n"), kAT89C55, "holds no data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProblemOf(c.firmware, c.memory), c.refusal);
    }
}

// Each base is honoured where the data still lands on the chip: at base and address, as
// srec_cat puts it, and sent from there.
TEST(FirmwareCheck, SegmentAndLinearBasesPutTheDataWhereSrecCatDoes) {
    const struct {
        const char* what;
        std::string text;
        std::uint32_t at;
        const char* sentAddress;
    } cases[] = {
        // Segment 0100H: 0100H x 16 = 1000H, below 64 KiB.
        {"a segment base", ":020000020100FB\n:080000004142434445464748D4\n", 0x1000, "1000"},
        {"a linear base of 0", ":020000040000FA\n:080010004142434445464748C4\n", 0x0010, "0010"},
        {"a segment base of 0", ":020000020000FC\n:080020004142434445464748B4\n", 0x0020, "0020"},
        {"a segment base and an address", ":020000020010EC\n:080008004142434445464748CC\n", 0x0108, "0108"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Firmware firmware = ReadIntelHexStrict(c.text + kEnd);
        EXPECT_EQ(ProblemOf(firmware, kAT89C55), "");
        for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(firmware.at(c.at + k), 0x41 + k) << k;
        EXPECT_EQ(firmware.byteCount(), 8u);
        ASSERT_TRUE(firmware.hexRecords());
        ASSERT_EQ(firmware.hexRecords()->size(), 1u);
        EXPECT_EQ(firmware.hexRecords()->front().record.AddressText, c.sentAddress);
        EXPECT_EQ(firmware.hexRecords()->front().record.PairTexts.front(), "41");
        EXPECT_EQ(firmware.hexRecords()->front().line, 2);
    }
    // A base takes its two bytes.
    EXPECT_THROW(ReadIntelHexStrict(":03000004000100F8\n" + std::string(kEnd)), HexLineError);
}

// A file that gives bytes again, each the same, keeps them where it first gave them: the
// command line sends such a record once, and what the checks name is the first place.
TEST(FirmwareCheck, ARecordThatOnlyRepeatsBytesAlreadyGivenIsKeptOnce) {
    const struct {
        const char* what;
        std::string text;
        std::vector<int> sentLines;
        std::uint64_t repeated;
        const char* refusal;
    } cases[] = {
        {"the same records again", ":020000001122CB\n:0100020033CA\n:020000001122CB\n:0100020033CA\n", {1, 2}, 2, ""},
        {"a record inside one given before", ":020000001122CB\n:0100000011EE\n", {1}, 1, ""},
        {"a record that also gives a new byte", ":020000001122CB\n:02000100224497\n", {1, 2}, 0, ""},
        {"a repeat that gives another byte", ":020000001122CB\n:020000001122CB\n:02000000115598\n", {1, 3}, 1,
         "line 3 gives 0001H the byte 55 where line 1 gave it 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Firmware firmware = ReadIntelHexStrict(c.text + kEnd);
        EXPECT_EQ(ProblemOf(firmware, kAT89C55), c.refusal);
        EXPECT_EQ(firmware.repeatedPieces(), c.repeated);
        ASSERT_TRUE(firmware.hexRecords());
        std::vector<int> lines;
        for (const auto& lined : *firmware.hexRecords()) lines.push_back(lined.line);
        EXPECT_EQ(lines, c.sentLines);
    }
    // The other readers keep no piece for a repeat either: the places stay the file's first.
    const Firmware srec = ReadSRecords("S10500101122B7\nS104001233B6\nS10500101122B7\nS9030000FC\n");
    EXPECT_EQ(srec.ranges(), (std::vector<AddressRange>{{0x10, 2}, {0x12, 1}}));
    EXPECT_EQ(srec.placeOf(0x11).text(), "line 1");
    EXPECT_EQ(srec.repeatedPieces(), 1u);
}

// Every chip of the table against an ELF for each machine, as the front ends check it:
// the AT89 families run 8051 code, the AT90S family AVR code, and the generic entry
// takes any file. A family's machine left out or wrong shows in its own rows.
TEST(FirmwareCheck, EveryFamilyTakesTheElfOfItsOwnMachineOnly) {
    constexpr std::uint16_t k8051 = 165, kAvr = 83, kStm8 = 186;
    const auto expected = [](Family family) -> std::optional<std::uint16_t> {
        switch (family) {
            case Family::AT89CX051:
            case Family::AT89C5X:
            case Family::AT89S: return k8051;
            case Family::AT90S: return kAvr;
            default: return std::nullopt;
        }
    };
    const ChipTable chips = BuiltInChips();
    std::set<Family> seen;
    for (const ChipEntry& chip : chips.chips) {
        seen.insert(chip.family);
        const FamilyEntry* family = chips.family(chip.family);
        ASSERT_NE(family, nullptr) << chip.name;
        for (const std::uint16_t machine : {std::uint16_t{0}, k8051, kAvr, kStm8}) {
            Firmware firmware;
            firmware.setMachine(machine);
            const auto problem = CheckMachine(firmware, family->elfMachine, std::string(chip.name));
            const auto own = expected(chip.family);
            const bool taken = machine == 0 || !own || machine == *own;
            EXPECT_EQ(!problem, taken) << chip.name << " with an ELF for machine " << machine;
            if (problem && own) {
                EXPECT_EQ(problem->text, "is an ELF file for " + MachineName(machine) + ", but " +
                                             std::string(chip.name) + " runs " + MachineName(*own) + " code");
            }
        }
    }
    EXPECT_EQ(seen, (std::set<Family>{Family::AT89CX051, Family::AT89C5X, Family::AT89S, Family::AT90S,
                                      Family::Generic}));
}

}  // namespace
}  // namespace tolvik
