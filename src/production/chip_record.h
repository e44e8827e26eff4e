#pragma once

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>

#include "production/process_identity.h"
#include "production/utc_time.h"

namespace tolvik::production {

// What the log keeps of one chip and one command: which chip, which image, which number,
// what happened.
struct ChipRecord {
    std::string time;           // UTC, ISO 8601 with milliseconds: when the command ended
    std::string host;           // this machine's name
    std::string version;        // tolvik-cli's
    std::string port;           // as given
    std::string portDevice;     // the device it stands for, links followed
    std::string portUsbSerial;  // the USB adapter's serial number, where the system knows it
    std::string chip;           // as chosen or found
    std::string signature;      // as read from the chip; empty when none was read
    std::string command;
    std::string file;           // the firmware file as named; empty for commands without one
    std::string sha256;         // of the bytes sent (the serial number included), lowest address first
    std::string crc32;          // the same, eight hexadecimal digits
    std::optional<std::uint64_t> serial;
    bool ok = false;
    std::string failedStep;     // the step that failed: a sequence's step, "signature", "port", the command
    std::string address;        // the file address a transfer stopped at, four hexadecimal digits
    double seconds = 0;
    // The run's exit status: 0 passed, 1 the chip failed (reject it), 4 the programmer or
    // the port failed (the part was not judged), 3 the record could not be kept.
    int exitCode = 1;
};

// The record's fields in the log's order: the CSV header and the JSON members alike.
const char* const* ChipRecordFields();

// One JSON object without its line end, fields in the log's order.
std::string ChipRecordJson(const ChipRecord& record);
// The members of that object without its braces, to go inside another (a port's line).
std::string ChipRecordMembers(const ChipRecord& record);
// The record in such an object, as a gang reads it from a port's line.
ChipRecord ChipRecordOfJson(const QJsonObject& object);

// The CSV header line and a record's line, without line ends (RFC 4180 quoting).
std::string ChipRecordCsvHeader();
std::string ChipRecordCsv(const ChipRecord& record);


}  // namespace tolvik::production
