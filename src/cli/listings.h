#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::cli {

// What the chip list holds about one chip, and what the operations allow on it.
struct ChipFacts {
    std::string name;
    std::string family;                // the algorithm's name, or "generic" for ATXXXXXX
    std::optional<int> memoryBytes;    // nothing for ATXXXXXX: its end comes from --end-buffer
    std::optional<std::string> signature;
    std::vector<int> lockLevels;
    std::vector<std::string> fuses;    // "SPI", and the second fuse's name
};

std::vector<ChipFacts> AllChips();

// A serial port of this machine.
struct PortFacts {
    std::string device;          // /dev/ttyUSB0
    std::string alias;           // "COM1" or "COM2" when the port stands for it
    std::string description, manufacturer, serialNumber;
    bool accessible = false;     // this user may open it for reading and writing
    std::string denial;          // else why not
};

// Qt Serial Port's list and the /dev/ttyS*, ttyUSB* and ttyACM* devices, by device name.
std::vector<PortFacts> AllPorts();

// `chips` and `ports`: a table, the names alone (`quiet`) or one JSON object a line with
// a result line last. Give the exit code.
int ListChips(std::FILE* out, bool json, bool quiet);
int ListPorts(std::FILE* out, bool json, bool quiet);

}  // namespace tolvik::cli
