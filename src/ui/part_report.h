#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "production/run_report.h"

namespace tolvik {

// What one chip's run tells the production window: kept for its result, and each line
// handed on as it comes, so that the window shows the run as it goes.
class PartReport : public production::Report {
public:
    // Every line of the run as the window's log shows it.
    std::function<void(const std::string&)> onLine;
    // The transfer's progress, in bytes; (0, 0) once it ended.
    std::function<void(std::int64_t done, std::int64_t total)> onProgress;
    // The number the chip took, at once.
    std::function<void(std::uint64_t)> onSerial;

    void status(const std::string& line, bool heading) override;
    void message(const std::string& text) override;
    void question(const std::string& text, bool answer) override;
    void progress(const production::Progress& progress) override;
    void progressEnded() override;
    void chipFound(const std::string& chip, const std::string& fuse) override;
    void note(const std::string& text) override;
    void result(const std::string& command, int exitCode, const std::string& reason) override;
    void failedStep(const std::string& step) override { m_failedStep = step; }
    void summary(const std::string&, const std::vector<production::PortOutcome>&) override {}
    void serialNumber(std::uint64_t number) override;

    std::optional<int> exitCode() const { return m_exitCode; }
    const std::string& reason() const { return m_reason; }
    const std::string& failedStep() const { return m_failedStep; }
    std::optional<std::uint64_t> serial() const { return m_serial; }

private:
    void line(const std::string& text);

    std::optional<int> m_exitCode;
    std::string m_reason;
    std::string m_failedStep;
    std::optional<std::uint64_t> m_serial;
};

}  // namespace tolvik
