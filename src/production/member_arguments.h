#pragma once

#include <string>
#include <vector>

namespace tolvik::production {

// The command line that runs a gang's plan, written to `planPath`, on `port` alone,
// reporting in JSON: what each port of a gang run is given.
std::vector<std::string> MemberArguments(const std::string& planPath, const std::string& port);

}  // namespace tolvik::production
