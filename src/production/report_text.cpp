/*
 * Builds the text pieces that report lines are made of, and reads one whole number back out of
 * such a line. JsonString walks the text byte by byte and hands bytes from 0x80 up to AppendUtf8,
 * whose return value says how far to move on. The functions share no state.
 */
#include "production/run_report.h"

#include <cstdint>
#include <cstdio>

namespace tolvik::production {

namespace {

// Appends one UTF-8 sequence starting at `i`, or U+FFFD for a byte that begins none.
std::size_t AppendUtf8(const std::string& text, std::size_t i, std::string& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // The length is checked against the end of the text first, so the loop below does not read
    // past a sequence that is cut short.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (byte(i + k) & 0xC0) == 0x80;
    if (!valid) {
        out += "\xEF\xBF\xBD";
        // Just the one byte is used up, so those after it are judged afresh: E4 41 gives U+FFFD
        // and then "A".
        return 1;
    }
    out.append(text, i, length);
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            i += AppendUtf8(text, i, out);
            continue;
        } else {
            out += char(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string ElapsedStamp(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "[%8.3f] ", seconds);
    return text;
}

std::optional<std::uint64_t> JsonUnsignedMember(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + key.size();
    while (i < line.size() && line[i] == ' ') ++i;
    std::uint64_t value = 0;
    const std::size_t first = i;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const unsigned digit = unsigned(line[i] - '0');
        // Tests before multiplying, since the product would wrap silently: after
        // 1844674407370955161 a digit 5 still fits and a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // No digits at all, as with a minus sign or a quote, is no number, and 12.5 or 12e3 is refused
    // rather than read as 12.
    if (i == first || (i < line.size() && (line[i] == '.' || line[i] == 'e' || line[i] == 'E'))) return std::nullopt;
    return value;
}

}  // namespace tolvik::production
