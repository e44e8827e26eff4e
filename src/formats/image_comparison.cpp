#include "formats/image_comparison.h"

#include <optional>

#include "device/hex_digits.h"

namespace tolvik {

namespace {

std::string Bytes(std::uint32_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Every byte the chip gave for the file's addresses reads `value`.
bool AllRead(const Firmware& firmware, std::span<const std::uint8_t> chip, std::uint8_t value) {
    for (std::uint32_t a = 0; a < chip.size() && a < Firmware::kSpace; ++a)
        if (firmware.has(a) && chip[a] != value) return false;
    return true;
}

}  // namespace

ImageComparison CompareWithChip(const Firmware& firmware, std::span<const std::uint8_t> chip) {
    ImageComparison comparison;
    std::optional<std::uint8_t> first;  // the first byte the chip gave for the file
    for (std::uint32_t a = 0; a < Firmware::kSpace; ++a) {
        if (!firmware.has(a)) continue;
        if (a >= chip.size()) {
            ++comparison.beyondChip;
            continue;
        }
        ++comparison.compared;
        if (!first) first = chip[a];
        const std::uint8_t file = firmware.at(a);
        if (chip[a] == file) continue;
        comparison.differences.push_back({static_cast<std::uint16_t>(a), file, chip[a]});
        if (file & ~chip[a]) ++comparison.clearedBytes;
        if (chip[a] & ~file) ++comparison.setBytes;
    }
    if (comparison.differences.empty()) return comparison;

    // Reads that do not depend on what was asked say more than the bits of each byte.
    // One byte alone that differs says nothing of the kind: its bits are read instead.
    if (AllRead(firmware, chip, 0xFF)) {
        comparison.diagnosis = Diagnosis::NothingProgrammed;
        comparison.oneValue = 0xFF;
    } else if (comparison.differences.size() > 1 && AllRead(firmware, chip, *first)) {
        comparison.diagnosis = Diagnosis::OneValue;
        comparison.oneValue = *first;
    } else if (comparison.clearedBytes && comparison.setBytes) {
        comparison.diagnosis = Diagnosis::NotErasedAndFailedWrite;
    } else if (comparison.clearedBytes) {
        comparison.diagnosis = Diagnosis::NotErased;
    } else {
        comparison.diagnosis = Diagnosis::FailedWrite;
    }
    return comparison;
}

std::string DiagnosisText(const ImageComparison& comparison) {
    const std::string notErased =
        "bits that should be 1 read 0 in " + Bytes(comparison.clearedBytes) + ": the chip was not erased";
    const std::string failedWrite =
        "bits that should be 0 read 1 in " + Bytes(comparison.setBytes) + ": possible after a failed write";
    switch (comparison.diagnosis) {
    case Diagnosis::Equal: return {};
    case Diagnosis::NothingProgrammed: return "every byte reads FF: nothing was programmed";
    case Diagnosis::OneValue:
        return "every byte reads " + HexText(comparison.oneValue, 2) + ": the chip is locked or not seated";
    case Diagnosis::NotErased: return notErased;
    case Diagnosis::FailedWrite: return failedWrite;
    case Diagnosis::NotErasedAndFailedWrite: return notErased + "; " + failedWrite;
    }
    return {};
}

std::string DifferenceText(const ByteDifference& difference) {
    return HexText(difference.address, 4) + "H file " + HexText(difference.file, 2) + " chip " +
           HexText(difference.chip, 2);
}

std::string ComparisonSummary(const ImageComparison& comparison) {
    std::string text = comparison.equal() ? "the chip equals the file (" + Bytes(comparison.compared) + ")"
                                          : std::to_string(comparison.differences.size()) + " of " +
                                                Bytes(comparison.compared) + " differ from the file";
    if (comparison.beyondChip)
        text += "; " + Bytes(comparison.beyondChip) + " of the file lie past the chip's end and were not compared";
    return text;
}

}  // namespace tolvik
