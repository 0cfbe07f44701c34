#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop program's command line: vantrel-utility [FILE.rlog] [--port PORT] [--screen NAME].
namespace CommandLine {

enum class Action {
    Run,      // start the program with the options below
    Print,    // print output on standard output and exit 0 (--help, --version)
    Usage,    // print output (one line) on standard error and exit 2
};

struct Options {
    Action action = Action::Run;
    QString output;
    QString file;   // a raw log to open once start-up has finished
    QString port;   // stored as the serial port setting
    QString screen; // one of screenNames()
    bool selfTest = false;
};

// The names --screen accepts (the table of actions'), in the order the help text lists them.
QStringList screenNames();

// arguments[0] is the program. Options the Qt platform layer takes itself (-platform, -style ...)
// are accepted and left to it.
Options parse(const QStringList &arguments);

// The options as the root document reads them (keys file, port, screen; only those given).
QVariantMap toStartupMap(const Options &options);

} // namespace CommandLine
