#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::cli {

// Defaults for the command line, from the configuration file: what a bench gives every
// command (its programmer's port, the chip it programs all day, the log). Each is given to
// a command that takes it when the command line does not say it itself.
struct CliDefaults {
    std::string path;                // the file they came from
    std::vector<std::string> ports;  // port = "...", or ports = ["...", ...]
    std::string chip;                // a chip of the list, as --chip takes it
    std::optional<int> recordSize;   // record-size, 1 to 122
    std::string log;                 // a .jsonl or .csv file, from the current folder as --log
};

// A configuration file that cannot be used: one line naming it and, where it can, the line.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/tolvik/tolvik-cli.conf; where XDG_CONFIG_HOME is unset, empty or no
// absolute path, $HOME/.config in its place. Empty when neither says where.
std::string ConfigPath();

// The defaults in the TOML file at `path`; nothing when there is no such file. The keys
// are the long options' names: port or ports, chip, record-size and log, each checked as
// the option checks its value; any other key, a value of the wrong kind or a file that is
// no TOML throws ConfigError.
std::optional<CliDefaults> ReadDefaults(const std::string& path);

// The system's files, under the user's: tolvik/tolvik-cli.conf in each folder of
// $XDG_CONFIG_DIRS (/etc/xdg where it is unset), the least important first.
std::vector<std::string> SystemConfigPaths();

// The file --config FILE (or --config=FILE) names before any "--"; the last one given.
std::optional<std::string> ConfigFileAsked(const std::vector<std::string>& arguments);

// The defaults a command takes: those of `file` alone when it is given (it must exist),
// else the system's files and then the user's (ConfigPath), each key from the last file
// that gives it. Nothing when no file is there. Throws ConfigError as ReadDefaults.
std::optional<CliDefaults> ReadAllDefaults(const std::optional<std::string>& file);

// Whether the command line asks for no defaults: --no-config before any "--".
bool NoConfigAsked(const std::vector<std::string>& arguments);

}  // namespace tolvik::cli
