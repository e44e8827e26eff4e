#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// Upper case for the letters a to z only, whatever the locale: chip names, port names and
// the programmer's answers are plain ASCII, and a locale's own rules must not change them.
char UpperAscii(char c);
std::string UpperAscii(std::string_view text);

}  // namespace tolvik
