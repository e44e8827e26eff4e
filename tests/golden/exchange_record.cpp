/*
 * Turns the transcript of an emulated programmer into the text of a golden file and checks it on
 * the way. The transcript is parsed into pieces, and the bytes heard are fed one by one to a
 * second programmer in this process, whose replies show which bytes each answer belongs to. Those
 * replies must equal the ones in the transcript, or a problem is noted. The place reached and the
 * replayed chip's state carry over between calls, so each call needs the same transcript, grown at
 * its end, in the order of the runs.
 */
#include "golden/exchange_record.h"

#include <memory>
#include <sstream>

#include "device/chip_table.h"
#include "device/code_image.h"
#include "device/messages.h"
#include "golden/escaped_bytes.h"
#include "hexfile/hex_loader.h"
#include "virtual_programmer.h"

namespace tolvik::test {

namespace {

// Answers yes to every question and shows nothing, so that loading a file never waits for a
// person.
class NoMessages : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// "HEX HEX ... | TEXT" back to bytes.
std::string BytesOfHex(std::string_view described) {
    // Reading stops at the "|", so the text column is never taken for hex: "18 41 | .A" gives the
    // two bytes 18H and 41H.
    std::istringstream fields{std::string(described)};
    std::string bytes, hex;
    while (fields >> hex && hex != "|") bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    return bytes;
}

// The programmer as tolvik-emu sets it up: its faults, and the memory filled from the
// loaded file, with what the file does not cover erased.
std::unique_ptr<emu::VirtualProgrammer> ProgrammerOf(const ProgrammerSetup& setup, std::string& problem) {
    emu::Faults faults;
    for (const std::string& kind : setup.faults) {
        std::string error;
        if (!emu::ParseFault(kind, faults, error)) problem = "--fault " + kind + ": " + error;
    }
    const auto chip = BuiltInChips().chipByName(setup.chip);
    if (!chip) {
        // Without a chip there is no replay; take() then still lists the bytes heard, but without
        // replies.
        problem = "no chip " + setup.chip;
        return nullptr;
    }
    auto programmer = std::make_unique<emu::VirtualProgrammer>(BuiltInChips().positionOf(chip), faults);
    if (!setup.load.empty()) {
        auto image = std::make_unique<MemoryImage>();
        // The counter is wider than an address because a 16-bit one would wrap from FFFF to 0 and
        // never reach the end.
        for (std::size_t a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = 0xFF;
        std::uint16_t count = 0;
        NoMessages messages;
        Getfilehex(setup.load, *image, count, messages);
        auto& memory = programmer->memory();
        for (std::size_t a = 0; a < memory.size(); ++a) memory[a] = (*image)[static_cast<std::uint16_t>(a)];
    }
    return programmer;
}

// Lines with runs of equal ones counted.
class ExchangeLines {
public:
    void add(const std::string& line) {
        // A line is held back until a different one comes: A, A, B gives "A [x2]" and then "B".
        // The test of m_count keeps a line already written out by text() from being counted on.
        if (line == m_last && m_count > 0) {
            ++m_count;
            return;
        }
        flush();
        m_last = line;
        m_count = 1;
    }
    std::string text() {
        flush();
        return m_text;
    }

private:
    void flush() {
        if (m_count == 0) return;
        m_text += m_last + (m_count > 1 ? " [x" + std::to_string(m_count) + "]" : "") + "\n";
        m_count = 0;
    }
    std::string m_text, m_last;
    int m_count = 0;
};

}  // namespace

// One line of the transcript: an event, or a burst of bytes one way.
struct ExchangeRecord::Piece {
    enum class Kind { Opened, Closed, Heard, Answered, Event } kind;
    std::string text;  // the bytes, or the event's text
};

// ProgrammerOf writes to m_problem while m_replay is being initialised, so m_problem must be
// declared before m_replay in the class.
ExchangeRecord::ExchangeRecord(const ProgrammerSetup& setup) : m_replay(ProgrammerOf(setup, m_problem)) {}

ExchangeRecord::~ExchangeRecord() = default;

std::vector<ExchangeRecord::Piece> ExchangeRecord::parse(const std::string& transcript) const {
    std::vector<Piece> pieces;
    std::size_t begin = 0;
    // Only lines ended by LF are parsed, so a line still being written waits for a later call.
    // Parsing starts from the beginning each time, which keeps the indexes of earlier pieces the
    // same as the transcript grows.
    for (std::size_t end; (end = transcript.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = transcript.substr(begin, end - begin);
        // "# SECONDS EVENT" and "SECONDS in  HEX... | TEXT" or "SECONDS out HEX... | TEXT"
        if (line.starts_with("# ")) {
            // The search starts after "# " and finds the blank behind the seconds, so "# 0.5 port
            // closed" gives "port closed". Replies marked as not sent count as answers, because
            // the replay produces them too.
            const std::string event = line.substr(line.find(' ', 2) + 1);
            if (event.starts_with("port opened"))
                pieces.push_back({Piece::Kind::Opened, event});
            else if (event == "port closed")
                pieces.push_back({Piece::Kind::Closed, event});
            else if (const auto lost = event.find(", not sent: "); lost != std::string::npos)
                pieces.push_back({Piece::Kind::Answered, BytesOfHex(event.substr(lost + 12))});
            else if (event != "stopped")
                pieces.push_back({Piece::Kind::Event, event});
            continue;
        }
        // "in" is padded to the width of "out"; the second blank goes along with the hex and is
        // skipped when the fields are read.
        const std::size_t direction = line.find(' ');
        if (line.compare(direction + 1, 3, "in ") == 0)
            pieces.push_back({Piece::Kind::Heard, BytesOfHex(line.substr(direction + 4))});
        else if (line.compare(direction + 1, 4, "out ") == 0)
            pieces.push_back({Piece::Kind::Answered, BytesOfHex(line.substr(direction + 5))});
    }
    return pieces;
}

bool ExchangeRecord::take(const std::string& transcript, std::string& exchanges) {
    const std::vector<Piece> pieces = parse(transcript);
    // The close that ends the marker's session: the marker is the last thing heard before it.
    std::size_t last = m_taken;
    std::string heard;
    for (; last < pieces.size(); ++last) {
        if (pieces[last].kind == Piece::Kind::Heard) heard += pieces[last].text;
        if (pieces[last].kind == Piece::Kind::Closed && heard.ends_with(kEndMarker)) break;
    }
    // Nothing has been changed yet, so the caller can try again with a longer transcript.
    if (last == pieces.size()) return false;
    const std::size_t program = heard.size() - kEndMarker.size();  // characters the program sent

    ExchangeLines lines;
    // pending holds bytes heard but not yet answered, replies what the replay gives, answered what
    // the transcript says was given, and settings the latest "port opened" event.
    std::string pending, replies, answered, settings;
    bool sessionShown = false;
    std::size_t count = 0;
    auto flush = [&] {
        if (!pending.empty()) lines.add(LineBytesText(pending));
        pending.clear();
    };
    for (std::size_t i = m_taken; i <= last; ++i) {
        const Piece& piece = pieces[i];
        switch (piece.kind) {
        case Piece::Kind::Opened:
            // Opening is only remembered and shown with the first byte of the program. A session
            // that carries nothing but the marker, or nothing at all, thus leaves no line for its
            // opening or its close.
            settings = piece.text;
            sessionShown = false;
            break;
        case Piece::Kind::Closed:
            flush();
            if (sessionShown) lines.add("# port closed");
            sessionShown = false;
            // Done at every close, shown or not, so that the replay starts each session from a
            // reset line.
            if (m_replay) m_replay->lineReset();
            break;
        // Answers are only collected here. The text takes its replies from the replay, so it does
        // not depend on how the transcript happened to split them into bursts.
        case Piece::Kind::Answered: answered += piece.text; break;
        case Piece::Kind::Event:
            flush();
            lines.add("# " + piece.text);
            break;
        case Piece::Kind::Heard:
            for (const char c : piece.text) {
                // count runs over all bytes heard in this call: with 100 from the program, 0 to 99
                // are replayed and the marker from 100 on is skipped.
                if (count++ >= program) continue;  // the marker
                if (!sessionShown) lines.add("# " + settings);
                sessionShown = true;
                // Every frame begins a line.
                if (c == '\x18') flush();
                pending += c;
                // An empty reply leaves the byte in pending, so a line shows all the bytes that
                // led up to an answer, then "=>" and the answer.
                const std::string reply = m_replay ? m_replay->receive(c) : std::string();
                if (reply.empty()) continue;
                lines.add(LineBytesText(pending) + " => " + LineBytesText(reply));
                pending.clear();
                replies += reply;
            }
            break;
        }
    }
    flush();
    // The next call begins behind the marker's close.
    m_taken = last + 1;

    // An earlier problem is kept, since a replay set up wrongly or already out of step would only
    // add differences that follow from it.
    if (m_problem.empty() && replies != answered) {
        // Stops at the first difference or at the end of the shorter text: "ABX" against "ABY"
        // gives at = 2, reported as character 3. at never passes either size, so both substr calls
        // below are in range.
        std::size_t at = 0;
        while (at < replies.size() && at < answered.size() && replies[at] == answered[at]) ++at;
        m_problem = "the programmer sent " + std::to_string(answered.size()) + " reply characters, a replay of what " +
                    "it heard gives " + std::to_string(replies.size()) + "; they part at character " +
                    std::to_string(at + 1) + ": sent \"" + LineBytesText(answered.substr(at, 40)) + "\", replayed \"" +
                    LineBytesText(replies.substr(at, 40)) + "\"";
    }
    exchanges = lines.text();
    if (exchanges.empty()) exchanges = "(nothing)\n";
    return true;
}

}  // namespace tolvik::test
