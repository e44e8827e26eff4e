#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>

#include "device/chip_table.h"

namespace tolvik::cli {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

std::string ChipNames() {
    std::string names;
    for (const auto& entry : BuiltInChips().chips) names += (names.empty() ? "" : " ") + std::string(entry.listText);
    return names;
}

// "03FF " is listed with a trailing blank; it is typed without one.
std::optional<int> EndBufferByText(const std::string& text) {
    for (std::size_t position = 0; position < EndBufferTexts.size(); ++position)
        if (Upper(text) == Trimmed(EndBufferTexts[position])) return int(position);
    return std::nullopt;
}

std::optional<bool> EnaDis(const std::string& text) {
    const std::string value = Upper(text);
    if (value == "ENA") return true;
    if (value == "DIS") return false;
    return std::nullopt;
}

struct Failure {
    std::string text;
};

}  // namespace

const char* CommandName(Command command) {
    switch (command) {
    case Command::Erase: return "erase";
    case Command::Blank: return "blank";
    case Command::Program: return "program";
    case Command::Verify: return "verify";
    case Command::Read: return "read";
    case Command::Lock: return "lock";
    case Command::Fuse: return "fuse";
    case Command::Search: return "search";
    case Command::Auto: return "auto";
    }
    return "";
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    parsed.json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    Options options;
    std::vector<std::string> words;  // the command and its operands
    bool portGiven = false;

    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            std::string argument = arguments[i];
            std::optional<std::string> inlineValue;
            if (argument.starts_with("--")) {
                if (const auto equals = argument.find('='); equals != std::string::npos) {
                    inlineValue = argument.substr(equals + 1);
                    argument.resize(equals);
                }
            }
            auto value = [&]() -> std::string {
                if (inlineValue) return *inlineValue;
                if (i + 1 >= arguments.size()) throw Failure{argument + " needs a value"};
                return arguments[++i];
            };
            auto flag = [&](bool& target) {
                if (inlineValue) throw Failure{argument + " takes no value"};
                target = true;
            };

            if (argument == "--help" || argument == "-h") {
                options.help = true;
                parsed.options = options;
                return parsed;
            }
            if (argument == "--version") {
                options.version = true;
                parsed.options = options;
                return parsed;
            }
            if (argument == "--json") {
                flag(options.json);
            } else if (argument == "--force") {
                flag(options.force);
            } else if (argument == "--detect") {
                flag(options.detect);
            } else if (argument == "--lenient") {
                flag(options.lenient);
            } else if (argument == "--no-signature-check") {
                bool skip = false;
                flag(skip);
                options.signatureCheck = false;
            } else if (argument == "--port") {
                options.port = value();
                if (options.port.empty()) throw Failure{"--port needs a value"};
                portGiven = true;
            } else if (argument == "--chip") {
                const std::string name = value();
                const auto chip = BuiltInChips().chipByName(name);
                if (!chip) throw Failure{"unknown chip \"" + name + "\"; the chips are " + ChipNames()};
                options.chips.push_back(*chip);
            } else if (argument == "--end-buffer") {
                const std::string text = value();
                options.endBuffer = EndBufferByText(text);
                if (!options.endBuffer)
                    throw Failure{"--end-buffer takes 03FF, 07FF, 0FFF, 1FFF ... 8FFF, not \"" + text + "\""};
            } else if (argument == "--spi" || argument == "--second") {
                const std::string text = value();
                const auto enabled = EnaDis(text);
                if (!enabled) throw Failure{argument + " takes ena or dis, not \"" + text + "\""};
                (argument == "--spi" ? options.spiEnabled : options.secondEnabled) = enabled;
            } else if (argument.starts_with("-") && argument != "-") {
                throw Failure{"unknown option " + argument};
            } else {
                words.push_back(argument);
            }
        }

        if (words.empty()) throw Failure{"no command given"};
        static const std::vector<std::pair<std::string, Command>> commands = {
            {"erase", Command::Erase}, {"blank", Command::Blank}, {"program", Command::Program},
            {"verify", Command::Verify}, {"read", Command::Read}, {"lock", Command::Lock},
            {"fuse", Command::Fuse}, {"search", Command::Search}, {"auto", Command::Auto}};
        const auto known = std::find_if(commands.begin(), commands.end(),
                                        [&](const auto& entry) { return entry.first == words[0]; });
        if (known == commands.end()) throw Failure{"unknown command \"" + words[0] + "\""};
        options.command = known->second;
        const std::string name = words[0];

        std::size_t operands = 0;
        switch (options.command) {
        case Command::Program:
        case Command::Verify:
        case Command::Read:
        case Command::Auto:
            operands = 1;
            if (words.size() < 2 || words[1].empty()) throw Failure{name + " needs a FILE"};
            options.file = words[1];
            break;
        case Command::Lock:
            operands = 1;
            if (words.size() < 2 || (words[1] != "1" && words[1] != "2" && words[1] != "3"))
                throw Failure{"lock needs a level: 1, 2 or 3"};
            options.lockLevel = words[1][0] - '0';
            break;
        default: break;
        }
        if (words.size() > operands + 1) throw Failure{"unexpected \"" + words[operands + 1] + "\" after " + name};

        if (!portGiven) throw Failure{"--port COM1|COM2|DEVICE is needed"};
        const bool chipGiven = !options.chips.empty();
        if (options.command == Command::Search) {
            if (chipGiven || options.detect) throw Failure{"search finds the chip itself: give neither --chip nor --detect"};
        } else {
            if (chipGiven && options.detect) throw Failure{"give --chip or --detect, not both"};
            if (!chipGiven && !options.detect) throw Failure{"give --chip NAME or --detect"};
        }
        if (options.endBuffer && (!chipGiven || options.chips.back() != kGenericChip))
            throw Failure{"--end-buffer sets the end address of ATXXXXXX only: give it after --chip ATXXXXXX"};
        if (options.force && options.command != Command::Read) throw Failure{"--force goes with read only"};
        if (options.lenient && options.command != Command::Program && options.command != Command::Verify &&
            options.command != Command::Auto)
            throw Failure{"--lenient goes with program, verify and auto only"};
        if (!options.signatureCheck && options.command == Command::Search)
            throw Failure{"search reads the signature itself: --no-signature-check does not go with it"};
        if (options.command == Command::Fuse) {
            if (!options.spiEnabled) throw Failure{"fuse needs --spi ena|dis"};
        } else if (options.spiEnabled || options.secondEnabled) {
            throw Failure{"--spi and --second go with fuse only"};
        }
    } catch (const Failure& failure) {
        parsed.error = failure.text;
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

std::string UsageText() {
    return R"(usage: tolvik-cli --port COM1|COM2|DEVICE (--chip NAME | --detect) [--end-buffer XXXX]
                  [--no-signature-check] [--lenient] [--json] COMMAND
       tolvik-cli --port COM1|COM2|DEVICE [--json] search
       tolvik-cli --help | --version

Runs one operation of the TOLVIK device programmer from the command line, with the
same operations as the window.

Commands:
  erase                    erase the chip
  blank                    check that the chip is blank up to its end address
  program FILE             program the Intel HEX file into the chip
  verify FILE              verify the chip against the Intel HEX file
  read FILE [--force]      read the chip and save it as an Intel HEX file; an
                           existing FILE is kept unless --force is given
  lock 1|2|3               program the lock bits at that level
  fuse --spi ena|dis [--second ena|dis]
                           program the SPI-enable fuse (AT89S, AT90S) and the
                           FSTRT or RCEN fuse (AT90S; ena unless given)
  search                   find the chip by its signature and show its fuses
  auto FILE                erase, blank check, program, verify and lock

Options:
  --port COM1|COM2|DEVICE  the programmer's port; COM1 and COM2 are $TOLVIK_COM1
                           and $TOLVIK_COM2 when set, else /dev/ttyS0 and /dev/ttyS1
  --chip NAME              the chip, as in the window's chip list (any case).
                           Given again, the choices are made in order: ATXXXXXX
                           keeps the algorithm of the chip chosen before it
  --detect                 find the chip by CPU search before the command
  --end-buffer XXXX        the end address for ATXXXXXX: 03FF 07FF 0FFF 1FFF
                           2FFF 3FFF 4FFF 5FFF 6FFF 7FFF 8FFF
  --no-signature-check     work on the chip without first reading its signature
  --lenient                send the file as the window does, without the checks
                           below
  --json                   one JSON object a line on standard output instead
  --help, --version

Before program, verify and auto the whole file is checked, and refused with
nothing sent, for a malformed line or a wrong checksum before the end record,
data beyond the chip's memory, two records that give one address different
data, data behind the end record, no end record, or no data at all. Before
every command that works on the chip, the chip's signature is read and must
name the chip given (ATXXXXXX has none and is not checked).

Status lines go to standard output, messages to standard error, and a progress
bar to standard error when it is a terminal. Ctrl-C cancels a transfer.
Exit status: 0 success, 1 failure, 2 wrong usage.
)";
}

}  // namespace tolvik::cli
