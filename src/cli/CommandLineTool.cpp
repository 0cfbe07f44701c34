/*
 * Turns an argument list into one call of a command's run function and hands back an exit code.
 * The constructor fills a command table, and run() looks the leading words up in it, sets up a
 * parser from the definition found, parses the remaining words, and checks for help and for the
 * argument count before the command starts. The help texts are built from the same table, so a
 * definition added there shows up in lookup and help alike.
 */
#include "CommandLineTool.h"

#include "Console.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace Cli {

// Returns the exit code so that a caller can report and leave in one statement, as run() does for
// parse errors and wrong argument counts.
int CommandContext::usage(const QString &message) const
{
    console.error(message);
    console.note(QStringLiteral("Try 'vantrel %1 --help'.").arg(command));
    return ExitUsage;
}

int CommandContext::fail(const QString &message) const
{
    console.error(message);
    return ExitFailure;
}

// The order of these calls is the order of the lines in the help lists. If two definitions share a
// name, find() returns the earlier one.
CommandLineTool::CommandLineTool(Console &console)
    : m_console(console)
{
    addPortCommands(m_commands);
    addDeviceCommands(m_commands);
    addSessionCommands(m_commands);
    addRoundCommands(m_commands);
    addLogCommands(m_commands);
    addFirmwareCommands(m_commands);
    addCaptureCommands(m_commands);
    addRecordingCommands(m_commands);
    addLinkCommands(m_commands);
    addStoreCommands(m_commands);
}

// The result points into m_commands, so it is valid while that list stays unchanged. On no match
// the result is null and *consumed is left untouched. For "ports X" the pair "ports X" fails
// first, then "ports" matches with *consumed = 1.
const CommandDefinition *CommandLineTool::find(const QStringList &words, int *consumed) const
{
    // Two-word commands first ("device info"), then one-word ones ("ports").
    if (words.size() >= 2) {
        const QString two = words[0] + QLatin1Char(' ') + words[1];
        for (const CommandDefinition &definition : m_commands) {
            if (definition.name == two) {
                *consumed = 2;
                return &definition;
            }
        }
    }
    if (!words.isEmpty()) {
        for (const CommandDefinition &definition : m_commands) {
            if (definition.name == words[0]) {
                *consumed = 1;
                return &definition;
            }
        }
    }
    return nullptr;
}

bool CommandLineTool::isGroup(const QString &word) const
{
    // The trailing space keeps whole words apart: "log" gives "log ", which matches "log info" but
    // not a name such as "logs info".
    const QString prefix = word + QLatin1Char(' ');
    for (const CommandDefinition &definition : m_commands) {
        if (definition.name.startsWith(prefix))
            return true;
    }
    return false;
}

QString CommandLineTool::overallHelp() const
{
    QString text = QStringLiteral(
        "Usage: vantrel COMMAND [options] [arguments]\n"
        "The command-line tool of Vantrel Utility %1: talks to a Vantrel logger over a serial port, reads\n"
        "its sessions, and converts revolution logs, firmware images, recordings and captured streams.\n\n"
        "Commands:\n")
                       .arg(QCoreApplication::applicationVersion());
    // The longest name sets the column, so the summaries line up; the cast gives std::max two
    // arguments of the same type.
    int width = 0;
    for (const CommandDefinition &definition : m_commands)
        width = std::max(width, int(definition.name.size()));
    for (const CommandDefinition &definition : m_commands)
        text += QStringLiteral("  %1  %2\n").arg(definition.name.leftJustified(width), definition.summary);
    text += QStringLiteral(
        "\nRun 'vantrel COMMAND --help' for the options of a command.\n"
        "Exit status: 0 success, 1 failure (one line on standard error names the cause), 2 usage error.\n"
        "Progress is shown on standard error when it is a terminal; --json gives output for scripts.\n");
    return text;
}

QString CommandLineTool::groupHelp(const QString &group) const
{
    QString text
        = QStringLiteral("Usage: vantrel %1 SUBCOMMAND [options] [arguments]\n\nSubcommands:\n").arg(group);
    const QString prefix = group + QLatin1Char(' ');
    // Measured over this group's names alone, so a long name elsewhere does not widen the column.
    int width = 0;
    for (const CommandDefinition &definition : m_commands) {
        if (definition.name.startsWith(prefix))
            width = std::max(width, int(definition.name.size()));
    }
    for (const CommandDefinition &definition : m_commands) {
        if (definition.name.startsWith(prefix))
            text
                += QStringLiteral("  %1  %2\n").arg(definition.name.leftJustified(width), definition.summary);
    }
    text += QStringLiteral("\nRun 'vantrel %1 SUBCOMMAND --help' for its options.\n").arg(group);
    return text;
}

namespace {

QCommandLineParser *makeParser(const CommandDefinition &definition, QCommandLineParser &parser)
{
    // Makes "-json" mean the same as "--json" instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    if (definition.json)
        parser.addOption(
            QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print the result as JSON.")));
    // A command without options of its own leaves this function empty, and calling an empty
    // std::function throws.
    if (definition.options)
        definition.options(parser);
    return &parser;
}

} // namespace

QString CommandLineTool::commandHelp(const CommandDefinition &definition) const
{
    QCommandLineParser parser;
    makeParser(definition, parser);
    // The parser's own usage line names the executable's path; ours names the command.
    QString options = parser.helpText();
    // The search is case-sensitive, so "[options]" in the parser's usage line does not match.
    // Without the heading the options part becomes empty.
    const int optionsStart = options.indexOf(QStringLiteral("Options:"));
    options = optionsStart >= 0 ? options.mid(optionsStart) : QString();
    // The framework's options are not ours to offer.
    options.remove(QRegularExpression(QStringLiteral("\n *--help-all[^\n]*")));
    QString text = QStringLiteral("Usage: vantrel %1 [options]%2\n%3\n")
                       .arg(definition.name,
                           definition.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + definition.synopsis,
                           definition.summary);
    if (!definition.details.isEmpty())
        text += QLatin1Char('\n') + definition.details + QLatin1Char('\n');
    text += QLatin1Char('\n') + options;
    return text;
}

int CommandLineTool::run(const QStringList &arguments)
{
    // Drops the program name; from here words[0] is the command.
    const QStringList words = arguments.mid(1);
    if (words.isEmpty()) {
        m_console.note(overallHelp());
        return ExitUsage;
    }
    const QString first = words[0];
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        m_console.print(overallHelp());
        return ExitSuccess;
    }
    if (first == QLatin1String("--version")) {
        m_console.print(QStringLiteral("vantrel %1").arg(QCoreApplication::applicationVersion()));
        return ExitSuccess;
    }

    int consumed = 0;
    const CommandDefinition *definition = find(words, &consumed);
    if (!definition) {
        // A one-word command of the same name would already have been found, so this handles a
        // bare group or an unknown second word.
        if (isGroup(first)) {
            const bool help = words.size() >= 2
                && (words[1] == QLatin1String("--help") || words[1] == QLatin1String("-h"));
            if (help) {
                m_console.print(groupHelp(first));
                return ExitSuccess;
            }
            m_console.error(words.size() >= 2
                    ? QStringLiteral("unknown subcommand '%1 %2'").arg(first, words[1])
                    : QStringLiteral("'%1' needs a subcommand").arg(first));
            m_console.note(groupHelp(first));
            return ExitUsage;
        }
        m_console.error(QStringLiteral("unknown command '%1'").arg(first));
        m_console.note(QStringLiteral("Try 'vantrel --help'."));
        return ExitUsage;
    }

    QCommandLineParser parser;
    makeParser(*definition, parser);
    // The context refers to the local parser, so a command must not keep it after returning.
    CommandContext context(definition->name, parser, m_console);
    // parse() reports errors through its result, whereas process() would end the program itself.
    // It skips the first element as the program name, hence the added word: "log info a.rlog" is
    // parsed as "vantrel a.rlog".
    if (!parser.parse(QStringList {QStringLiteral("vantrel")} + words.mid(consumed)))
        return context.usage(parser.errorText());
    // Tested before the argument count, so "log info --help" works without a file.
    if (parser.isSet(QStringLiteral("help"))) {
        m_console.print(commandHelp(*definition));
        return ExitSuccess;
    }
    const int count = parser.positionalArguments().size();
    if (count < definition->minArguments)
        return context.usage(QStringLiteral("missing argument: %1").arg(definition->synopsis));
    // maxArguments is also the index of the first surplus argument: with a maximum of 1 and
    // arguments "a b", value(1) names "b".
    if (count > definition->maxArguments)
        return context.usage(QStringLiteral("unexpected argument '%1'")
                                 .arg(parser.positionalArguments().value(definition->maxArguments)));
    return definition->run(context);
}

} // namespace Cli
