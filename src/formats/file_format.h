#pragma once

#include <optional>
#include <string_view>

namespace tolvik {

enum class FileFormat { IntelHex, SRecord, Binary, Elf };

// The format a file name's suffix stands for, in any case: .hex and .ihx (Intel HEX),
// .srec, .s19, .s28, .s37 and .mot (Motorola S-record), .bin (raw binary), .elf.
// Nothing for another suffix, for none, and for "-" (standard input or output), where
// the user has to name the format.
std::optional<FileFormat> FormatOfName(std::string_view path);

// The format a file's content shows: an Intel HEX record (":"), a Motorola S-record ("S0"
// to "S9"), each after a UTF-8 byte order mark and any blank lines, or the ELF magic.
// Nothing for anything else: a raw binary shows no format of its own.
std::optional<FileFormat> FormatOfContent(std::string_view bytes);

// The UTF-8 byte order mark some editors put in front of a text and none shows. The
// text readers refuse it by name (objcopy and srec_cat take no such file either), where
// line 1 would otherwise seem to begin with something else than what the editor shows.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
[[noreturn]] void RefuseByteOrderMark();

// The format's name for people: "Intel HEX", "Motorola S-record", "raw binary", "ELF".
std::string_view FormatTitle(FileFormat format);

// The format a user names explicitly: "ihex", "srec", "binary" or "elf", or any of the
// suffixes above without their dot ("hex", "s19", "bin", ...), in any case.
std::optional<FileFormat> FormatOfChoice(std::string_view choice);

// The canonical name of a format, as FormatOfChoice takes it.
std::string_view FormatName(FileFormat format);

// ELF is read only: a chip's contents are written as Intel HEX, S-record or binary.
bool CanWrite(FileFormat format);

}  // namespace tolvik
