/*
 * Returns a file's bytes unchanged, CR LF included, or an empty string when it cannot be opened.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace tolvik::test {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tolvik::test
