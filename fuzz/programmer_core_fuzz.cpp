// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary command bytes to the virtual programmer's core. Two header bytes choose the
// chip, the faults and the algorithm policy; the rest goes in one character at a time.
// The core must never leave its memory, its lock levels or the size of its replies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/chip_table.h"
#include "fuzz_check.h"
#include "virtual_programmer.h"

using tolvik::emu::AlgorithmPolicy;
using tolvik::emu::Faults;
using tolvik::emu::VirtualProgrammer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int chip = data[0] % tolvik::kGenericChip;  // every real chip, never the generic entry
    const std::uint8_t options = data[1];
    Faults faults;
    faults.eraseNak = options & 0x01;
    faults.garbage = options & 0x02;
    if (options & 0x04) faults.dropChar = {1, 2, 11, 12};
    if (options & 0x08) faults.verifyMismatch = {0x0000, 0x0001, 0x07FF};
    faults.silent = (options & 0x30) == 0x30;
    const AlgorithmPolicy policy = (options & 0x40) ? AlgorithmPolicy::AnyDigit : AlgorithmPolicy::Faithful;
    const bool resetOnFF = options & 0x80;  // 0xFF in the input stands for the line going down

    VirtualProgrammer programmer(chip, faults, policy);
    const std::size_t memorySize = programmer.memory().size();
    FUZZ_CHECK(memorySize == static_cast<std::size_t>(tolvik::BuiltInChips().at(chip)->readEnd) + 1);

    for (std::size_t i = 2; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (resetOnFF && data[i] == 0xFF) {
            programmer.lineReset();
            continue;
        }
        const std::string burst = programmer.receive(c);
        // The longest reply is ten XON, with the two garbage characters in front.
        FUZZ_CHECK(burst.size() <= 10 + tolvik::emu::kGarbage.size());
        if (faults.silent) FUZZ_CHECK(burst.empty());
        FUZZ_CHECK(!tolvik::emu::DescribeBytes(burst).empty());
        FUZZ_CHECK(programmer.memory().size() == memorySize);
        FUZZ_CHECK(programmer.lockLevel() >= 0 && programmer.lockLevel() <= 3);
    }
    return 0;
}
