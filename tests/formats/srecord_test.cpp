#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "formats/srecord_reader.h"
#include "formats/srecord_writer.h"

namespace tolvik {
namespace {

// One record of `type` with its count and checksum computed: the digits of the address
// and the data are given as text.
std::string Record(char type, const std::string& addressAndData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const unsigned count = static_cast<unsigned>(addressAndData.size() / 2 + 1);
    unsigned sum = count;
    for (std::size_t k = 0; k + 1 < addressAndData.size(); k += 2)
        sum += static_cast<unsigned>(std::stoul(addressAndData.substr(k, 2), nullptr, 16));
    const unsigned check = ~sum & 0xFF;
    return std::string("S") + type + kDigits[count >> 4] + kDigits[count & 0xF] + addressAndData +
           kDigits[check >> 4] + kDigits[check & 0xF];
}

TEST(SRecordReader, ReadsEveryRecordType) {
    const std::string text = Record('0', "0000414243") + "\r\n" +     // header "ABC"
                             Record('1', "0010A1A2A3") + "\r\n" +     // 16-bit address
                             Record('2', "000020B1B2") + "\n" +       // 24-bit
                             Record('3', "00000030c1") + "  \n\n" +   // 32-bit, lower case, blanks after
                             Record('5', "0003") + "\r" +             // three data records so far
                             Record('9', "0000") + "\n\n";
    const Firmware firmware = ReadSRecords(text);
    EXPECT_EQ(firmware.ranges(), (std::vector<AddressRange>{{0x10, 3}, {0x20, 2}, {0x30, 1}}));
    EXPECT_EQ(firmware.at(0x12), 0xA3);
    EXPECT_EQ(firmware.at(0x21), 0xB2);
    EXPECT_EQ(firmware.at(0x30), 0xC1);
    EXPECT_EQ(firmware.byteCount(), 6u);

    // Each end record ends a file, and a file may have none; the top of the space may be
    // filled to its last byte.
    for (const std::string& end :
         {Record('7', "00000000"), Record('8', "000000"), Record('9', "0000"), std::string()}) {
        const Firmware top = ReadSRecords(Record('1', "FFFE0102") + "\n" + end + "\n");
        EXPECT_EQ(top.ranges(), (std::vector<AddressRange>{{0xFFFE, 2}})) << end;
    }
}

TEST(SRecordReader, ABrokenFileNamesItsLine) {
    const std::string data = Record('1', "0000AABB");
    const std::string end = Record('9', "0000");
    std::string badChecksum = data;
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {data + "\n" + badChecksum + "\n" + end, "line 2 has the checksum"},
        {data + "\n" + data.substr(0, data.size() - 2) + "\n" + end, "line 2 holds 4 bytes where its count says 5"},
        {data + "\n" + data.substr(0, data.size() - 1) + "\n", "line 2 has an odd number of digits"},
        {data + "\n" + data.substr(0, 8), "line 2 holds 2 bytes where its count says 5"},
        {"", "holds no S-record"},
        {"\r\n\n", "holds no S-record"},
        {"\n:0100000011EE\n", "line 2 is no S-record (it does not begin with \"S\")"},  // Intel HEX given as S-record
        {data + "\nS4030000FC\n" + end, "line 2 begins with \"S4\", which is no S-record type"},
        {"SX\n", "line 1 begins with \"SX\", which is no S-record type"},
        {"S1050000AAXBCC\n", "line 1 holds a character that is no hexadecimal digit (character 11)"},
        {"S9\n", "line 1 is too short for a record"},
        {"S1FF0000\n", "line 1 holds 2 bytes where its count says 255"},
        {Record('1', "00") + "\n", "line 1 is too short for an S1 record (3 bytes at least)"},
        {end + "\n" + data + "\n", "line 2 holds a record behind the end record of line 1"},
        {data + "\n" + Record('5', "0002") + "\n" + end, "line 2 counts 2 data records where 1 came before it"},
    };
    for (const auto& c : cases) {
        try {
            ReadSRecords(c.text);
            ADD_FAILURE() << "no error for\n" << c.text;
        } catch (const FirmwareFormatError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::string(c.message).size()), c.message);
        }
    }
}

// The count's field is as long as its record, as srec_cat reads it (srecord's own test
// files hold an S5 of three bytes); beyond four bytes only the first four count.
TEST(SRecordReader, ACountIsReadByTheLengthOfItsRecord) {
    const std::string data = Record('1', "0000AABB") + "\n";
    const struct {
        std::string count;
        const char* message;  // nullptr: taken
    } cases[] = {
        {Record('5', "0001"), nullptr},
        {Record('5', "000001"), nullptr},
        {Record('5', "00000001"), nullptr},
        {Record('5', "0000000001"), "line 2 counts 0 data records where 1 came before it"},
        {Record('6', "000001"), nullptr},
        {Record('6', "00000001"), nullptr},
        {Record('5', "000002"), "line 2 counts 2 data records where 1 came before it"},
        {Record('6', "010001"), "line 2 counts 65537 data records where 1 came before it"},
        {Record('5', "01"), "line 2 is too short for an S5 record (3 bytes at least)"},
        {Record('6', "0001"), "line 2 is too short for an S6 record (4 bytes at least)"},
        {"S500", "line 2 is too short for an S5 record (3 bytes at least)"},
    };
    for (const auto& c : cases) {
        const std::string text = data + c.count + "\n" + Record('9', "0000") + "\n";
        try {
            const Firmware firmware = ReadSRecords(text);
            EXPECT_EQ(c.message, nullptr) << c.count;
            EXPECT_EQ(firmware.ranges(), (std::vector<AddressRange>{{0, 2}})) << c.count;
        } catch (const FirmwareFormatError& error) {
            EXPECT_NE(c.message, nullptr) << c.count << ": " << error.what();
            if (c.message) {
                EXPECT_EQ(std::string(error.what()).substr(0, std::string(c.message).size()), c.message);
            }
        }
    }
}

TEST(SRecordWriter, WritesTheWholeChipInCheckedRecords) {
    auto image = std::make_unique<MemoryImage>();
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a ^ (a >> 8));
    // A size that is no multiple of 16 ends with a short record.
    const std::string text = SRecordText(*image, 0x14);
    EXPECT_EQ(text,
              "S0030000FC\r\n"
              "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
              "S107001010111213A2\r\n"
              "S5030002FA\r\n"
              "S9030000FC\r\n");

    // All of the space, read back by our reader.
    const Firmware firmware = ReadSRecords(SRecordText(*image, 0x10000));
    ASSERT_EQ(firmware.runs(), (std::vector<AddressRange>{{0, 0x10000}}));
    for (unsigned a = 0; a < 0x10000; ++a) ASSERT_EQ(firmware.at(a), (*image)[static_cast<std::uint16_t>(a)]) << a;
    EXPECT_EQ(SRecordText(*image, 0), "S0030000FC\r\nS5030000FC\r\nS9030000FC\r\n");
}

}  // namespace
}  // namespace tolvik
