#include "ui/hex_file_dialogs.h"

#include <QFileDialog>

namespace tolvik {

std::optional<std::string> HexFileDialogs::openHexFile() {
    // The file need not exist: a name that cannot be opened is the loader's
    // "File Not Found ".
    return run(false);
}

std::optional<std::string> HexFileDialogs::saveHexFile() { return run(true); }

std::optional<std::string> HexFileDialogs::run(bool save) {
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Intel Hex (*.hex)"), QStringLiteral("All File (*.*)")});
    // Lower case: on a file system that tells cases apart, "demo" must find and make
    // "demo.hex", the name the filter shows, not "demo.Hex".
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    // The save asks about overwriting itself, in its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace tolvik
