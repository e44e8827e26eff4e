#pragma once

#include <cstdio>

#include "cli/cli_options.h"

namespace tolvik::cli {

// `parts --store STORE`: the store's records, oldest first, as a table, JSON Lines (--json)
// or CSV (--csv), those of one serial number or one job only where asked; with --summary
// the counts of passed, failed, voided and reserved parts per job. Gives the exit code: 3
// when the store cannot be read.
int ListParts(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace tolvik::cli
