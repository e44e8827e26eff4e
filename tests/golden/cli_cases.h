#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "golden/exchange_record.h"

namespace tolvik::test {

// One tolvik-cli run of a case, in the case's folder, where the files of tests/golden/files
// lie. "{port}" in an argument is the first programmer's port, "{ports}" all of them joined
// by commas.
struct CliRun {
    std::vector<std::string> args;
    std::string input;   // a file of the folder as standard input, or none
    std::string output;  // a file the run writes, shown after it, or none
};

// A case: programmers on the line (one, or a gang's), and the runs against them in order.
struct CliCase {
    std::string name;  // its golden file is cli/NAME.txt
    std::vector<ProgrammerSetup> programmers;
    std::vector<CliRun> runs;
};

const std::vector<CliCase>& CliCases();

// A case by its name, in test names and failures.
inline void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

}  // namespace tolvik::test
