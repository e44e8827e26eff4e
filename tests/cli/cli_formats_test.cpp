// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli's files against tolvik-emu: the same firmware in every format programs the
// same memory with the same bytes on the line, the chip read back in every format is what
// srec_cat sees in the window's HEX file of it, "-" in and out, the private file that
// other formats are sent from, and write, passing or stopping at the step that failed,
// on one port and on two.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include "cli/cli_process.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "support/shell.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kEmu = TOLVIK_EMU_PATH;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QJsonObject ResultObject(const std::string& text) {
    for (const std::string& line : Lines(text)) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (object["type"].toString() == "result") return object;
    }
    ADD_FAILURE() << "no result line in\n" << text;
    return {};
}

class CliFormats : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"srec_cat", "srec_cmp", "objcopy"})
            ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
                << tool << " is missing: run scripts/install-deps";
        char pattern[] = "/tmp/tolvik-cli-formats-XXXXXX";
        m_dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        m_emulators.clear();
        std::filesystem::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    // A new virtual `chip` with a transcript and a dump named after `name`; its device.
    std::string start(const std::string& name, std::vector<std::string> extra = {}, const std::string& chip = "AT89C2051") {
        std::vector<std::string> args{"--chip", chip, "--no-pace", "--transcript", path(name + ".transcript"),
                                      "--dump", path(name + ".dump.hex")};
        args.insert(args.end(), extra.begin(), extra.end());
        m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, args));
        EXPECT_FALSE(m_emulators.back()->device().empty()) << "tolvik-emu printed no device";
        return m_emulators.back()->device();
    }
    // Stops the last emulator: its dump is written then.
    void stopLast() { m_emulators.back()->stop(); }

    static CliResult Cli(const std::string& port, std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", port});
        return RunCli(kCli, args);
    }
    // The same with `input` as standard input.
    static CliResult CliFrom(const std::string& input, const std::string& port, std::vector<std::string> args,
                             const CliProcess::Environment& env = {}) {
        std::vector<std::string> shell{"-c", "exec \"$@\" < '" + input + "'", "sh", kCli, "--port", port};
        shell.insert(shell.end(), args.begin(), args.end());
        return RunCli("/bin/sh", shell, env);
    }

    // Random runs that start off the 16-byte grid, a gap and the chip's last byte, as
    // srec_cat writes them in Intel HEX.
    std::string makeImage() {
        std::mt19937 random(23);
        std::string command = "srec_cat";
        for (const auto& [start, size] : {std::pair{0x0003u, 70u}, {0x0100u, 5u}, {0x07F7u, 9u}}) {
            std::string bytes(size, '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
            command += " " + write("piece" + std::to_string(start) + ".bin", bytes) + " -binary -offset " +
                       std::to_string(start);
        }
        EXPECT_TRUE(Shell(command + " -o " + path("image.hex") + " -intel -output-block-size=16"));
        return path("image.hex");
    }

    std::filesystem::path m_dir;
    std::vector<std::unique_ptr<EmulatorProcess>> m_emulators;
};

TEST_F(CliFormats, EveryFormatProgramsTheSameMemoryWithTheSameBytesOnTheLine) {
    const std::string image = makeImage();
    // srec_cat's own HEX file of the image is what every other format must send.
    const std::string reference = Cli(start("reference"), {"--chip", "AT89C2051", "program", image}).exitCode == 0
                                      ? TranscriptAfterClose(path("reference.transcript")).received
                                      : std::string();
    stopLast();
    ASSERT_FALSE(reference.empty());
    const std::string referenceMemory = ReadFile(path("reference.dump.hex"));

    ASSERT_TRUE(Shell("srec_cat " + image + " -intel -o " + path("image.s19") + " -motorola"));
    ASSERT_TRUE(Shell("objcopy -I ihex -O srec --srec-forceS3 " + image + " " + path("image.s37")));
    // A raw binary covers the gaps too: with the erased chip's FF, which the line then carries.
    ASSERT_TRUE(Shell("objcopy -I ihex -O binary --gap-fill 0xFF " + image + " " + path("image.bin")));  // from 0003
    ASSERT_TRUE(Shell("objcopy -I ihex -O elf32-little " + image + " " + path("image.elf")));
    ASSERT_TRUE(Shell("cp " + path("image.s19") + " " + path("image.dat")));
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        bool standardInput;
        bool gapsSent;  // the file holds the gaps' FF
    } cases[] = {
        {"s19", path("image.s19"), {}, false, false},
        {"s37", path("image.s37"), {}, false, false},
        {"bin", path("image.bin"), {"--offset", "0x3"}, false, true},
        {"elf", path("image.elf"), {}, false, false},
        {"named", path("image.dat"), {"--format", "srec"}, false, false},
        {"hex-in", image, {}, true, false},  // Intel HEX unless told otherwise
        {"srec-in", path("image.s19"), {"--format", "srec"}, true, false},
        {"bin-in", path("image.bin"), {"--format", "bin", "--offset", "3H"}, true, true},
        {"elf-in", path("image.elf"), {"--format", "elf"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = start(c.name);
        std::vector<std::string> args{"--chip", "AT89C2051", "program"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.standardInput ? "-" : c.file);
        const CliResult run = c.standardInput ? CliFrom(c.file, port, args) : Cli(port, args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "Program:\nPass.\n");
        const std::string received = TranscriptAfterClose(path(std::string(c.name) + ".transcript")).received;
        if (!c.gapsSent) {
            EXPECT_TRUE(received == reference) << "the line carried other bytes";
        }
        stopLast();
        EXPECT_EQ(ReadFile(path(std::string(c.name) + ".dump.hex")), referenceMemory);
    }
}

// The ELF as avr-gcc links it: the flash is .text and .data's load image, and the EEPROM
// kept in the same file is no part of it.
TEST_F(CliFormats, AnAvrGccElfWritesItsFlashAndSaysWhatItLeftOut) {
    ASSERT_EQ(std::system("command -v avr-gcc >/dev/null"), 0) << "avr-gcc is missing: run scripts/install-deps";
    write("fw.c",
          "#include <avr/io.h>\n"
          "__attribute__((section(\".eeprom\"))) unsigned char table[4] = {1, 2, 3, 4};\n"
          "volatile unsigned char counter = 7;\n"
          "int main(void) { DDRB = 0xFF; for (;;) PORTB = counter++; }\n");
    ASSERT_TRUE(Shell("avr-gcc -mmcu=at90s2313 -Os -o " + path("fw.elf") + " " + path("fw.c")));
    ASSERT_TRUE(Shell("avr-objcopy -O ihex -j .text -j .data " + path("fw.elf") + " " + path("fw.hex")));

    const std::string port = start("avr", {}, "AT90S2313");
    const CliResult run = Cli(port, {"--chip", "AT90S2313", "write", path("fw.elf")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.err).front(),
              "tolvik-cli: \"" + path("fw.elf") + "\": left out: section .eeprom at 0x810000 (4 bytes): the EEPROM");
    EXPECT_EQ(Cli(port, {"--chip", "AT90S2313", "verify", path("fw.hex")}).exitCode, 0);
    stopLast();
    EXPECT_TRUE(Shell("srec_cmp " + path("avr.dump.hex") + " -intel " + path("fw.hex") + " -intel -fill 0xFF 0 0x800"));
}

TEST_F(CliFormats, ReadBackInEveryFormatIsWhatSrecCatSeesInTheWindowsFile) {
    const std::string image = makeImage();
    const std::string port = start("chip", {"--load", image});
    // The window's save: Intel HEX of the whole chip.
    ASSERT_EQ(Cli(port, {"--chip", "AT89C2051", "read", path("back.hex")}).exitCode, 0);
    ASSERT_TRUE(Shell("srec_cmp " + path("back.hex") + " -intel " + image + " -intel -fill 0xFF 0 0x800"));

    const struct {
        const char* file;        // "-": standard output
        std::vector<std::string> options;
        const char* saved;       // where the output is kept for srec_cmp
        const char* srecCmpAs;   // how srec_cmp reads it
    } cases[] = {
        {"back.srec", {}, "back.srec", "-motorola"},
        {"back.S19", {}, "back.S19", "-motorola"},
        {"back.bin", {}, "back.bin", "-binary"},
        {"back.out", {"--format", "srec"}, "back.out", "-motorola"},
        {"-", {}, "out.hex", "-intel"},
        {"-", {"--format", "srec"}, "out.srec", "-motorola"},
        {"-", {"--format", "bin"}, "out.bin", "-binary"},
        {"-", {"--format", "bin", "--json"}, "json.bin", "-binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.saved);
        const bool out = std::string(c.file) == "-";
        std::vector<std::string> args{"--chip", "AT89C2051", "read", out ? "-" : path(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult run = Cli(port, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (out) {
            // Standard output holds the chip alone; the rest went to standard error.
            write(c.saved, run.out);
            if (!c.options.empty() && c.options.back() == "--json")
                EXPECT_TRUE(ResultObject(run.err)["ok"].toBool()) << run.err;
            else
                EXPECT_EQ(LastLine(run.err), "tolvik-cli: read: written to the standard output");
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(LastLine(run.err), "tolvik-cli: read: saved \"" + path(c.file) + "\"");
        }
        EXPECT_TRUE(Shell("srec_cmp " + path(c.saved) + " " + c.srecCmpAs + " " + path("back.hex") + " -intel"));
    }
    // The whole chip, and the window's own file byte for byte on standard output.
    EXPECT_EQ(std::filesystem::file_size(path("back.bin")), 0x800u);
    EXPECT_EQ(ReadFile(path("out.hex")), ReadFile(path("back.hex")));

    // ELF is read only; an existing file is kept without --force, whatever its format.
    CliResult run = Cli(port, {"--chip", "AT89C2051", "read", path("back.elf")});
    EXPECT_EQ(run.exitCode, 2);
    run = Cli(port, {"--chip", "AT89C2051", "read", path("back.bin")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(LastLine(run.err), "tolvik-cli: read: \"" + path("back.bin") + "\" exists; give --force to overwrite it");
    EXPECT_EQ(Cli(port, {"--chip", "AT89C2051", "read", path("back.bin"), "--force"}).exitCode, 0);
}

TEST_F(CliFormats, DataThatCannotGoToTheChipIsRefusedWithNothingSent) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> options;
        std::string reason;  // after "tolvik-cli: program: "
    } cases[] = {
        {"big.bin", std::string(0x801, '\x55'), {},
         "\"" + path("big.bin") + "\" offset 0800H puts data at 0800H, beyond the memory of AT89C2051 (2048 bytes, "
                                  "0000H to 07FFH); nothing was sent"},
        {"late.bin", "\x01\x02", {"--offset", "0x7FF"},
         "\"" + path("late.bin") + "\" offset 0001H puts data at 0800H, beyond the memory of AT89C2051 (2048 bytes, "
                                   "0000H to 07FFH); nothing was sent"},
        // --lenient is for Intel HEX: converted data is checked all the same.
        {"empty.bin", "", {"--lenient"}, "\"" + path("empty.bin") + "\" holds no data; nothing was sent"},
        {"bad.srec", "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.name, c.content);
        const std::string port = start(c.name);
        std::vector<std::string> args{"--chip", "AT89C2051", "write"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file);
        const CliResult run = Cli(port, args);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        if (!c.reason.empty()) EXPECT_EQ(run.err, "tolvik-cli: write: " + c.reason + "\n");
        else EXPECT_NE(run.err.find(file + "\" line 1 has the checksum"), std::string::npos) << run.err;  // the reader's own text
        EXPECT_EQ(ReadTranscript(path(std::string(c.name) + ".transcript")).received, "");
    }
}

// The file is read once and sent from memory: no temporary file stands anywhere for
// anybody to read or replace, and Ctrl-C cancels as ever.
TEST_F(CliFormats, OtherFormatsAreSentFromMemoryAndCtrlCStillCancels) {
    const std::string tmp = path("tmp");
    std::filesystem::create_directory(tmp);
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x800 -repeat-string HELLO -o " + path("fw.s19") + " -motorola"));

    // At the line's pace 2048 bytes take seconds: time to look, and to interrupt.
    const std::vector<std::string> emu{"--chip", "AT89C2051", "--transcript", path("paced.transcript")};
    m_emulators.push_back(std::make_unique<EmulatorProcess>(kEmu, emu));
    const std::string port = m_emulators.back()->device();
    CliProcess run(kCli, {"--port", port, "--chip", "AT89C2051", "program", path("fw.s19")}, {{"TMPDIR", tmp}});
    ASSERT_TRUE(run.waitForOutput([](const std::string& out) { return out.find("Program:") != std::string::npos; },
                                  20000));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));

    run.sendSignal(SIGINT);
    EXPECT_EQ(run.finish(), 1) << run.err();
    EXPECT_EQ(LastLine(run.err()), "tolvik-cli: program: interrupted: program cancelled");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(CliFormats, WriteErasesChecksProgramsAndVerifiesWithoutLocking) {
    const std::string image = makeImage();
    const std::string port = start("chip");
    CliResult run = Cli(port, {"--chip", "AT89C2051", "write", image});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Eras\nPass.\nBlank: Wait ! \nPass.\nProgram:\nPass.\nVerify:\nPass.\n");
    EXPECT_EQ(run.err, "tolvik-cli: write: Pass.\n");

    // Not locked: the chip takes the next write at once, here of the same data as S-record
    // from standard input, and verifies after it.
    ASSERT_TRUE(Shell("srec_cat " + image + " -intel -o " + path("image.srec") + " -motorola"));
    run = CliFrom(path("image.srec"), port, {"--json", "--chip", "AT89C2051", "write", "--format", "srec", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(ResultObject(run.out)["ok"].toBool());
    EXPECT_EQ(Cli(port, {"--chip", "AT89C2051", "verify", image}).exitCode, 0);
    stopLast();
    EXPECT_TRUE(Shell("srec_cmp " + path("chip.dump.hex") + " -intel " + image + " -intel -fill 0xFF 0 0x800"));
}

TEST_F(CliFormats, WriteStopsAtTheFirstStepThatFails) {
    const std::string file = path("fw.hex");
    ASSERT_TRUE(Shell("srec_cat -generate 0 0x20 -repeat-string HELLO -o " + file + " -intel -output-block-size=16"));
    const struct {
        const char* step;
        std::vector<std::string> fault;
        std::vector<std::string> options;
        std::string out;     // every status line
        std::string reason;  // the start of the result's reason
    } cases[] = {
        // The auto sequence judges an erase by the blank check after it; write stops at once.
        {"erase", {"--fault", "erase-nak"}, {}, "Eras\nFail\n", "failed at erase: \"Fail\""},
        // A silent programmer: the erase seems to pass, the blank check waits out its 11 s.
        {"blank",
         {"--fault", "silent"},
         {"--no-signature-check"},
         "Eras\nPass.\nBlank: Wait ! \nError\n",
         "failed at blank: \"Error\""},
        {"program",
         {"--fault", "silent-after=1"},
         {"--no-signature-check"},
         "Eras\nPass.\nBlank: Wait ! \nPass.\nProgram:\nError Adress 0000H\nFaile.\n",
         "failed at program: \"Error Adress 0000H\": the programmer did not get ready"},
        {"verify",
         {"--fault", "verify-mismatch=0005"},
         {},
         "Eras\nPass.\nBlank: Wait ! \nPass.\nProgram:\nPass.\nVerify:\nError Adress 0005H\nFaile.\n",
         "failed at verify: \"Error Adress 0005H\": the chip differs from the file at 0005H (line 2 of \"" + file +
             "\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::vector<std::string> args{"--chip", "AT89C2051"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"write", file});
        const CliResult run = Cli(start(c.step, c.fault), args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(LastLine(run.err).starts_with("tolvik-cli: write: " + c.reason)) << run.err;
        if (std::string(c.step) == "blank") continue;  // once is enough of its wait
        args.insert(args.begin(), "--json");
        const QJsonObject result = ResultObject(Cli(start(std::string(c.step) + "-json", c.fault), args).out);
        EXPECT_EQ(result["failed_step"].toString().toStdString(), c.step);
        EXPECT_EQ(result["exit_code"].toInt(), 1);
    }

    // auto goes on past that erase and, on a blank chip, passes.
    EXPECT_EQ(Cli(start("auto", {"--fault", "erase-nak"}), {"--chip", "AT89C2051", "auto", file}).exitCode, 0);
}

TEST_F(CliFormats, WriteOnTwoPortsAtOnceFromStandardInput) {
    const std::string image = makeImage();
    ASSERT_TRUE(Shell("srec_cat " + image + " -intel -o " + path("image.srec") + " -motorola"));
    const std::string a = start("a");
    const std::string b = start("b", {"--fault", "erase-nak"});
    // Standard input is read once, for both ports, and kept in a private file meanwhile.
    const std::string tmp = path("tmp");
    std::filesystem::create_directory(tmp);
    CliResult run = CliFrom(path("image.srec"), a, {"--port", b, "--chip", "AT89C2051", "--format", "srec", "write", "-"},
                            {{"TMPDIR", tmp}});
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    bool aPassed = false, bStopped = false;
    for (const std::string& line : {lines[0], lines[1]}) {
        aPassed |= line.starts_with(a + ": ok: Pass.");
        bStopped |= line.starts_with(b + ": FAILED: failed at erase: \"Fail\"");
    }
    EXPECT_TRUE(aPassed && bStopped) << run.out;
    m_emulators.pop_back();
    m_emulators.back()->stop();
    EXPECT_TRUE(Shell("srec_cmp " + path("a.dump.hex") + " -intel " + image + " -intel -fill 0xFF 0 0x800"));

    const std::string c = start("c");
    const std::string d = start("d");
    run = RunCli(kCli, {"-P", c, "-P", d, "-c", "AT89C2051", "write", image});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace
}  // namespace tolvik::test
