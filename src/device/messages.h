#pragma once

#include <string>

namespace tolvik {

// The modal boxes of the main window, as the code below the window sees them.
// The window shows real boxes; tests record the texts and give the answers.
class Messages {
public:
    virtual ~Messages() = default;

    // An information box with a single OK button. Returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;

    // The same box with a second line below its text that says more: why a file cannot be
    // opened, where the chip differs. `text` stays the box's own, exactly; a front end
    // without room for a second line shows `text` alone, as this default does.
    virtual void showDetailedMessage(const std::string& text, const std::string& detail) {
        (void)detail;
        showMessage(text);
    }

    // An information box with the buttons Yes and No. False only for No: whatever else
    // closes the box counts as going on.
    virtual bool askYesNo(const std::string& text) = 0;
};

// Boxes nobody sees: for a reading whose messages have been shown already, or that has
// only to be counted. Every question is answered Yes.
class NoMessages : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

}  // namespace tolvik
