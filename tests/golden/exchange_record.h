#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::emu {
class VirtualProgrammer;
}

namespace tolvik::test {

// What a tolvik-emu was started with, as far as its answers depend on it.
struct ProgrammerSetup {
    std::string chip = "AT89C2051";
    std::vector<std::string> faults;  // each a --fault KIND
    std::string load;                 // a --load FILE.hex, or empty
};

// What the test sends once the program has let go of the line: CAN and ten characters that
// are no frame, which the programmer takes silently whatever it was doing. When the session
// that carries it has closed, the programmer has heard everything the program sent.
inline constexpr std::string_view kEndMarker = "\x18GOLDEN-END";

// The exchanges of a tolvik-emu transcript, one a line: what the program sent, and after
// the character that called for it, what the programmer answered ("<XOFF> => <ACK>"). A
// run of equal lines is one line with its count ("<XON><XON> => FF [x2047]").
//
// Where a reply stands among the characters the program sent without waiting for it
// depends on how fast each side was scheduled, so the replies are placed by a replay: a
// virtual programmer set up as the real one hears the same characters, and its replies must
// be, character for character, the ones the real one sent (or lost at a close).
class ExchangeRecord {
public:
    explicit ExchangeRecord(const ProgrammerSetup& setup);
    ~ExchangeRecord();
    ExchangeRecord(const ExchangeRecord&) = delete;
    ExchangeRecord& operator=(const ExchangeRecord&) = delete;

    // Takes `transcript` (the whole file as it stands) from where the last call ended up to
    // the close of the session that carries the next end marker, and gives its exchanges
    // without the marker; false, taking nothing, while that close is not in the file yet.
    bool take(const std::string& transcript, std::string& exchanges);

    // Empty, or why the real programmer's replies cannot be trusted to be the replayed ones.
    const std::string& problem() const { return m_problem; }

private:
    struct Piece;
    std::vector<Piece> parse(const std::string& transcript) const;

    std::unique_ptr<emu::VirtualProgrammer> m_replay;
    std::size_t m_taken = 0;  // transcript lines used so far
    std::string m_problem;
};

}  // namespace tolvik::test
