#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::cli {

// Where in the file a transfer stopped. The transfer counts acknowledged bytes, which
// is an address only in a file without gaps from 0, so the place is found by walking
// the records the transfer sent.
struct FailurePlace {
    std::uint16_t address = 0;  // the byte's address as the file gives it
    int line = 0;               // the file's line of its record, from 1
    bool wholeRecord = false;   // the record itself was refused, not one of its bytes
    std::uint16_t recordFirst = 0, recordLast = 0;  // the record's addresses then
};

// The place of byte `index` (from 0) of what the transfer sends of `path`, read as the
// window's reader reads it. With `closing`, the record whose last byte is `index` - 1
// went unclosed; with `frame`, the record beginning at byte `index` was not taken at all.
// Nothing when the file has no such byte.
std::optional<FailurePlace> LocateTransferByte(const std::string& path, std::uint32_t index, bool closing, bool frame);

}  // namespace tolvik::cli
