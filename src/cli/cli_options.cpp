/*
 * Turns the words of a command line into Options, or into a message saying what is wrong with
 * them. ParseArguments feeds QCommandLineParser from the OptionForms table and may run a second
 * time with the words DefaultArguments adds. FlagOptions then reads what stands alone; parts,
 * --plan and --job each branch off to a function of their own, and any other line goes through
 * CommandWords and CheckCombinations, which calls ProductionOptions and, through it,
 * SerialOptions. They fill one shared Options, the later ones testing what the earlier ones
 * stored. A broken rule throws Failure, which ParseArguments turns into the error.
 */
#include "cli/cli_options.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "production/number_text.h"
#include "device/ascii_case.h"
#include "device/chip_table.h"

namespace tolvik::cli {

using production::AddressOfText;
using production::DecimalOfText;
using production::ParseSerialPlacement;

namespace {

// Cuts blanks at the end only; those in front or within stay, and a text of nothing but blanks
// becomes empty.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// The names parted by single blanks, for the message about an unknown chip; the first name gets no
// blank in front.
std::string ChipNames() {
    std::string names;
    for (const auto& entry : BuiltInChips().chips) names += (names.empty() ? "" : " ") + std::string(entry.name);
    return names;
}

// "03FF " is listed with a trailing blank; it is typed without one.
std::optional<int> EndBufferByText(const std::string& text) {
    // The answer is a place in EndBufferTexts, not an address, so reordering that list would
    // change what a stored number stands for. A typed 03ff is raised to 03FF and then matches the
    // entry whose trailing blank has been cut off.
    for (std::size_t position = 0; position < EndBufferTexts.size(); ++position)
        if (UpperAscii(text) == Trimmed(EndBufferTexts[position])) return int(position);
    return std::nullopt;
}

// There are three answers: true, false, and nothing for any other text. Callers must ask whether
// there is a value before they look at it, since DIS gives a value too. Case does not matter.
std::optional<bool> EnaDis(const std::string& text) {
    const std::string value = UpperAscii(text);
    if (value == "ENA") return true;
    if (value == "DIS") return false;
    return std::nullopt;
}

// Thrown by the functions below with the finished message, and caught in ParseArguments. It does
// not derive from std::exception, so a handler for that type would let it through.
struct Failure {
    std::string text;
};

// The commands whose verify --diff follows with a read back.
bool Verifies(Command command) {
    // compare is left out because it reads the chip back in any case and needs no --diff.
    return command == Command::Verify || command == Command::Auto || command == Command::Write;
}

// Every option: its names (a one-letter name is typed -x, a longer one --name) and the
// name of its value, or nothing for a flag.
struct OptionForm {
    // The long name stands last in each entry: ParseFailure takes names.back() for its message, so
    // a -P without its value is reported as "--port needs a value".
    QStringList names;
    // Null for a flag. ParseArguments sets a value name only where this is not null, and having a
    // value name is what makes QCommandLineParser expect a value.
    const char* value;
};

const std::vector<OptionForm>& OptionForms() {
    // Built once and kept for the whole run, so the pointers FormOf gives out stay valid. The
    // parser and ParseFailure both work from this table. An option that is asked for with isSet or
    // values must have an entry here, or Qt prints a warning and finds nothing.
    static const std::vector<OptionForm> specs = {
        {{"h", "help"}, nullptr},
        {{"V", "version"}, nullptr},
        {{"json"}, nullptr},
        {{"q", "quiet"}, nullptr},
        {{"v", "verbose"}, nullptr},
        {{"force"}, nullptr},
        {{"detect"}, nullptr},
        {{"lenient"}, nullptr},
        {{"no-signature-check"}, nullptr},
        {{"any-machine"}, nullptr},
        {{"diff"}, nullptr},
        {{"n", "dry-run"}, nullptr},
        {{"no-config"}, nullptr},
        {{"config"}, "FILE"},
        {{"input-name"}, "NAME"},
        {{"P", "port"}, "PORT"},
        {{"ports"}, "PORTS"},
        {{"c", "p", "chip"}, "CHIP"},  // -p as in the other programmers' command lines
        {{"end-buffer"}, "XXXX"},
        {{"spi"}, "ena|dis"},
        {{"second"}, "ena|dis"},
        {{"format"}, "FORMAT"},
        {{"offset"}, "ADDR"},
        {{"serial"}, "ADDRESS,LENGTH,FORMAT"},
        {{"serial-file"}, "PATH"},
        {{"serial-start"}, "N"},
        {{"serial-step"}, "K"},
        {{"serial-reuse"}, nullptr},
        {{"serial-over"}, nullptr},
        {{"serial-number"}, "N"},
        {{"log"}, "PATH"},
        {{"store"}, "STORE"},
        {{"station"}, "NAME"},
        {{"serial-counter"}, "NAME"},
        {{"csv"}, nullptr},
        {{"summary"}, nullptr},
        {{"record-size"}, "N"},
        {{"verify-by"}, "programmer|read"},
        {{"lock-level"}, "1|2|3"},
        {{"job"}, "FILE"},
        {{"repeat"}, nullptr},
        {{"plan"}, "FILE"},  // a gang's port: the plan in its written form
    };
    return specs;
}

// Names match by exact case, which keeps -p (the chip) apart from -P (the port) and -v from -V.
// Null for a name that no entry has.
const OptionForm* FormOf(const std::string& name) {
    for (const auto& form : OptionForms())
        if (form.names.contains(QString::fromStdString(name))) return &form;
    return nullptr;
}

// The length of the name alone decides: P becomes -P, port becomes --port.
std::string Typed(const QString& name) { return (name.size() == 1 ? "-" : "--") + name.toStdString(); }

// The parser says only which names it did not know, or that a value was missing or
// unexpected; this finds the argument that made it so and says it as this program does.
std::string ParseFailure(const QCommandLineParser& parser, const std::vector<std::string>& arguments) {
    // Called only when the parse has failed. The words are searched from the left for an unknown
    // name or a value given to a flag, then the last word for a missing value; only when neither
    // explains the failure do Qt's own list of unknown names and its error text come in.
    const QStringList unknown = parser.unknownOptionNames();
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument.starts_with("--")) {
            // In --port=COM1 the = is at 6, so 4 characters from position 2 give port. Without an
            // =, npos less 2 is still far beyond the length of the word, and substr takes all the
            // rest.
            const std::string name = argument.substr(2, argument.find('=') - 2);
            const OptionForm* form = FormOf(name);
            if (!form) return "unknown option --" + name;
            if (!form->value && argument.find('=') != std::string::npos) return "--" + name + " takes no value";
        } else if (argument.starts_with("-") && argument.size() > 1) {
            // A group of one-letter options, the last of which may take the rest as its value.
            for (std::size_t i = 1; i < argument.size(); ++i) {
                // In -nx the n is known and the x is not, so the message names -x and adds that it
                // stood in -nx. A lone -x has only two characters and gets no such addition.
                const OptionForm* form = FormOf(argument.substr(i, 1));
                if (!form)
                    return "unknown option -" + argument.substr(i, 1) +
                           (argument.size() > 2 ? " (in " + argument + ")" : "");
                // What follows is this option's value and not more letters: in -PCOM1 the walk
                // ends at P, and the C, O, M and 1 are not looked up.
                if (form->value) break;
            }
        }
    }
    // A value-taking option last of all.
    if (!arguments.empty()) {
        // A missing value can show only at the end of the line, since anywhere else the parser
        // takes the next word as the value. In a group such as -nP the last letter counts, and the
        // message names --port.
        const std::string& last = arguments.back();
        std::string name;
        if (last.starts_with("--")) name = last.substr(2);
        else if (last.starts_with("-") && last.size() > 1) name = last.substr(last.size() - 1);
        if (const OptionForm* form = FormOf(name); form && form->value) return Typed(form->names.back()) + " needs a value";
    }
    if (!unknown.isEmpty()) return "unknown option " + Typed(unknown.front());
    std::string text = parser.errorText().toStdString();
    // Qt's messages begin with a capital, while those of this program do not.
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Gives the values in the order typed, whichever of the option's names they came under: -c, -p and
// --chip are all found under chip. Callers that want a single value take back(), so the last one
// given wins. They ask isSet first, because back() of an empty vector is undefined.
std::vector<std::string> Values(const QCommandLineParser& parser, const char* name) {
    std::vector<std::string> values;
    for (const QString& value : parser.values(QString::fromLatin1(name))) values.push_back(value.toStdString());
    return values;
}

// --port PORT, as often as there are ports, and --ports A,B,C.
std::vector<std::string> PortsOf(const QCommandLineParser& parser) {
    std::vector<std::string> ports;
    for (const std::string& port : Values(parser, "port")) {
        if (port.empty()) throw Failure{"--port needs a value"};
        ports.push_back(port);
    }
    for (const std::string& list : Values(parser, "ports")) {
        std::size_t start = 0;
        // Cuts at each comma and takes the piece behind the last one as well. A,B gives two ports,
        // while A,,B, a comma at either end and an empty list each produce an empty piece and are
        // refused.
        while (true) {
            const std::size_t comma = list.find(',', start);
            const std::string port = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (port.empty()) throw Failure{"--ports takes ports parted by commas, as in COM1,/dev/ttyUSB0, not \"" + list + "\""};
            ports.push_back(port);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // COM1 and com1 are one port; two paths to one device are left to the port's own lock.
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t k = 0; k < i; ++k) {
            const bool com = UpperAscii(ports[i]) == "COM1" || UpperAscii(ports[i]) == "COM2";
            if (ports[i] == ports[k] || (com && UpperAscii(ports[i]) == UpperAscii(ports[k])))
                throw Failure{"the port " + ports[i] + " is given twice"};
        }
    return ports;
}

// The options of a production run, once the command is known.
// parts --store STORE [--json | --csv] [--serial N] [--job HASH] [--summary]: the store's
// records, or their counts per job. --serial and --job pick records here.
void PartsOptions(const QCommandLineParser& parser, Options& options) {
    // Set here because ParseArguments returns right after this function, so CommandWords does not
    // get to set it.
    options.listing = Listing::Parts;
    if (parser.positionalArguments().size() > 1)
        throw Failure{"unexpected \"" + parser.positionalArguments()[1].toStdString() + "\" after parts"};
    for (const char* name : {"port", "ports", "chip", "detect", "log", "repeat", "dry-run", "serial-file"})
        if (parser.isSet(name)) throw Failure{"parts asks the store only: --" + std::string(name) + " does not go with it"};
    // An empty store name, as --store= gives, counts as missing. The order of the two tests
    // matters: without --store there is no value for back() to give.
    if (!parser.isSet("store") || Values(parser, "store").back().empty())
        throw Failure{"parts lists a store's records: give --store STORE"};
    options.store = Values(parser, "store").back();
    options.csv = parser.isSet("csv");
    options.summary = parser.isSet("summary");
    if (options.csv && options.json) throw Failure{"give --json or --csv, not both"};
    // Here --serial is a number to look for, while SerialOptions reads the same option as
    // ADDRESS,LENGTH,FORMAT. In the same way --job is a hash here and a file in JobOptions.
    if (parser.isSet("serial")) {
        options.serialNumber = DecimalOfText(Values(parser, "serial").back());
        if (!options.serialNumber) throw Failure{"parts --serial takes a serial number, not \"" + Values(parser, "serial").back() + "\""};
    }
    if (parser.isSet("job")) options.jobHash = Values(parser, "job").back();
}

// Where the serial number goes and where the numbers come from: a serial file, a store's
// counter, or one number; and the store itself.
void SerialOptions(const QCommandLineParser& parser, Options& options) {
    // For a listing, CommandWords leaves options.command at its initial value, so that field means
    // something only when this flag is true.
    const bool command = !options.listing;
    const bool sends = command && SendsFile(options.command);
    const auto value = [&](const char* name) { return Values(parser, name).back(); };
    if (parser.isSet("serial")) {
        std::string error;
        // On failure ParseSerialPlacement leaves its own explanation in error, which is passed on
        // to the user unchanged.
        options.serial = ParseSerialPlacement(value("serial"), error);
        if (!options.serial) throw Failure{error};
        if (!sends) throw Failure{"--serial goes with program, verify, auto and write only"};
        if (options.lenient)
            throw Failure{"--serial writes into the image the checks have read: it does not go with --lenient"};
    }
    if (parser.isSet("serial-number")) {
        options.serialNumber = DecimalOfText(value("serial-number"));
        if (!options.serialNumber)
            throw Failure{"--serial-number takes a decimal number, not \"" + value("serial-number") + "\""};
    }
    if (parser.isSet("serial-file")) {
        options.serialFile = value("serial-file");
        if (options.serialFile.empty()) throw Failure{"--serial-file needs a value"};
    }
    if (parser.isSet("serial-start")) {
        options.serialStart = DecimalOfText(value("serial-start"));
        if (!options.serialStart)
            throw Failure{"--serial-start takes a decimal number, not \"" + value("serial-start") + "\""};
    }
    if (parser.isSet("serial-step")) {
        // 0 is refused along with text that is no number, because with a step of 0 chip after chip
        // would get the same number.
        const auto step = DecimalOfText(value("serial-step"));
        if (!step || *step == 0)
            throw Failure{"--serial-step takes a decimal number from 1, not \"" + value("serial-step") + "\""};
        options.serialStep = *step;
    }
    options.serialReuse = parser.isSet("serial-reuse");
    options.serialOver = parser.isSet("serial-over");
    // The store is read before --station and --serial-counter because the tests of both look at
    // options.store. Read after them, it would still be empty there, and a correct command line
    // would be refused.
    if (parser.isSet("store")) {
        options.store = value("store");
        if (options.store.empty()) throw Failure{"--store needs a value: an SQLite file or a postgresql:// URI"};
        if (command && options.command == Command::Search)
            throw Failure{"--store records the commands that work on a chip, not search"};
    }
    if (parser.isSet("station")) {
        options.station = value("station");
        if (options.store.empty()) throw Failure{"--station names this station in a store: give --store STORE"};
    }
    if (parser.isSet("serial-counter")) {
        options.serialCounter = value("serial-counter");
        if (options.serialCounter.empty() || options.store.empty() || !options.serial)
            throw Failure{"--serial-counter NAME names the store's counter: give --serial and --store as well"};
    }
    // Only one source supplies the numbers. A serial file and --serial-number each keep the
    // store's counter out of it, so a store given beside either of them serves for the records
    // alone.
    const bool fromFile = !options.serialFile.empty();
    // Without a serial file, a store's counter gives the numbers.
    const bool fromStore = !fromFile && !options.serialNumber && !options.store.empty();
    if (!options.serial && (fromFile || options.serialNumber || options.serialOver))
        throw Failure{"--serial-file, --serial-number and --serial-over go with --serial ADDRESS,LENGTH,FORMAT"};
    // --store S --serial-start 5 without --serial is refused here: fromStore is true, but no
    // number would go into any chip. With --serial added, the inner test holds and the line
    // passes. With --serial-number the store is no source of numbers, so a start or a step is
    // refused again.
    if (!fromFile && !(fromStore && options.serial) && (options.serialStart || parser.isSet("serial-step")))
        throw Failure{"--serial-start and --serial-step go with --serial-file PATH or a --store's counter"};
    if (!fromFile && options.serialReuse)
        throw Failure{"--serial-reuse goes with --serial-file PATH: a store never gives a number again"};
    // options.serial survives only with a command for which SendsFile holds, so options.command
    // can be read here without first ruling out a listing. --repeat is asked of the parser because
    // ProductionOptions stores options.repeat only after this function has returned. Verify is
    // exempt from the last test since it writes no number: it may compare several chips with the
    // same one.
    if (options.serial) {
        if (fromFile && options.serialNumber) throw Failure{"give --serial-file or --serial-number, not both"};
        if (options.command == Command::Verify && !options.serialNumber)
            throw Failure{"verify takes no number from a serial file: give --serial-number N, the number of the "
                          "chip in the socket"};
        if (!fromFile && !options.serialNumber && !fromStore)
            throw Failure{"--serial needs --serial-file PATH or --store STORE, where the numbers come from (or "
                          "--serial-number N)"};
        // One number in several chips is what serial numbers are there to prevent.
        if (options.serialNumber && options.command != Command::Verify &&
            (options.ports.size() > 1 || parser.isSet("repeat")))
            throw Failure{"--serial-number gives one chip its number: on several ports or with --repeat, "
                          "--serial-file PATH gives each its own"};
    }
}

void ProductionOptions(const QCommandLineParser& parser, Options& options) {
    const bool command = !options.listing;
    const bool sends = command && SendsFile(options.command);
    const auto value = [&](const char* name) { return Values(parser, name).back(); };
    if (parser.isSet("record-size")) {
        // 1 and 122 are accepted, 0 and 123 are not. The range is tested before the cast to int
        // below, so a very large number cannot turn into a small one on the way.
        const auto size = DecimalOfText(value("record-size"));
        if (!size || *size < 1 || *size > 122)
            throw Failure{"--record-size takes 1 to 122 data bytes a record, not \"" + value("record-size") + "\""};
        // compare only reads the chip: no record of its file goes on the line.
        if (!sends || options.command == Command::Compare)
            throw Failure{"--record-size goes with program, verify, auto and write only"};
        if (options.lenient)
            throw Failure{"--record-size cuts the records the checks have read: it does not go with --lenient"};
        options.recordSize = int(*size);
    }
    SerialOptions(parser, options);
    if (parser.isSet("log")) {
        options.log = value("log");
        // Only the suffix counts, in any case: RUN.CSV is accepted, while a name without a suffix
        // is refused. Nothing is opened or created at this point.
        std::string suffix = std::filesystem::path(options.log).extension().string();
        for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (suffix != ".jsonl" && suffix != ".csv")
            throw Failure{"--log writes JSON Lines (.jsonl) or CSV (.csv), not \"" + options.log + "\""};
        if (!command || options.command == Command::Search)
            throw Failure{"--log records the commands that work on a chip, not " +
                          std::string(command ? "search" : "a listing")};
    }
    if (parser.isSet("lock-level")) {
        const std::string level = value("lock-level");
        if (level != "1" && level != "2" && level != "3")
            throw Failure{"--lock-level takes 1, 2 or 3, not \"" + level + "\""};
        if (!(command && options.command == Command::Auto)) throw Failure{"--lock-level goes with auto only"};
        // By now the text is exactly one of three digits, so taking '0' from its first character
        // gives the level: '2' becomes 2.
        options.autoLock = level[0] - '0';
    }
    options.repeat = parser.isSet("repeat");
    if (options.repeat) {
        if (!command || options.command == Command::Search || options.command == Command::Read)
            throw Failure{"--repeat runs a command on one chip after another: not with search, read or a listing"};
        if (options.file == "-")
            throw Failure{"--repeat reads Enter from standard input: FILE \"-\" does not go with it"};
    }
}

// The options that `defaults` add to a command line that does not say them itself, put
// before it.
std::vector<std::string> DefaultArguments(const QCommandLineParser& parser, const CliDefaults& defaults) {
    // Works from the first parse of the typed words and returns only the words to add. For erase
    // with the default port COM1 and the default chip ATXXXXXX these are --port COM1 --chip
    // ATXXXXXX. ParseArguments then parses the longer line, so a default passes through the same
    // checks as a typed option.
    const QStringList words = parser.positionalArguments();
    const bool job = parser.isSet("job");
    // Empty for a --plan line too, as a plan is given without a command. Nothing is added then,
    // which matters because PlanOptions refuses --chip, --log and --record-size beside it.
    const std::string command = words.isEmpty() ? std::string() : words.front().toStdString();
    // A listing asks this machine only; without a command there is nothing to default.
    if (!job && (command.empty() || command == "chips" || command == "ports")) return {};
    // --port and --ports count as one here: either of them on the command line keeps every default
    // port out, so typed and configured ports are not mixed.
    std::vector<std::string> added;
    if (!parser.isSet("port") && !parser.isSet("ports"))
        for (const std::string& port : defaults.ports) added.insert(added.end(), {"--port", port});
    // A job names everything else itself.
    if (job) return added;
    // search refuses --chip and --log, so adding either as a default would make a correct search
    // fail. A default chip beside a typed --detect would clash in the same way.
    const bool search = command == "search";
    if (!defaults.chip.empty() && !search && !parser.isSet("chip") && !parser.isSet("detect"))
        added.insert(added.end(), {"--chip", defaults.chip});
    // compare is not in this list because ProductionOptions refuses --record-size with it. The
    // same function refuses it beside --lenient, hence the test for that option below.
    const bool sends = command == "program" || command == "verify" || command == "auto" || command == "write";
    if (defaults.recordSize && sends && !parser.isSet("record-size") && !parser.isSet("lenient"))
        added.insert(added.end(), {"--record-size", std::to_string(*defaults.recordSize)});
    if (!defaults.log.empty() && !search && !parser.isSet("log")) added.insert(added.end(), {"--log", defaults.log});
    return added;
}

bool PortGiven(const QCommandLineParser& parser) { return parser.isSet("port") || parser.isSet("ports"); }

// The options that stand alone: the output, the flags, the chips, the fuses, the ports.
void FlagOptions(const QCommandLineParser& parser, Options& options) {
    options.json = parser.isSet("json");
    options.quiet = parser.isSet("quiet");
    options.verbose = parser.isSet("verbose");
    options.force = parser.isSet("force");
    options.detect = parser.isSet("detect");
    options.lenient = parser.isSet("lenient");
    // Stored the other way round: the option names what to leave out, the field says what to do.
    options.signatureCheck = !parser.isSet("no-signature-check");
    options.anyMachine = parser.isSet("any-machine");
    options.diff = parser.isSet("diff");
    options.dryRun = parser.isSet("dry-run");
    if (parser.isSet("input-name")) options.inputName = Values(parser, "input-name").back();
    if (options.quiet && options.verbose) throw Failure{"give -q or -v, not both"};

    // Every --chip is kept, in the order typed, as its position in the chip list. The order has a
    // meaning: CheckCombinations looks at the last one to decide whether --end-buffer may be
    // given.
    for (const std::string& name : Values(parser, "chip")) {
        const ChipEntry* chip = BuiltInChips().chipByName(name);
        if (!chip) throw Failure{"unknown chip \"" + name + "\"; the chips are " + ChipNames()};
        options.chips.push_back(BuiltInChips().positionOf(chip));
    }
    if (parser.isSet("end-buffer")) {
        const std::string text = Values(parser, "end-buffer").back();
        options.endBuffer = EndBufferByText(text);
        if (!options.endBuffer)
            throw Failure{"--end-buffer takes 03FF, 07FF, 0FFF, 1FFF ... 8FFF, not \"" + text + "\""};
    }
    // Both options take the same two words, so one loop reads them and the name decides which
    // field is filled. The command is not known yet at this point; CheckCombinations tests later
    // that it is fuse.
    for (const char* name : {"spi", "second"}) {
        if (!parser.isSet(name)) continue;
        const std::string text = Values(parser, name).back();
        const auto enabled = EnaDis(text);
        if (!enabled) throw Failure{"--" + std::string(name) + " takes ena or dis, not \"" + text + "\""};
        (std::string(name) == "spi" ? options.spiEnabled : options.secondEnabled) = enabled;
    }
    // PortsOf throws for an empty or repeated port, so the list that the later checks count holds
    // different names. port is the first of them, and is left alone when none was given.
    options.ports = PortsOf(parser);
    if (!options.ports.empty()) options.port = options.ports.front();

}

// --plan FILE --port PORT: a gang's plan for one of its ports, in its written form, which
// says everything else.
void PlanOptions(const QCommandLineParser& parser, Options& options) {
    options.planFile = Values(parser, "plan").back();
    // optionNames gives the names as they were typed, which is why P has to stand beside port.
    // --plan FILE -P COM1 -q stops at q and names -q. --ports is refused here even when it lists a
    // single port.
    for (const QString& name : parser.optionNames()) {
        const std::string option = name.toStdString();
        if (option != "plan" && option != "port" && option != "P" && option != "json" && option != "no-config" &&
            option != "config")
            throw Failure{"--plan takes only --port and --json beside it, not " + Typed(name)};
    }
    if (!parser.positionalArguments().isEmpty()) throw Failure{"--plan runs the plan's own command: give none"};
    // FlagOptions has already gathered the ports. None at all and two or more are both refused.
    if (options.ports.size() != 1) throw Failure{"--plan runs on one --port"};
}

// A job names everything that decides what a chip gets; only where and how the run is
// told may be given beside it.
void JobOptions(const QCommandLineParser& parser, Options& options) {
    options.job = Values(parser, "job").back();
    // --store and --station are read here once more because a job line does not pass through
    // SerialOptions.
    if (parser.isSet("store")) options.store = Values(parser, "store").back();
    if (parser.isSet("station")) options.station = Values(parser, "station").back();
    // What this list leaves out, such as --json, -q, -v and --dry-run, has been read by
    // FlagOptions and stays in force. A new option that changes what a chip gets must be added
    // here, or it would be accepted beside a job without a message.
    for (const char* name : {"chip", "detect", "end-buffer", "lenient", "any-machine", "input-name", "format",
                             "offset", "spi", "second", "serial", "serial-file", "serial-start", "serial-step",
                             "serial-reuse", "serial-over", "serial-number", "log", "record-size", "force",
                             "no-signature-check", "lock-level", "verify-by"})
        if (parser.isSet(name))
            throw Failure{"--" + std::string(name) +
                          " does not go with --job: the job names what is programmed, and nothing else is"};
    if (!parser.positionalArguments().isEmpty())
        throw Failure{"--job runs the job's own command: give none (not \"" +
                      parser.positionalArguments().front().toStdString() + "\")"};
    // DefaultArguments adds the configured ports to a job's line as well, so this fails only when
    // neither the command line nor the defaults in use name a port.
    if (!PortGiven(parser)) throw Failure{"--port COM1|COM2|DEVICE is needed"};
    // ProductionOptions and CheckCombinations are not run for a job, so --repeat is stored here
    // and tested against --dry-run on the spot.
    options.repeat = parser.isSet("repeat");
    if (options.repeat && options.dryRun) throw Failure{"--dry-run checks one chip: not with --repeat"};
}

// The command and its operands; its name, for messages.
std::string CommandWords(const QCommandLineParser& parser, Options& options) {
    std::vector<std::string> words;  // the command and its operands
    for (const QString& word : parser.positionalArguments()) words.push_back(word.toStdString());
    // Must come before words[0] is read below.
    if (words.empty()) throw Failure{"no command given"};
    // Names are matched letter for letter, unlike those of chips: ERASE is an unknown command. A
    // new command needs an entry here, and a case in the switch below if it takes an operand.
    static const std::vector<std::pair<std::string, Command>> commands = {
        {"erase", Command::Erase},   {"blank", Command::Blank},    {"program", Command::Program},
        {"verify", Command::Verify}, {"read", Command::Read},      {"lock", Command::Lock},
        {"fuse", Command::Fuse},     {"search", Command::Search},  {"auto", Command::Auto},
        {"write", Command::Write},   {"compare", Command::Compare}};
    const std::string name = words[0];
    const auto known = std::find_if(commands.begin(), commands.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    // A listing sets options.listing and nothing else, and its being set is how the later checks
    // tell a listing from a command.
    if (name == "chips") options.listing = Listing::Chips;
    else if (name == "ports") options.listing = Listing::Ports;
    else if (name == "parts") options.listing = Listing::Parts;
    else if (known == commands.end()) throw Failure{"unknown command \"" + name + "\""};
    else options.command = known->second;

    std::size_t operands = 0;
    if (!options.listing) {
        switch (options.command) {
        case Command::Program:
        case Command::Verify:
        case Command::Read:
        case Command::Auto:
        case Command::Write:
        case Command::Compare:
            operands = 1;
            // An empty FILE is refused like a missing one; a shell passes such a word for an unset
            // variable in quotes.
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
    }
    // operands is what the command takes after its own name. erase x has 2 words against 0 + 1, so
    // words[1], the x, is named. lock 1 2 has 3 against 1 + 1, and words[2] is named.
    if (words.size() > operands + 1) throw Failure{"unexpected \"" + words[operands + 1] + "\" after " + name};

    return name;
}

// What goes with what, once every option has been read.
void CheckCombinations(const QCommandLineParser& parser, Options& options, const std::string& name) {
    // Uses what FlagOptions and CommandWords have stored, so both must have run. The chip and port
    // rules come first, then the options tied to certain commands, and the first broken rule is
    // the one reported.
    const bool portGiven = PortGiven(parser);
    const bool chipGiven = !options.chips.empty();
    if ((parser.isSet("csv") || parser.isSet("summary")) && options.listing != Listing::Parts)
        throw Failure{"--csv and --summary go with parts only"};
    if (options.listing) {
        if (portGiven || chipGiven || options.detect || options.endBuffer)
            throw Failure{name + " asks this machine only: give no --port, --chip, --detect or --end-buffer"};
    } else {
        if (!portGiven) throw Failure{"--port COM1|COM2|DEVICE is needed"};
        if (options.command == Command::Search) {
            if (chipGiven || options.detect)
                throw Failure{"search finds the chip itself: give neither --chip nor --detect"};
        } else {
            // Together with the next test this leaves exactly one of --chip and --detect for each
            // command but search.
            if (chipGiven && options.detect) throw Failure{"give --chip or --detect, not both"};
            if (!chipGiven && !options.detect) throw Failure{"give --chip NAME or --detect"};
        }
        if (options.command == Command::Read && options.ports.size() > 1)
            throw Failure{"read saves one file from one programmer: give one --port"};
    }
    // The last chip decides: with ATXXXXXX first and another chip after it, --end-buffer is
    // refused. chipGiven is tested first because back() needs a list that is not empty, and with
    // --detect the list is empty.
    if (options.endBuffer && (!chipGiven || options.chips.back() != kGenericChip))
        throw Failure{"--end-buffer sets the end address of ATXXXXXX only: give it after --chip ATXXXXXX"};
    const bool command = !options.listing;
    if (options.force && !(command && options.command == Command::Read)) throw Failure{"--force goes with read only"};
    if (options.lenient && !(command && SendsFile(options.command)))
        throw Failure{"--lenient goes with program, verify, auto, write and compare only"};
    if (options.anyMachine && !(command && SendsFile(options.command)))
        throw Failure{"--any-machine goes with program, verify, auto, write and compare only"};
    if (parser.isSet("verify-by")) {
        const std::string way = Values(parser, "verify-by").back();
        if (way != "programmer" && way != "read")
            throw Failure{"--verify-by takes programmer or read, not \"" + way + "\""};
        if (!(command && Verifies(options.command))) throw Failure{"--verify-by goes with verify, auto and write only"};
        // Reached only with one of the two accepted words, so anything but read means programmer
        // here.
        options.verifyByRead = way == "read";
    }
    if (options.diff && !(command && Verifies(options.command)))
        throw Failure{"--diff goes with verify, auto and write only (compare always names every difference)"};
    if (!options.inputName.empty() && !(command && SendsFile(options.command) && options.file == "-"))
        throw Failure{
            "--input-name names standard input (FILE \"-\") of program, verify, auto, write or "
            "compare"};
    const bool takesFile = command && (SendsFile(options.command) || options.command == Command::Read);
    if (parser.isSet("format")) {
        const std::string text = Values(parser, "format").back();
        // Must be stored before the tests of read and --offset below: both ask FormatOfFile, which
        // puts options.format before the name of the file.
        options.format = FormatOfChoice(text);
        if (!options.format) throw Failure{"--format takes hex, srec, bin or elf, not \"" + text + "\""};
        if (!takesFile) throw Failure{"--format goes with program, verify, auto, write, compare and read only"};
    }
    // read out.elf is refused because of its suffix, while read out.elf --format hex passes, since
    // the option outweighs the name.
    if (command && options.command == Command::Read && !CanWrite(FormatOfFile(options)))
        throw Failure{"read writes hex, srec or bin: ELF is read only"};
    if (parser.isSet("offset")) {
        const std::string text = Values(parser, "offset").back();
        options.offset = AddressOfText(text);
        // 0xFFFF is the last address accepted and 0x10000 the first refused. Text that is no
        // address leaves options.offset empty, and testing that first keeps the comparison from
        // dereferencing nothing.
        if (!options.offset || *options.offset >= 0x10000)
            throw Failure{"--offset takes an address in the 64 KiB code space, as 0x1000, 1000H or 4096, not \"" +
                          text + "\""};
        // FormatOfFile falls back to Intel HEX, so a FILE whose name does not say that it is
        // binary needs --format bin beside --offset.
        if (!(command && SendsFile(options.command) && FormatOfFile(options) == FileFormat::Binary))
            throw Failure{
                "--offset places a raw binary FILE (.bin or --format bin) of program, verify, auto, "
                "write or compare"};
    }
    // Has to come after the command and FILE are known and before the --dry-run test, which reads
    // the options.repeat that this call stores.
    ProductionOptions(parser, options);
    if (options.dryRun) {
        if (!command || options.command == Command::Search)
            throw Failure{"--dry-run goes with the commands that work on a chip: search and the listings send "
                          "nothing to leave out"};
        if (options.repeat) throw Failure{"--dry-run checks one chip: not with --repeat"};
    }
    if (!options.signatureCheck && (!command || options.command == Command::Search))
        throw Failure{(command ? "search reads the signature itself" : name + " reads no signature") +
                      std::string(": --no-signature-check does not go with it")};
    if (command && options.command == Command::Fuse) {
        // Asks whether --spi was given, not what it says: with --spi dis the field holds false and
        // still passes. --second may be left out.
        if (!options.spiEnabled) throw Failure{"fuse needs --spi ena|dis"};
    } else if (options.spiEnabled || options.secondEnabled) {
        throw Failure{"--spi and --second go with fuse only"};
    }
}

}  // namespace


// A null defaults means that there are none to add. Callers have to look at error first: after a
// failure it holds the message, and options is left as constructed, because the local copy,
// perhaps half filled, is dropped.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const CliDefaults* defaults) {
    ParsedArguments parsed;
    // Looked up in the raw words and not through the parser, so it is set even when the line
    // cannot be parsed and the error itself can be told in JSON.
    parsed.json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    Options options;

    QCommandLineParser parser;
    // Makes -nv mean -n -v, and -PCOM1 mean -P with the value COM1. ParseFailure walks through
    // groups on the same assumption, so the two have to change together.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Lets options stand behind the command, as in read FILE --force. Words after a "--" are
    // operands whatever they look like.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const auto& form : OptionForms()) {
        QCommandLineOption option(form.names);
        if (form.value) option.setValueName(QString::fromLatin1(form.value));
        parser.addOption(option);
    }
    // The parser skips the first word as the name of the program; without this entry the first
    // argument would be lost.
    QStringList list{QStringLiteral("tolvik-cli")};
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    // parse only returns false on an error, whereas process would print a message and end the
    // program. What was recognised can still be asked after a failed parse, and the test for help
    // relies on that.
    const bool understood = parser.parse(list);

    // Help wins over everything else on the line, as it always has.
    if (parser.isSet("help")) {
        options.help = true;
        parsed.options = options;
        return parsed;
    }

    try {
        if (!understood) throw Failure{ParseFailure(parser, arguments)};
        // Unlike help, this needs a line that the parser understood. It comes before the checks of
        // meaning, though, so --version passes even beside an unknown command or without a port.
        if (parser.isSet("version")) {
            options.version = true;
            parsed.options = options;
            return parsed;
        }
        if (parser.isSet("config") && parser.isSet("no-config")) throw Failure{"give --config FILE or --no-config, not both"};
        if (defaults && !parser.isSet("no-config")) {
            std::vector<std::string> completed = DefaultArguments(parser, *defaults);
            if (!completed.empty()) {
                // The added words go in front of the typed ones: behind a typed "--" they would be
                // read as operands.
                completed.insert(completed.end(), arguments.begin(), arguments.end());
                // The longer line is parsed afresh with an empty Options. Null in place of the
                // defaults means that nothing can be added again, so this calls itself once at
                // most.
                return ParseArguments(completed, nullptr);
            }
        }
        FlagOptions(parser, options);
        // parts has to be recognised before --job is looked at, since in parts --job HASH the
        // option picks records and must not start a job. FlagOptions has run by now, and
        // PartsOptions needs its options.json for the test against --csv.
        if (!parser.positionalArguments().isEmpty() && parser.positionalArguments().front() == "parts") {
            PartsOptions(parser, options);
            parsed.options = options;
            return parsed;
        }

        // A port of a gang: its plan says everything but the port.
        if (parser.isSet("plan")) {
            PlanOptions(parser, options);
            parsed.options = options;
            return parsed;
        }

        // A job names everything that decides what a chip gets; only where and how the run
        // is told may be given beside it.
        if (parser.isSet("job")) {
            JobOptions(parser, options);
            parsed.options = options;
            return parsed;
        }

        const std::string name = CommandWords(parser, options);
        CheckCombinations(parser, options, name);
    } catch (const Failure& failure) {
        // Only Failure becomes a message. Any other exception, such as std::bad_alloc, goes on to
        // the caller.
        parsed.error = failure.text;
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

// With --format bin a file called x.hex counts as binary. Without the option FormatOfName decides
// from options.file, and where it gives nothing the answer is Intel HEX, so callers always get a
// format and cannot tell a guess from a choice.
FileFormat FormatOfFile(const Options& options) {
    if (options.format) return *options.format;
    return FormatOfName(options.file).value_or(FileFormat::IntelHex);
}

// The --help text.
constexpr const char* kUsage = R"(usage: tolvik-cli --port COM1|COM2|DEVICE (--chip NAME | --detect) [--end-buffer XXXX]
                  [--no-signature-check] [--lenient] [--any-machine] [--format FORMAT]
                  [--offset ADDR] [--diff] [--verify-by programmer|read] [--record-size N]
                  [--lock-level N]
                  [--serial ADDRESS,LENGTH,FORMAT (--serial-file PATH | --serial-number N |
                  --store STORE [--serial-counter NAME])] [--log PATH] [--store STORE]
                  [--station NAME] [--repeat | -n] [--config FILE | --no-config] [--json]
                  [-q | -v] COMMAND
       tolvik-cli --port COM1|COM2|DEVICE [--json] search
       tolvik-cli -P PORT -P PORT ... | --ports PORT,PORT,... (the same, on every port at once)
       tolvik-cli --job FILE -P PORT ... [--store STORE] [--station NAME] [--repeat | -n]
                  [--json] [-q | -v]
       tolvik-cli [--json] [-q] chips | ports
       tolvik-cli parts --store STORE [--json | --csv] [--serial N] [--job HASH] [--summary]
       tolvik-cli --help | --version

Runs one operation of the TOLVIK device programmer from the command line, with the
same operations as the window, on one programmer or on several at once.

Commands:
  erase                    erase the chip
  blank                    check that the chip is blank up to its end address
  program FILE             program the firmware file into the chip
  verify FILE              verify the chip against the firmware file
  read FILE [--force]      read the whole chip and save it as Intel HEX,
                           S-record or binary; an existing FILE is kept unless
                           --force is given
  lock 1|2|3               program the lock bits at that level
  fuse --spi ena|dis [--second ena|dis]
                           program the SPI-enable fuse (AT89S, AT90S) and the
                           FSTRT or RCEN fuse (AT90S; ena unless given)
  search                   find the chip by its signature and show its fuses
  auto FILE                erase, blank check, program, verify and lock
  write FILE               erase, blank check, program and verify, no lock;
                           stops at the first step that fails, the erase too
  compare FILE             read the chip and compare it with the firmware file:
                           every byte that differs, without the verify command
  chips                    list every chip: family, memory, signature, lock
                           levels and fuses (-q: the names alone)
  ports                    list this machine's serial ports and whether you may
                           open them (-q: the devices alone)

Options:
  -P, --port COM1|COM2|DEVICE
                           the programmer's port; COM1 and COM2 are $TOLVIK_COM1
                           and $TOLVIK_COM2 when set, else /dev/ttyS0 and /dev/ttyS1.
                           A serial server on the network is tcp://HOST:PORT (raw
                           bytes) or rfc2217://HOST:PORT (the line set by RFC 2217).
                           Given again, the command runs on every port at once
  --ports PORT,PORT,...    several ports in one option
  -c, -p, --chip NAME      the chip, as in the window's chip list (any case).
                           Given again, the choices are made in order: ATXXXXXX
                           keeps the algorithm of the chip chosen before it
  --detect                 find the chip by CPU search before the command
  --end-buffer XXXX        the end address for ATXXXXXX: 03FF 07FF 0FFF 1FFF
                           2FFF 3FFF 4FFF 5FFF 6FFF 7FFF 8FFF
  --no-signature-check     work on the chip without first reading its signature
  --lenient                send an Intel HEX file as the window does, without
                           the checks below
  --any-machine            send an ELF file built for another machine than the
                           chip's family runs
  --format hex|srec|bin|elf
                           the format of FILE; else its suffix says (.hex .ihx,
                           .srec .s19 .s28 .s37 .mot, .bin, .elf), else its
                           content (":", "S0".."S9", the ELF magic), else Intel HEX
  --input-name NAME        what messages call standard input (FILE "-")
  --offset ADDR            where a raw binary's first byte goes: 0x100, 100H
                           or 256 (program, verify, auto, write, compare)
  --diff                   verify, auto, write: when the verify fails, read the
                           chip back and name every byte that differs
  --verify-by programmer|read
                           verify, auto, write: the programmer's own verify, or
                           the chip read back and compared (quicker on the line,
                           and every difference named)
  --record-size N          program and verify every format, Intel HEX too, in
                           records of up to N data bytes (1 to 122); else an
                           Intel HEX file's own records, 16 bytes for the rest
  --lock-level N           the lock level auto ends with (1, 2 or 3)
  -n, --dry-run            every check, the port and the chip's signature, then
                           the records that would be sent and the line's time;
                           nothing else is sent and no file changes
  --config FILE            take the defaults from FILE alone
  --no-config              take no defaults from the configuration files

Production runs:
  --serial ADDRESS,LENGTH,FORMAT
                           a number of its own in every chip: LENGTH bytes at
                           ADDRESS, FORMAT le, be (binary), bcd, ascii or hex
                           (digits, zero-padded); taken just before the
                           command's first byte, and what verify compares
  --serial-file PATH       the next number, in decimal; locked while it changes
  --serial-start N         the first number of a serial file or a store's
                           counter not there yet
  --serial-step K          the step from one chip to the next (1)
  --serial-reuse           a number that reached no chip goes back
  --serial-over            the number may lie over data of the file
  --serial-number N        this number, no serial file (verify takes it so)
  --log PATH               a line a chip and command: .jsonl or .csv
  --store STORE            a record of every chip in a part store: an SQLite
                           file or a postgresql:// URI; without --serial-file
                           its counter gives the numbers
  --serial-counter NAME    the store's counter of the numbers (default)
  --station NAME           this station's name in the store's records (the
                           host name)
  --job FILE               run what the job file (TOML) names, nothing else
  --repeat                 one chip after another: Enter for the next, q to stop

Listings:
  chips, ports             the chips this program knows, this machine's ports
  parts --store STORE      the store's records (--json, --csv; --serial N and
                           --job HASH pick some), or with --summary their
                           counts per job

  --json                   one JSON object a line on standard output instead
  -q, --quiet              no status lines and no progress bar: messages and
                           the result alone
  -v, --verbose            every status line with the seconds since the start;
                           on several ports, every port's status lines too
  -h, --help, -V, --version

FILE "-" is standard input (program, verify, auto, write, compare) or standard
output (read: then status lines, and --json's lines, go to standard error). ELF
is read only. The file is read once, at most 64 MiB, and what is checked is what
is sent, as the records the window sends for its data.

Before program, verify, auto, write and compare the whole file is checked, and
refused with nothing sent, for a malformed line or a wrong checksum before the
end record, data beyond the chip's memory, two records that give one address
different data (in any format, both lines named), data behind the end record,
no end record, no data at all, or an ELF file built for another machine than
the chip's (any format: what it says is wrong, beyond the memory, no data).
Before every command that works on the chip, the chip's signature is read and
must name the chip given (ATXXXXXX has none and is not checked). read checks
first that FILE can be written (no folder, a folder that exists and may be
written in, an existing file only with --force), and reads nothing when not.

compare, and verify --diff after a verify that failed, read the whole chip and
name each byte of the file's addresses that differs ("0013H file 78 chip 70",
the first 16; --json gives them all), with what their bits say: bits that
should be 1 read 0 (the chip was not erased), bits that should be 0 read 1 (a
write that failed), every byte FF (nothing programmed), every byte one other
value (locked or not seated). Ctrl-C during that read keeps the verify's result.

On several ports each programmer gets its own run of the command; each port's
line ("PORT: ok ..." or "PORT: FAILED ...") comes as it ends, then a table of
them all. One port failing or going away does not stop the others. read takes
one port only.

Defaults come from $XDG_CONFIG_HOME/tolvik/tolvik-cli.conf (else
~/.config/tolvik/tolvik-cli.conf), TOML with the keys port or ports, chip,
record-size and log: each goes to the commands that take it, where the command
line does not say it. A file that cannot be used is wrong usage.

Status lines go to standard output, messages to standard error, and a progress
bar to standard error when it is a terminal. Ctrl-C cancels a transfer, on
every port.
Exit status: 0 success (on every port), 1 a chip failed (on any port: reject the
part), 2 wrong usage, 3 the setup failed before any port was touched (a firmware
file missing, unreadable or refused, a serial file, log or store that cannot be
used), 4 the programmer or its port failed (no answer, lost, refused, missing:
the part was not judged).
)";

// The text is written by hand and is not made from OptionForms: a new option in that table does
// not show up in --help until it is added here too, and the same goes for ranges and defaults that
// change elsewhere.
std::string UsageText() { return kUsage; }

}  // namespace tolvik::cli
