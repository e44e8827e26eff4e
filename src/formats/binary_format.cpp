#include "formats/binary_format.h"

#include <algorithm>

namespace tolvik {

Firmware ReadBinary(std::string_view bytes, std::uint32_t offset) {
    if (offset >= Firmware::kSpace)
        throw FirmwareFormatError("the offset " + AddressText(offset) + " lies beyond the 64 KiB code space");
    if (bytes.size() > Firmware::kSpace - offset) {
        throw FirmwareFormatError(std::to_string(bytes.size()) + " bytes from " + AddressText(offset) +
                                  " end at " + AddressText(std::uint64_t{offset} + bytes.size() - 1) +
                                  ", beyond the 64 KiB code space");
    }
    Firmware firmware;
    firmware.store(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<std::uint32_t>(bytes.size()), FilePlace{.offset = 0});
    return firmware;
}

std::string BinaryText(const MemoryImage& image, std::uint32_t size) {
    size = std::min(size, Firmware::kSpace);
    std::string out(size, '\0');
    for (std::uint32_t a = 0; a < size; ++a) out[a] = static_cast<char>(image[static_cast<std::uint16_t>(a)]);
    return out;
}

}  // namespace tolvik
