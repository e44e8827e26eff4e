#pragma once

#include <optional>
#include <string>

namespace tolvik {

// The open and save dialogs of HEX files: the chosen path, or nothing when the user
// cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> openHexFile() = 0;
    virtual std::optional<std::string> saveHexFile() = 0;
};

}  // namespace tolvik
