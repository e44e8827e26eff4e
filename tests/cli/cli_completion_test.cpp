// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli's bash completion, run by bash against the tolvik-cli built beside it, and
// the options that --help, the man page and the completion must all know.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli_process.h"

namespace tolvik::test {
namespace {

const std::string kCli = TOLVIK_CLI_PATH;
const std::string kCompletion = TOLVIK_COMPLETION_PATH;
const std::string kManPage = TOLVIK_MAN_PAGE_PATH;

// What the completion offers for `line`, the word under the cursor being its last
// (empty after a trailing blank). Words are split at blanks and, as bash does, at "=".
std::vector<std::string> Complete(const std::string& line, const CliProcess::Environment& env = {}) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '=') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (c == '=') words.push_back("=");
        } else {
            word += c;
        }
    }
    words.push_back(word);
    words[0] = kCli;
    std::string script = "source '" + kCompletion + "'; COMP_WORDS=(";
    for (const auto& w : words) script += "'" + w + "' ";
    script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
              "; _tolvik_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const CliResult run = RunCli("/bin/bash", {"--norc", "-c", script}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> offered;
    for (const auto& l : Lines(run.out))
        if (!l.empty()) offered.push_back(l);
    return offered;
}

using Offer = std::vector<std::string>;

TEST(CliCompletion, OffersCommandsOptionsChipsPortsAndValues) {
    const struct {
        const char* line;
        Offer offered;
    } cases[] = {
        {"tolvik-cli pro", {"program"}},
        {"tolvik-cli -P COM1 -c AT89C52 ver", {"verify"}},
        {"tolvik-cli c", {"compare", "chips"}},
        {"tolvik-cli --po", {"--port", "--ports"}},
        {"tolvik-cli --no", {"--no-signature-check", "--no-config"}},
        {"tolvik-cli -c AT89C5", {"AT89C51", "AT89C52", "AT89C55"}},
        {"tolvik-cli --chip at90s1", {"AT90S1200"}},
        {"tolvik-cli --chip=AT89S", {"AT89S8252", "AT89S53"}},
        {"tolvik-cli -P COM1 -c AT89C52 lock ", {"1", "2", "3"}},
        {"tolvik-cli --spi e", {"ena"}},
        {"tolvik-cli --end-buffer 7", {"7FFF"}},
        {"tolvik-cli -P COM1 -c AT89C52 erase ", {}},  // one command only
        {"tolvik-cli -P COM1 -c AT89C52 w", {"write"}},
        {"tolvik-cli --fo", {"--force", "--format"}},
        {"tolvik-cli --format s", {"srec"}},
        {"tolvik-cli --format=", {"hex", "srec", "bin", "elf"}},
        {"tolvik-cli --offset ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << c.line;
}

// Once a chip is chosen, only what `tolvik-cli chips` says it offers: an AT89C2051 has
// no lock 3 and no fuse, an AT89S8252 the SPI fuse alone, and --end-buffer is ATXXXXXX's.
TEST(CliCompletion, OffersOnlyWhatTheChosenChipCanDo) {
    const struct {
        const char* line;
        Offer offered;
    } cases[] = {
        {"tolvik-cli -P COM1 -c AT89C2051 lock ", {"1", "2"}},
        {"tolvik-cli -P COM1 -c AT89C52 lock ", {"1", "2", "3"}},
        {"tolvik-cli -P COM1 --chip=at90s2313 lock ", {"1", "2"}},
        {"tolvik-cli -P COM1 -pAT89C51 lock ", {"1", "2", "3"}},
        {"tolvik-cli -P COM1 -c AT89C52 -p AT89C2051 lock ", {"1", "2"}},  // the last choice counts
        {"tolvik-cli -P COM1 --detect lock ", {"1", "2", "3"}},            // not known yet: every level
        {"tolvik-cli -P COM1 -c AT89C9999 lock ", {"1", "2", "3"}},        // no such chip: the same
        {"tolvik-cli -P COM1 -c AT89C2051 f", {}},
        {"tolvik-cli -P COM1 -c AT89S8252 f", {"fuse"}},
        {"tolvik-cli -P COM1 f", {"fuse"}},
        {"tolvik-cli -P COM1 -c AT89S8252 fuse --s", {"--spi", "--serial", "--serial-file", "--serial-start", "--serial-step", "--serial-reuse", "--serial-over", "--serial-number", "--store", "--station", "--serial-counter", "--summary"}},
        {"tolvik-cli -P COM1 -c AT90S1200 fuse --s", {"--spi", "--second", "--serial", "--serial-file", "--serial-start", "--serial-step", "--serial-reuse", "--serial-over", "--serial-number", "--store", "--station", "--serial-counter", "--summary"}},
        {"tolvik-cli -P COM1 -c AT89C2051 --s", {"--serial", "--serial-file", "--serial-start", "--serial-step", "--serial-reuse", "--serial-over", "--serial-number", "--store", "--station", "--serial-counter", "--summary"}},  // the serial numbers suit every chip
        {"tolvik-cli -P COM1 --s", {"--spi", "--second", "--serial", "--serial-file", "--serial-start", "--serial-step", "--serial-reuse", "--serial-over", "--serial-number", "--store", "--station", "--serial-counter", "--summary"}},
        {"tolvik-cli -P COM1 -c AT89C52 --e", {}},
        {"tolvik-cli -P COM1 -c AT89C52 -c ATXXXXXX --e", {"--end-buffer"}},
        {"tolvik-cli -P COM1 -c AT89C52 -c ATXXXXXX lock ", {"1", "2", "3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << c.line;
}

// The ports `tolvik-cli ports` lists, and COM1 or COM2 only where it stands for one of them.
TEST(CliCompletion, PortsComeFromThePortsList) {
    const auto listed = Lines(RunCli(kCli, {"ports", "-q"}).out);
    if (listed.empty()) GTEST_SKIP() << "this machine has no serial port to list";
    const CliProcess::Environment env{{"TOLVIK_COM1", "/dev/tolvik-no-such-port"}, {"TOLVIK_COM2", listed.front()}};
    Offer expected{"COM2"};
    expected.insert(expected.end(), listed.begin(), listed.end());
    EXPECT_EQ(Complete("tolvik-cli -P ", env), expected);
    EXPECT_EQ(Complete("tolvik-cli -P CO", env), Offer{"COM2"});
    EXPECT_EQ(Complete("tolvik-cli --ports COM2,CO", env), Offer{"COM2,COM2"});
    EXPECT_EQ(Complete("tolvik-cli --port " + listed.front(), env), Offer{listed.front()});
}

TEST(CliCompletion, FilesAfterTheCommandsThatTakeOne) {
    char pattern[] = "/tmp/tolvik-complete-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::ofstream(dir + "/firmware.hex") << ":00000001FF\r\n";
    for (const char* command : {"program", "verify", "read", "auto", "write", "compare"})
        EXPECT_EQ(Complete(std::string("tolvik-cli -P COM1 -c AT89C52 ") + command + " " + dir + "/fir"),
                  Offer{dir + "/firmware.hex"})
            << command;
    std::remove((dir + "/firmware.hex").c_str());
    ::rmdir(dir.c_str());
}

// An option added to the parser and its --help is known to the man page and the completion.
TEST(CliCompletion, EveryOptionOfTheHelpIsInTheManPageAndTheCompletion) {
    const std::string help = RunCli(kCli, {"--help"}).out;
    // Every -x and --name that starts a word of the help, or follows "[", "|", "(" or ",".
    std::set<std::string> options;
    for (std::size_t at = help.find('-'); at != std::string::npos; at = help.find('-', at + 1)) {
        if (at > 0 && std::string(" ,[|(\n").find(help[at - 1]) == std::string::npos) continue;
        std::size_t end = at + (help.compare(at, 2, "--") == 0 ? 2 : 1);
        if (end >= help.size() || !std::isalpha(static_cast<unsigned char>(help[end]))) continue;
        while (end < help.size() && (std::isalpha(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
        options.insert(help.substr(at, end - at));
        at = end;
    }
    for (const char* known : {"-P", "--port", "--ports", "-c", "--chip", "-q", "--verbose", "-V", "--json", "--spi"})
        EXPECT_TRUE(options.count(known)) << known << " was not found in --help";
    std::ifstream in(kManPage);
    const std::string man((std::istreambuf_iterator<char>(in)), {});
    const auto completed = Complete("tolvik-cli -");
    for (const auto& name : options) {
        // The man page writes its dashes as \- .
        std::string escaped;
        for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        // The whole option: "\\-c" inside "\\-\\-chip" is not -c.
        bool found = false;
        for (std::size_t at = man.find(escaped); at != std::string::npos && !found; at = man.find(escaped, at + 1)) {
            const std::size_t after = at + escaped.size();
            found = (at == 0 || man[at - 1] != '-') &&
                    (after >= man.size() || !(std::isalnum(static_cast<unsigned char>(man[after])) || man[after] == '\\'));
        }
        EXPECT_TRUE(found) << name << " is not in the man page";
        EXPECT_NE(std::find(completed.begin(), completed.end(), name), completed.end()) << name << " is not completed";
    }
}

}  // namespace
}  // namespace tolvik::test
