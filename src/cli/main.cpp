// tolvik-cli: one operation of the programmer from the command line, through the same
// operations as the window.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/report.h"

int main(int argc, char** argv) {
    using namespace tolvik::cli;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedArguments parsed = ParseArguments(arguments);

    TextReport text(stdout, stderr, ::isatty(STDERR_FILENO) == 1);
    JsonReport json(stdout);
    Report& report = parsed.json ? static_cast<Report&>(json) : text;

    if (!parsed.options) {
        report.result("", kExitUsage, parsed.error + " (see tolvik-cli --help)");
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (parsed.options->version) {
        std::printf("tolvik-cli %s\n", TOLVIK_VERSION);
        return kExitSuccess;
    }

    // A reader that goes away (`| head -1`) must not kill the program in the middle of a
    // record: the writes fail quietly and the operation ends as it would.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvik-cli"));
    return RunCommand(*parsed.options, report);
}
