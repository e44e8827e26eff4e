#pragma once

#include <optional>
#include <string>

namespace tolvik {

// The open and save dialogs of firmware files, and the open dialog of production jobs: the
// chosen path, or nothing when the user cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> openHexFile() = 0;
    virtual std::optional<std::string> saveHexFile() = 0;
    // A job that asks for nothing else has none: a dialog of tests that open no job.
    virtual std::optional<std::string> openJobFile() { return std::nullopt; }
};

}  // namespace tolvik
