// Renders the production window as an operator sees it after three parts of a job, into
// the PNG named on the command line: the real main window and its production window
// against tolvik-emu, the first part on a chip that fails its verify, the next two on a
// good one. scripts/screenshot runs it under Xvfb for docs/production-window.png.
#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/emulator_process.h"
#include "ui/file_dialogs.h"
#include "ui/production_window.h"
#include "ui/tolvikmain.h"

namespace {

using namespace tolvik;

// The boxes and dialogs of a session without a user.
class Unattended : public Messages, public FileDialogs, public ErrorBox {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
    std::optional<std::string> openHexFile() override { return std::nullopt; }
    std::optional<std::string> saveHexFile() override { return std::nullopt; }
    void showError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TOLVIK"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXAMPLE.hex OUTPUT.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const auto at = [&dir](const char* name) { return dir.filePath(QLatin1String(name)).toStdString(); };
    const std::string text = ReadText(argv[1]);
    std::ofstream(at("blink.hex"), std::ios::binary) << text;
    const std::string sha =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
    std::ofstream(at("line.toml")) << "chip = \"AT89C2051\"\ncommand = \"write\"\nstore = \"parts.db\"\n"
                                   << "[firmware]\nfile = \"blink.hex\"\nsha256 = \"" << sha << "\"\n"
                                   << "[serial]\naddress = 0x7FC\nlength = 4\nformat = \"le\"\n"
                                   << "counter = \"bench-1\"\nstart = 24001\n";
    const std::string line = at("com1");
    qputenv("TOLVIK_COM1", QByteArray::fromStdString(line));

    Unattended session;
    TMainForm form(MainFormParts{&session, &session, &session, nullptr});
    form.show();
    form.openJob(at("line.toml"));
    ProductionWindow& window = *form.productionWindow();
    {
        test::EmulatorProcess faulty(
            TOLVIK_EMU_PATH, {"--chip", "AT89C2051", "--no-pace", "--link", line, "--fault", "verify-mismatch=0013"});
        if (faulty.device().empty()) return 1;
        window.startButton->click();
    }
    test::EmulatorProcess good(TOLVIK_EMU_PATH, {"--chip", "AT89C2051", "--no-pace", "--link", line});
    if (good.device().empty()) return 1;
    window.startButton->click();
    window.startButton->click();

    // Let the window system lay it out and paint it once before the grab.
    QTimer::singleShot(500, &app, &QApplication::quit);
    app.exec();
    return window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
