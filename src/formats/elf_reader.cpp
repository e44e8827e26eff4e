#include "formats/elf_reader.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvik {

namespace {

#ifndef EM_AVR
#define EM_AVR 83
#endif

// Where avr-gcc's linker puts the memories that are not the flash.
constexpr std::uint64_t kAvrDataSpace = 0x800000;

std::string AvrMemoryAt(std::uint64_t address) {
    switch (address >> 16) {
        case 0x80: return "the data space";
        case 0x81: return "the EEPROM";
        case 0x82: return "the fuses";
        case 0x83: return "the lock bits";
        case 0x84: return "the signature";
        default: return "not the flash";
    }
}

[[noreturn]] void Fail(const std::string& what) { throw FirmwareFormatError(what); }

std::string LibelfReason() {
    const char* reason = elf_errmsg(-1);
    return reason ? reason : "unknown";
}

class ElfFile {
public:
    explicit ElfFile(std::string_view bytes) : m_image(bytes) {
        elf_version(EV_CURRENT);
        // libelf may turn the bytes into the host's order in place: it gets a copy.
        m_elf = elf_memory(m_image.data(), m_image.size());
        if (m_elf != nullptr && elf_kind(m_elf) != ELF_K_ELF) {
            // An archive or plain bytes still make a handle; no destructor runs for it.
            elf_end(m_elf);
            m_elf = nullptr;
        }
        if (m_elf == nullptr) Fail("not an ELF file");
    }
    ~ElfFile() { elf_end(m_elf); }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    Elf* get() const { return m_elf; }

private:
    std::string m_image;
    Elf* m_elf = nullptr;
};

std::string SizeText(std::uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

// What lands beyond the code space is kept apart: the checks name where.
void StoreChecked(Firmware& firmware, const std::string& what, std::uint64_t address, const void* bytes,
                  std::uint64_t size) {
    const FilePlace place = FilePlace::InPart(what);
    const std::uint64_t inside = address >= Firmware::kSpace ? 0 : std::min<std::uint64_t>(size, Firmware::kSpace - address);
    if (inside > 0)
        firmware.store(static_cast<std::uint32_t>(address), static_cast<const std::uint8_t*>(bytes),
                       static_cast<std::uint32_t>(inside), place);
    firmware.storeOutside(address + inside, size - inside, place);
}

struct LoadSegment {
    std::size_t index;  // in the program header table
    GElf_Phdr header;
};

// The PT_LOAD segments with file contents.
std::vector<LoadSegment> LoadSegments(Elf* elf) {
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) Fail("the program headers are damaged: " + LibelfReason());
    std::vector<LoadSegment> loads;
    for (std::size_t k = 0; k < count; ++k) {
        GElf_Phdr header;
        if (gelf_getphdr(elf, static_cast<int>(k), &header) == nullptr)
            Fail("program header " + std::to_string(k) + " is damaged: " + LibelfReason());
        if (header.p_type == PT_LOAD && header.p_filesz > 0) loads.push_back({k, header});
    }
    return loads;
}

// The section's load address: its place in the segment whose file contents hold it.
std::uint64_t LoadAddress(const GElf_Shdr& section, const std::vector<LoadSegment>& loads) {
    for (const auto& [index, segment] : loads) {
        if (section.sh_offset >= segment.p_offset && section.sh_size <= segment.p_filesz &&
            section.sh_offset - segment.p_offset <= segment.p_filesz - section.sh_size)
            return segment.p_paddr + (section.sh_offset - segment.p_offset);
    }
    return section.sh_addr;
}

void LoadSections(Elf* elf, bool avr, const std::vector<LoadSegment>& loads, Firmware& firmware) {
    std::size_t names = 0;
    const bool haveNames = elf_getshdrstrndx(elf, &names) == 0;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        const std::size_t index = elf_ndxscn(scn);
        GElf_Shdr section;
        if (gelf_getshdr(scn, &section) == nullptr)
            Fail("section header " + std::to_string(index) + " is damaged: " + LibelfReason());
        if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_type == SHT_NOBITS || section.sh_size == 0) continue;

        const char* name = haveNames ? elf_strptr(elf, names, section.sh_name) : nullptr;
        const std::string what = "section " + (name && *name ? std::string(name) : "number " + std::to_string(index));
        const std::uint64_t address = LoadAddress(section, loads);
        if (avr && address >= kAvrDataSpace) {
            firmware.addLeftOut(what + " at " + AddressText(address) + " (" + SizeText(section.sh_size) + "): " +
                                AvrMemoryAt(address));
            continue;
        }
        // The contents come in one piece from a file just read; each piece at its offset.
        Elf_Data* data = nullptr;
        std::uint64_t covered = 0;
        while ((data = elf_getdata(scn, data)) != nullptr) {
            if (data->d_size == 0) continue;
            if (data->d_buf == nullptr || data->d_off < 0 ||
                static_cast<std::uint64_t>(data->d_off) + data->d_size > section.sh_size)
                Fail(what + ": its contents are damaged");
            StoreChecked(firmware, what, address + static_cast<std::uint64_t>(data->d_off), data->d_buf,
                         data->d_size);
            covered += data->d_size;
        }
        if (covered < section.sh_size)
            Fail(what + ": its " + SizeText(section.sh_size) + " lie past the end of the file (is it cut short?)");
    }
}

// Without section headers only the segments say what to load.
void LoadSegmentContents(Elf* elf, bool avr, const std::vector<LoadSegment>& loads, Firmware& firmware) {
    std::size_t fileSize = 0;
    const char* file = elf_rawfile(elf, &fileSize);
    for (const auto& [index, segment] : loads) {
        const std::string what = "segment " + std::to_string(index) + " (PT_LOAD)";
        if (avr && segment.p_paddr >= kAvrDataSpace) {
            firmware.addLeftOut(what + " at " + AddressText(segment.p_paddr) + " (" + SizeText(segment.p_filesz) +
                                "): " + AvrMemoryAt(segment.p_paddr));
            continue;
        }
        if (file == nullptr || segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
            Fail(what + ": its " + SizeText(segment.p_filesz) + " lie past the end of the file (is it cut short?)");
        StoreChecked(firmware, what, segment.p_paddr, file + segment.p_offset, segment.p_filesz);
    }
}

// A file cut short loses its section headers first (they come last), and libelf's own
// complaint about it says little.
void CheckTablesInFile(const GElf_Ehdr& header, std::uint64_t size) {
    const auto past = [size](std::uint64_t offset, std::uint64_t count, std::uint64_t entry) {
        return offset > size || count * entry > size - offset;
    };
    if (header.e_phoff != 0 && past(header.e_phoff, header.e_phnum, header.e_phentsize))
        Fail("the program headers lie past the end of the file (is it cut short?)");
    if (header.e_shoff != 0 && past(header.e_shoff, std::max<std::uint64_t>(header.e_shnum, 1), header.e_shentsize))
        Fail("the section headers lie past the end of the file (is it cut short?)");
}

// A compiler's object file keeps relocations for the linker; objcopy's ELF made of a HEX
// file is relocatable too, but its sections stand at their final addresses.
bool HasRelocations(Elf* elf) {
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr section;
        if (gelf_getshdr(scn, &section) != nullptr && (section.sh_type == SHT_REL || section.sh_type == SHT_RELA))
            return true;
    }
    return false;
}

}  // namespace

Firmware ReadElf(std::string_view bytes) {
    const ElfFile file(bytes);
    Elf* elf = file.get();
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr) Fail("not an ELF file: its header is damaged");
    if (header.e_type == ET_REL && HasRelocations(elf))
        Fail("an object file, not a linked program: its addresses are not final until it is linked");
    if (header.e_type != ET_EXEC && header.e_type != ET_REL)
        Fail("not a linked program (ELF file type " + std::to_string(header.e_type) + ")");
    const bool avr = header.e_machine == EM_AVR;
    CheckTablesInFile(header, bytes.size());

    const std::vector<LoadSegment> loads = LoadSegments(elf);
    std::size_t sections = 0;
    if (elf_getshdrnum(elf, &sections) != 0) Fail("the section headers are damaged: " + LibelfReason());

    Firmware firmware;
    firmware.setMachine(header.e_machine);
    if (sections > 1)
        LoadSections(elf, avr, loads, firmware);
    else
        LoadSegmentContents(elf, avr, loads, firmware);

    if (firmware.pieces().empty()) {
        std::string what = "no loadable data: no section or segment with contents for the code memory";
        for (const std::string& left : firmware.leftOut()) what += "; left out " + left;
        Fail(what);
    }
    return firmware;
}

}  // namespace tolvik
