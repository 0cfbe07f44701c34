/*
 * Checks the command line at two levels. The first tests call CommandLine::parse directly and
 * compare the action and values it returns, along with the list of screen names and the map handed
 * to the start-up code. The last one runs the built program as a child process and checks its exit
 * code, standard output and number of error lines. Cases that would open the program's window are
 * tested only through the parser.
 */
#include "CommandLine.h"

#include <QProcess>
#include <QtTest>

// The desktop program's command line: what it accepts, and how it fails.
class tst_UtilityCommandLine : public QObject {
    Q_OBJECT

private slots:
    // File, port and screen are compared only for rows that expect Run; the blanks in the Usage
    // and Print rows are just fillers.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("screen");

        const int run = int(CommandLine::Action::Run);
        const int usage = int(CommandLine::Action::Usage);
        const int print = int(CommandLine::Action::Print);
        QTest::newRow("nothing") << QStringList {} << run << "" << "" << "";
        QTest::newRow("file") << QStringList {"a.rlog"} << run << "a.rlog" << "" << "";
        QTest::newRow("all three") << QStringList {"--port", "/dev/ttyUSB0", "a.rlog", "--screen", "flash"} << run
                                   << "a.rlog" << "/dev/ttyUSB0" << "flash";
        QTest::newRow("value with =") << QStringList {"--port=/tmp/ttyVL0"} << run << "" << "/tmp/ttyVL0" << "";
        // The value "offscreen" must be skipped with its option, or it would be taken for the log
        // file.
        QTest::newRow("qt's own options pass") << QStringList {"-platform", "offscreen", "-reverse", "--screen", "logs"}
                                               << run << "" << "" << "logs";
        QTest::newRow("unknown option") << QStringList {"--bogus"} << usage << "" << "" << "";
        QTest::newRow("unknown screen") << QStringList {"--screen", "nowhere"} << usage << "" << "" << "";
        QTest::newRow("screen without value") << QStringList {"--screen"} << usage << "" << "" << "";
        // A port of spaces only counts as missing.
        QTest::newRow("empty port") << QStringList {"--port", " "} << usage << "" << "" << "";
        QTest::newRow("two files") << QStringList {"a.rlog", "b.rlog"} << usage << "" << "" << "";
        QTest::newRow("help") << QStringList {"--help"} << print << "" << "" << "";
        QTest::newRow("version") << QStringList {"--version"} << print << "" << "" << "";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        // The first element is the program name, as in argv, and parse doesn't treat it as an
        // argument.
        const CommandLine::Options options
            = CommandLine::parse(QStringList {QStringLiteral("vantrel-utility")} + arguments);
        QCOMPARE(int(options.action), action);
        // The complaint is a single line with no line break of its own, prefixed with the program
        // name.
        if (options.action == CommandLine::Action::Usage) {
            QVERIFY(!options.output.contains(QLatin1Char('\n')));
            QVERIFY(options.output.startsWith(QLatin1String("vantrel-utility: ")));
            return;
        }
        if (options.action == CommandLine::Action::Print)
            return;
        QTEST(options.file, "file");
        QTEST(options.port, "port");
        QTEST(options.screen, "screen");
    }

    void everyScreenName_isAccepted()
    {
        for (const QString &name : CommandLine::screenNames()) {
            const auto options = CommandLine::parse({QStringLiteral("p"), QStringLiteral("--screen"), name});
            QCOMPARE(int(options.action), int(CommandLine::Action::Run));
        }
        // Pins the names and their order, so adding or renaming a screen means changing this list
        // too.
        QCOMPARE(CommandLine::screenNames(),
            QStringList({"home", "settings", "variables", "stats", "flash", "round", "logs", "visualization"}));
    }

    // A relative path is resolved against the current folder. Port and screen were not given, so
    // they have no key at all, not an empty one.
    void startupMap_hasAbsoluteFileAndOnlyWhatWasGiven()
    {
        const auto options = CommandLine::parse({QStringLiteral("p"), QStringLiteral("logs/a.rlog")});
        const QVariantMap map = CommandLine::toStartupMap(options);
        QCOMPARE(map.keys(), QStringList {QStringLiteral("file")});
        QCOMPARE(map.value(QStringLiteral("file")).toString(), QDir::current().absoluteFilePath("logs/a.rlog"));
    }

    void program_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<int>("stderrLines");
        QTest::newRow("help") << QStringList {"--help"} << 0
                              << "Usage: vantrel-utility [FILE.rlog] [--port PORT] [--screen NAME]" << 0;
        // Holds the version number, so it has to change together with the program's.
        QTest::newRow("version") << QStringList {"--version"} << 0 << "vantrel-utility 0.9.63\n" << 0;
        // Usage errors exit with 2, print nothing on standard output and one line on standard
        // error.
        QTest::newRow("unknown option") << QStringList {"--frobnicate"} << 2 << "" << 1;
        QTest::newRow("unknown screen") << QStringList {"--screen", "garden"} << 2 << "" << 1;
    }

    // No display is needed for any of these: nothing is started before the command line is read.
    void program()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed so that the child can't borrow the platform or X display of the test run.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VANTREL_UTILITY), arguments);
        // Also fails when the program could not be started; 20 s is the limit for a hanging one.
        QVERIFY(process.waitForFinished(20000));
        // An exit code means nothing after a crash, so this check comes before it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QTEST(process.exitCode(), "exitCode");
        QFETCH(QString, stdoutStart);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // An empty expectation needs its own branch: every string starts with the empty one, so
        // startsWith alone would accept unwanted output.
        QVERIFY2(stdoutStart.isEmpty() ? out.isEmpty() : out.startsWith(stdoutStart), qPrintable(out));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QTEST(int(err.count(QLatin1Char('\n'))), "stderrLines");
    }
};

QTEST_GUILESS_MAIN(tst_UtilityCommandLine)
#include "tst_UtilityCommandLine.moc"
