#pragma once

#include <optional>
#include <string>

#include "ui/file_dialogs.h"

#include <QStringList>

class QWidget;

namespace tolvik {

// OpenDialog1 and SaveDialog1 as real dialogs. The open dialog offers every format that
// loads, together and each on its own; the save writes Intel HEX, and a name typed
// without an extension gets ".hex". The job dialog offers TOML files.
class HexFileDialogs : public FileDialogs {
public:
    explicit HexFileDialogs(QWidget* owner) : m_owner(owner) {}

    std::optional<std::string> openHexFile() override;
    std::optional<std::string> saveHexFile() override;
    std::optional<std::string> openJobFile() override;

    // The open dialog's filters, the first of them chosen.
    static QStringList openFilters();

private:
    std::optional<std::string> run(bool save);

    QWidget* m_owner;
};

}  // namespace tolvik
