#include "formats/firmware_check.h"

#include <algorithm>

#include "device/hex_digits.h"

namespace tolvik {

namespace {

std::string Hex(std::uint64_t value, int digits) { return HexText(value, digits); }

// The place of `address` in `piece`: a binary's offset moves with it, a line does not.
FilePlace PlaceOf(const Firmware::Piece& piece, std::uint64_t address) {
    FilePlace place = piece.place;
    if (place.offset) *place.offset += address - piece.start;
    return place;
}

// The first address of `piece` that lies at or beyond `limit`, if any. A piece near the
// top of a 64-bit space must not wrap round to look small.
std::optional<std::uint64_t> FirstAtOrBeyond(const Firmware::Piece& piece, std::uint64_t limit) {
    if (piece.start <= limit && piece.size <= limit - piece.start) return std::nullopt;
    return std::max(piece.start, limit);
}

}  // namespace

std::optional<FileProblem> CheckFirmware(const Firmware& firmware, const std::optional<ChipMemory>& memory) {
    const auto& pieces = firmware.pieces();
    const auto& conflict = firmware.conflict();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Firmware::Piece& piece = pieces[i];
        if (memory) {
            if (const auto address = FirstAtOrBeyond(piece, std::uint64_t(memory->size)))
                return FileProblem{FileProblem::Kind::Beyond, PlaceOf(piece, *address), "puts data at " + Hex(*address, 4) + "H, beyond the memory of " +
                                                    memory->name + " (" + std::to_string(memory->size) +
                                                    " bytes, 0000H to " + Hex(unsigned(memory->size - 1), 4) + "H)"};
        }
        if (const auto address = FirstAtOrBeyond(piece, Firmware::kSpace))
            return FileProblem{FileProblem::Kind::Beyond, PlaceOf(piece, *address), "puts data at " + Hex(*address, 5) + "H, beyond 64 KiB"};
        if (conflict && conflict->laterPiece == i) {
            const FilePlace earlier = PlaceOf(pieces[conflict->earlierPiece], conflict->address);
            return FileProblem{FileProblem::Kind::Conflict, PlaceOf(piece, conflict->address), "gives " + Hex(conflict->address, 4) + "H the byte " +
                                                Hex(conflict->later, 2) + " where " + earlier.text() + " gave it " +
                                                Hex(conflict->earlier, 2)};
        }
    }
    if (firmware.byteCount() == 0)
        return FileProblem{FileProblem::Kind::NoData, {}, firmware.hexRecords() ? "holds no data record" : "holds no data"};
    return std::nullopt;
}

std::string MachineName(std::uint16_t machine) {
    switch (machine) {
        case 2: return "SPARC";
        case 3: return "Intel 80386";
        case 8: return "MIPS";
        case 20: return "PowerPC";
        case 21: return "PowerPC64";
        case 40: return "ARM";
        case 62: return "x86-64";
        case 71: return "Motorola 68HC08";
        case 83: return "AVR";
        case 165: return "8051";
        case 183: return "AArch64";
        case 186: return "STM8";
        case 243: return "RISC-V";
        default: return "machine " + std::to_string(machine);
    }
}

std::optional<FileProblem> CheckMachine(const Firmware& firmware, const std::optional<std::uint16_t>& expected,
                                        const std::string& chipName) {
    // EM_NONE (0) names no machine: objcopy makes such files of HEX files.
    if (!firmware.machine() || *firmware.machine() == 0 || !expected || *firmware.machine() == *expected)
        return std::nullopt;
    return FileProblem{FileProblem::Kind::Machine, {}, "is an ELF file for " + MachineName(*firmware.machine()) + ", but " + chipName + " runs " +
                               MachineName(*expected) + " code"};
}

}  // namespace tolvik
