#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvik::cli {

enum class Command { Erase, Blank, Program, Verify, Read, Lock, Fuse, Search, Auto };

// The command line, checked for everything that can be judged without the programmer.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool force = false;              // read: overwrite an existing file
    bool lenient = false;            // program, verify, auto: send the file as the window does
    bool signatureCheck = true;      // read the chip's signature before working on it
    std::string port;                // "COM1", "COM2" or a device path
    std::vector<int> chips;          // chip-list positions, chosen in this order
    bool detect = false;             // find the chip by CPU search first
    std::optional<int> endBuffer;    // End Buffer list position (ATXXXXXX only)
    Command command = Command::Erase;
    std::string file;                // program, verify, read, auto
    int lockLevel = 0;               // lock: 1 to 3
    std::optional<bool> spiEnabled;  // fuse --spi ena|dis
    std::optional<bool> secondEnabled;  // fuse --second ena|dis
};

struct ParsedArguments {
    std::optional<Options> options;  // nothing when the command line is wrong
    std::string error;               // then: one line saying what is wrong
    bool json = false;               // --json was given, even on a wrong command line
};

// `arguments` without the program name.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

// The name of a command as typed, for reports.
const char* CommandName(Command command);

// The --help text.
std::string UsageText();

}  // namespace tolvik::cli
