#include "formats/elf_reader.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// What lands beyond the code space is kept apart: the checks name where. `offset` bytes
// into the part at `start`; a part that would wrap past the end of the address space is
// beyond as a whole, from its own start, and never comes round to the chip's addresses.
void StoreChecked(Firmware& firmware, const std::string& what, std::uint64_t start, std::uint64_t offset,
                  const void* bytes, std::uint64_t size) {
    const FilePlace place = FilePlace::InPart(what);
    if (size == 0) return;
    if (offset > UINT64_MAX - start || size - 1 > UINT64_MAX - (start + offset)) {
        firmware.storeOutside(std::max<std::uint64_t>(start, Firmware::kSpace), size, place);
        return;
    }
    const std::uint64_t address = start + offset;
    const std::uint64_t inside = address >= Firmware::kSpace ? 0 : std::min<std::uint64_t>(size, Firmware::kSpace - address);
    if (inside > 0)
        firmware.store(static_cast<std::uint32_t>(address), static_cast<const std::uint8_t*>(bytes),
                       static_cast<std::uint32_t>(inside), place);
    firmware.storeOutside(address + inside, size - inside, place);
}

struct Segment {
    std::size_t index;  // in the program header table
    GElf_Phdr header;
};

// Every program header, in the table's order.
std::vector<Segment> ProgramHeaders(Elf* elf) {
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) Fail("the program headers are damaged: " + LibelfReason());
    std::vector<Segment> headers;
    for (std::size_t k = 0; k < count; ++k) {
        GElf_Phdr header;
        if (gelf_getphdr(elf, static_cast<int>(k), &header) == nullptr)
            Fail("program header " + std::to_string(k) + " is damaged: " + LibelfReason());
        headers.push_back({k, header});
    }
    return headers;
}

// `size` bytes from `offset` lie within the `length` bytes from `start`; nothing here
// may wrap, whatever the headers hold.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t start, std::uint64_t length) {
    return offset >= start && size <= length && offset - start <= length - size;
}

// A segment holds a section when both its file contents and its memory do, the test
// objcopy makes (binutils' ELF_SECTION_IN_SEGMENT): headers that disagree put a section
// at its own address there, and so they do here.
bool Holds(const GElf_Phdr& segment, const GElf_Shdr& section) {
    return segment.p_type == PT_LOAD && (section.sh_flags & SHF_TLS) == 0 &&
           Within(section.sh_offset, section.sh_size, segment.p_offset, segment.p_filesz) &&
           Within(section.sh_addr, section.sh_size, segment.p_vaddr, segment.p_memsz);
}

// The section's load address, as objcopy gives it: moved by its place in the first segment
// that holds it, else its own address. Linkers that leave every physical address 0 in
// more than one segment get the sections' own addresses as well, or their sections
// would all land on each other. Empty when the sum passes the end of the address space.
std::optional<std::uint64_t> LoadAddress(const GElf_Shdr& section, const std::vector<Segment>& segments) {
    const bool anyPhysical = std::any_of(segments.begin(), segments.end(),
                                         [](const Segment& s) { return s.header.p_paddr != 0; });
    const auto loaded = std::count_if(segments.begin(), segments.end(), [](const Segment& s) {
        return s.header.p_type == PT_LOAD && s.header.p_memsz != 0;
    });
    if (!anyPhysical && loaded > 1) return section.sh_addr;
    for (const auto& [index, segment] : segments) {
        if (!Holds(segment, section)) continue;
        const std::uint64_t moved = section.sh_offset - segment.p_offset;
        if (segment.p_paddr > UINT64_MAX - moved) return std::nullopt;
        return segment.p_paddr + moved;
    }
    return section.sh_addr;
}

void LoadSections(Elf* elf, bool avr, const std::vector<Segment>& segments, Firmware& firmware) {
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
        const std::optional<std::uint64_t> loaded = LoadAddress(section, segments);
        if (!loaded) Fail(what + ": its load address lies past the end of the address space");
        const std::uint64_t address = *loaded;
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
            StoreChecked(firmware, what, address, static_cast<std::uint64_t>(data->d_off), data->d_buf,
                         data->d_size);
            covered += data->d_size;
        }
        if (covered < section.sh_size)
            Fail(what + ": its " + SizeText(section.sh_size) + " lie past the end of the file (is it cut short?)");
    }
}

// Without section headers only the PT_LOAD segments say what to load.
void LoadSegmentContents(Elf* elf, bool avr, const std::vector<Segment>& segments, Firmware& firmware) {
    std::size_t fileSize = 0;
    const char* file = elf_rawfile(elf, &fileSize);
    for (const auto& [index, segment] : segments) {
        const std::string what = "segment " + std::to_string(index) + " (PT_LOAD)";
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
        if (avr && segment.p_paddr >= kAvrDataSpace) {
            firmware.addLeftOut(what + " at " + AddressText(segment.p_paddr) + " (" + SizeText(segment.p_filesz) +
                                "): " + AvrMemoryAt(segment.p_paddr));
            continue;
        }
        if (file == nullptr || segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
            Fail(what + ": its " + SizeText(segment.p_filesz) + " lie past the end of the file (is it cut short?)");
        StoreChecked(firmware, what, segment.p_paddr, 0, file + segment.p_offset, segment.p_filesz);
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

    const std::vector<Segment> segments = ProgramHeaders(elf);
    std::size_t sections = 0;
    if (elf_getshdrnum(elf, &sections) != 0) Fail("the section headers are damaged: " + LibelfReason());

    Firmware firmware;
    firmware.setMachine(header.e_machine);
    if (sections > 1)
        LoadSections(elf, avr, segments, firmware);
    else
        LoadSegmentContents(elf, avr, segments, firmware);

    if (firmware.pieces().empty()) {
        std::string what = "no loadable data: no section or segment with contents for the code memory";
        for (const std::string& left : firmware.leftOut()) what += "; left out " + left;
        Fail(what);
    }
    return firmware;
}

}  // namespace tolvik
