/*
 * Turns the events of a chip's run into text lines, handed on at once through callbacks that may
 * be unset, and keeps the outcome for reading after the run.
 */
#include "ui/part_report.h"

namespace tolvik {

void PartReport::line(const std::string& text) {
    if (onLine) onLine(text);
}

void PartReport::status(const std::string& text, bool) { line(text); }

void PartReport::message(const std::string& text) { line(text); }

// A production run asks nothing of the operator: the answer is the job's.
void PartReport::question(const std::string& text, bool answer) { line(text + (answer ? " yes" : " no")); }

void PartReport::progress(const production::Progress& progress) {
    if (onProgress) onProgress(progress.done, progress.total);
}

void PartReport::progressEnded() {
    if (onProgress) onProgress(0, 0);
}

void PartReport::chipFound(const std::string& chip, const std::string& fuse) { line(chip + " " + fuse); }

void PartReport::note(const std::string& text) { line(text); }

// A given reason takes the place of the verdict word: code 0 without a reason logs "command:
// passed", while any code with one logs "command: reason".
void PartReport::result(const std::string& command, int exitCode, const std::string& reason) {
    m_exitCode = exitCode;
    m_reason = reason;
    line(command + ": " + (reason.empty() ? std::string(exitCode == 0 ? "passed" : "failed") : reason));
}

void PartReport::serialNumber(std::uint64_t number) {
    m_serial = number;
    if (onSerial) onSerial(number);
}

}  // namespace tolvik
