/*
 * Turns the command line into an Options value without needing an application object. The parser
 * knows the program's own options plus those of the Qt application classes, so that the latter
 * pass through unharmed. The checks run in a fixed order and the first that applies decides the
 * action: a parse error, help, version, surplus files, a blank port, an unknown screen. When none
 * applies, the action keeps its default, Run, and toStartupMap hands the given values on to the
 * root document.
 */
#include "CommandLine.h"

#include "ActionTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace CommandLine {

namespace {

// Options of QGuiApplication and QApplication, each with whether it takes a value. They are
// parsed again by the application object; we only have to let them through.
const struct {
    // Written without leading dashes. A wrong takesValue would shift the arguments: were
    // "platform" marked false, the second word of "-platform offscreen" would be taken for the log
    // file.
    const char *name;
    bool takesValue;
} qtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true},
    {"style", true}, {"stylesheet", true}, {"display", true}, {"geometry", true}, {"session", true},
    {"reverse", false}, {"widgetcount", false}, {"nograb", false}, {"dograb", false}, {"sync", false},
};

// The result has no line break at its end, unlike the help and version texts, which end in one.
QString usageLine(const QString &problem)
{
    return QStringLiteral("vantrel-utility: %1 (try 'vantrel-utility --help')").arg(problem);
}

} // namespace

QStringList screenNames()
{
    return ActionTable::screenNames();
}

Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt options are customarily written with one dash. In the parser's default mode "-platform"
    // would be split into the short options p, l, a and so on; here it is one long name, and "-h"
    // still matches the name "h".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Use this serial port (stored as the port setting)."), QStringLiteral("PORT"));
    const QCommandLineOption screen(QStringLiteral("screen"),
        QStringLiteral("Open a screen once started: %1.").arg(screenNames().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
        QStringLiteral("Load the layout and every screen offscreen, then exit (0: all loaded cleanly)."));
    parser.addOptions({help, version, port, screen, selfTest});
    for (const auto &qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        // Naming the value is what makes the parser consume one; without a name the option is a
        // plain switch.
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    Options options;
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would print a message and end the program itself.
    if (!parser.parse(arguments)) {
        options.action = Action::Usage;
        options.output = usageLine(parser.errorText());
        return options;
    }
    if (parser.isSet(help)) {
        // Written out here: the parser's own help text needs the application object, and the
        // help must work without a display.
        options.action = Action::Print;
        // Both placeholders are filled by one arg() call, so a percent sign in the version is not
        // taken for a placeholder. The version is a static of QCoreApplication and has to be set
        // before parse runs.
        options.output = QStringLiteral(
            "Usage: vantrel-utility [FILE.rlog] [--port PORT] [--screen NAME]\n"
            "Vantrel Utility %1: connect to a Vantrel revolution logger, watch its signal, download,\n"
            "show and export its logs, update its firmware.\n"
            "\n"
            "Arguments:\n"
            "  FILE.rlog        open this raw log in the viewer\n"
            "\n"
            "Options:\n"
            "  --port PORT      use this serial port (stored as the port setting)\n"
            "  --screen NAME    open a screen once started: %2\n"
            "  --self-test      load the layout and every screen offscreen, then exit\n"
            "  --version        show the version\n"
            "  -h, --help       show this help\n"
            "\n"
            "Exit status: the program's own, 2 for a usage error.\n")
                             .arg(QCoreApplication::applicationVersion(), screenNames().join(QStringLiteral(", ")));
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Action::Print;
        options.output = QStringLiteral("vantrel-utility %1\n").arg(QCoreApplication::applicationVersion());
        return options;
    }

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        options.action = Action::Usage;
        options.output = usageLine(QStringLiteral("more than one file given: '%1'").arg(files.at(1)));
        return options;
    }
    // With no file given, value(0) yields an empty string, which toStartupMap leaves out.
    options.file = files.value(0);
    options.port = parser.value(port);
    options.screen = parser.value(screen);
    options.selfTest = parser.isSet(selfTest);
    // isSet separates "--port=" with nothing after it, an error, from a missing --port, which is
    // fine.
    if (parser.isSet(port) && options.port.trimmed().isEmpty()) {
        options.action = Action::Usage;
        options.output = usageLine(QStringLiteral("--port needs a port name"));
        return options;
    }
    // The comparison is exact, including upper and lower case.
    if (parser.isSet(screen) && !screenNames().contains(options.screen)) {
        options.action = Action::Usage;
        options.output = usageLine(QStringLiteral("unknown screen '%1' (one of %2)")
                                       .arg(options.screen, screenNames().join(QStringLiteral(", "))));
        return options;
    }
    return options;
}

QVariantMap toStartupMap(const Options &options)
{
    QVariantMap map;
    // A relative name is resolved against the working directory of the moment, so this has to run
    // before that directory changes.
    if (!options.file.isEmpty())
        map.insert(QStringLiteral("file"), QFileInfo(options.file).absoluteFilePath());
    if (!options.port.isEmpty())
        map.insert(QStringLiteral("port"), options.port);
    if (!options.screen.isEmpty())
        map.insert(QStringLiteral("screen"), options.screen);
    return map;
}

} // namespace CommandLine
