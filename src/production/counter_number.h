#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::production {

// A counter's next number is kept as decimal text in either back end: once 2^64-1 has been
// given, the next one is 2^64, which no 64-bit column holds (SQLite's INTEGER is signed,
// and would stop at 2^63-1 already), and which must still be told apart from a number.

// The number that decimal `text` is; nullopt when it is not one or passes 2^64-1.
std::optional<std::uint64_t> NumberOfText(const std::string& text);

// `number` + `step` in decimal, exact past 2^64-1 as well.
std::string SumText(std::uint64_t number, std::uint64_t step);

}  // namespace tolvik::production
