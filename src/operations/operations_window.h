#pragma once

#include <optional>
#include <string>

#include "device/messages.h"
#include "operations/operation_id.h"

namespace tolvik {

struct FamilyControls;

// The fuse settings chosen on the window: "Ena" or "Dis" for SPI, and for the second fuse
// (FSTRT or RCEN) of an AT90S part.
struct FuseChoice {
    bool spiEnabled = true;
    bool secondEnabled = true;
};

// The main window as the device operations see it, in their own words: the status log,
// the user's choices, the operations it offers, the progress dialog and one pass of the
// event loop. Everything is called on the window's thread. The message boxes come from
// Messages.
class OperationsWindow : public Messages {
public:
    ~OperationsWindow() override;

    // The status log. An operation replaces the whole log with its heading, then appends its
    // result lines. Nothing reads it back: how an operation ended is its OperationResult.
    virtual void setStatusHeading(const std::string& heading) = 0;
    virtual void appendStatusLine(const std::string& line) = 0;

    // What the user has chosen: an empty text or -1 for nothing.
    virtual std::string chosenPort() const = 0;
    virtual std::string loadedFile() const = 0;  // the loaded HEX file's full path
    virtual int chosenChip() const = 0;          // its position in the chip list
    virtual int chosenAlgorithm() const = 0;     // its position in the algorithm list
    virtual FuseChoice fuseChoice() const = 0;

    // What a chip choice and the CPU search set. None of it runs the window's own change
    // handlers: the search makes its own settings.
    virtual void selectChip(int chip) = 0;
    virtual void selectAlgorithm(int algorithm) = 0;
    virtual void nameSecondFuse(const std::string& name) = 0;  // "FSTRT" or "RCEN"
    virtual void showFuseStatus(const std::string& text) = 0;
    // The operations and fuse choices a chip family has: level 3 of the lock, fuse
    // programming with its SPI choice, and the second fuse's choice.
    virtual void showFamilyControls(const FamilyControls& controls) = 0;

    // Whether an operation may be started from the window; an operation takes its own
    // away while it runs.
    virtual bool isOffered(OperationId operation) const = 0;
    virtual void setOffered(OperationId operation, bool offered) = 0;

    // The progress dialog, modeless. Closing it always sets CancelRequested.
    virtual void showProgress() = 0;
    virtual void setProgressCaption(const std::string& caption) = 0;
    virtual void setProgressMax(int maximum) = 0;
    virtual void setProgress(int progress) = 0;
    virtual void closeProgress() = 0;

    // One pass over the pending window events; returns without waiting for more.
    virtual void pumpEvents() = 0;

    // The save dialog: the chosen path, or nothing when the user cancelled. The dialog does
    // not ask about overwriting; the save asks itself.
    virtual std::optional<std::string> chooseSaveFile() = 0;

    // The refusal of a click that would overlap a running exchange: a sound, no box.
    virtual void beep() = 0;
};

}  // namespace tolvik
