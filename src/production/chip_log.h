#pragma once

#include <string>

#include "production/chip_record.h"

namespace tolvik::production {

// --log PATH: a line a chip and command, appended to PATH: JSON Lines for .jsonl, CSV
// with its header line for .csv. The file is opened when the run is set up, so that a log
// that cannot be written refuses the run before any chip is touched (SetupError), and
// stays open for the run. Each line is written whole in one append under an exclusive
// lock and synced before the next chip: lines of several tolvik-cli on one log never
// interleave, and a line once told is on the disk. A gang writes every port's line itself.
class ChipLog {
public:
    explicit ChipLog(std::string path);
    ~ChipLog();
    ChipLog(const ChipLog&) = delete;
    ChipLog& operator=(const ChipLog&) = delete;

    // What the constructor would refuse, found without making or opening the file (a dry
    // run): SetupError when `path` could not be appended to.
    static void check(const std::string& path);

    // Throws SetupError when the line cannot be written.
    void append(const ChipRecord& record);

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_csv = false;
    int m_fd = -1;
};

}  // namespace tolvik::production
