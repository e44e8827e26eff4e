/*
 * Reads the command line's defaults from TOML files. ReadAllDefaults takes either the one file it
 * is given by name or the files of SystemConfigPaths followed by that of ConfigPath, and lays the
 * results over one another key by key. Each file goes through ReadDefaults, which refuses unknown
 * keys before it looks at values, so a mistyped key is named and not passed over. A missing file
 * gives nothing unless it was asked for by name; one that cannot be used throws ConfigError.
 */
#include "cli/cli_config.h"

#include <toml++/toml.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/chip_table.h"
#include "formats/firmware_records.h"

namespace tolvik::cli {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Pairs a parsed table with the path it came from, so that a complaint about a value can name the
// file, the line and the key. It holds the table by reference only, so the table must outlive it;
// in ReadDefaults the table is declared first and therefore destroyed last.
class ConfigFile {
public:
    ConfigFile(std::string path, const toml::table& table) : m_path(std::move(path)), m_table(table) {}

    // Callers count on this not returning: text() dereferences the value right after its checks.
    // The line is added only when toml++ knows one, and a null node gives the path and key alone.
    [[noreturn]] void fail(const std::string& key, const toml::node* node, const std::string& what) const {
        std::string where = m_path;
        if (node && node->source().begin.line > 0) where += ": line " + std::to_string(node->source().begin.line);
        throw ConfigError(where + ": " + key + " " + what);
    }

    const toml::node* node(const char* key) const { return m_table.get(key); }

    // Nothing when the key is absent. An empty text is an error instead, because ReadAllDefaults
    // reads an empty chip or log as not given.
    std::optional<std::string> text(const char* key) const {
        const toml::node* found = node(key);
        if (!found) return std::nullopt;
        if (!found->is_string()) fail(key, found, "must be a text in quotes");
        const std::string value = *found->value<std::string>();
        if (value.empty()) fail(key, found, "must not be empty");
        return value;
    }

    const toml::table& table() const { return m_table; }

private:
    std::string m_path;
    const toml::table& m_table;
};

std::string LowerSuffix(const std::string& path) {
    std::string suffix = std::filesystem::path(path).extension().string();
    // The cast keeps bytes above 127 within the range tolower accepts; a negative char would be
    // undefined behaviour.
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix;
}

}  // namespace

std::string ConfigPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config && std::filesystem::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        // ReadDefaults takes the empty path as no file.
        if (!home || !*home) return {};
        base = std::filesystem::path(home) / ".config";
    }
    return (base / "tolvik" / "tolvik-cli.conf").string();
}

std::vector<std::string> SystemConfigPaths() {
    // Colon-separated, the most important first; /etc/xdg where unset or empty. Only
    // absolute folders count, as for XDG_CONFIG_HOME.
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::vector<std::string> paths;
    std::size_t start = 0;
    // With /a:/b the pieces run from 0 to 2 and from 3 to 5. At the last one find gives npos, min
    // brings that down to the length 5, and start becomes 6, which ends the loop.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::filesystem::path folder(list.substr(start, end - start));
        // Inserting at the front turns the order round: /a:/b gives the file of /b, then that of
        // /a, so the more important one is read later and wins in ReadAllDefaults.
        if (folder.is_absolute()) paths.insert(paths.begin(), (folder / "tolvik" / "tolvik-cli.conf").string());
        start = end + 1;
    }
    return paths;
}

std::optional<std::string> ConfigFileAsked(const std::vector<std::string>& arguments) {
    std::optional<std::string> file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        // The word after --config is stepped over as its value, even when it is "--". With nothing
        // behind it, --config names no file here.
        if (argument == "--config" && i + 1 < arguments.size()) file = arguments[++i];
        else if (argument.rfind("--config=", 0) == 0) file = argument.substr(9);
    }
    return file;
}

std::optional<CliDefaults> ReadAllDefaults(const std::optional<std::string>& file) {
    if (file) {
        // A file asked for by name must be there.
        std::error_code error;
        if (!std::filesystem::exists(*file, error)) throw ConfigError("cannot read " + *file + ": no such file");
        return ReadDefaults(*file);
    }
    std::vector<std::string> paths = SystemConfigPaths();
    paths.push_back(ConfigPath());
    std::optional<CliDefaults> all;
    for (const std::string& path : paths) {
        const std::optional<CliDefaults> these = ReadDefaults(path);
        if (!these) continue;
        if (!all) {
            all = these;
            continue;
        }
        // A later file says what it says; the rest comes from the files before it.
        if (!these->ports.empty()) all->ports = these->ports;
        if (!these->chip.empty()) all->chip = these->chip;
        if (these->recordSize) all->recordSize = these->recordSize;
        if (!these->log.empty()) all->log = these->log;
        // Names the last file found only, though single keys may have come from earlier ones.
        all->path = these->path;
    }
    return all;
}

bool NoConfigAsked(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--no-config") return true;
    }
    return false;
}

std::optional<CliDefaults> ReadDefaults(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (status.type() == std::filesystem::file_type::directory)
        throw ConfigError("cannot read " + path + ": a folder, not a file");
    // A FIFO or a device would hold the command until something wrote to it.
    if (status.type() != std::filesystem::file_type::regular)
        throw ConfigError("cannot read " + path + ": not a regular file");
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw ConfigError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << stream.rdbuf();
    toml::table table;
    try {
        table = toml::parse(text.str(), path);
    } catch (const toml::parse_error& failure) {
        throw ConfigError(path + ": line " + std::to_string(failure.source().begin.line) + ": no TOML: " +
                          std::string(failure.description()));
    }
    const ConfigFile file(path, table);
    for (const auto& [key, value] : table) {
        const std::string name(key.str());
        if (name != "port" && name != "ports" && name != "chip" && name != "record-size" && name != "log")
            file.fail(Quoted(name), &value, "is no key of this file: its keys are port, ports, chip, record-size and log");
    }

    CliDefaults defaults;
    defaults.path = path;
    if (const auto port = file.text("port")) defaults.ports.push_back(*port);
    if (const toml::node* ports = file.node("ports")) {
        if (file.node("port")) file.fail("ports", ports, "does not go with port: give one of them");
        // Null when the value is no list, so ports = "COM1" is refused here. As fail does not
        // return, the loop below starts with defaults.ports empty: port and ports never mix.
        const toml::array* list = ports->as_array();
        if (!list || list->empty()) file.fail("ports", ports, "must be a list of ports, as [\"/dev/ttyUSB0\", \"/dev/ttyUSB1\"]");
        for (const toml::node& port : *list) {
            if (!port.is_string() || port.value<std::string>()->empty())
                file.fail("ports", &port, "must be a list of ports in quotes");
            defaults.ports.push_back(*port.value<std::string>());
        }
    }
    if (const auto chip = file.text("chip")) {
        if (!BuiltInChips().chipByName(*chip))
            file.fail("chip", file.node("chip"), "names no chip of the list: " + Quoted(*chip) + " (tolvik-cli chips lists them)");
        defaults.chip = *chip;
    }
    if (const toml::node* size = file.node("record-size")) {
        // This holds nothing for a text, so is_integer has to be asked before the value is
        // dereferenced. The range is tested before the cast to int.
        const auto value = size->value<std::int64_t>();
        if (!size->is_integer() || *value < 1 || *value > kMaxRecordSize)
            file.fail("record-size", size, "takes 1 to 122 data bytes a record");
        defaults.recordSize = int(*value);
    }
    if (const auto log = file.text("log")) {
        const std::string suffix = LowerSuffix(*log);
        if (suffix != ".jsonl" && suffix != ".csv")
            file.fail("log", file.node("log"), "writes JSON Lines (.jsonl) or CSV (.csv), not " + Quoted(*log));
        defaults.log = *log;
    }
    return defaults;
}

}  // namespace tolvik::cli
