#pragma once

#include <functional>
#include <optional>
#include <string>

#include "production/part_store.h"

namespace tolvik::production {

// The version of the tables this program makes and knows. A store of a newer version is
// refused rather than written with rules it may have changed; an older one would be
// brought up to this one when it is opened.
constexpr int kSchemaVersion = 1;

// The tables of version kSchemaVersion, made in one transaction when schema_version has no
// row yet. Constant text, several statements each.
const char* SqliteSchema();
const char* PostgresSchema();

// The record's columns in the order RecordOfColumns reads them, for a SELECT or RETURNING.
const char* PartColumns();

// A record of one row's columns, each given as text (nullopt for NULL) by its index in
// PartColumns().
PartRecord RecordOfColumns(const std::function<std::optional<std::string>(int)>& column);

// The message for a store of a newer version than this program's.
std::string NewerSchemaMessage(int version);

}  // namespace tolvik::production
