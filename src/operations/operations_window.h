#pragma once

#include <optional>
#include <string>

#include "device/messages.h"

namespace tolvik {

// The controls whose enabled state the operations read or change. Named as on the window.
enum class Control {
    Loadbutton,
    readbutton,
    Searchbutton,
    erasbutton,
    blankbutton,
    progbutton,
    verifybutton,
    Autobutton,
    Lock1button,
    Lock2button,
    Lock3button,
    spienbutton,
    savebutton,
    RadioButton1,
    RadioButton2,
    RadioButton3,
    RadioButton4,
};

// The boxes whose text the operations read. An empty text means that nothing is chosen.
enum class TextBox {
    ComportBox,
    cpubox,
    Algo,
    filebox,
    Fusebox,
};

// The main window as the device operations see it: the status log, the few controls they
// read or set, the progress dialog and one pass of the event loop. Everything is called on
// the window's thread. The message boxes come from Messages.
class OperationsWindow : public Messages {
public:
    ~OperationsWindow() override;

    // The status log. An operation replaces the whole log with its heading, then appends its
    // result lines. Nothing reads it back: how an operation ended is its OperationResult.
    virtual void setStatusHeading(const std::string& heading) = 0;
    virtual void appendStatusLine(const std::string& line) = 0;

    virtual std::string text(TextBox box) const = 0;
    virtual void setFuseboxText(const std::string& text) = 0;

    // Selected positions, -1 for none. Setting them does not run the window's change
    // handlers: the CPU search makes its own settings.
    virtual int cpuboxIndex() const = 0;
    virtual void setCpuboxIndex(int index) = 0;
    virtual int algoIndex() const = 0;
    virtual void setAlgoIndex(int index) = 0;

    virtual bool isEnabled(Control control) const = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    // RadioButton1 to RadioButton4 only; false for the buttons.
    virtual bool isChecked(Control control) const = 0;

    // The caption of GroupBox1, which names the second fuse ("FSTRT" or "RCEN").
    virtual std::string groupBox1Caption() const = 0;
    virtual void setGroupBox1Caption(const std::string& caption) = 0;

    // The progress dialog, modeless. Closing it always sets CancelRequested.
    virtual void showProgress() = 0;
    virtual void setProgressCaption(const std::string& caption) = 0;
    virtual void setProgressMax(int maximum) = 0;
    virtual void setProgress(int progress) = 0;
    virtual void closeProgress() = 0;

    // One pass over the pending window events; returns without waiting for more.
    virtual void pumpEvents() = 0;

    // SaveDialog1: the chosen path, or nothing when the user cancelled. The dialog does not
    // ask about overwriting; the save asks itself.
    virtual std::optional<std::string> chooseSaveFile() = 0;

    // The refusal of a click that would overlap a running exchange: a sound, no box.
    virtual void beep() = 0;
};

}  // namespace tolvik
