/*
 * Drops status lines, questions, plans and progress when the level is Quiet, and otherwise hands
 * them to the inner report, with a time stamp added to status lines only.
 */
#include "cli/report_filter.h"

namespace tolvik::cli {

FilteredReport::FilteredReport(Report& inner, Level level) : ForwardingReport(inner), m_level(level) {}

void FilteredReport::status(const std::string& line, bool heading) {
    if (m_level == Level::Quiet) return;
    // steady_clock keeps the seconds right when the system time is changed.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
    inner().status(ElapsedStamp(elapsed.count()) + line, heading);
}

void FilteredReport::question(const std::string& text, bool answer) {
    if (m_level != Level::Quiet) inner().question(text, answer);
}

void FilteredReport::plan(const DryRunPlan& plan) {
    if (m_level != Level::Quiet) inner().plan(plan);
}

void FilteredReport::progress(const Progress& progress) {
    if (m_level != Level::Quiet) inner().progress(progress);
}

}  // namespace tolvik::cli
