#pragma once

#include <string>
#include <string_view>

namespace tolvik::test {

// Bytes in a form that a diff shows plainly. Printable ASCII stands as it is; every other
// byte goes by its name (<CAN>, <XON>, <CR>) or in hex (<8A>), and "<" itself as <3C>, so
// that nothing reads as a name that is not one.

// The bytes of the line. A blank is <SP>, and three or more of one control character in a
// row are counted (<XON*10>).
std::string LineBytesText(std::string_view bytes);

// A program's output or a text file, a line at each LF. Blanks at the end of a line show as
// <SP>, since editors drop them; a last line without LF ends in <no line end>.
std::string OutputText(std::string_view text);

// A binary file, 16 bytes a line after their offset; lines like the one before them are
// one "*", and the size comes last, as hexdump shows it.
std::string HexDump(std::string_view bytes);

}  // namespace tolvik::test
