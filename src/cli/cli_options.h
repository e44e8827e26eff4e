#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_config.h"
#include "formats/file_format.h"
#include "production/production_plan.h"
#include "production/serial_number.h"

namespace tolvik::cli {

using production::Command;
using production::CommandName;
using production::SendsFile;
using production::SerialFormat;
using production::SerialPlacement;

// The commands that ask this machine instead of a programmer.
enum class Listing { Chips, Ports, Parts };

// The command line, checked for everything that can be judged without the programmer.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool quiet = false;              // no status lines or progress; listings give names only
    bool verbose = false;            // status lines timed; with several ports, each port's too
    bool force = false;              // read: overwrite an existing file
    bool lenient = false;            // program, verify, auto: send the file as the window does
    bool signatureCheck = true;      // read the chip's signature before working on it
    bool anyMachine = false;         // send an ELF file built for another machine all the same
    bool diff = false;               // verify, auto, write: read the chip back after a failed verify
    bool dryRun = false;             // every check, the port and the signature; then what would be sent
    std::string port;                // "COM1", "COM2" or a device path: the first of `ports`
    std::vector<std::string> ports;  // every port given, in order; more than one runs them all at once
    std::vector<int> chips;          // chip-list positions, chosen in this order
    bool detect = false;             // find the chip by CPU search first
    std::optional<int> endBuffer;    // End Buffer list position (ATXXXXXX only)
    std::optional<Listing> listing;  // chips or ports: then `command` means nothing
    Command command = Command::Erase;
    std::string file;                // program, verify, read, auto, write; "-" for standard input or output
    std::optional<FileFormat> format;  // --format: else the file's suffix says, else Intel HEX
    std::optional<std::uint32_t> offset;  // --offset: a raw binary's first address
    std::string inputName;           // --input-name: what standard input is called in messages
    int lockLevel = 0;               // lock: 1 to 3
    std::optional<bool> spiEnabled;  // fuse --spi ena|dis
    std::optional<bool> secondEnabled;  // fuse --second ena|dis

    // A production run.
    std::optional<SerialPlacement> serial;  // --serial: where each chip's number goes
    std::string serialFile;                 // --serial-file: where the numbers come from
    std::optional<std::uint64_t> serialStart;  // --serial-start: a new serial file's first number
    std::uint64_t serialStep = 1;           // --serial-step
    bool serialReuse = false;               // --serial-reuse: a number that reached no chip goes back
    bool serialOver = false;                // --serial-over: the number may lie over the file's data
    std::optional<std::uint64_t> serialNumber;  // --serial-number: this number, no serial file
    std::string log;                        // --log: a .jsonl or .csv file, a line a chip
    std::optional<int> recordSize;          // --record-size: data bytes a record, 1 to 122
    std::string job;                        // --job: the job file the run comes from
    std::optional<int> autoLock;            // --lock-level: the lock level auto ends with
    bool repeat = false;                    // --repeat: chip after chip, Enter between them
    bool verifyByRead = false;              // --verify-by read: read the chip back and compare
    std::string store;                      // --store: the part store, a file or a postgresql:// URI
    std::string station;                    // --station: this station's name in the store
    std::string serialCounter;              // --serial-counter: the store's counter of the numbers
    bool csv = false;                       // parts --csv
    bool summary = false;                   // parts --summary: the counts per job
    std::string jobHash;                    // parts --job HASH: that job's records only
    std::string planFile;                   // --plan: a gang's port, its plan in its written form
};

struct ParsedArguments {
    std::optional<Options> options;  // nothing when the command line is wrong
    std::string error;               // then: one line saying what is wrong
    bool json = false;               // --json was given, even on a wrong command line
};

// `arguments` without the program name. With `defaults`, each that the command takes and
// the command line does not say itself is taken as if it had been given (unless the line
// says --no-config): a port for every command on a programmer, the chip where neither
// --chip nor --detect is given and the command is no search, the record size for the
// commands that send a file (not with --lenient), the log for those that work on a chip.
// Beside --job only the port.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const CliDefaults* defaults = nullptr);

// The format of the command's FILE as far as the command line says it: --format, else its
// suffix, else Intel HEX (a name without a known suffix, and "-", have always been read and
// written as Intel HEX). A FILE that is read may show another format by its content when
// neither says (firmware_input.h).
FileFormat FormatOfFile(const Options& options);

// The plan of the run the command line asks for (before a job adds to it).
production::ProductionPlan PlanOfOptions(const Options& options);

// The --help text.
std::string UsageText();

}  // namespace tolvik::cli
