/*
 * Pins down the conversions between numbers and hexadecimal text, and the ASCII upper-casing, with
 * tables of inputs and results. The parsers differ in how they treat a bad character: Hex2dig
 * counts it as 0 in silence, HexByte returns nothing, and Hex4dig shows a message. Where HexByte
 * does give a value, it must equal that of Hex2dig.
 */
#include "device/hex_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "device/ascii_case.h"
#include "support/recording_messages.h"

namespace tolvik {
namespace {

using ::tolvik::test::RecordingMessages;

// Frames, counts, file records and listings all take their digits from here: upper case,
// zeros to the width asked for, and never a digit cut off a value wider than that.
TEST(HexText, UpperCaseZeroPaddedNeverTruncated) {
    struct Case {
        std::uint64_t value;
        int digits;
        const char* text;
    };
    // The width is a minimum: 0x12345 at width 4 keeps its five digits, and 0 at width 0 still
    // prints one.
    const Case cases[] = {
        {0, 2, "00"},          {0xAB, 2, "AB"},         {0x5, 4, "0005"},         {0xBEEF, 4, "BEEF"},
        {0x12345, 4, "12345"}, {0, 1, "0"},             {0, 0, "0"},              {0xF, 0, "F"},
        {0x10000, 4, "10000"}, {0xFFFFFFFFFFFFFFFF, 4, "FFFFFFFFFFFFFFFF"},      {0x1, 6, "000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexText(c.value, c.digits), c.text);
        // Starts with a colon to show that AppendHex adds to the text and does not replace it.
        std::string out = ":";
        AppendHex(out, c.value, c.digits);
        EXPECT_EQ(out, std::string(":") + c.text);
    }
}

TEST(HexDigitValue, DigitsOfEitherCaseOnly) {
    for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(HexDigitValue(c), c - '0');
    for (char c = 'A'; c <= 'F'; ++c) EXPECT_EQ(HexDigitValue(c), c - 'A' + 10);
    for (char c = 'a'; c <= 'f'; ++c) EXPECT_EQ(HexDigitValue(c), c - 'a' + 10);
    // Several of these sit right beside the accepted ranges, such as '/' and ':' around the
    // digits. '\xB0' is '0' with the top bit set, so masking to seven bits would wrongly accept
    // it.
    for (char c : {'G', 'g', ' ', 'x', '-', '+', '/', ':', '@', '`', '\0', '\xB0'}) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(HexDigitValue(c), -1);
    }
}

TEST(UpperAscii, LettersAToZOnly) {
    EXPECT_EQ(UpperAscii("at89c2051"), "AT89C2051");
    EXPECT_EQ(UpperAscii("Com1 /dev/ttyUSB0"), "COM1 /DEV/TTYUSB0");
    EXPECT_EQ(UpperAscii(""), "");
    // Bytes outside ASCII stay as they are, whatever the locale would make of them.
    EXPECT_EQ(UpperAscii("\xE4\xB5{|}~`@["), "\xE4\xB5{|}~`@[");
    EXPECT_EQ(UpperAscii('z'), 'Z');
    EXPECT_EQ(UpperAscii('{'), '{');
}

TEST(Hex2dig, BadOrMissingCharactersCountZeroSilently) {
    struct Case {
        const char* text;
        int value;
    };
    // Each character keeps the weight of its place: "G5" is 0 * 16 + 5 = 5, "5G" is 5 * 16 + 0 =
    // 80, and a lone "5" counts as the high digit, 80 again. A third character is ignored.
    const Case cases[] = {
        {"00", 0},   {"FF", 255}, {"ff", 255}, {"7F", 127}, {"7f", 127}, {"a0", 160},
        {"G5", 5},   {"5G", 80},  {"5", 80},   {"3", 48},   {"Z", 0},    {"", 0},
        {"ABC", 171}, {" 5", 5},  {"0x", 0},   {"-1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex2dig(c.text), c.value);
    }
}

// The checked form takes exactly what Hex2dig takes when both characters are digits, and
// nothing where Hex2dig would count a character as 0.
TEST(HexByte, TwoDigitsOfEitherCaseOrNothing) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"00", 0}, {"FF", 255}, {"ff", 255}, {"a0", 160}, {"7f", 127}, {"9C", 0x9C}, {"ABC", 171},
        {"G5", std::nullopt}, {"5G", std::nullopt}, {"5", std::nullopt}, {"", std::nullopt},
        {" 5", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt}, {"?A", std::nullopt},
        {"\x11" "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::uint8_t> value = HexByte(c.text);
        // Once both sides agree here, the check of value below covers the expected optional too.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            EXPECT_EQ(*value, Hex2dig(c.text));
        }
    }
}

TEST(Hex4dig, ValuesAndMessagesInCharacterOrder) {
    const std::string kLast = "Offset Adress Error ";  // character 4: with the blank
    const std::string kOther = "Offset Adress Error";
    struct Case {
        const char* text;
        unsigned value;
        std::vector<std::string> messages;
    };
    // Messages come from the fourth character back to the first, so "1G3G" reports its last place
    // before its second. The value stops at the first bad character: "12G4" gives 0x1200 and not
    // 0x1204.
    const Case cases[] = {
        {"1A2b", 0x1A2B, {}},
        {"FFFF", 0xFFFF, {}},
        {"0000", 0, {}},
        {"12345", 0x1234, {}},
        {"12G4", 0x1200, {kOther}},
        {"123", 0x1230, {kLast}},
        {"G234", 0, {kOther}},
        {"1G3G", 0x1000, {kLast, kOther}},
        {"", 0, {kLast, kOther, kOther, kOther}},
        {"$FFF", 0, {kOther}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingMessages messages;
        EXPECT_EQ(Hex4dig(c.text, messages), c.value);
        EXPECT_EQ(messages.shown, c.messages);
    }
}

}  // namespace
}  // namespace tolvik
