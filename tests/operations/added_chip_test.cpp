// SPDX-License-Identifier: GPL-3.0-or-later
// A chip the program does not ship with: one row added to a copy of the chip table is all
// that the operations and the virtual programmer need to find it, program it and read it
// back. Both run in memory on that copy; the built-in table stays as it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "hexfile/hex_writer.h"
#include "operations/cpu_search.h"
#include "operations/fuse_programming.h"
#include "operations/read_device.h"
#include "operations/save_image.h"
#include "operations/transfer.h"
#include "support/fake_clock.h"
#include "support/fake_window.h"
#include "support/programmer_line.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

using Lines = std::vector<std::string>;

// A second fuse under a name of its own, with the fuse box's texts to match.
constexpr FuseText kXtalTexts[] = {
    {"00", "SPI=Dis:Xtal=Dis "},
    {"01", "SPI=Dis:Xtal=Ena "},
    {"20", "SPI=Ena:Xtal=Dis "},
    {"21", "SPI=Ena:Xtal=Ena "},
};

struct AddedChip {
    const char* what;
    ChipEntry row;
    int algo;             // the algorithm entry the search selects
    const char* fusebox;  // what the search shows of a chip as shipped (SPI enabled)
    const char* caption;  // the second fuse's name
    Lines fuseLines;      // programming the fuses: one step per fuse of the family
};

void PrintTo(const AddedChip& c, std::ostream* os) { *os << c.what; }

// Both are 6 KiB, a size no built-in chip has, so that a read or a save that took the end
// address of another row shows.
const AddedChip kAddedChips[] = {
    {"AT89S family", {"AT89S6051", Family::AT89S, Family::AT89S, "62FF", 0x17FF, 0x17FF, 0x17FF}, 2, "SPI=Enabled ",
     "FSTRT", {"Fuse", "Pass."}},
    {"AT90S family, second fuse named apart",
     {"AT90S6000", Family::AT90S, Family::AT90S, "9606", 0x17FF, 0x17FF, 0x17FF, "XTAL", kXtalTexts}, 3,
     "SPI=Ena:Xtal=Dis ", "XTAL", {"Fuse", "Pass.", "Pass."}},
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AddedChipTest : public ::testing::TestWithParam<AddedChip> {
protected:
    AddedChipTest() {
        window.chips = &chips;
        window.port = "COM1";
        window.onPump = [this] { line.pumped(); };
        line.attach(context);
    }

    static ChipTable WithAddedRow() {
        ChipTable table = BuiltInChips();
        table.chips.push_back(GetParam().row);
        return table;
    }

    const ChipTable chips = WithAddedRow();
    const int added = kChipCount;  // behind the built-in rows
    std::unique_ptr<emu::VirtualProgrammer> owned = std::make_unique<emu::VirtualProgrammer>(chips, added);
    emu::VirtualProgrammer* programmer = owned.get();
    test::FakeWindow window;
    ProgrammerState state;
    test::ProgrammerLine line{std::move(owned)};
    test::FakeClock clock;
    OperationContext context{window, line, clock, state, chips};
    test::PumpsSeenBy pumps{window, clock};
    test::TempFolder m_folder;
    const std::string m_programFile = m_folder.file("added-chip.hex");
    const std::string m_savedFile = m_folder.file("added-chip-read.hex");
};

TEST_P(AddedChipTest, IsFoundProgrammedAndReadBack) {
    const AddedChip& c = GetParam();
    ASSERT_EQ(programmer->memory().size(), 0x1800u);

    window.run(RunCpuSearch, context);
    EXPECT_EQ(window.cpubox, added);
    EXPECT_EQ(state.DeviceFamily, c.row.family);
    EXPECT_EQ(window.algo, c.algo);
    EXPECT_EQ(window.fuseStatus, c.fusebox);
    EXPECT_EQ(window.secondFuse, c.caption);
    ASSERT_EQ(window.cpubox, added);

    // The whole chip, every byte different from its neighbours and none erased.
    auto image = std::make_unique<MemoryImage>();
    for (unsigned a = 0; a <= 0x17FF; ++a)
        (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 13 + 7);
    WriteHexFile(m_programFile, *image, 0x17FF);
    window.file = m_programFile;
    window.loadedByteCount = 0x1800;

    window.run(RunProgram, context);
    EXPECT_EQ(window.status(), (Lines{"Program:", "Pass."}));
    bool same = true;
    for (unsigned a = 0; same && a <= 0x17FF; ++a)
        same = programmer->memory()[a] == (*image)[static_cast<std::uint16_t>(a)];
    EXPECT_TRUE(same) << "the chip does not hold the file";

    // The read takes the row's end, not a byte more; the save writes what it took.
    constexpr std::uint8_t kUntouched = 0x5A;
    for (unsigned a = 0; a <= 0x1800; ++a) state.CodeImage[static_cast<std::uint16_t>(a)] = kUntouched;
    window.saveAnswers = {m_savedFile};
    window.run(RunRead, context);
    EXPECT_EQ(state.EndAddress, 0x17FF);
    EXPECT_EQ(state.CodeImage[0x17FF], (*image)[0x17FF]);
    EXPECT_EQ(state.CodeImage[0x1800], kUntouched);
    EXPECT_EQ(Contents(m_savedFile), Contents(m_programFile));
}

// The fuses the chip's family has are set by their frames, and the next search shows them
// under the chip's own texts.
TEST_P(AddedChipTest, TakesItsFamilysFuses) {
    const AddedChip& c = GetParam();
    const bool secondFuse = c.row.family == Family::AT90S;
    window.run(RunCpuSearch, context);
    ASSERT_EQ(window.cpubox, added);

    window.fuses.spiEnabled = false;
    window.fuses.secondEnabled = true;
    window.run(RunFuseProgramming, context);
    EXPECT_EQ(window.status(), c.fuseLines);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(programmer->spiEnabled());
    EXPECT_EQ(programmer->secondFuseEnabled(), secondFuse);

    window.run(RunCpuSearch, context);
    EXPECT_EQ(window.fuseStatus, secondFuse ? "SPI=Dis:Xtal=Ena " : "SPI=Disabled ");
}

INSTANTIATE_TEST_SUITE_P(OneRowMore, AddedChipTest, ::testing::ValuesIn(kAddedChips));

}  // namespace
}  // namespace tolvik
