#include "device/hex_digits.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/recording_messages.h"

namespace tolvik {
namespace {

using ::tolvik::testing::RecordingMessages;

TEST(Hex2dig, BadOrMissingCharactersCountZeroSilently) {
    struct Case {
        const char* text;
        int value;
    };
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
