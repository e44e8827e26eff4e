#pragma once

#include <QStringList>

#include <string>

namespace tolvik {

// What `tolvik` is asked to do by its command line: open the window (with a file to load
// or without), or print its help or its version and end. Help and version need no display
// and open no window, so they are decided before Qt looks for one.
enum class StartRequest { Window, Help, Version };

// `arguments` as the program got them, its own name first and Qt's options still in them.
// -h and --help, -V and --version are taken as single-dash words are by Qt (-help and
// -version too), so that Qt's -stylesheet is no help; after "--" they name a file.
StartRequest StartRequestOf(const QStringList& arguments);

// The --help text.
std::string StartHelpText();

}  // namespace tolvik
