/*
 * Calls Runtime's helpers directly and compares their results with fixed expectations, mostly
 * through tables of rows. initTestCase builds a small tree of empty files in a temporary folder,
 * and the file-name rows rely on exactly those names being there. One Runtime object serves nearly
 * all tests; only the build variant test makes a second one, because it changes a static setting.
 * Tests that alter process-wide state, the default locale or the variant, put it back for those
 * that follow.
 */
#include "Runtime.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runtime's file-name, path, number and command services as the screens use them.
class tst_Runtime : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    Runtime m_runtime;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Differs from path() only where the system's separator is not a slash. Rows expecting a newly
    // built name use this form, while a name handed back unchanged keeps the form it came in.
    QString native(const QString &name) const { return QDir::toNativeSeparators(path(name)); }

    // Creates an empty file, with its parent folders first, since opening a file does not create
    // them. A failing QVERIFY leaves only this helper; the caller goes on.
    void touch(const QString &name)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        touch(QStringLiteral("a.csv"));
        // Takes the number 2, so the first free name for a.csv is "a (3).csv".
        touch(QStringLiteral("a (2).csv"));
        touch(QStringLiteral("plain"));
        touch(QStringLiteral("sub/x.rlog"));
        QDir().mkpath(path(QStringLiteral("folder")));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");

        QTest::newRow("unused: free name unchanged") << "findUnusedFileName" << path("b.csv") << "" << path("b.csv");
        QTest::newRow("unused: first free number") << "findUnusedFileName" << path("a.csv") << "" << native("a (3).csv");
        // The dot is added even though the name has no suffix, so the result is "plain (2)." and
        // not "plain (2)".
        QTest::newRow("unused: no suffix ends in bracket and dot")
            << "findUnusedFileName" << path("plain") << "" << native("plain (2).");
        QTest::newRow("replaceDotExt: suffix") << "replaceDotExt" << path("x.rlog") << "_metadata.csv"
                                               << native("x_metadata.csv");
        QTest::newRow("replaceDotExt: last dot only") << "replaceDotExt" << path("x.tar.gz") << ".csv"
                                                      << native("x.tar.csv");
        QTest::newRow("pathFromFile") << "pathFromFile" << path("sub/x.rlog") << "" << path("sub");
        QTest::newRow("filenameFromFile") << "filenameFromFile" << path("sub/x.rlog") << "" << "x.rlog";
        QTest::newRow("parentFolder") << "parentFolder" << path("sub/x.rlog") << "" << path("sub");
        QTest::newRow("parentFolderIfFile: file") << "parentFolderIfFile" << path("sub/x.rlog") << "" << path("sub");
        QTest::newRow("parentFolderIfFile: folder") << "parentFolderIfFile" << path("folder") << "" << path("folder");
        // A path that does not exist is not treated as a file, so it comes back whole and not as
        // its parent.
        QTest::newRow("parentFolderIfFile: missing") << "parentFolderIfFile" << path("nope/y") << "" << path("nope/y");
        QTest::newRow("url: spaces and hash encoded") << "urlFromLocalFile" << "/tmp/a b#1.rlog" << ""
                                                      << "file:///tmp/a%20b%231.rlog";
        QTest::newRow("url back") << "urlToLocalFile" << "file:///tmp/a%20b%231.rlog" << "" << "/tmp/a b#1.rlog";
        QTest::newRow("url back: not a local file") << "urlToLocalFile" << "https://example.com/x" << "" << "";
        QTest::newRow("integer grouping") << "localeFormatInteger" << "1234567" << "" << "1,234,567";
        QTest::newRow("negative integer") << "localeFormatInteger" << "-1000" << "" << "-1,000";
        // For the number rows the input is parsed from text, and the argument holds the count of
        // decimals.
        QTest::newRow("double grouping") << "localeFormatDouble" << "1234.5" << "2" << "1,234.50";
        QTest::newRow("double rounding") << "localeFormatDouble" << "0.125" << "1" << "0.1";
    }

    void fileNames()
    {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // Whatever the system's own locale is.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Stays empty if no branch below matches, so a row with a new operation name needs its own
        // branch.
        QString result;
        if (operation == QLatin1String("findUnusedFileName"))
            result = m_runtime.findUnusedFileName(input);
        else if (operation == QLatin1String("replaceDotExt"))
            result = m_runtime.replaceDotExt(input, argument);
        else if (operation == QLatin1String("pathFromFile"))
            result = m_runtime.pathFromFile(input);
        else if (operation == QLatin1String("filenameFromFile"))
            result = m_runtime.filenameFromFile(input);
        else if (operation == QLatin1String("parentFolder"))
            result = m_runtime.parentFolder(input);
        else if (operation == QLatin1String("parentFolderIfFile"))
            result = m_runtime.parentFolderIfFile(input);
        else if (operation == QLatin1String("urlFromLocalFile"))
            result = m_runtime.urlFromLocalFile(input);
        else if (operation == QLatin1String("urlToLocalFile"))
            result = m_runtime.urlToLocalFile(input);
        else if (operation == QLatin1String("localeFormatInteger"))
            result = m_runtime.localeFormatInteger(input.toLongLong());
        else if (operation == QLatin1String("localeFormatDouble"))
            result = m_runtime.localeFormatDouble(input.toDouble(), argument.toInt());
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German default, which groups digits with dots, to the tests after it.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(result, expected);
    }

    // A save must never be handed a name that exists, however many copies there are.
    void findUnusedFileName_countsPast998()
    {
        // A folder of its own keeps the many files away from the names the table rows depend on.
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("log.csv"));
        // The temporary QFile creates the file and closes it again at the end of the statement.
        QFile(original).open(QIODevice::WriteOnly);
        // With the original and the numbers 2 to 998 taken, 999 is the first free one. A search
        // that gave up earlier would return an existing name.
        for (int i = 2; i <= 998; ++i) {
            QFile file(dir.filePath(QStringLiteral("log (%1).csv").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString result = m_runtime.findUnusedFileName(original);
        QCOMPARE(result, QDir::toNativeSeparators(dir.filePath(QStringLiteral("log (999).csv"))));
        QVERIFY(!QFileInfo::exists(result));
    }

    void secondsSinceStart_neverDecreases()
    {
        double previous = m_runtime.secondsSinceStart();
        QVERIFY(previous >= 0);
        // Equal readings are allowed, since two calls can fall within one tick of the clock.
        for (int i = 0; i < 1000; ++i) {
            const double now = m_runtime.secondsSinceStart();
            QVERIFY(now >= previous);
            previous = now;
        }
        QTest::qWait(20);
        // Asks for 15 ms after a wait of 20 ms, which leaves room for timer inaccuracy.
        QVERIFY(m_runtime.secondsSinceStart() >= previous + 0.015);
    }

    void loadFileAsString_readsUtf8OrLogsAndGivesEmpty()
    {
        const QString file = path(QStringLiteral("text.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows: \x9fe would be read as one number.
        out.write("Gr\xc3\xbc\xc3\x9f" "e\n");
        // Closing writes out the buffered bytes; without it the read below could find an empty
        // file.
        out.close();
        QCOMPARE(m_runtime.loadFileAsString(file), QStringLiteral("Grüße\n"));

        // Has to be set up before the call. It also makes the test fail if the message does not
        // come.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Could not open file .*missing\\.txt$")));
        QCOMPARE(m_runtime.loadFileAsString(path(QStringLiteral("missing.txt"))), QString());
    }

    void executeSystemCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("expected");
        // Runs of spaces must not produce empty arguments. Quotes that reach sh are removed by sh
        // itself, so it runs exit and returns 0.
        QTest::newRow("exit code") << "  sh   -c  'exit'  " << 5000 << 0;
        QTest::newRow("exit code passed on") << "false" << 5000 << 1;
        QTest::newRow("arguments split at white space") << "test  a  =  a" << 5000 << 0;
        // Given directly to test, the five arguments are a syntax error with code 2. A shell would
        // have run the pipe and returned 1 from false.
        QTest::newRow("no shell: a pipe is an argument") << "test a = a | false" << 5000 << 2;
        QTest::newRow("cannot start") << "/nonexistent/program --flag" << 5000 << -1;
        QTest::newRow("empty command") << "   " << 5000 << -1;
        // The limit of 300 ms ends long before the ten seconds. The result -1 is the same as for a
        // program that cannot be started.
        QTest::newRow("stopped when too slow") << "sleep 10" << 300 << -1;
    }

    void executeSystemCommand()
    {
        QFETCH(QString, command);
        QFETCH(int, timeoutMs);
        QFETCH(int, expected);
        QCOMPARE(Runtime::runCommand(command, timeoutMs), expected);
    }

    void buildConstants_followTheVariant()
    {
        QCOMPARE(m_runtime.isMobile(), false);
        QCOMPARE(m_runtime.isFactoryBuild(), false);
        Runtime::setBuildVariant({true, true});
        // A new object is made after the variant is set, so the test does not depend on whether an
        // existing one follows the change.
        Runtime phoneFactory;
        QCOMPARE(phoneFactory.isMobile(), true);
        // Read through the meta-object, by name. An unknown property would give false, so only a
        // variant with true can prove that it exists.
        QCOMPARE(phoneFactory.property("isFactoryBuild").toBool(), true);
        // The variant is static and would otherwise stay set for every later test.
        Runtime::setBuildVariant({});
    }

    void defaultFolders()
    {
        QVERIFY(m_runtime.defaultLogFolder().endsWith(QLatin1String("/VantrelUtility")));
        QCOMPARE(m_runtime.defaultFlashFolder(), QCoreApplication::applicationDirPath());
        QVERIFY(m_runtime.requestReadPermissions());
        QVERIFY(m_runtime.requestWritePermissions());
    }
};

// Creates the application object before the test object, so m_runtime is constructed with an
// application already in place.
QTEST_MAIN(tst_Runtime)
#include "tst_Runtime.moc"
