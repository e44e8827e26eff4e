// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the tools people really use: srec_cat (Debian's srecord) and objcopy write the
// HEX files the loader gets, and srec_cat reads back what the writer produces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hex_test_files.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "support/recording_messages.h"

namespace tolvik {
namespace {

using ::tolvik::test::ReadWholeFile;
using ::tolvik::test::RecordingMessages;
using ::tolvik::test::TempFolder;

// The shell's `command -v` exits with 0 only when it finds the name; its output is thrown away.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would run on.
#define REQUIRE_TOOL(name)                                                                        \
    if (!HaveTool(name))                                                                          \
    GTEST_SKIP() << name << " is not installed (Debian: srecord for srec_cat, binutils for objcopy)"

// The standard fixes the sequence of std::mt19937 for a given seed, so a failure can be repeated
// with the same bytes on any platform.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

class ForeignFiles : public ::testing::Test {
protected:
    // ASSERT_EQ needs a function returning void and leaves only this one: after a failed command
    // the calling test is marked as failed but carries on.
    void run(const std::string& command) {
        ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
    }

    // Loads `hex` into a fresh image and compares it byte for byte with `expected`
    // placed at `offset`; every other byte must still be zero.
    void expectLoads(const std::string& hex, const std::string& expected, unsigned offset = 0) {
        auto image = std::make_unique<MemoryImage>();
        std::uint16_t count = 0;
        RecordingMessages messages;
        Getfilehex(hex, *image, count, messages);
        // The text after << is evaluated only when the check fails, and then the list has a front
        // element.
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
        // The loader's count has 16 bits, so a full image of 65536 bytes is expected to give 0.
        EXPECT_EQ(count, static_cast<std::uint16_t>(expected.size()));
        // `offset` plus the size must not exceed 0x10000, or the string would grow and its tail
        // would go unchecked. The case of 4096 bytes at 0xF000 just fits.
        std::string want(0x10000, '\0');
        want.replace(offset, expected.size(), expected);
        // The counter is wider than 16 bits because it has to reach 0x10000 for the loop to end.
        for (unsigned a = 0; a < 0x10000; ++a)
            ASSERT_EQ((*image)[static_cast<std::uint16_t>(a)], static_cast<std::uint8_t>(want[a]))
                << "address " << a << " of " << hex;
    }

    TempFolder folder;
};

TEST_F(ForeignFiles, SrecCatFilesLoadByteForByte) {
    REQUIRE_TOOL("srec_cat");
    struct Case {
        std::size_t size;
        unsigned offset;
        const char* options;  // srec_cat's output options
    };
    // srec_cat ends lines with LF alone and starts with an 04 record of base 0 unless the
    // address length is 2.
    const Case cases[] = {
        {65536, 0, "-intel"},
        {65536, 0, "-intel -address-length=2"},
        {1, 0, "-intel"},
        {1000, 0x1234, "-intel -line-length=44"},
        {5000, 0x0100, "-intel -line-length=250"},
        {4096, 0xF000, "-intel -address-length=2 -line-length=140"},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes at " + std::to_string(c.offset) + ", " + c.options);
        // A new seed for each case gives different bytes, so a file left over from the case before
        // would not pass for this one.
        const std::string bytes = RandomBytes(c.size, seed++);
        const std::string bin = folder.write("in.bin", bytes);
        const std::string hex = folder.file("out.hex");
        run("srec_cat " + bin + " -binary -offset " + std::to_string(c.offset) + " -o " + hex + " " + c.options);
        expectLoads(hex, bytes, c.offset);
    }
}

// A start address must not land on the reset vector, and the bytes either side of a
// hole keep their places.
TEST_F(ForeignFiles, SrecCatStartAddressAndHoles) {
    REQUIRE_TOOL("srec_cat");
    const std::string bytes = RandomBytes(0x800, 11);
    const std::string bin = folder.write("in.bin", bytes);
    for (const char* length : {"", "-address-length=2"}) {
        SCOPED_TRACE(length);
        const std::string hex = folder.file("start.hex");
        run("srec_cat " + bin + " -binary -offset 0x100 -execution-start-address=0x1234 -o " + hex + " -intel " +
            length);
        // The data starts at 0x100, so the comparison also demands zeros from 0 to 0xFF. Start
        // address bytes stored as data at address 0 would show up there.
        expectLoads(hex, bytes, 0x100);
    }

    const std::string hex = folder.file("holes.hex");
    // The end of the excluded range is not part of it: 0x200 to 0x37F are left out, 0x180 bytes in
    // all, as in the loop below.
    run("srec_cat " + bin + " -binary -exclude 0x200 0x380 -o " + hex + " -intel");
    std::string expected = bytes;
    for (unsigned a = 0x200; a < 0x380; ++a) expected[a] = '\0';
    auto image = std::make_unique<MemoryImage>();
    std::uint16_t count = 0;
    RecordingMessages messages;
    Getfilehex(hex, *image, count, messages);
    // The count is of data bytes loaded, 0x680 here, and not the highest address used.
    // expectLoads() would demand the full 0x800, so this test does its own comparison.
    EXPECT_EQ(count, 0x800 - 0x180);
    for (unsigned a = 0; a < 0x800; ++a)
        ASSERT_EQ((*image)[static_cast<std::uint16_t>(a)], static_cast<std::uint8_t>(expected[a])) << a;
}

TEST_F(ForeignFiles, ObjcopyFilesLoadByteForByte) {
    REQUIRE_TOOL("objcopy");
    unsigned seed = 100;
    // The sizes run from a single byte to the whole 64 KiB, where the count wraps to 0.
    for (std::size_t size : {1u, 300u, 4096u, 65536u}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, seed++);
        const std::string bin = folder.write("in.bin", bytes);
        const std::string hex = folder.file("out.hex");
        run("objcopy -I binary -O ihex " + bin + " " + hex);
        expectLoads(hex, bytes);
    }
    const std::string bytes = RandomBytes(0x300, 7);
    const std::string bin = folder.write("in.bin", bytes);
    const std::string hex = folder.file("moved.hex");
    run("objcopy -I binary -O ihex --change-addresses 0x2000 " + bin + " " + hex);
    // With the data moved to 0x2000, expectLoads() also checks that nothing was left at address 0.
    expectLoads(hex, bytes, 0x2000);
}

// Data above 64 KiB comes behind a segment base that no chip can hold: reading stops at
// that record, with what came before kept.
TEST_F(ForeignFiles, DataAbove64KiBEndsWithTheFormatError) {
    REQUIRE_TOOL("objcopy");
    const std::string bin = folder.write("in.bin", RandomBytes(0x100, 3));
    const std::string hex = folder.file("high.hex");
    run("objcopy -I binary -O ihex --change-addresses 0x10000 " + bin + " " + hex);
    auto image = std::make_unique<MemoryImage>();
    std::uint16_t count = 0;
    RecordingMessages messages;
    Getfilehex(hex, *image, count, messages);
    // All the data lies at 0x10000 and above, so the record with the base is the first line of the
    // file, and nothing comes before it to be kept.
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Intelhex Format Error Line 1"});
    EXPECT_EQ(count, 0);
    // If the base were ignored, the data would have landed at 0 to 0xFF, the range checked here.
    for (unsigned a = 0; a < 0x100; ++a) ASSERT_EQ((*image)[static_cast<std::uint16_t>(a)], 0);
}

TEST_F(ForeignFiles, SrecCatReadsWhatTheWriterWrites) {
    REQUIRE_TOOL("srec_cat");
    auto image = std::make_unique<MemoryImage>();
    const std::string all = RandomBytes(0x10000, 42);
    // The image is filled to its end, so bytes written beyond the expected stretch would make the
    // file read back longer than expected.
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(all[a]);
    // Each value is spelt as std::uint16_t because a braced list in a range-for needs a single
    // element type.
    for (std::uint16_t saveEnd : {std::uint16_t{1}, std::uint16_t{0x03FF}, std::uint16_t{0x4FFF}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(saveEnd);
        const std::string hex = folder.file("written.hex");
        const std::string back = folder.file("back.bin");
        WriteHexFile(hex, *image, saveEnd);
        run("srec_cat " + hex + " -intel -o " + back + " -binary");
        // The expected length is rounded up to whole lines of 16 bytes: a `saveEnd` of 1 gives 16,
        // 0x03FF gives 0x400 and 0xFFFF gives 0x10000. The sum is formed in unsigned int, so
        // 0xFFFF + 15 does not wrap at 16 bits.
        const std::size_t covered = 16 * ((saveEnd + 15u) / 16);
        // The data begins at address 0, so the binary file lines up with the start of `all`.
        EXPECT_EQ(ReadWholeFile(back), all.substr(0, covered));
    }
}

}  // namespace
}  // namespace tolvik
