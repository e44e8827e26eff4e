#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "device/hex_digits.h"
#include "formats/firmware.h"
#include "formats/firmware_files.h"
#include "formats/intel_hex_input.h"
#include "hexfile/hex_record_reader.h"
#include "hexfile/hex_record_scanner.h"
#include "hexfile/hex_test_files.h"
#include "support/recording_messages.h"
#include "support/shell.h"

namespace tolvik::test {

// scripts/install-deps installs every tool these tests use, so a missing one is a failure.
inline bool HaveTools(std::initializer_list<const char*> tools) {
    bool all = true;
    for (const char* tool : tools) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            ADD_FAILURE() << tool << " is missing: run scripts/install-deps";
            all = false;
        }
    }
    return all;
}

// The file at `path` in `format`, its path before a reader's complaint.
inline Firmware ReadFirmwareFile(const std::string& path, FileFormat format, Messages& messages,
                                 std::uint32_t binaryOffset = 0) {
    try {
        return ReadFirmwareBytes(ReadFileBytes(path), format, messages, binaryOffset);
    } catch (const FirmwareFormatError& error) {
        throw FirmwareFormatError("\"" + path + "\": " + error.what());
    }
}

// An Intel HEX text whose records, read as program and verify read a file, are `records`:
// one data record a line with its checksum, then the end record, lines ended by CR LF.
inline std::string HexTextOfRecords(const std::vector<HexRecord>& records) {
    std::string text;
    for (const HexRecord& record : records) {
        unsigned sum = record.DataLength + (record.AddressValue >> 8) + (record.AddressValue & 0xFF);
        text += ":" + HexText(record.DataLength, 2) + record.AddressText + "00";
        for (std::size_t k = 0; k < record.PairTexts.size(); ++k) {
            text += record.PairTexts[k];
            sum += record.DataBytes[k];
        }
        text += HexText((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Memory through the window's Intel HEX rules, for files the tools wrote.
inline Firmware HexFileMemory(const std::string& path) {
    RecordingMessages messages;
    Firmware firmware = ReadIntelHex(ReadWholeFile(path), messages);
    EXPECT_TRUE(messages.shown.empty()) << path << ": " << messages.shown.front();
    return firmware;
}

inline std::vector<HexRecord> HexTextRecords(const std::string& text) {
    RecordingMessages messages;
    HexRecordScanner scanner(messages, text);
    std::vector<HexRecord> records;
    for (HexRecord record; scanner.next(record) == HexReadResult::Record;) records.push_back(record);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
    return records;
}

// The same bytes at the same addresses, and nothing at the others.
inline ::testing::AssertionResult SameMemory(const Firmware& actual, const Firmware& expected) {
    for (std::uint32_t a = 0; a < Firmware::kSpace; ++a) {
        if (actual.has(a) != expected.has(a) || actual.at(a) != expected.at(a)) {
            std::ostringstream why;
            why << "at " << AddressText(a) << ": " << (actual.has(a) ? std::to_string(actual.at(a)) : "nothing")
                << " instead of " << (expected.has(a) ? std::to_string(expected.at(a)) : "nothing");
            return ::testing::AssertionFailure() << why.str();
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::string Describe(const HexRecord& record) {
    std::string text = record.AddressText + ":";
    for (const std::string& pair : record.PairTexts) text += " " + pair;
    return text;
}

// Field by field, as the transfer sends them.
inline ::testing::AssertionResult SameRecords(const std::vector<HexRecord>& actual,
                                              const std::vector<HexRecord>& expected) {
    for (std::size_t k = 0; k < std::min(actual.size(), expected.size()); ++k) {
        const HexRecord& a = actual[k];
        const HexRecord& e = expected[k];
        if (a.AddressText != e.AddressText || a.AddressValue != e.AddressValue || a.DataLength != e.DataLength ||
            a.PairTexts != e.PairTexts || a.DataBytes != e.DataBytes)
            return ::testing::AssertionFailure() << "record " << k << ": " << Describe(a) << "\ninstead of "
                                                 << Describe(e);
    }
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " records instead of " << expected.size();
    return ::testing::AssertionSuccess();
}

}  // namespace tolvik::test
