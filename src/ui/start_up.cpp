/*
 * Turns the command line into a shown main window with its first work queued. Each lookup parses
 * the arguments afresh, and an empty result means there is nothing to queue.
 */
#include "ui/start_up.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

namespace tolvik {

namespace {

// Shared by both lookups. The value name makes the option consume the next word: in `tolvik --job
// a.toml b.hex` only b.hex is left as positional.
const QCommandLineOption kJob(QStringList{QStringLiteral("job")}, QStringLiteral("a production job to open"),
                              QStringLiteral("FILE"));

QString Absolute(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath(); }

}  // namespace

QString StartFile(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("a firmware file to load"));
    parser.addOption(kJob);   // its FILE is no firmware file
    parser.parse(arguments);  // an option the program does not know names no file
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) return {};
    return Absolute(files.constFirst());
}

QString StartJob(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption(kJob);
    parser.parse(arguments);
    // If --job is repeated, the last value counts.
    return Absolute(parser.value(kJob));
}

std::unique_ptr<TMainForm> StartMainWindow(const QStringList& arguments, MainFormParts parts) {
    auto form = std::make_unique<TMainForm>(parts);
    form->show();
    TMainForm* window = form.get();
    const QString file = StartFile(arguments);
    // The lambda copies the path because this function has returned by the time it runs; with the
    // window as context, it is dropped if the window is destroyed first.
    if (!file.isEmpty())
        QTimer::singleShot(0, window, [window, file] { window->guarded([&] { window->loadFile(file.toStdString()); }); });
    const QString job = StartJob(arguments);
    if (!job.isEmpty())
        QTimer::singleShot(0, window, [window, job] { window->guarded([&] { window->openJob(job.toStdString()); }); });
    return form;
}

}  // namespace tolvik
