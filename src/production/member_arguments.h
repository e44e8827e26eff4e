#pragma once

#include <string>
#include <vector>

#include "production/production_plan.h"

namespace tolvik::production {

// The command line that runs the command of `plan` on `port` alone, reporting in JSON:
// what each port of a gang run is given. Parsed again it gives `plan` with that port.
std::vector<std::string> MemberArguments(const ProductionPlan& plan, const std::string& port);

}  // namespace tolvik::production
