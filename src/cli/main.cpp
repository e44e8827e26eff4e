// tolvik-cli: one operation of the programmer from the command line, through the same
// operations as the window, on one port or on several at once.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "cli/cli_config.h"
#include "cli/cli_options.h"
#include "cli/listings.h"
#include "cli/parts_listing.h"
#include "cli/report.h"
#include "cli/report_filter.h"
#include "production/standard_input.h"
#include "production/exit_codes.h"
#include "production/job_file.h"
#include "production/plan_file.h"
#include "production/production_run.h"
#include "production/setup_error.h"

int main(int argc, char** argv) {
    using namespace tolvik::cli;
    using namespace tolvik::production;
    KeepStandardInputApart();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The defaults of this user's configuration file, unless the command line refuses them.
    std::optional<CliDefaults> defaults;
    std::string configError;
    if (!NoConfigAsked(arguments)) {
        try {
            defaults = ReadAllDefaults(ConfigFileAsked(arguments));
        } catch (const ConfigError& error) {
            configError = error.what();
        }
    }
    ParsedArguments parsed = ParseArguments(arguments, defaults ? &*defaults : nullptr);
    // Help, the version and the listings take no defaults; a command waits until the file
    // is mended.
    const bool configRefused = !configError.empty() && !(parsed.options && (parsed.options->help ||
                                                                             parsed.options->version ||
                                                                             parsed.options->listing));
    if (configRefused) {
        parsed.options.reset();
        parsed.error = configError + " (or give --no-config)";
    }

    // `read -` gives standard output the chip's contents alone: everything else, status
    // lines and JSON included, goes to standard error then.
    const bool dataOut = parsed.options && !parsed.options->listing && parsed.options->command == Command::Read &&
                         parsed.options->file == "-";
    std::FILE* reportOut = dataOut ? stderr : stdout;
    TextReport text(reportOut, stderr, ::isatty(STDERR_FILENO) == 1);
    JsonReport json(reportOut);
    Report& report = parsed.json ? static_cast<Report&>(json) : text;

    if (!parsed.options) {
        report.result("", kExitUsage, parsed.error + (configRefused ? "" : " (see tolvik-cli --help)"));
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
    if (options.listing == Listing::Parts) return ListParts(options, stdout, stderr);
    // A job names what is programmed; what it names is checked as the options would be.
    ProductionPlan plan = PlanOfOptions(options);
    try {
        if (!options.planFile.empty()) plan = ReadPlanFile(options.planFile, plan);
        else if (!options.job.empty()) plan = ApplyJob(options.job, plan);
    } catch (const SetupError& error) {
        report.result(options.planFile.empty() ? "job" : "plan", kExitSetup, error.what());
        return kExitSetup;
    }
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    if (!plan.display.json && (plan.display.quiet || plan.display.verbose)) {
        FilteredReport filtered(text, plan.display.quiet ? FilteredReport::Level::Quiet : FilteredReport::Level::Verbose);
        return RunProduction(plan, program, report, filtered, stdout, stderr, stdin);
    }
    return RunProduction(plan, program, report, report, stdout, stderr, stdin);
}
