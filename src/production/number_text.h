#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::production {

// Numbers as option values and files give them.

// A decimal number as typed (digits only, within 64 bits); nothing otherwise.
std::optional<std::uint64_t> DecimalOfText(const std::string& text);

// An address as people write them: 0x1000 or 1000H in hexadecimal, 4096 in decimal.
std::optional<std::uint32_t> AddressOfText(const std::string& text);

}  // namespace tolvik::production
