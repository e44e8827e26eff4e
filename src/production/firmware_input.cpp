#include "production/firmware_input.h"

#include "production/standard_input.h"
#include "device/platform_error.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"
#include "formats/intel_hex_strict.h"
#include "formats/srecord_reader.h"

#include <QCryptographicHash>

namespace tolvik::production {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The name --format takes for a format.
std::string_view OptionWord(FileFormat format) {
    switch (format) {
        case FileFormat::IntelHex: return "hex";
        case FileFormat::SRecord: return "srec";
        case FileFormat::Binary: return "bin";
        case FileFormat::Elf: return "elf";
    }
    return "";
}

// Whether `bytes` can be a text format at all: no control characters but the line ends,
// tabs and the SUB that old editors end a text with, looked for in the first 4 KiB.
bool IsText(std::string_view bytes) {
    for (const char c : bytes.substr(0, 4096)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\r' && c != '\n' && c != '\t' && u != 0x1A) return false;
    }
    return true;
}

// Whether two sources send the same records: the same address and data texts, in order.
bool SameRecords(const RecordSource& one, const RecordSource& other) {
    NoMessages quiet;
    RecordSource::Reading a = one.read(quiet);
    RecordSource::Reading b = other.read(quiet);
    SourceRecord x, y;
    for (;;) {
        const bool more = a.next(x);
        if (more != b.next(y)) return false;
        if (!more) return true;
        if (x.line != y.line || x.record.AddressText != y.record.AddressText || x.record.PairTexts != y.record.PairTexts)
            return false;
    }
}

// The text of a file read in pieces that is kept for later (the window's reading of it,
// another port's standard input): up to this much, unless asked for all of it.
constexpr std::size_t kKeptText = 1u << 20;

// Hands a file's pieces on to a reader and keeps their text up to `limit`; beyond it, none.
class KeptPieces : public TextPieces {
public:
    KeptPieces(TextPieces& pieces, std::string& text, std::size_t limit)
        : m_pieces(pieces), m_text(text), m_limit(limit) {
        m_text.clear();
    }
    bool next(std::string_view& piece) override {
        if (!m_pieces.next(piece)) return false;
        if (m_whole && m_text.size() + piece.size() <= m_limit) {
            m_text.append(piece);
        } else if (m_whole) {
            m_whole = false;
            std::string().swap(m_text);
        }
        return true;
    }
    // Whether all of the text was kept.
    bool whole() const { return m_whole; }

private:
    TextPieces& m_pieces;
    std::string& m_text;
    std::size_t m_limit;
    bool m_whole = true;
};

// What a refusal for the wrong format adds to say how to name the right one; empty when the
// format was given or nothing better can be said. `given` is --format, `named` what the
// name says, `shown` what the content shows, `chosen` the format read. Throws for a file
// named as a raw binary whose content is plainly records: sent as it stands, the chip would
// get the records' characters, and its verify would pass all the same.
std::string FormatHint(const std::string& shownName, std::optional<FileFormat> given, std::optional<FileFormat> named,
                       std::optional<FileFormat> shown, FileFormat chosen, bool text) {
    if (given) return {};
    if (named == FileFormat::Binary && text && shown && (*shown == FileFormat::IntelHex || *shown == FileFormat::SRecord))
        throw InputError(Quoted(shownName) + " is named as a raw binary, but it reads as " +
                         std::string(FormatTitle(*shown)) + "; nothing was sent (--format " +
                         std::string(OptionWord(*shown)) + " reads it so, --format bin sends its characters)");
    if (!text && chosen != FileFormat::Binary && chosen != FileFormat::Elf)
        return " (it is no text at all: for a raw binary, --format bin)";
    if (shown && *shown != chosen)
        return " (it reads as " + std::string(FormatTitle(*shown)) + ": --format " + std::string(OptionWord(*shown)) +
               ")";
    if (!named && !shown) return " (for a file in another format, --format says which)";
    return {};
}

}  // namespace

ChipMemory MemoryOfChip(const ChipEntry& chip, const std::optional<int>& endBuffer) {
    ChipMemory memory;
    memory.name = std::string(chip.name);
    memory.size = static_cast<std::int32_t>(chip.memorySize());
    if (chip.family == Family::Generic) {
        const auto end = endBuffer ? EndBufferAddress(*endBuffer) : std::nullopt;
        memory.size = end ? *end + 1 : 0x10000;
    }
    return memory;
}

FirmwareInput::FirmwareInput(const std::string& file, std::optional<FileFormat> format,
                             std::optional<std::uint32_t> offset, bool lenient, const std::string& shownName,
                             std::optional<int> recordSize, bool keepBytes)
    : m_lenient(lenient), m_recordSize(recordSize) {
    const bool standardInput = file == "-";
    m_shownName = !shownName.empty() ? shownName : standardInput ? "standard input" : file;
    std::optional<FileFormat> named = format;
    if (!named && !standardInput) named = FormatOfName(file);

    // Without it, descriptor 0 is /dev/null (standard_input.h): it would read as an empty file.
    if (standardInput && StandardInputWasClosed()) throw InputError("no standard input");
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::optional<FilePieces> pieces;
    const auto refused = [&](auto&& read) {
        try {
            read();
        } catch (const FileOpenError& error) {
            // Intel HEX has always said so as the window does; the other formats as readers do.
            if (named && *named != FileFormat::IntelHex) throw InputError(error.what());
            throw InputNotFound("cannot open " + Quoted(m_shownName) + ": " + error.reason());
        } catch (const FirmwareFormatError& tooLarge) {
            throw InputError(Quoted(m_shownName) + " " + tooLarge.what() + "; nothing was read");
        } catch (const PlatformError& error) {
            throw InputError(error.what());
        }
    };
    refused([&] {
        if (standardInput)
            m_bytes = ReadStandardInputBytes();
        else
            pieces.emplace(file, [&digest](std::string_view seen) {
                digest.addData(QByteArrayView(seen.data(), qsizetype(seen.size())));
            });
    });
    const std::string_view head = pieces ? pieces->head() : std::string_view(m_bytes);

    const std::optional<FileFormat> shown = FormatOfContent(head);
    m_format = named ? *named : shown.value_or(FileFormat::IntelHex);
    const bool text = IsText(head);
    const std::string formatHint = FormatHint(m_shownName, format, named, shown, m_format, text);

    // The strict readers of text take a file line by line, as it is read: what they keep
    // is what the chip needs, so a file of many megabytes costs the image, not its text.
    // Every other reading takes the whole of it.
    const bool streamed = pieces && (m_format == FileFormat::SRecord || (m_format == FileFormat::IntelHex && !lenient));
    if (pieces && !streamed) {
        refused([&] {
            std::string_view piece;
            while (pieces->next(piece)) m_bytes.append(piece);
        });
        pieces.reset();
    }
    if (!pieces) digest.addData(QByteArrayView(m_bytes.data(), qsizetype(m_bytes.size())));
    const auto digestText = [&digest] { return digest.result().toHex().toStdString(); };

    if (m_format == FileFormat::IntelHex && lenient) {
        m_sha256 = digestText();
        m_source = RecordSource::FromHexText(m_bytes);
        m_byteCount = m_source->byteCount();
        return;
    }
    try {
        NoMessages messages;
        if (pieces) {
            KeptPieces kept(*pieces, m_bytes, keepBytes ? kMaxFirmwareFileSize : kKeptText);
            m_firmware = m_format == FileFormat::IntelHex ? ReadIntelHexStrict(kept) : ReadSRecords(kept);
            m_bytesKept = kept.whole();
            pieces.reset();
        } else {
            m_firmware = m_format == FileFormat::IntelHex
                             ? ReadIntelHexStrict(m_bytes)
                             : ReadFirmwareBytes(m_bytes, m_format, messages, offset.value_or(0));
        }
    } catch (const PlatformError& error) {
        throw InputError(error.what());
    } catch (const FirmwareFormatError& error) {
        // Refused by the strict rules alone, where the window's reading takes the line in its
        // stride: sent as the window sends it, it would go through.
        const auto* line = dynamic_cast<const HexLineError*>(&error);
        const bool lenientHelps =
            line && line->windowReadsIt() && text && shown.value_or(FileFormat::IntelHex) == FileFormat::IntelHex;
        throw InputError(Quoted(m_shownName) + " " + error.what() + "; nothing was sent" +
                         (formatHint.empty() && lenientHelps ? " (--lenient sends it as the window does)" : formatHint));
    }
    m_sha256 = digestText();
    m_leftOut = m_firmware->leftOut();
    m_source = SourceOf(*m_firmware, recordSize);
    // An Intel HEX file goes as the window reads it, from these same bytes, where that
    // reading gives the very records the strict one checked: so the line carries what the
    // window would send, and a box the window shows behind the end record (a stray blank
    // line there) comes as the window's does.
    // A file that repeats its records cannot be read so: the window would send them again.
    if (m_format == FileFormat::IntelHex && !recordSize && m_firmware->repeatedPieces() == 0 && m_bytesKept) {
        auto windowReading = RecordSource::FromHexText(m_bytes);
        if (SameRecords(*windowReading, *m_source)) m_source = std::move(windowReading);
    }
    m_byteCount = m_source->byteCount();
}

std::shared_ptr<const RecordSource> FirmwareInput::sourceWith(std::uint32_t address,
                                                              const std::vector<std::uint8_t>& bytes) const {
    return SourceOf(WithBytes(*m_firmware, address, bytes), m_recordSize);
}

std::optional<InputProblem> FirmwareInput::problem(const ChipEntry* chip, const std::optional<int>& endBuffer,
                                                   bool anyMachine) const {
    if (!m_firmware) return std::nullopt;
    if (chip && !anyMachine) {
        const FamilyEntry* family = BuiltInChips().family(chip->family);
        if (const auto wrong = CheckMachine(*m_firmware, family ? family->elfMachine : std::nullopt,
                                            std::string(chip->name)))
            return InputProblem{.text = wrong->text, .otherMachine = true};
    }
    std::optional<ChipMemory> memory;
    if (chip) memory = MemoryOfChip(*chip, endBuffer);
    const auto found = CheckFirmware(*m_firmware, memory);
    if (!found) return std::nullopt;
    const std::string place = found->place.text();
    return InputProblem{.text = place.empty() ? found->text : place + " " + found->text};
}

}  // namespace tolvik::production
