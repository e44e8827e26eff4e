/*
 * Rewrites a run's output so that two runs of the same case give equal text. Fixed placeholders
 * replace the temporary folder, terminal numbers, random file names and times, and with two or
 * more ports the lines are then regrouped port by port. The folder is replaced first, in the text
 * and in the port names alike, because the grouping recognises a line by its port name at the
 * start.
 */
#include "golden/output_normalisation.h"

#include <regex>
#include <sstream>

namespace tolvik::test {

namespace {

// The port a line of several ports' output belongs to, or -1: "PORT: ..." as text,
// {"port":"PORT",...} as JSON.
int PortOfLine(const std::string& line, const std::vector<std::string>& ports) {
    // The delimiter after the name is part of the match, so port "/x/com1" does not claim a line
    // of "/x/com10". When no port fits, the line counts as common output.
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (line.starts_with(ports[i] + ": ") || line.starts_with("{\"port\":\"" + ports[i] + "\","))
            return static_cast<int>(i);
    return -1;
}

// The ports' lines of `text` put together port by port at the place of the first of them.
std::string GroupedByPort(const std::string& text, const std::vector<std::string>& ports) {
    std::vector<std::string> before, after;
    std::vector<std::vector<std::string>> ofPort(ports.size());
    std::istringstream in(text);
    bool seen = false;
    for (std::string line; std::getline(in, line);) {
        const int port = PortOfLine(line, ports);
        if (port >= 0) {
            ofPort[std::size_t(port)].push_back(line);
            seen = true;
        } else {
            (seen ? after : before).push_back(line);
        }
    }
    std::string grouped;
    for (const auto& line : before) grouped += line + "\n";
    for (const auto& lines : ofPort)
        for (const auto& line : lines) grouped += line + "\n";
    for (const auto& line : after) grouped += line + "\n";
    // Each line was given a newline above, so one is taken off again when `text` did not end with
    // one.
    if (!text.empty() && !text.ends_with('\n')) grouped.pop_back();
    return grouped;
}

}  // namespace

std::string ReplacedAll(std::string text, const std::string& what, const std::string& with) {
    // An empty `what` would be found at every position and the loop would never end.
    if (what.empty()) return text;
    // The search resumes behind the inserted text, so a `with` that contains `what` is not
    // replaced again.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

std::string Normalised(std::string text, const RunPlaces& places) {
    std::vector<std::string> ports;
    for (const std::string& port : places.ports) ports.push_back(ReplacedAll(port, places.folder, "$DIR"));
    text = ReplacedAll(text, places.folder, "$DIR");
    static const std::regex device("/dev/pts/[0-9]+");
    static const std::regex privateFile("tolvik-cli-[A-Za-z0-9]{6}");
    static const std::regex jsonTimes("\"(bytes_per_second|seconds_left|seconds)\":[0-9.]+");
    static const std::regex portTime("\\([0-9]+\\.[0-9] s\\)");
    // The padding before the number is matched outside $1, so "ok" followed by 9.8 s and by 12.3 s
    // come out with the same width.
    static const std::regex tableTime("(  (ok      |FAILED  )) *[0-9]+\\.[0-9] s  ");
    text = std::regex_replace(text, device, "/dev/pts/N");
    text = std::regex_replace(text, privateFile, "tolvik-cli-XXXXXX");
    text = std::regex_replace(text, jsonTimes, "\"$1\":#");
    // With fewer than two ports, the times in brackets and in the table stay as printed and no
    // line is moved.
    if (ports.size() < 2) return text;
    text = std::regex_replace(text, portTime, "(#.# s)");
    text = std::regex_replace(text, tableTime, "$1  #.# s  ");
    return GroupedByPort(text, ports);
}

}  // namespace tolvik::test
