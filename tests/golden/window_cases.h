#pragma once

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "device/messages.h"
#include "golden/exchange_record.h"
#include "ui/tolvikmain.h"

namespace tolvik::test {

class ScriptedFileDialogs;

// Every message box and question in the order they came, error boxes among them, each as
// the golden file shows it. Questions are answered from `answers`, Yes when it is empty.
class OrderedBoxes : public Messages, public ErrorBox {
public:
    void showMessage(const std::string& text) override { shown.push_back("message \"" + text + "\""); }
    bool askYesNo(const std::string& text) override;
    void showError(const std::string& text) override { shown.push_back("error box \"" + text + "\""); }

    std::vector<std::string> shown;
    std::deque<bool> answers;
};

// What a step works on: the window, its dialogs and boxes, and the case's folder, where the
// files of tests/golden/files lie.
struct WindowSession {
    TMainForm& form;
    ScriptedFileDialogs& files;
    OrderedBoxes& boxes;
    std::string folder;
};

// One thing the user does, as the golden file names it.
struct WindowStep {
    std::string label;
    std::function<void(WindowSession&)> act;
    std::string shows;  // a file of the folder to show after the step, or none
};

// The virtual programmer on COM1, and what the user does in the window, in order.
struct WindowCase {
    std::string name;  // its golden file is window/NAME.txt
    ProgrammerSetup programmer;
    std::vector<WindowStep> steps;
};

const std::vector<WindowCase>& WindowCases();

inline void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

}  // namespace tolvik::test
