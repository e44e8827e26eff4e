// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a shown window: from the moment the program's process is started to the
// first paint of its main window, through the same start-up as the program's own. Each
// run is a fresh process (a copy of this one started with --shown-child), so loading Qt
// and the window's pictures is counted as a user waits for it.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QIcon>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Prints the time of the window's first paint and ends the program.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::printf("%lld\n", static_cast<long long>(NowNs()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }

private:
    bool m_seen = false;
};

int ShownChild(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TOLVIK"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    QApplication::setWindowIcon(QIcon(tolvik::RenderSvg(QStringLiteral(":/tolvik/icon.svg"), QSize(64, 64))));
    tolvik::TMainForm MainForm;
    FirstPaint firstPaint;
    MainForm.installEventFilter(&firstPaint);
    MainForm.show();
    return app.exec();
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

void BM_StartupToShownWindow(benchmark::State& state) {
    const std::string self = SelfPath();
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const std::int64_t started = NowNs();
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(self.c_str(), self.c_str(), "--shown-child", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (line.empty()) {
            state.SkipWithError("the window was never painted");
            return;
        }
        state.SetIterationTime(static_cast<double>(std::atoll(line.c_str()) - started) / 1e9);
    }
}
BENCHMARK(BM_StartupToShownWindow)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--shown-child") == 0) return ShownChild(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
