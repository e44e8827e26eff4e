#pragma once

#include <optional>
#include <string>

#include "production/part_store.h"

namespace tolvik::production {

// A part record as a line of a `parts` listing: JSON Lines or CSV (RFC 4180 quoting), the
// same fields in the same order, each named as the store's column. The serial number is
// written as its exact digits: a JSON reader that takes numbers as doubles would round
// one past 2^53, so the reader here takes it from the text itself.

// The field names in order, ending in nullptr: the CSV header and the JSON members alike.
const char* const* PartRecordFields();

// One JSON object without its line end; `serial` is null when the part took no number.
std::string PartRecordJson(const PartRecord& record);

// The CSV header line and a record's line, without line ends.
std::string PartRecordCsvHeader();
std::string PartRecordCsv(const PartRecord& record);

// The record of a line PartRecordJson wrote; nullopt when the line is no JSON object.
std::optional<PartRecord> PartRecordOfJson(const std::string& line);

}  // namespace tolvik::production
