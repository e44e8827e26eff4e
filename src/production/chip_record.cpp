#include "production/chip_record.h"

#include <QJsonValue>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "production/run_report.h"

namespace tolvik::production {

namespace {

constexpr const char* kFields[] = {"time",    "host",     "version", "port",   "port_device", "port_usb_serial",
                                   "chip",    "signature", "command", "file",   "sha256",      "crc32",
                                   "serial",  "ok",        "failed_step", "address", "seconds", "exit_code", nullptr};

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The fields as texts, in order; `json` quotes the strings and writes null for no serial.
std::vector<std::string> Values(const ChipRecord& r, bool json) {
    const auto text = [json](const std::string& value) { return json ? JsonString(value) : value; };
    return {text(r.time),
            text(r.host),
            text(r.version),
            text(r.port),
            text(r.portDevice),
            text(r.portUsbSerial),
            text(r.chip),
            text(r.signature),
            text(r.command),
            text(r.file),
            text(r.sha256),
            text(r.crc32),
            r.serial ? std::to_string(*r.serial) : json ? "null" : "",
            r.ok ? "true" : "false",
            text(r.failedStep),
            text(r.address),
            SecondsText(r.seconds),
            std::to_string(r.exitCode)};
}

std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

const char* const* ChipRecordFields() { return kFields; }

std::string ChipRecordMembers(const ChipRecord& record) {
    const auto values = Values(record, true);
    std::string members;
    for (std::size_t i = 0; i < values.size(); ++i)
        members += (i ? "," : "") + JsonString(kFields[i]) + ":" + values[i];
    return members;
}

std::string ChipRecordJson(const ChipRecord& record) { return "{" + ChipRecordMembers(record) + "}"; }

ChipRecord ChipRecordOfJson(const QJsonObject& object) {
    const auto text = [&](const char* name) { return object[QString::fromLatin1(name)].toString().toStdString(); };
    ChipRecord record;
    record.time = text("time");
    record.host = text("host");
    record.version = text("version");
    record.port = text("port");
    record.portDevice = text("port_device");
    record.portUsbSerial = text("port_usb_serial");
    record.chip = text("chip");
    record.signature = text("signature");
    record.command = text("command");
    record.file = text("file");
    record.sha256 = text("sha256");
    record.crc32 = text("crc32");
    // A JSON number is a double: a serial number beyond 2^53 goes as its text.
    const QJsonValue serial = object["serial"];
    if (serial.isDouble()) record.serial = std::uint64_t(serial.toInteger());
    else if (serial.isString()) record.serial = std::stoull(serial.toString().toStdString());
    record.ok = object["ok"].toBool();
    record.failedStep = text("failed_step");
    record.address = text("address");
    record.seconds = object["seconds"].toDouble();
    record.exitCode = object["exit_code"].toInt();
    return record;
}

std::string ChipRecordCsvHeader() {
    std::string header;
    for (const char* const* field = kFields; *field; ++field) header += (field == kFields ? "" : ",") + std::string(*field);
    return header;
}

std::string ChipRecordCsv(const ChipRecord& record) {
    const auto values = Values(record, false);
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + CsvField(values[i]);
    return line;
}

}  // namespace tolvik::production
