/*
 * Builds the list of window cases, each a programmer setup and the steps a user takes. The helpers
 * only describe a step, as a label, a function and perhaps a file to show; nothing touches the
 * window until the test calls the function with its session. The functions therefore capture their
 * arguments by value, and file names are joined to the session's folder only when the step runs.
 * The labels go into the golden files, so changing one changes the recordings.
 */
#include "golden/window_cases.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <map>

#include "device/chip_table.h"
#include "ui/main_form_fixture.h"
#include "ui/speed_button.h"

namespace tolvik::test {

// Takes one prepared answer from the front for each question and falls back to Yes once they are
// used up. The answer is recorded with the question, so the golden file shows which way the window
// was sent.
bool OrderedBoxes::askYesNo(const std::string& text) {
    const bool answer = answers.empty() || answers.front();
    if (!answers.empty()) answers.pop_front();
    shown.push_back("question \"" + text + "\": " + (answer ? "Yes" : "No"));
    return answer;
}

namespace {

// A drop-down list's choice as the user makes it: the selection changes, then the list
// reports it.
void Choose(QComboBox* box, int index) {
    // Setting the index from code does not emit activated(), which Qt keeps for choices by the
    // user, so handlers connected to it would not run without the emit that follows.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Picks the first entry of the port list. The test ties port 1 to the emulator's link before the
// steps run.
WindowStep Com1() {
    return {"choose COM1", [](WindowSession& s) { Choose(s.form.ComportBox, 0); }, {}};
}

// The chip's position in the built-in table is used directly as the index in the list, so the list
// has to hold the chips in the table's order.
WindowStep ChooseChip(const std::string& chip) {
    return {"choose chip " + chip,
            [chip](WindowSession& s) { Choose(s.form.cpubox, BuiltInChips().positionOf(BuiltInChips().chipByName(chip))); },
            {}};
}

// `entry` indexes both EndBufferTexts and the drop-down list, so the two must have the same order.
// The text is looked up while the case is built, so an entry out of range goes wrong before any
// window exists.
WindowStep ChooseEndBuffer(int entry) {
    return {"choose end buffer " + std::string(EndBufferTexts[std::size_t(entry)]),
            [entry](WindowSession& s) { Choose(s.form.endbuffbox, entry); },
            {}};
}

WindowStep Load(const std::string& file) {
    return {"Load " + file,
            [file](WindowSession& s) {
                // The dialog's answer is queued before the click, because the window asks for it
                // while handling the click.
                s.files.opens.push_back(s.folder + "/" + file);
                s.form.Loadbutton->click();
            },
            {}};
}

// The buttons by the names the window shows.
SpeedButton* Button(TMainForm& form, const std::string& name) {
    // The map is built anew on each call because its pointers belong to the form passed in.
    const std::map<std::string, SpeedButton*> buttons{
        {"Read", form.readbutton},    {"CPU Search", form.Searchbutton}, {"Erase", form.erasbutton},
        {"Blank", form.blankbutton},  {"Program", form.progbutton},      {"Verify", form.verifybutton},
        {"Auto", form.Autobutton},    {"Lock 1", form.Lock1button},      {"Lock 2", form.Lock2button},
        {"Lock 3", form.Lock3button}, {"Fuse", form.spienbutton}};
    // An unknown name throws std::out_of_range, so a misspelt button ends the test instead of
    // passing as a press that did nothing.
    return buttons.at(name);
}

// The test looks for the prefix "press " in the label and then records the status log even if it
// has not changed. A step that starts an operation should keep that prefix, as ReadInto() does.
WindowStep Press(const std::string& button) {
    return {"press " + button, [button](WindowSession& s) { Button(s.form, button)->click(); }, {}};
}

// The dialog gets the full path, while the bare name is also the step's `shows`, which the test
// joins to the folder itself to put the saved file into the record.
WindowStep ReadInto(const std::string& file) {
    return {"press Read, the save dialog answering " + file,
            [file](WindowSession& s) {
                s.files.saves.push_back(s.folder + "/" + file);
                s.form.readbutton->click();
            },
            file};
}

// Adds to the end of the queue, so several of these steps in a row answer the following questions
// in the same order. An answer that no question takes stays there for a later step.
WindowStep AnswerNextQuestion(bool yes) {
    return {std::string("the next question will be answered ") + (yes ? "Yes" : "No"),
            [yes](WindowSession& s) { s.boxes.answers.push_back(yes); },
            {}};
}

WindowStep Remove(const std::string& file) {
    return {"remove " + file, [file](WindowSession& s) { std::filesystem::remove(s.folder + "/" + file); }, {}};
}

// The fuse choices: SPI Enable or Disable, and the second fuse (FSTRT or RCEN) of AT90S parts.
WindowStep CheckSpi(bool enable) {
    // The wanted button is checked instead of the other one being unchecked, since Qt ignores
    // setChecked(false) on the checked button of an exclusive group.
    return {std::string("check SPI ") + (enable ? "enable" : "disable"),
            [enable](WindowSession& s) { (enable ? s.form.RadioButton1 : s.form.RadioButton2)->setChecked(true); },
            {}};
}

// Works like CheckSpi() on the other pair of buttons. Neither step sends the choice to the chip;
// the cases follow it with a press of Fuse.
WindowStep CheckSecondFuse(bool enable) {
    return {std::string("check second fuse ") + (enable ? "enable" : "disable"),
            [enable](WindowSession& s) { (enable ? s.form.RadioButton3 : s.form.RadioButton4)->setChecked(true); },
            {}};
}

// Googletest allows only letters, digits and underscores in the name of a parameterised test, so
// "plain.hex" becomes "plain_hex". Dots are the only characters replaced; a file name with a
// hyphen would need more.
std::string Tag(const std::string& file) {
    std::string tag = file;
    for (char& c : tag)
        if (c == '.') c = '_';
    return tag;
}

// The defaults give a programmer without faults and with nothing loaded. `load` is a bare file
// name here; the test turns it into a path in the case's folder.
ProgrammerSetup Chip(std::string chip, std::vector<std::string> faults = {}, std::string load = {}) {
    return {std::move(chip), std::move(faults), std::move(load)};
}

// The window reads Intel HEX alone: every such file, the odd ones too.
void AddHexFiles(std::vector<WindowCase>& cases) {
    const std::vector<std::pair<std::string, std::string>> files{{"plain.hex", "AT89C2051"},
                                                                 {"lower_case.hex", "AT89C2051"},
                                                                 {"bad_address.hex", "AT89C2051"},
                                                                 {"short_line.hex", "AT89C2051"},
                                                                 {"long_line.hex", "AT89C2051"},
                                                                 {"stray_line.hex", "AT89C2051"},
                                                                 {"two_stray_lines.hex", "AT89C2051"},
                                                                 {"blank_after_end.hex", "AT89C2051"},
                                                                 {"after_end.hex", "AT89C2051"},
                                                                 {"base_records.hex", "AT89C2051"},
                                                                 {"start_records.hex", "AT89C2051"},
                                                                 {"lf_only.hex", "AT89C2051"},
                                                                 {"cr_only.hex", "AT89C2051"},
                                                                 {"sub_after_end.hex", "AT89C2051"},
                                                                 {"wrap.hex", "AT89C55"},
                                                                 {"gaps.hex", "AT89C2051"},
                                                                 {"last_bytes.hex", "AT89C2051"}};
    // Each file gives two cases, so plain.hex yields program_verify_plain_hex and auto_plain_hex.
    // The chip goes both to the emulator and to the window's choice, which keeps the two in
    // agreement.
    for (const auto& [file, chip] : files) {
        cases.push_back({"program_verify_" + Tag(file),
                         Chip(chip),
                         {Com1(), ChooseChip(chip), Load(file), Press("Program"), Press("Verify")}});
        cases.push_back({"auto_" + Tag(file), Chip(chip), {Com1(), ChooseChip(chip), Load(file), Press("Auto")}});
    }
}

// The chip's own operations, for a chip of each family.
void AddChipOperations(std::vector<WindowCase>& cases, const std::string& chip, std::vector<WindowStep> fuses) {
    // No chip is chosen here, so the record shows what the search itself makes of the programmer's
    // answers.
    cases.push_back({"search_" + chip, Chip(chip), {Com1(), Press("CPU Search")}});
    cases.push_back({"erase_blank_" + chip, Chip(chip), {Com1(), ChooseChip(chip), Press("Erase"), Press("Blank")}});
    cases.push_back(
        {"locks_" + chip, Chip(chip), {Com1(), ChooseChip(chip), Press("Lock 1"), Press("Lock 2"), Press("Lock 3")}});
    // `fuses` was taken by value, so putting the two opening steps in front leaves the caller's
    // list alone. Callers pass only what comes after the chip is chosen.
    fuses.insert(fuses.begin(), {Com1(), ChooseChip(chip)});
    cases.push_back({"fuse_" + chip, Chip(chip), fuses});
    // The emulator starts with plain.hex loaded, which gives the read contents to save, and the
    // saved chip.hex then appears in the record.
    cases.push_back({"read_" + chip, Chip(chip, {}, "plain.hex"), {Com1(), ChooseChip(chip), ReadInto("chip.hex")}});
}

std::vector<WindowCase> AllCases() {
    std::vector<WindowCase> cases;
    AddHexFiles(cases);

    AddChipOperations(cases, "AT89C2051", {Press("Fuse")});
    AddChipOperations(cases, "AT89C52", {Press("Fuse")});
    // Where the fuse choice is varied, a search follows each press of Fuse, so the record also
    // holds what the programmer reports after each setting.
    AddChipOperations(
        cases, "AT89S8252",
        {CheckSpi(false), Press("Fuse"), Press("CPU Search"), CheckSpi(true), Press("Fuse"), Press("CPU Search")});
    AddChipOperations(cases, "AT90S2313",
                      {CheckSpi(false), CheckSecondFuse(true), Press("Fuse"), Press("CPU Search"), CheckSpi(true),
                       CheckSecondFuse(false), Press("Fuse"), Press("CPU Search")});
    AddChipOperations(cases, "AT90S1200", {CheckSpi(false), CheckSecondFuse(true), Press("Fuse"), Press("CPU Search")});

    // The emulator stays an AT89C52 while the window's choice moves from that chip to ATXXXXXX.
    // The end buffer is chosen after the chip, and the steps behind it run with that choice.
    cases.push_back({"blank_generic_end_buffer",
                     Chip("AT89C52"),
                     {Com1(), ChooseChip("AT89C52"), ChooseChip("ATXXXXXX"), ChooseEndBuffer(2), Press("Blank"),
                      Load("plain.hex"), Press("Program")}});

    // Failures.
    const std::string chip = "AT89C2051";
    cases.push_back({"verify_mismatch_plain_hex",
                     Chip(chip, {"verify-mismatch=0013"}),
                     {Com1(), ChooseChip(chip), Load("plain.hex"), Press("Program"), Press("Verify")}});
    cases.push_back({"auto_verify_mismatch_plain_hex",
                     Chip(chip, {"verify-mismatch=0021"}),
                     {Com1(), ChooseChip(chip), Load("plain.hex"), Press("Auto")}});
    // The first record takes 43 reply characters, the second's ready and four bytes 18
    // more: the fifth byte of line 2 (0014H) is not acknowledged.
    cases.push_back({"program_unacknowledged_plain_hex",
                     Chip(chip, {"silent-after=61"}),
                     {Com1(), ChooseChip(chip), Load("plain.hex"), Press("Program")}});
    // The same fault is met twice: by Erase alone here and inside Auto in the next case, where a
    // file has been loaded first.
    cases.push_back({"erase_nak", Chip(chip, {"erase-nak"}), {Com1(), ChooseChip(chip), Press("Erase")}});
    cases.push_back({"auto_erase_nak_plain_hex",
                     Chip(chip, {"erase-nak"}),
                     {Com1(), ChooseChip(chip), Load("plain.hex"), Press("Auto")}});
    // The prepared No goes to the first question. If the first read asks just one, a question from
    // the second read finds the queue empty and gets Yes. Both files are shown after their step,
    // so the record tells which of them was overwritten.
    cases.push_back(
        {"read_over_a_file",
         Chip(chip, {}, "plain.hex"),
         {Com1(), ChooseChip(chip), AnswerNextQuestion(false), ReadInto("gaps.hex"), ReadInto("plain.hex")}});

    // What each operation asks for before it sends anything, and a file gone since its load.
    cases.push_back({"preconditions",
                     Chip(chip),
                     {Press("Program"), Press("Verify"),   Press("Auto"),       Press("CPU Search"), Press("Erase"),
                      Press("Read"),    Load("plain.hex"), Press("Program"),    Press("Verify"),     Com1(),
                      Press("Program"), Press("Erase"),    Press("Blank"),      Press("Lock 1"),     Press("Read"),
                      Press("Fuse"),    ChooseChip(chip),  Remove("plain.hex"), Press("Program"),    Press("Verify"),
                      Press("Auto")}});
    return cases;
}

}  // namespace

// The list is built on the first call and kept, so the test instantiation and the check for stale
// files work from the same cases, and references to them stay valid.
const std::vector<WindowCase>& WindowCases() {
    static const std::vector<WindowCase> cases = AllCases();
    return cases;
}

}  // namespace tolvik::test
