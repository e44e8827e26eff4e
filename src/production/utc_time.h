#pragma once

#include <string>

namespace tolvik::production {

// The time now as the store keeps it: UTC, ISO 8601 with milliseconds, 2027-01-02T17:43:07.123Z.
// Text of one fixed width sorts as the times do, in either back end.
std::string UtcTimeNow();

}  // namespace tolvik::production
