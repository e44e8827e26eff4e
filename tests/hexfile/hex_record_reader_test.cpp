#include "hexfile/hex_record_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "hex_test_files.h"
#include "support/recording_messages.h"

namespace tolvik {
namespace {

using ::tolvik::test::RecordingMessages;

const std::string kFormatError = "Intelhex Format Error Line ";

struct Scan {
    std::vector<HexRecord> records;
    HexReadResult last = HexReadResult::End;
    int lineCount = 0;
    std::vector<std::string> messages;
    bool endRecordRead = false;
};

// Reads the whole text; the chunk size lets the same text arrive in small pieces, so
// a CR LF or a long line split across pieces is read as in one piece.
Scan ScanText(const std::string& text, std::size_t chunkSize = 0) {
    RecordingMessages messages;
    std::size_t offset = 0;
    auto source = [&]() -> std::string_view {
        const std::size_t n = std::min(chunkSize, text.size() - offset);
        std::string_view piece(text.data() + offset, n);
        offset += n;
        return piece;
    };
    HexRecordScanner scanner = chunkSize == 0 ? HexRecordScanner(messages, std::string_view(text))
                                              : HexRecordScanner(messages, source);
    Scan scan;
    HexRecord record;
    while ((scan.last = scanner.next(record)) == HexReadResult::Record) scan.records.push_back(record);
    scan.lineCount = scanner.lineCount();
    scan.messages = messages.shown;
    scan.endRecordRead = scanner.endRecordRead();
    return scan;
}

std::vector<std::uint16_t> Addresses(const Scan& scan) {
    std::vector<std::uint16_t> out;
    for (const auto& r : scan.records) out.push_back(r.AddressValue);
    return out;
}

TEST(HexRecordScanner, RecordFieldsAsTheyStandInTheLine) {
    const Scan scan = ScanText(":03abCd00a1B2c3FF\r\n:00000001FF\r\n");
    ASSERT_EQ(scan.records.size(), 1u);
    const HexRecord& r = scan.records[0];
    EXPECT_EQ(r.AddressText, "abCd");  // sent to the programmer exactly as written
    EXPECT_EQ(r.AddressValue, 0xABCD);
    EXPECT_EQ(r.DataLength, 3);
    EXPECT_EQ(r.PairTexts, (std::vector<std::string>{"a1", "B2", "c3"}));
    EXPECT_EQ(r.DataBytes, (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(scan.last, HexReadResult::End);
    EXPECT_TRUE(scan.messages.empty());
}

// Line ends, the 255-character limit and SUB: the same records must come out whatever
// the pieces the text arrives in.
TEST(HexRecordScanner, LineRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint16_t> addresses;
        int lineCount;
    };
    const Case cases[] = {
        {"CR LF", ":0100100011EE\r\n:0100200022EE\r\n", {0x10, 0x20}, 2},
        {"CR alone", ":0100100011EE\r:0100200022EE\r", {0x10, 0x20}, 2},
        {"LF alone", ":0100100011EE\n:0100200022EE\n", {0x10, 0x20}, 2},
        {"mixed", ":0100100011EE\n:0100200022EE\r\n:0100300033EE\r", {0x10, 0x20, 0x30}, 3},
        {"no line end at the end", ":0100100011EE\r\n:0100200022EE", {0x10, 0x20}, 2},
        {"SUB behind the end record", ":0100100011EE\r\n:00000001FF\r\n\x1A:0100200022EE\r\n", {0x10}, 2},
        {"SUB inside a line", ":0100100011EE\x1A\r\n:0100200022EE\r\n", {0x10}, 1},
        {"empty text", "", {}, 0},
        {"only SUB", "\x1A", {}, 0},
        {"one stray line between records", ":0100100011EE\r\nhello\r\n:0100200022EE\r\n", {0x10, 0x20}, 3},
        {"one blank line between records", ":0100100011EE\r\n\r\n:0100200022EE\r\n", {0x10, 0x20}, 3},
        {"two stray lines, each before a record", "x\r\n:0100100011EE\r\ny\r\n:0100200022EE\r\n", {0x10, 0x20}, 4},
        {"records behind the end record", ":00000001FF\r\n:0100200022EE\r\n", {0x20}, 2},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {0, 1, 2, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            const Scan scan = ScanText(c.text, chunk);
            EXPECT_EQ(scan.last, HexReadResult::End);
            EXPECT_EQ(Addresses(scan), c.addresses);
            EXPECT_EQ(scan.lineCount, c.lineCount);
            EXPECT_TRUE(scan.messages.empty());
        }
    }
}

TEST(HexRecordScanner, TwoStrayLinesInARowEndReadingAtTheSecond) {
    const std::string text =
        ":0100000011EE\r\n:0100010022EE\r\n:0100020033EE\r\n\r\nnot a record\r\n:0100030044EE\r\n";
    for (std::size_t chunk : {0, 3}) {
        const Scan scan = ScanText(text, chunk);
        EXPECT_EQ(scan.last, HexReadResult::FormatError);
        EXPECT_EQ(Addresses(scan), (std::vector<std::uint16_t>{0, 1, 2}));
        EXPECT_EQ(scan.messages, std::vector<std::string>{kFormatError + "5"});
        EXPECT_EQ(scan.lineCount, 5);
    }
}

// The common trailing blank line of an editor is a stray line with nothing behind it.
TEST(HexRecordScanner, BlankLastLineIsAFormatErrorAfterEveryRecord) {
    const Scan scan = ScanText(":0100000011EE\r\n:0100010022EE\r\n:00000001FF\r\n\r\n");
    EXPECT_EQ(scan.records.size(), 2u);
    EXPECT_EQ(scan.last, HexReadResult::FormatError);
    EXPECT_EQ(scan.messages, std::vector<std::string>{kFormatError + "4"});

    // The same blank line followed by SUB: the second read finds the end and counts nothing.
    const Scan withSub = ScanText(":0100000011EE\r\n:00000001FF\r\n\r\n\x1A");
    EXPECT_EQ(withSub.messages, std::vector<std::string>{kFormatError + "3"});
}

TEST(HexRecordScanner, LongLinesKeepTheirFirst255Characters) {
    // 255 data bytes promised and written out: byte k sits at characters 10 + 2k and
    // 11 + 2k, so bytes from 123 on lie beyond character 255 and read as 0.
    std::string line = ":FF000000";
    for (int k = 0; k < 255; ++k) line += "5A";
    line += "00";
    const Scan scan = ScanText(line + "\r\n:0100200022EE\r\n", 5);
    ASSERT_EQ(scan.records.size(), 2u);
    const HexRecord& r = scan.records[0];
    ASSERT_EQ(r.DataBytes.size(), 255u);
    for (int k = 0; k < 123; ++k) EXPECT_EQ(r.DataBytes[k], 0x5A) << k;
    for (int k = 123; k < 255; ++k) EXPECT_EQ(r.DataBytes[k], 0) << k;
    EXPECT_EQ(r.PairTexts[122], "5A");
    EXPECT_EQ(r.PairTexts[123], "");
    // The rest of the long line is skipped, not read as a line of its own.
    EXPECT_EQ(scan.records[1].AddressValue, 0x20);
    EXPECT_EQ(scan.lineCount, 2);
}

TEST(HexRecordScanner, ShortLinesGiveShortTextsAndZeros) {
    const Scan cut = ScanText(":04001000AABBC");
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.records[0].PairTexts, (std::vector<std::string>{"AA", "BB", "C", ""}));
    EXPECT_EQ(cut.records[0].DataBytes, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xC0, 0x00}));

    // ":10" alone: four address messages, then 16 zero bytes at address 0.
    const Scan bare = ScanText(":10\r\n");
    ASSERT_EQ(bare.records.size(), 1u);
    EXPECT_EQ(bare.records[0].AddressText, "");
    EXPECT_EQ(bare.records[0].AddressValue, 0);
    EXPECT_EQ(bare.records[0].DataBytes, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(bare.messages, (std::vector<std::string>{"Offset Adress Error ", "Offset Adress Error",
                                                         "Offset Adress Error", "Offset Adress Error"}));
}

// The address messages of a record appear when that record is asked for, not before.
TEST(HexRecordScanner, MessagesAppearWithTheirRecord) {
    RecordingMessages messages;
    const std::string text = ":0100G00011EE\r\n:0100200022EE\r\n\r\n\r\n";
    HexRecordScanner scanner(messages, std::string_view(text));
    HexRecord record;
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(scanner.next(record), HexReadResult::Record);
    EXPECT_EQ(record.AddressValue, 0x0000);  // "0G00": the G throws away the digits to its right
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Offset Adress Error"});
    ASSERT_EQ(scanner.next(record), HexReadResult::Record);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(scanner.next(record), HexReadResult::FormatError);
    EXPECT_EQ(messages.shown.back(), kFormatError + "4");
}

TEST(HexRecordScanner, RecordTypes) {
    struct Case {
        const char* name;
        std::string line;
        HexReadResult result;  // of the first next()
        bool delivered;
    };
    const Case cases[] = {
        {"data, type 00", ":0200100011220B", HexReadResult::Record, true},
        {"start segment address, type 03", ":0400000300001234B3", HexReadResult::End, false},
        {"start linear address, type 05", ":04000005000012349F", HexReadResult::End, false},
        {"end record with data, type 01", ":0100000100FE", HexReadResult::End, false},
        {"extended linear base 0, type 04", ":020000040000FA", HexReadResult::End, false},
        {"extended segment base 0, type 02", ":020000020000FC", HexReadResult::End, false},
        {"lower-case type digits", ":020000040000fa", HexReadResult::End, false},
        {"extended linear base 1", ":020000040001F9", HexReadResult::FormatError, false},
        {"extended segment base 0x1000", ":020000021000EC", HexReadResult::FormatError, false},
        {"a type no standard defines, 0A", ":0200000A1122C1", HexReadResult::End, false},
        {"type field of blanks: the lenient kind, taken as data", ":02001000  1122", HexReadResult::Record, true},
        {"type field cut short: taken as data", ":0200100", HexReadResult::Record, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        const std::string text = c.line + "\r\n";
        HexRecordScanner scanner(messages, std::string_view(text));
        HexRecord record;
        EXPECT_EQ(scanner.next(record), c.result);
        if (c.result == HexReadResult::FormatError) {
            EXPECT_EQ(messages.shown, std::vector<std::string>{kFormatError + "1"});
        } else if (c.delivered) {
            EXPECT_EQ(record.DataLength, 2);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
    }
}

// Whether the end record was read by the time reading stopped: what tells a file cut
// short by a format error from one with a stray line behind its end.
TEST(HexRecordScanner, KnowsWhetherTheEndRecordWasRead) {
    struct Case {
        const char* name;
        std::string text;
        bool endRecordRead;
    };
    const Case cases[] = {
        {"end record last", ":0100000011EE\r\n:00000001FF\r\n", true},
        {"end record, then a blank line", ":0100000011EE\r\n:00000001FF\r\n\r\n", true},
        {"end record, then records", ":00000001FF\r\n:0100000011EE\r\n", true},
        {"end record after one stray line", ":0100000011EE\r\nnote\r\n:00000001FF\r\n", true},
        {"end record of type 01 with data", ":0100000100FE\r\n", true},
        {"no end record", ":0100000011EE\r\n", false},
        {"an empty data record is no end record", ":0100000011EE\r\n:00000000FF\r\n", false},
        {"a line of only a length is no end record", ":0100000011EE\r\n:00\r\n", false},
        {"a format error before the end record", ":0100000011EE\r\n\r\n\r\n:00000001FF\r\n", false},
        {"an empty text", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanText(c.text).endRecordRead, c.endRecordRead);
    }
}

// An address or data record behind a base record of 0 still loads; one behind a base
// elsewhere never does, and what came before is kept.
TEST(HexRecordScanner, BaseRecordsInTheMiddleOfAFile) {
    const Scan zero = ScanText(":020000040000FA\r\n:0100100011EE\r\n:00000001FF\r\n");
    EXPECT_EQ(Addresses(zero), std::vector<std::uint16_t>{0x10});
    EXPECT_EQ(zero.last, HexReadResult::End);

    const Scan high = ScanText(":0100100011EE\r\n:020000040001F9\r\n:0100200022EE\r\n");
    EXPECT_EQ(Addresses(high), std::vector<std::uint16_t>{0x10});
    EXPECT_EQ(high.last, HexReadResult::FormatError);
    EXPECT_EQ(high.messages, std::vector<std::string>{kFormatError + "2"});
}

TEST(HexRecordReader, OpenFailsSilentlyForWhatIsNoReadableFile) {
    ::tolvik::test::TempFolder folder;
    RecordingMessages messages;
    HexRecordReader reader(messages);
    EXPECT_FALSE(reader.open(folder.file("missing.hex")));
    EXPECT_FALSE(reader.open(folder.path().string()));  // a folder
    // Neither may hang the window: a FIFO nobody writes to, a device that never ends.
    const std::string fifo = folder.file("fifo.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(reader.open(fifo));
    EXPECT_FALSE(reader.open("/dev/zero"));
    EXPECT_TRUE(messages.shown.empty());
    HexRecord record;
    EXPECT_EQ(reader.next(record), HexReadResult::End);  // nothing open: nothing to read
}

// Two readers on one file keep their own position, as a load during program does.
TEST(HexRecordReader, ReadersOnTheSameFileDoNotDisturbEachOther) {
    ::tolvik::test::TempFolder folder;
    const std::string path = folder.write("a.hex", ":0100100011EE\r\n:0100200022EE\r\n:00000001FF\r\n");
    RecordingMessages messages;
    HexRecordReader first(messages), second(messages);
    ASSERT_TRUE(first.open(path));
    ASSERT_TRUE(second.open(path));
    HexRecord record;
    ASSERT_EQ(first.next(record), HexReadResult::Record);
    EXPECT_EQ(record.AddressValue, 0x10);
    ASSERT_EQ(second.next(record), HexReadResult::Record);
    EXPECT_EQ(record.AddressValue, 0x10);
    ASSERT_EQ(first.next(record), HexReadResult::Record);
    EXPECT_EQ(record.AddressValue, 0x20);
    EXPECT_EQ(first.next(record), HexReadResult::End);
    EXPECT_EQ(first.lineCount(), 3);
    first.close();
    first.close();
    ASSERT_EQ(second.next(record), HexReadResult::Record);
    EXPECT_EQ(record.AddressValue, 0x20);
}

}  // namespace
}  // namespace tolvik
