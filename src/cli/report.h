#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "production/run_report.h"
#include "formats/image_comparison.h"

namespace tolvik::cli {

using production::DryRunPlan;
using production::ForwardingReport;
using production::JsonString;
using production::PortOutcome;
using production::Progress;
using production::Report;
using production::ElapsedStamp;
using production::LineSecondsText;
using production::PlannedPass;

// How many differences the text report lists; the JSON report gives them all.
inline constexpr std::size_t kDifferencesListed = 16;

// "Program [#####     ]  40%  1024/2048 bytes    512 B/s     0:02 left" in `width` columns
// or fewer. For one caption and total the line keeps its width, and the bar its place and
// width, from the first byte to the last.
std::string FormatProgressLine(const Progress& progress, int width);

// The summary table of a run on several ports, one row a port, in the order given.
std::string SummaryTable(const std::vector<PortOutcome>& outcomes);

// Status lines to `out`; messages, notes, the result's reason and (when `bar` is set, for a
// terminal) a progress bar redrawn in place to `err`.
class TextReport : public Report {
public:
    TextReport(std::FILE* out, std::FILE* err, bool bar);
    void status(const std::string& line, bool heading) override;
    void message(const std::string& text) override;
    void question(const std::string& text, bool answer) override;
    void progress(const Progress& progress) override;
    void progressEnded() override;
    void chipFound(const std::string& chip, const std::string& fuse) override;
    void note(const std::string& text) override;
    void result(const std::string& command, int exitCode, const std::string& reason) override;
    void comparison(const ImageComparison& comparison) override;
    void summary(const std::string& command, const std::vector<PortOutcome>& ports) override;
    void serialNumber(std::uint64_t number) override;
    void plan(const DryRunPlan& plan) override;

private:
    void clearBar();

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_bar;
    bool m_barShown = false;
    std::int64_t m_lastDrawMs = -1;
};

// One JSON object a line to `out`, for build tools. Progress lines only when the whole
// percentage changes, so that a transfer gives at most about a hundred of them.
class JsonReport : public Report {
public:
    explicit JsonReport(std::FILE* out);
    void status(const std::string& line, bool heading) override;
    void message(const std::string& text) override;
    void question(const std::string& text, bool answer) override;
    void progress(const Progress& progress) override;
    void progressEnded() override;
    void chipFound(const std::string& chip, const std::string& fuse) override;
    void note(const std::string& text) override;
    void result(const std::string& command, int exitCode, const std::string& reason) override;
    void failedAt(const std::string& fileAddress, int line) override;
    void failedStep(const std::string& step) override;
    void comparison(const ImageComparison& comparison) override;
    void summary(const std::string& command, const std::vector<PortOutcome>& ports) override;
    void counts(int passed, int failed) override;
    void record(const std::string& members) override;
    void serialNumber(std::uint64_t number) override;
    void plan(const DryRunPlan& plan) override;
    void slowLink(const std::string& text, double excessMs) override;

private:
    void line(const std::string& object);

    std::FILE* m_out;
    int m_lastPercent = -1;
    std::string m_lastCaption;
    std::string m_failedAt;  // the result's fields for it, told once
    std::string m_failedStep;  // the same
    std::string m_counts;      // the same
    std::string m_comparison;  // the same
    std::string m_serial;      // the same
    std::string m_slowLink;    // the same
};

}  // namespace tolvik::cli
