#pragma once

#include <string>
#include <string_view>

#include "formats/firmware.h"
#include "formats/text_pieces.h"

namespace tolvik {

// A line of an Intel HEX text that the strict reading refuses: its number (0 for the text
// as a whole) and what is wrong with it, in one line without the file's name.
class HexLineError : public FirmwareFormatError {
public:
    HexLineError(int line, const std::string& problem, bool windowReadsIt = true)
        : FirmwareFormatError(FilePlace::AtLine(line), problem), m_windowReadsIt(windowReadsIt) {}
    int line() const { return place().line; }
    // Whether the window's lenient reading takes the line in its stride (a stray line, a
    // checksum it never reads), so that the file goes as the window would send it.
    bool windowReadsIt() const { return m_windowReadsIt; }

private:
    bool m_windowReadsIt;
};

// The command line's strict reading of an Intel HEX text, done in whole before anything
// is sent, because a script has no eyes on the chip. Before the end record (type 01)
// every line must be a well-formed record whose checksum matches: the window's reader
// passes over a stray line, never reads the checksum and cuts lines at 255 characters,
// and a file it stops reading part way leaves a chip programmed in part. Also refused:
// data behind the end record (the window would still send it) and a text with data but
// without an end record (it may have been cut short). Behind the end record anything
// else is passed over, as the window passes over the usual stray blank line. Lines end at
// CR, CR LF or LF; SUB (Ctrl-Z) ends the text.
//
// Extended segment (02) and linear (04) address records are honoured: the data goes to the
// base and the record's address, where srec_cat puts it. What the records put where is the
// checks' business (firmware_check.h): the firmware keeps every record in the file's order
// with its line, a byte given two values, and data beyond the 64 KiB space (at the address
// where it lands). Its records are the file's own data records, texts as they stand, for
// program and verify to send as the window would; behind a base other than 0 their address
// is where the data lands. A record whose every byte repeats what the file gave that address
// already is left out (Firmware::repeatedPieces counts it): the window sends it again, the
// command line sends each address once. Throws HexLineError.
Firmware ReadIntelHexStrict(std::string_view text);
// The same, of a text that comes in pieces.
Firmware ReadIntelHexStrict(TextPieces& text);

}  // namespace tolvik
