// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line checks is what it sends, against tolvik-emu: a file is read once,
// so one replaced while the chip is erased does not reach it; overlaps are found in every
// format before anything merges them; an ELF for another machine is refused; and a file's
// format is found from its content where neither --format nor its name says.
#include <gtest/gtest.h>

#include "cli/cli_emulator_fixture.h"
#include "support/shell.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;

class CliReadOnce : public CliEmulatorTest {
protected:
    void SetUp() override {
        CliEmulatorTest::SetUp();
        RequireTools({"srec_cat", "objcopy"});
    }

    // What the chip of a fresh programmer holds once `file` was programmed into it.
    std::string chipAfterProgramming(const std::string& name, const std::string& file,
                                     const std::string& chip = "AT89C2051") {
        const CliResult run = RunCli(kCli, {"--port", start(name, chip), "--chip", chip, "program", file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        stopLast();
        return memory(name);
    }
};

// A build that replaces the file while the chip is being erased (here with a copy cut to
// 40 of its lines) changes nothing: the chip gets the file as it was checked.
TEST_F(CliReadOnce, AFileReplacedDuringTheEraseDoesNotReachTheChip) {
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x800 -repeat-string FIRMWARE -o " + path("whole.hex") +
                      " -intel -output-block-size=16"));
    const std::string whole = ReadFile(path("whole.hex"));
    std::size_t at = 0;
    for (int line = 0; line < 40; ++line) at = whole.find('\n', at) + 1;
    const std::string cut = whole.substr(0, at);
    const std::string expected = chipAfterProgramming("reference", path("whole.hex"));

    for (const std::string command : {"write", "auto"}) {
        SCOPED_TRACE(command);
        const std::string live = write("live.hex", whole);
        const std::string port = start(command);
        CliProcess run(kCli, {"--port", port, "--chip", "AT89C2051", command, live});
        ASSERT_TRUE(run.waitForOutput([](const std::string& out) { return out.find("Eras") != std::string::npos; },
                                      20000));
        write("live.hex.new", cut);
        std::filesystem::rename(path("live.hex.new"), live);  // as a build puts its output in place
        EXPECT_EQ(run.finish(), 0) << run.err();
        EXPECT_EQ(LastLine(run.err()), "tolvik-cli: " + command + ": Pass.");
        stopLast();
        // The dump is the memory itself, whatever the lock that auto ends with.
        EXPECT_EQ(memory(command), expected) << "the chip does not hold the file as checked";
    }
}

struct Refusal {
    const char* what;
    std::string file;  // its name in the test's folder
    std::vector<std::string> options;
    std::string chip;
    std::string reason;  // the last line after `"FILE" `
};

// Refused before the port is touched: the programmer hears nothing at all.
TEST_F(CliReadOnce, WhatTheFilesGiveIsCheckedBeforeAnythingMergesIt) {
    // Two S-records give 0010H and 0011H two values each; srec_cat would keep the later.
    write("twice.srec", "S10500101122B7\r\nS105001055AAEB\r\nS9030000FC\r\n");
    // Two ELF sections over one address.
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x40 -constant 0x11 -o " + path("base.hex") + " -intel"));
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + path("base.hex") + " " + path("base.elf")));
    write("other.bin", std::string(16, '\x22'));
    ASSERT_TRUE(Shell("objcopy -I elf32-little -O elf32-little --add-section .more=" + path("other.bin") +
                      " --set-section-flags .more=alloc,load,contents --change-section-address .more=0x20 " +
                      path("base.elf") + " " + path("twice.elf")));
    // The same data in an ELF for x86-64: e_machine (bytes 18 and 19) says 62.
    std::string x86 = ReadFile(path("base.elf"));
    x86[18] = 62;
    x86[19] = 0;
    write("x86.elf", x86);
    // And one for AVR, put to an 8051.
    std::string avr = x86;
    avr[18] = 83;
    write("avr.elf", avr);

    // Records behind a byte order mark, which no editor shows; and records named as binary.
    const std::string bom = "\xEF\xBB\xBF";
    write("bom.hex", bom + ":0300000002000BF0\r\n:00000001FF\r\n");
    write("bom.srec", bom + "S1050000AABB95\r\nS9030000FC\r\n");
    write("bom.txt", bom + ":0300000002000BF0\r\n:00000001FF\r\n");
    write("hex.bin", ":0300000002000BF0\r\n:00000001FF\r\n");
    write("srec.bin", "S1050000AABB95\r\nS9030000FC\r\n");

    const Refusal cases[] = {
        {"a byte order mark before Intel HEX", "bom.hex", {}, "AT89C2051",
         "line 1 begins with a UTF-8 byte order mark (the bytes EF BB BF), which editors do not show: save the "
         "file without it; nothing was sent"},
        {"a byte order mark before S-records", "bom.srec", {}, "AT89C2051",
         "line 1 begins with a UTF-8 byte order mark (the bytes EF BB BF), which editors do not show: save the "
         "file without it; nothing was sent"},
        {"a byte order mark before records the name does not say", "bom.txt", {}, "AT89C2051",
         "line 1 begins with a UTF-8 byte order mark (the bytes EF BB BF), which editors do not show: save the "
         "file without it; nothing was sent"},
        {"Intel HEX named as binary", "hex.bin", {}, "AT89C2051",
         "is named as a raw binary, but it reads as Intel HEX; nothing was sent (--format hex reads it so, "
         "--format bin sends its characters)"},
        {"S-records named as binary", "srec.bin", {}, "AT89C2051",
         "is named as a raw binary, but it reads as Motorola S-record; nothing was sent (--format srec reads it "
         "so, --format bin sends its characters)"},
        {"two S-records over one address", "twice.srec", {}, "AT89C2051",
         "line 2 gives 0010H the byte 55 where line 1 gave it 11; nothing was sent"},
        {"two ELF sections over one address", "twice.elf", {}, "AT89C2051",
         "section .more gives 0020H the byte 22 where section .sec1 gave it 11; nothing was sent"},
        {"an ELF for another machine", "x86.elf", {}, "AT90S2313",
         "is an ELF file for x86-64, but AT90S2313 runs AVR code; nothing was sent (--any-machine sends it all the "
         "same)"},
        {"an AVR ELF for an 8051", "avr.elf", {}, "AT89C2051",
         "is an ELF file for AVR, but AT89C2051 runs 8051 code; nothing was sent (--any-machine sends it all the "
         "same)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string port = start(c.file);
        std::vector<std::string> args{"--port", port, "--chip", c.chip};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"program", path(c.file)});
        const CliResult run = RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LastLine(run.err), "tolvik-cli: program: \"" + path(c.file) + "\" " + c.reason);
        stopLast();
        EXPECT_EQ(heard(c.file), "");
    }

    // --format bin insists: the characters go as bytes.
    const CliResult insisted =
        RunCli(kCli, {"--port", start("insisted"), "--chip", "AT89C2051", "--format", "bin", "program", path("hex.bin")});
    EXPECT_EQ(insisted.exitCode, 0) << insisted.err;

    // --any-machine sends it all the same, as the data stands.
    const CliResult any =
        RunCli(kCli, {"--port", start("any", "AT90S2313"), "--chip", "AT90S2313", "--any-machine", "program", path("x86.elf")});
    EXPECT_EQ(any.exitCode, 0) << any.err;
}

// The format a file's name does not say is found from its content, standard input too;
// a raw binary shows none and is named so.
TEST_F(CliReadOnce, TheFormatIsFoundFromTheContentWhereTheNameDoesNotSayIt) {
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x100 -repeat-data 0x02 0x00 0x30 0x75 0x81 -o " + path("fw.hex") +
                      " -intel -output-block-size=16"));
    ASSERT_TRUE(Shell("srec_cat " + path("fw.hex") + " -intel -o " + path("fw.txt") + " -motorola"));
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + path("fw.hex") + " " + path("fw.elf")));
    ASSERT_TRUE(Shell("objcopy -I ihex -O binary " + path("fw.hex") + " " + path("fw.raw")));
    const std::string expected = chipAfterProgramming("reference", path("fw.hex"));

    const struct {
        const char* what;
        std::string input;  // a file; standard input when `fromStandardInput`
        bool fromStandardInput;
        std::vector<std::string> options;
    } cases[] = {
        {"an S-record file named .txt", path("fw.txt"), false, {}},
        {"an ELF file on standard input", path("fw.elf"), true, {}},
        {"a raw binary on standard input, named", path("fw.raw"), true, {"--format", "bin"}},
        {"a raw binary without a suffix, named", path("fw.raw"), false, {"--format", "bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("case") + std::to_string(&c - cases);
        const std::string port = start(name);
        std::vector<std::string> args{"--port", port, "--chip", "AT89C2051"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"program", c.fromStandardInput ? std::string("-") : c.input});
        const CliResult run = c.fromStandardInput ? RunCli("/bin/sh", [&] {
            std::vector<std::string> shell{"-c", "exec \"$@\" < '" + c.input + "'", "sh", kCli};
            shell.insert(shell.end(), args.begin(), args.end());
            return shell;
        }())
                                                  : RunCli(kCli, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        stopLast();
        EXPECT_EQ(memory(name), expected);
    }

    // Without --format a raw binary is read as Intel HEX, and the refusal says what to give.
    const CliResult raw = RunCli(kCli, {"--port", start("raw"), "--chip", "AT89C2051", "program", path("fw.raw")});
    EXPECT_EQ(raw.exitCode, 3);
    EXPECT_EQ(LastLine(raw.err), "tolvik-cli: program: \"" + path("fw.raw") +
                                     "\" line 1 is no Intel HEX record (it does not begin with \":\"); nothing was "
                                     "sent (it is no text at all: for a raw binary, --format bin)");
    // An S-record file named .hex says what it is.
    write("named.hex", ReadFile(path("fw.txt")));
    const CliResult named = RunCli(kCli, {"--port", start("named"), "--chip", "AT89C2051", "program", path("named.hex")});
    EXPECT_EQ(named.exitCode, 3);
    EXPECT_EQ(LastLine(named.err), "tolvik-cli: program: \"" + path("named.hex") +
                                       "\" line 1 is no Intel HEX record (it does not begin with \":\"); nothing was "
                                       "sent (it reads as Motorola S-record: --format srec)");
}

}  // namespace
}  // namespace tolvik::test
