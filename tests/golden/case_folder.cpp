/*
 * Fills a fresh folder with copies when constructed and deletes it when destroyed; path() stays
 * empty when the folder could not be made, so a user checks it first.
 */
#include "golden/case_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolvik::test {

namespace fs = std::filesystem;

CaseFolder::CaseFolder() {
    char pattern[] = "/tmp/tolvik-golden-XXXXXX";
    if (::mkdtemp(pattern)) m_path = pattern;
    if (m_path.empty()) return;
    // copy_file throws when the target exists, so no file name may occur in both source folders.
    for (const fs::path folder : {fs::path(TOLVIK_GOLDEN_DIR) / "files", fs::path(TOLVIK_GOLDEN_BUILT_DIR)})
        for (const auto& entry : fs::directory_iterator(folder))
            fs::copy_file(entry.path(), fs::path(m_path) / entry.path().filename());
    fs::create_directory(fs::path(m_path) / "tmp");
}

CaseFolder::~CaseFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tolvik::test
