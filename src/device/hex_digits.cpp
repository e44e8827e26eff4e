#include "device/hex_digits.h"

#include <optional>

namespace tolvik {

namespace {

// Either case is accepted; nothing else (no blank, sign or prefix).
std::optional<unsigned> DigitValue(std::string_view text, std::size_t position) {
    if (position >= text.size()) return std::nullopt;
    const char c = text[position];
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return std::nullopt;
}

}  // namespace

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
