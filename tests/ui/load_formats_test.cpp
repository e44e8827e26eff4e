// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Load of S-record, raw binary and ELF files, against the virtual programmer:
// they go through the command line's readers and checks, are sent as the records of an
// Intel HEX file of the same data, and a refusal is one box naming the file, the place and
// what is wrong.
#include <cstdlib>

#include "support/shell.h"
#include "ui/emulator_window_fixture.h"

namespace tolvik::test {
namespace {

class LoadFormatsTest : public EmulatorWindowTest {
protected:
    void SetUp() override {
        for (const char* tool : {"srec_cat", "objcopy"})
            ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
                << tool << " is missing: run scripts/install-deps";
    }

    // What a Program of `file`, loaded into the window, puts on the line.
    std::string programmed(const std::string& file) {
        load(file);
        form->progbutton->click();
        EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."})) << file;
        return finish().received;
    }
};

TEST_F(LoadFormatsTest, EveryFormatSendsWhatItsIntelHexFileSends) {
    const std::string hex = path("fw.hex");
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x80 -repeat-data 0x12 0x34 0x56 -generate 0x100 0x110 -constant 0x7E -o " +
                      hex + " -intel -output-block-size=16"));
    ASSERT_TRUE(Shell("srec_cat " + hex + " -intel -o " + path("fw.s19") + " -motorola"));
    ASSERT_TRUE(Shell("cp " + path("fw.s19") + " " + path("fw.firmware")));  // no suffix that says
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + hex + " " + path("fw.elf")));
    startWithChip("AT89C2051");
    const std::string reference = programmed(hex);
    ASSERT_FALSE(reference.empty());
    for (const std::string name : {"fw.s19", "fw.firmware", "fw.elf"}) {
        SCOPED_TRACE(name);
        start("AT89C2051");
        chooseChip("AT89C2051");
        EXPECT_EQ(Shown(programmed(path(name))), Shown(reference));
        EXPECT_EQ(form->state().LoadedByteCount, 0x80 + 0x10);
        EXPECT_EQ(form->state().CodeImage[0x0100], 0x7E);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(LoadFormatsTest, ARefusedFileIsOneBoxAndNothingIsSent) {
    writeFile("twice.srec", "S10500101122B7\r\nS105001055AAEB\r\nS9030000FC\r\n");
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x40 -constant 0x11 -o " + path("base.hex") + " -intel"));
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + path("base.hex") + " " + path("base.elf")));
    std::ifstream in(path("base.elf"), std::ios::binary);
    std::string x86((std::istreambuf_iterator<char>(in)), {});
    x86[18] = 62;  // e_machine: x86-64
    x86[19] = 0;
    writeFile("x86.elf", x86);
    writeFile("big.bin", std::string(0x900, '\x5A'));

    const struct {
        const char* file;
        const char* box;
    } cases[] = {
        {"twice.srec", "\"twice.srec\" line 2 gives 0010H the byte 55 where line 1 gave it 11"},
        {"x86.elf", "\"x86.elf\" is an ELF file for x86-64, but AT90S2313 runs AVR code"},
        {"big.bin", "\"big.bin\" offset 0800H puts data at 0800H, beyond the memory of AT90S2313 (2048 bytes, "
                    "0000H to 07FFH)"},
    };
    startWithChip("AT90S2313");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        messages.shown.clear();
        load(path(c.file));
        EXPECT_EQ(messages.shown, (std::vector<std::string>{c.box}));
        EXPECT_EQ(form->state().LoadedByteCount, 0);
        // A click reads it again, and refuses it again before anything goes out.
        form->progbutton->click();
        EXPECT_EQ(messages.shown, (std::vector<std::string>{c.box, c.box}));
        EXPECT_EQ(log(), (std::vector<std::string>{"status:"}));
    }
    EXPECT_EQ(transcript().received, "");
}

}  // namespace
}  // namespace tolvik::test
