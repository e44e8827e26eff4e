#pragma once

#include <chrono>

#include "cli/report.h"

namespace tolvik::cli {

// -q and -v over another report: quiet passes on the messages, the chip found, the notes
// and the result only (a dry run's plan is left out, its reason stays); verbose puts the seconds since the start before each status line.
class FilteredReport : public ForwardingReport {
public:
    enum class Level { Quiet, Verbose };
    FilteredReport(Report& inner, Level level);
    void status(const std::string& line, bool heading) override;
    void question(const std::string& text, bool answer) override;
    void progress(const Progress& progress) override;
    void plan(const DryRunPlan& plan) override;

private:
    Level m_level;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};


}  // namespace tolvik::cli
