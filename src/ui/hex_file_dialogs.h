#pragma once

#include <optional>
#include <string>

#include "ui/file_dialogs.h"

class QWidget;

namespace tolvik {

// OpenDialog1 and SaveDialog1 as real dialogs: the filter "Intel Hex (*.hex)" and
// "All File (*.*)", and a name typed without an extension gets ".hex".
class HexFileDialogs : public FileDialogs {
public:
    explicit HexFileDialogs(QWidget* owner) : m_owner(owner) {}

    std::optional<std::string> openHexFile() override;
    std::optional<std::string> saveHexFile() override;

private:
    std::optional<std::string> run(bool save);

    QWidget* m_owner;
};

}  // namespace tolvik
