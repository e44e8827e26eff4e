#pragma once

// What the production tests share: the firmware they program (1 KiB of a known pattern, the
// serial number at the top of an AT89C2051), the chips' dumps as the emulators write them,
// and the digests a record must carry.
#include <QCryptographicHash>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/intel_hex_text.h"

namespace tolvik::test {

inline constexpr int kImageSize = 0x400;   // the firmware: 1 KiB from 0 ...
inline constexpr int kSerialAt = 0x7F0;    // ... and the number at the top of an AT89C2051

inline std::uint8_t ImageByte(int address) { return std::uint8_t((0x31 + 5 * address) & 0xFF); }

// Intel HEX of the image in records of 16 bytes, with the end record.
inline std::string HexFile() {
    std::map<int, int> bytes;
    for (int address = 0; address < kImageSize; ++address) bytes[address] = ImageByte(address);
    return test::IntelHexOf(bytes);
}

// A chip's memory as tolvik-emu --dump wrote it (Intel HEX).
inline std::vector<std::uint8_t> ReadDump(const std::string& path) {
    std::vector<std::uint8_t> memory(0x10000, 0xFF);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const int length = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        for (int k = 0; k < length; ++k)
            memory[std::size_t(address + k)] = std::uint8_t(std::stoi(line.substr(std::size_t(9 + 2 * k), 2), nullptr, 16));
    }
    return memory;
}

inline std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The dump over the image's addresses: the file's bytes and the number's, lowest first.
inline std::vector<std::uint8_t> OverTheImage(const std::vector<std::uint8_t>& memory, int serialLength = 4) {
    std::vector<std::uint8_t> bytes(memory.begin(), memory.begin() + kImageSize);
    bytes.insert(bytes.end(), memory.begin() + kSerialAt, memory.begin() + kSerialAt + serialLength);
    return bytes;
}

inline std::vector<std::uint8_t> LittleEndian(std::uint64_t number) {
    return {std::uint8_t(number), std::uint8_t(number >> 8), std::uint8_t(number >> 16), std::uint8_t(number >> 24)};
}

inline std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The CSV log's rows by column name (no field of these runs holds a comma).
inline std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
    std::vector<std::map<std::string, std::string>> rows;
    const auto lines = Lines(text);
    if (lines.empty()) return rows;
    auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        return fields;
    };
    const auto header = split(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = split(lines[i]);
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

// The SHA-256 of `bytes` as lower-case hexadecimal digits.
inline std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace tolvik::test
