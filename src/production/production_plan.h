#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/file_format.h"
#include "production/serial_number.h"

namespace tolvik::production {

enum class Command { Erase, Blank, Program, Verify, Read, Lock, Fuse, Search, Auto, Write, Compare };

// The name of a command as typed, for reports, the log and the store.
const char* CommandName(Command command);

// The commands that read a firmware FILE and check it: program, verify, auto and write,
// which send it, and compare, which holds the chip to it.
bool SendsFile(Command command);

// Which chip the run is for, and how sure it must be of the one in the socket.
struct ChipPlan {
    std::vector<int> chips;          // chip-list positions, chosen in this order
    bool detect = false;             // find the chip by CPU search first
    std::optional<int> endBuffer;    // End Buffer list position (ATXXXXXX only)
    bool signatureCheck = true;      // read the chip's signature before working on it
    bool operator==(const ChipPlan&) const = default;
};

// The firmware FILE: read once, checked, and sent to every chip of the run.
struct FirmwarePlan {
    std::string file;                     // "-" for standard input (or output, for read)
    std::optional<FileFormat> format;     // else the file's suffix says, else Intel HEX
    std::optional<std::uint32_t> offset;  // a raw binary's first address
    std::string inputName;                // what standard input is called in messages
    bool lenient = false;                 // send the file as the window does
    bool anyMachine = false;              // send an ELF file built for another machine all the same
    std::optional<int> recordSize;        // data bytes a record, 1 to 122
    std::optional<std::string> sha256;    // a job's: the file must still have it
    bool operator==(const FirmwarePlan&) const = default;
};

// The format of the FILE as far as the plan says it: its format, else its suffix, else
// Intel HEX (a name without a known suffix, and "-", are read and written as Intel HEX).
FileFormat FormatOfFile(const FirmwarePlan& firmware);

// Where each chip's number goes and where the numbers come from: a serial file, a store's
// counter, or one number given.
struct SerialPlan {
    SerialPlacement placement;
    std::string file;                     // the serial file; empty with a store or a number
    std::optional<std::uint64_t> start;   // a new serial file's or counter's first number
    std::uint64_t step = 1;
    bool reuse = false;                   // a number that reached no chip goes back
    bool over = false;                    // the number may lie over the file's data
    std::optional<std::uint64_t> number;  // this number, from no file
    std::string counter;                  // the store's counter; empty: its default one
    bool operator==(const SerialPlan&) const = default;
};

// How verify, and the verify step of auto and write, check the chip: the programmer's own
// verify, or the chip read back and compared with the file.
enum class VerifyBy { Programmer, Read };

// Where the record of each chip goes.
struct RecordPlan {
    std::string log;      // a .jsonl or .csv file, a line a chip
    std::string store;    // a part store: an SQLite file or a postgresql:// URI
    std::string station;  // this station's name in the store; empty: the host name
    bool operator==(const RecordPlan&) const = default;
};

// The fuses a job programs once the command passed.
struct JobFuses {
    bool spiEnabled = true;
    std::optional<bool> secondEnabled;
    bool operator==(const JobFuses&) const = default;
};

// How the front end shows the run: a gang hands it to every port.
struct Display {
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool operator==(const Display&) const = default;
};

// Everything a production run does, decided before it starts: what the command line and
// its configuration, or a job file, asked for, checked for everything that can be judged
// without the programmer.
struct ProductionPlan {
    Command command = Command::Erase;
    std::vector<std::string> ports;  // every port, in order; more than one runs them all at once
    ChipPlan chip;
    FirmwarePlan firmware;
    std::optional<SerialPlan> serial;
    RecordPlan records;
    int lockLevel = 0;                          // the lock command's level, 1 to 3
    std::optional<bool> spiEnabled;             // the fuse command's SPI fuse
    std::optional<bool> secondEnabled;          // and the second fuse of AT90S chips
    std::optional<int> autoLock;                // the lock level auto ends with
    std::optional<JobFuses> jobFuses;           // programmed once the command passed
    VerifyBy verifyBy = VerifyBy::Programmer;
    bool repeat = false;                        // chip after chip, Enter between them
    bool dryRun = false;                        // every check, the port and the signature; then the plan
    bool diff = false;                          // read the chip back after a failed verify
    bool force = false;                         // read: overwrite an existing file
    Display display;
    // A port of a gang: its record goes to the gang as well as to the log and the store.
    bool recordJson = false;

    bool operator==(const ProductionPlan&) const = default;

    // The port a run on one port works on: the first given.
    const std::string& port() const {
        static const std::string none;
        return ports.empty() ? none : ports.front();
    }
};

}  // namespace tolvik::production
