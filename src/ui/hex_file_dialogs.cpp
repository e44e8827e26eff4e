#include "ui/hex_file_dialogs.h"

#include <QFileDialog>

namespace tolvik {

QStringList HexFileDialogs::openFilters() {
    // Every format that Load reads, first all together, so that no loadable file is hidden.
    return {QStringLiteral("Firmware (*.hex *.ihx *.s19 *.s28 *.s37 *.srec *.bin *.elf)"),
            QStringLiteral("Intel Hex (*.hex *.ihx)"),
            QStringLiteral("Motorola S-record (*.s19 *.s28 *.s37 *.srec)"),
            QStringLiteral("Binary (*.bin)"),
            QStringLiteral("ELF (*.elf)"),
            QStringLiteral("All files (*)")};
}

std::optional<std::string> HexFileDialogs::openHexFile() {
    // The file need not exist: a name that cannot be opened is the loader's
    // "File Not Found ".
    return run(false);
}

std::optional<std::string> HexFileDialogs::saveHexFile() { return run(true); }

std::optional<std::string> HexFileDialogs::openJobFile() {
    QFileDialog dialog(m_owner, QStringLiteral("Open job"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Job (*.toml)"), QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

std::optional<std::string> HexFileDialogs::run(bool save) {
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The save writes Intel HEX only.
    dialog.setNameFilters(save ? QStringList{QStringLiteral("Intel Hex (*.hex)"), QStringLiteral("All File (*.*)")}
                               : openFilters());
    // Lower case: on a file system that tells cases apart, "demo" must find and make
    // "demo.hex", the name the filter shows, not "demo.Hex".
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    // The save asks about overwriting itself, in its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace tolvik
