/*
 * Formats what an operation reports, either as text for a person or as one JSON object a line. The
 * text side keeps a progress bar on the error stream, so its printing methods wipe the bar before
 * they write. The JSON side writes most events at once, but keeps some details as ready-made
 * members and adds them to the result line, which empties them again; those calls therefore have
 * to come before result. The small functions at the top derive percent, rate and time left for
 * both.
 */
#include "cli/report.h"

#include <algorithm>

#include "device/hex_digits.h"

namespace tolvik::cli {

namespace {

// 125 seconds give 2:05 and 3725 give 1:02:05; hours appear from 3600 seconds on.
std::string Duration(std::int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(seconds / 3600),
                      (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

int Percent(const Progress& p) {
    if (p.total <= 0) return 0;
    // done is held between 0 and total, and the division rounds down: 199 of 200 is 99, so 100
    // means that all is done.
    return int(std::clamp<std::int64_t>(p.done, 0, p.total) * 100 / p.total);
}

// Bytes per second so far; 0 until there is something to go by.
std::int64_t Rate(const Progress& p) { return p.elapsedMs > 0 ? p.done * 1000 / p.elapsedMs : 0; }

std::int64_t SecondsLeft(const Progress& p) {
    const std::int64_t rate = Rate(p);
    if (rate <= 0 || p.done >= p.total) return 0;
    // Rounds up, so that a rest of under a second still counts: 1000 bytes left at 300 a second
    // give (1000 + 299) / 300 = 4.
    return (p.total - p.done + rate - 1) / rate;
}

// The numbers after the bar. Each stands in a field as wide as it gets in a transfer (the
// count as wide as the total, the rate up to 99999 B/s, the time up to 9:59:59), so that
// the line, and the bar in it, keep one width from the first byte to the last.
std::string ProgressNumbers(int percent, std::int64_t done, std::int64_t total, std::int64_t rate,
                            std::int64_t secondsLeft) {
    const int countWidth = int(std::to_string(total).size());
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " %3d%%  %*lld/%lld bytes  %5lld B/s  %7s left", percent, countWidth,
                  (long long)done, (long long)total, (long long)rate, Duration(secondsLeft).c_str());
    return numbers;
}

}  // namespace

std::string FormatProgressLine(const Progress& p, int width) {
    // The bar's width comes from the fields' widths, never from the values in them: a rate
    // or a time beyond its field cuts the end of the line, and the bar stays.
    const std::size_t fields = ProgressNumbers(100, p.total, p.total, 0, 0).size();
    std::string line = p.caption + " ";
    // The 2 is for the brackets. With the caption "Write", a total of 8192 and a width of 79, the
    // caption and its blank take 6, the numbers 47, and 24 are left for the bar.
    const int barWidth = std::max(0, width - int(line.size()) - int(fields) - 2);
    // Under five cells the bar is left out and the numbers follow the caption directly.
    if (barWidth >= 5) {
        // Filled by the same clamped share as the percentage: half of 8192 fills 12 of 24 cells.
        // The clamp also keeps both repeat counts below from going negative. A total of 0 leaves
        // the bar empty.
        const int filled = p.total > 0 ? int(std::clamp<std::int64_t>(p.done, 0, p.total) * barWidth / p.total) : 0;
        line += "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), ' ') + "]";
    }
    line += ProgressNumbers(Percent(p), p.done, p.total, Rate(p), SecondsLeft(p));
    if (int(line.size()) > width) line.resize(std::size_t(std::max(0, width)));
    return line;
}

// ---- text --------------------------------------------------------------------------------

TextReport::TextReport(std::FILE* out, std::FILE* err, bool bar) : m_out(out), m_err(err), m_bar(bar) {}

// Goes back to the line's start and erases to its end. The flush makes that reach the terminal
// before the caller prints, perhaps to the other stream of the same terminal.
void TextReport::clearBar() {
    // Escape codes are written only when a bar is there, so an error stream that had none stays
    // plain.
    if (!m_barShown) return;
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
    m_barShown = false;
}

void TextReport::status(const std::string& line, bool) {
    clearBar();
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void TextReport::message(const std::string& text) {
    clearBar();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

// The answer is already settled when this is called; it prints question and answer, and reads no
// input.
void TextReport::question(const std::string& text, bool answer) {
    clearBar();
    std::fprintf(m_err, "%s %s\n", text.c_str(), answer ? "Yes" : "No");
    std::fflush(m_err);
}

void TextReport::progress(const Progress& progress) {
    // m_bar comes from main's check that standard error is a terminal; without one, no progress is
    // shown in text.
    if (!m_bar) return;
    // A redraw per byte would cost more than the byte's exchange; ten a second will do.
    if (m_barShown && progress.done < progress.total && progress.elapsedMs - m_lastDrawMs < 100) return;
    m_lastDrawMs = progress.elapsedMs;
    // 79 leaves the last column of an 80-column terminal free: a line that wrapped could not be
    // redrawn, as a carriage return goes back within the last row only.
    std::fprintf(m_err, "\r%s\033[K", FormatProgressLine(progress, 79).c_str());
    std::fflush(m_err);
    m_barShown = true;
}

void TextReport::progressEnded() {
    clearBar();
    m_lastDrawMs = -1;
}

void TextReport::chipFound(const std::string& chip, const std::string& fuse) {
    clearBar();
    std::fprintf(m_out, "CPU %s\n", chip.c_str());
    if (!fuse.empty()) std::fprintf(m_out, "FUSE %s\n", fuse.c_str());
    std::fflush(m_out);
}

void TextReport::note(const std::string& text) {
    clearBar();
    std::fprintf(m_err, "tolvik-cli: %s\n", text.c_str());
    std::fflush(m_err);
}

// The exit code is not printed; text shows just the reason. An empty command, as main passes for a
// usage error, drops the colon after it.
void TextReport::result(const std::string& command, int, const std::string& reason) {
    clearBar();
    std::fprintf(m_err, "tolvik-cli: %s%s%s\n", command.c_str(), command.empty() ? "" : ": ", reason.c_str());
    std::fflush(m_err);
}

// The differences on standard output, where a script finds them line by line: the count,
// the first of them, and what their bits say.
void TextReport::comparison(const ImageComparison& comparison) {
    if (comparison.equal()) return;
    clearBar();
    std::fprintf(m_out, "%s\n", ComparisonSummary(comparison).c_str());
    const std::size_t listed = std::min(comparison.differences.size(), kDifferencesListed);
    for (std::size_t i = 0; i < listed; ++i)
        std::fprintf(m_out, "%s\n", DifferenceText(comparison.differences[i]).c_str());
    if (comparison.differences.size() > listed)
        std::fprintf(m_out, "... and %zu more (--json lists them all)\n", comparison.differences.size() - listed);
    std::fprintf(m_out, "%s\n", DiagnosisText(comparison).c_str());
    std::fflush(m_out);
}

void TextReport::serialNumber(std::uint64_t number) { note("serial number " + std::to_string(number)); }

// Builds the whole text first and writes it in one go. Parts of the plan that are absent (file,
// serial number, passes) leave out their lines.
void TextReport::plan(const DryRunPlan& plan) {
    clearBar();
    std::string steps;
    for (const std::string& step : plan.steps) steps += (steps.empty() ? "" : ", ") + step;
    std::string text = "Dry run of " + plan.command + (plan.chip.empty() ? "" : " on " + plan.chip) + ": " + steps + "\n";
    if (!plan.file.empty()) {
        const TransferPlan& transfer = plan.transfer;
        text += "\"" + plan.file + "\": " + std::to_string(transfer.records.size()) +
                (transfer.records.size() == 1 ? " record, " : " records, ") + std::to_string(transfer.bytes) +
                (transfer.bytes == 1 ? " byte" : " bytes");
        if (plan.repeatedRecords > 0)
            text += " (" + std::to_string(plan.repeatedRecords) +
                    (plan.repeatedRecords == 1 ? " record that repeats" : " records that repeat") +
                    " bytes given before " + (plan.repeatedRecords == 1 ? "is" : "are") + " not sent)";
        text += "\n";
        for (const PlannedRecord& record : transfer.records) {
            char line[64];
            std::snprintf(line, sizeof line, "  %sH  %3d %s", HexText(record.address, 4).c_str(), record.length,
                          record.length == 1 ? "byte " : "bytes");
            text += line;
            // A line number of 0 or less means there is none to show.
            if (record.line > 0) text += "  line " + std::to_string(record.line);
            text += "\n";
        }
        if (!transfer.readingStops.empty())
            text += "the reading stops at \"" + transfer.readingStops + "\"" +
                    (transfer.cutShort ? ": the records behind it are not sent\n"
                                       : ", behind the file's end record\n");
    }
    if (plan.serial) {
        // A range is printed when several ports take a number each; serialFrom names where the
        // next number comes from, and the text says that a dry run does not take it.
        text += plan.lastSerial ? "serial numbers " + std::to_string(*plan.serial) + " to " +
                                      std::to_string(*plan.lastSerial) + ", one a port"
                                : "serial number " + std::to_string(*plan.serial);
        text += plan.serialFrom.empty() ? "\n" : ": the next of \"" + plan.serialFrom + "\", not taken\n";
    }
    for (const PlannedPass& pass : plan.passes)
        text += pass.name + ": " + std::to_string(pass.characters) + " characters, " + LineSecondsText(pass.seconds) +
                " on the line\n";
    if (plan.otherVerify)
        text += "(" + plan.otherVerify->name + " instead: " + std::to_string(plan.otherVerify->characters) +
                " characters, " + LineSecondsText(plan.otherVerify->seconds) + "; expected " +
                LineSecondsText(plan.otherVerify->expectedSeconds) + ")\n";
    if (!plan.passes.empty()) {
        // The cost shown is that of one reply, so the passes' replies are added up beside it;
        // 0.0025 seconds a reply prints as 2.500 ms.
        std::int64_t replies = 0;
        for (const PlannedPass& pass : plan.passes) replies += pass.replies;
        char cost[32];
        std::snprintf(cost, sizeof cost, "%.3f ms", plan.replySeconds * 1000);
        text += "expected: " + LineSecondsText(plan.expectedSeconds) + " with the programmer's " +
                std::to_string(replies) + " replies at " + cost + " each (" + plan.replyFrom + ")\n";
    }
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

void TextReport::summary(const std::string&, const std::vector<PortOutcome>& ports) {
    clearBar();
    std::fprintf(m_out, "%s", SummaryTable(ports).c_str());
    std::fflush(m_out);
}

std::string SummaryTable(const std::vector<PortOutcome>& outcomes) {
    // Starts at 4, the length of the heading PORT, and grows with the longest port name:
    // /dev/ttyUSB0 has 12 characters, so RESULT begins after 14.
    std::size_t width = 4;
    for (const auto& outcome : outcomes) width = std::max(width, outcome.port.size());
    auto padded = [](std::string text, std::size_t size) {
        if (text.size() < size) text.resize(size, ' ');
        return text;
    };
    std::string table = padded("PORT", width + 2) + "RESULT  TIME     REASON\n";
    for (const auto& outcome : outcomes) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", outcome.seconds);
        const std::string text = time;
        // Exit code 0 alone counts as ok. The time is set flush right in 7 places: "12.5 s" has 6
        // characters and gets one blank in front, and a longer time is kept whole.
        table += padded(outcome.port, width + 2) + padded(outcome.exitCode == 0 ? "ok" : "FAILED", 8) +
                 std::string(text.size() < 7 ? 7 - text.size() : 0, ' ') + text + "  " + outcome.reason + "\n";
    }
    return table;
}

// ---- JSON --------------------------------------------------------------------------------

JsonReport::JsonReport(std::FILE* out) : m_out(out) {}

// Each line is flushed at once, so that a program at the other end of a pipe can follow the
// operation as it runs.
void JsonReport::line(const std::string& object) {
    std::fprintf(m_out, "%s\n", object.c_str());
    std::fflush(m_out);
}

void JsonReport::status(const std::string& text, bool heading) {
    line(std::string("{\"type\":\"status\",\"text\":") + JsonString(text) + ",\"heading\":" +
         (heading ? "true" : "false") + "}");
}

void JsonReport::message(const std::string& text) {
    line("{\"type\":\"message\",\"text\":" + JsonString(text) + "}");
}

void JsonReport::question(const std::string& text, bool answer) {
    line("{\"type\":\"question\",\"text\":" + JsonString(text) + ",\"answer\":" + (answer ? "true" : "false") +
         "}");
}

void JsonReport::progress(const Progress& p) {
    const int percent = Percent(p);
    // Writes a line only when the whole percentage or the caption changes, so a transfer whose
    // count just rises gives at most 101 lines for one caption, 0 to 100.
    if (percent == m_lastPercent && p.caption == m_lastCaption) return;
    m_lastPercent = percent;
    m_lastCaption = p.caption;
    line("{\"type\":\"progress\",\"caption\":" + JsonString(p.caption) + ",\"done\":" + std::to_string(p.done) +
         ",\"total\":" + std::to_string(p.total) + ",\"percent\":" + std::to_string(percent) +
         ",\"bytes_per_second\":" + std::to_string(Rate(p)) + ",\"seconds_left\":" +
         std::to_string(SecondsLeft(p)) + "}");
}

void JsonReport::progressEnded() {
    // Percent returns 0 to 100, so -1 matches nothing and the next transfer's first line is
    // written, even at 0.
    m_lastPercent = -1;
    m_lastCaption.clear();
}

void JsonReport::chipFound(const std::string& chip, const std::string& fuse) {
    line("{\"type\":\"chip\",\"name\":" + JsonString(chip) + ",\"fuse\":" + JsonString(fuse) + "}");
}

void JsonReport::note(const std::string& text) { line("{\"type\":\"note\",\"text\":" + JsonString(text) + "}"); }

// Prints nothing by itself. The text starts with a comma because result pastes it behind its own
// members.
void JsonReport::failedAt(const std::string& fileAddress, int fileLine) {
    m_failedAt = ",\"file_address\":" + JsonString(fileAddress) + ",\"file_line\":" + std::to_string(fileLine);
}

void JsonReport::failedStep(const std::string& step) { m_failedStep = ",\"failed_step\":" + JsonString(step); }

void JsonReport::comparison(const ImageComparison& comparison) {
    std::string list;
    // The std::string around the conditional is needed: adding the literal to a plain character
    // pointer would not compile.
    for (const ByteDifference& difference : comparison.differences)
        list += std::string(list.empty() ? "" : ",") + "{\"address\":\"" + HexText(difference.address, 4) +
                "\",\"file\":\"" + HexText(difference.file, 2) + "\",\"chip\":\"" + HexText(difference.chip, 2) + "\"}";
    m_comparison = ",\"compared\":" + std::to_string(comparison.compared) +
                   ",\"difference_count\":" + std::to_string(comparison.differences.size()) + ",\"differences\":[" +
                   list + "],\"diagnosis\":" + JsonString(DiagnosisText(comparison));
}

void JsonReport::counts(int passed, int failed) {
    m_counts = ",\"passed\":" + std::to_string(passed) + ",\"failed\":" + std::to_string(failed);
}

void JsonReport::slowLink(const std::string& text, double excessMs) {
    // Adding 0.5 before the cut rounds an excess of 0 or more to whole milliseconds: 2.6 gives 3,
    // 2.4 gives 2. The note goes out now, the number with the result.
    m_slowLink = ",\"slow_link_ms\":" + std::to_string(int(excessMs + 0.5));
    note(text);
}

// Reported twice: at once in a line of its own, and again in the result line, so a reader of
// either finds it.
void JsonReport::serialNumber(std::uint64_t number) {
    m_serial = ",\"serial\":" + std::to_string(number);
    line("{\"type\":\"serial\",\"number\":" + std::to_string(number) + "}");
}

namespace {
std::string Fixed3(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}
}  // namespace

void JsonReport::plan(const DryRunPlan& plan) {
    std::string steps, records, passes;
    for (const std::string& step : plan.steps) steps += (steps.empty() ? "" : ",") + JsonString(step);
    for (const PlannedRecord& record : plan.transfer.records)
        records += std::string(records.empty() ? "" : ",") + "{\"address\":\"" + HexText(record.address, 4) +
                   "H\",\"length\":" + std::to_string(record.length) + ",\"line\":" + std::to_string(record.line) + "}";
    // One buffer serves three values in turn: each pass's seconds, the plan's total, and the other
    // verify's seconds. What it holds when the object is closed must be the total.
    char seconds[32];
    for (const PlannedPass& pass : plan.passes) {
        std::snprintf(seconds, sizeof seconds, "%.3f", pass.seconds);
        passes += std::string(passes.empty() ? "" : ",") + "{\"name\":" + JsonString(pass.name) +
                  ",\"characters\":" + std::to_string(pass.characters) + ",\"seconds\":" + seconds +
                  ",\"replies\":" + std::to_string(pass.replies) +
                  ",\"expected_seconds\":" + Fixed3(pass.expectedSeconds) + "}";
    }
    std::snprintf(seconds, sizeof seconds, "%.3f", plan.seconds);
    std::string object = "{\"type\":\"plan\",\"command\":" + JsonString(plan.command) +
                         ",\"chip\":" + JsonString(plan.chip) + ",\"steps\":[" + steps + "]";
    // The file, serial and other-verify members are left out when they do not apply, instead of
    // being null, so a reader has to test for their presence.
    if (!plan.file.empty()) {
        object += ",\"file\":" + JsonString(plan.file) + ",\"records\":[" + records +
                  "],\"bytes\":" + std::to_string(plan.transfer.bytes) +
                  ",\"repeated_records\":" + std::to_string(plan.repeatedRecords);
        if (!plan.transfer.readingStops.empty())
            object += ",\"reading_stops\":" + JsonString(plan.transfer.readingStops) +
                      ",\"cut_short\":" + (plan.transfer.cutShort ? "true" : "false");
    }
    if (plan.serial) object += ",\"serial\":" + std::to_string(*plan.serial);
    if (plan.lastSerial) object += ",\"last_serial\":" + std::to_string(*plan.lastSerial);
    if (!plan.serialFrom.empty()) object += ",\"serial_file\":" + JsonString(plan.serialFrom);
    if (plan.otherVerify) {
        std::snprintf(seconds, sizeof seconds, "%.3f", plan.otherVerify->seconds);
        object += ",\"other_verify\":{\"name\":" + JsonString(plan.otherVerify->name) +
                  ",\"characters\":" + std::to_string(plan.otherVerify->characters) + ",\"seconds\":" + seconds +
                  ",\"replies\":" + std::to_string(plan.otherVerify->replies) +
                  ",\"expected_seconds\":" + Fixed3(plan.otherVerify->expectedSeconds) + "}";
        // Puts the total back, which the other verify has just overwritten; without this the
        // plan's "seconds" below would show that pass's time.
        std::snprintf(seconds, sizeof seconds, "%.3f", plan.seconds);
    }
    object += ",\"passes\":[" + passes + "],\"characters\":" + std::to_string(plan.characters) +
              ",\"seconds\":" + seconds + ",\"expected_seconds\":" + Fixed3(plan.expectedSeconds) +
              ",\"reply_ms\":" + Fixed3(plan.replySeconds * 1000) + ",\"reply_from\":" + JsonString(plan.replyFrom) +
              ",\"sent\":" + JsonString(plan.sent) + "}";
    line(object);
}

// members is pasted in as it is, so it must be valid JSON members already, without a comma in
// front or behind.
void JsonReport::record(const std::string& members) { line("{\"type\":\"record\"," + members + "}"); }

void JsonReport::summary(const std::string& command, const std::vector<PortOutcome>& ports) {
    // signal and serial appear only for a port that has them; ok is derived from the exit code and
    // so cannot disagree with it.
    std::string list;
    for (const auto& o : ports)
        list += std::string(list.empty() ? "" : ",") + "{\"port\":" + JsonString(o.port) +
                ",\"ok\":" + (o.exitCode == 0 ? "true" : "false") + ",\"exit_code\":" + std::to_string(o.exitCode) +
                ",\"reason\":" + JsonString(o.reason) +
                (o.signal.empty() ? "" : ",\"signal\":" + JsonString(o.signal)) + ",\"seconds\":" +
                std::to_string(o.seconds) + (o.serial ? ",\"serial\":" + std::to_string(*o.serial) : std::string()) +
                "}";
    line("{\"type\":\"summary\",\"command\":" + JsonString(command) + ",\"ports\":[" + list + "]}");
}

void JsonReport::result(const std::string& command, int exitCode, const std::string& reason) {
    // A detail that was not reported is an empty text here and adds nothing to the line.
    line("{\"type\":\"result\",\"command\":" + JsonString(command) + ",\"ok\":" + (exitCode == 0 ? "true" : "false") +
         ",\"exit_code\":" + std::to_string(exitCode) + ",\"reason\":" + JsonString(reason) + m_failedStep +
         m_failedAt + m_comparison + m_serial + m_slowLink + m_counts + "}");
    // Cleared so that a later result does not repeat this one's details.
    m_comparison.clear();
    m_serial.clear();
    m_slowLink.clear();
    m_failedAt.clear();
    m_failedStep.clear();
    m_counts.clear();
}

}  // namespace tolvik::cli
