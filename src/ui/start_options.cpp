/*
 * Reduces an argument list to one of three requests and supplies the usage text. It only decides:
 * nothing is printed, no window is opened and the program is not ended here, so acting on the
 * result is the caller's part.
 */
#include "ui/start_options.h"

#include <QCommandLineParser>

namespace tolvik {

// Window is the fallback for whatever sets neither flag: `tolvik --job a.toml` gives Window, and
// so does `-v`, since option names are case-sensitive.
StartRequest StartRequestOf(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform, -style, -stylesheet): read as
    // groups of letters they would hide an -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));
    parser.parse(arguments);  // the options it does not know are Qt's or a file's business
    // Help is tested first, so `tolvik -V -h` gives Help. Asking for the long name also finds the
    // short one, as both belong to one option.
    if (parser.isSet(QStringLiteral("help"))) return StartRequest::Help;
    if (parser.isSet(QStringLiteral("version"))) return StartRequest::Version;
    return StartRequest::Window;
}

// Written by hand, since the options above carry no descriptions to build it from; a changed
// option needs its line changed here too. Line breaks and indentation are part of the text.
std::string StartHelpText() {
    return R"(usage: tolvik [FILE] [--job JOB.toml]
       tolvik -h|--help | -V|--version

The window of the TOLVIK device programmer. Pick a port and a chip (or let CPU
Search find it), load a firmware file, and erase, blank-check, program,
verify, read and save, set lock bits and fuses. The production window runs a
job file part by part, with serial numbers and a record of every part.

  FILE           a firmware file to load at start, as the Load button loads it:
                 Intel HEX (.hex, .ihx), S-record (.s19, .s28, .s37, .srec),
                 raw binary (.bin) or ELF (.elf)
  --job JOB.toml open the production job in the production window
  -h, --help     print this help and exit, without opening the window
  -V, --version  print the version and the Qt it runs with, and exit
Qt's own options are taken too, such as -platform NAME and -style NAME.

Environment:
  TOLVIK_COM1, TOLVIK_COM2  the devices that COM1 and COM2 stand for
                            (/dev/ttyS0 and /dev/ttyS1 when unset or empty)
  QT_QPA_PLATFORM           the Qt platform plugin that shows the window

tolvik-cli runs the same operations from a terminal; tolvik-emu is a virtual
programmer to try them without hardware.
)";
}

}  // namespace tolvik
