#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_options.h"

namespace tolvik::cli {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(CliOptions, CommandLinesThatAreRight) {
    auto parse = [](const std::string& line) {
        const ParsedArguments parsed = ParseArguments(Words(line));
        EXPECT_TRUE(parsed.options) << line << ": " << parsed.error;
        return parsed.options.value_or(Options{});
    };

    Options o = parse("--port COM1 --chip at89c2051 program demo.hex");
    EXPECT_EQ(o.port, "COM1");
    EXPECT_EQ(o.chips, std::vector<int>{1});
    EXPECT_EQ(o.command, Command::Program);
    EXPECT_EQ(o.file, "demo.hex");
    EXPECT_FALSE(o.json);
    EXPECT_FALSE(o.lenient);
    EXPECT_TRUE(o.signatureCheck);

    o = parse("--port COM1 --chip AT89C51 --lenient --no-signature-check auto demo.hex");
    EXPECT_TRUE(o.lenient);
    EXPECT_FALSE(o.signatureCheck);

    // Options may come after the command, and in the --name=value form.
    o = parse("read out.hex --port=/dev/ttyUSB0 --force --detect --json");
    EXPECT_EQ(o.command, Command::Read);
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_TRUE(o.force && o.detect && o.json);
    EXPECT_TRUE(o.chips.empty());

    // Chips are chosen in the order given; the End Buffer entry is typed without its blank.
    o = parse("--port COM2 --chip AT89S53 --chip ATXXXXXX --end-buffer 03ff blank");
    EXPECT_EQ(o.chips, (std::vector<int>{7, 11}));
    EXPECT_EQ(o.endBuffer, 0);

    o = parse("--port COM1 --chip AT90S1200 fuse --spi dis --second ENA");
    EXPECT_EQ(o.command, Command::Fuse);
    EXPECT_EQ(o.spiEnabled, false);
    EXPECT_EQ(o.secondEnabled, true);

    o = parse("--port COM1 --detect lock 3");
    EXPECT_EQ(o.lockLevel, 3);

    o = parse("--port COM1 search");
    EXPECT_EQ(o.command, Command::Search);

    EXPECT_TRUE(parse("--help whatever --bogus").help);
    EXPECT_TRUE(parse("--version").version);
}

TEST(CliOptions, CommandLinesThatAreWrongSayWhy) {
    const struct {
        const char* line;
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
        {"--port COM1 --chip AT89C51 --lenient read out.hex", "--lenient goes with program, verify and auto only"},
        {"--port COM1 --no-signature-check search", "--no-signature-check does not go with it"},
        {"--port COM1 --chip AT89C51 --end-buffer 1FFF blank", "ATXXXXXX only"},
        {"--port COM1 --chip ATXXXXXX --end-buffer 1234 blank", "--end-buffer takes"},
        {"--port COM1 --chip AT89C51 search", "search finds the chip itself"},
        {"--port COM1 --detect search", "search finds the chip itself"},
        {"--port", "--port needs a value"},
        {"--json=yes --port COM1 --detect erase", "takes no value"},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = ParseArguments(Words(c.line));
        EXPECT_FALSE(parsed.options) << c.line;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.line << " gave: " << parsed.error;
    }
}

TEST(CliOptions, JsonIsKnownEvenWhenTheRestIsWrong) {
    // So that a build tool gets its result line for a usage error too.
    const ParsedArguments parsed = ParseArguments(Words("--json --port COM1 frobnicate"));
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.json);
}

}  // namespace
}  // namespace tolvik::cli
