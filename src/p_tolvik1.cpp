// The program module: start-up only. No settings and no port until the user picks one;
// the one argument taken is a HEX file to load, as the desktop passes a file it opens.
#include <QApplication>

#include "ui/speed_button.h"
#include "ui/start_up.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name the desktop shows for the program (and the window class of the .desktop entry).
    QApplication::setApplicationName(QStringLiteral("TOLVIK"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    QApplication::setWindowIcon(QIcon(tolvik::RenderSvg(QStringLiteral(":/tolvik/icon.svg"), QSize(64, 64))));

    // Created first, so it is the main window; it creates the hidden progress dialog Form1.
    const auto MainForm = tolvik::StartMainWindow(QApplication::arguments());
    return app.exec();
}
