/*
 * Turns part records into JSON or CSV lines and JSON lines back into records. Both directions rest
 * on one field order: kFields names the columns, Texts points at the matching text members, and
 * Values puts id, state and serial before them and seconds and pid after. Reading goes through
 * Qt's JSON parser except for the serial number, whose digits are taken from the raw line.
 */
#include "production/part_record_text.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <cstdio>
#include <vector>

#include "production/counter_number.h"

namespace tolvik::production {

namespace {

// Position matters here: Values must yield its entries in this order, and PartRecordOfJson finds
// the first text field at index 3. The nullptr ends the walk in PartRecordCsvHeader.
constexpr const char* kFields[] = {"id",          "state",     "serial",      "counter",     "station",
                                   "host",        "version",   "port",        "port_device", "port_usb_serial",
                                   "chip",        "signature", "command",     "file",        "job",
                                   "sha256",      "crc32",     "failed_step", "address",     "note",
                                   "reserved_at", "ended_at",  "seconds",     "pid",         nullptr};

// The text fields from "counter" to "ended_at", in kFields' order, to read or to fill.
template <typename Record>
auto Texts(Record& r) {
    // For a const record decltype makes these pointers to const, so one list serves writing and
    // reading. The pointers are valid as long as the record itself.
    return std::vector<decltype(&r.counter)>{
        &r.counter,    &r.station,   &r.host,    &r.version,    &r.port,   &r.portDevice, &r.portUsbSerial,
        &r.chip,       &r.signature, &r.command, &r.file,       &r.job,    &r.sha256,     &r.crc32,
        &r.failedStep, &r.address,   &r.note,    &r.reservedAt, &r.endedAt};
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
            // pass as control characters and be escaped wrongly.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

// Quotes a value only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string SecondsText(double seconds) {
    char text[32];
    // Unlike printf, to_chars ignores the locale, so the decimal mark is a point and cannot split
    // a CSV field. 1.5 gives 1.500.
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3).ptr;
    return std::string(text, end);
}

// The values in kFields' order; `json` quotes the texts and writes null for no serial.
std::vector<std::string> Values(const PartRecord& r, bool json) {
    const auto text = [json](const std::string& value) { return json ? JsonString(value) : CsvField(value); };
    std::vector<std::string> values = {std::to_string(r.id), text(PartStateName(r.state)),
                                       r.serial ? std::to_string(*r.serial)
                                       : json   ? "null"
                                                : ""};
    for (const std::string* field : Texts(r)) values.push_back(text(*field));
    values.push_back(SecondsText(r.seconds));
    values.push_back(std::to_string(r.pid));
    return values;
}

// The digits of the top-level member `name` of the JSON object `line`, as they stand
// there; empty when it is missing or not a number.
std::string NumberMember(const std::string& line, const std::string& name) {
    int depth = 0;
    std::string lastKey;
    bool keyJustEnded = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            std::string text;
            // Strings are consumed whole, so braces, colons and escaped quotes inside a value
            // cannot disturb the depth or pass for a key.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\') ++i;
                if (i < line.size()) text += line[i];
            }
            lastKey = text;
            keyJustEnded = true;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        // Depth 1 keeps out members of nested objects. In {"id":7,"serial":42} the second colon
        // follows the key "serial", and 42 is collected up to the brace.
        if (c == ':' && depth == 1 && keyJustEnded && lastKey == name) {
            std::size_t at = line.find_first_not_of(" \t", i + 1);
            std::string digits;
            while (at < line.size() && line[at] >= '0' && line[at] <= '9') digits += line[at++];
            return digits;
        }
        // Blanks may stand between a key and its colon; anything else means the last string was no
        // key.
        if (c != ' ' && c != '\t') keyJustEnded = false;
    }
    return {};
}

}  // namespace

const char* const* PartRecordFields() { return kFields; }

std::string PartRecordJson(const PartRecord& record) {
    const std::vector<std::string> values = Values(record, true);
    std::string json = "{";
    for (std::size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + JsonString(kFields[i]) + ":" + values[i];
    return json + "}";
}

std::string PartRecordCsvHeader() {
    std::string header;
    for (const char* const* field = kFields; *field; ++field)
        header += (field == kFields ? "" : ",") + std::string(*field);
    return header;
}

std::string PartRecordCsv(const PartRecord& record) {
    const std::vector<std::string> values = Values(record, false);
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + values[i];
    return line;
}

std::optional<PartRecord> PartRecordOfJson(const std::string& line) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    // A line that does not parse gives a null document, so it ends here just as an array does.
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const auto text = [&](const char* name) { return object[QString::fromLatin1(name)].toString().toStdString(); };
    PartRecord r;
    r.id = object[QStringLiteral("id")].toInteger();
    // A missing or unknown state name reads as Reserved.
    r.state = PartStateOfName(text("state")).value_or(PartState::Reserved);
    // The parsed value only tells a number from null. Its double would turn 9007199254740993 into
    // 9007199254740992, so the digits come from the line.
    if (object[QStringLiteral("serial")].isDouble()) r.serial = NumberOfText(NumberMember(line, "serial"));
    const auto fields = Texts(r);
    // Skips id, state and serial: Texts' first pointer, counter, pairs with kFields[3], its last,
    // endedAt, with kFields[21].
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = text(kFields[3 + i]);
    r.seconds = object[QStringLiteral("seconds")].toDouble();
    r.pid = object[QStringLiteral("pid")].toInteger();
    return r;
}

}  // namespace tolvik::production
