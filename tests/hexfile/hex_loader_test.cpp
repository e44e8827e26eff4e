/*
 * Writes short Intel HEX texts to temporary files, runs Getfilehex on them and checks what it
 * leaves behind: bytes in a 64 KiB image, a 16-bit byte count and the messages shown. The fixture
 * hands the same image and count to each load of a test, so a second load shows what survives from
 * the first. Data goes from the text through the file into the image; errors come back only as
 * messages, while the count tells how much was stored.
 */
#include "hexfile/hex_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "hex_test_files.h"
#include "support/recording_messages.h"
#include "support/unprivileged.h"

namespace tolvik {
namespace {

using ::tolvik::test::AsUnprivilegedUser;
using ::tolvik::test::RecordingMessages;
using ::tolvik::test::TempFolder;

class HexLoader : public ::testing::Test {
protected:
    void load(const std::string& content) { loadPath(folder.write("in.hex", content)); }
    void loadPath(const std::string& path) {
        // Without this a second load in one test would still show the first one's messages, and
        // the exact comparisons would fail.
        messages.shown.clear();
        Getfilehex(path, *image, count, messages);
    }

    TempFolder folder;
    std::unique_ptr<MemoryImage> image = std::make_unique<MemoryImage>();
    std::uint16_t count = 0;
    RecordingMessages messages;
};

TEST_F(HexLoader, StoresEveryDataByteAtItsAddressAndCountsThem) {
    load(":0401000001020304F2\r\n:02010400aBcDC3\r\n:00000001FF\r\n");
    EXPECT_EQ(count, 6);
    const std::uint8_t expected[] = {1, 2, 3, 4, 0xAB, 0xCD};
    for (int k = 0; k < 6; ++k) EXPECT_EQ((*image)[static_cast<std::uint16_t>(0x100 + k)], expected[k]);
    EXPECT_EQ((*image)[0x00FF], 0);
    EXPECT_EQ((*image)[0x0106], 0);
    EXPECT_TRUE(messages.shown.empty());  // success is silent
}

TEST_F(HexLoader, RecordAtTheTopWrapsToAddressZero) {
    // Bytes 0 to 7 fill 0xFFF8 to 0xFFFF; byte 8 would fall on 0x10000, which is 0 in 16 bits.
    load(":10FFF800000102030405060708090A0B0C0D0E0F00\r\n");
    EXPECT_EQ(count, 16);
    for (int k = 0; k < 8; ++k) EXPECT_EQ((*image)[static_cast<std::uint16_t>(0xFFF8 + k)], k);
    for (int k = 0; k < 8; ++k) EXPECT_EQ((*image)[static_cast<std::uint16_t>(k)], 8 + k);
}

TEST_F(HexLoader, LaterRecordsOverwriteAndRepeatsCount) {
    // Address 0x11 gets 0x22 and then 0x99 and counts both times: 2 + 1 = 3 for two distinct
    // addresses.
    load(":0200100011220B\r\n:00000001FF\r\n:0100110099EE\r\n");
    EXPECT_EQ(count, 3);
    EXPECT_EQ((*image)[0x10], 0x11);
    EXPECT_EQ((*image)[0x11], 0x99);  // behind the end record, still loaded
}

TEST_F(HexLoader, CountWrapsAt65536) {
    // 257 records of 255 bytes each at address 0: 65535 bytes stored, plus 2 more.
    std::string line = ":FF000000";
    // 9 characters of head plus 2 * 123 digits make exactly 255.
    for (int k = 0; k < 123; ++k) line += "77";  // the rest of the 255 bytes lie past the line limit
    std::string text;
    for (int r = 0; r < 257; ++r) text += line + "\r\n";
    text += ":0200000001FFFE\r\n";
    load(text);
    // 65537 cut to 16 bits is 1.
    EXPECT_EQ(count, static_cast<std::uint16_t>(257 * 255 + 2));
}

TEST_F(HexLoader, NeverClearsTheImage) {
    load(":0401000001020304F2\r\n");
    load(":0101020099EE\r\n");
    EXPECT_EQ(count, 1);  // the second file's bytes only
    EXPECT_EQ((*image)[0x100], 1);
    EXPECT_EQ((*image)[0x101], 2);
    EXPECT_EQ((*image)[0x102], 0x99);
    EXPECT_EQ((*image)[0x103], 4);
}

TEST_F(HexLoader, AFileCoveringOneRangeLeavesEveryOtherByteZero) {
    load(":10010000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:00000001FF\r\n");
    // The counter is wider than the index: a 16-bit one would wrap to 0 and never reach 0x10000.
    for (unsigned a = 0; a < 0x10000; ++a) {
        const bool inside = a >= 0x100 && a <= 0x10F;
        ASSERT_EQ((*image)[static_cast<std::uint16_t>(a)], inside ? 0xFF : 0) << a;
    }
}

TEST_F(HexLoader, EmptyFileStoresNothingAndSaysNothing) {
    (*image)[5] = 42;
    // A stale value, so the 0 below proves that the load resets the count even with no byte to
    // store.
    count = 99;
    load("");
    EXPECT_EQ(count, 0);
    EXPECT_EQ((*image)[5], 42);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(HexLoader, FormatErrorKeepsWhatWasStoredBefore) {
    load(":0100000011EE\r\n:0100010022EE\r\n:0100020033EE\r\n\r\njunk\r\n:0100030044EE\r\n");
    EXPECT_EQ(count, 3);
    EXPECT_EQ((*image)[2], 0x33);
    EXPECT_EQ((*image)[3], 0);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Intelhex Format Error Line 5"});
}

TEST_F(HexLoader, FileThatCannotBeOpenedLeavesTheImageAndZeroesTheCount) {
    (*image)[7] = 7;
    count = 12;
    loadPath(folder.file("missing.hex"));
    EXPECT_EQ(messages.shown, std::vector<std::string>{"File Not Found "});
    EXPECT_EQ(count, 0);
    EXPECT_EQ((*image)[7], 7);

    count = 12;
    loadPath(folder.path().string());  // a folder
    EXPECT_EQ(messages.shown, std::vector<std::string>{"File Not Found "});
    EXPECT_EQ(count, 0);

    // Root reads a file whatever its permission bits say, so this case needs an ordinary user.
    AsUnprivilegedUser(folder.path(), [&] {
        const std::string locked = folder.write("locked.hex", ":0100000011EE\r\n");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        loadPath(locked);
        EXPECT_EQ(messages.shown, std::vector<std::string>{"File Not Found "});
        EXPECT_EQ((*image)[0], 0);
    });
}

}  // namespace
}  // namespace tolvik
