#pragma once

#include <string>

namespace tolvik::test {

// A case's own temporary folder, /tmp/tolvik-golden-XXXXXX (a name of one length, so that
// the summary of several ports is laid out alike every time), holding a copy of the files
// of tests/golden/files, those the build compiles from there (TOLVIK_GOLDEN_BUILT_DIR), and
// an empty tmp/ for the program's private files. Removed at the end.
class CaseFolder {
public:
    CaseFolder();
    ~CaseFolder();
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file's bytes, or "" when it cannot be read.
std::string FileBytes(const std::string& path);

}  // namespace tolvik::test
