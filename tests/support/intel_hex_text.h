#pragma once

// Intel HEX texts made by the tests themselves, so that a fixture says in one line what a
// file holds: one data record, or an image of bytes with its end record.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tolvik::test {

// A type 00 record of `data` at `address`, upper-case digits, with its checksum and `end`.
inline std::string IntelHexRecord(int address, const std::vector<int>& data, const std::string& end = "\r\n") {
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X00", unsigned(data.size()), unsigned(address & 0xFFFF));
    std::string text = field;
    int sum = int(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF);
    for (const int byte : data) {
        std::snprintf(field, sizeof field, "%02X", unsigned(byte & 0xFF));
        text += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", unsigned(-sum & 0xFF));
    return text + field + end;
}

inline constexpr const char* kIntelHexEnd = ":00000001FF\r\n";

// `bytes` (address to value): each run of consecutive addresses in records of up to 16
// bytes from its start, then the end record; lines end in CR LF.
inline std::string IntelHexOf(const std::map<int, int>& bytes) {
    std::string text;
    for (auto at = bytes.begin(); at != bytes.end();) {
        std::vector<int> data;
        const int start = at->first;
        while (at != bytes.end() && at->first == start + int(data.size()) && data.size() < 16)
            data.push_back((at++)->second);
        text += IntelHexRecord(start, data);
    }
    return text + kIntelHexEnd;
}

}  // namespace tolvik::test
