/*
 * Collects what is known about the supported chips and this machine's serial ports, and prints
 * either list in one of three forms. Chip facts come from the built-in chip table; port facts
 * merge Qt's list with a scan of /dev. The printing functions gather first and then choose the
 * form: JSON wins over the bare names, and the aligned table is what remains. An empty list is
 * still a success, so both flush the stream and return 0.
 */
#include "cli/listings.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "cli/report.h"
#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "link/serial_link.h"

namespace tolvik::cli {

namespace {

// Keeps the low 16 bits so that an address fits four digits: a chip of 8192 bytes ends at 8191,
// which is 1FFF.
std::string Hex4(int value) { return HexText(unsigned(value) & 0xFFFF, 4); }

std::string Joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    // Whether a separator is due is read from the text so far, not from an index: "1", "2", "3"
    // with a blank between give "1 2 3", and an empty list gives an empty text.
    for (const auto& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// Column widths from the widest cell, two blanks between columns, no trailing blanks.
void PrintTable(std::FILE* out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length; a column starts at width 0 when the first row that
            // reaches it comes by.
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        std::string line;
        // The last cell of a row gets no padding. Any other fills its column plus the gap: with a
        // widest cell of 6, the next column begins 8 places after this one.
        for (std::size_t i = 0; i < row.size(); ++i) line += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void Result(std::FILE* out, const std::string& command, const std::string& reason) {
    std::fprintf(out, "{\"type\":\"result\",\"command\":%s,\"ok\":true,\"exit_code\":0,\"reason\":%s}\n",
                 JsonString(command).c_str(), JsonString(reason).c_str());
}

}  // namespace

std::vector<ChipFacts> AllChips() {
    const ChipTable& table = BuiltInChips();
    std::vector<ChipFacts> chips;
    for (const ChipEntry& entry : table.chips) {
        ChipFacts facts;
        facts.name = std::string(entry.name);
        const Family family = entry.family;
        const auto algorithm = table.algorithmOfFamily(family);
        facts.family = algorithm ? std::string(AlgorithmName(*algorithm)) : "generic";
        // Left unset for the generic family, which ListChips then shows as null in JSON and as
        // --end-buffer in the table.
        if (family != Family::Generic) facts.memoryBytes = int(entry.memorySize());
        if (entry.signature) facts.signature = std::string(*entry.signature);
        // Lock 1 and 2 are always there; lock 3 and the fuses as the chip's family enables them.
        facts.lockLevels = {1, 2};
        if (const auto controls = table.controlsOfFamily(family)) {
            if (controls->lock3) facts.lockLevels.push_back(3);
            if (controls->spi) facts.fuses.push_back("SPI");
            if (controls->secondFuse) facts.fuses.emplace_back(table.secondFuseName(&entry));
        }
        chips.push_back(facts);
    }
    return chips;
}

std::vector<PortFacts> AllPorts() {
    std::vector<PortFacts> ports;
    // Finds the entry of a device or appends a bare one, so a port that both sources name is
    // listed once. The reference points into the vector and a later append may move it, so use it
    // up before the next call.
    auto facts = [&](const std::string& device) -> PortFacts& {
        for (auto& port : ports)
            if (port.device == device) return port;
        ports.push_back(PortFacts{device, {}, {}, {}, {}, false, {}});
        return ports.back();
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Qt's entries go in first, with their descriptions; the scan below then adds devices Qt
        // left out and changes nothing in those already there.
        PortFacts& port = facts(info.systemLocation().toStdString());
        port.description = info.description().toStdString();
        port.manufacturer = info.manufacturer().toStdString();
        port.serialNumber = info.serialNumber().toStdString();
    }
    std::error_code error;
    // With the error code given, a /dev that cannot be opened yields an empty loop instead of an
    // exception, and Qt's ports remain.
    for (const auto& item : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = item.path().filename().string();
        // A digit must follow the prefix: ttyS0 is taken, while ttySAC0 and a bare ttyS are passed
        // over.
        for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"})
            if (name.starts_with(prefix) && name.size() > std::strlen(prefix) &&
                std::isdigit(static_cast<unsigned char>(name[std::strlen(prefix)])))
                facts(item.path().string());
    }
    const std::string com1 = SerialLink::DeviceForCom(1), com2 = SerialLink::DeviceForCom(2);
    for (auto& port : ports) {
        port.alias = port.device == com1 ? "COM1" : port.device == com2 ? "COM2" : "";
        port.accessible = ::access(port.device.c_str(), R_OK | W_OK) == 0;
        // errno has to be read straight after access, before another call can change it.
        if (!port.accessible) port.denial = std::strerror(errno);
    }
    // ttyS2 before ttyS10: by name, numbers by value.
    std::sort(ports.begin(), ports.end(), [](const PortFacts& a, const PortFacts& b) {
        // Cuts the trailing digits off as a number: /dev/ttyS10 becomes "/dev/ttyS" and 10. A name
        // without trailing digits gets -1 and so stands ahead of numbered ones with the same stem.
        const auto split = [](const std::string& device) {
            std::size_t digits = device.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(device[digits - 1]))) --digits;
            const std::string number = device.substr(digits);
            return std::pair{device.substr(0, digits), number.empty() ? -1L : std::stol(number)};
        };
        return split(a.device) < split(b.device);
    });
    return ports;
}

int ListChips(std::FILE* out, bool json, bool quiet) {
    const auto chips = AllChips();
    if (json) {
        for (const auto& chip : chips) {
            std::string levels, fuses;
            for (const int level : chip.lockLevels) levels += (levels.empty() ? "" : ",") + std::to_string(level);
            for (const auto& fuse : chip.fuses) fuses += (fuses.empty() ? "" : ",") + JsonString(fuse);
            // The texts made inside the argument list live until the call has returned, so their
            // c_str() pointers stay valid while it prints.
            std::fprintf(out,
                         "{\"type\":\"chip_entry\",\"name\":%s,\"family\":%s,\"memory_bytes\":%s,\"signature\":%s,"
                         "\"lock_levels\":[%s],\"fuses\":[%s]}\n",
                         JsonString(chip.name).c_str(), JsonString(chip.family).c_str(),
                         chip.memoryBytes ? std::to_string(*chip.memoryBytes).c_str() : "null",
                         chip.signature ? JsonString(*chip.signature).c_str() : "null", levels.c_str(),
                         fuses.c_str());
        }
        Result(out, "chips", std::to_string(chips.size()) + " chips");
    } else if (quiet) {
        for (const auto& chip : chips) std::fprintf(out, "%s\n", chip.name.c_str());
    } else {
        std::vector<std::vector<std::string>> rows{{"CHIP", "FAMILY", "MEMORY", "SIGNATURE", "LOCK", "FUSES"}};
        for (const auto& chip : chips) {
            std::vector<std::string> levels;
            for (const int level : chip.lockLevels) levels.push_back(std::to_string(level));
            // For 4096 bytes the memory cell reads "4096 (0000-0FFF)": the end is the last
            // address, hence the minus one.
            rows.push_back({chip.name, chip.family,
                            chip.memoryBytes ? std::to_string(*chip.memoryBytes) + " (0000-" +
                                                   Hex4(*chip.memoryBytes - 1) + ")"
                                             : "--end-buffer",
                            chip.signature.value_or("none"), Joined(levels, " "),
                            chip.fuses.empty() ? "-" : Joined(chip.fuses, " ")});
        }
        PrintTable(out, rows);
        std::fprintf(out, "ATXXXXXX works with the family of the chip chosen before it and ends at --end-buffer.\n");
    }
    std::fflush(out);
    return 0;
}

int ListPorts(std::FILE* out, bool json, bool quiet) {
    const auto ports = AllPorts();
    if (json) {
        for (const auto& port : ports)
            std::fprintf(out,
                         "{\"type\":\"port_entry\",\"device\":%s,\"alias\":%s,\"description\":%s,\"manufacturer\":%s,"
                         "\"serial_number\":%s,\"accessible\":%s%s}\n",
                         JsonString(port.device).c_str(), JsonString(port.alias).c_str(),
                         JsonString(port.description).c_str(), JsonString(port.manufacturer).c_str(),
                         JsonString(port.serialNumber).c_str(), port.accessible ? "true" : "false",
                         port.accessible ? "" : (",\"denial\":" + JsonString(port.denial)).c_str());
        Result(out, "ports", std::to_string(ports.size()) + (ports.size() == 1 ? " port" : " ports"));
    } else if (quiet) {
        for (const auto& port : ports) std::fprintf(out, "%s\n", port.device.c_str());
    } else if (ports.empty()) {
        // An empty list gets a sentence here alone; the quiet form prints nothing and JSON ends
        // with "0 ports".
        std::fprintf(out, "no serial ports\n");
    } else {
        std::vector<std::vector<std::string>> rows{{"PORT", "AS", "DESCRIPTION", "MAKER", "SERIAL", "OPEN"}};
        const auto cell = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
        for (const auto& port : ports)
            rows.push_back({port.device, cell(port.alias), cell(port.description), cell(port.manufacturer),
                            cell(port.serialNumber), port.accessible ? "yes" : "no: " + port.denial});
        PrintTable(out, rows);
    }
    std::fflush(out);
    return 0;
}

}  // namespace tolvik::cli
