#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvik {

// The program's one copy of a chip's code memory. Addresses are 16-bit, so only the
// first 65536 bytes are ever touched; the size is kept as the program has always had it.
// Zero at start and never cleared: a load or a read overwrites only what it covers.
class MemoryImage {
public:
    static constexpr std::size_t kSize = 100000;

    std::uint8_t& operator[](std::uint16_t address) { return m_bytes[address]; }
    std::uint8_t operator[](std::uint16_t address) const { return m_bytes[address]; }

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};

}  // namespace tolvik
