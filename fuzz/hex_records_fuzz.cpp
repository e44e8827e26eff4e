// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary text through the HEX record scanner, twice: as one whole text and cut into
// pieces the way a file arrives from read(). Both must give the same records, the same
// messages, the same line count and the same word on the end record after each result,
// and every record must hold together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hexfile/hex_record_reader.h"
#include "hexfile/hex_record_scanner.h"

namespace {

struct Outcome {
    std::vector<tolvik::HexReadResult> results;
    std::vector<tolvik::HexRecord> records;
    std::vector<std::string> messages;
    int lineCount = 0;
    std::vector<bool> endRecordRead;  // after each result
};

class Collected : public tolvik::Messages {
public:
    explicit Collected(std::vector<std::string>& shown) : m_shown(shown) {}
    void showMessage(const std::string& text) override { m_shown.push_back(text); }
    bool askYesNo(const std::string&) override { return true; }

private:
    std::vector<std::string>& m_shown;
};

void CheckRecord(const tolvik::HexRecord& record) {
    FUZZ_CHECK(record.DataLength >= 1);
    FUZZ_CHECK(record.PairTexts.size() == record.DataLength);
    FUZZ_CHECK(record.DataBytes.size() == record.DataLength);
    FUZZ_CHECK(record.AddressText.size() <= 4);
    for (const std::string& pair : record.PairTexts) FUZZ_CHECK(pair.size() <= 2);
}

// Reads until the end, going on after format errors as a careless caller would. Every
// result but the end takes at least one character, so more calls than characters is a hang.
Outcome Scan(tolvik::HexRecordScanner& scanner, std::vector<std::string>& shown, std::size_t size) {
    Outcome outcome;
    for (std::size_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls <= size + 1);
        tolvik::HexRecord record;
        const tolvik::HexReadResult result = scanner.next(record);
        if (result == tolvik::HexReadResult::End) break;
        outcome.results.push_back(result);
        // Once read, the end record stays read.
        FUZZ_CHECK(outcome.endRecordRead.empty() || !outcome.endRecordRead.back() || scanner.endRecordRead());
        outcome.endRecordRead.push_back(scanner.endRecordRead());
        if (result == tolvik::HexReadResult::Record) {
            CheckRecord(record);
            outcome.records.push_back(record);
        }
    }
    // The end stays the end.
    tolvik::HexRecord record;
    FUZZ_CHECK(scanner.next(record) == tolvik::HexReadResult::End);
    outcome.messages = shown;
    outcome.lineCount = scanner.lineCount();
    return outcome;
}

bool SameRecords(const std::vector<tolvik::HexRecord>& a, const std::vector<tolvik::HexRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].AddressText != b[i].AddressText || a[i].AddressValue != b[i].AddressValue ||
            a[i].DataLength != b[i].DataLength || a[i].PairTexts != b[i].PairTexts ||
            a[i].DataBytes != b[i].DataBytes)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size of the second reading (1 to 256 characters).
    const std::size_t pieceSize = static_cast<std::size_t>(data[0]) + 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> wholeShown;
    Collected wholeMessages(wholeShown);
    tolvik::HexRecordScanner whole(wholeMessages, std::string_view(text));
    const Outcome a = Scan(whole, wholeShown, text.size());

    std::vector<std::string> piecesShown;
    Collected piecesMessages(piecesShown);
    std::size_t at = 0;
    tolvik::HexRecordScanner pieces(piecesMessages, [&]() -> std::string_view {
        const std::size_t n = std::min(pieceSize, text.size() - at);
        const std::string_view piece(text.data() + at, n);
        at += n;
        return piece;
    });
    const Outcome b = Scan(pieces, piecesShown, text.size());

    FUZZ_CHECK(a.results == b.results);
    FUZZ_CHECK(SameRecords(a.records, b.records));
    FUZZ_CHECK(a.messages == b.messages);
    FUZZ_CHECK(a.lineCount == b.lineCount);
    FUZZ_CHECK(a.endRecordRead == b.endRecordRead);
    return 0;
}
