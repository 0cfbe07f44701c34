// The office store against a real PostgreSQL server: init, push (idempotent, superseding, refusing
// junk), the report against the grouped export, many pushers at once, a server that stops in the
// middle of a push, text that would break spliced SQL, and the roles of the packaged SQL file.

#include "FileNames.h"
#include "StoreFixture.h"
#include "StorePush.h"
#include "StoreReport.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace StoreTest;

namespace {

// The option pair that points the program at a test's database, ready to be appended to its other
// arguments.
QStringList db(const QString &address)
{
    return {QStringLiteral("--db"), address};
}

// What a store or a log holds, in three numbers. The -1 defaults differ from every real count, so
// a Totals that was never filled does not equal an empty store's {0, 0, 0}.
struct Totals {
    qint64 sessions = -1;
    qint64 entries = -1;
    qint64 revolutions = -1;
    bool operator==(const Totals &o) const
    {
        return sessions == o.sessions && entries == o.entries && revolutions == o.revolutions;
    }
};

// Each number is read over a connection of its own, so the three are no common snapshot; call this
// only while no push is running.
Totals totals(const QString &address)
{
    Totals t;
    t.sessions = queryNumber(address, "SELECT count(*) FROM vantrel.sessions");
    t.entries = queryNumber(address, "SELECT count(*) FROM vantrel.revolution_entries");
    // An entry can stand for more than one revolution, so the sum differs from the number of rows.
    // Over no rows sum gives NULL, which coalesce turns into 0.
    t.revolutions = queryNumber(address, "SELECT coalesce(sum(count), 0) FROM vantrel.revolution_entries");
    return t;
}

// What a store should hold once this log alone is in it: one session, with the log's own entries
// and revolutions.
Totals logTotals(const QString &file)
{
    PulseLog log;
    log.load(file);
    return {1, qint64(log.entries().size()), log.totalPulseCount()};
}

} // namespace

namespace QTest {
// Lets QCOMPARE print both sides when two Totals differ. Qt Test frees the returned text with
// delete[], hence the copy made by qstrdup.
template <> char *toString(const Totals &t)
{
    return qstrdup(QStringLiteral("{sessions %1, entries %2, revolutions %3}")
                       .arg(t.sessions)
                       .arg(t.entries)
                       .arg(t.revolutions)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// The tests mostly run the program as a subprocess, judge it by exit code and output, and then
// read the tables over a connection of their own. Each has its own database, but the server is
// common to them all: the test that stops it must start it again, the TLS test must reset its
// settings, and roles created by one stay for the others.
class tst_Store : public QObject {
    Q_OBJECT

private slots:
    void init_isVersionedAndRefusesANewerStore();
    void push_isIdempotentAndSupersedesAShorterCopy();
    void push_refusesJunkAndWritesNothing_data();
    void push_refusesJunkAndWritesNothing();
    void report_equalsTheGroupedExport_data();
    void report_equalsTheGroupedExport();
    void pushers_eightAtOnce_neitherDuplicateNorLose();
    void push_serverStopsDuringTheCopy_leavesNothingHalfWritten();
    void text_quotesSemicolonsBackslashes_roundTrip();
    void roles_techniciansInsertAndReadTheirOwn_officeReadsAll();
    void tls_verifyFull_reachesOnlyTheServerItNames();

private:
    // One folder for all tests and data rows, removed with the test object. Files therefore need
    // names of their own or must be deleted before reuse.
    QTemporaryDir m_dir;
};

// Takes one database through its states: no schema, created, already up to date, and marked as
// newer than the program. The exit code of check is 0 only in the usable state.
void tst_Store::init_isVersionedAndRefusesANewerStore()
{
    const QString address = createDatabase(QStringLiteral("init"));
    Run check = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("check")} + db(address));
    QVERIFY2(check.code == 1 && check.err.contains("schema missing"), check.describe());

    Run first = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("init"), QStringLiteral("--json")} + db(address));
    QVERIFY2(first.code == 0, first.describe());
    QCOMPARE(first.json().value("outcome").toString(), QStringLiteral("created"));
    Run second = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("init")} + db(address));
    QVERIFY2(second.code == 0 && second.out.contains("up to date"), second.describe());
    // Still one row after two runs of init: the second changed nothing and added no second
    // version.
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM vantrel.schema_info"), 1);
    check = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("check")} + db(address));
    QVERIFY2(check.code == 0, check.describe());

    // A store from a newer program is neither used nor touched.
    QCOMPARE(queryText(address, "UPDATE vantrel.schema_info SET version = 7 RETURNING version"), QStringLiteral("7"));
    Run newer = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("init")} + db(address));
    QVERIFY2(newer.code == 1 && newer.err.contains("version 7, newer than this program knows (1)"), newer.describe());
    check = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("check")} + db(address));
    QVERIFY2(check.code == 1 && check.err.contains("schema too new"), check.describe());
    const QString log = m_dir.filePath(QStringLiteral("newer.rlog"));
    QVERIFY(writeLog(log, recordingBlocks(utcNanos("2026-03-02T10:00:00Z"), 600), loggerMeta("N1")));
    Run push = vantrel({QStringLiteral("store"), QStringLiteral("push"), log, QStringLiteral("--db"), address});
    QVERIFY2(push.code == 1 && push.err.contains("schema too new"), push.describe());
    // After a refused init, check and push the version is still 7, so none of them set it back to
    // the program's own 1.
    QCOMPARE(queryNumber(address, "SELECT version FROM vantrel.schema_info"), 7);
}

// Pushes copies of one session in a fixed order and compares the outcome and the store's totals
// after each push. A copy with more entries replaces the stored one; a copy with no more leaves
// the store as it is.
void tst_Store::push_isIdempotentAndSupersedesAShorterCopy()
{
    const QString address = createStore(QStringLiteral("supersede"));
    // The same session downloaded at visits: each later download holds the earlier one's blocks
    // and more; the last no longer holds the oldest block. It crosses a month's end, so its
    // entries go to two partitions.
    const QList<QByteArray> blocks = recordingBlocks(utcNanos("2026-10-31T22:30:00Z"), 3 * 3600);
    // With six blocks the copies hold 2, 4 and 5 of them, so they stay different and grow in size.
    // Far fewer blocks would make the cuts below fall together.
    QVERIFY(blocks.size() >= 6);
    // Gives the path of the written log, or an empty one when writing failed. The folder is made
    // first because the visits keep the same file name in different folders.
    const auto saved = [&](const QString &name, const QList<QByteArray> &part, const QVariantMap &meta) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return writeLog(path, part, meta) ? path : QString();
    };
    QVariantMap notes = loggerMeta("VL100");
    notes.insert(QStringLiteral("Notes"), QStringLiteral("edited later"));
    const QString shortCopy = saved(QStringLiteral("Pump_3_0004_site.rlog"), blocks.mid(0, blocks.size() / 3), loggerMeta("VL100"));
    const QString longCopy = saved(QStringLiteral("visit2/Pump_3_0004_site.rlog"), blocks.mid(0, blocks.size() * 2 / 3), loggerMeta("VL100"));
    // The same blocks as the long copy, with other metadata only. It counts as covered: edited
    // notes alone do not replace a stored session.
    const QString edited = saved(QStringLiteral("edited.rlog"), blocks.mid(0, blocks.size() * 2 / 3), notes);
    // Lacks the oldest block but reaches furthest. Afterwards the totals must equal this copy's
    // own, so superseding replaces the stored entries and does not merge the two copies.
    const QString wrapped = saved(QStringLiteral("visit3/Pump_3_0004_site (2).rlog"), blocks.mid(1), loggerMeta("VL100"));
    // Session 4 again, after the logger's flash was made anew: another session.
    const QString renumbered = saved(QStringLiteral("visit4/Pump_3_0004_site.rlog"),
        recordingBlocks(utcNanos("2027-01-20T10:00:00Z"), 1800), loggerMeta("VL100"));
    QVERIFY(!renumbered.isEmpty() && !wrapped.isEmpty() && !edited.isEmpty());
    const Totals shortTotals = logTotals(shortCopy);
    const Totals longTotals = logTotals(longCopy);
    const Totals wrappedTotals = logTotals(wrapped);
    const Totals renumberedTotals = logTotals(renumbered);
    // The outcomes expected below depend on this order of sizes, so it is checked before the first
    // push.
    QVERIFY(shortTotals.entries < longTotals.entries && longTotals.entries < wrappedTotals.entries);
    const Totals both {2, wrappedTotals.entries + renumberedTotals.entries,
        wrappedTotals.revolutions + renumberedTotals.revolutions};

    struct Step {
        QString file;
        const char *outcome;
        Totals after;
    };
    // Every step builds on the store left by the one before it, so the steps cannot be reordered.
    // The short copy, for example, is "already" right after it was stored, but "covered" once the
    // long one has replaced it.
    const Step steps[] = {
        {shortCopy, "stored", shortTotals},
        {shortCopy, "already", shortTotals},
        {longCopy, "superseded", longTotals},
        {longCopy, "already", longTotals},
        {shortCopy, "covered", longTotals},
        {edited, "covered", longTotals},
        {wrapped, "superseded", wrappedTotals},
        {longCopy, "covered", wrappedTotals},
        {renumbered, "stored", both},
    };
    for (const Step &step : steps) {
        Run r = vantrel({QStringLiteral("store"), QStringLiteral("push"), step.file, QStringLiteral("--json"),
            QStringLiteral("--db"), address});
        QVERIFY2(r.code == 0, r.describe());
        const QJsonObject file = r.json().value("files").toArray().at(0).toObject();
        // The JSON output has one object for each pushed file; here one file is pushed at a time.
        QCOMPARE(file.value("outcome").toString(), QLatin1String(step.outcome));
        QCOMPARE(totals(address), step.after);
    }
    Run again = vantrel({QStringLiteral("store"), QStringLiteral("push"), wrapped, QStringLiteral("--db"), address});
    QVERIFY2(again.code == 0 && again.out.contains("already in the store"), again.describe());
    // Three monthly partitions: October and November 2026 for the first session, January 2027 for
    // the renumbered one. The months between them get none.
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM pg_inherits WHERE inhparent = 'vantrel.revolution_entries'::regclass"), 3);
    // Two sessions of one logger share number 4, so serial and session number together do not
    // identify a session.
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM vantrel.sessions WHERE session_number = 4"), 2);
}

// The content column says how to make the file: "missing" makes none, "log:" makes a log without a
// serial number, "log:VL7" one of logger VL7, and anything else is written as it stands.
void tst_Store::push_refusesJunkAndWritesNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // "log:<serial>" for a log, else the file's bytes
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    QByteArray noise(70000, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &c : noise)
        c = char(generator.bounded(256));
    QTest::newRow("random bytes") << noise << QStringList() << QStringLiteral("not a revolution log");
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringLiteral("not a revolution log");
    QTest::newRow("missing file") << QByteArray("missing") << QStringList() << QStringLiteral("no such file");
    QTest::newRow("no serial") << QByteArray("log:") << QStringList()
                               << QStringLiteral("has no \"Logger Serial\"; give the logger's serial number with --logger");
    QTest::newRow("another logger's log")
        << QByteArray("log:VL7") << QStringList {QStringLiteral("--logger"), QStringLiteral("VL8")}
        << QStringLiteral("belongs to logger VL7, not VL8");
}

// Each row expects exit code 1, the reason on standard error, a "refused" outcome in the JSON
// output and a store without a single row.
void tst_Store::push_refusesJunkAndWritesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    // Every data row uses the same name; the database is dropped and made anew, so no row sees
    // what an earlier one left.
    const QString address = createStore(QStringLiteral("junk"));
    const QString file = m_dir.filePath(QStringLiteral("junk.rlog"));
    // The folder outlives a data row. Without this the row "missing file" could find the file of
    // the row before it.
    QFile::remove(file);
    if (content.startsWith("log:")) {
        QVariantMap meta = loggerMeta(QString::fromUtf8(content.mid(4)));
        // Here the key itself is taken out, so that the log has no serial entry at all instead of
        // an empty one.
        if (content == "log:")
            meta.remove(QStringLiteral("Logger Serial"));
        QVERIFY(writeLog(file, recordingBlocks(utcNanos("2026-05-01T08:00:00Z"), 900), meta));
    } else if (content != "missing") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    Run r = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("push"), file, QStringLiteral("--json")}
        + options + db(address));
    QVERIFY2(r.code == 1, r.describe());
    QVERIFY2(r.err.contains(message.toUtf8()), r.describe());
    QCOMPARE(r.json().value("files").toArray().at(0).toObject().value("outcome").toString(), QStringLiteral("refused"));
    QCOMPARE(totals(address), (Totals {0, 0, 0}));
    // The logger's row counts too: a refused log must not leave its logger behind.
    QCOMPARE(queryNumber(address, "SELECT count(*) FROM vantrel.loggers"), 0);

    // The one log among them that only lacked its serial number goes in with --logger.
    if (content == "log:") {
        // This is the very file refused above, so the option alone makes the difference.
        Run named = vantrel({QStringLiteral("store"), QStringLiteral("push"), file, QStringLiteral("--logger"),
            QStringLiteral("VL9"), QStringLiteral("--db"), address});
        QVERIFY2(named.code == 0, named.describe());
        QCOMPARE(queryText(address, "SELECT serial_number FROM vantrel.loggers"), QStringLiteral("VL9"));
    }
}

// The recording compared runs from 22:40 UTC for 9000 s, to about 01:10 the next day, and the
// ranges lie around the month's end, where the stored entries change partition.
void tst_Store::report_equalsTheGroupedExport_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("options");

    // 0.1 has no exact binary form, so both commands must also add and round alike to print the
    // same digits.
    const QStringList upp {QStringLiteral("--units-per-pulse"), QStringLiteral("0.1")};
    QTest::newRow("an hour in 60 s intervals") << "2026-10-31T23:10:00" << "2026-11-01T00:10:00"
                                               << (QStringList {QStringLiteral("--interval"), QStringLiteral("60")} + upp);
    // The range is 8146.65 s long: 19 whole intervals of 420 s and 166.65 s left over, so the ends
    // do not fit the interval.
    QTest::newRow("uneven ends, 7 minutes") << "2026-10-31T22:47:13.250" << "2026-11-01T01:02:59.900"
                                            << (QStringList {QStringLiteral("--interval"), QStringLiteral("420")} + upp);
    QTest::newRow("interval 0 is one second") << "2026-10-31T23:59:30" << "2026-11-01T00:00:30"
                                              << (QStringList {QStringLiteral("--interval"), QStringLiteral("0")} + upp);
    // Without --units-per-pulse the scale has to come from the log's meter readings, 1200 to
    // 1815.5 Litres. The report can know these only from the metadata stored with the session.
    QTest::newRow("readings and unit from the log") << "2026-10-31T23:00:00" << "2026-11-01T01:00:00"
                                                    << QStringList {QStringLiteral("--interval"), QStringLiteral("900")};
    // The range is exactly as long as one interval, and the unit has a character outside ASCII
    // that must come through the command line and the output unchanged.
    QTest::newRow("unit given, across the month's end") << "2026-10-31T23:30:00" << "2026-11-01T00:30:00"
                                                      << (QStringList {QStringLiteral("--interval"),
                                                              QStringLiteral("3600"), QStringLiteral("--unit"),
                                                              QStringLiteral("m³")}
                                                          + upp);
}

// Runs the same range and options through the export, which reads the log file, and through the
// report, which reads the store, and demands the same bytes from both.
void tst_Store::report_equalsTheGroupedExport()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, options);
    // Static, because this function runs once for each data row: the first row to run fills the
    // store and the others reuse it. A row run on its own fills it too.
    static QString address;
    static QString local;
    if (address.isEmpty()) {
        // One logger with three sessions: the file compared, one long before and one after it.
        address = createStore(QStringLiteral("report"));
        // Only the compared log gets unit and meter readings. The other two sessions lack them, so
        // a report that took its metadata from the wrong session would differ.
        QVariantMap meta = loggerMeta("VL200");
        meta.insert(QStringLiteral("Meter Reading Unit"), QStringLiteral("Litres"));
        meta.insert(QStringLiteral("Meter Reading Start"), QStringLiteral("1200"));
        meta.insert(QStringLiteral("Meter Reading End"), QStringLiteral("1815.5"));
        local = m_dir.filePath(QStringLiteral("report.rlog"));
        const QString before = m_dir.filePath(QStringLiteral("before.rlog"));
        const QString after = m_dir.filePath(QStringLiteral("after.rlog"));
        QVERIFY(writeLog(local, recordingBlocks(utcNanos("2026-10-31T22:40:00Z"), 9000, 1), meta));
        QVERIFY(writeLog(before, recordingBlocks(utcNanos("2026-10-20T08:00:00Z"), 3600, 2), loggerMeta("VL200")));
        QVERIFY(writeLog(after, recordingBlocks(utcNanos("2026-11-03T08:00:00Z"), 3600, 3), loggerMeta("VL200")));
        Run push = vantrel({QStringLiteral("store"), QStringLiteral("push"), before, local, after,
            QStringLiteral("--db"), address});
        QVERIFY2(push.code == 0, push.describe());
    }
    const QStringList range {QStringLiteral("--from"), from, QStringLiteral("--to"), to};
    const QString exported = m_dir.filePath(QStringLiteral("export.csv"));
    Run e = vantrel(QStringList {QStringLiteral("log"), QStringLiteral("export"), local, QStringLiteral("--format"),
        QStringLiteral("grouped"), QStringLiteral("--out"), exported}
        + range + options);
    QVERIFY2(e.code == 0, e.describe());
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    // Makes sure the export holds lines at all; otherwise two empty results would pass as equal.
    QVERIFY(expected.count("\r\n") > 2);

    Run r = vantrel(QStringList {QStringLiteral("store"), QStringLiteral("report"), QStringLiteral("--logger"),
        QStringLiteral("VL200")}
        + range + options + db(address));
    QVERIFY2(r.code == 0, r.describe());
    // Compared byte for byte, line ends included, although one text went to a file and the other
    // to standard output.
    QCOMPARE(r.out, expected);
}

// Eight processes push overlapping sets of files at the same time. Whatever the order in which
// they meet, the store must end up with each session once, in its longest copy.
void tst_Store::pushers_eightAtOnce_neitherDuplicateNorLose()
{
    const QString address = createStore(QStringLiteral("eight"));
    // Three loggers, two sessions each; of two sessions a shorter, earlier download too.
    QStringList files;
    // Adds up the full downloads only; a shorter copy brings nothing that its full one lacks.
    qint64 distinctEntries = 0;
    std::map<QString, qint64> revolutionsOf;
    for (int logger = 0; logger < 3; ++logger) {
        const QString serial = QStringLiteral("VL3%1").arg(logger);
        for (int session = 0; session < 2; ++session) {
            // The starts are whole days apart, at most 2 * 10 + 3 = 23 days after 1 July, while a
            // session lasts four hours. So no two sessions overlap, and all of them fall into the
            // same month.
            const qint64 start = utcNanos("2026-07-01T00:00:00Z") + qint64(logger * 10 + session * 3) * 86400 * kNanosPerSecond;
            const QList<QByteArray> blocks = recordingBlocks(start, 4 * 3600, logger * 2 + session);
            const QString name = m_dir.filePath(QStringLiteral("eight/%1_%2.rlog").arg(serial).arg(session));
            QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
            QVERIFY(writeLog(name, blocks, loggerMeta(serial)));
            files << name;
            const Totals t = logTotals(name);
            distinctEntries += t.entries;
            revolutionsOf[serial] += t.revolutions;
            // True for session 0 of logger 0 and session 1 of logger 1, which gives two early
            // copies beside the six full logs.
            if (session == logger % 2 && logger < 2) {
                const QString shorter = m_dir.filePath(QStringLiteral("eight/%1_%2_early.rlog").arg(serial).arg(session));
                QVERIFY(writeLog(shorter, blocks.mid(0, blocks.size() / 2), loggerMeta(serial)));
                files << shorter;
            }
        }
    }
    // The orders built below rely on this number as well as the expected totals.
    QCOMPARE(files.size(), 8);

    // Eight laptops at once, each with all of the files in an order of its own.
    std::vector<std::unique_ptr<QProcess>> pushers;
    for (int p = 0; p < 8; ++p) {
        QStringList mine;
        // Steps of 3 or 5 share no factor with 8, so each pusher gets every file exactly once.
        // Pusher 1 takes them as 1, 4, 7, 2, 5, 0, 3, 6 and pusher 0 as 0, 5, 2, 7, 4, 1, 6, 3.
        // With 9 files a step of 3 would repeat some and miss others.
        for (int k = 0; k < files.size(); ++k)
            mine << files[(k * (p % 2 ? 3 : 5) + p) % files.size()];
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(VANTREL_CLI_PATH),
            QStringList {QStringLiteral("store"), QStringLiteral("push"), QStringLiteral("--db"), address} + mine);
        pushers.push_back(std::move(process));
    }
    // Waiting starts only after all eight have been started; waiting inside the loop above would
    // run them one after another.
    for (auto &process : pushers) {
        QVERIFY(process->waitForFinished(120000));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }

    QCOMPARE(totals(address).sessions, 6);
    QCOMPARE(totals(address).entries, distinctEntries);
    // Entries of one recording are at least a second apart and the sessions lie on different days,
    // so an instant found twice for a logger can only be a duplicate.
    QCOMPARE(queryNumber(address,
                 "SELECT count(*) FROM (SELECT logger_id, at_ns FROM vantrel.revolution_entries "
                 "GROUP BY 1, 2 HAVING count(*) > 1) AS d"),
        0);
    Store::Connection c;
    QVERIFY(c.open(address));
    // Checks the sums for each logger through the report too, so entries filed under the wrong
    // logger would show even when the overall totals are right.
    for (const auto &[serial, revolutions] : revolutionsOf) {
        Store::ReportRequest request;
        request.serial = serial;
        // June to September surrounds all the sessions, so the report's total is everything stored
        // for the logger.
        request.from = QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC);
        request.to = QDateTime(QDate(2026, 9, 1), QTime(0, 0), Qt::UTC);
        request.millisecondsPerBin = 3600000;
        request.unitsPerPulse = 1.0;
        const Store::Report report = Store::Reporter(c).run(request);
        QVERIFY2(report.ok, qPrintable(report.error));
        QCOMPARE(report.total, revolutions);
    }
}

// Stops the server from within a push, starts it again and expects an empty store, into which the
// same log then goes as if for the first time.
void tst_Store::push_serverStopsDuringTheCopy_leavesNothingHalfWritten()
{
    const QString address = createStore(QStringLiteral("stopped"));
    const QString file = m_dir.filePath(QStringLiteral("long.rlog"));
    // Entries follow each other after 1.65 s on average, so six days give about 314,000 of them:
    // enough for progress to be reported well before the copy ends.
    QVERIFY(writeLog(file, recordingBlocks(utcNanos("2026-02-01T00:00:00Z"), 6 * 86400), loggerMeta("VL400")));
    const Totals expected = logTotals(file);
    QVERIFY(expected.entries > 100000);

    // Declared outside the block, so that it outlives the pusher and its connection, which are
    // gone before the server starts again.
    Store::PushResult result;
    {
        Store::Connection c;
        QVERIFY(c.open(address));
        Store::Pusher pusher(c);
        bool stopped = false;
        qint64 sentWhenStopped = 0;
        result = pusher.push(file, QString(), [&](qint64 done, qint64 total) {
            // Only progress short of the end may stop the server; at done == total there would be
            // no copy left to interrupt. If stopping fails, the next progress call tries again.
            if (!stopped && done < total) {
                stopped = controlServer("stop");
                sentWhenStopped = done;
            }
        });
        QVERIFY(stopped);
        // Shows that entries had been sent and others were still to come, so the stop did fall
        // inside the copy.
        QVERIFY(sentWhenStopped > 0 && sentWhenStopped < expected.entries);
    }
    // A lost server is reported as a failure worth repeating, unlike a log that is refused for its
    // content.
    QCOMPARE(result.outcome, Store::PushResult::Failed);
    QVERIFY(result.retryable);
    QVERIFY(controlServer("start"));
    // PostgreSQL drops the work of a transaction that had not committed when the server went down,
    // so neither a session nor part of its entries may be seen.
    QCOMPARE(totals(address), (Totals {0, 0, 0}));

    // The earlier connection ended with the server, so the second attempt needs a new one.
    Store::Connection c;
    QVERIFY(c.open(address));
    // "Stored" and not "already" or "superseded": the first attempt left no trace that the second
    // could meet.
    const Store::PushResult again = Store::Pusher(c).push(file);
    QVERIFY2(again.outcome == Store::PushResult::Stored, qPrintable(again.error));
    QCOMPARE(totals(address), expected);
}

// Sends text full of SQL's own signs through the names, the metadata and the file name, and
// expects every character back unchanged.
void tst_Store::text_quotesSemicolonsBackslashes_roundTrip()
{
    const QString address = createStore(QStringLiteral("quotes"));
    // Holds quotes of both kinds, a statement end, a comment mark, single and double backslashes,
    // and the $1 and $$ that PostgreSQL reads as a parameter and a quoting mark when they stand in
    // the statement itself.
    const QString nasty = QStringLiteral("Pump \"3\"; DROP TABLE vantrel.sessions; -- O'Brien \\ \\\\ $1 $$ \\x00'); --");
    QVariantMap meta = loggerMeta(nasty, nasty, QStringLiteral("job'; DELETE FROM vantrel.loggers; --"));
    meta.insert(QStringLiteral("Notes"), QStringLiteral("a \"quoted\" note;\nsecond line \\n\t'tab'"));
    // The key of a metadata entry needs the same care as its value.
    meta.insert(QStringLiteral("Key \"with\" ;quotes\\"), QStringLiteral("\\\"';"));
    // The 12 given here is what session_number must show below.
    const QString name = FileNames::sessionFileName(nasty, 12, QStringLiteral("slot'\";"), 1);
    const QString file = m_dir.filePath(name);
    QVERIFY(writeLog(file, recordingBlocks(utcNanos("2026-04-04T04:04:04Z"), 600), meta));

    Run r = vantrel({QStringLiteral("store"), QStringLiteral("push"), file, QStringLiteral("--db"), address});
    QVERIFY2(r.code == 0, r.describe());
    QCOMPARE(queryText(address, "SELECT serial_number FROM vantrel.loggers"), nasty);
    QCOMPARE(queryText(address, "SELECT last_device_name FROM vantrel.loggers"), nasty);
    QCOMPARE(queryText(address, "SELECT last_job_name FROM vantrel.loggers"), meta.value("Logger Job Name").toString());
    // The store keeps the file's name without its folder.
    QCOMPARE(queryText(address, "SELECT source_file FROM vantrel.sessions"), name);
    QCOMPARE(queryNumber(address, "SELECT session_number FROM vantrel.sessions"), 12);
    // Parsed before comparing, since the order of keys and the spacing of JSON text carry no
    // meaning and need not survive storage.
    const QJsonObject stored
        = QJsonDocument::fromJson(queryText(address, "SELECT metadata::text FROM vantrel.sessions").toUtf8()).object();
    QCOMPARE(stored.toVariantMap(), meta);
    // QProcess hands the arguments over without a shell, so the serial number reaches the program
    // exactly as written here.
    Run report = vantrel({QStringLiteral("store"), QStringLiteral("report"), QStringLiteral("--logger"), nasty,
        QStringLiteral("--from"), QStringLiteral("2026-04-04"), QStringLiteral("--to"), QStringLiteral("2026-04-05"),
        QStringLiteral("--units-per-pulse"), QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("--db"),
        address});
    QVERIFY2(report.code == 0, report.describe());
    QCOMPARE(qint64(report.json().value("totalRevolutions").toDouble()), logTotals(file).revolutions);
}

// Applies the packaged roles file to a fresh store, makes logins that belong to its roles, and
// checks both what each login can do through the program and what the server denies it in plain
// SQL.
void tst_Store::roles_techniciansInsertAndReadTheirOwn_officeReadsAll()
{
    const QString address = createStore(QStringLiteral("roles"));
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // ON_ERROR_STOP makes psql end with an error code at the first failing statement; without it
    // the exit code would be 0 even if half of the file had failed. -X keeps a user's own psql
    // settings out of the test.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                                           QStringLiteral("roles"), QStringLiteral("-f"),
                                           QStringLiteral(VANTREL_SOURCE_DIR "/packaging/postgresql/vantrel-store-roles.sql")});
    QVERIFY(psql.waitForFinished(30000));
    QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());
    // The logins take the test server's password, which libpq finds in PGPASSWORD.
    const QByteArray password = qgetenv("PGPASSWORD");
    // Roles belong to the whole server and not to one database. Dropping the database does not
    // remove them, so these names must not exist yet when the test runs.
    for (const char *sql : {"CREATE ROLE tech_a LOGIN IN ROLE vantrel_technician PASSWORD '%1'",
             "CREATE ROLE tech_b LOGIN IN ROLE vantrel_technician PASSWORD '%1'",
             "CREATE ROLE clerk LOGIN IN ROLE vantrel_office PASSWORD '%1'"}) {
        Store::Connection admin;
        QVERIFY(admin.open(address));
        // A test's own fixed role names and the server's password: no outside text here.
        QVERIFY2(admin.command(qPrintable(QString::fromLatin1(sql).arg(QString::fromLatin1(password)))),
            qPrintable(admin.errorText()));
    }
    // The same database under three logins: in a connection string the user is just one more key.
    const QString techA = address + QStringLiteral(" user=tech_a");
    const QString techB = address + QStringLiteral(" user=tech_b");
    const QString clerk = address + QStringLiteral(" user=clerk");

    const QList<QByteArray> blocks = recordingBlocks(utcNanos("2026-09-09T09:00:00Z"), 7200);
    const QString aShort = m_dir.filePath(QStringLiteral("roles_a_short.rlog"));
    const QString aLong = m_dir.filePath(QStringLiteral("roles_a_long.rlog"));
    const QString b = m_dir.filePath(QStringLiteral("roles_b.rlog"));
    // Two blocks against the whole recording, so that the same technician's later push has
    // something to supersede.
    QVERIFY(writeLog(aShort, blocks.mid(0, 2), loggerMeta("VL500")));
    QVERIFY(writeLog(aLong, blocks, loggerMeta("VL500")));
    QVERIFY(writeLog(b, recordingBlocks(utcNanos("2026-09-10T09:00:00Z"), 3600), loggerMeta("VL501")));
    // The order matters: the long copy can supersede only what the short one has already stored.
    for (const auto &[file, who, outcome] : {std::tuple {aShort, techA, "stored"}, std::tuple {b, techB, "stored"},
             std::tuple {aLong, techA, "superseded"}}) {
        Run r = vantrel({QStringLiteral("store"), QStringLiteral("push"), file, QStringLiteral("--json"),
            QStringLiteral("--db"), who});
        QVERIFY2(r.code == 0, r.describe());
        QCOMPARE(r.json().value("files").toArray().at(0).toObject().value("outcome").toString(), QLatin1String(outcome));
    }

    // The same query gives each technician 1 and the office 2, so the server itself filters the
    // rows by login.
    QCOMPARE(queryNumber(techA, "SELECT count(*) FROM vantrel.sessions"), 1);
    QCOMPARE(queryNumber(techB, "SELECT count(*) FROM vantrel.sessions"), 1);
    QCOMPARE(queryNumber(clerk, "SELECT count(*) FROM vantrel.sessions"), 2);
    // Technicians read their entries through this relation; the table behind it is closed to them,
    // as the loop below checks.
    QCOMPARE(queryNumber(techA, "SELECT count(*) FROM vantrel.own_revolution_entries"), logTotals(aLong).entries);
    QCOMPARE(queryNumber(clerk, "SELECT count(*) FROM vantrel.revolution_entries"),
        logTotals(aLong).entries + logTotals(b).entries);
    // The technician's push above replaced a session, yet the same login may not delete or change
    // rows directly. Superseding must therefore keep working without these rights.
    for (const char *sql : {"DELETE FROM vantrel.revolution_entries", "DELETE FROM vantrel.sessions",
             "UPDATE vantrel.revolution_entries SET count = 0", "SELECT count(*) FROM vantrel.revolution_entries"}) {
        // queryText puts "<error: " before the server's message. The match needs PostgreSQL's two
        // spaces after "ERROR:" and its messages in English.
        QVERIFY2(queryText(techA, sql).startsWith(QLatin1String("<error: ERROR:  permission denied")), sql);
    }
    QVERIFY(queryText(clerk, "DELETE FROM vantrel.sessions").startsWith(QLatin1String("<error: ERROR:  permission denied")));
    QCOMPARE(totals(address).sessions, 2);
    Run report = vantrel({QStringLiteral("store"), QStringLiteral("report"), QStringLiteral("--logger"),
        QStringLiteral("VL500"), QStringLiteral("--from"), QStringLiteral("2026-09-09"), QStringLiteral("--to"),
        QStringLiteral("2026-09-10"), QStringLiteral("--units-per-pulse"), QStringLiteral("1"),
        QStringLiteral("--json"), QStringLiteral("--db"), clerk});
    QVERIFY2(report.code == 0, report.describe());
    QCOMPARE(qint64(report.json().value("totalRevolutions").toDouble()), logTotals(aLong).revolutions);
}

// Switches TLS on in the running server and connects in three ways: with the right root and name,
// with a foreign root, and with the right root but another name. Only the first may succeed.
void tst_Store::tls_verifyFull_reachesOnlyTheServerItNames()
{
    const QString address = createStore(QStringLiteral("tls"));
    // The server's certificate (for localhost, its own root) and a stranger's; in a folder the
    // server's user can read (it is postgres when the tests run as root).
    const QString folder = m_dir.filePath(QStringLiteral("tls"));
    QVERIFY(QDir().mkpath(folder));
    // QTemporaryDir makes its folder for the owner alone. Both levels of the path must be opened,
    // or the server's user could not reach the files in the inner one.
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    // Both certificates are made out to localhost, so the stranger's can fail only because it did
    // not sign the server's, not because of the name.
    for (const char *name : {"server", "stranger"}) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // Each certificate signs itself and so serves as its own root in sslrootcert. -nodes
        // leaves the key without a passphrase, which nobody could type in when the server reloads.
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost"),
                QStringLiteral("-keyout"), folder + QStringLiteral("/%1.key").arg(QLatin1String(name)),
                QStringLiteral("-out"), folder + QStringLiteral("/%1.crt").arg(QLatin1String(name))});
        QVERIFY(openssl.waitForFinished(30000));
        QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    }
    const QByteArray key = QFile::encodeName(folder + QStringLiteral("/server.key"));
    // PostgreSQL does not accept a key file of its own user that others can read.
    QVERIFY(::chmod(key.constData(), 0600) == 0);
    // As root, the test would own a key that the server's user cannot open, so the key is handed
    // over to that user.
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        QVERIFY(postgres);
        QVERIFY(::chown(key.constData(), postgres->pw_uid, postgres->pw_gid) == 0);
    }
    // Runs one statement on a connection of its own. ALTER SYSTEM cannot run inside a transaction
    // block, so these statements must not be gathered into one.
    const auto alterSystem = [&](const QString &sql) {
        Store::Connection admin;
        return admin.open(address) && admin.command(sql.toUtf8().constData());
    };
    // The test's own paths in a server setting, which takes no parameters.
    QVERIFY(alterSystem(QStringLiteral("ALTER SYSTEM SET ssl_cert_file = '%1/server.crt'").arg(folder)));
    QVERIFY(alterSystem(QStringLiteral("ALTER SYSTEM SET ssl_key_file = '%1/server.key'").arg(folder)));
    // ALTER SYSTEM only writes the settings down. The certificate, the key and this switch take
    // effect together at the reload that follows.
    QVERIFY(alterSystem(QStringLiteral("ALTER SYSTEM SET ssl = on")));
    QVERIFY(alterSystem(QStringLiteral("SELECT pg_reload_conf()")));

    const QString verified = address + QStringLiteral(" host=localhost sslmode=verify-full sslrootcert=%1/server.crt").arg(folder);
    // pg_reload_conf returns before the server has taken up the new settings, so the query is
    // repeated for up to ten seconds. Until then it yields an error text, which simply does not
    // equal "t".
    QTRY_COMPARE_WITH_TIMEOUT(queryText(verified, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
        QStringLiteral("t"), 10000);
    const QString stranger = address + QStringLiteral(" host=localhost sslmode=verify-full sslrootcert=%1/stranger.crt").arg(folder);
    QVERIFY2(queryText(stranger, "SELECT 1").contains(QLatin1String("certificate verify failed")),
        qPrintable(queryText(stranger, "SELECT 1")));
    const QString otherName = address + QStringLiteral(" host=127.0.0.1 sslmode=verify-full sslrootcert=%1/server.crt").arg(folder);
    QVERIFY2(queryText(otherName, "SELECT 1").contains(QLatin1String("does not match host name")),
        qPrintable(queryText(otherName, "SELECT 1")));

    const QString log = m_dir.filePath(QStringLiteral("tls.rlog"));
    QVERIFY(writeLog(log, recordingBlocks(utcNanos("2026-06-06T06:00:00Z"), 600), loggerMeta("VL700")));
    Run push = vantrel({QStringLiteral("store"), QStringLiteral("push"), log, QStringLiteral("--db"), verified});
    QVERIFY2(push.code == 0 && push.out.contains("stored"), push.describe());
    // The program adds a message of its own and still passes on the library's reason; both must
    // reach the user.
    Run refused = vantrel({QStringLiteral("store"), QStringLiteral("push"), log, QStringLiteral("--db"), stranger});
    QVERIFY2(refused.code == 1 && refused.err.contains("secure connection failed")
            && refused.err.contains("certificate verify failed"),
        refused.describe());

    // These settings hold for the whole server and name files that vanish with the temporary
    // folder, so they are reset and reloaded here, before the server is used for anything else.
    for (const char *setting : {"ssl_cert_file", "ssl_key_file", "ssl"})
        QVERIFY(alterSystem(QStringLiteral("ALTER SYSTEM RESET %1").arg(QLatin1String(setting))));
    QVERIFY(alterSystem(QStringLiteral("SELECT pg_reload_conf()")));
}

// The tests run in the order of their declaration in the class, unless names are given on the
// command line.
QTEST_GUILESS_MAIN(tst_Store)
#include "tst_Store.moc"
