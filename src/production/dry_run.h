#pragma once

#include <cstddef>
#include <string>

#include "production/dry_run_plan.h"

namespace tolvik {
struct ChipEntry;
}

namespace tolvik::production {

struct ProductionPlan;
class RunSetup;

// The plan of `plan`'s command on `chip` (the chip given or found) with what `setup`
// made ready; auto ends with `lockLevel`, and `ports` take a serial number each.
DryRunPlan PlanOfRun(const ProductionPlan& plan, const RunSetup& setup, const ChipEntry* chip, int lockLevel,
                     std::size_t ports = 1);

// The result's reason: "dry run: 485 characters, 0.25 s on the line; nothing but the
// signature check was sent".
std::string DryRunReason(const DryRunPlan& plan);

}  // namespace tolvik::production
