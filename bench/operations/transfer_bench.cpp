// SPDX-License-Identifier: GPL-3.0-or-later
// Program, verify and read of a full AT89C55 (20480 bytes) through the real window
// against tolvik-emu at the line's own pace. Each is reported as the ratio of its time to
// the time the line itself needs for the characters exchanged, both ways counted
// (0.5208 ms each at 19200 8N1): 1.00 would mean no time lost anywhere but on the wire.
//
//   transfer_bench [path of tolvik-emu]
//   transfer_bench --device DEVICE --chip-index N --file FILE.hex [program|verify|read]...
//
// The second form runs the transfers named (all three when none is) through the window
// against a virtual programmer that is already running (bench/host_ratios.py times them
// from that programmer's transcript, beside the reference host) and prints each one's
// processor time.
#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>

#include "support/emulator_process.h"
#include "support/emulator_transcript.h"
#include "ui/file_dialogs.h"
#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace {

constexpr double kCharMs = 10.0 / 19200.0 * 1000.0;  // 0.5208 ms

class Answers : public tolvik::Messages, public tolvik::FileDialogs, public tolvik::ErrorBox {
public:
    void showMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    bool askYesNo(const std::string&) override { return true; }
    std::optional<std::string> openHexFile() override { return open; }
    std::optional<std::string> saveHexFile() override { return save; }
    void showError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    std::string open, save;
};

// Characters in the transcript so far, both directions.
std::size_t CharactersIn(const std::string& transcript) {
    const tolvik::test::Transcript t = tolvik::test::ReadTranscript(transcript);
    return t.received.size() + t.sent.size();
}

// Waits until the transcript has stopped growing: the last characters are in.
std::size_t SettledCharacters(const std::string& transcript) {
    std::size_t last = CharactersIn(transcript);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t now = CharactersIn(transcript);
        if (now == last) return now;
        last = now;
    }
}

std::string FullChipFile() {
    std::string text;
    for (unsigned start = 0; start < 0x5000; start += 16) {
        char head[16];
        std::snprintf(head, sizeof head, ":10%04X00", start);
        text += head;
        unsigned sum = 0x10 + (start >> 8) + (start & 0xFF);
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned byte = (start + k) * 13 % 251;
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", byte);
            text += pair;
            sum += byte;
        }
        char check[5];
        std::snprintf(check, sizeof check, "%02X\r\n", (256 - sum % 256) % 256);
        text += check;
    }
    return text + ":00000001FF\r\n";
}

double ProcessorSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The three transfers through the window on `device`, each followed by a quiet spell
// that marks its end in the programmer's transcript.
int RunAgainst(const std::string& device, int chipIndex, const std::string& hexFile,
               const std::vector<std::string>& which) {
    const std::string save = "/tmp/tolvik-transfer-bench-" + std::to_string(::getpid()) + ".hex";
    Answers answers;
    answers.open = hexFile;
    answers.save = save;
    tolvik::TMainForm form(tolvik::MainFormParts{&answers, &answers, &answers, nullptr});
    form.link().setComDevice(1, device);
    form.ComportBox->setCurrentIndex(0);
    form.ComportBoxChange();
    form.cpubox->setCurrentIndex(chipIndex);
    form.cpuboxChange();
    form.Loadbutton->click();
    const std::pair<const char*, tolvik::SpeedButton*> runs[] = {
        {"program", form.progbutton}, {"verify", form.verifybutton}, {"read", form.readbutton}};
    int status = 0;
    for (const auto& [name, button] : runs) {
        if (!which.empty() && std::find(which.begin(), which.end(), name) == which.end())
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double cpu = ProcessorSeconds();
        const auto started = std::chrono::steady_clock::now();
        button->click();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const bool ok = button == form.readbutton ? std::ifstream(save).good() : form.statusLine(1) == "Pass.";
        if (!ok) status = 1;
        std::printf("%s %.6f %.6f %s\n", name, seconds, ProcessorSeconds() - cpu, ok ? "ok" : "failed");
        std::fflush(stdout);
    }
    std::remove(save.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::string(argv[1]) == "--device") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunAgainst(argv[2], std::atoi(argv[4]), argv[6], std::vector<std::string>(argv + 7, argv + argc));
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::string emulator = argc > 1 ? argv[1] : TOLVIK_EMU_PATH;
    const std::string folder = "/tmp/tolvik-transfer-bench-" + std::to_string(::getpid());
    if (std::system(("mkdir -p " + folder).c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", folder.c_str());
        return 1;
    }
    const std::string hexFile = folder + "/full.hex";
    const std::string transcript = folder + "/transcript.txt";
    std::ofstream(hexFile, std::ios::binary) << FullChipFile();

    tolvik::test::EmulatorProcess emu(emulator, {"--chip", "AT89C55", "--transcript", transcript});
    if (emu.device().empty()) {
        std::fprintf(stderr, "tolvik-emu did not start\n");
        return 1;
    }

    Answers answers;
    answers.open = hexFile;
    answers.save = folder + "/read.hex";
    tolvik::TMainForm form(tolvik::MainFormParts{&answers, &answers, &answers, nullptr});
    form.link().setComDevice(1, emu.device());
    form.ComportBox->setCurrentIndex(0);
    form.ComportBoxChange();
    form.cpubox->setCurrentIndex(5);  // AT89C55
    form.cpuboxChange();
    form.Loadbutton->click();

    std::printf("%-8s %10s %12s %12s %7s  %s\n", "", "seconds", "characters", "line s", "ratio", "result");
    std::fflush(stdout);
    const std::pair<const char*, tolvik::SpeedButton*> runs[] = {
        {"program", form.progbutton}, {"verify", form.verifybutton}, {"read", form.readbutton}};
    for (const auto& [name, button] : runs) {
        const std::size_t before = SettledCharacters(transcript);
        const auto started = std::chrono::steady_clock::now();
        button->click();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::size_t characters = SettledCharacters(transcript) - before;
        const double lineSeconds = static_cast<double>(characters) * kCharMs / 1000.0;
        // The read writes no heading: its result is the file it saved.
        const std::string result = button == form.readbutton
                                       ? (std::ifstream(answers.save).good() ? "saved" : "not saved")
                                       : form.statusLine(1);
        std::printf("%-8s %10.2f %12zu %12.2f %7.3f  %s\n", name, seconds, characters, lineSeconds,
                    seconds / lineSeconds, result.c_str());
        std::fflush(stdout);
    }
    if (std::system(("rm -rf " + folder).c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
    return 0;
}
