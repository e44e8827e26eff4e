#include "formats/binary_format.h"

#include <algorithm>

namespace tolvik {

Firmware ReadBinary(std::string_view bytes, std::uint32_t offset) {
    if (offset >= Firmware::kSpace)
        throw FirmwareFormatError("the offset " + AddressText(offset) + " lies beyond the 64 KiB code space");
    // What lands beyond the code space is kept apart: the checks name where.
    Firmware firmware;
    const std::uint32_t inside = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), Firmware::kSpace - offset));
    firmware.store(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()), inside, FilePlace::AtOffset(0));
    firmware.storeOutside(Firmware::kSpace, bytes.size() - inside, FilePlace::AtOffset(inside));
    return firmware;
}

std::string BinaryText(const MemoryImage& image, std::uint32_t size) {
    size = std::min(size, Firmware::kSpace);
    std::string out(size, '\0');
    for (std::uint32_t a = 0; a < size; ++a) out[a] = static_cast<char>(image[static_cast<std::uint16_t>(a)]);
    return out;
}

}  // namespace tolvik
