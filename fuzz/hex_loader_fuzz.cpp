// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary file contents through the loader, from a real (in-memory) file. The image and
// the count must be what the records of the same text, read straight from memory, make
// of an image that had other contents before; the messages must be the same too.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_record_reader.h"
#include "hexfile/hex_record_scanner.h"

namespace {

class Collected : public tolvik::Messages {
public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    bool askYesNo(const std::string&) override { return true; }
    std::vector<std::string> shown;
};

// One file for the whole run, rewritten for each input.
int TheFile() {
    static const int fd = [] {
        const int made = ::memfd_create("tolvik-hex-loader-fuzz", MFD_CLOEXEC);
        FUZZ_CHECK(made >= 0);
        return made;
    }();
    return fd;
}

std::unique_ptr<tolvik::MemoryImage> Patterned() {
    auto image = std::make_unique<tolvik::MemoryImage>();
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 7 + 3);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = TheFile();
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    auto loaded = Patterned();
    std::uint16_t count = 12345;
    Collected loaderMessages;
    tolvik::Getfilehex(path, *loaded, count, loaderMessages);

    auto expected = Patterned();
    std::uint16_t expectedCount = 0;
    Collected scannerMessages;
    tolvik::HexRecordScanner scanner(scannerMessages,
                                     std::string_view(reinterpret_cast<const char*>(data), size));
    tolvik::HexRecord record;
    while (scanner.next(record) == tolvik::HexReadResult::Record) {
        for (std::size_t k = 0; k < record.DataBytes.size(); ++k) {
            (*expected)[static_cast<std::uint16_t>(record.AddressValue + k)] = record.DataBytes[k];
            ++expectedCount;
        }
    }

    FUZZ_CHECK(loaderMessages.shown == scannerMessages.shown);
    FUZZ_CHECK(count == expectedCount);
    for (unsigned a = 0; a < tolvik::MemoryImage::kSize && a < 0x10000; ++a)
        FUZZ_CHECK((*loaded)[static_cast<std::uint16_t>(a)] == (*expected)[static_cast<std::uint16_t>(a)]);
    return 0;
}
