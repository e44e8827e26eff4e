// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli as this build runs it, case by case, against the golden files recorded from
// it: exit code, standard output and error, files written, and every byte on the line.
#include <gtest/gtest.h>

#include <memory>

#include "cli/cli_process.h"
#include "golden/case_folder.h"
#include "golden/cli_cases.h"
#include "golden/escaped_bytes.h"
#include "golden/golden_file.h"
#include "golden/output_normalisation.h"
#include "golden/programmer_on_line.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;

std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : between) + part;
    return joined;
}

// The programmers' ports: com-a, com-b, ... in the case's folder.
std::string PortName(std::size_t index) { return std::string("com-") + char('a' + index); }

std::string SetupText(const ProgrammerSetup& setup) {
    std::string text = "tolvik-emu --chip " + setup.chip;
    for (const std::string& kind : setup.faults) text += " --fault " + kind;
    if (!setup.load.empty()) text += " --load " + setup.load;
    return text;
}

class CliGolden : public ::testing::TestWithParam<CliCase> {};

// Everything a case shows goes into one string, record, which is compared once at the end. The
// programmers live through all the runs of a case, so a later run meets the chip as the earlier
// ones left it: a verify after a program reads what that program wrote.
TEST_P(CliGolden, MatchesItsRecording) {
    const CliCase& c = GetParam();
    CaseFolder folder;
    ASSERT_FALSE(folder.path().empty());

    std::vector<std::unique_ptr<ProgrammerOnLine>> programmers;
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < c.programmers.size(); ++i) {
        // A copy, because load becomes a full path here for the emulator, while the record prints
        // the case's own setup with the bare file name.
        ProgrammerSetup setup = c.programmers[i];
        if (!setup.load.empty()) setup.load = folder / setup.load;
        ports.push_back(folder / PortName(i));
        programmers.push_back(
            std::make_unique<ProgrammerOnLine>(setup, ports.back(), folder / (PortName(i) + ".transcript")));
        ASSERT_FALSE(programmers.back()->device().empty()) << "tolvik-emu did not start";
    }
    // The list of ports is filled only for a gang; with one port it stays empty.
    const RunPlaces places{folder.path(), ports.size() > 1 ? ports : std::vector<std::string>{}};

    std::string record = "case " + c.name + "\n";
    for (std::size_t i = 0; i < c.programmers.size(); ++i)
        record += PortName(i) + ": " + SetupText(c.programmers[i]) + "\n";
    for (const CliRun& run : c.runs) {
        std::vector<std::string> args;
        for (const std::string& arg : run.args)
            args.push_back(ReplacedAll(ReplacedAll(arg, "{ports}", Joined(ports, ",")), "{port}", ports.front()));
        // Only the shown command line is normalised; the run itself gets args with the real paths,
        // which differ each time.
        record += "\n$ tolvik-cli " + Normalised(Joined(args, " "), places) +
                  (run.input.empty() ? "" : " < " + run.input) + "\n";

        // In the case's folder, with the file as standard input, and private files in its tmp/.
        std::vector<std::string> shell{"-c", "cd \"$1\" && shift && exec \"$@\" < \"$0\"",
                                       run.input.empty() ? "/dev/null" : run.input, folder.path(), kCli};
        // After -c and its script, sh takes the next word as $0 and the rest as $1 onwards: the
        // input is $0, the folder $1, and shift leaves the program with its arguments in "$@". The
        // cd comes before the redirection, so a bare input name is found in the folder. As
        // parameters, the arguments are not split or expanded by the shell, and exec makes the
        // exit code the program's own.
        shell.insert(shell.end(), args.begin(), args.end());
        const CliResult result = RunCli("/bin/sh", shell, {{"TMPDIR", folder / "tmp"}});
        record += "exit " + std::to_string(result.exitCode) + "\n";
        record += "--- standard output\n" + OutputText(Normalised(result.out, places));
        record += "--- standard error\n" + OutputText(Normalised(result.err, places));
        if (!run.output.empty()) {
            const std::string written = FileBytes(folder / run.output);
            record += "--- " + run.output + "\n" +
                      (run.output.ends_with(".bin") ? HexDump(written) : OutputText(Normalised(written, places)));
        }
        // Every programmer's line is shown after each run, in port order. A problem is reported
        // with EXPECT, so the remaining runs and the comparison still take place.
        for (std::size_t i = 0; i < programmers.size(); ++i) {
            record += "--- line " + PortName(i) + "\n" + programmers[i]->exchanges();
            EXPECT_EQ(programmers[i]->problem(), "") << PortName(i);
        }
    }
    ExpectMatchesGolden("cli/" + c.name + ".txt", record);
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores: plain.hex appears as plain_hex.
INSTANTIATE_TEST_SUITE_P(golden, CliGolden, ::testing::ValuesIn(CliCases()),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// The test above starts from the cases and so cannot notice a golden file whose case was renamed
// or dropped; this one starts from the files.
TEST(golden, EveryCliFileHasItsCase) {
    std::vector<std::string> names;
    for (const CliCase& c : CliCases()) names.push_back(c.name);
    EXPECT_EQ(GoldenFilesWithoutCase("cli", names), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvik::test
