/*
 * Starts a separate probe program with a list of commands and checks the log file, standard output
 * and standard error it leaves behind; only the line format is tested inside this process.
 * runProbe gives the child a temporary home, waits for it to end and packs the results into a
 * ProbeRun, which the test functions then compare. The child process is what lets a fatal message
 * be tested, since that ends the program issuing it. All runs share one temporary home, so init
 * deletes the log before each test function.
 */
#include "RunLog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the probe left behind.
struct ProbeRun {
    // The initial values describe a failed run. runProbe returns them untouched after a timeout,
    // so a hanging probe fails the exit code check instead of passing by accident.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    bool opened = false;
    bool done = false;
    bool logExists = false;
    QByteArray log;
    QByteArray standardError;
    // Filled by aggregate initialisation in runProbe, so the order of these three fields must
    // match the order used there.
    struct Signal {
        bool onMainThread;
        int severity;
        QString line;
    };
    QVector<Signal> logSignals;

    // Splits at each line break, so a message with an inner break counts as two lines here. The
    // text "a\nb\n" splits into "a", "b" and an empty piece after the last break, which is
    // removed; an empty log gives an empty list.
    QStringList logLines() const
    {
        QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Gives one entry per signal. A message with an inner line break stays one entry here but
    // becomes two in logLines, so the two lists can be compared directly only when no message has
    // such a break.
    QStringList signalLines() const
    {
        QStringList lines;
        for (const Signal &s : logSignals)
            lines << s.line;
        return lines;
    }
};

// Matches exactly eight digits, a dot and two decimals. It is put into larger patterns through
// arg, hence plain text and not a ready expression.
const char *const timeField = "\\d{8}\\.\\d{2}";

} // namespace

class tst_RunLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString logPath() const { return dataHome() + QStringLiteral("/Kestrune/Vantrel Utility/runlog.txt"); }

    // Runs the probe to its end and collects everything it left. The log is read only after the
    // process has finished, so its content is final. With an override the child gets another data
    // folder, but the log is still looked for at logPath().
    ProbeRun runProbe(const QStringList &commands, const QString &dataHomeOverride = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(
            QStringLiteral("XDG_DATA_HOME"), dataHomeOverride.isEmpty() ? dataHome() : dataHomeOverride);
        // Makes Qt's default message handler write to standard error even where it would otherwise
        // use the system's log; the checks on standardError depend on that.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Fixes the child's character encoding, so that the Ü in one of the commands does not
        // depend on the locale of the machine.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // Inherited patterns or filter rules could change or suppress what the default handler
        // prints and make the checks fail on some machines only.
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home.path());
        process.start(QStringLiteral(RUNLOG_PROBE), commands);
        ProbeRun run;
        // Also false if the program could not be started. The second wait lets the killed child
        // really end before the QProcess is destroyed.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        run.standardError = process.readAllStandardError();
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            // value() gives an empty array for a missing field, so blank or short lines match no
            // branch and are skipped.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "OPENED")
                run.opened = fields.value(1) == "1";
            else if (fields.value(0) == "DONE")
                run.done = true;
            else if (fields.value(0) == "SIGNAL" && fields.size() == 4)
                run.logSignals.append({fields[1] == "main", fields[2].toInt(),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]))});
        }
        QFile file(logPath());
        run.logExists = file.exists();
        if (file.open(QIODevice::ReadOnly))
            run.log = file.readAll();
        return run;
    }

    // Reads the number before the first space: "00000003.20 [Warn ]: abc" gives 3.2.
    static double secondsOf(const QString &line)
    {
        return line.left(line.indexOf(QLatin1Char(' '))).toDouble();
    }

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // Qt Test calls this before every test function and every data row. A missing file is fine, as
    // the result of remove is not looked at.
    void init() { QFile::remove(logPath()); }

    void formatLine_data()
    {
        // Held as int and cast back in formatLine, so that a row can also pass a number that is no
        // QtMsgType.
        QTest::addColumn<int>("severity");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        // 1500 ms is 1.50 s, padded with zeros to eleven characters. The tag is padded too, as in
        // "[Warn ]", so the text starts in the same column for every severity.
        QTest::newRow("debug at 1.5 s") << int(QtDebugMsg) << qint64(1500) << "x"
                                        << "00000001.50 [Debug]: x";
        QTest::newRow("warning at 3.2 s") << int(QtWarningMsg) << qint64(3200) << "abc"
                                          << "00000003.20 [Warn ]: abc";
        QTest::newRow("info") << int(QtInfoMsg) << qint64(3200) << "abc"
                              << "00000003.20 [Info ]: abc";
        QTest::newRow("critical") << int(QtCriticalMsg) << qint64(0) << "c"
                                  << "00000000.00 [Crit ]: c";
        // 7 ms is 0.007 s, which rounds up to 0.01; cutting off the digits would give 0.00.
        QTest::newRow("fatal") << int(QtFatalMsg) << qint64(7) << "f"
                               << "00000000.01 [Fatal]: f";
        QTest::newRow("unknown severity is info") << 42 << qint64(0) << "u"
                                                  << "00000000.00 [Info ]: u";
        QTest::newRow("rounded to two decimals") << int(QtDebugMsg) << qint64(12346) << "r"
                                                 << "00000012.35 [Debug]: r";
        // 123456789.012 s needs nine digits before the dot, so the field grows to twelve
        // characters instead of losing a digit.
        QTest::newRow("width is a minimum") << int(QtDebugMsg) << qint64(123456789012) << "long"
                                            << "123456789.01 [Debug]: long";
        QTest::newRow("trailing white space trimmed") << int(QtDebugMsg) << qint64(0) << "end \t\r\n "
                                                      << "00000000.00 [Debug]: end";
        QTest::newRow("inner line breaks kept") << int(QtDebugMsg) << qint64(0) << "one\ntwo\r\nthree"
                                                << "00000000.00 [Debug]: one\ntwo\r\nthree";
        // The whole line is trimmed, so white space at the start of the text stays after the tag.
        QTest::newRow("leading white space of the text stays") << int(QtDebugMsg) << qint64(0) << "  indented"
                                                               << "00000000.00 [Debug]:   indented";
        // Trimming the whole line also takes the space after the colon, so the line ends in the
        // colon itself.
        QTest::newRow("empty text") << int(QtWarningMsg) << qint64(0) << ""
                                    << "00000000.00 [Warn ]:";
        // Would fail if the text were inserted first and a later arg call then replaced the %1
        // inside it.
        QTest::newRow("placeholders in the text stay") << int(QtDebugMsg) << qint64(0) << "%1 %2 100%"
                                                       << "00000000.00 [Debug]: %1 %2 100%";
    }

    void formatLine()
    {
        QFETCH(int, severity);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(RunLog::formatLine(QtMsgType(severity), elapsedMs, text), line);
    }

    void messages_areWrittenFormattedMirroredAndChained()
    {
        const ProbeRun run = runProbe({"debug:plain", "info:information", "warning:abc", "critical:crit",
            "debug:trailing  \r\n", "debug:first\nsecond", "debug:Ümlaut"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.opened);
        QVERIFY(run.done);

        const QString t = QString::fromLatin1(timeField);
        // arg replaces every %1 at once, so one call fills all seven time fields. \A and \z tie
        // the pattern to the whole file, so a missing, additional or reordered line fails.
        const QRegularExpression expected(QStringLiteral("\\A%1 \\[Debug\\]: plain\n"
                                                         "%1 \\[Info \\]: information\n"
                                                         "%1 \\[Warn \\]: abc\n"
                                                         "%1 \\[Crit \\]: crit\n"
                                                         "%1 \\[Debug\\]: trailing\n"
                                                         "%1 \\[Debug\\]: first\nsecond\n"
                                                         "%1 \\[Debug\\]: Ümlaut\n\\z")
                                              .arg(t));
        const QString log = QString::fromUtf8(run.log);
        QVERIFY2(expected.match(log).hasMatch(), qPrintable(log));

        // The UI gets the same lines as the file, on the main thread, with their severities.
        QCOMPARE(run.signalLines().join(QLatin1Char('\n')) + QLatin1Char('\n'), log);
        const QVector<int> severities {
            QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtDebugMsg, QtDebugMsg, QtDebugMsg};
        for (int i = 0; i < run.logSignals.size(); ++i) {
            QVERIFY(run.logSignals[i].onMainThread);
            QCOMPARE(run.logSignals[i].severity, severities[i]);
        }

        // The previous handler still gets every message, unformatted.
        for (const char *text : {"plain", "information", "abc", "crit", "first\nsecond"})
            QVERIFY2(run.standardError.contains(text), text);
        // The tag belongs to the log's own format, so finding it here would mean that the previous
        // handler had been given the formatted line.
        QVERIFY(!run.standardError.contains("[Debug]"));
    }

    // Sends two messages that start with the prefix, as a warning and as a debug message, and two
    // near misses. Only the near misses and the marker may show up, which proves that the match is
    // made at the very start of the text and whatever the severity.
    void webChannelPropertyWarning_isDroppedEverywhere()
    {
        const QString prefix = QString::fromLatin1(RunLog::droppedPrefix);
        QString otherFirst = prefix;
        // Changes just the first character. This needs a prefix that is not empty and does not
        // itself start with q.
        otherFirst[0] = QLatin1Char('q');
        const ProbeRun run
            = runProbe({"warning:" + prefix + " for property 'dropped1'", "debug:" + prefix + "dropped2",
                "warning:" + otherFirst + " kept1", "warning: " + prefix + " kept2", "debug:marker"});
        QCOMPARE(run.exitCode, 0);

        const QStringList lines = run.logLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(otherFirst + " kept1"));
        // Of the two spaces, one belongs to the line format and the other is the leading space of
        // the message, which is what keeps it from matching the prefix.
        QVERIFY(lines[1].endsWith("[Warn ]:  " + prefix + " kept2"));
        QVERIFY(lines[2].endsWith("marker"));
        QCOMPARE(run.signalLines(), lines);
        QVERIFY(!run.standardError.contains("dropped1"));
        QVERIFY(!run.standardError.contains("dropped2"));
        QVERIFY(run.standardError.contains("kept1"));
        QVERIFY(run.standardError.contains("kept2"));
    }

    void fatalMessage_isOnDiskBeforeTheAbort()
    {
        const ProbeRun run = runProbe({"debug:before", "fatal:boom", "debug:never"});
        // A timeout also leaves CrashExit in the result, but then with an empty log, so the line
        // count below tells a real abort from a hang.
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        const QStringList lines = run.logLines();
        // The third command must not have run: two lines, not three.
        QCOMPARE(lines.size(), 2);
        QVERIFY(
            lines[1].contains(QRegularExpression(QStringLiteral("^%1 \\[Fatal\\]: boom$").arg(timeField))));
        QVERIFY(run.log.endsWith('\n'));
    }

    void otherThreadMessages_areEmittedOnMainThreadInOrder()
    {
        const int count = 300;
        const ProbeRun run
            = runProbe({"debug:main-before", QStringLiteral("thread:%1").arg(count), "debug:main-after"});
        QCOMPARE(run.exitCode, 0);

        const QStringList lines = run.logLines();
        // The worker's 300 messages plus one from the main thread before and one after.
        QCOMPARE(lines.size(), count + 2);
        QCOMPARE(run.logSignals.size(), count + 2);
        int nextWorker = 0;
        for (const ProbeRun::Signal &s : run.logSignals) {
            QVERIFY(s.onMainThread);
            const int at = s.line.indexOf(QLatin1String("worker "));
            if (at >= 0) {
                // "worker " has seven characters, so the number starts at at + 7. Comparing it
                // with a running counter catches lost, doubled and swapped signals.
                QCOMPARE(s.line.mid(at + 7).toInt(), nextWorker);
                ++nextWorker;
            }
        }
        QCOMPARE(nextWorker, count);
        QStringList fromSignals = run.signalLines();
        QStringList fromFile = lines;
        // Sorting both lists compares their content only, so the main thread's lines may stand at
        // different places among the worker's.
        fromSignals.sort();
        fromFile.sort();
        QCOMPARE(fromSignals, fromFile);
        // Every worker line is whole: the file holds exactly one message per line.
        for (const QString &line : lines)
            QVERIFY2(
                QRegularExpression(
                    QStringLiteral("^%1 \\[Debug\\]: (worker \\d+|main-before|main-after)$").arg(timeField))
                    .match(line)
                    .hasMatch(),
                qPrintable(line));
    }

    void timeField_countsSecondsSinceOpening()
    {
        const ProbeRun run = runProbe({"debug:start", "sleep:300", "debug:later"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.logLines();
        QCOMPARE(lines.size(), 2);
        const double start = secondsOf(lines[0]);
        const double later = secondsOf(lines[1]);
        // The clock starts at opening, so after a sleep of 300 ms the second line can show no less
        // than 0.30.
        QVERIFY2(later >= 0.30, qPrintable(lines[1]));
        // The allowance of 0.01 covers times printed with two decimals and a difference of doubles
        // that may come out just below 0.30.
        QVERIFY2(later - start >= 0.29, qPrintable(lines.join(" / ")));
    }

    // Both runs happen inside one test function, so init does not delete the log between them. The
    // first run leaves 51 lines, far more than the second writes, so any remainder of it would
    // show.
    void secondRun_leavesOnlyItsOwnLines()
    {
        const ProbeRun first = runProbe({"debug:first-run", "thread:50"});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.logLines().size(), 51);

        const ProbeRun second = runProbe({"debug:second-run"});
        QCOMPARE(second.exitCode, 0);
        const QStringList lines = second.logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith("[Debug]: second-run"));
    }

    // A message sent after closing must add neither a line nor a signal, yet still reach standard
    // error.
    void closedLog_handsMessagesOnlyToPreviousHandler()
    {
        const ProbeRun run = runProbe({"debug:while-open", "close", "debug:after-close"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith("while-open"));
        QCOMPARE(run.signalLines(), lines);
        QVERIFY(run.standardError.contains("after-close"));
    }

    void unwritableLocation_runsOnWithoutHandler()
    {
        // A regular file where the data folder should be: the log's folder cannot be created.
        const QString blocker = m_home.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        const ProbeRun run = runProbe({"warning:still-reported"}, blocker);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.opened);
        // DONE shows that the probe went through all its commands although the log could not be
        // opened.
        QVERIFY(run.done);
        QVERIFY(run.logSignals.isEmpty());
        QVERIFY(run.standardError.contains("still-reported"));
        QVERIFY(!QFileInfo::exists(blocker + QStringLiteral("/Kestrune")));
    }
};

QTEST_GUILESS_MAIN(tst_RunLog)
#include "tst_RunLog.moc"
