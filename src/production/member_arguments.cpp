#include "production/member_arguments.h"

namespace tolvik::production {

std::vector<std::string> MemberArguments(const std::string& planPath, const std::string& port) {
    // The port's run takes none of its own defaults: the plan says everything.
    return {"--json", "--no-config", "--port", port, "--plan", planPath};
}

}  // namespace tolvik::production
