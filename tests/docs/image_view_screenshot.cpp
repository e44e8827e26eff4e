// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the image view as a user sees it after a verify that failed and the read back
// that followed, into the PNG named on the command line: the real window and its view
// against tolvik-emu, whose chip holds the example program with a few bytes spoilt.
// scripts/screenshot runs it under Xvfb for docs/image-view.png.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "support/emulator_process.h"
#include "support/skip_ahead_clock.h"
#include "ui/file_dialogs.h"
#include "ui/image_window.h"
#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace {

using namespace tolvik;

// The boxes and dialogs of a session without a user: boxes go unseen, dialogs answer from
// the paths given.
class Unattended : public Messages, public FileDialogs, public ErrorBox {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
    std::optional<std::string> openHexFile() override { return open; }
    std::optional<std::string> saveHexFile() override { return std::nullopt; }
    void showError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    std::string open;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Intel HEX text with the data byte `index` of its record at `address` changed to `value`.
std::string Spoilt(std::string text, const std::string& address, int index, int value) {
    const std::size_t at = text.find(address + "00");
    if (at == std::string::npos) return text;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value);
    text.replace(at + 6 + 2 * std::size_t(index), 2, digits);  // the checksum is left: nobody reads it
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXAMPLE.hex OUTPUT.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("blink.hex")).toStdString();
    const std::string chip = dir.filePath(QStringLiteral("chip.hex")).toStdString();
    const std::string text = ReadText(argv[1]);
    std::ofstream(file, std::ios::binary) << text;
    std::string spoilt = Spoilt(text, "0013", 2, 0xE0);  // E9: a bit still 0
    spoilt = Spoilt(spoilt, "0023", 5, 0xA7);            // A3: a bit still 1
    spoilt = Spoilt(spoilt, "0062", 4, 0x82);            // C3
    std::ofstream(chip, std::ios::binary) << spoilt;

    test::EmulatorProcess emu(TOLVIK_EMU_PATH, {"--chip", "AT89C2051", "--no-pace", "--load", chip});
    if (emu.device().empty()) return 1;
    Unattended session;
    test::SkipAheadClock clock;
    TMainForm form(MainFormParts{&session, &session, &session, &clock});
    form.link().setComDevice(1, emu.device());
    form.ComportBox->setCurrentIndex(0);
    emit form.ComportBox->activated(0);
    form.cpubox->setCurrentIndex(1);  // AT89C2051
    emit form.cpubox->activated(1);
    session.open = file;
    form.Loadbutton->click();

    form.verifybutton->click();
    form.ImageView1->trigger();
    ImageWindow& view = *form.imageWindow();
    view.readBackButton->click();
    view.nextButton->click();

    // Let the window system lay it out and paint it once before the grab.
    QTimer::singleShot(500, &app, &QApplication::quit);
    app.exec();
    return view.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
