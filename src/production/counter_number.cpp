#include "production/counter_number.h"

#include <algorithm>

namespace tolvik::production {

std::optional<std::uint64_t> NumberOfText(const std::string& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string SumText(std::uint64_t number, std::uint64_t step) {
    const std::uint64_t low = number + step;  // wraps past 2^64-1, and then a carry of one is left
    if (low >= number) return std::to_string(low);
    // 2^64 + low, digit by digit.
    std::string sum;
    const std::string a = "18446744073709551616";
    const std::string b = std::to_string(low);
    int carry = 0;
    for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int digit = carry;
        if (i < a.size()) digit += a[a.size() - 1 - i] - '0';
        if (i < b.size()) digit += b[b.size() - 1 - i] - '0';
        sum += static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

}  // namespace tolvik::production
