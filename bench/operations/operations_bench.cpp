// SPDX-License-Identifier: GPL-3.0-or-later
// The device operations as the user runs them: the real main window (offscreen), its
// serial link and the system clock, against tolvik-emu on a pseudo-terminal at the line's
// pace. Each run is timed against the line time of the characters it exchanged (both
// ways, 520.8 us each at 19200 8N1), counted from the emulator's transcript.
//
// Figures, as counters: ratio_to_line and characters for the transfers; core_percent for
// the processor time of a wait; peak_rss_mib for the memory of a full read.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/chip_table.h"
#include "hexfile/hex_writer.h"
#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "ui/file_dialogs.h"
#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace {

using tolvik::BuiltInChips;

constexpr double kLineCharSeconds = 10.0 / 19200;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmHWM or VmRSS of this process, in MiB.
double StatusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return 0;
}

// Counts the characters of a transcript, both directions.
std::size_t TranscriptCharacters(const std::string& path) {
    const tolvik::test::Transcript t = tolvik::test::ReadTranscript(path);
    return t.received.size() + t.sent.size();
}

class Answers : public tolvik::Messages, public tolvik::FileDialogs, public tolvik::ErrorBox {
public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    bool askYesNo(const std::string&) override { return true; }
    std::optional<std::string> openHexFile() override { return openPath; }
    std::optional<std::string> saveHexFile() override { return savePath; }
    void showError(const std::string& text) override { shown.push_back("error: " + text); }

    std::vector<std::string> shown;
    std::string openPath;
    std::string savePath;
};

std::string Folder() {
    static const std::string folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("tolvik-operations-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f.string();
    }();
    return folder;
}

// A whole chip of random bytes as a HEX file.
std::string ChipFile(int chip) {
    auto image = std::make_unique<tolvik::MemoryImage>();
    std::mt19937 random(static_cast<unsigned>(chip) + 1);
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = random() & 0xFF;
    const std::string path = Folder() + "/chip" + std::to_string(chip) + ".hex";
    tolvik::WriteHexFile(path, *image, static_cast<std::uint16_t>(BuiltInChips().at(chip)->readEnd));
    return path;
}

// The window on COM1, with a tolvik-emu holding `chip` behind it.
class Session {
public:
    Session(int chip, std::vector<std::string> extra) {
        m_transcript = Folder() + "/transcript.txt";
        std::vector<std::string> args{"--chip", std::string(BuiltInChips().at(chip)->name), "--transcript",
                                      m_transcript};
        args.insert(args.end(), extra.begin(), extra.end());
        m_file = ChipFile(chip);
        args.push_back("--load");
        args.push_back(m_file);
        m_emu = std::make_unique<tolvik::test::EmulatorProcess>(TOLVIK_EMU_PATH, args);
        answers.openPath = m_file;
        answers.savePath = Folder() + "/read.hex";
        form = std::make_unique<tolvik::TMainForm>(tolvik::MainFormParts{&answers, &answers, &answers, nullptr});
        form->link().setComDevice(1, m_emu->device());
        choose(form->ComportBox, 0);
        choose(form->cpubox, chip);
        form->Loadbutton->click();
    }
    ~Session() {
        form.reset();
        m_emu.reset();
    }

    bool ready() const { return !m_emu->device().empty() && form->link().isOpen(); }
    std::size_t characters() const { return TranscriptCharacters(m_transcript); }
    std::string result() const { return form->statusLine(1); }

    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    Answers answers;
    std::unique_ptr<tolvik::TMainForm> form;

private:
    std::string m_transcript;
    std::string m_file;
    std::unique_ptr<tolvik::test::EmulatorProcess> m_emu;
};

enum class Transfer { Program, Verify, Read };

const char* Name(Transfer t) { return t == Transfer::Program ? "program" : t == Transfer::Verify ? "verify" : "read"; }

// One transfer of one whole chip. Program and verify must end in "Pass.", the read in a
// saved file; anything else is reported as the benchmark's error.
void RunTransfer(benchmark::State& state, int chip, Transfer transfer, std::vector<std::string> emuArgs,
                 double target, const std::string& how) {
    for (auto _ : state) {
        state.PauseTiming();
        Session session(chip, emuArgs);
        if (!session.ready()) {
            state.SkipWithError("the virtual programmer or the port did not start");
            return;
        }
        auto* button = transfer == Transfer::Program ? session.form->progbutton
                       : transfer == Transfer::Verify ? session.form->verifybutton
                                                      : session.form->readbutton;
        std::filesystem::remove(session.answers.savePath);
        const std::size_t before = session.characters();
        state.ResumeTiming();
        const double start = Now();
        button->click();
        const double took = Now() - start;
        state.PauseTiming();
        // The last characters the program sent may still be on their way into the transcript.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool passed = transfer == Transfer::Read ? std::filesystem::exists(session.answers.savePath)
                                                       : session.result() == "Pass.";
        if (!passed) {
            state.SkipWithError(("no success: " + session.result()).c_str());
            return;
        }
        const std::size_t characters = session.characters() - before;
        state.counters["ratio_to_line"] = took / (static_cast<double>(characters) * kLineCharSeconds);
        state.counters["characters"] = static_cast<double>(characters);
        state.counters["target_ratio"] = target;
        state.SetIterationTime(took);
        state.ResumeTiming();
    }
    state.SetLabel(std::string(Name(transfer)) + " " + std::string(BuiltInChips().at(chip)->name) + ", " + how);
}

void RegisterTransfers() {
    // Every chip size once: 1, 2, 4, 8, 12 and 20 KiB.
    const int sizes[] = {0, 1, 2, 4, 7, 5};
    for (Transfer t : {Transfer::Program, Transfer::Verify, Transfer::Read}) {
        for (int chip : sizes) {
            const std::string name =
                std::string("BM_") + Name(t) + "_" + std::string(BuiltInChips().at(chip)->name) + "_line_pace";
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                RunTransfer(s, chip, t, {}, 1.05, "line pace");
            })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        }
    }
    // An adapter's latency timer: 16 ms by default, 1 ms when the low-latency request is
    // honoured. The smallest chip is enough to show what the request is worth.
    for (Transfer t : {Transfer::Program, Transfer::Verify, Transfer::Read}) {
        for (int latency : {1, 16}) {
            const std::string name = std::string("BM_") + Name(t) + "_AT89C1051_latency_" + std::to_string(latency) + "ms";
            const std::string how = latency == 1 ? "16 ms adapter with the low-latency request honoured (1 ms)"
                                                 : "16 ms adapter without the low-latency request";
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                RunTransfer(s, 0, t, {"--latency", std::to_string(latency)}, 0, how);
            })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        }
    }
}

// The blank check waits 200 ticks (11 s) for a programmer that never answers: the
// processor time this process spends meanwhile, as a share of one core.
void BM_BlankCheckWaitingOnASilentProgrammer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Session session(5, {"--fault", "silent"});
        if (!session.ready()) {
            state.SkipWithError("the virtual programmer or the port did not start");
            return;
        }
        state.ResumeTiming();
        const double cpu = CpuSeconds();
        const double start = Now();
        session.form->blankbutton->click();
        const double took = Now() - start;
        const double used = CpuSeconds() - cpu;
        state.PauseTiming();
        state.counters["core_percent"] = 100.0 * used / took;
        state.SetIterationTime(took);
        state.ResumeTiming();
    }
    state.SetLabel("processor time while a blank check waits on a silent programmer");
}
BENCHMARK(BM_BlankCheckWaitingOnASilentProgrammer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The peak resident memory of the program while it reads a whole AT89C55 (20 KiB) and
// saves it; the peak is measured from a fresh start of the count just before the read.
void BM_PeakMemoryOfAFullAT89C55Read(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Session session(5, {"--no-pace"});
        if (!session.ready()) {
            state.SkipWithError("the virtual programmer or the port did not start");
            return;
        }
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts VmHWM at the current size
        const double before = StatusMiB("VmRSS:");
        state.ResumeTiming();
        const double start = Now();
        session.form->readbutton->click();
        const double took = Now() - start;
        state.PauseTiming();
        if (!std::filesystem::exists(session.answers.savePath)) {
            state.SkipWithError("the read saved no file");
            return;
        }
        state.counters["peak_rss_mib"] = StatusMiB("VmHWM:");
        state.counters["rss_before_mib"] = before;
        state.SetIterationTime(took);
        state.ResumeTiming();
    }
    state.SetLabel("peak resident memory of the program during a full AT89C55 read and save");
}
BENCHMARK(BM_PeakMemoryOfAFullAT89C55Read)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    RegisterTransfers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
