// SPDX-License-Identifier: GPL-3.0-or-later
// The same firmware from every format, turned into the records for the chip, must put
// on the line exactly what programming and verifying srec_cat's Intel HEX file of it
// does, and leave the virtual programmer's memory holding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "format_test_support.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"

namespace tolvik {
namespace {

using test::HexFileMemory;
using test::ReadWholeFile;
using test::Shell;

class FormatsOnTheWire : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its tools.
    void SetUp() override { ASSERT_TRUE(test::HaveTools({"srec_cat", "objcopy"})); }

    // What one run leaves to compare: the traffic on the line and the resulting memory.
    struct Session {
        std::string received;  // every byte the programmer got, program and verify
        Firmware memory;       // the chip afterwards
    };

    // Programs and verifies the HEX file `hex` on a fresh virtual `chip`.
    Session programAndVerify(const std::string& chip, const std::string& hex, const std::string& name) {
        // Both files are named after the session, so each session in a test needs a name of its
        // own or it would share them with another.
        const std::string transcript = folder.file(name + ".transcript");
        const std::string dump = folder.file(name + ".dump.hex");
        auto emulator = std::make_unique<test::EmulatorProcess>(
            TOLVIK_EMU_PATH, std::vector<std::string>{"--chip", chip, "--no-pace", "--transcript", transcript,
                                                      "--dump", dump});
        EXPECT_FALSE(emulator->device().empty()) << "tolvik-emu printed no device";
        // Both commands go to the same emulator, so verify meets the memory that program left, and
        // one transcript covers the two.
        for (const char* command : {"program", "verify"}) {
            const test::CliResult run =
                test::RunCli(TOLVIK_CLI_PATH, {"--port", emulator->device(), "--chip", chip, command, hex});
            EXPECT_EQ(run.exitCode, 0) << command << " " << hex << "\n" << run.out << run.err;
        }
        Session session;
        // The transcript is taken while the emulator is still there to be stopped, the dump only
        // after stop().
        session.received = test::TranscriptAfterClose(transcript).received;
        emulator->stop();
        session.memory = HexFileMemory(dump);
        return session;
    }

    // Every byte of the firmware is in the chip's memory.
    static ::testing::AssertionResult Holds(const Firmware& memory, const Firmware& firmware) {
        // Looks only at addresses the firmware gives, from start up to but not including start +
        // size. Further bytes in the chip pass here; SameMemory is the check that finds them.
        for (const AddressRange& run : firmware.runs())
            for (std::uint32_t a = run.start; a < run.start + run.size; ++a)
                if (!memory.has(a) || memory.at(a) != firmware.at(a))
                    return ::testing::AssertionFailure() << "the chip lacks the byte at " << AddressText(a);
        return ::testing::AssertionSuccess();
    }

    test::TempFolder folder;
};

TEST_F(FormatsOnTheWire, EveryFormatSendsWhatItsHexFileSends) {
    // Runs that start off the 16-byte grid, a gap, and the chip's last byte.
    std::mt19937 random(11);
    // The fixed seed gives the same bytes on every run. The runs cover 0003H to 0048H, 0100H to
    // 0104H and 07F7H to 07FFH, the last ending with the 2 KiB of the AT89C2051.
    std::string command = "srec_cat";
    for (const auto& [start, size] : {std::pair{0x0003u, 70u}, {0x0100u, 5u}, {0x07F7u, 9u}}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        // The offset is written in decimal: 07F7H becomes 2039.
        command += " " + folder.write("piece" + std::to_string(start) + ".bin", bytes) + " -binary -offset " +
                   std::to_string(start);
    }
    const std::string image = folder.file("image.hex");
    ASSERT_TRUE(Shell(command + " -o " + image + " -intel"));

    const struct {
        const char* name;
        const char* make;           // of IN, the image, as OUT
        const char* srecCatInput;   // how srec_cat reads OUT (the image itself for ELF)
        // A raw binary carries no addresses. objcopy starts it at the lowest one, 0003H, so
        // srec_cat and the reader under test are both told 3. It also fills the gaps between the
        // runs, so this firmware is one run of 2045 bytes, and the reference made from the same
        // file has the filling too.
        std::uint32_t offset;
    } cases[] = {
        {"image.s19", "srec_cat IN -intel -o OUT -motorola", "OUT -motorola", 0},
        {"image.s37", "objcopy -I ihex -O srec --srec-forceS3 IN OUT", "OUT -motorola", 0},
        {"image.bin", "objcopy -I ihex -O binary IN OUT", "OUT -binary -offset 3", 3},
        {"image.elf", "objcopy -I ihex -O elf32-little IN OUT", "IN -intel", 0},
    };
    // One pass over the command, each placeholder taken once: the folder's random name, put
    // in for one, may itself hold "IN" or "OUT".
    const auto substitute = [&](const std::string& text, const std::string& out) {
        std::string command;
        for (std::size_t at = 0; at < text.size();) {
            // The match is case-sensitive, so the "in" of -intel stays as it is.
            if (text.compare(at, 3, "OUT") == 0) {
                command += out;
                at += 3;
            } else if (text.compare(at, 2, "IN") == 0) {
                command += image;
                at += 2;
            } else {
                command += text[at++];
            }
        }
        return command;
    };
    test::RecordingMessages messages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.file(c.name);
        ASSERT_TRUE(Shell(substitute(c.make, file)));
        // The reference is cut into 16-byte records because the sessions are compared byte for
        // byte, and other record lengths could change the traffic though the memory came out the
        // same.
        const std::string reference = folder.file(std::string(c.name) + ".srec_cat.hex");
        ASSERT_TRUE(Shell("srec_cat " + substitute(c.srecCatInput, file) + " -o " + reference +
                          " -intel -output-block-size=16"));

        // The dereference needs a suffix that FormatOfName knows, so a new row must be named with
        // one.
        const Firmware firmware = test::ReadFirmwareFile(file, *FormatOfName(file), messages, c.offset);
        // The records go back into a HEX file so that both sessions run the same commands, and a
        // difference can only come from the records.
        const std::string records = folder.write(std::string(c.name) + ".records.hex",
                                                 test::HexTextOfRecords(RecordsToSend(firmware)));
        const Session expected = programAndVerify("AT89C2051", reference, std::string(c.name) + ".reference");
        const Session actual = programAndVerify("AT89C2051", records, c.name);
        // Two empty transcripts would compare equal and prove nothing.
        ASSERT_FALSE(expected.received.empty());
        // Given both ends, mismatch stops at the shorter transcript. If one is the beginning of
        // the other, the position reported is the shorter length; the verdict itself comes from
        // the comparison below.
        const auto differ = std::mismatch(actual.received.begin(), actual.received.end(), expected.received.begin(),
                                          expected.received.end());
        EXPECT_TRUE(actual.received == expected.received)
            << "the line carried other bytes from byte " << (differ.first - actual.received.begin()) << " of "
            << actual.received.size() << " (instead of " << expected.received.size() << ")";
        EXPECT_TRUE(Holds(actual.memory, firmware));
        EXPECT_TRUE(test::SameMemory(actual.memory, expected.memory));
    }
}

TEST_F(FormatsOnTheWire, AnAvrElfSendsWhatObjcopysHexFileSends) {
    // SetUp asks only for the tools both tests share.
    ASSERT_TRUE(test::HaveTools({"avr-gcc", "avr-objcopy"}));
    const std::string elf = folder.file("counter.elf");
    const std::string hex = folder.file("counter.hex");
    const std::string reference = folder.file("counter.srec_cat.hex");
    ASSERT_TRUE(Shell("avr-gcc -mmcu=at90s2313 -Os -o " + elf + " " + TOLVIK_FIRMWARE_SOURCE));
    // Only .text and .data go to the chip. In the ELF file .data has a run address in RAM and a
    // load address in flash, and objcopy writes it at the load address, so the ELF reader has to
    // place it there as well.
    ASSERT_TRUE(Shell("avr-objcopy -O ihex -j .text -j .data " + elf + " " + hex));
    // Passes the file through srec_cat only to get records of 16 bytes, as in the test above.
    ASSERT_TRUE(Shell("srec_cat " + hex + " -intel -o " + reference + " -intel -output-block-size=16"));

    test::RecordingMessages messages;
    const Firmware firmware = test::ReadFirmwareFile(elf, FileFormat::Elf, messages);
    const std::string records = folder.write("counter.records.hex", test::HexTextOfRecords(RecordsToSend(firmware)));
    const Session expected = programAndVerify("AT90S2313", reference, "reference");
    const Session actual = programAndVerify("AT90S2313", records, "elf");
    ASSERT_FALSE(expected.received.empty());
    EXPECT_TRUE(actual.received == expected.received) << "the line carried other bytes";
    // Compares with the firmware read from the ELF file, so equal traffic is not the only evidence
    // that the bytes arrived.
    EXPECT_TRUE(Holds(actual.memory, firmware));
}

}  // namespace
}  // namespace tolvik
