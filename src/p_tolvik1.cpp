// The program module: start-up only. No settings, no arguments, no port until the user
// picks one.
#include <QApplication>

#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name the desktop shows for the program (and the window class of the .desktop entry).
    QApplication::setApplicationName(QStringLiteral("TOLVIK"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    QApplication::setWindowIcon(QIcon(tolvik::RenderSvg(QStringLiteral(":/tolvik/icon.svg"), QSize(64, 64))));

    // Created first, so it is the main window; it creates the hidden progress dialog Form1.
    tolvik::TMainForm MainForm;
    MainForm.show();
    return app.exec();
}
