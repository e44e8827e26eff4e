// SPDX-License-Identifier: GPL-3.0-or-later
// Extended segment and linear address records against tolvik-emu: the data goes where
// srec_cat puts it, or is refused naming where it would land and the chip's range; every
// format's refusal names its place the same way; and a lenient run that sent nothing says
// why.
#include <gtest/gtest.h>

#include "cli/cli_emulator_fixture.h"
#include "support/shell.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;

class CliBases : public CliEmulatorTest {
protected:
    void SetUp() override {
        CliEmulatorTest::SetUp();
        RequireTools({"srec_cat"});
    }

    // Programs `file` into a fresh AT89C55; its result and, once stopped, its memory.
    CliResult program(const std::string& name, const std::string& file, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"--port", start(name, "AT89C55"), "--chip", "AT89C55"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"program", file});
        const CliResult run = RunCli(kCli, args);
        stopLast();
        return run;
    }
};

// Eight bytes "ABCDEFGH" at address 0008 behind a base record.
std::string Behind(const std::string& baseRecord) {
    return baseRecord + "\r\n:080008004142434445464748CC\r\n:00000001FF\r\n";
}

TEST_F(CliBases, TheDataGoesWhereSrecCatPutsItOrIsRefusedWhereItWouldLand) {
    const struct {
        const char* what;
        std::string baseRecord;
        const char* refusal;  // empty: programmed, where srec_cat puts it
    } cases[] = {
        {"a segment base below 64 KiB (0100H x 16)", ":020000020100FB", ""},
        {"a segment base of 0", ":020000020000FC", ""},
        {"a linear base of 0", ":020000040000FA", ""},
        {"a segment base beyond the chip (0500H x 16)", ":020000020500F7",
         "line 2 puts data at 5008H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"a segment base beyond 64 KiB (1F00H x 16)", ":020000021F00DD",
         "line 2 puts data at 1F008H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"a linear base above 0", ":020000040001F9",
         "line 2 puts data at 10008H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(&c - cases);
        const std::string file = write(name + ".hex", Behind(c.baseRecord));
        const CliResult run = program(name, file);
        if (*c.refusal) {
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_EQ(LastLine(run.err), "tolvik-cli: program: \"" + file + "\" " + c.refusal + "; nothing was sent");
            EXPECT_EQ(heard(name), "");
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // srec_cat's own reading of the same file, written without any base record.
        ASSERT_TRUE(Shell("srec_cat " + file + " -intel -o " + path(name + ".plain.hex") +
                          " -intel -output-block-size=16 -disable=exec-start-address"));
        ASSERT_EQ(program(name + ".plain", path(name + ".plain.hex")).exitCode, 0);
        EXPECT_EQ(memory(name), memory(name + ".plain"));
    }
}

TEST_F(CliBases, EveryFormatNamesTheLineSectionOrOffsetOfItsRefusal) {
    ASSERT_TRUE(Shell("srec_cat -generate 0x4FF8 0x5008 -constant 0x33 -o " + path("past.s19") + " -motorola"));
    ASSERT_TRUE(Shell("srec_cat -generate 0x4FF8 0x5008 -constant 0x33 -o " + path("past.hex") +
                      " -intel -output-block-size=16"));
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + path("past.hex") + " " + path("past.elf")));
    write("past.bin", std::string(0x5008, '\x33'));
    const struct {
        const char* file;
        std::string refusal;
    } cases[] = {
        {"past.hex", "line 2 puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"past.s19", "line 2 puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"past.elf", "section .sec1 puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
        {"past.bin", "offset 5000H puts data at 5000H, beyond the memory of AT89C55 (20480 bytes, 0000H to 4FFFH)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliResult run = program(c.file, path(c.file));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(LastLine(run.err), "tolvik-cli: program: \"" + path(c.file) + "\" " + c.refusal + "; nothing was sent");
        EXPECT_EQ(heard(c.file), "");
    }
}

// The window's reading stops at a segment base other than 0, before any record: with
// --lenient nothing goes, and the last line says why in the reader's own words.
TEST_F(CliBases, ALenientRunThatSentNothingSaysWhy) {
    const std::string file = write("lenient.hex", Behind(":020000020100FB"));
    const CliResult run = program("lenient", file, {"--lenient"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Program:\nFaile.\n");
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: program: failed: \"Faile.\"; no record was sent: the reading stopped at "
                                 "\"Intelhex Format Error Line 1\"");
}

}  // namespace
}  // namespace tolvik::test
