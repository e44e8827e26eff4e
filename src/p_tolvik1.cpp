// SPDX-License-Identifier: GPL-3.0-or-later
// The program module: start-up only. No settings and no port until the user picks one;
// the one argument taken is a HEX file to load, as the desktop passes a file it opens.
#include <QApplication>

#include <cstdio>

#include "ui/speed_button.h"
#include "ui/start_options.h"
#include "ui/start_up.h"

int main(int argc, char** argv) {
    // Help and version are answered before the application object exists: that is what
    // looks for a display, and a terminal without one (a server, a package build) must
    // still get them, and a desktop must not get a window for them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    switch (tolvik::StartRequestOf(arguments)) {
    case tolvik::StartRequest::Help: std::fputs(tolvik::StartHelpText().c_str(), stdout); return 0;
    case tolvik::StartRequest::Version: std::printf("tolvik %s\nQt %s\n", TOLVIK_VERSION, qVersion()); return 0;
    case tolvik::StartRequest::Window: break;
    }

    QApplication app(argc, argv);
    // The name the desktop shows for the program (and the window class of the .desktop entry).
    QApplication::setApplicationName(QStringLiteral("TOLVIK"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvik"));
    QApplication::setWindowIcon(QIcon(tolvik::RenderSvg(QStringLiteral(":/tolvik/icon.svg"), QSize(64, 64))));

    // Created first, so it is the main window; it creates the hidden progress dialog Form1.
    const auto MainForm = tolvik::StartMainWindow(QApplication::arguments());
    return app.exec();
}
