// vantrel round against several virtual loggers at once, all subprocesses: the ports given and the
// ports that appear in a watched folder, each logger's new sessions saved as `sessions download
// --all` saves them, one report line and one printed line per logger, a damaged session that
// costs no other, and Ctrl+C.

#include "CliProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

namespace {

// Gives a subprocess the system environment with only the user data folder moved. Runs that pass
// the same folder share what the tool remembers, and runs with different folders know nothing of
// each other.
QProcessEnvironment withData(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder);
    return environment;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the caller instead of an error here.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every .rlog file's bytes in a folder, keyed by file name.
QMap<QString, QByteArray> rlogs(const QString &folder)
{
    // The map sorts by file name, so keys() and values() come out in name order whatever order the
    // folder lists them in.
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.rlog")}, QDir::Files))
        files.insert(name, contents(QDir(folder).filePath(name)));
    return files;
}

// The round report's entries of every day in the folder, oldest first.
QList<QJsonObject> reportEntries(const QString &out)
{
    // A report that does not parse as a JSON array adds no entries, so damage appears as a wrong
    // entry count in the tests.
    QList<QJsonObject> entries;
    const QDir rounds(QDir(out).filePath(QStringLiteral("rounds")));
    for (const QString &name : rounds.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        for (const QJsonValue &v : QJsonDocument::fromJson(contents(rounds.filePath(name))).array())
            entries << v.toObject();
    return entries;
}

// Keeps the order of the given entries. An unknown serial gives an empty list, which callers read
// with value(0) to get an empty object rather than an out-of-range access.
QList<QJsonObject> entriesOf(const QList<QJsonObject> &entries, const QString &serial)
{
    QList<QJsonObject> chosen;
    for (const QJsonObject &e : entries)
        if (e.value(QStringLiteral("serialNumber")).toString() == serial)
            chosen << e;
    return chosen;
}

// Writes the desktop program's settings record where its local storage keeps it under this data
// folder: the table its settings store makes, one row "settings" holding the record as JSON.
bool writeDesktopSettings(const QString &dataHome, const QJsonObject &record)
{
    const QString folder = dataHome + QStringLiteral("/Kestrune/Vantrel Utility/QML/OfflineStorage/Databases");
    // Qt Quick's local storage names a database file after the MD5 of the database's name, in hex,
    // so the file must carry exactly this name to be found.
    const QByteArray id = QCryptographicHash::hash(QByteArrayLiteral("Tarvens"), QCryptographicHash::Md5).toHex();
    if (!QDir().mkpath(folder))
        return false;
    bool ok = false;
    {
        // The inner block ends the life of both the query and the database handle before
        // removeDatabase below; Qt requires that no handle to a connection is left when it is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("settings"));
        db.setDatabaseName(folder + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".sqlite"));
        if (db.open()) {
            QSqlQuery query(db);
            // The table must exist before the insert can be prepared, and the chain stops at the
            // first failure. If the database does not open, ok stays false.
            ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS variable(name TEXT PRIMARY KEY, value TEXT)"))
                && query.prepare(QStringLiteral("INSERT INTO variable(name, value) VALUES(?, ?)"));
            query.addBindValue(QStringLiteral("settings"));
            query.addBindValue(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
            ok = ok && query.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("settings"));
    return ok;
}

// Dropping empty parts keeps the final newline from counting as a line, so the size of the list is
// the number of lines with text.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What `sessions download --all` saves from a logger: the files' bytes, and the revolutions.
struct Reference {
    // Only the bytes are kept, because a round that saves several loggers into one folder may have
    // to give the same session another file name.
    QList<QByteArray> files;
    qint64 revolutions = 0;
};

} // namespace

// Each test starts virtual loggers, runs the tool as a subprocess and then compares three views of
// the result: the saved files, the printed lines and the JSON report under the output folder.
// Where bytes matter, reference() first downloads the same sessions separately to give the
// expected content. The tests share one temporary folder, so each keeps to a subfolder of its own;
// the clock tests take a new folder for every row. A logger lives as long as its
// VirtualLoggerProcess object, which is why some are declared in inner blocks.
class TestRoundEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Downloads every session of the logger on `port` with a ledger of its own (not the round's).
    Reference reference(const QString &port, const QString &name)
    {
        Reference ref;
        // The output and data folders both carry the name, so it must be unique per logger. With
        // the round's data folder here, the round would take these sessions for already saved and
        // fetch none.
        const QString folder = path(QStringLiteral("reference-") + name);
        const CliResult r = runVantrel({"sessions", "download", "--all", "--port", port, "--dir", folder, "--json"},
            60000, withData(path(QStringLiteral("data-reference-") + name)));
        // A failed download is only logged, since a function that returns a value cannot use
        // QVERIFY. The caller notices through its check on the number of files.
        if (r.code != 0)
            qWarning().noquote() << r.describe();
        for (const QJsonValue &v : r.json().value("saved").toArray())
            ref.revolutions += qint64(v.toObject().value("revolutions").toDouble());
        ref.files = rlogs(folder).values();
        return ref;
    }

    // The file names one report entry lists, with their bytes in `out`.
    static QList<QByteArray> fetchedFiles(const QJsonObject &entry, const QString &out)
    {
        // The report gives names relative to the output folder. A listed file that is not there
        // adds an empty array, which then fails the comparison with the reference.
        QList<QByteArray> files;
        for (const QJsonValue &v : entry.value("sessionsFetched").toArray())
            files << contents(QDir(out).filePath(v.toString()));
        return files;
    }

    // Puts two lists into the same order by content, so they can be compared without regard to
    // file names.
    static void sortBytes(QList<QByteArray> &list) { std::sort(list.begin(), list.end()); }

private slots:
    // If this check fails, Qt Test runs none of the test functions, so they can all rely on the
    // folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The loggers hold one, two and three sessions, so a mix-up between them changes a count as
    // well as the bytes.
    void roundOnce_threeLoggersAtOnce_savesEachOnesNewSessionsAndReportsThem()
    {
        // Two loggers are found in the watched folder, the third is given by its port. All three
        // carry the same device name, so their files' names meet: each keeps its own file.
        const QString watch = path(QStringLiteral("three/by-id"));
        // The folder has to exist before the loggers start, because they put their links into it.
        QVERIFY(QDir().mkpath(watch));
        const QStringList serials {"VL100001", "VL100002", "VL100003"};
        VirtualLoggerProcess loggers[3];
        for (int k = 0; k < 3; ++k) {
            QStringList flags {"--serial", serials[k], "--sessions", QString::number(k + 1), "--days", "1"};
            if (k < 2)
                flags << "--link" << QDir(watch).filePath(QStringLiteral("usb-Virtual_%1-if00").arg(k));
            QVERIFY2(loggers[k].start(flags), qPrintable(loggers[k].error()));
        }
        Reference references[3];
        // The reference downloads finish before the round starts, so the two do not compete for a
        // port.
        for (int k = 0; k < 3; ++k) {
            references[k] = reference(loggers[k].port(), serials[k]);
            QCOMPARE(references[k].files.size(), k + 1);
        }

        const QString out = path(QStringLiteral("three/out"));
        // Both rounds below use this data folder. That is what lets the second one know which
        // sessions the first one saved.
        const QProcessEnvironment environment = withData(path(QStringLiteral("three/data")));
        const QStringList round {"round", "--once", "--watch", watch, "--port", loggers[2].port(), "--dir", out};
        CliResult r = runVantrel(round, 120000, environment);
        QVERIFY2(r.code == 0, r.describe());

        // Every logger's sessions, byte for byte as `sessions download --all` saved them.
        QList<QByteArray> expected;
        for (const Reference &ref : references)
            expected << ref.files;
        QList<QByteArray> saved = rlogs(out).values();
        sortBytes(expected);
        sortBytes(saved);
        // One, two and three sessions make six files; a name clash that overwrote a file would
        // leave fewer.
        QCOMPARE(saved.size(), 6);
        QVERIFY(saved == expected);

        // One printed line and one report line per logger, with its serial number and counts.
        const QStringList printed = lines(r.out);
        QCOMPARE(printed.size(), 3);
        const QList<QJsonObject> entries = reportEntries(out);
        QCOMPARE(entries.size(), 3);
        for (int k = 0; k < 3; ++k) {
            // The anchor and the space after the serial number require it to be the first word of
            // the line, and exactly one line may match.
            const QStringList mine = printed.filter(QRegularExpression(QStringLiteral("^%1 ").arg(serials[k])));
            QCOMPARE(mine.size(), 1);
            const QString count = k == 0 ? QStringLiteral("1 new session saved") : QStringLiteral("%1 new sessions saved").arg(k + 1);
            QVERIFY2(mine.first().contains(QStringLiteral("%1 (%2 revolutions)").arg(count).arg(references[k].revolutions)),
                qPrintable(mine.first()));
            const QList<QJsonObject> e = entriesOf(entries, serials[k]);
            QCOMPARE(e.size(), 1);
            QCOMPARE(qint64(e.first().value("revolutionsFetched").toDouble()), references[k].revolutions);
            // The comparison of the whole folder cannot tell whose file is whose. This one shows
            // that each logger's entry lists that logger's own sessions.
            QList<QByteArray> fetched = fetchedFiles(e.first(), out);
            QList<QByteArray> own = references[k].files;
            sortBytes(fetched);
            sortBytes(own);
            QVERIFY2(fetched == own, qPrintable(serials[k]));
            QCOMPARE(e.first().value("deviceName").toString(), QStringLiteral("Virtual logger"));
        }
        // The loggers' flash writes are back on.
        for (const VirtualLoggerProcess &logger : loggers)
            QCOMPARE(runVantrel({"device", "get", "FlashLogging_InhibitStorageWrites", "--port", logger.port()}).out,
                QStringLiteral("0\n"));

        // A second round fetches nothing new, and reports each logger again.
        r = runVantrel(round, 120000, environment);
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(rlogs(out).size(), 6);
        QCOMPARE(lines(r.out).filter(QStringLiteral(": no new sessions")).size(), 3);
        const QList<QJsonObject> again = reportEntries(out);
        // The second round adds its three entries after the first three, so indexes 3 to 5 are the
        // new ones.
        QCOMPARE(again.size(), 6);
        for (int k = 3; k < 6; ++k)
            QVERIFY(again[k].value("sessionsFetched").toArray().isEmpty());
    }

    // A session that cannot be read must cost only itself: the run exits with 1, yet all other
    // sessions are saved and the failure appears on stderr, in the printed line and in the report.
    void roundOnce_oneDamagedSession_theOthersCompleteAndTheFailureIsNamed()
    {
        const QString watch = path(QStringLiteral("damaged/by-id"));
        QVERIFY(QDir().mkpath(watch));
        const QString image = path(QStringLiteral("damaged/flash.img"));
        {
            // This logger only produces the flash image with three sessions. It goes out of scope
            // before the image is altered and given to another logger.
            VirtualLoggerProcess history;
            QVERIFY2(history.start({"--sessions", "3", "--days", "2", "--flash-image", image}),
                qPrintable(history.error()));
        }
        // The middle session is the damaged one, so the test also shows that the download carries
        // on past it to session 3.
        QVERIFY(putSessionEndInReservedBlock(image, 2));
        const QStringList serials {"VL200001", "VL200002", "VL200003"};
        VirtualLoggerProcess loggers[3];
        for (int k = 0; k < 3; ++k) {
            QStringList flags {"--serial", serials[k], "--name", QStringLiteral("Pump %1").arg(k + 1), "--link",
                QDir(watch).filePath(QStringLiteral("usb-Virtual_%1-if00").arg(k))};
            // Only the second logger gets the damaged image. With three sessions less one it saves
            // two files, as many as each sound logger, which gives the six names below.
            flags << (k == 1 ? QStringList {"--flash-image", image} : QStringList {"--sessions", "2", "--days", "1"});
            QVERIFY2(loggers[k].start(flags), qPrintable(loggers[k].error()));
        }

        const QString out = path(QStringLiteral("damaged/out"));
        const QProcessEnvironment environment = withData(path(QStringLiteral("damaged/data")));
        const QStringList round {"round", "--once", "--watch", watch, "--dir", out};
        CliResult r = runVantrel(round, 120000, environment);
        QCOMPARE(r.code, 1);
        // The two sound loggers complete; the damaged one's other sessions are saved too.
        QCOMPARE(rlogs(out).keys(),
            (QStringList {"Pump_1_0001_Session 1.rlog", "Pump_1_0002_Session 2.rlog", "Pump_2_0001_Session 1.rlog",
                "Pump_2_0003_Session 3.rlog", "Pump_3_0001_Session 1.rlog", "Pump_3_0002_Session 2.rlog"}));
        // The failure is named: which logger, which port, which session and why.
        const QString port = QDir(watch).filePath(QStringLiteral("usb-Virtual_1-if00"));
        // The port is named by its link in the watched folder, not by the device the link points
        // to.
        const QStringList failures = lines(r.err).filter(QStringLiteral("vantrel: VL200002 on %1: ").arg(port));
        QVERIFY2(failures.size() == 1 && failures.first().contains(QLatin1String("session 2: Session end (sector ")),
            r.describe());
        // The pattern covers VL200001 and VL200003, so neither sound logger may have an error
        // line.
        QCOMPARE(lines(r.err).filter(QRegularExpression(QStringLiteral("^vantrel: VL20000[13] "))).size(), 0);
        const QStringList printed = lines(r.out);
        QCOMPARE(printed.size(), 3);
        QCOMPARE(printed.filter(QStringLiteral("; FAILED: session 2: ")).size(), 1);
        QVERIFY(printed.filter(QStringLiteral("; FAILED: ")).first().startsWith(QLatin1String("VL200002 ")));
        const QList<QJsonObject> entries = reportEntries(out);
        QCOMPARE(entries.size(), 3);
        const QJsonObject damaged = entriesOf(entries, QStringLiteral("VL200002")).value(0);
        QCOMPARE(damaged.value("sessionsFetched").toArray().size(), 2);
        // The alert must equal the stderr message without its leading program name, serial number
        // and port; mid() cuts off exactly the length of that prefix.
        QVERIFY(damaged.value("alerts").toArray().contains(
            QJsonValue(failures.first().mid(QStringLiteral("vantrel: VL200002 on %1: ").arg(port).size()))));
        for (const QString &serial : {QStringLiteral("VL200001"), QStringLiteral("VL200003")})
            QCOMPARE(entriesOf(entries, serial).value(0).value("sessionsFetched").toArray().size(), 2);

        // The failed session was not recorded as saved: the next round tries it, and only it, again.
        r = runVantrel(round, 120000, environment);
        QCOMPARE(r.code, 1);
        QCOMPARE(rlogs(out).size(), 6);
        // The damaged logger counts here too: a session that fails again is not a new session
        // saved, so all three lines say there is nothing new.
        QCOMPARE(lines(r.out).filter(QStringLiteral(": no new sessions")).size(), 3);
        QCOMPARE(lines(r.err).filter(QStringLiteral("vantrel: VL200002 on %1: session 2: ").arg(port)).size(), 1);
    }

    // A download cut by an unplug must go on after the replug and end in the same bytes as one
    // that was never interrupted.
    void roundOnce_unplugAndReplug_continuesTheCutSessionToTheSameBytes()
    {
        const QString image = path(QStringLiteral("replug/flash.img"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("replug/by-id"))));
        {
            VirtualLoggerProcess history;
            QVERIFY2(history.start({"--sessions", "1", "--days", "4", "--flash-image", image}),
                qPrintable(history.error()));
        }
        // The reference logger runs on a copy, so nothing it does to its flash can change the
        // image that the round reads.
        QVERIFY(QFile::copy(image, path(QStringLiteral("replug/reference.img"))));
        // Declared outside the block because the result is needed after the reference logger is
        // gone.
        Reference whole;
        {
            VirtualLoggerProcess logger;
            QVERIFY2(logger.start({"--flash-image", path(QStringLiteral("replug/reference.img"))}),
                qPrintable(logger.error()));
            whole = reference(logger.port(), QStringLiteral("replug"));
        }
        QCOMPARE(whole.files.size(), 1);

        // Paced; its link in the watched folder goes for a second a few seconds in.
        const QString link = path(QStringLiteral("replug/by-id/usb-logger"));
        VirtualLoggerProcess logger;
        // Pacing keeps the four days of data from arriving before the unplug at four seconds.
        // Without it the download could finish first, and there would be no cut to continue from.
        QVERIFY2(logger.start({"--flash-image", image, "--pace", "--unplug-after", "4", "--replug-after", "1", "--link", link}),
            qPrintable(logger.error()));
        const QString out = path(QStringLiteral("replug/out"));
        // The 20 second timeout leaves ample room for the one second the link is away.
        const CliResult r = runVantrel({"round", "--once", "--watch", path(QStringLiteral("replug/by-id")), "--dir", out,
                                           "--timeout", "20"},
            120000, withData(path(QStringLiteral("replug/data"))));
        QVERIFY2(r.code == 0, r.describe());
        // A single line means the logger's return was treated as the same visit, not as a second
        // logger, and the text must say that the session was continued.
        QVERIFY2(lines(r.out).size() == 1
                && r.out.contains(QRegularExpression(QStringLiteral("1 new session saved \\(\\d+ revolutions\\), 1 continued from a cut download"))),
            r.describe());
        const QMap<QString, QByteArray> saved = rlogs(out);
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.first() == whole.files.first());
        // Nothing left beside it.
        QCOMPARE(QDir(out).entryList(QDir::Files), saved.keys());
    }

    // The logger's clock is 3600 s ahead in every row. With Ask, a limit of 1800 is exceeded, so
    // the clock is left alone, while 7200 is not, so it is set.
    void roundOnce_clockSync_asTheDesktopSettingSays_data()
    {
        QTest::addColumn<QString>("mode"); // empty: no settings stored
        QTest::addColumn<int>("askSeconds");
        QTest::addColumn<bool>("noClockSync");
        QTest::addColumn<bool>("synced");
        QTest::newRow("no settings: set") << QString() << 0 << false << true;
        QTest::newRow("Always") << "Always" << 0 << false << true;
        // The command-line flag wins over a stored setting of Always.
        QTest::newRow("Always, --no-clock-sync") << "Always" << 0 << true << false;
        QTest::newRow("Never") << "Never" << 0 << false << false;
        QTest::newRow("Ask, skew beyond the limit: nobody to ask") << "Ask" << 1800 << false << false;
        QTest::newRow("Ask, skew within the limit") << "Ask" << 7200 << false << true;
    }

    void roundOnce_clockSync_asTheDesktopSettingSays()
    {
        QFETCH(QString, mode);
        QFETCH(int, askSeconds);
        QFETCH(bool, noClockSync);
        QFETCH(bool, synced);
        // A new folder for each row keeps the settings and saved-session records of one row from
        // reaching the next.
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        // For an empty mode no database is written at all, so that row tests the default and not
        // an empty setting.
        if (!mode.isEmpty())
            QVERIFY(writeDesktopSettings(data,
                QJsonObject {{"autoClockSyncMode", mode}, {"autoClockSyncAskSeconds", askSeconds}}));
        // The logger's clock is an hour ahead.
        VirtualLoggerProcess logger;
        QVERIFY2(logger.start({"--sessions", "1", "--days", "1", "--clock-offset", "3600"}), qPrintable(logger.error()));
        QStringList round {"round", "--once", "--port", logger.port(), "--dir", dir.filePath(QStringLiteral("out"))};
        if (noClockSync)
            round << "--no-clock-sync";
        const CliResult r = runVantrel(round, 60000, withData(data));
        QVERIFY2(r.code == 0, r.describe());
        const QJsonObject entry = reportEntries(dir.filePath(QStringLiteral("out"))).value(0);
        // The five seconds allow for the time that passes between starting the logger and
        // measuring its clock.
        QVERIFY2(std::abs(entry.value("skewBeforeSeconds").toDouble() - 3600) < 5, r.describe());
        // The comparison with synced checks both directions: a set clock must end within five
        // seconds of zero, and one left alone, still near 3600, must not.
        QVERIFY2((std::abs(entry.value("skewAfterSeconds").toDouble()) < 5) == synced, r.describe());
        // "1 h 0 min ahead", or a second less when the run was slow.
        QVERIFY2(r.out.contains(QRegularExpression(synced ? QStringLiteral(", clock set \\(was (1 h 0 min|59 min 59 s) ahead\\)")
                                                          : QStringLiteral(", clock (1 h 0 min|59 min 59 s) ahead, not set"))),
            r.describe());
        // The device's own clock says the same.
        const CliResult info = runVantrel({"device", "info", "--port", logger.port(), "--json"});
        QVERIFY2(info.code == 0, info.describe());
        // Here the skew is in milliseconds, so 5000 is the same five second margin as in the
        // report check.
        QVERIFY2((std::abs(info.json().value("clock").toObject().value("skewMs").toDouble()) < 5000) == synced, info.describe());
    }

    // Each row gives one faulty argument and the first stderr line it must cause.
    void round_usageErrors_exitTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("timeout") << QStringList {"--timeout", "soon"} << "vantrel: --timeout: seconds from 0 to 3600 expected";
        QTest::newRow("argument") << QStringList {"ttyUSB0"} << "vantrel: unexpected argument 'ttyUSB0'";
        // The tool's own executable serves as a path that exists but is not a folder.
        QTest::newRow("watch a file") << QStringList {"--watch", QStringLiteral(VANTREL_CLI_PATH)}
                                      << QStringLiteral("vantrel: --watch: %1 is not a folder").arg(VANTREL_CLI_PATH);
    }

    void round_usageErrors_exitTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CliResult r = runVantrel(QStringList {"round", "--once", "--dir", path(QStringLiteral("usage"))} + arguments);
        // Usage errors exit with 2, apart from the 1 that a round with a failed session returns.
        QCOMPARE(r.code, 2);
        // Only the first error line is compared, so further lines may follow it. With no output,
        // value(0) is an empty string and the check fails cleanly.
        QVERIFY2(lines(r.err).value(0) == message, r.describe());
    }

    // Without --once the round keeps running, so the test drives it live: it adds loggers, waits
    // for their lines and then interrupts it.
    void round_watching_visitsEachLoggerThatAppearsAndEndsOnCtrlC()
    {
        const QString watch = path(QStringLiteral("watching/by-id"));
        QVERIFY(QDir().mkpath(watch));
        const QString out = path(QStringLiteral("watching/out"));
        QProcess round;
        round.setProcessEnvironment(withData(path(QStringLiteral("watching/data"))));
        round.start(QStringLiteral(VANTREL_CLI_PATH), {"round", "--watch", watch, "--dir", out});
        QVERIFY(round.waitForStarted());
        QByteArray printed;
        // Collects output until the given number of complete lines has arrived in total. It gives
        // up when the process ends or nothing comes for 30 seconds, and that limit starts anew
        // with each piece of output.
        const auto waitForLines = [&](int count) {
            while (printed.count('\n') < count && round.waitForReadyRead(30000))
                printed += round.readAllStandardOutput();
            return printed.count('\n') >= count;
        };

        // Plugged in one after the other, each while the round runs; the first goes again before
        // the second comes.
        {
            // The first logger lives only in this block. Waiting for its line before the block
            // ends makes sure it was fully visited before it goes.
            VirtualLoggerProcess first;
            QVERIFY2(first.start({"--serial", "VL300001", "--sessions", "1", "--days", "1", "--link",
                         QDir(watch).filePath(QStringLiteral("usb-first"))}),
                qPrintable(first.error()));
            QVERIFY2(waitForLines(1), round.readAllStandardError().constData());
        }
        VirtualLoggerProcess second;
        QVERIFY2(second.start({"--serial", "VL300002", "--sessions", "2", "--days", "1", "--link",
                     QDir(watch).filePath(QStringLiteral("usb-second"))}),
            qPrintable(second.error()));
        QVERIFY2(waitForLines(2), round.readAllStandardError().constData());

        ::kill(pid_t(round.processId()), SIGINT);
        QVERIFY(round.waitForFinished(20000));
        // Picks up anything printed between the last wait and the end, so that an unexpected third
        // line would be seen.
        printed += round.readAllStandardOutput();
        const QString err = QString::fromUtf8(round.readAllStandardError());
        // The default action of SIGINT would kill the process, which QProcess reports as a crash
        // exit. A normal exit with code 0 shows that the tool handled the signal and shut down
        // itself.
        QCOMPARE(round.exitStatus(), QProcess::NormalExit);
        QVERIFY2(round.exitCode() == 0, qPrintable(err));
        const QStringList shown = lines(QString::fromUtf8(printed));
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(QLatin1String("VL300001 ")) && shown[0].contains(QLatin1String("1 new session saved")),
            qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(QLatin1String("VL300002 ")) && shown[1].contains(QLatin1String("2 new sessions saved")),
            qPrintable(shown[1]));
        QVERIFY2(err.contains(QLatin1String("vantrel: round ended (2 loggers visited)")), qPrintable(err));
        // One session from the first logger and two from the second make three files, with one
        // report entry for each visit.
        QCOMPARE(rlogs(out).size(), 3);
        QCOMPARE(reportEntries(out).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRoundEndToEnd)
#include "tst_RoundEndToEnd.moc"
