// SPDX-License-Identifier: GPL-3.0-or-later
// An Intel HEX file read into the common form must be what the window makes of it: the
// loader's memory and, for program and verify, the reader's records with their texts.
#include <gtest/gtest.h>

#include <memory>

#include "format_test_support.h"
#include "formats/firmware_records.h"
#include "hexfile/hex_loader.h"

namespace tolvik {
namespace {

using test::RecordingMessages;

// Files of the lenient kind the window takes: lower-case digits, an address field with a
// non-digit, one stray line, zero-base 04 records, a record wrapping past FFFF, a record
// type no standard defines, a short line.
const char* const kLenientFiles[] = {
    ":020000040000FA\n:10010000214601360121470136007EFE09D2190140\n:00000001FF\n",
    ":0400f000deadbeef00\r\n:03abcd00010203ff\r\n:00000001FF\r\n",
    ":03001G00AABBCC00\n:0200200011\n",
    "junk\n:02000000A1B2FF\nstray again\n:01001000EEFF\n:00000001FF\n",
    ":08FFF800000102030405060700\n:00000001FF\n",
    ":0200000600FFFF\n:020010000102FF\n",
    ":03000000C0FFEE\n",
};

TEST(IntelHexInput, GivesTheLoadersMemoryAndTheReadersRecords) {
    const test::TempFolder folder;
    for (const char* text : kLenientFiles) {
        SCOPED_TRACE(text);
        const std::string path = folder.write("file.hex", text);

        RecordingMessages readerMessages;
        const Firmware firmware = ReadIntelHex(text, readerMessages);

        auto loaded = std::make_unique<MemoryImage>();
        auto converted = std::make_unique<MemoryImage>();
        for (unsigned a = 0; a < 0x10000; ++a) {
            (*loaded)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 5 + 1);
            (*converted)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 5 + 1);
        }
        std::uint16_t count = 0;
        RecordingMessages loaderMessages;
        Getfilehex(path, *loaded, count, loaderMessages);
        firmware.copyTo(*converted);
        for (unsigned a = 0; a < 0x10000; ++a)
            ASSERT_EQ((*converted)[static_cast<std::uint16_t>(a)], (*loaded)[static_cast<std::uint16_t>(a)]) << a;
        EXPECT_EQ(readerMessages.shown, loaderMessages.shown);

        // What program and verify read from the file, record by record.
        RecordingMessages transferMessages;
        HexRecordReader reader(transferMessages);
        ASSERT_TRUE(reader.open(path));
        std::vector<HexRecord> fileRecords;
        for (HexRecord record; reader.next(record) == HexReadResult::Record;) fileRecords.push_back(record);
        const std::vector<HexRecord> sent = RecordsToSend(firmware);
        EXPECT_TRUE(test::SameRecords(sent, fileRecords));
        EXPECT_EQ(SourceOf(firmware)->byteCount(), count);
    }
}

TEST(IntelHexInput, AFormatErrorKeepsTheRecordsBeforeIt) {
    RecordingMessages messages;
    const Firmware firmware = ReadIntelHex(":0100000011EE\nbad\nworse\n:01000100227C\n", messages);
    EXPECT_TRUE(firmware.endedAtFormatError());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Intelhex Format Error Line 3"});
    EXPECT_EQ(firmware.ranges(), (std::vector<AddressRange>{{0, 1}}));
    EXPECT_EQ(RecordsToSend(firmware).size(), 1u);
}

TEST(IntelHexInput, ARecordPastTheTopWrapsToZeroInTwoRanges) {
    RecordingMessages messages;
    const Firmware firmware = ReadIntelHex(":04FFFE00A1A2A3A400\n", messages);
    EXPECT_EQ(firmware.ranges(), (std::vector<AddressRange>{{0xFFFE, 2}, {0, 2}}));
    EXPECT_EQ(firmware.runs(), (std::vector<AddressRange>{{0, 2}, {0xFFFE, 2}}));
    EXPECT_EQ(firmware.at(1), 0xA4);
    // Still one record on the wire, as the file has it.
    ASSERT_EQ(RecordsToSend(firmware).size(), 1u);
    EXPECT_EQ(RecordsToSend(firmware)[0].AddressText, "FFFE");
}

}  // namespace
}  // namespace tolvik
