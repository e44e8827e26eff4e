/*
 * Checks how ParseArguments turns the words of a command line into Options or an error text. Each
 * test splits a typed line with Words, parses it, then compares the fields of the result, the
 * answer of FormatOfFile or a piece of the error. The gang test takes the longest path: options
 * become a plan, the plan a file, the file the arguments of one port, and those a plan again that
 * has to equal the first. The defaults test also hands in a CliDefaults, which fills what the line
 * leaves open. The tests share no state, and the one file they write lies in a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/cli_options.h"
#include "device/chip_table.h"
#include "production/member_arguments.h"
#include "production/plan_file.h"
#include "support/temp_folder.h"

namespace tolvik::cli {
namespace {

// Splits at whitespace only, with no quoting as a shell has it: a quote character stays part of
// its word, and an argument with a blank in it can't be written in these tests. An empty line
// gives no words at all, not one empty word.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(CliOptions, CommandLinesThatAreRight) {
    // Stops nothing when a line is refused: ASSERT_TRUE can't be used in a lambda that returns a
    // value, so the failure is recorded with the line and its error.
    auto parse = [](const std::string& line) {
        const ParsedArguments parsed = ParseArguments(Words(line));
        EXPECT_TRUE(parsed.options) << line << ": " << parsed.error;
        // Default Options stand in after a refused line, so the checks that follow fail one by one
        // instead of reading an empty optional.
        return parsed.options.value_or(Options{});
    };

    Options o = parse("--port COM1 --chip at89c2051 program demo.hex");
    EXPECT_EQ(o.port, "COM1");
    // The braces make a list of one chip; with round brackets the constant would be taken as the
    // length of the vector. The name was typed in small letters, so case doesn't matter.
    EXPECT_EQ(o.chips, std::vector<int>{kAT89C2051});
    EXPECT_EQ(o.command, Command::Program);
    EXPECT_EQ(o.file, "demo.hex");
    EXPECT_FALSE(o.json);
    EXPECT_FALSE(o.lenient);
    EXPECT_TRUE(o.signatureCheck);

    o = parse("--port COM1 --chip AT89C51 --lenient --no-signature-check auto demo.hex");
    // Both switches are turned from the values the first line showed as the defaults: lenient off,
    // signature check on.
    EXPECT_TRUE(o.lenient);
    EXPECT_FALSE(o.signatureCheck);

    // Options may come after the command, and in the --name=value form.
    o = parse("read out.hex --port=/dev/ttyUSB0 --force --detect --json");
    EXPECT_EQ(o.command, Command::Read);
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_TRUE(o.force && o.detect && o.json);
    // --detect names no chip, so the list stays empty; code that reads chips has to allow for
    // that.
    EXPECT_TRUE(o.chips.empty());

    // Chips are chosen in the order given; the End Buffer entry is typed without its blank.
    o = parse("--port COM2 --chip AT89S53 --chip ATXXXXXX --end-buffer 03ff blank");
    // The round brackets keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(o.chips, (std::vector<int>{kAT89S53, kGenericChip}));
    // The option keeps 0 for 03ff, not the number typed, which would be 1023.
    EXPECT_EQ(o.endBuffer, 0);

    o = parse("--port COM1 --chip AT90S1200 fuse --spi dis --second ENA");
    EXPECT_EQ(o.command, Command::Fuse);
    // dis gives false and ENA gives true, so these values too are read without regard to case.
    EXPECT_EQ(o.spiEnabled, false);
    EXPECT_EQ(o.secondEnabled, true);

    o = parse("--port COM1 --detect lock 3");
    EXPECT_EQ(o.lockLevel, 3);

    o = parse("--port COM1 search");
    // search is accepted with a port alone, while erase without --chip or --detect is refused in
    // the table of wrong lines.
    EXPECT_EQ(o.command, Command::Search);

    // --help wins over everything after it: neither the unknown command nor the unknown option
    // makes this line an error, and no port is asked for.
    EXPECT_TRUE(parse("--help whatever --bogus").help);
    EXPECT_TRUE(parse("--version").version);
}

// The format of FILE: --format over the suffix over Intel HEX, and where --offset goes.
TEST(CliOptions, FormatsAndOffsets) {
    // The rows set the rules against each other: "--format srec auto fw.hex" gives SRecord
    // although the suffix says HEX, FW.S19 shows that a suffix in capitals counts, and "-" has no
    // suffix, so it is Intel HEX unless --format says otherwise.
    const struct {
        const char* line;
        Command command;
        FileFormat format;
        // Empty means that no offset was given, which is kept apart from an offset of 0. 0x1A00
        // and 1a00h are the same address, 4096 is read as decimal, and 0xFFFF is the highest one
        // taken: 0x10000 is refused in the next test.
        std::optional<std::uint32_t> offset;
    } cases[] = {
        {"-P COM1 -c AT89C51 write fw.hex", Command::Write, FileFormat::IntelHex, {}},
        {"-P COM1 -c AT89C51 write fw.txt", Command::Write, FileFormat::IntelHex, {}},  // as ever
        {"-P COM1 -c AT89C51 program FW.S19", Command::Program, FileFormat::SRecord, {}},
        {"-P COM1 -c AT89C51 verify fw.elf", Command::Verify, FileFormat::Elf, {}},
        {"-P COM1 -c AT89C51 --format srec auto fw.hex", Command::Auto, FileFormat::SRecord, {}},
        {"-P COM1 -c AT89C51 program fw.bin", Command::Program, FileFormat::Binary, {}},
        {"-P COM1 -c AT89C51 --offset 0x1A00 program fw.bin", Command::Program, FileFormat::Binary, 0x1A00},
        {"-P COM1 -c AT89C51 --offset 1a00h write fw.bin", Command::Write, FileFormat::Binary, 0x1A00},
        {"-P COM1 -c AT89C51 --offset 4096 --format bin write -", Command::Write, FileFormat::Binary, 4096},
        {"-P COM1 -c AT89C51 --offset 0xFFFF verify fw.bin", Command::Verify, FileFormat::Binary, 0xFFFF},
        {"-P COM1 -c AT89C51 write -", Command::Write, FileFormat::IntelHex, {}},
        {"-P COM1 -c AT89C51 read -", Command::Read, FileFormat::IntelHex, {}},
        {"-P COM1 -c AT89C51 read - --format bin", Command::Read, FileFormat::Binary, {}},
        {"-P COM1 -c AT89C51 read out.mot", Command::Read, FileFormat::SRecord, {}},
        {"-P COM1 -c AT89C51 --lenient write fw.hex", Command::Write, FileFormat::IntelHex, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedArguments parsed = ParseArguments(Words(c.line));
        // Has to be an ASSERT, as the lines below read through parsed.options; a refused line
        // therefore ends the whole test, and the rows after it aren't run.
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->command, c.command);
        // The format is asked of the whole options because it depends on --format and the file's
        // name together.
        EXPECT_EQ(FormatOfFile(*parsed.options), c.format);
        EXPECT_EQ(parsed.options->offset, c.offset);
    }
}

TEST(CliOptions, CommandLinesThatAreWrongSayWhy) {
    const struct {
        const char* line;
        // Only a piece of the message, enough to show that the line was refused for the expected
        // reason and not for some other fault. The rest of the wording is free to change.
        const char* says;
    } cases[] = {
        {"", "no command"},
        {"--chip AT89C51 erase", "--port"},
        {"--port COM1 erase", "--chip NAME or --detect"},
        {"--port COM1 --chip AT89C51 --detect erase", "not both"},
        {"--port COM1 --chip AT89C99 erase", "unknown chip \"AT89C99\""},
        {"--port COM1 --chip AT89C51 format", "unknown command \"format\""},
        {"--port COM1 --chip AT89C51 --frobnicate erase", "unknown option --frobnicate"},
        {"--port COM1 --chip AT89C51 program", "program needs a FILE"},
        {"--port COM1 --chip AT89C51 erase now", "unexpected \"now\""},
        {"--port COM1 --chip AT89C51 lock 4", "1, 2 or 3"},
        {"--port COM1 --chip AT89C51 lock", "1, 2 or 3"},
        {"--port COM1 --chip AT89S53 fuse", "--spi"},
        {"--port COM1 --chip AT89S53 fuse --spi maybe", "ena or dis"},
        {"--port COM1 --chip AT89S53 erase --spi ena", "fuse only"},
        {"--port COM1 --chip AT89C51 --force erase", "read only"},
        {"--port COM1 --chip AT89C51 --lenient read out.hex",
         "--lenient goes with program, verify, auto, write and compare only"},
        {"--port COM1 --chip AT89C51 write", "write needs a FILE"},
        {"-P COM1 -c AT89C51 --format s28x program fw", "--format takes hex, srec, bin or elf, not \"s28x\""},
        {"-P COM1 -c AT89C51 --format srec erase",
         "--format goes with program, verify, auto, write, compare and read only"},
        {"-P COM1 -c AT89C51 --diff program fw.hex", "--diff goes with verify, auto and write only"},
        {"-P COM1 -c AT89C51 --diff compare fw.hex", "--diff goes with verify, auto and write only"},
        {"-P COM1 -c AT89C51 compare", "compare needs a FILE"},
        {"-P COM1 -c AT89C51 read out.elf", "ELF is read only"},
        {"-P COM1 -c AT89C51 --format elf read -", "ELF is read only"},
        {"-P COM1 -c AT89C51 --offset 0x100 program fw.hex", "--offset places a raw binary FILE"},
        {"-P COM1 -c AT89C51 --offset 0x100 read out.bin", "--offset places a raw binary FILE"},
        {"-P COM1 -c AT89C51 --offset 0x10000 program fw.bin", "--offset takes an address in the 64 KiB"},
        {"-P COM1 -c AT89C51 --offset 12G program fw.bin", "not \"12G\""},
        {"-P COM1 -c AT89C51 --offset 0x program fw.bin", "--offset takes"},
        {"-P COM1 -c AT89C51 --offset -5 program fw.bin", "--offset takes"},
        {"--port COM1 --no-signature-check search", "--no-signature-check does not go with it"},
        {"--port COM1 --chip AT89C51 --end-buffer 1FFF blank", "ATXXXXXX only"},
        {"--port COM1 --chip ATXXXXXX --end-buffer 1234 blank", "--end-buffer takes"},
        {"--port COM1 --chip AT89C51 search", "search finds the chip itself"},
        {"--port COM1 --detect search", "search finds the chip itself"},
        {"--port", "--port needs a value"},
        {"--json=yes --port COM1 --detect erase", "takes no value"},
        {"-P COM1 -c AT89C51 -x erase", "unknown option -x"},
        {"-P COM1 -c AT89C51 -qx erase", "unknown option -x (in -qx)"},
        {"-P COM1 -c", "--chip needs a value"},
        {"-P COM1 -c AT89C51 -q -v erase", "-q or -v, not both"},
        {"--port= -c AT89C51 erase", "--port needs a value"},
        {"--ports COM1,,COM2 -c AT89C51 erase", "not \"COM1,,COM2\""},
        {"--ports COM1, -c AT89C51 erase", "--ports takes"},
        {"-P /dev/ttyUSB0 --ports /dev/ttyUSB1,/dev/ttyUSB0 -c AT89C51 erase", "/dev/ttyUSB0 is given twice"},
        {"-P COM1 -P com1 -c AT89C51 erase", "com1 is given twice"},
        {"-P COM1 -P COM2 -c AT89C51 read out.hex", "read saves one file"},
        {"-P COM1 chips", "asks this machine only"},
        {"-c AT89C51 ports", "asks this machine only"},
        {"--detect chips", "asks this machine only"},
        {"chips extra", "unexpected \"extra\" after chips"},
        {"--force chips", "read only"},
        {"--no-signature-check ports", "ports reads no signature"},
        {"-P COM1 -n search", "--dry-run goes with the commands that work on a chip"},
        {"--dry-run chips", "--dry-run goes with the commands that work on a chip"},
        {"-P COM1 -c AT89C51 -n --repeat write fw.hex", "--dry-run checks one chip: not with --repeat"},
        {"--job line.toml -P COM1 -n --repeat", "--dry-run checks one chip: not with --repeat"},
    };
    // Only EXPECT here, since nothing reads through the options, so one wrong row doesn't hide the
    // others.
    for (const auto& c : cases) {
        const ParsedArguments parsed = ParseArguments(Words(c.line));
        EXPECT_FALSE(parsed.options) << c.line;
        // The whole message is printed on failure, as the row holds just the piece that was looked
        // for.
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.line << " gave: " << parsed.error;
    }
}

TEST(CliOptions, ShortOptionsSeveralPortsAndTheListings) {
    auto parse = [](const std::string& line) {
        const ParsedArguments parsed = ParseArguments(Words(line));
        EXPECT_TRUE(parsed.options) << line << ": " << parsed.error;
        return parsed.options.value_or(Options{});
    };

    // The short options, apart, together and with the value joined on.
    Options o = parse("-P COM1 -c at89c2051 -q program demo.hex");
    EXPECT_EQ(o.ports, std::vector<std::string>{"COM1"});
    EXPECT_EQ(o.port, "COM1");
    // Written as a number and not as kAT89C2051, so renumbering the chips fails here even where
    // the checks by name would still pass.
    EXPECT_EQ(o.chips, std::vector<int>{1});
    EXPECT_TRUE(o.quiet);
    // In a cluster the letters are read from the left until one takes a value, and that one gets
    // the rest of the word: -v is a switch, then -P takes COM2.
    o = parse("-vPCOM2 -cAT89C52 blank");
    EXPECT_EQ(o.port, "COM2");
    EXPECT_EQ(o.chips, std::vector<int>{4});
    EXPECT_TRUE(o.verbose);
    // -p, the chip's letter in the other programmers' command lines; -P stays the port.
    o = parse("-p AT89C55 -P COM1 erase");
    EXPECT_EQ(o.chips, std::vector<int>{5});
    EXPECT_EQ(o.port, "COM1");
    o = parse("-qpAT89S53 -PCOM2 -p ATXXXXXX blank");
    // Joined and separate values of -p add up in order: AT89S53 is 7 and ATXXXXXX is 11.
    EXPECT_EQ(o.chips, (std::vector<int>{7, 11}));
    EXPECT_EQ(o.port, "COM2");
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(parse("-h").help);
    // Capital -V is the version, small -v is verbose; short options, unlike chip names, depend on
    // case.
    EXPECT_TRUE(parse("-V").version);

    // Every port, --port ones first; the first is the port of a single run.
    o = parse("--port /dev/ttyUSB0 -P /dev/ttyUSB1 --ports COM1,COM2 --ports=/dev/ttyACM0 -c AT89C52 auto fw.hex");
    // The two --ports lists are joined, the later one doesn't replace the earlier.
    EXPECT_EQ(o.ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "COM1", "COM2", "/dev/ttyACM0"}));
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.command, Command::Auto);

    // After "--" everything is an operand, a file named like an option too.
    o = parse("-P COM1 -c AT89C52 program -- --odd.hex");
    EXPECT_EQ(o.file, "--odd.hex");

    // The listings need no programmer.
    o = parse("chips");
    EXPECT_EQ(o.listing, Listing::Chips);
    o = parse("--json -q ports");
    EXPECT_EQ(o.listing, Listing::Ports);
    EXPECT_TRUE(o.json && o.quiet);
    // A command for a chip leaves the listing unset, which is how the two kinds of run are told
    // apart.
    EXPECT_FALSE(parse("-P COM1 -c AT89C52 erase").listing);
}

// What a port of a gang is given, the plan in its written form and its port, says the same
// as the whole command line for that port.
TEST(CliOptions, APortIsGivenThePlanOfTheWholeCommandLine) {
    test::TempFolder folder;
    // One path serves all the rounds, so each has to write the file anew before it is read.
    const std::string planPath = folder.file("plan.toml");
    // Some values are picked to strain the written form: the file name with both kinds of quote
    // needs escaping, and 18446744073709551614 is 2^64 - 2, too large for a signed 64-bit number.
    for (const char* line : {
             "-P A -P B -c AT89C2051 program fw.hex",
             "-P A -P B --chip AT89S53 --chip ATXXXXXX --end-buffer 03FF --no-signature-check blank",
             "--ports A,B --detect --lenient verify -- -odd.hex",
             "--ports A,B -c AT90S1200 fuse --spi dis --second ena",
             "--ports A,B -c AT89C52 -q lock 2",
             "--ports A,B -c AT89C52 -v auto fw.hex",
             "--ports A,B search",
             "-P A -c AT89C55 --force read out.hex",
             "-P A -P B -c AT89C2051 --format bin --offset 0x100 write fw.dat",
             "-P A -P B -c AT89C2051 --format srec write -",
             "-P A -P B -c AT89C2051 -n --log run.csv write fw.hex",
             "-P A -P B -c AT89C2051 --serial 0x7F0,8,le --serial-file s\"n'x --serial-start 18446744073709551614 "
             "--serial-step 3 --serial-reuse --log run.jsonl --record-size 122 --any-machine --diff write fw.hex",
             "-P A -P B -c AT89S8252 --serial 0x7F0,10,bcd --store postgresql://u@h:5/db --station bay'one\"two "
             "--serial-counter line-2 --lock-level 1 auto fw.hex",
         }) {
        SCOPED_TRACE(line);
        const ParsedArguments whole = ParseArguments(Words(line));
        ASSERT_TRUE(whole.options) << whole.error;
        production::ProductionPlan plan = PlanOfOptions(*whole.options);
        // The stream is a temporary, closed at the end of this statement. With a named stream
        // still open, ReadPlanFile could find text missing that was still in the buffer.
        std::ofstream(planPath, std::ios::trunc) << production::PlanText(plan);
        // This port is in none of the lines above, so a port taken from the plan by mistake would
        // show.
        const std::vector<std::string> own = production::MemberArguments(planPath, "/dev/ttyUSB7");
        const ParsedArguments port = ParseArguments(own);
        ASSERT_TRUE(port.options) << port.error;
        EXPECT_TRUE(port.options->json);
        // The port's run takes none of its own defaults.
        EXPECT_NE(std::find(own.begin(), own.end(), "--no-config"), own.end());
        // Reads the plan back through the path that the port's own command line gave, over the
        // plan made from that line's options.
        const production::ProductionPlan read = production::ReadPlanFile(port.options->planFile, PlanOfOptions(*port.options));
        // The port is the one difference allowed: {"A", "B"} becomes {"/dev/ttyUSB7"}, and every
        // other field has to survive the trip.
        plan.ports = {"/dev/ttyUSB7"};
        // Compared with == inside EXPECT_TRUE so that a failure prints both plans in their written
        // form.
        EXPECT_TRUE(read == plan) << production::PlanText(read) << "\nagainst\n" << production::PlanText(plan);
    }
    // Beside --plan only the port and --json.
    EXPECT_FALSE(ParseArguments(Words("--plan p.toml -P A -c AT89C52")).options);
    EXPECT_FALSE(ParseArguments(Words("--plan p.toml -P A erase")).options);
}

// A default is taken only by a command that takes the option and only where the command
// line does not say it itself (or anything that rules it out).
TEST(CliOptions, DefaultsFillWhatTheCommandLineLeavesOpen) {
    CliDefaults defaults;
    defaults.ports = {"/dev/ttyUSB0"};
    defaults.chip = "AT89C2051";
    defaults.recordSize = 64;
    defaults.log = "bench.csv";
    // Differs from defaults in the ports alone, to show that a default of several ports is taken
    // whole.
    CliDefaults twoPorts = defaults;
    twoPorts.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    const struct {
        const char* line;
        // A null pointer means that there are no defaults.
        const CliDefaults* given;
        std::vector<std::string> ports;
        // Stays empty for --detect and search: a chip beside either is refused as an error, so
        // filling in the default would spoil a good line.
        std::vector<int> chips;
        // The default of 64 reaches program and write. verify, compare, read and erase leave it
        // unset yet still take the default log, so each default is decided on its own.
        std::optional<int> recordSize;
        std::string log;
    } cases[] = {
        {"program fw.hex", &defaults, {"/dev/ttyUSB0"}, {kAT89C2051}, 64, "bench.csv"},
        {"-P COM2 -c AT89C52 --record-size 16 --log other.jsonl program fw.hex", &defaults, {"COM2"},
         {kAT89C52}, 16, "other.jsonl"},
        {"--ports COM1,COM2 erase", &defaults, {"COM1", "COM2"}, {kAT89C2051}, std::nullopt, "bench.csv"},
        {"erase", &twoPorts, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, {kAT89C2051}, std::nullopt, "bench.csv"},
        {"--detect write fw.hex", &defaults, {"/dev/ttyUSB0"}, {}, 64, "bench.csv"},
        {"-p AT89S53 write fw.hex", &defaults, {"/dev/ttyUSB0"}, {kAT89S53}, 64, "bench.csv"},
        {"--lenient verify fw.hex", &defaults, {"/dev/ttyUSB0"}, {kAT89C2051}, std::nullopt, "bench.csv"},
        {"compare fw.hex", &defaults, {"/dev/ttyUSB0"}, {kAT89C2051}, std::nullopt, "bench.csv"},
        {"read out.hex", &defaults, {"/dev/ttyUSB0"}, {kAT89C2051}, std::nullopt, "bench.csv"},
        {"search", &defaults, {"/dev/ttyUSB0"}, {}, std::nullopt, ""},
        {"chips", &defaults, {}, {}, std::nullopt, ""},
        {"--job line.toml", &defaults, {"/dev/ttyUSB0"}, {}, std::nullopt, ""},
        {"--no-config -P COM1 -c AT89C51 program fw.hex", &defaults, {"COM1"}, {kAT89C51}, std::nullopt, ""},
        {"-P COM1 -c AT89C51 program fw.hex", nullptr, {"COM1"}, {kAT89C51}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The defaults are passed for the --no-config row as well; it is the option itself that
        // has to keep them out.
        const ParsedArguments parsed = ParseArguments(Words(c.line), c.given);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->ports, c.ports);
        EXPECT_EQ(parsed.options->chips, c.chips);
        EXPECT_EQ(parsed.options->recordSize, c.recordSize);
        EXPECT_EQ(parsed.options->log, c.log);
    }
    // Without a port anywhere the command still says what it needs.
    const ParsedArguments none = ParseArguments(Words("--no-config -c AT89C51 erase"), &defaults);
    // The defaults hold a port, so this error also proves that --no-config dropped it.
    EXPECT_NE(none.error.find("--port COM1|COM2|DEVICE is needed"), std::string::npos) << none.error;
}

TEST(CliOptions, JsonIsKnownEvenWhenTheRestIsWrong) {
    // So that a build tool gets its result line for a usage error too.
    const ParsedArguments parsed = ParseArguments(Words("--json --port COM1 frobnicate"));
    EXPECT_FALSE(parsed.options);
    // Read from the result itself, not from its options, which are empty once the line is refused.
    EXPECT_TRUE(parsed.json);
}

}  // namespace
}  // namespace tolvik::cli
