/*
 * Renders raw bytes as text in three layouts, each built in one pass with no state kept between
 * calls. The two text layouts share one test for bytes that stand as themselves and one speller
 * for the rest, and differ in how they treat blanks, runs and line ends. The hex dump uses
 * neither, since it shows every value in hex.
 */
#include "golden/escaped_bytes.h"

#include <array>
#include <cstdio>

namespace tolvik::test {

namespace {

// The control characters by the names the programmer's protocol uses: DC1 and DC3 are its
// XON and XOFF.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX",  "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "XON", "DC2", "XOFF", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

// A blank does not count as printable, so each caller decides about it: on the line it is always
// named, in output only at a line's end.
bool Printable(unsigned char c) { return c > 0x20 && c < 0x7F && c != '<'; }

// Taking an unsigned char matters: a negative value would pass the first test and index before the
// table. 7F and "<" fall through to hex.
std::string Named(unsigned char c) {
    if (c < 0x20) return "<" + std::string(kControlNames[c]) + ">";
    if (c == ' ') return "<SP>";
    char hex[8];
    std::snprintf(hex, sizeof hex, "<%02X>", c);
    return hex;
}

}  // namespace

std::string LineBytesText(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (Printable(c)) {
            text += char(c);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        // Ten 11H bytes give run = 10, and "<XON>" without its last character becomes "<XON*10>".
        // Two give "<XON><XON>", one per pass. Blanks and bytes from 7FH up are never counted.
        if (c < 0x20 && run >= 3) {
            const std::string name = Named(c);
            text += name.substr(0, name.size() - 1) + "*" + std::to_string(run) + ">";
            i += run;
        } else {
            text += Named(c);
            ++i;
        }
    }
    return text;
}

std::string OutputText(std::string_view text) {
    std::string shown;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        const std::string_view line =
            text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        // kept is the length without the trailing blanks: "ab  " has kept = 2 and shows as
        // "ab<SP><SP>". In "ok " before CR LF the CR comes last, so the blank stands as it is and
        // the line reads "ok <CR>".
        std::size_t kept = line.size();
        while (kept > 0 && line[kept - 1] == ' ') --kept;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            shown += (c == ' ' && i < kept) || Printable(c) ? std::string(1, char(c)) : Named(c);
        }
        // Text that ends in LF leaves begin at its size and the loop stops by itself, so only an
        // unfinished last line gets here. Empty text gives an empty result.
        if (end == std::string_view::npos) {
            shown += "<no line end>\n";
            break;
        }
        shown += '\n';
        begin = end + 1;
    }
    return shown;
}

std::string HexDump(std::string_view bytes) {
    std::string dump;
    std::string_view previous;
    bool starred = false;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        const std::string_view row = bytes.substr(offset, 16);
        // previous stays at the last row printed, and starred keeps a longer run to one "*". 48
        // equal bytes give the row at 000000, one "*" for the next two, and the size 000030.
        if (offset > 0 && row == previous && row.size() == 16) {
            if (!starred) dump += "*\n";
            starred = true;
            continue;
        }
        starred = false;
        previous = row;
        char field[32];
        std::snprintf(field, sizeof field, "%06zX ", offset);
        dump += field;
        for (const char c : row) {
            std::snprintf(field, sizeof field, " %02X", static_cast<unsigned char>(c));
            dump += field;
        }
        dump += '\n';
    }
    char size[32];
    std::snprintf(size, sizeof size, "%06zX\n", bytes.size());
    return dump + size;
}

}  // namespace tolvik::test
