// vantrel against the virtual logger, both as subprocesses: device commands, capture, the errors of
// a missing, busy or silent port, and the sessions on the logger's flash.

#include "CliProcess.h"
#include "Crc32.h"
#include "LittleEndian.h"
#include "VirtualFlash.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// Gives bare file names, not paths, and an empty list for a folder that does not exist. Sorting by
// name puts "Session 2 (2).rlog" before "Session 2.rlog", since a space sorts before a dot; the
// expected lists below rely on that order. Files with other endings are not seen here.
QStringList rlogFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.rlog")}, QDir::Files, QDir::Name);
}

// Standard error without a terminal: a line as each session starts, and the failures.
QStringList progressLines(const QString &err)
{
    // The pattern is anchored at the start only, so whatever follows the colon is free.
    // "Downloading session 2 (1 of 3): " followed by any text matches.
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^Downloading session \\d+ \\(\\d+ of \\d+\\): ")));
}
QStringList failureLines(const QString &err)
{
    // Starts from the non-empty lines and takes one copy away for each progress line found. A
    // progress line that occurs twice is also listed twice, so both go, and the remaining lines
    // keep their order for callers that look at the first one.
    QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : progressLines(err))
        lines.removeOne(line);
    return lines;
}

// Keeps the order of the "saved" array, which is the order a caller compares. A reply without that
// array gives an empty list too, so an empty result alone does not prove that the run succeeded.
QList<int> savedIndexes(const CliResult &r)
{
    QList<int> indexes;
    for (const QJsonValue &v : r.json().value("saved").toArray())
        indexes << v.toObject().value("index").toInt();
    return indexes;
}

} // namespace

// Qt Test calls the private slots one after another. The tests start their own virtual loggers,
// and m_data is the only member they have in common. Tests that depend on what the ledger holds
// pass runVantrel an environment with a data folder of their own.
class TestCliEndToEnd : public QObject {
    Q_OBJECT

    // The download ledgers of the runs go here, not into the user's data folder.
    QTemporaryDir m_data;

private slots:
    // Qt Test runs this once before the other slots, and skips them if it fails.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        // This must be set before the first vantrel run. The default environment argument of
        // runVantrel is evaluated at each call, so later calls pick up the changed variable, and
        // so do processes started directly with QProcess.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    // Qt Test pairs this slot with the one of the same name without "_data" and runs that one once
    // per row. The column names must match the QFETCH names.
    void deviceInfo_json_reportsIdentityFirmwareAndVariables_data()
    {
        QTest::addColumn<QString>("patchLevel");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("current firmware") << "4215" << false;
        QTest::newRow("older firmware") << "4100" << true;
    }
    void deviceInfo_json_reportsIdentityFirmwareAndVariables()
    {
        QFETCH(QString, patchLevel);
        QFETCH(bool, outdated);
        VirtualLoggerProcess logger;
        // The serial and name differ from the simulator's defaults, so the values read back can
        // only come from these flags.
        QVERIFY2(logger.start({"--serial", "VL4242", "--name", "Pump 3.A", "--patch-level", patchLevel}),
            qPrintable(logger.error()));
        const CliResult r = runVantrel({"device", "info", "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        const QJsonObject o = r.json();
        QCOMPARE(o.value("serialNumber").toString(), QStringLiteral("VL4242"));
        QCOMPARE(o.value("deviceName").toString(), QStringLiteral("Pump 3.A"));
        const QJsonObject firmware = o.value("firmware").toObject();
        // The patch level is the third part of the version: "4215" is reported as 0.1.4215.
        QCOMPARE(firmware.value("version").toString(), QStringLiteral("0.1.") + patchLevel);
        QCOMPARE(firmware.value("outdated").toBool(), outdated);
        // An exact count, so an entry added to or removed from the stats object must be matched
        // here.
        QCOMPARE(o.value("stats").toObject().size(), 28);
        // Read as a double because nanoseconds soon outgrow an int: after about 2.15 seconds the
        // value passes 2147483647, and toInt() would then return 0.
        QVERIFY(o.value("stats").toObject().value("uptimeNanos").toDouble() > 0);
        const QJsonObject variables = o.value("variables").toObject();
        // The name and serial are reported twice, as identity fields above and as logger variables
        // here. Both must agree.
        QCOMPARE(variables.value("DeviceName_UserString").toString(), QStringLiteral("Pump 3.A"));
        QCOMPARE(variables.value("SerialNumber").toString(), QStringLiteral("VL4242"));
        QCOMPARE(variables.value("PulseOutput_Divider").toInt(), 1);
        // No clock offset was given, so the two clocks should match. Two seconds either way leave
        // room for the time the query itself takes.
        QVERIFY(std::fabs(o.value("clock").toObject().value("skewMs").toDouble()) < 2000);
    }

    void deviceSet_savesPersistentsAndRefusesWhatTheLoggerRejects()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        {
            // The block ends this logger's lifetime before the second one is started on the same
            // state file. What the second one reports must therefore come from the file.
            VirtualLoggerProcess logger;
            QVERIFY2(logger.start({"--state", state}), qPrintable(logger.error()));
            CliResult r = runVantrel({"device", "set", "PulseOutput_Divider", "7", "--port", logger.port()});
            QVERIFY2(r.code == 0, r.describe());
            QCOMPARE(r.out, QStringLiteral("PulseOutput_Divider = 7 (saved)\n"));
            r = runVantrel(
                {"device", "set", "DeviceName_JobNameString", "Main St", "--port", logger.port(), "--json"});
            QVERIFY2(r.code == 0, r.describe());
            QCOMPARE(r.json().value("value").toString(), QStringLiteral("Main St"));
            // The logger checks the divider's range (1 to 100).
            r = runVantrel({"device", "set", "PulseOutput_Divider", "700", "--port", logger.port()});
            // 700 is outside the range, so the command fails, and the message quotes the 7 stored
            // by the first set as the value still in force.
            QCOMPARE(r.code, 1);
            QCOMPARE(r.err,
                QStringLiteral("vantrel: the logger refused PulseOutput_Divider = 700 (it keeps 7)\n"));
        }
        // Saved persistents survive the logger's restart.
        VirtualLoggerProcess restarted;
        QVERIFY2(restarted.start({"--state", state}), qPrintable(restarted.error()));
        CliResult r = runVantrel({"device", "get", "PulseOutput_Divider", "--port", restarted.port()});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.out, QStringLiteral("7\n"));
        // The name is typed in lower case on purpose. The look-up ignores case, and the reply
        // carries the logger's own spelling, DeviceName_JobNameString.
        r = runVantrel({"device", "get", "devicename_jobnamestring", "--port", restarted.port(), "--json"});
        QCOMPARE(r.json().value("value").toString(), QStringLiteral("Main St"));
        QCOMPARE(r.json().value("name").toString(), QStringLiteral("DeviceName_JobNameString"));
    }

    void deviceGet_loggerInItsBootloader_isStartedFirst()
    {
        // The mode controller finds the bootloader after one mode-change period and starts the firmware.
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--start-in-bootloader"}), qPrintable(logger.error()));
        const CliResult r = runVantrel({"device", "get", "SerialNumber", "--port", logger.port()});
        QVERIFY2(r.code == 0, r.describe());
        // VL000001 is the serial the simulator reports when no --serial is given; other tests rely
        // on it too.
        QCOMPARE(r.out, QStringLiteral("VL000001\n"));
    }

    void syncClock_removesTheSkew()
    {
        VirtualLoggerProcess logger;
        // The offset is in seconds and the reported skew in milliseconds, so 3600 becomes 3600000.
        // A logger that runs ahead gives a positive skew.
        QVERIFY2(logger.start({"--clock-offset", "3600"}), qPrintable(logger.error()));
        const CliResult r = runVantrel({"device", "sync-clock", "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        const QJsonObject o = r.json();
        QVERIFY2(std::fabs(o.value("skewBeforeMs").toDouble() - 3600000.0) < 2000.0, r.describe());
        // The sign does not matter after the sync, only that less than a second of the hour is
        // left.
        QVERIFY2(std::fabs(o.value("skewAfterMs").toDouble()) < 1000.0, r.describe());
    }

    void capture_savesTheLiveSamples()
    {
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start(), qPrintable(logger.error()));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("capture.csv"));
        const CliResult r
            = runVantrel({"capture", "--port", logger.port(), "--seconds", "2", "--out", out, "--json"});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.json().value("path").toString(), out);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Trimming the whole file first drops the final line end, so the split yields no empty
        // last entry and the line count can be compared. The inner lines keep their carriage
        // return, as the header check shows.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QCOMPARE(lines.first(), QByteArray("x,y,z,time\r"));
        // Times from 0, 400 samples a second by the logger's clock. How many arrive within the two
        // seconds depends on how busy this machine is; the span and the rate do not.
        const int samples = r.json().value("samples").toInt();
        // One header line plus one line for each sample the command reported.
        QCOMPARE(lines.size(), samples + 1);
        // The first sample's time is written as a plain 0: times count from the start of the
        // capture.
        QVERIFY(lines[1].endsWith(",0\r"));
        // Time is the fourth column. A line with fewer columns gives an empty value and so a span
        // of 0, which the next check rejects.
        const double span = lines.last().trimmed().split(',').value(3).toDouble();
        QVERIFY2(span > 1.2 && span < 3.0, r.describe());
        // N samples have N - 1 intervals between them: 801 samples over 2.0 s give 800 / 2.0 = 400
        // a second. The span check above also keeps this from dividing by zero.
        QVERIFY2(std::fabs((samples - 1) / span - 400.0) < 4.0, qPrintable(QString::number(span)));
    }

    void capture_portLost_savesWhatArrivedAndFails()
    {
        QTemporaryDir dir;
        VirtualLoggerProcess logger;
        // The unplugging at 2.5 s falls well inside the 12 seconds asked for, and the replug 100 s
        // later comes too late to matter. The port is opened through the --link path rather than
        // the pseudo-terminal's own name.
        QVERIFY2(logger.start({"--unplug-after", "2.5", "--replug-after", "100", "--link",
                     dir.filePath(QStringLiteral("ttyVL"))}),
            qPrintable(logger.error()));
        const QString out = dir.filePath(QStringLiteral("capture.csv"));
        const CliResult r = runVantrel({"capture", "--port", dir.filePath(QStringLiteral("ttyVL")), "--seconds",
            "12", "--out", out});
        QCOMPARE(r.code, 1);
        // The path on standard output, one line naming the loss on standard error.
        QCOMPARE(r.out, out + QLatin1Char('\n'));
        // Exactly one line end, so neither progress text nor a second error may appear on standard
        // error.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.err.startsWith(QLatin1String("vantrel: serial port "))
                && r.err.contains(QLatin1String("was lost while capturing"))
                && r.err.contains(QLatin1String("samples saved")),
            r.describe());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        // A capture that fails still leaves a well-formed file, with the same header as a full
        // one.
        QCOMPARE(lines.first(), QByteArray("x,y,z,time\r"));
        // Up to the unplugging, at 400 samples a second.
        QVERIFY2(lines.size() > 100, r.describe());
        const double span = lines.last().trimmed().split(',').value(3).toDouble();
        // The upper limit lies just above the 2.5 s at which the port went away. The lower one
        // allows for the time spent starting and connecting before the first sample.
        QVERIFY2(span > 0.2 && span < 3.0, r.describe());
    }

    // Three causes in turn: a path that does not exist, a port that opens but stays silent, and a
    // port that is already open elsewhere. Whole messages are compared, so a change of wording
    // must be made here too.
    void portErrors_oneLineNamingTheCause()
    {
        CliResult r = runVantrel({"device", "info", "--port", "/dev/vantrel-no-such-port"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: serial port /dev/vantrel-no-such-port not found (port missing; see "
                           "'vantrel ports')\n"));

        // A port where nothing answers.
        int master = -1;
        int slave = -1;
        char name[128] = {};
        // Nothing reads or answers on the master end. Both ends stay open until vantrel has
        // returned, because closing the master would hang up the port and produce a different
        // error.
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // The short --timeout keeps the test quick, and its value comes back in the expected text
        // as "within 1 s".
        r = runVantrel({"sessions", "list", "--port", QString::fromLatin1(name), "--timeout", "1"});
        ::close(slave);
        ::close(master);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: logger not answering on %1 (no identity and variables within 1 s)\n")
                .arg(QString::fromLatin1(name)));

        // A port another program holds.
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start(), qPrintable(logger.error()));
        QSerialPort holder;
        holder.setPortName(logger.port());
        // QSerialPort opens a port for exclusive access, so while holder is open the second open
        // by vantrel is refused. It has to stay open until that run is over.
        QVERIFY(holder.open(QIODevice::ReadWrite));
        r = runVantrel({"device", "get", "PulseOutput_Divider", "--port", logger.port()});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: serial port %1 is busy (another program has it open)\n")
                .arg(logger.port()));
    }

    // Follows session 2 through its life: listed, downloaded, marked as saved, downloaded again
    // with the same and then with different content on disk, and finally read back as a log file.
    // The steps build on the files left by the ones before.
    void sessionsListAndDownload_nameFilesAndFillMetadataAsTheLogIndexScreen()
    {
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "3", "--days", "2", "--name", "Pump 3.A"}),
            qPrintable(logger.error()));
        CliResult r = runVantrel({"sessions", "list", "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        const QJsonArray sessions = r.json().value("sessions").toArray();
        QCOMPARE(sessions.size(), 3);
        QCOMPARE(r.json().value("serialNumber").toString(), QStringLiteral("VL000001"));
        const QJsonObject second = sessions.at(1).toObject();
        QCOMPARE(second.value("index").toInt(), 2);
        QCOMPARE(second.value("name").toString(), QStringLiteral("Session 2"));
        QCOMPARE(second.value("type").toInt(), 1);
        // The name is the device name, the index padded to four digits and the session name. In
        // the device part the space and the dot of "Pump 3.A" become underscores, while "Session
        // 2" keeps its space.
        QCOMPARE(second.value("fileName").toString(), QStringLiteral("Pump_3_A_0002_Session 2.rlog"));
        QVERIFY(second.value("size").toDouble() > 0);
        QVERIFY(!second.value("start").toString().isEmpty());
        // The times are compared as text, so this holds only for a format whose text order is also
        // time order.
        QVERIFY(second.value("start").toString() < second.value("end").toString());

        // Reading the flash stopped the logger's flash writes; they are on again afterwards.
        r = runVantrel({"device", "get", "FlashLogging_InhibitStorageWrites", "--port", logger.port()});
        QCOMPARE(r.out, QStringLiteral("0\n"));

        QTemporaryDir dir;
        // The full path, used below as the expected savedAs value, in the printed output and in
        // the message.
        const QString firstName = dir.filePath(QStringLiteral("Pump_3_A_0002_Session 2.rlog"));
        const QStringList download {
            "sessions", "download", "--port", logger.port(), "--index", "2", "--dir", dir.path()};
        r = runVantrel(download);
        QVERIFY2(r.code == 0, r.describe());
        // The list marks it saved, and where, with its revolutions; the others are not.
        r = runVantrel({"sessions", "list", "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        for (const QJsonValue &v : r.json().value("sessions").toArray()) {
            const QJsonObject o = v.toObject();
            const bool isSecond = o.value("index").toInt() == 2;
            // An unsaved session may have no savedAs at all or a null one: toString() gives an
            // empty string for both.
            QCOMPARE(o.value("savedAs").toString(), isSecond ? firstName : QString());
            // isNull() is true for a JSON null but not for a missing key, so unsaved sessions must
            // carry an explicit null.
            QCOMPARE(o.value("revolutions").isNull(), !isSecond);
            QVERIFY(!isSecond || o.value("revolutions").toDouble() > 100);
        }
        // The same session again, with the same bytes: said so, nothing written.
        const QDateTime written = QFileInfo(firstName).lastModified();
        r = runVantrel(download);
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(rlogFiles(dir.path()), QStringList {"Pump_3_A_0002_Session 2.rlog"});
        QCOMPARE(QFileInfo(firstName).lastModified(), written);
        // The path goes to standard output even though nothing was written, so a script gets the
        // file's place either way. The explanation goes to standard error.
        QCOMPARE(r.out, firstName + QLatin1Char('\n'));
        QVERIFY2(r.err.contains(
                     QStringLiteral("vantrel: session 2 is saved already, identical: %1 (nothing written)")
                         .arg(firstName)),
            r.describe());
        // A file of that name with other content is kept: the download goes to the first free name.
        QByteArray saved;
        {
            // ReadWrite does not truncate. After reading everything the position goes back to 0
            // and one byte is overwritten, so the length stays the same and only the content tells
            // the files apart. Leaving the block closes the file before vantrel looks at it.
            QFile file(firstName);
            QVERIFY(file.open(QIODevice::ReadWrite));
            saved = file.readAll();
            file.seek(0);
            file.write("X");
        }
        r = runVantrel(download);
        QVERIFY2(r.code == 0, r.describe());
        // The changed file keeps its name and the new copy gets " (2)" before the extension.
        QCOMPARE(rlogFiles(dir.path()),
            (QStringList {"Pump_3_A_0002_Session 2 (2).rlog", "Pump_3_A_0002_Session 2.rlog"}));
        QCOMPARE(r.out, dir.filePath(QStringLiteral("Pump_3_A_0002_Session 2 (2).rlog")) + QLatin1Char('\n'));
        {
            // Puts the original bytes back, because the log info run below reads this file.
            // WriteOnly truncates it first.
            QFile file(firstName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(saved);
        }

        r = runVantrel(
            {"log", "info", dir.filePath(QStringLiteral("Pump_3_A_0002_Session 2.rlog")), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        const QJsonObject metadata = r.json().value("metadata").toObject();
        // Exactly these three entries are filled in. The job name is the session's name from the
        // list.
        QCOMPARE(metadata.size(), 3);
        QCOMPARE(metadata.value("Logger Serial").toString(), QStringLiteral("VL000001"));
        QCOMPARE(metadata.value("Logger Device Name").toString(), QStringLiteral("Pump 3.A"));
        QCOMPARE(metadata.value("Logger Job Name").toString(), QStringLiteral("Session 2"));
        QVERIFY(r.json().value("totalRevolutions").toDouble() > 100);
        // The first entry in the file and the start shown in the list must agree as text, so both
        // commands have to format the local time in the same way.
        QCOMPARE(r.json().value("firstEntry").toObject().value("local").toString(),
            second.value("start").toString());

        r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--index", "9", "--dir", dir.path()});
        QCOMPARE(r.code, 1);
        QCOMPARE(
            r.err, QStringLiteral("vantrel: the logger has no session 9 (see 'vantrel sessions list')\n"));
    }

    void sessionsDownload_ctrlC_restoresTheLoggerAndNewFetchesTheRest()
    {
        // Paced at the line's speed, each session takes about a second to download.
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "3", "--days", "2", "--pace"}), qPrintable(logger.error()));
        QTemporaryDir dir;
        // An empty data folder of its own. Other tests download from loggers with the same default
        // serial, and records of theirs would make --new skip sessions here.
        QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());

        QProcess p;
        p.setProcessEnvironment(environment);
        // Started directly because runVantrel returns only once the process has ended, while this
        // test needs its process id during the download.
        p.start(QStringLiteral(VANTREL_CLI_PATH),
            {"sessions", "download", "--port", logger.port(), "--all", "--dir", dir.path()});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // A complete line on standard output is the path of a finished session, so the signal is
        // sent only after one has been saved. The loop gives up after 20 s without output.
        while (!out.contains('\n') && p.waitForReadyRead(20000))
            out += p.readAllStandardOutput();
        QVERIFY2(out.contains('\n'), "no session downloaded");
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(20000));
        out += p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Newest first: the signal lands in session 2, or on a busy machine in session 1.
        const QStringList printed = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With three paths printed nothing would be left to interrupt, and the index computed
        // below would be 0.
        QVERIFY2(printed.size() < 3, "the signal came after the last download");
        QCOMPARE(p.exitCode(), 1);
        // Sessions come in the order 3, 2, 1. One path printed means session 3 is done and 3 - 1 =
        // 2 was under way; two printed give 1.
        const int interruptedIndex = 3 - printed.size();
        // value(0) gives an empty string when there is no failure line, so the check fails with
        // the error text instead of reading past the list.
        QVERIFY2(failureLines(err).value(0).startsWith(
                     QStringLiteral("vantrel: interrupted while downloading session %1").arg(interruptedIndex)),
            qPrintable(err));
        // Only the finished sessions were saved, each as printed.
        QStringList expected;
        // Built newest first, to match the printed order. With session 2 interrupted this is only
        // Virtual_logger_0003_Session 3.rlog.
        for (int index = 3; index > interruptedIndex; --index)
            expected << QStringLiteral("Virtual_logger_%1_Session %2.rlog")
                            .arg(index, 4, 10, QLatin1Char('0'))
                            .arg(index);
        QCOMPARE(printed.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(printed[i], dir.filePath(expected[i]));
        // The folder listing is sorted by name, so the expected list has to be sorted as well, but
        // only after the comparison with the printed order.
        expected.sort();
        // This also shows that the interrupted session left no file ending in .rlog.
        QCOMPARE(rlogFiles(dir.path()), expected);

        CliResult r
            = runVantrel({"device", "get", "FlashLogging_InhibitStorageWrites", "--port", logger.port()});
        // 0 means the flash writes are on again, this time after a download that was cut off by a
        // signal.
        QCOMPARE(r.out, QStringLiteral("0\n"));

        // Only what was saved is in the ledger: --new fetches the two that were not.
        r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--new", "--dir", dir.path(), "--json"}, 60000,
            environment);
        QVERIFY2(r.code == 0, r.describe());
        QList<int> rest;
        // After an interruption in session 2 the rest is 2 then 1, again newest first.
        for (int index = interruptedIndex; index >= 1; --index)
            rest << index;
        QCOMPARE(savedIndexes(r), rest);
        QCOMPARE(rlogFiles(dir.path()).size(), 3);
        r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--new", "--dir", dir.path(), "--json"}, 60000,
            environment);
        // Having nothing to fetch is a success, not an error.
        QVERIFY2(r.code == 0, r.describe());
        QVERIFY(savedIndexes(r).isEmpty());
        // A download chosen by index is recorded too, and keeps the earlier records.
        r = runVantrel({"sessions", "download", "--port", logger.port(), "--index", "1", "--dir", dir.path()},
            60000, environment);
        QVERIFY2(r.code == 0, r.describe());
        // If recording session 1 had replaced the ledger instead of adding to it, sessions 2 and 3
        // would be fetched again here.
        r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--new", "--dir", dir.path(), "--json"}, 60000,
            environment);
        QVERIFY2(savedIndexes(r).isEmpty(), r.describe());
        // The ledger is named by the serial and a hash of it (the first digits of its SHA-256).
        QVERIFY(QFileInfo::exists(
            data.path() + QStringLiteral("/Kestrune/Vantrel Utility/downloads/VL000001_1553e8ae.json")));
    }

    // --new whose ledger cannot be written (here a file stands where its folder goes) saves the
    // sessions but fails: the next --new would fetch them all again.
    void sessionsDownloadNew_ledgerUnwritable_savesTheSessionsAndFails()
    {
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "2", "--days", "1"}), qPrintable(logger.error()));
        QTemporaryDir dir;
        QTemporaryDir data;
        // Only the parent folders are made; "downloads" itself is then created as a file, so no
        // folder of that name can exist.
        QVERIFY(QDir(data.path()).mkpath(QStringLiteral("Kestrune/Vantrel Utility")));
        QFile blocker(data.filePath(QStringLiteral("Kestrune/Vantrel Utility/downloads")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // The empty file stays on disk after closing, since QFile does not remove it.
        blocker.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const CliResult r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--new", "--dir", dir.path()}, 60000, environment);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("cannot write to folder")), r.describe());
        // Both sessions are on disk in spite of exit code 1: the code reports the lost record, not
        // lost data.
        QCOMPARE(rlogFiles(dir.path()).size(), 2);
    }

    void sessionsDownload_unplugged_failsNamingThePortAndKeepsWhatWasSaved()
    {
        // Paced, connecting and listing take about 1.5 s and each session of four days about 1 s more, so the adapter
        // is pulled out on the way: after at least one second of slack for a slow start, and well
        // before the last session. It stays out longer than the wait for it (--timeout).
        QTemporaryDir dir;
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "4", "--days", "4", "--pace", "--unplug-after", "3.5",
                     "--replug-after", "100", "--link", dir.filePath(QStringLiteral("ttyVL"))}),
            qPrintable(logger.error()));
        // --timeout is 3 s and the adapter stays out for 100 s, so the run has to give up by
        // itself.
        const CliResult r = runVantrel({"sessions", "download", "--port", dir.filePath(QStringLiteral("ttyVL")),
            "--all", "--dir", dir.path(), "--timeout", "3"});
        QCOMPARE(r.code, 1);
        // Without a terminal each session says when it starts; then two lines: the cut session,
        // named incomplete (or, when the cut fell between two sessions, the session not begun), and
        // the port that did not come back.
        const QStringList err = failureLines(r.err);
        QCOMPARE(err.size(), 2);
        // The cut can fall within a session or between two, depending on the machine's speed.
        // Either wording is accepted as the first line.
        const bool cutInside = err[0].startsWith(QLatin1String("vantrel: serial port "))
            && err[0].contains(QLatin1String("was lost while")) && err[0].contains(QLatin1String("the download is incomplete"));
        const bool cutBetween = err[0].startsWith(QLatin1String("vantrel: lost the connection to the logger on "))
            && err[0].contains(QLatin1String("before downloading session"));
        QVERIFY2(cutInside || cutBetween, r.describe());
        // The wait named in the message is 8 s, not the 3 s given with --timeout. The 100 s outage
        // outlasts both.
        QVERIFY2(err[1].contains(QLatin1String("did not come back within 8 s")), r.describe());
        // Every file printed was saved whole; the session in progress was not saved.
        const QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // As many .rlog files as printed paths, so a partly received session does not appear under
        // that ending.
        QCOMPARE(rlogFiles(dir.path()).size(), printed.size());
        QVERIFY(printed.size() < 4);
        // One more session was announced than was finished: with two paths printed, the third was
        // the one cut, and three progress lines are expected.
        QCOMPARE(progressLines(r.err).size(), printed.size() + 1);
    }

    // Compares two downloads of the same flash image, one without a cut and one with the adapter
    // pulled and put back. The logger's own log of sector reads then shows that the second
    // continued instead of starting over.
    void sessionsDownloadNew_unplugAndReplug_resumesTheCutSessionToTheSameBytes()
    {
        // One session of about 150 sectors, about 7 s on a paced link; the adapter is out for a
        // second, about 2 s into the download (after a second of slack for a slow start).
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("flash.img"));
        {
            // This logger only creates the image. Its block ends before the copy is made, so the
            // file is no longer in use by then.
            VirtualLoggerProcess history;
            QVERIFY2(history.start({"--sessions", "1", "--days", "3", "--flash-image", image}),
                qPrintable(history.error()));
        }
        // The two runs work on separate copies, so nothing the reference run's logger does to its
        // flash can change the image for the interrupted run.
        QVERIFY(QFile::copy(image, dir.filePath(QStringLiteral("reference.img"))));
        // Each name gives a separate data folder. With a shared one, the ledger of the reference
        // run would already list the session and --new would fetch nothing in the second run.
        const auto environmentWithData = [&dir](const QString &name) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(name));
            return environment;
        };

        // The same session downloaded without a cut.
        const QString reference = dir.filePath(QStringLiteral("reference"));
        // The session's sectors as a half-open range: first belongs to it, end does not, so it has
        // end - first sectors.
        uint32_t first = 0;
        uint32_t end = 0;
        {
            VirtualLoggerProcess logger;
            QVERIFY2(logger.start({"--flash-image", dir.filePath(QStringLiteral("reference.img"))}),
                qPrintable(logger.error()));
            CliResult r
                = runVantrel({"sessions", "download", "--port", logger.port(), "--new", "--dir", reference},
                    60000, environmentWithData(QStringLiteral("data-reference")));
            QVERIFY2(r.code == 0, r.describe());
            r = runVantrel({"sessions", "list", "--port", logger.port(), "--json"});
            const QJsonObject listed = r.json().value("sessions").toArray().first().toObject();
            first = uint32_t(listed.value("startAddress").toDouble());
            end = uint32_t(listed.value("endAddress").toDouble());
        }
        QCOMPARE(rlogFiles(reference).size(), 1);
        // Guards the timing: a session much shorter than this could be complete before the adapter
        // is pulled out. Adding to first avoids the wrap-around of an unsigned subtraction.
        QVERIFY(end > first + 100);

        const QString sectorLog = dir.filePath(QStringLiteral("logger.err"));
        VirtualLoggerProcess logger;
        // The file has to be set before start(), and --verbose below makes the logger write a line
        // for each sector it reads.
        logger.setStandardErrorFile(sectorLog);
        const QString port = dir.filePath(QStringLiteral("ttyVL"));
        QVERIFY2(logger.start({"--flash-image", image, "--pace", "--verbose", "--unplug-after", "3.5",
                     "--replug-after", "1", "--link", port}),
            qPrintable(logger.error()));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QProcessEnvironment environment = environmentWithData(QStringLiteral("data"));
        // The 20 s timeout is far longer than the outage of 1 s, so the run waits for the port and
        // goes on instead of failing.
        CliResult r = runVantrel(
            {"sessions", "download", "--port", port, "--new", "--dir", out, "--timeout", "20", "--json"},
            60000, environment);
        QVERIFY2(r.code == 0, r.describe());
        QVERIFY2(r.err.contains(QLatin1String("the logger is back; continuing session")), r.describe());
        const QJsonArray saved = r.json().value("saved").toArray();
        // The size is checked first, so first() is not called on an empty array.
        QVERIFY2(saved.size() == 1 && saved.first().toObject().value("resumed").toBool(), r.describe());
        QFile log(sectorLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // A snapshot taken while the logger is still running. Reads caused by the later --new run
        // are not in it and do not disturb the counts.
        const QList<QByteArray> lines = log.readAll().split('\n');

        // The finished files are byte-identical to the uninterrupted downloads; nothing is left over.
        QCOMPARE(rlogFiles(out), rlogFiles(reference));
        for (const QString &name : rlogFiles(reference)) {
            QFile a(QDir(reference).filePath(name));
            QFile b(QDir(out).filePath(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        // Counts files of all endings, so a leftover partial file would show up, though a hidden
        // one would not.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);

        // After the replug the logger was asked for fewer of the session's sectors than it holds
        // (the listing's look-up of its first and last times included).
        int replug = -1;
        for (int k = 0; k < lines.size() && replug < 0; ++k)
            if (lines[k].contains("plugged in again"))
                replug = k;
        QVERIFY(replug > 0);
        // Counts the logged reads in lines from to to - 1 whose sector belongs to the session.
        // Repeated reads of one sector count each time.
        const auto sessionReads = [&](int from, int to) {
            int reads = 0;
            for (int k = from; k < to; ++k) {
                // "sector read " is 12 characters long, so the number starts at at + 12: "sector
                // read 300" gives 300. Lines without the text give at = -1 and are left out by the
                // test below, whatever the sector value.
                const int at = lines[k].indexOf("sector read ");
                const uint32_t sector = at < 0 ? 0 : lines[k].mid(at + 12).trimmed().toUInt();
                reads += at >= 0 && sector >= first && sector < end;
            }
            return reads;
        };
        const int before = sessionReads(0, replug);
        const int after = sessionReads(replug, lines.size());
        // A download begun again from scratch would need at least end - first reads after the
        // replug. Fewer than that means sectors received earlier were kept, and before > 0 shows
        // that there were some.
        QVERIFY2(before > 0 && after < int(end - first),
            qPrintable(QStringLiteral("%1 sectors, read "
                                      "%2 before and %3 after the replug")
                           .arg(end - first)
                           .arg(before)
                           .arg(after)));

        // It is in the ledger now: --new has nothing to fetch.
        r = runVantrel(
            {"sessions", "download", "--port", port, "--new", "--dir", out, "--json"}, 60000, environment);
        QVERIFY2(r.code == 0 && r.json().value("saved").toArray().isEmpty(), r.describe());
    }

    // Here the data folder itself is the obstacle, not the downloads folder within it, and the
    // full wording of the failure is checked.
    void sessionsDownloadNew_ledgerNotWritable_savesTheFileAndFails()
    {
        // The data folder is a file: the ledger cannot be written (as root too), so --new would
        // fetch the session again next time; the run says so and fails.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "1", "--days", "1"}), qPrintable(logger.error()));
        // Not created here: the download makes its target folder.
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliResult r = runVantrel(
            {"sessions", "download", "--port", logger.port(), "--new", "--dir", out}, 60000, environment);
        QCOMPARE(r.code, 1);
        QCOMPARE(rlogFiles(out), QStringList {QStringLiteral("Virtual_logger_0001_Session 1.rlog")});
        const QStringList err = failureLines(r.err);
        // Start and end of the line are checked, and the folder's path in between is left open. It
        // must be the only failure line.
        QVERIFY2(err.size() == 1 && err[0].startsWith(QLatin1String("vantrel: cannot write to folder "))
                && err[0].endsWith(QLatin1String("; the next --new downloads the saved sessions again")),
            r.describe());
    }

    void loggerTexts_withControlCharacters_areNeitherPrintedNorPutInFileNames()
    {
        // An escape sequence that would retitle the terminal, a bell and a line of its own.
        const QString name = QStringLiteral("Pump\x1b]0;t\x07\n|3");
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--name", name, "--sessions", "1", "--days", "1"}), qPrintable(logger.error()));
        CliResult r = runVantrel({"device", "info", "--port", logger.port()});
        QVERIFY2(r.code == 0, r.describe());
        // Both streams are checked. The line feed is the only control character let through, so
        // tabs and carriage returns would fail as well.
        for (const QString &text : {r.out, r.err})
            for (const QChar c : text)
                QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control, r.describe());
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        const int at = lines.indexOf(QRegularExpression(QStringLiteral("^Device name: .*")));
        // The tail of the name stands on the same line as its label, so the line feed inside the
        // name did not break the output. The next check makes sure that it is not on a line of its
        // own either.
        QVERIFY2(at >= 0 && lines[at].endsWith(QStringLiteral("|3")), r.describe());
        QVERIFY(!lines.contains(QStringLiteral("|3")));

        QTemporaryDir dir;
        r = runVantrel({"sessions", "download", "--port", logger.port(), "--all", "--dir", dir.path()});
        QVERIFY2(r.code == 0, r.describe());
        // From the name, escape becomes "_", "]0;t" stays, and the bell, the line feed and the bar
        // become "___" before the 3. That gives Pump_]0;t___3.
        QCOMPARE(rlogFiles(dir.path()), QStringList {QStringLiteral("Pump_]0;t___3_0001_Session 1.rlog")});
    }

    void sessionsDownload_oneBadSession_theOthersAreSavedAndTheFailureListed()
    {
        QTemporaryDir dir;
        QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const QString image = dir.filePath(QStringLiteral("flash.img"));
        {
            VirtualLoggerProcess history;
            QVERIFY2(history.start({"--sessions", "3", "--days", "2", "--flash-image", image}),
                qPrintable(history.error()));
        }
        // The image is altered between the two loggers: after the one that wrote it is gone and
        // before the one that serves it starts.
        QVERIFY(putSessionEndInReservedBlock(image, 2));
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--flash-image", image}), qPrintable(logger.error()));

        const QString out = dir.filePath(QStringLiteral("out"));
        // The common part of both runs, to which --all or --new is added.
        const QStringList download {"sessions", "download", "--port", logger.port(), "--dir", out};
        CliResult r = runVantrel(download + QStringList {"--all"}, 60000, environment);
        QCOMPARE(r.code, 1);
        // Session 2 lies between the other two, so whichever end the download starts from, it had
        // to go on past the failure.
        QCOMPARE(rlogFiles(out),
            (QStringList {"Virtual_logger_0001_Session 1.rlog", "Virtual_logger_0003_Session 3.rlog"}));
        // The failures are listed at the end, after the paths of the saved ones.
        const QStringList err = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!err.isEmpty(), r.describe());
        QVERIFY2(err.last().startsWith(QLatin1String("vantrel: session 2: Session end (sector 273) cannot be reached")),
            r.describe());
        // contains() on a list compares whole lines, so this summary must match exactly. The line
        // about session 2 is checked only at its start.
        QVERIFY2(err.contains(QStringLiteral("vantrel: 1 of 3 sessions failed:")), r.describe());

        // Only the saved ones were recorded: --new tries session 2 again, and only it.
        r = runVantrel(download + QStringList {"--new", "--json"}, 60000, environment);
        QCOMPARE(r.code, 1);
        // Sessions 1 and 3 were recorded by the first run, so nothing is saved this time, and the
        // run fails only because of session 2.
        QVERIFY(savedIndexes(r).isEmpty());
        const QJsonArray failed = r.json().value("failed").toArray();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().toObject().value("index").toInt(), 2);
    }

    void sessionsList_onATerminal_showsEachPhaseFromTheStart()
    {
        // At the line's speed opening and scanning take a while; a terminal sees what is going on.
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "3", "--days", "2", "--pace"}), qPrintable(logger.error()));
        int master = -1;
        int slave = -1;
        char name[128] = {};
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QProcess p;
        // Only standard error is the terminal; standard output stays a pipe and is read
        // separately. Progress is therefore shown on the strength of standard error alone.
        p.setStandardErrorFile(QString::fromLatin1(name));
        p.start(QStringLiteral(VANTREL_CLI_PATH), {"sessions", "list", "--port", logger.port()});
        QVERIFY(p.waitForStarted());
        QByteArray terminal;
        // Takes what is there and returns. With the master set to non-blocking, read() gives -1
        // once it is empty; otherwise the last call would wait for more.
        const auto drain = [&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
                terminal.append(buffer, int(n));
        };
        QElapsedTimer clock;
        clock.start();
        // Empties the terminal about every 50 ms while the process runs. If it were left to fill
        // up, vantrel would block on its own progress output and not finish.
        while (!p.waitForFinished(50) && clock.elapsed() < 60000)
            drain();
        // Catches what was written between the last round and the exit. It has to come before the
        // two ends are closed.
        drain();
        ::close(slave);
        ::close(master);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().contains("Session 3"));
        // Decoded only once everything has been collected, so a character of several bytes split
        // between two reads still comes out whole.
        const QString text = QString::fromUtf8(terminal);
        QVERIFY2(text.contains(QStringLiteral("Opening the logger's filesystem\u2026")), qPrintable(text));
        // The count is redrawn as the scan goes on, so any value from 0 to 3 is accepted.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Scanning sessions: [0-3] of 3"))), qPrintable(text));
    }

    void sessionsErase_createsAnEmptyFilesystem()
    {
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "2", "--days", "1"}), qPrintable(logger.error()));
        CliResult r = runVantrel({"sessions", "erase", "--port", logger.port(), "--yes"});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.out, QStringLiteral("Filesystem initialized successfully\n"));
        r = runVantrel({"sessions", "list", "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        // The list command succeeds on the new filesystem and finds no sessions, so the erase left
        // a readable filesystem behind.
        QVERIFY(r.json().value("sessions").toArray().isEmpty());
    }

    void loggerLeftInItsBootloaderByAKilledTool_isFlashedAndStarted()
    {
        // A tool killed during a flash leaves the logger in its bootloader and the line at the
        // settings it gave it: nothing restored them.
        const auto leaveLineConfigured = [](const QString &port) {
            QSerialPort line;
            line.setPortName(port);
            line.setBaudRate(115200);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            // By default QSerialPort puts the old line settings back on closing, and the state
            // this test needs would be gone before vantrel opens the port.
            line.setSettingsRestoredOnClose(false);
#pragma GCC diagnostic pop
            return line.open(QIODevice::ReadWrite);
        };
        QTemporaryDir dir;
        const QString payload = dir.filePath(QStringLiteral("app.bin"));
        QFile f(payload);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(9000, '\x3c'));
        // Closing flushes the payload to disk before the other process reads it.
        f.close();
        const QString image = dir.filePath(QStringLiteral("app.fw"));
        QCOMPARE(runVantrel({"firmware", "make", "--payload", payload, "--version", "0.1.4300", "--out", image}).code,
            0);

        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--start-in-bootloader"}), qPrintable(logger.error()));
        QVERIFY(leaveLineConfigured(logger.port()));
        CliResult r = runVantrel({"firmware", "flash", image, "--port", logger.port()});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.out, QStringLiteral("Flash Successful\n"));

        // A fresh logger in the same state, because the first one has been flashed and started by
        // now. This one gets a plain read, which must start the firmware without flashing.
        VirtualLoggerProcess second;
        QVERIFY2(second.start({"--start-in-bootloader"}), qPrintable(second.error()));
        QVERIFY(leaveLineConfigured(second.port()));
        r = runVantrel({"device", "get", "SerialNumber", "--port", second.port()});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.out, QStringLiteral("VL000001\n"));
    }

    void firmwareFlash_programsThroughTheBootloaderAndVerifies()
    {
        QTemporaryDir dir;
        // Builds a payload and wraps it into a firmware image. Failure is reported as an empty
        // string, because QVERIFY returns without a value and cannot be used in a lambda that
        // returns one; the caller checks for emptiness.
        const auto makeImage = [&dir](const QString &name, char fill, int size) {
            const QString payload = dir.filePath(name + QStringLiteral(".bin"));
            QFile f(payload);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            // The bytes step by 7 and wrap at 256. Fill 1 gives 1, 8, 15 and fill 2 gives 2, 9,
            // 16, so the two images' payloads differ in every byte while having the same size.
            for (int i = 0; i < size; ++i)
                f.putChar(char(fill + i * 7));
            f.close();
            const QString image = dir.filePath(name + QStringLiteral(".fw"));
            const CliResult r = runVantrel(
                {"firmware", "make", "--payload", payload, "--version", "0.1.4300", "--out", image});
            return r.code == 0 ? image : QString();
        };
        const QString image = makeImage(QStringLiteral("a"), 1, 9000);
        const QString other = makeImage(QStringLiteral("b"), 2, 9000);
        QVERIFY(!image.isEmpty() && !other.isEmpty());

        VirtualLoggerProcess logger;
        QVERIFY2(logger.start(), qPrintable(logger.error()));
        CliResult r = runVantrel({"firmware", "flash", image, "--port", logger.port(), "--json"});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.json().value("result").toString(), QStringLiteral("ok"));
        // The simulator's default firmware version, read before the flash.
        QCOMPARE(r.json().value("firmwareBefore").toString(), QStringLiteral("0.1.4215"));
        // Back in its firmware afterwards.
        QVERIFY(r.json().contains("firmwareAfter"));

        // The image flashed just above, so the logger's flash must match it. The next run compares
        // with the other payload and must fail.
        r = runVantrel({"firmware", "flash", image, "--port", logger.port(), "--verify-only"});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.out, QStringLiteral("Verify Successful\n"));
        r = runVantrel({"firmware", "flash", other, "--port", logger.port(), "--verify-only"});
        QCOMPARE(r.code, 1);
        // Only the end is compared, since other lines may come before it on standard error.
        QVERIFY2(r.err.endsWith(QLatin1String("vantrel: verify failed: Too many verification failures\n")),
            r.describe());

        // The failed verification must not leave the logger stuck in its bootloader or the port in
        // use: an ordinary read still works.
        r = runVantrel({"device", "get", "SerialNumber", "--port", logger.port()});
        QVERIFY2(r.code == 0, r.describe());
    }
};

// Runs with a QCoreApplication, so no display is needed, while the event loop classes behind
// QProcess and QSerialPort still have their application object. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliEndToEnd)
#include "tst_CliEndToEnd.moc"
