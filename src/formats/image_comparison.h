#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/firmware.h"

namespace tolvik {

// One address where the chip holds another byte than the file gives.
struct ByteDifference {
    std::uint16_t address = 0;
    std::uint8_t file = 0;
    std::uint8_t chip = 0;
    bool operator==(const ByteDifference&) const = default;
};

// What the differing bytes say about why they differ. A flash cell is erased to 1 and
// programmed to 0: a bit that reads 0 where the file wants 1 was left over from before
// (the chip was not erased); one that reads 1 where the file wants 0 was never
// programmed (a write that failed or stopped). A chip whose every byte reads FF holds
// nothing at all; one whose every byte reads one other value answers the same whatever
// is asked, as a locked chip or one that is not seated in the socket does.
enum class Diagnosis {
    Equal,              // no byte differs
    NothingProgrammed,  // every byte of the file's addresses reads FF
    OneValue,           // every byte reads one value other than FF
    NotErased,          // bits read 0 where the file has 1, none the other way
    FailedWrite,        // bits read 1 where the file has 0, none the other way
    NotErasedAndFailedWrite,
};

// The chip's image against the firmware, over the addresses the firmware gives.
struct ImageComparison {
    std::uint32_t compared = 0;               // the file's bytes that the chip's image covers
    std::uint32_t beyondChip = 0;             // the file's bytes past the end of the chip's image
    std::vector<ByteDifference> differences;  // every one, lowest address first
    std::uint32_t clearedBytes = 0;           // differing bytes with a bit 0 where the file has 1
    std::uint32_t setBytes = 0;               // differing bytes with a bit 1 where the file has 0
    Diagnosis diagnosis = Diagnosis::Equal;
    std::uint8_t oneValue = 0;  // the value every byte reads, for OneValue and NothingProgrammed

    bool equal() const { return differences.empty(); }
};

// Compares `chip`, the bytes of a read from address 0 on, with every byte `firmware` gives.
// A pure function: the read is done and the file checked before.
ImageComparison CompareWithChip(const Firmware& firmware, std::span<const std::uint8_t> chip);

// The diagnosis in one line, e.g. "bits that should be 1 read 0 in 3 bytes: the chip was
// not erased"; empty when no byte differs.
std::string DiagnosisText(const ImageComparison& comparison);

// "0013H file 78 chip 70".
std::string DifferenceText(const ByteDifference& difference);

// "5 of 48 bytes differ from the file", "the chip equals the file (48 bytes)"; with the
// bytes past the chip's end named when there are any.
std::string ComparisonSummary(const ImageComparison& comparison);

}  // namespace tolvik
