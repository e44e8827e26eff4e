// SPDX-License-Identifier: GPL-3.0-or-later
// The program's load and save of a HEX file as one process, to time against another
// converter doing the same job: hex_roundtrip IN OUT loads IN as the Load button does and
// writes the whole 64 KiB image to OUT as the save does. hex_roundtrip --make OUT writes a
// 64 KiB image of random bytes to start from.

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "device/platform_error.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"

namespace {

class StderrMessages : public tolvik::Messages {
public:
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        failed = true;
    }
    bool askYesNo(const std::string&) override { return true; }
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    auto image = std::make_unique<tolvik::MemoryImage>();
    try {
        if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
            std::mt19937 random(1);
            for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = random() & 0xFF;
            tolvik::WriteHexFile(argv[2], *image, 0xFFFF);
            return 0;
        }
        if (argc != 3) {
            std::fprintf(stderr, "usage: hex_roundtrip IN OUT | hex_roundtrip --make OUT\n");
            return 2;
        }
        StderrMessages messages;
        std::uint16_t count = 0;
        tolvik::Getfilehex(argv[1], *image, count, messages);
        if (messages.failed) return 1;
        tolvik::WriteHexFile(argv[2], *image, 0xFFFF);
    } catch (const tolvik::PlatformError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
