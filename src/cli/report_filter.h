#pragma once

#include <chrono>

#include "cli/report.h"

namespace tolvik::cli {

// -q and -v over another report: quiet passes on the messages, the chip found, the notes
// and the result only; verbose puts the seconds since the start before each status line.
class FilteredReport : public Report {
public:
    enum class Level { Quiet, Verbose };
    FilteredReport(Report& inner, Level level);
    void status(const std::string& line, bool heading) override;
    void message(const std::string& text) override { m_inner.message(text); }
    void question(const std::string& text, bool answer) override;
    void progress(const Progress& progress) override;
    void progressEnded() override { m_inner.progressEnded(); }
    void chipFound(const std::string& chip, const std::string& fuse) override { m_inner.chipFound(chip, fuse); }
    void note(const std::string& text) override { m_inner.note(text); }
    void result(const std::string& command, int exitCode, const std::string& reason) override {
        m_inner.result(command, exitCode, reason);
    }
    void failedAt(const std::string& fileAddress, int line) override { m_inner.failedAt(fileAddress, line); }
    void failedStep(const std::string& step) override { m_inner.failedStep(step); }
    void summary(const std::string& command, const std::vector<PortOutcome>& ports) override {
        m_inner.summary(command, ports);
    }
    void counts(int passed, int failed) override { m_inner.counts(passed, failed); }
    void serialNumber(std::uint64_t number) override { m_inner.serialNumber(number); }
    void record(const std::string& members) override { m_inner.record(members); }

private:
    Report& m_inner;
    Level m_level;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// "[  12.345] " for `seconds`.
std::string ElapsedStamp(double seconds);

}  // namespace tolvik::cli
