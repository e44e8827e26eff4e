// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, offscreen, as this build runs it, case by case against the golden files
// recorded from it: after each thing the user does, the message boxes and questions, the
// status log and what the window shows; at the end every byte on the line.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "golden/case_folder.h"
#include "golden/escaped_bytes.h"
#include "golden/golden_file.h"
#include "golden/output_normalisation.h"
#include "golden/programmer_on_line.h"
#include "golden/window_cases.h"
#include "support/skip_ahead_clock.h"
#include "ui/gauge.h"
#include "ui/main_form_fixture.h"
#include "ui/progress.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {

using Shown = std::vector<std::pair<std::string, std::string>>;

// The quotes make an empty text and spaces at either end visible in the golden file.
std::string Quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

// A QTextDocument has at least one block even when empty, so an empty log comes back as one entry
// of two quotes, not as an empty list.
std::vector<std::string> StatusLog(const TMainForm& form) {
    std::vector<std::string> lines;
    for (QTextBlock block = form.status->document()->begin(); block.isValid(); block = block.next())
        lines.push_back("\"" + block.text().toStdString() + "\"");
    return lines;
}

// What the window shows besides the status log, each under a name of its own.
Shown WhatTheWindowShows(TMainForm& form) {
    auto enabled = [](const QWidget* widget) { return std::string(widget->isEnabled() ? "enabled" : "disabled"); };
    // The names serve the test as keys for spotting changes, so each must be unique, and their
    // order here is their order in the golden file. isHidden() reports an explicit hide;
    // isVisible() would also be false for every child of a window that is not on show.
    return {
        {"chip list", Quoted(form.cpubox->currentText())},
        {"algorithm", Quoted(form.Algo->currentText())},
        {"file", Quoted(form.Edit1->text())},
        {"fuse box", Quoted(form.Fusebox->text())},
        {"end buffer", form.endbuffbox->isHidden() ? "hidden" : "shown, " + Quoted(form.endbuffbox->currentText())},
        {"Lock 3", enabled(form.Lock3button)},
        {"SPI fuse", enabled(form.spienbutton)},
        {"second fuse", enabled(form.RadioButton3)},
        {"progress", Quoted(form.Form1->windowTitle()) + " " + std::to_string(form.Form1->Gauge1->progress()) + " of " +
                         std::to_string(form.Form1->Gauge1->maxValue())},
    };
}

std::string SetupText(const ProgrammerSetup& setup) {
    std::string text = "tolvik-emu --chip " + setup.chip;
    for (const std::string& kind : setup.faults) text += " --fault " + kind;
    if (!setup.load.empty()) text += " --load " + setup.load;
    return text;
}

class WindowGolden : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowGolden, MatchesItsRecording) {
    const WindowCase& c = GetParam();
    CaseFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ProgrammerSetup setup = c.programmer;
    // Changed in a copy, because the heading of the record prints the case's own setup with the
    // bare file name. An empty `load` must stay empty, or the emulator would be told to load the
    // folder.
    if (!setup.load.empty()) setup.load = folder / setup.load;
    ProgrammerOnLine programmer(setup, folder / "com1", folder / "com1.transcript");
    ASSERT_FALSE(programmer.device().empty()) << "tolvik-emu did not start";

    SkipAheadClock clock;
    ScriptedFileDialogs files;
    OrderedBoxes boxes;
    // The same object takes both messages and error boxes, which keeps them in one list in the
    // order they came.
    auto form = std::make_unique<TMainForm>(MainFormParts{&boxes, &files, &boxes, &clock});
    // Has to come before the steps, since one of them may choose COM1.
    form->link().setComDevice(1, programmer.link());
    WindowSession session{*form, files, boxes, folder.path()};
    const RunPlaces places{folder.path(), {}};

    std::string record = "case " + c.name + "\nCOM1: " + SetupText(c.programmer) + "\n";
    std::vector<std::string> log = StatusLog(*form);
    std::map<std::string, std::string> shown;
    for (const WindowStep& step : c.steps) {
        record += "\n> " + step.label + "\n";
        boxes.shown.clear();
        step.act(session);
        for (const std::string& box : boxes.shown) record += "  " + box + "\n";
        const std::vector<std::string> after = StatusLog(*form);
        // After a press the log is written even when unchanged, so the golden file shows that an
        // operation added nothing.
        if (after != log || step.label.starts_with("press ")) {
            record += "  status log:\n";
            for (const std::string& line : after) record += "    " + line + "\n";
        }
        log = after;
        for (const auto& [name, value] : WhatTheWindowShows(*form)) {
            // A name not seen before starts as an empty string and no value is ever empty, so the
            // first step records all the values and later steps only those that changed.
            if (shown[name] != value) record += "  " + name + ": " + value + "\n";
            shown[name] = value;
        }
        if (!step.shows.empty()) {
            record += "--- " + step.shows + "\n" + OutputText(FileBytes(folder / step.shows));
        }
    }
    // The programmer's exchanges are complete only once the window has let go of the line.
    // `session` still refers to the destroyed form, so no step may run after this.
    form.reset();  // closes the port
    record += "\n--- line COM1\n" + programmer.exchanges();
    // Asked after exchanges(), which is what brings the record up to date. A problem fails the
    // test, but the comparison below still runs.
    EXPECT_EQ(programmer.problem(), "");
    ExpectMatchesGolden("window/" + c.name + ".txt", Normalised(record, places));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(golden, WindowGolden, ::testing::ValuesIn(WindowCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// When recording, the stale files are deleted and the list comes back empty, so this passes then
// too.
TEST(golden, EveryWindowFileHasItsCase) {
    std::vector<std::string> names;
    for (const WindowCase& c : WindowCases()) names.push_back(c.name);
    EXPECT_EQ(GoldenFilesWithoutCase("window", names), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvik::test
