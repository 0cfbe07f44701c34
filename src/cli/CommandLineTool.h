#pragma once

// The `vantrel` command line: finds the command ("log info", "device set", ...), parses its
// options with a parser of its own, prints help, and runs it.
//
// Exit codes: 0 success, 1 failure (one line on standard error naming the cause), 2 usage error.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Console;

namespace Cli {

enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
};

class CommandContext {
public:
    CommandContext(const QString &command, QCommandLineParser &parser, Console &console)
        : command(command)
        , parser(parser)
        , console(console)
    {
    }

    const QString command;
    QCommandLineParser &parser;
    Console &console;

    QStringList arguments() const { return parser.positionalArguments(); }
    bool json() const { return parser.isSet(QStringLiteral("json")); }
    QString value(const QString &option) const { return parser.value(option); }
    bool isSet(const QString &option) const { return parser.isSet(option); }

    // Reports a usage error and returns ExitUsage.
    int usage(const QString &message) const;
    // Reports a failure and returns ExitFailure.
    int fail(const QString &message) const;
};

struct CommandDefinition {
    QString name; // "log info"
    QString synopsis; // the arguments after the options: "FILE.rlog"
    QString summary; // one line for the command list
    QString details; // more text for the command's own help (may be empty)
    int minArguments = 0;
    int maxArguments = 0;
    bool json = false; // offers --json
    std::function<void(QCommandLineParser &)> options;
    std::function<int(CommandContext &)> run;
};

class CommandLineTool {
public:
    explicit CommandLineTool(Console &console);

    // arguments[0] is the program; returns the exit code.
    int run(const QStringList &arguments);

    QString overallHelp() const;
    QString commandHelp(const CommandDefinition &definition) const;
    const QList<CommandDefinition> &commands() const { return m_commands; }

private:
    const CommandDefinition *find(const QStringList &words, int *consumed) const;
    QString groupHelp(const QString &group) const;
    bool isGroup(const QString &word) const;

    Console &m_console;
    QList<CommandDefinition> m_commands;
};

// Each family of commands adds its definitions.
void addPortCommands(QList<CommandDefinition> &commands);
void addDeviceCommands(QList<CommandDefinition> &commands);
void addSessionCommands(QList<CommandDefinition> &commands);
void addLogCommands(QList<CommandDefinition> &commands);
void addFirmwareCommands(QList<CommandDefinition> &commands);
void addCaptureCommands(QList<CommandDefinition> &commands);
void addRecordingCommands(QList<CommandDefinition> &commands);
void addLinkCommands(QList<CommandDefinition> &commands);
void addStoreCommands(QList<CommandDefinition> &commands);
void addRoundCommands(QList<CommandDefinition> &commands);

} // namespace Cli
