// The vantrel commands that work on files, run in process: help and usage errors, log info, dump
// and export on a fixture log, firmware info and make, link decode, recording decide, and the
// progress line.

#include "CommandLineTool.h"
#include "Console.h"
#include "FirmwareMeta.h"
#include "OptionValues.h"
#include "PacketFraming.h"
#include "ProgressMeter.h"
#include "PulseLog.h"
#include "RlogBlockWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace TimeTypes;

namespace {

// What one command run leaves behind: its exit code, and the texts written to standard output and
// standard error. The tests get it from run(), which drives the command line tool in this process
// instead of starting a program, and then compare the three parts separately, because results
// belong in out and complaints in err. The checks below expect code 0 for success, 1 for a command
// that failed on its input or output, and 2 for a usage error.
struct Result {
    // The start value is none of the codes the tests expect, so a result that was never filled in
    // cannot pass as a success.
    int code = -1;
    QString out;
    QString err;
    // Parses the whole of out as one document. Text that is not a JSON object gives an empty
    // object, whose lookups yield 0 or an empty string, so a stray line beside the JSON shows up
    // as a failed comparison rather than a parse error.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Puts the program name in front, as argv[0] would be, so callers pass just what a user types
// after it. Console and tool are built anew for each call; what carries over from one run to the
// next is the files on disk.
Result run(const QStringList &arguments)
{
    Result r;
    Console console(&r.out, &r.err);
    Cli::CommandLineTool tool(console);
    r.code = tool.run(QStringList {QStringLiteral("vantrel")} + arguments);
    return r;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same here. The callers compare with text that is not empty, which makes both cases fail.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns milliseconds into the nanosecond stamps the log uses: BaseMs, 1600000000000, becomes
// 1600000000000000000, the number the info and dump tests look for.
Epoch1970::NanosI64 at(qint64 ms)
{
    return Epoch1970::NanosI64::fromMSecsSinceEpoch(ms);
}

// 2020-09-13 12:26:40 UTC.
constexpr qint64 BaseMs = 1600000000000;

} // namespace

// Runs the commands against one fixture log, written once in initTestCase() and then only read. Qt
// Test calls the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. The tests share a temporary folder, so a
// new test needs file names that no other test relies on.
class TestCommandLine : public QObject {
    Q_OBJECT

private:
    // Removes the folder with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the fixture log. Tests that need a damaged or different log write their own file,
    // since changing this one would alter the counts the others expect.
    QString m_log;

    // Only joins the names. A subfolder in the name is not created, so a test either makes it
    // first or relies on the command to do so.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // vantrel log export on the fixture log.
    Result exportLog(const QStringList &options) const
    {
        return run(QStringList {QStringLiteral("log"), QStringLiteral("export"), m_log} + options);
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can take m_log
    // for granted.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A small session: 7 revolutions in the first minute, 3 in the second, one reading per block.
        std::vector<Rlog::TimestampedEntry> entries;
        // These fall 0.3, 5.3, 10.3, 15.3, 20.3, 25.3 and 30.3 seconds after the base, that is
        // from 12:26:40.3 to 12:27:10.3. The 0.3 shows that fractions of a second survive into
        // dumps and exports.
        for (int i = 0; i < 7; ++i)
            entries.push_back({at(BaseMs + 300 + i * 5000), 1});
        // These fall 61, 71 and 81 seconds after the base, at 12:27:41, 12:27:51 and 12:28:01. The
        // last one sets the span of 81 seconds that log info must report.
        for (int i = 0; i < 3; ++i)
            entries.push_back({at(BaseMs + 60000 + 1000 + i * 10000), 1});
        // The reading is stamped before the first revolution, so the session needs no block with a
        // placeholder reading and fits in one block. The tests that expect 1 reading, 1 valid
        // block and 11 entries depend on that.
        std::map<Epoch1970::NanosI64, Rlog::EnvironmentReading> readings {{at(BaseMs), {3.6f, 21.5f}}};
        PulseLog log;
        for (const QByteArray &block : RlogBlockWriter::encodeSession(1, entries, readings))
            log.appendRawData(block);
        // The two meter readings give exports their default rate: 11 - 10 = 1 unit over 10
        // revolutions, or 0.1 per revolution. Changing them, or the number of entries above,
        // changes the expected values in the grouped and rk210 tests.
        log.setMetaData({{QStringLiteral("Logger Serial"), QStringLiteral("VL000001")},
            {QStringLiteral("Meter Reading Unit"), QStringLiteral("CF")},
            {QStringLiteral("Meter Reading Start"), QStringLiteral("10")},
            {QStringLiteral("Meter Reading End"), QStringLiteral("11")}});
        m_log = path(QStringLiteral("site.rlog"));
        QVERIFY(log.saveRaw(m_log));
    }

    void help_listsEveryCommandAndExitsZero()
    {
        const Result r = run({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        // A command missing from the help is named in the failure, because the loop passes its
        // text as the message.
        for (const char *command :
            {"ports", "device info", "device get", "device set", "device sync-clock", "sessions list",
                "sessions download", "sessions erase", "log info", "log dump", "log export", "firmware info",
                "firmware make", "firmware flash", "capture", "recording decide", "link decode"})
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
        const Result sub = run({QStringLiteral("log"), QStringLiteral("export"), QStringLiteral("--help")});
        QCOMPARE(sub.code, 0);
        QVERIFY(sub.out.startsWith(QLatin1String("Usage: vantrel log export [options] FILE.rlog")));
        QVERIFY(sub.out.contains(QLatin1String("--units-per-pulse <X>")));
        // Qt's command line parser can add this option to its help by itself; the tool's own help
        // must not show it.
        QVERIFY(!sub.out.contains(QLatin1String("--help-all")));
        const Result group = run({QStringLiteral("device"), QStringLiteral("--help")});
        QCOMPARE(group.code, 0);
        QVERIFY(group.out.contains(QLatin1String("device sync-clock")));
    }

    // Each row is a command line and the first line it must leave on standard error. The files and
    // ports named here are never created, so getting the usage message instead of a file or port
    // failure shows that the arguments are judged first.
    void usageErrors_exitTwoWithOneLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // An empty message skips the comparison of the text; the exit code and the empty standard
        // output are still checked.
        QTest::newRow("no command") << QStringList {} << QString();
        QTest::newRow("unknown command")
            << QStringList {"frobnicate"} << "vantrel: unknown command 'frobnicate'";
        QTest::newRow("group without subcommand")
            << QStringList {"log"} << "vantrel: 'log' needs a subcommand";
        QTest::newRow("unknown option")
            << QStringList {"log", "info", "--bogus", "x.rlog"} << "vantrel: Unknown option 'bogus'.";
        QTest::newRow("missing argument")
            << QStringList {"log", "info"} << "vantrel: missing argument: FILE.rlog";
        QTest::newRow("extra argument")
            << QStringList {"log", "info", "a", "b"} << "vantrel: unexpected argument 'b'";
        // The row gives --out as well, so that the format is the one thing wrong and the result
        // does not depend on which option is checked first.
        QTest::newRow("unknown format") << QStringList {"log", "export", "a.rlog", "--format", "pdf", "--out",
            "x"} << "vantrel: unknown format 'pdf' (pulses|environment|grouped|metadata|rk210|xlsx)";
        QTest::newRow("export without out")
            << QStringList {"log", "export", "a.rlog", "--format", "pulses"} << "vantrel: --out is required";
        QTest::newRow("bad time") << QStringList {"log", "export", "a.rlog", "--format", "pulses", "--out",
            "x", "--from", "yesterday"}
                                  << "vantrel: --from: not a date and time: 'yesterday'";
        QTest::newRow("bad version") << QStringList {"firmware", "make", "--payload", "p", "--version", "1.2",
            "--out", "x"} << "vantrel: --version: MAJOR.MINOR.PATCH expected, not '1.2'";
        QTest::newRow("device without port")
            << QStringList {"device", "info"} << "vantrel: --port is required";
        QTest::newRow("set permanent") << QStringList {"device", "set", "SerialNumber", "X", "--port",
            "p"} << "vantrel: SerialNumber is a permanent value; the logger keeps it read-only";
        // 70000 lies above 65535, the largest 16-bit value, so it must be refused rather than cut
        // down to 4464.
        QTest::newRow("set out of range")
            << QStringList {"device", "set", "PulseOutput_Divider", "70000", "--port", "p"}
            << "vantrel: PulseOutput_Divider takes a whole number from 0 to 65535, not '70000'";
        QTest::newRow("set deprecated") << QStringList {"device", "set", "Deprecated_RtcCalM", "1", "--port",
            "p"} << "vantrel: Deprecated_RtcCalM is no longer used by the logger's firmware and is not set";
        // Erasing cannot be undone, so without --yes the command has to stop as a usage error,
        // even though the port is given.
        QTest::newRow("erase without yes") << QStringList {"sessions", "erase", "--port",
            "p"} << "vantrel: erasing deletes every session on the logger; add --yes to confirm";
        QTest::newRow("download without choice") << QStringList {"sessions", "download", "--port", "p"}
                                                 << "vantrel: choose one of --index N, --all and --new";
    }
    void usageErrors_exitTwoWithOneLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Result r = run(arguments);
        QCOMPARE(r.code, 2);
        // Takes the text up to the first line break, so lines that follow the message are not
        // compared.
        if (!message.isEmpty())
            QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), message);
        // A usage error must leave standard output empty, so that a script reading it never takes
        // an error for data.
        QVERIFY(r.out.isEmpty());
    }

    // Checks the JSON form against the fixture: 7 + 3 = 10 revolutions, and a span from the
    // block's start at second 0 to the last revolution at second 81.
    void logInfo_json_reportsEntriesRevolutionsSpanAndMetadata()
    {
        const Result r
            = run({QStringLiteral("log"), QStringLiteral("info"), m_log, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value("totalRevolutions").toInt(), 10);
        // Ten revolution entries and the zero entry that marks the block's start.
        QCOMPARE(o.value("entries").toInt(), 11);
        QCOMPARE(o.value("readings").toInt(), 1);
        // Exact, as text: a JSON number cannot hold every 64-bit time stamp.
        QCOMPARE(o.value("firstEntry").toObject().value("nanos").toString(),
            QStringLiteral("1600000000000000000"));
        QCOMPARE(o.value("firstEntry").toObject().value("local").toString(),
            QStringLiteral("2020-09-13 12:26:40.000"));
        QCOMPARE(o.value("spanSeconds").toDouble(), 81.0);
        QCOMPARE(
            o.value("metadata").toObject().value("Logger Serial").toString(), QStringLiteral("VL000001"));
        QCOMPARE(o.value("blocks").toObject().value("valid").toInt(), 1);
        // The voltage is stored as a float, and 3.6f widened to double is about 3.5999999.
        // Comparing with the plain literal 3.6 would fail, as the difference is larger than
        // QCOMPARE allows for doubles.
        QCOMPARE(o.value("voltage").toObject().value("min").toDouble(), double(3.6f));
    }

    // The same figures as in the JSON test, in the form meant for people: 81 seconds become 1 min,
    // 21.0 sec. With a single reading, the lowest and highest values are equal.
    void logInfo_text_namesSpanAndReadings()
    {
        const Result r = run({QStringLiteral("log"), QStringLiteral("info"), m_log});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QLatin1String("Total revolutions: 10\n")));
        QVERIFY(r.out.contains(QLatin1String("Time span:         1 min, 21.0 sec\n")));
        // The degree sign takes two bytes in UTF-8. Read as Latin-1 it would become two characters
        // and never match, hence fromUtf8 here and QLatin1String for the plain lines.
        QVERIFY2(r.out.contains(QString::fromUtf8(
                     "Readings:          1 (input 3.600 to 3.600 V, temperature 21.5 to 21.5 °C)")),
            qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("  Meter Reading Unit: CF\n")));
    }

    void logInfo_placeholderReading_isLeftOutOfTheRanges()
    {
        // Entries before the first reading go into a block with the placeholder reading (0 V, -50 °C).
        std::vector<Rlog::TimestampedEntry> entries;
        // Revolutions at 1, 21, 41 and 61 seconds, with the one reading at 30 seconds. The first
        // two come before it, so they need a block of their own with the placeholder.
        for (int i = 0; i < 4; ++i)
            entries.push_back({at(BaseMs + 1000 + i * 20000), 1});
        PulseLog log;
        for (const QByteArray &block :
            RlogBlockWriter::encodeSession(1, entries, {{at(BaseMs + 30000), {3.3f, 20.0f}}}))
            log.appendRawData(block);
        const QString file = path(QStringLiteral("placeholder.rlog"));
        QVERIFY(log.saveRaw(file));

        const Result r = run({QStringLiteral("log"), QStringLiteral("info"), file, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        // The count includes the placeholder: one for the block before the reading and one for the
        // real reading. The ranges below must leave it out, or the lowest voltage would be 0
        // instead of 3.3.
        QCOMPARE(o.value("readings").toInt(), 2);
        QCOMPARE(o.value("voltage").toObject().value("min").toDouble(), double(3.3f));
        // The raw temperature is quantised to 200 / 65535 degrees.
        QVERIFY(std::fabs(o.value("temperature").toObject().value("min").toDouble() - 20.0) < 0.01);
    }

    // An entry line holds the nanoseconds, the date and time, and the revolution count. A reading
    // line starts the same way and goes on with voltage and temperature. The line with count 0 is
    // the entry that marks the block's start.
    void logDump_listsEveryEntryAndReading()
    {
        const Result r = run({QStringLiteral("log"), QStringLiteral("dump"), m_log});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QLatin1String("1600000000000000000 2020-09-13T12:26:40.000 0\n")));
        QVERIFY(r.out.contains(QLatin1String("1600000000300000000 2020-09-13T12:26:40.300 1\n")));
        QVERIFY2(r.out.contains(QLatin1String("1600000000000000000 2020-09-13T12:26:40.000 3.600 21.50")),
            qPrintable(r.out));
        const Result j
            = run({QStringLiteral("log"), QStringLiteral("dump"), m_log, QStringLiteral("--json")});
        QCOMPARE(j.code, 0);
        const QJsonArray entries = j.json().value("entries").toArray();
        QCOMPARE(entries.size(), 11);
        // Index 0 is the zero entry at the block's start, so the first real revolution is at index
        // 1, 300 ms later. The stamp is text here too, to keep all its digits.
        QCOMPARE(entries.at(1).toArray().at(0).toString(), QStringLiteral("1600000000300000000"));
        QCOMPARE(entries.at(1).toArray().at(1).toInt(), 1);
    }

    // Three ways a file can be unusable, each with exit code 1 and a cause of its own: it does not
    // exist, it is a folder, or it is too large.
    void logCommands_missingOrForeignFile_failWithCause()
    {
        const Result missing
            = run({QStringLiteral("log"), QStringLiteral("info"), path(QStringLiteral("none.rlog"))});
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err,
            QStringLiteral("vantrel: %1: no such file\n").arg(path(QStringLiteral("none.rlog"))));
        const Result folder = run({QStringLiteral("log"), QStringLiteral("dump"), m_dir.path()});
        QCOMPARE(folder.code, 1);
        QVERIFY(folder.err.contains(QLatin1String("cannot be read")));
        // A sparse file beyond what a log can be: refused before anything is read.
        const QString huge = path(QStringLiteral("huge.rlog"));
        QFile sparse(huge);
        // 3 << 30 is 3221225472 bytes, the 3.0 GiB of the message. The cast comes before the shift
        // because the result does not fit a 32-bit int. Resizing without writing leaves a hole, so
        // file systems with sparse files use almost no space for it.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(3) << 30));
        sparse.close();
        const Result tooLarge = run({QStringLiteral("log"), QStringLiteral("info"), huge});
        // Removed before the checks, because a failing QCOMPARE returns from the test at once and
        // would leave the huge file behind for the rest of the run.
        QFile::remove(huge);
        QCOMPARE(tooLarge.code, 1);
        QCOMPARE(tooLarge.err, QStringLiteral("vantrel: %1: too large to load (3.0 GiB)\n").arg(huge));
    }

    void logExport_pulses_writesTheRowsAndPrintsThePath()
    {
        const QString out = path(QStringLiteral("pulses.csv"));
        // The end of the range lies between the revolutions at 12:26:45.3 and 12:26:50.3, so two
        // of the ten are exported. The Z marks the time as UTC.
        const Result r = run({QStringLiteral("log"), QStringLiteral("export"), m_log,
            QStringLiteral("--format"), QStringLiteral("pulses"), QStringLiteral("--out"), out,
            QStringLiteral("--to"), QStringLiteral("2020-09-13T12:26:50Z")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, out + QLatin1Char('\n'));
        // The first row is the log's own zero entry. The last row, also with count 0, stands at
        // the end of the range given with --to and not at a revolution, so the file shows how far
        // the export reaches.
        QCOMPARE(readFile(out),
            QByteArray("Date,Time,Subseconds,Revolutions\r\n"
                       "2020-09-13,12:26:40,0.0,0\r\n"
                       "2020-09-13,12:26:40,0.3,1\r\n"
                       "2020-09-13,12:26:45,0.3,1\r\n"
                       "2020-09-13,12:26:50,0.0,0\r\n"));
    }

    void logExport_environmentAndMetadata_writeTheirRows()
    {
        const QString environment = path(QStringLiteral("environment.csv"));
        Result r = exportLog({QStringLiteral("--format"), QStringLiteral("environment"),
            QStringLiteral("--out"), environment});
        QCOMPARE(r.code, 0);
        const QByteArray text = readFile(environment);
        QVERIFY2(text.startsWith("Date,Time,Input Voltage,Temperature "), text.constData());
        // The voltage is matched in full, but the temperature only by its first digits, since the
        // raw value is quantised and later digits may differ from 21.5.
        QVERIFY2(text.contains("\r\n2020-09-13,12:26:40,3.600000,21.5"), text.constData());

        const QString metadata = path(QStringLiteral("metadata.csv"));
        r = exportLog(
            {QStringLiteral("--format"), QStringLiteral("metadata"), QStringLiteral("--out"), metadata});
        QCOMPARE(r.code, 0);
        const QByteArray rows = readFile(metadata);
        QVERIFY(rows.startsWith("Name,Value\r\n\"Logger Serial\",\"VL000001\"\r\n"));
        QVERIFY(rows.contains("\"Meter Reading Unit\",\"CF\"\r\n"));
    }

    void logExport_grouped_usesMetadataReadingsOrTheGivenRate()
    {
        // From the metadata: (11 - 10) / 10 revolutions = 0.1 per revolution.
        const QString out = path(QStringLiteral("grouped.csv"));
        // With 60-second bins the first holds the revolutions at 40.3, 45.3, 50.3 and 55.3 seconds
        // past 12:26. The second holds those at 0.3, 5.3, 10.3, 41 and 51 seconds past 12:27, and
        // the third the one at 12:28:01. That gives 4 + 5 + 1 = 10, and at 0.1 each the volumes
        // 0.4, 0.5 and 0.1.
        Result r = exportLog({QStringLiteral("--format"), QStringLiteral("grouped"),
            QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--out"), out});
        QCOMPARE(r.code, 0);
        const QByteArray text = readFile(out);
        QVERIFY(text.startsWith("Date,Time,Revolutions,CF\r\n"));
        // Bins start on whole minutes; the entries on the range's ends count, so the bins add up to
        // the log's 10 revolutions.
        QVERIFY2(text.contains("2020-09-13,12:26:00,4,0.400000\r\n"), text.constData());
        QVERIFY2(text.contains("2020-09-13,12:27:00,5,0.500000\r\n"), text.constData());
        QVERIFY2(text.endsWith("2020-09-13,12:28:00,1,0.100000\r\n"), text.constData());

        // A rate on the command line takes the place of the one from the metadata: the same 5
        // revolutions now give 5 x 2.5 = 12.5. The export also replaces the earlier file of the
        // same name.
        r = exportLog({QStringLiteral("--format"), QStringLiteral("grouped"), QStringLiteral("--interval"),
            QStringLiteral("60"), QStringLiteral("--units-per-pulse"), QStringLiteral("2.5"),
            QStringLiteral("--unit"), QStringLiteral("Liters"), QStringLiteral("--out"), out});
        QCOMPARE(r.code, 0);
        QVERIFY(readFile(out).contains("2020-09-13,12:27:00,5,12.500000\r\n"));

        // Equal readings mean no volume for 10 revolutions, a rate of 0, which cannot be used. The
        // arguments are well formed, so this is a failure with code 1 and not a usage error with
        // code 2.
        r = exportLog({QStringLiteral("--format"), QStringLiteral("rk210"), QStringLiteral("--initial"),
            QStringLiteral("5"), QStringLiteral("--end"), QStringLiteral("5"), QStringLiteral("--out"), out});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QLatin1String("vantrel: the volume per revolution is invalid")));
    }

    // Covers the rule at three places: the parser itself, an interval given to an export, and the
    // parts of a firmware version.
    void wholeNumbers_leadingZerosAreDecimal()
    {
        // As copied from a file name or a version text: 0300 is three hundred, never octal.
        QCOMPARE(Cli::parseInteger(QStringLiteral("0010"), 0, 100), std::optional<qint64>(10));
        // Spaces around the number are allowed, and the 0x prefix still selects base 16: 1 x 16 +
        // 15 = 31. Only the bare leading zero has no meaning of its own.
        QCOMPARE(Cli::parseInteger(QStringLiteral(" 0x1F "), 0, 100), std::optional<qint64>(31));
        // 9 is not an octal digit, so a parser that picks the base from the leading zero would
        // refuse this text.
        QCOMPARE(Cli::parseInteger(QStringLiteral("09"), 0, 100), std::optional<qint64>(9));
        QVERIFY(!Cli::parseInteger(QStringLiteral("12a"), 0, 100));
        // The limits belong to the range: 100 would still pass and 101 gives no value.
        QVERIFY(!Cli::parseInteger(QStringLiteral("101"), 0, 100));

        const QString out = path(QStringLiteral("interval.txt"));
        // Read as octal, 0060 would be 48; the exported file must say 60.
        Result r = exportLog({QStringLiteral("--format"), QStringLiteral("rk210"),
            QStringLiteral("--interval"), QStringLiteral("0060"), QStringLiteral("--out"), out});
        QCOMPARE(r.code, 0);
        QVERIFY(readFile(out).contains("\r\nStorageInterval,60\r\n"));

        const QString payload = path(QStringLiteral("zeros.bin"));
        QFile f(payload);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, '\x5a'));
        f.close();
        const QString image = path(QStringLiteral("zeros.fw"));
        // The last part read as octal would be 192. The version reads back as 0.1.300, so the
        // leading zeros are gone once the image is made.
        r = run({QStringLiteral("firmware"), QStringLiteral("make"), QStringLiteral("--payload"), payload,
            QStringLiteral("--version"), QStringLiteral("0.01.0300"), QStringLiteral("--out"), image});
        QCOMPARE(r.code, 0);
        r = run({QStringLiteral("firmware"), QStringLiteral("info"), image, QStringLiteral("--json")});
        QCOMPARE(r.json().value("version").toString(), QStringLiteral("0.1.300"));
    }

    // Rows with no reading, one or both given on the command line, all at the same known rate. A
    // missing reading is worked out from the other: 1000 + 5 = 1005, or 2000 - 5 = 1995.
    void logExport_knownRate_readingNotGivenFollowsFromTheOther_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        // 10 revolutions at 0.5 per revolution: the readings are 5 apart; the log's own start reading is 10.
        QTest::newRow("rate only") << QStringList {} << "10"
                                   << "15";
        QTest::newRow("initial given") << QStringList {"--initial", "1000"} << "1000"
                                       << "1005";
        QTest::newRow("end given") << QStringList {"--end", "2000"} << "1995"
                                   << "2000";
        // The given readings are 8 apart, which does not agree with 10 x 0.5 = 5. Both are kept as
        // given and neither is adjusted to the rate.
        QTest::newRow("both given") << QStringList {"--initial", "1", "--end", "9"} << "1"
                                    << "9";
    }
    void logExport_knownRate_readingNotGivenFollowsFromTheOther()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        const QString out = path(QStringLiteral("rate.txt"));
        const Result r = exportLog(
            QStringList {QStringLiteral("--format"), QStringLiteral("rk210"),
                QStringLiteral("--units-per-pulse"), QStringLiteral("0.5"), QStringLiteral("--out"), out}
            + options);
        QCOMPARE(r.code, 0);
        const QByteArray text = readFile(out);
        // The pattern includes the quotes and line ends, so a reading has to match as a whole; 10
        // would not be found in 100 or 1005.
        QVERIFY2(text.contains("\r\nBeginReading,\"" + begin.toLatin1() + "\"\r\nEndReading,\""
                     + end.toLatin1() + "\"\r\n"),
            text.constData());
    }

    void logExport_rk210AndXlsx_writeTheirLayouts()
    {
        // The folder named out does not exist yet, so the export has to create it before it can
        // write the file.
        const QString rk = path(QStringLiteral("out/rk.txt"));
        Result r = exportLog({QStringLiteral("--format"), QStringLiteral("rk210"),
            QStringLiteral("--interval"), QStringLiteral("900"), QStringLiteral("--out"), rk});
        QCOMPARE(r.code, 0);
        const QByteArray text = readFile(rk);
        QVERIFY(text.startsWith("RK210 Data Export,V4.5.0.174\r\n"));
        QVERIFY(text.contains("StorageInterval,900\r\n"));
        QVERIFY(text.contains("Unit,CF\r\n"));

        const QString xlsx = path(QStringLiteral("book.xlsx"));
        r = exportLog({QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--out"), xlsx,
            QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        // With --json the path comes back inside an object instead of on a line of its own, as in
        // the pulses test.
        QCOMPARE(r.json().value("path").toString(), xlsx);
        // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
        QVERIFY(readFile(xlsx).startsWith("PK"));
    }

    // A file in the folder's place makes the folder impossible to create for any user. Permission
    // bits would not do as well, since a test run as root can write past them.
    void logExport_unwritableFolder_namesTheFolder()
    {
        // A regular file where the folder should be.
        const QString blocker = path(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        for (const char *format : {"pulses", "metadata", "xlsx"}) {
            const Result r = exportLog({QStringLiteral("--format"), QLatin1String(format),
                QStringLiteral("--out"), blocker + QStringLiteral("/x.out")});
            QCOMPARE(r.code, 1);
            QCOMPARE(r.err,
                QStringLiteral("vantrel: cannot write to folder %1 (unwritable folder)\n").arg(blocker));
        }
    }

    // Makes an image, reads its details back, then damages it and feeds in a file that never was
    // an image. The last two must fail with different causes.
    void firmwareMakeThenInfo_roundTripsAndDetectsDamage()
    {
        const QString payload = path(QStringLiteral("program.bin"));
        QFile p(payload);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write(QByteArray(3000, '\x5a'));
        p.close();
        const QString image = path(QStringLiteral("fw/image.fw"));
        // This test makes the image's folder itself, so it does not show whether firmware make
        // would.
        QVERIFY(QDir().mkpath(path(QStringLiteral("fw"))));
        Result r = run({QStringLiteral("firmware"), QStringLiteral("make"), QStringLiteral("--payload"),
            payload, QStringLiteral("--version"), QStringLiteral("0.1.4300"), QStringLiteral("--debug"),
            QStringLiteral("--description"), QStringLiteral("Field build"), QStringLiteral("--out"), image});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, image + QLatin1Char('\n'));
        // The image is the header followed by the payload unchanged in size: 3000 + 210 = 3210
        // bytes.
        QCOMPARE(QFileInfo(image).size(), qint64(3000 + FirmwareMeta::MetaSize));

        r = run({QStringLiteral("firmware"), QStringLiteral("info"), image, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value("version").toString(), QStringLiteral("0.1.4300"));
        QCOMPARE(o.value("debug").toBool(), true);
        QCOMPARE(o.value("description").toString(), QStringLiteral("Field build"));
        QCOMPARE(o.value("payloadBytes").toInt(), 3000);

        QByteArray bytes = readFile(image);
        // Flips a single bit at offset 10, which is inside the 210-byte header and not in the
        // program. The file must still be recognised as an image, so that the digest is what
        // reports the damage.
        bytes[10] = char(bytes[10] ^ 1);
        QFile damaged(image);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
        damaged.close();
        r = run({QStringLiteral("firmware"), QStringLiteral("info"), image});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: %1: checksum failure (the SHA-256 digest does not match; the image "
                           "is damaged)\n")
                .arg(image));

        r = run({QStringLiteral("firmware"), QStringLiteral("info"), payload});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QLatin1String("not a firmware image")));
    }

    void firmwareTooLarge_isRefusedBeforeAnythingIsErased()
    {
        // The bootloader programs up to 0x0803F000: 258048 bytes from the start of the flash.
        const auto payloadOf = [this](const QString &name, int size) {
            QFile f(path(name));
            return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, '\x11')) == size ? path(name)
                                                                                             : QString();
        };
        // The two sizes sit on either side of the limit: 0x0803F000 - 0x08000000 = 0x3F000 =
        // 258048 bytes still fit, and one byte more does not.
        const QString fits = payloadOf(QStringLiteral("fits.bin"), 258048);
        const QString big = payloadOf(QStringLiteral("big.bin"), 258049);
        QVERIFY(!fits.isEmpty() && !big.isEmpty());
        const auto make = [](const QString &payload, const QString &out) {
            return run(
                {QStringLiteral("firmware"), QStringLiteral("make"), QStringLiteral("--payload"), payload,
                    QStringLiteral("--version"), QStringLiteral("0.1.4300"), QStringLiteral("--out"), out});
        };
        Result r = make(fits, path(QStringLiteral("fits.fw")));
        QCOMPARE(r.code, 0);
        r = make(big, path(QStringLiteral("big.fw")));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: %1: 258049 bytes do not fit the logger's program flash (at most 258048 "
                           "bytes, up to address 0x0803f000)\n")
                .arg(big));
        // A refused payload must leave no output file that could later be taken for a usable
        // image.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("big.fw"))));

        // An image built elsewhere is refused before the port is even opened.
        FirmwareMeta meta;
        // Built with FirmwareMeta directly, because firmware make would refuse a payload of 409600
        // bytes. The checksum comes after the payload it has to match, so that the size is the one
        // reason left to refuse the image.
        meta.clear(true);
        meta.setPayload(QByteArray(400 * 1024, '\x22'));
        meta.generateChecksum();
        const QString image = path(QStringLiteral("big400k.fw"));
        QVERIFY(meta.save(QUrl::fromLocalFile(image).toString()));
        // The port does not exist. Getting the size message and not a failure to open the port
        // shows that the size is checked first, before anything could reach a logger.
        r = run({QStringLiteral("firmware"), QStringLiteral("flash"), image, QStringLiteral("--port"),
            QStringLiteral("/dev/vantrel-no-such-port")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: %1: 409600 bytes do not fit the logger's program flash (at most 258048 "
                           "bytes, up to address 0x0803f000)\n")
                .arg(image));

        // Files of gigabytes (sparse here) are refused unread, as payload and as image.
        const QString huge = path(QStringLiteral("huge.bin"));
        QFile hugeFile(huge);
        // 1 << 31 is 2147483648, one more than a signed 32-bit int can hold, so the size must be
        // handled in 64 bits on the whole way to the message.
        QVERIFY(hugeFile.open(QIODevice::WriteOnly) && hugeFile.resize(qint64(1) << 31));
        hugeFile.close();
        r = make(huge, path(QStringLiteral("huge.fw")));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: %1: 2147483648 bytes do not fit the logger's program flash (at most "
                           "258048 bytes, up to address 0x0803f000)\n")
                .arg(huge));
        // As an image, the same file counts its first 210 bytes as header, so the payload is
        // reported as 2147483648 - 210 = 2147483438 bytes.
        r = run({QStringLiteral("firmware"), QStringLiteral("info"), huge});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: %1: 2147483438 bytes do not fit the logger's program flash (at most "
                           "258048 bytes, up to address 0x0803f000)\n")
                .arg(huge));
    }

    // Builds a stream of five bytes of noise, a good packet, a damaged copy of it and a second
    // good packet. The decoder must find its place again after the noise and after the damage, and
    // print just the two good ones.
    void linkDecode_printsVerifiedPacketsAndSkipsNoise()
    {
        QByteArray stream("noise");
        uint8_t packet[64];
        const uint8_t read[] = {9, 0, 0, 0, 3, 0}; // PulseOutput_Divider, error 0, value 3
        size_t n = Network::buildPacket(
            packet, Network::PacketType::S2C_ReadPersistent16Result, 5, read, sizeof read);
        // Appended at once, because the same buffer is used again for the next packet.
        stream.append(reinterpret_cast<const char *>(packet), int(n));
        // A damaged copy (one payload bit) is rejected.
        QByteArray damaged(reinterpret_cast<const char *>(packet), int(n));
        damaged[12] = char(damaged[12] ^ 0x10);
        stream.append(damaged);
        const char text[] = "hello\n";
        // The length 6 leaves out the terminating zero of the array, which would otherwise become
        // part of the message.
        n = Network::buildPacket(
            packet, Network::PacketType::S2C_DebugMessage, 6, reinterpret_cast<const uint8_t *>(text), 6);
        stream.append(reinterpret_cast<const char *>(packet), int(n));
        const QString file = path(QStringLiteral("stream.bin"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stream);
        f.close();

        Result r = run({QStringLiteral("link"), QStringLiteral("decode"), file});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line for each valid packet, and a summary at the end.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0],
            QStringLiteral(
                "S2C_ReadPersistent16Result id:5 size:14 name:\"PulseOutput_Divider\" error:0 value:3"));
        // The message was sent with a line break at its end; it is printed without it, so that a
        // packet stays on one line.
        QCOMPARE(lines[1], QStringLiteral("S2C_DebugMessage size:14 message:\"hello\""));
        // The byte count covers what was skipped as well: 5 of noise and three packets of 14, each
        // 6 bytes of payload and 8 of framing, make 47.
        QVERIFY(lines[2].startsWith(QLatin1String("2 packets in 47 bytes")));

        r = run({QStringLiteral("link"), QStringLiteral("decode"), file, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonArray packets = r.json().value("packets").toArray();
        QCOMPARE(packets.size(), 2);
        QCOMPARE(packets[0].toObject().value("fields").toObject().value("value").toInt(), 3);
        QCOMPARE(packets[0].toObject().value("requestId").toInt(), 5);
    }

    void recordingDecide_countsOneRevolutionPerTurn()
    {
        // A field turning once a second on a tilted ellipse around an offset, 400 samples a second.
        const QString file = path(QStringLiteral("turning.csv"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTextStream s(&f);
        s << "x,y,z,time\r\n";
        // Thirty seconds at 400 samples a second: 12000 samples and 30 full turns.
        const int samples = 400 * 30;
        for (int i = 0; i < samples; ++i) {
            const double a = 2.0 * M_PI * i / 400.0;
            s << 120.0 + 200.0 * std::cos(a) << ',' << -40.0 + 120.0 * std::sin(a) << ','
              << 300.0 + 30.0 * std::cos(a) << ',' << i / 400.0 << "\r\n";
        }
        // The stream keeps text in a buffer of its own. Without the flush, the last rows would
        // still be there when the file is closed, and the recording would end early.
        s.flush();
        f.close();

        const Result r
            = run({QStringLiteral("recording"), QStringLiteral("decide"), file, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value("samples").toInt(), samples);
        const QJsonArray times = o.value("timestampsNanos").toArray();
        // A turn a second for thirty seconds can give at most 30 times. The lower limit leaves
        // room for turns that are not counted, while the gaps below show that none is missing
        // between two counted ones.
        QVERIFY2(times.size() >= 15 && times.size() <= 30, qPrintable(QString::number(times.size())));
        QCOMPARE(o.value("revolutions").toInt(), times.size());
        for (int i = 1; i < times.size(); ++i) {
            const double gap = (times[i].toDouble() - times[i - 1].toDouble()) / 1e9;
            QVERIFY2(std::fabs(gap - 1.0) < 0.05, qPrintable(QString::number(gap)));
        }
        // Forcing twice the rate halves the times.
        const Result fast = run({QStringLiteral("recording"), QStringLiteral("decide"), file,
            QStringLiteral("--rate"), QStringLiteral("800"), QStringLiteral("--json")});
        const QJsonArray fastTimes = fast.json().value("timestampsNanos").toArray();
        QVERIFY(fastTimes.size() >= 2);
        QVERIFY(std::fabs((fastTimes[1].toDouble() - fastTimes[0].toDouble()) / 1e9 - 0.5) < 0.03);

        // A revolution log is not a recording of samples, so the command must fail instead of
        // reporting zero revolutions.
        const Result none = run({QStringLiteral("recording"), QStringLiteral("decide"), m_log});
        QCOMPARE(none.code, 1);
    }

    // A logger's texts reach the terminal without escapes or changes of direction; line breaks
    // and tabs of the program's own lines stay.
    void print_replacesControlAndDirectionCharacters()
    {
        QString out, err;
        Console console(&out, &err);
        // Each of the three direction characters and the escape character becomes U+FFFD. The [2J
        // after the escape stays, as it is plain text without it. The tab and the inner line break
        // are kept, and print() adds the line break at the end.
        console.print(QStringLiteral("Name:\t\u202Eevil\u2066x\u2069 \x1b[2J\nend"));
        QCOMPARE(out, QStringLiteral("Name:\t\ufffdevil\ufffdx\ufffd \ufffd[2J\nend\n"));
        // oneLine() is stricter than print(): it replaces the line break too, so a text placed
        // inside a message cannot start a new line.
        QCOMPARE(Console::oneLine(QStringLiteral("a\u200Fb\nc")), QStringLiteral("a\ufffdb\ufffdc"));
    }

    void progressLine_showsPercentBytesRateAndTimeLeft()
    {
        // Half of 1 MiB in 2000 ms is 256 KiB a second, and the other 512 KiB take 2 more seconds
        // at that rate.
        QCOMPARE(
            ProgressMeter::formatLine(QStringLiteral("Downloading x"), 512 * 1024, 1024 * 1024, 2000, true),
            QStringLiteral("Downloading x  50%  512.0 KiB of 1.0 MiB  256.0 KiB/s  0:02 left"));
        // A quarter took 30 seconds, so the remaining three quarters take 90, shown as 1:30. With
        // the last argument false, amounts and rate are left out, for work that is not counted in
        // bytes.
        QCOMPARE(ProgressMeter::formatLine(QStringLiteral("Erasing"), 2500, 10000, 30000, false),
            QStringLiteral("Erasing  25%  1:30 left"));
        // At 100% there is no time left to show. The percentage fills three places, so 100% has
        // one space before it where 50% has two, and the line does not shift as it grows.
        QCOMPARE(ProgressMeter::formatLine(QStringLiteral("Done"), 100, 100, 1000, true),
            QStringLiteral("Done 100%  100 B of 100 B  100 B/s"));
        // Without a terminal nothing is drawn.
        QString out, err;
        Console console(&out, &err);
        ProgressMeter meter(console, QStringLiteral("x"));
        meter.update(1, 2);
        meter.finish();
        QVERIFY(err.isEmpty());

        // On a terminal each update redraws one line, padded over a longer previous one, and the
        // line is ended before anything else is written.
        QString termOut, termErr;
        Console terminal(&termOut, &termErr);
        terminal.setProgressEnabled(true);
        terminal.progress(QStringLiteral("abcdef"));
        terminal.progress(QStringLiteral("xyz"));
        terminal.error(QStringLiteral("port lost"));
        // The second text is padded with three spaces to the six characters of abcdef, or the end
        // of the old text would stay visible. The line break before the error keeps it off the
        // progress line.
        QCOMPARE(termErr, QStringLiteral("\rabcdef\rxyz   \nvantrel: port lost\n"));
        QVERIFY(termOut.isEmpty());
    }

    // Files that hold no revolution log are refused by every log command, and nothing is exported.
    void logCommands_notARevolutionLog_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A length of exactly 38 blocks of 520 bytes, so the size alone does not give the file
        // away and the contents have to be judged.
        QByteArray random(38 * 520, '\0');
        quint32 x = 12345;
        for (char &c : random) {
            // A simple generator with a fixed start value, so each run tests the same bytes. The
            // arithmetic wraps at 32 bits by design, and the top byte is used because the low bits
            // of such a generator repeat after few steps.
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        // The length has all its bits set, far more than the 600 bytes that follow. A loader must
        // check it against the file before it reserves or reads that much.
        QByteArray absurdMetadata = QByteArray::fromHex("bdb42911ffffffff") + QByteArray(600, 'x');
        QTest::newRow("random bytes") << random;
        QTest::newRow("empty file") << QByteArray();
        // A firmware image's layout: its 210-byte header (magic, format version ...), then the program.
        QByteArray firmware(FirmwareMeta::MetaSize, '\0');
        // Writes the magic number with its low byte first.
        for (int i = 0; i < 4; ++i)
            firmware[FirmwareMeta::MagicOffset + i] = char((FirmwareMeta::Magic >> (8 * i)) & 0xFF);
        firmware[FirmwareMeta::FormatVersionOffset] = char(FirmwareMeta::FormatVersion);
        firmware += random.left(3000);
        QTest::newRow("firmware image") << firmware;
        QTest::newRow("absurd metadata length") << absurdMetadata;
        // Blocks with all bits set count as erased and not as damaged, but a file with nothing
        // else in it holds no log either.
        QTest::newRow("only erased blocks") << QByteArray(3 * 520, char(0xFF));
    }
    void logCommands_notARevolutionLog_refused()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("foreign.rlog"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
        f.close();
        const QString out = path(QStringLiteral("foreign.csv"));
        // The rows share these file names. Removing the output first makes sure that a file found
        // at the end could only come from this row.
        QFile::remove(out);
        for (const QStringList &command :
            {QStringList {"log", "info", file}, QStringList {"log", "dump", file},
                QStringList {"log", "export", file, "--format", "pulses", "--out", out}}) {
            const Result r = run(command);
            QCOMPARE(r.code, 1);
            QCOMPARE(r.err, QStringLiteral("vantrel: %1: not a revolution log\n").arg(file));
            QVERIFY(r.out.isEmpty());
        }
        QVERIFY(!QFileInfo::exists(out));
    }

    // A disk that fills during an export (a file size limit stands for it): exit 1 with one line of
    // ours, the earlier file kept whole, nothing else left in the folder.
    void logExport_diskFull_failsAndKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"pulses", "grouped", "rk210", "xlsx"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void logExport_diskFull_failsAndKeepsTheEarlierFile()
    {
        QFETCH(QString, format);
        std::vector<Rlog::TimestampedEntry> entries;
        // 60000 revolutions give 60000 rows of at least 27 bytes in the pulses export, about 1.6
        // MB, far over the limit set below.
        for (int i = 0; i < 60000; ++i)
            entries.push_back({at(BaseMs + i * 1700LL), 1});
        PulseLog log;
        for (const QByteArray &block : RlogBlockWriter::encodeSession(1, entries))
            log.appendRawData(block);
        // A folder of its own, so that the test can compare its full contents at the end.
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.rlog"));
        QVERIFY(log.saveRaw(big));
        const QString out = dir.filePath(QStringLiteral("out"));
        QFile old(out);
        // The file the failed export must not touch. It has to exist before the size limit is set.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old content") > 0);
        old.close();

        // By default this signal ends the process when a write goes over the file size limit,
        // which would end the whole test program. The command has to arrange for the write to
        // return an error instead.
        const auto previous = std::signal(SIGXFSZ, SIG_DFL); // the command must cope with the default
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
        // soft one again without special rights.
        limited.rlim_cur = 50 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const Result r = run({QStringLiteral("log"), QStringLiteral("export"), big,
            QStringLiteral("--format"), format, QStringLiteral("--interval"), QStringLiteral("1"),
            QStringLiteral("--units-per-pulse"), QStringLiteral("0.1"), QStringLiteral("--out"), out});
        // Limit and signal handling go back to their old state before the results are checked. A
        // failing check returns at once, and the later tests would then run with a limit of 50
        // KiB.
        QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(r.code, 1);
        QCOMPARE(
            r.err, QStringLiteral("vantrel: export to %1 failed: the file could not be written\n").arg(out));
        QVERIFY(!r.err.contains(QLatin1String("[ERROR]")));
        // The old text can survive only if the export does not write into the target before its
        // new contents are complete.
        QCOMPARE(readFile(out), QByteArray("old content"));
        // Hidden files are listed as well, so a temporary file left behind by the failed export
        // would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {QStringLiteral("big.rlog"), QStringLiteral("out")}));
    }

    // A damaged log loads what is valid and says so in one line.
    void logCommands_damagedLog_loadWhatIsValidWithOneWarning()
    {
        QByteArray bytes = readFile(m_log);
        const int blocks = 1; // the fixture is one block, then its metadata record
        // The invalid block stands between the good block and the metadata record, so the loader
        // must go on past it to find the logger's serial number. The 300 bytes at the end are
        // fewer than a block's 520 and are reported as stray, not as a second invalid block.
        bytes = bytes.left(blocks * 520) + QByteArray(520, 'z') + bytes.mid(blocks * 520)
            + QByteArray(300, 'y');
        const QString file = path(QStringLiteral("damaged.rlog"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
        f.close();
        const Result r = run({QStringLiteral("log"), QStringLiteral("info"), file, QStringLiteral("--json")});
        // Damage is a warning, not a failure. It goes to standard error, so the JSON on standard
        // output can still be parsed.
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err,
            QStringLiteral("vantrel: warning: %1 is damaged; loaded 1 valid blocks (1 invalid, 0 erased, 0 "
                           "damaged metadata records, 300 stray bytes at the end)\n")
                .arg(file));
        QCOMPARE(r.json().value("totalRevolutions").toInt(), 10);
        QCOMPARE(r.json().value("metadata").toObject().value("Logger Serial").toString(),
            QStringLiteral("VL000001"));
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
