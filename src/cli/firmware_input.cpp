/*
 * Brings firmware of any accepted format to one form, the path of an Intel HEX file, and checks
 * that file before a transfer. The constructor settles where the file lies and whether it was
 * converted; problem() relies on both to choose how much to check and whether a line number would
 * mean anything to the user.
 */
#include "cli/firmware_input.h"

#include "device/platform_error.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"

namespace tolvik::cli {

namespace {

// The Intel HEX reader speaks through the window's message boxes; other formats never do.
class NoMessages : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

}  // namespace

FirmwareInput::FirmwareInput(const std::string& file, FileFormat format, std::optional<std::uint32_t> offset) {
    const bool standardInput = file == "-";
    m_shownName = standardInput ? "standard input" : file;
    // Format and platform errors from reading, converting or writing the private file all leave as
    // InputError, so a caller need not tell them apart.
    try {
        if (format == FileFormat::IntelHex && !standardInput) {
            m_hexPath = file;
            return;
        }
        std::string bytes;
        if (standardInput) bytes = ReadStandardInput(kMaxFirmwareFileSize);
        m_private = std::make_unique<PrivateFile>();
        m_hexPath = m_private->path();
        if (format == FileFormat::IntelHex) {
            // Byte for byte: its lines are the user's lines.
            m_private->write(bytes);
            return;
        }
        NoMessages messages;
        const Firmware firmware = standardInput ? ReadFirmwareBytes(bytes, format, messages, offset.value_or(0))
                                                : ReadFirmwareFile(file, format, messages, offset.value_or(0));
        m_converted = true;
        m_empty = firmware.byteCount() == 0;
        m_leftOut = firmware.leftOut();
        m_private->write(HexTextOfRecords(RecordsToSend(firmware)));
    } catch (const FirmwareFormatError& error) {
        throw InputError(standardInput ? std::string("standard input: ") + error.what() : error.what());
    } catch (const PlatformError& error) {
        throw InputError(error.what());
    }
}

std::optional<std::string> FirmwareInput::problem(const std::optional<ChipMemory>& memory, bool lenient) const {
    // Converted input is checked even when `lenient` is set. Its line numbers belong to the
    // private file, so the message leaves them out.
    if (m_converted) {
        if (m_empty) return "holds no data";
        // Converted records are well formed: only where they lie can be wrong.
        if (const auto found = CheckHexFile(m_hexPath, memory)) return found->text;
        return std::nullopt;
    }
    if (lenient) return std::nullopt;
    if (const auto found = CheckHexFile(m_hexPath, memory))
        return (found->line > 0 ? "line " + std::to_string(found->line) + " " : std::string()) + found->text;
    return std::nullopt;
}

}  // namespace tolvik::cli
