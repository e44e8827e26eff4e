#pragma once

#include <string_view>

namespace tolvik {

// A text handed on in pieces, each ending at a line end (LF) but the last, so that a
// reader of lines can take a file of many megabytes without all of it in memory at once:
// what a reader keeps is what the chip needs, not the text.
class TextPieces {
public:
    virtual ~TextPieces() = default;
    // The next piece; false when the text has ended. A piece stays valid until the next call.
    virtual bool next(std::string_view& piece) = 0;
};

// A text in memory, as one piece.
class WholeText : public TextPieces {
public:
    explicit WholeText(std::string_view text) : m_text(text) {}
    bool next(std::string_view& piece) override {
        if (m_given) return false;
        m_given = true;
        piece = m_text;
        return true;
    }

private:
    std::string_view m_text;
    bool m_given = false;
};

}  // namespace tolvik
