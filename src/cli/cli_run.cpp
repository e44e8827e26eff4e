#include "cli/cli_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/interrupt_notifier.h"
#include "cli/terminal_window.h"
#include "device/chip_table.h"
#include "hexfile/hex_loader.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "operations/chip_choice.h"
#include "operations/cpu_search.h"
#include "operations/outcome.h"
#include "operations/packet_delivery.h"

namespace tolvik::cli {

namespace {

constexpr const char* kFileNotFound = "File Not Found ";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

class LoadMessages : public Messages {
public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    bool askYesNo(const std::string&) override { return true; }
    std::vector<std::string> shown;
};

bool NeedsFile(Command command) {
    return command == Command::Program || command == Command::Verify || command == Command::Auto;
}

Control ButtonOf(const Options& options) {
    switch (options.command) {
    case Command::Erase: return Control::erasbutton;
    case Command::Blank: return Control::blankbutton;
    case Command::Program: return Control::progbutton;
    case Command::Verify: return Control::verifybutton;
    case Command::Read: return Control::readbutton;
    case Command::Lock:
        return options.lockLevel == 1 ? Control::Lock1button
               : options.lockLevel == 2 ? Control::Lock2button
                                        : Control::Lock3button;
    case Command::Fuse: return Control::spienbutton;
    case Command::Search: return Control::Searchbutton;
    case Command::Auto: return Control::Autobutton;
    }
    return Control::Searchbutton;
}

std::string ChipName(const TerminalWindow& window) { return window.text(TextBox::cpubox); }

// The first result of the last operation, for the one-line reason.
std::string FirstResult(const TerminalWindow& window) {
    const std::string line = window.statusLine(1);
    return line.empty() ? "no result" : Quoted(line);
}

}  // namespace

int RunCommand(const Options& options, Report& report) {
    const std::string name = CommandName(options.command);
    auto finish = [&](int code, const std::string& reason) {
        report.result(name, code, reason);
        return code;
    };

    // Whatever stands at the name counts, a dangling link included, as for the save's question.
    if (options.command == Command::Read && !options.force &&
        std::filesystem::exists(std::filesystem::symlink_status(options.file)))
        return finish(kExitFailure, Quoted(options.file) + " exists; give --force to overwrite it");

    SystemClock clock;
    SerialLink link(clock);
    ProgrammerState state;
    TerminalWindow window(report, clock, state);
    OperationContext context{window, link, clock, state};
    window.setContext(&context);
    link.setPacketHandler([&context](const std::string& packet) { DeliverPacket(context, packet); });
    InterruptNotifier interrupt([&] {
        if (!window.interrupted()) report.note("interrupted: cancelling");
        window.interrupt();
    });

    try {
        // Load, as the window's Load does, before anything goes to the programmer.
        // Its messages are kept back: program and verify read the file again and show
        // each of them themselves, and twice would be noise. Only a file that cannot be
        // opened stops here.
        if (NeedsFile(options.command)) {
            window.setText(TextBox::filebox, options.file);
            LoadMessages load;
            Getfilehex(options.file, state.CodeImage, state.LoadedByteCount, load);
            if (std::find(load.shown.begin(), load.shown.end(), kFileNotFound) != load.shown.end()) {
                window.showMessage(kFileNotFound);
                return finish(kExitFailure, "cannot open " + Quoted(options.file));
            }
        }

        // The port. A device path stands in for COM1, the way the window is pointed at one.
        const std::string port = Upper(options.port);
        int comNumber = 1;
        if (port == "COM1" || port == "COM2") {
            comNumber = port == "COM1" ? 1 : 2;
        } else {
            ::setenv("TOLVIK_COM1", options.port.c_str(), 1);
        }
        const std::string device = SerialLink::DeviceForCom(comNumber);
        link.setComNumber(comNumber);
        try {
            link.open();
        } catch (const PortOpenError& error) {
            if (device != options.port)
                window.showMessage(comNumber == 1 ? "Open ComPort1 Error " : "Open ComPort2 Error ");
            return finish(kExitFailure, "cannot open " + device + ": " + error.what());
        }
        window.setText(TextBox::ComportBox, options.port);

        // The chip: by hand, in order, or by CPU search.
        for (const int chip : options.chips) {
            window.setCpuboxIndex(chip);
            ChooseChip(window, state, chip);
        }
        if (options.endBuffer) {
            if (const auto end = EndBufferAddress(*options.endBuffer)) state.EndAddress = *end;
        }
        if (options.detect || options.command == Command::Search) {
            RunCpuSearch(context);
            if (window.interrupted()) return finish(kExitFailure, "interrupted");
            if (!ShowsChipFound(window)) return finish(kExitFailure, "no chip found");
            report.chipFound(ChipName(window), window.text(TextBox::Fusebox));
            if (options.command == Command::Search) return finish(kExitSuccess, "found " + ChipName(window));
        }

        if (window.algoIndex() < 0)
            return finish(kExitUsage,
                          "ATXXXXXX has no algorithm of its own: choose a chip of the family first, "
                          "as in --chip AT89C52 --chip ATXXXXXX");
        const Control button = ButtonOf(options);
        if (!window.isEnabled(button)) {
            const std::string what = options.command == Command::Lock ? "lock level " + std::to_string(options.lockLevel)
                                                                      : "fuse programming";
            return finish(kExitUsage, what + " is not available for " + ChipName(window));
        }
        if (options.command == Command::Fuse) {
            window.setChecked(Control::RadioButton1, *options.spiEnabled);
            if (options.secondEnabled) {
                if (!window.isEnabled(Control::RadioButton3))
                    return finish(kExitUsage, "--second applies to AT90S chips only, not " + ChipName(window));
                window.setChecked(Control::RadioButton3, *options.secondEnabled);
            }
        }
        if (options.command == Command::Read) window.setSaveAnswers(options.file, options.force);
        if (window.interrupted()) return finish(kExitFailure, "interrupted");

        const std::size_t entriesBefore = window.logEntries().size();
        window.click(button);

        if (window.interrupted()) {
            // Only the transfers can be cancelled; the short operations run to their reply.
            const bool transfer = options.command == Command::Program || options.command == Command::Verify ||
                                  options.command == Command::Read;
            return finish(kExitFailure, transfer ? "interrupted: " + name + " cancelled"
                                                 : "interrupted; the log ends " + Quoted(window.statusLine(0)) +
                                                       ", " + FirstResult(window));
        }

        switch (options.command) {
        case Command::Erase:
        case Command::Blank:
        case Command::Program:
        case Command::Verify:
        case Command::Lock:
            if (ShowsSinglePass(window)) return finish(kExitSuccess, "Pass.");
            return finish(kExitFailure, "failed: " + FirstResult(window));
        case Command::Fuse:
            if (ShowsFusesPassed(window, state.DeviceFamily)) return finish(kExitSuccess, "Pass.");
            if (state.DeviceFamily != kFamilyAT89S && state.DeviceFamily != kFamilyAT90S)
                return finish(kExitFailure, "nothing to program: fuse programming is for AT89S and AT90S chips");
            return finish(kExitFailure, "failed: \"Fuse Prog Error \"");
        case Command::Read:
            if (!window.saveOffered()) return finish(kExitFailure, "failed: " + Quoted(window.statusLine(1)));
            if (window.overwriteAnswer() == false)
                return finish(kExitFailure, Quoted(options.file) + " exists and was not overwritten");
            if (!std::filesystem::exists(options.file))
                return finish(kExitFailure, Quoted(options.file) + " was not written");
            return finish(kExitSuccess, "saved " + Quoted(options.file));
        case Command::Auto: {
            // The sequence keeps the lock step's log when it ran through; at a failed step it
            // ends with "Auto:", "Fail !" below the step that failed.
            const auto& entries = window.logEntries();
            const std::string heading = window.statusLine(0);
            if ((heading == "Lock3 :" || heading == "Lock2 :") && ShowsSinglePass(window))
                return finish(kExitSuccess, "Pass.");
            if (heading == "Auto:" && entries.size() >= entriesBefore + 2) {
                const auto& failed = entries[entries.size() - 2];
                return finish(kExitFailure, "failed at " + Quoted(failed[0]) + ": " +
                                                (failed.size() > 1 ? Quoted(failed[1]) : "no result"));
            }
            return finish(kExitFailure, "failed: " + Quoted(heading) + " " + FirstResult(window));
        }
        case Command::Search: break;
        }
    } catch (const std::exception& error) {
        return finish(kExitFailure, std::string("error: ") + error.what());
    }
    return finish(kExitFailure, "failed");
}

}  // namespace tolvik::cli
