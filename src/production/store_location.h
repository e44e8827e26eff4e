#pragma once

#include <string>

namespace tolvik::production {

// A server's URI as it may be shown and logged: a password in it, before the '@'
// (postgresql://USER:SECRET@HOST/DB) or as a parameter (?password=SECRET), left out.
std::string WithoutPassword(const std::string& uri);

}  // namespace tolvik::production
