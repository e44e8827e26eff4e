#include "formats/file_format.h"

#include <array>
#include <string>
#include <utility>

#include "formats/firmware.h"

namespace tolvik {

namespace {

constexpr std::array<std::pair<std::string_view, FileFormat>, 11> kWords = {{
    {"ihex", FileFormat::IntelHex},
    {"hex", FileFormat::IntelHex},
    {"ihx", FileFormat::IntelHex},
    {"srec", FileFormat::SRecord},
    {"s19", FileFormat::SRecord},
    {"s28", FileFormat::SRecord},
    {"s37", FileFormat::SRecord},
    {"mot", FileFormat::SRecord},
    {"binary", FileFormat::Binary},
    {"bin", FileFormat::Binary},
    {"elf", FileFormat::Elf},
}};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::optional<FileFormat> FormatOfWord(std::string_view word, bool suffixOnly) {
    if (word.empty()) return std::nullopt;
    const std::string lower = Lower(word);
    // The canonical names that are no suffix are not taken from a file name.
    if (suffixOnly && (lower == "ihex" || lower == "binary")) return std::nullopt;
    for (const auto& [name, format] : kWords)
        if (name == lower) return format;
    return std::nullopt;
}

}  // namespace

std::optional<FileFormat> FormatOfName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // A name that is only a suffix (".hex") is a hidden file without one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return FormatOfWord(file.substr(dot + 1), true);
}

std::optional<FileFormat> FormatOfChoice(std::string_view choice) { return FormatOfWord(choice, false); }

std::optional<FileFormat> FormatOfContent(std::string_view bytes) {
    if (bytes.starts_with("\x7f" "ELF")) return FileFormat::Elf;
    std::size_t at = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    if (at < bytes.size() && bytes[at] == ':') return FileFormat::IntelHex;
    if (at + 1 < bytes.size() && bytes[at] == 'S' && bytes[at + 1] >= '0' && bytes[at + 1] <= '9')
        return FileFormat::SRecord;
    return std::nullopt;
}

void RefuseByteOrderMark() {
    throw FirmwareFormatError(FilePlace::AtLine(1),
                              "begins with a UTF-8 byte order mark (the bytes EF BB BF), which editors do not "
                              "show: save the file without it");
}

std::string_view FormatTitle(FileFormat format) {
    switch (format) {
        case FileFormat::IntelHex: return "Intel HEX";
        case FileFormat::SRecord: return "Motorola S-record";
        case FileFormat::Binary: return "raw binary";
        case FileFormat::Elf: return "ELF";
    }
    return "";
}

std::string_view FormatName(FileFormat format) {
    switch (format) {
        case FileFormat::IntelHex: return "ihex";
        case FileFormat::SRecord: return "srec";
        case FileFormat::Binary: return "binary";
        case FileFormat::Elf: return "elf";
    }
    return "";
}

bool CanWrite(FileFormat format) { return format != FileFormat::Elf; }

}  // namespace tolvik
