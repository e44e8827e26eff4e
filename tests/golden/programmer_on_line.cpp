/*
 * Starts an emulator process and turns its growing transcript into the exchanges of one stretch at
 * a time. The same setup goes to the process and to the record that replays it, so both answer
 * alike. Each call of exchanges() opens the line itself, sends the end marker, closes the line and
 * then polls the transcript file until the record finds that session closed.
 */
#include "golden/programmer_on_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace tolvik::test {

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ProgrammerOnLine::ProgrammerOnLine(const ProgrammerSetup& setup, std::string link, std::string transcriptPath)
    : m_setup(setup), m_link(std::move(link)), m_transcriptPath(std::move(transcriptPath)), m_record(setup) {
    // The transcript and link paths given here are the ones exchanges() later reads and opens, so
    // they have to stay the same.
    std::vector<std::string> args{"--chip",         setup.chip, "--no-pace", "--transcript",
                                  m_transcriptPath, "--link",   m_link};
    for (const std::string& kind : setup.faults) args.insert(args.end(), {"--fault", kind});
    if (!setup.load.empty()) args.insert(args.end(), {"--load", setup.load});
    m_emulator = std::make_unique<EmulatorProcess>(TOLVIK_EMU_PATH, args);
}

std::string ProgrammerOnLine::exchanges() {
    const int line = ::open(m_link.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A partial write counts as a failure, since the record looks for the whole marker.
    const bool written = line >= 0 && ::write(line, kEndMarker.data(), kEndMarker.size()) == ssize_t(kEndMarker.size());
    // The close has to come before the polling below: take() gives nothing until the session with
    // the marker has ended.
    if (line >= 0) ::close(line);
    if (!written) {
        ADD_FAILURE() << "cannot send the end marker to " << m_link;
        return "(not heard)\n";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string exchanges;
    // The file is read whole each time; the record remembers how far it has got, and a round that
    // returns false uses up nothing.
    while (!m_record.take(FileText(m_transcriptPath), exchanges)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "tolvik-emu at " << m_link << " did not hear the end marker";
            return "(not heard)\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exchanges;
}

}  // namespace tolvik::test
