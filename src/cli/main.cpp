// tolvik-cli: one operation of the programmer from the command line, through the same
// operations as the window, on one port or on several at once.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/gang_run.h"
#include "cli/listings.h"
#include "cli/report.h"
#include "cli/report_filter.h"
#include "cli/standard_input.h"

int main(int argc, char** argv) {
    using namespace tolvik::cli;
    KeepStandardInputApart();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedArguments parsed = ParseArguments(arguments);

    // `read -` gives standard output the chip's contents alone: everything else, status
    // lines and JSON included, goes to standard error then.
    const bool dataOut = parsed.options && !parsed.options->listing && parsed.options->command == Command::Read &&
                         parsed.options->file == "-";
    std::FILE* reportOut = dataOut ? stderr : stdout;
    TextReport text(reportOut, stderr, ::isatty(STDERR_FILENO) == 1);
    JsonReport json(reportOut);
    Report& report = parsed.json ? static_cast<Report&>(json) : text;

    if (!parsed.options) {
        report.result("", kExitUsage, parsed.error + " (see tolvik-cli --help)");
        return kExitUsage;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("tolvik-cli %s\nQt %s\n", TOLVIK_VERSION, qVersion());
        return kExitSuccess;
    }

    // A reader that goes away (`| head -1`) must not kill the program in the middle of a
    // record: the writes fail quietly and the operation ends as it would.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvik-cli"));
    if (options.listing == Listing::Chips) return ListChips(stdout, options.json, options.quiet);
    if (options.listing == Listing::Ports) return ListPorts(stdout, options.json, options.quiet);
    if (options.ports.size() > 1)
        return RunGang(options, QCoreApplication::applicationFilePath().toStdString(), report, stdout, stderr);

    if (!options.json && (options.quiet || options.verbose)) {
        FilteredReport filtered(text, options.quiet ? FilteredReport::Level::Quiet : FilteredReport::Level::Verbose);
        return RunCommand(options, filtered);
    }
    return RunCommand(options, report);
}
