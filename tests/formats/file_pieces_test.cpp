// SPDX-License-Identifier: GPL-3.0-or-later
// A file of many megabytes read in pieces: the pieces are the file, each cut at a line end,
// and the strict readers take them as they take the whole text, the line of a fault
// included, whatever the line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/firmware_files.h"
#include "formats/intel_hex_strict.h"
#include "formats/srecord_reader.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

// Takes the low 8 bits only, high digit first: 0x1F gives "1F".
std::string Hex2(unsigned value) {
    static const char* const kDigits = "0123456789ABCDEF";
    return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// 16 bytes at `address`, as an Intel HEX or an S1 record, without its line end.
std::string Record(bool hex, unsigned address, unsigned seed) {
    // These bytes open the record and count towards its checksum. Intel HEX counts the data alone,
    // 16, and ends its header with the type 0; S1 counts what follows the count: 2 address bytes,
    // 16 of data and 1 checksum, 19.
    std::vector<unsigned> bytes = hex ? std::vector<unsigned>{16, address >> 8, address & 0xFF, 0}
                                      : std::vector<unsigned>{19, address >> 8, address & 0xFF};
    // The bytes depend on seed and address alone, so a later copy of the image repeats the first
    // one instead of contradicting it.
    for (unsigned k = 0; k < 16; ++k) bytes.push_back((seed + 13 * k + address) & 0xFF);
    unsigned sum = 0;
    std::string text = hex ? ":" : "S1";
    for (const unsigned byte : bytes) {
        sum += byte;
        text += Hex2(byte);
    }
    // Intel HEX makes the sum with its checksum 0 modulo 256, S-records make it FF: a sum of 1E3H
    // gives 1D and 1C. The mask also turns 0x100 into 0 when the low byte of the sum is 0.
    return text + Hex2(hex ? (0x100 - (sum & 0xFF)) & 0xFF : ~sum & 0xFF);
}

// A 4 KiB image given again and again, some 3 MiB of text: three pieces and more.
std::string BigText(bool hex, const std::string& end, int badLine = 0) {
    std::string text;
    int line = 0;
    for (int copy = 0; copy < 300; ++copy)
        for (unsigned address = 0; address < 0x1000; address += 16) {
            std::string record = Record(hex, address, 7);
            // Changes the last checksum digit to another valid digit, so the line keeps its length
            // and only its sum is wrong. Lines count from 1, so a badLine of 0 spoils none.
            if (++line == badLine) record.back() = record.back() == '0' ? '1' : '0';
            text += record + end;
        }
    return text + (hex ? ":00000001FF" : "S9030000FC") + end;
}

TEST(FilePieces, ThePiecesAreTheFileEachCutAtALineEnd) {
    test::TempFolder folder;
    const std::string text = BigText(true, "\r\n");
    std::string seen, joined;
    // The callback collects the bytes it is handed; they must add up to the file, none missing and
    // none handed over twice.
    FilePieces pieces(folder.write("big.hex", text), [&seen](std::string_view bytes) { seen.append(bytes); });
    EXPECT_EQ(text.substr(0, pieces.head().size()), pieces.head());
    std::string_view piece;
    int count = 0;
    while (pieces.next(piece)) {
        ++count;
        joined.append(piece);
        // The last piece ends where the file does, so only the pieces before it are held to a line
        // end.
        if (joined.size() < text.size()) {
            EXPECT_EQ(piece.back(), '\n');
        }
    }
    EXPECT_GT(count, 2);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(seen, text);
}

TEST(FilePieces, TheStrictReadersTakeThePiecesAsTheWholeText) {
    test::TempFolder folder;
    const struct {
        const char* what;
        bool hex;
        // With CR alone the text holds no line feed at all, so looking for '\n' would find no
        // place to cut.
        const char* end;
        int badLine;
    } cases[] = {
        {"Intel HEX, LF", true, "\n", 0},       {"Intel HEX, CR LF", true, "\r\n", 0},
        {"Intel HEX, CR alone", true, "\r", 0}, {"Intel HEX, a fault far in", true, "\r\n", 60000},
        {"S-records, CR LF", false, "\r\n", 0}, {"S-records, a fault far in", false, "\n", 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = BigText(c.hex, c.end, c.badLine);
        // A generic lambda, as FilePieces and WholeText are different types that go to the same
        // readers.
        const auto read = [&c](auto& source) { return c.hex ? ReadIntelHexStrict(source) : ReadSRecords(source); };
        FilePieces pieces(folder.write("big", text));
        WholeText whole(text);
        if (c.badLine) {
            // Both stay empty if nothing is thrown, and the check for the line number then fails,
            // so a reader that accepts the fault does not pass.
            std::string fromPieces, fromWhole;
            try {
                read(pieces);
            } catch (const FirmwareFormatError& error) {
                fromPieces = error.what();
            }
            try {
                read(whole);
            } catch (const FirmwareFormatError& error) {
                fromWhole = error.what();
            }
            // rfind at position 0 tests for a prefix, and the blank after the number keeps out a
            // longer one such as 600001.
            EXPECT_EQ(fromPieces.rfind("line 60000 ", 0), 0u) << fromPieces;
            EXPECT_EQ(fromPieces, fromWhole);
            continue;
        }
        const Firmware fromPieces = read(pieces);
        const Firmware fromWhole = read(whole);
        EXPECT_EQ(fromPieces.byteCount(), 0x1000u);
        EXPECT_EQ(fromPieces.runs(), fromWhole.runs());
        // The first of the 300 copies is kept; the 256 records of each later one count as repeats.
        EXPECT_EQ(fromPieces.repeatedPieces(), 299u * 256u);
        EXPECT_EQ(fromPieces.repeatedPieces(), fromWhole.repeatedPieces());
        for (std::uint32_t a = 0; a < 0x1000; ++a) ASSERT_EQ(fromPieces.at(a), fromWhole.at(a)) << a;
        if (c.hex) {
            ASSERT_EQ(fromPieces.hexRecords()->size(), 256u);
            EXPECT_EQ(fromPieces.hexRecords()->back().line, 256);
            EXPECT_EQ(fromPieces.hexRecords()->back().record.PairTexts,
                      fromWhole.hexRecords()->back().record.PairTexts);
        }
    }
}

}  // namespace
}  // namespace tolvik
