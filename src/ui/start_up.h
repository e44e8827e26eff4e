#pragma once

#include <QStringList>

#include <memory>

#include "ui/tolvikmain.h"

namespace tolvik {

// The file named on the command line (`tolvik FILE.hex`, as the desktop opens a file with
// the program): the first argument after the program's name that is not an option, made
// absolute as the open dialog gives it. Empty when there is none.
QString StartFile(const QStringList& arguments);

// The production job named by `--job FILE`, made absolute; empty when there is none.
QString StartJob(const QStringList& arguments);

// Creates and shows the main window. A file named on the command line is loaded as Load
// loads it once the event loop runs, so that its messages come up over the window; a job
// named by --job opens in the production window beside it.
std::unique_ptr<TMainForm> StartMainWindow(const QStringList& arguments, MainFormParts parts = {});

}  // namespace tolvik
