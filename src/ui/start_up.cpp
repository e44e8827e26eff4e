#include "ui/start_up.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

namespace tolvik {

QString StartFile(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("an Intel HEX file to load"));
    parser.parse(arguments);  // an option the program does not know names no file
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty() || files.constFirst().isEmpty()) return {};
    return QFileInfo(files.constFirst()).absoluteFilePath();
}

std::unique_ptr<TMainForm> StartMainWindow(const QStringList& arguments, MainFormParts parts) {
    auto form = std::make_unique<TMainForm>(parts);
    form->show();
    const QString file = StartFile(arguments);
    if (!file.isEmpty()) {
        TMainForm* window = form.get();
        QTimer::singleShot(0, window, [window, file] { window->guarded([&] { window->loadFile(file.toStdString()); }); });
    }
    return form;
}

}  // namespace tolvik
