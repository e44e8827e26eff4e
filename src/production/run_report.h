#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/image_comparison.h"
#include "production/dry_run_plan.h"

namespace tolvik::production {

// A transfer's progress in bytes, as the progress dialog would show it.
struct Progress {
    std::string caption;       // "Program", "Verify", "Reading"
    std::int64_t done = 0;     // bytes so far
    std::int64_t total = 0;    // bytes in all
    std::int64_t elapsedMs = 0;
};

// How one port of a run on several ended.
struct PortOutcome {
    std::string port;
    int exitCode = 1;
    std::string reason;
    std::string signal;  // the signal that ended its process ("SIGKILL"), if one did
    double seconds = 0;
    std::optional<std::uint64_t> serial;  // the serial number its chip took
};

// Where a production run tells what happens: the terminal's text or JSON, or a window. Texts are the program's own, passed on
// exactly, trailing blanks included.
class Report {
public:
    virtual ~Report() = default;
    virtual void status(const std::string& line, bool heading) = 0;
    virtual void message(const std::string& text) = 0;
    virtual void question(const std::string& text, bool answer) = 0;
    virtual void progress(const Progress& progress) = 0;
    virtual void progressEnded() = 0;
    virtual void chipFound(const std::string& chip, const std::string& fuse) = 0;
    virtual void note(const std::string& text) = 0;
    virtual void result(const std::string& command, int exitCode, const std::string& reason) = 0;
    // Where in the file a failed transfer stopped, told just before its result; the text
    // report has it in the result's reason already.
    virtual void failedAt(const std::string& /*fileAddress*/, int /*line*/) {}
    // The step of a sequence (write) that stopped it, told just before its result; the
    // text report has it in the reason already.
    virtual void failedStep(const std::string& /*step*/) {}
    // The chip read back and compared with the file (compare, verify --diff), told just
    // before the result: listed by the text report, part of the result in JSON.
    virtual void comparison(const ImageComparison& /*comparison*/) {}
    // A run on several ports: every port's outcome, then the counts with the result.
    virtual void summary(const std::string& command, const std::vector<PortOutcome>& ports) = 0;
    virtual void counts(int /*passed*/, int /*failed*/) {}
    // The serial number a chip has just taken: in JSON a line of its own at once (a gang
    // learns it even from a port that is killed later) and a member of the result; in text
    // a note.
    virtual void serialNumber(std::uint64_t /*number*/) {}
    // A chip's line of the log, as JSON members, for a gang that keeps the log: a line of
    // its own in JSON, nothing in text.
    virtual void record(const std::string& /*members*/) {}
    // What a dry run would have sent, told before its result: lines of their own in text,
    // one object in JSON.
    virtual void plan(const DryRunPlan& /*plan*/) {}
    // The link answers late (slow_link.h): a note in text, a note and a member of the
    // result (slow_link_ms, the excess) in JSON.
    virtual void slowLink(const std::string& text, double /*excessMs*/) { note(text); }
};

// A report that passes everything on to another: the base of those that change a part of
// it (-q and -v, the log's recorder), so that a call added to Report reaches the inner one
// without each of them having to be told.
class ForwardingReport : public Report {
public:
    explicit ForwardingReport(Report& inner) : m_inner(inner) {}
    void status(const std::string& line, bool heading) override { m_inner.status(line, heading); }
    void message(const std::string& text) override { m_inner.message(text); }
    void question(const std::string& text, bool answer) override { m_inner.question(text, answer); }
    void progress(const Progress& progress) override { m_inner.progress(progress); }
    void progressEnded() override { m_inner.progressEnded(); }
    void chipFound(const std::string& chip, const std::string& fuse) override { m_inner.chipFound(chip, fuse); }
    void note(const std::string& text) override { m_inner.note(text); }
    void result(const std::string& command, int exitCode, const std::string& reason) override {
        m_inner.result(command, exitCode, reason);
    }
    void failedAt(const std::string& fileAddress, int line) override { m_inner.failedAt(fileAddress, line); }
    void failedStep(const std::string& step) override { m_inner.failedStep(step); }
    void comparison(const ImageComparison& comparison) override { m_inner.comparison(comparison); }
    void summary(const std::string& command, const std::vector<PortOutcome>& ports) override {
        m_inner.summary(command, ports);
    }
    void counts(int passed, int failed) override { m_inner.counts(passed, failed); }
    void serialNumber(std::uint64_t number) override { m_inner.serialNumber(number); }
    void record(const std::string& members) override { m_inner.record(members); }
    void plan(const DryRunPlan& plan) override { m_inner.plan(plan); }
    void slowLink(const std::string& text, double excessMs) override { m_inner.slowLink(text, excessMs); }

protected:
    Report& inner() { return m_inner; }

private:
    Report& m_inner;
};

// "[   1.234] ": the time since the run began, before a verbose line.
std::string ElapsedStamp(double seconds);

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8 (a chip name
// typed in Latin-1, say) become U+FFFD, so that every line stays valid JSON.
std::string JsonString(const std::string& text);

// The member `name` of the JSON object `line` as an unsigned whole number, exactly: read from
// the text itself, since a JSON reader holds numbers past 2^53 as doubles. Nothing when the
// member is missing or not such a number. Finds the first member of that name at any depth,
// which is enough for the program's own one-level lines.
std::optional<std::uint64_t> JsonUnsignedMember(const std::string& line, const std::string& name);

}  // namespace tolvik::production
