#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messages.h"

namespace tolvik {

namespace detail {
constexpr std::array<signed char, 256> kHexDigitValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    return values;
}();
}  // namespace detail

// The value of one hexadecimal digit of either case; -1 for any other character (a blank,
// a sign or a prefix included). Inline, by a table: the readers ask it for every
// character of a file of many megabytes.
inline int HexDigitValue(char c) { return detail::kHexDigitValues[static_cast<unsigned char>(c)]; }

// `value` in upper-case hexadecimal digits, with leading zeros to at least `digits` of
// them; a larger value keeps all of its digits. Mask the value for a field of fixed width.
std::string HexText(std::uint64_t value, int digits);

// HexText appended to `out`.
void AppendHex(std::string& out, std::uint64_t value, int digits);

// A two-character byte field. Only the first two characters count; one that is not a
// hexadecimal digit (or is missing) counts 0, silently.
std::uint8_t Hex2dig(std::string_view text);

// The same field, checked: the value when its first two characters are both hexadecimal
// digits (either case), nothing otherwise. For bytes from the programmer, where a
// character that is not a digit is a disturbed line, not a 0.
std::optional<std::uint8_t> HexByte(std::string_view text);

// A four-character address field. Each of the first four characters that is not a
// hexadecimal digit shows a message (lowest digit first) and throws away what the
// characters to its right had added.
std::uint16_t Hex4dig(std::string_view text, Messages& messages);

}  // namespace tolvik
