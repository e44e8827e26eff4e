#include "device/hex_digits.h"

#include <optional>

namespace tolvik {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::optional<unsigned> DigitValue(std::string_view text, std::size_t position) {
    if (position >= text.size()) return std::nullopt;
    const int value = HexDigitValue(text[position]);
    if (value < 0) return std::nullopt;
    return static_cast<unsigned>(value);
}

}  // namespace

std::string HexText(std::uint64_t value, int digits) {
    std::string text;
    AppendHex(text, value, digits);
    return text;
}

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    int count = 1;
    while (count < 16 && (value >> (4 * count)) != 0) ++count;
    for (int i = count; i < digits; ++i) out.push_back('0');
    for (int i = count - 1; i >= 0; --i) out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

std::uint8_t Hex2dig(std::string_view text) {
    unsigned value = 0;
    if (auto d = DigitValue(text, 1)) value += *d;
    if (auto d = DigitValue(text, 0)) value += 16 * *d;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> HexByte(std::string_view text) {
    const auto high = DigitValue(text, 0);
    const auto low = DigitValue(text, 1);
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint8_t>(16 * *high + *low);
}

std::uint16_t Hex4dig(std::string_view text, Messages& messages) {
    // Lowest digit first: a bad character zeroes what its right-hand neighbours added,
    // and only the message of the last character carries a trailing blank.
    unsigned value = 0;
    if (auto d = DigitValue(text, 3)) {
        value += *d;
    } else {
        messages.showMessage("Offset Adress Error ");
        value = 0;
    }
    static constexpr unsigned kPlace[] = {16, 256, 4096};
    for (int i = 0; i < 3; ++i) {
        if (auto d = DigitValue(text, static_cast<std::size_t>(2 - i))) {
            value += kPlace[i] * *d;
        } else {
            messages.showMessage("Offset Adress Error");
            value = 0;
        }
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace tolvik
