/*
 * Drives a PulseLog's exports (CSV, RK210 text, workbook, raw data) and compares the written files
 * with golden files, expected lines or cells read back through XlsxReadBack. The cases that need a
 * log build their own, usually with fillFixture, and write into a QTemporaryDir of their own, so
 * no log or output file passes from one case to the next. The text formats go through exportText,
 * which picks the export by name so that one data table can cover several of them. Some cases
 * change process-wide state (resource limits, a signal handler, standard error) and put it back
 * before judging the result.
 */
#include "ExportFile.h"
#include "PulseLog.h"
#include "XlsxExport.h"
#include "XlsxReadBack.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using TimeTypes::Epoch1970::NanosI64;

namespace {

// The text carries no zone, so Qt reads it as local time; it means UTC only while the process runs
// in that zone. Milliseconds are the finest step that can be given here.
NanosI64 utc(const char *iso)
{
    return NanosI64::fromMSecsSinceEpoch(
        QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch());
}
// Same parsing as utc(), but kept as a QDateTime because the exports take their range bounds in
// that type.
QDateTime date(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// 8.64e15 ms is 100 million days on either side of 1970. In nanoseconds that is 8.64e21, far
// beyond a signed 64-bit count (about 9.2e18), so these two serve only as QDateTime bounds and
// must not be turned into log time stamps.
const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
const QDateTime kLatest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);

// The small log behind the golden files (times are UTC; the tests run with TZ=UTC).
void fillFixture(PulseLog &log)
{
    // The counts add up to 18 revolutions, or 1.8 units at 0.1 each, and fall into one-minute bins
    // of 7, 7, 1 and 3. Many expected values below and the golden files are worked out from these
    // entries, so changing one means changing those too.
    log.addPulses(utc("2024-03-01T09:00:00.000"), 0); // a block's start marker
    log.addPulses(utc("2024-03-01T09:00:00.300"), 2);
    log.addPulses(utc("2024-03-01T09:00:45.000"), 5);
    log.addPulses(utc("2024-03-01T09:01:10.500"), 7);
    log.addPulses(utc("2024-03-01T09:02:30.000"), 1);
    log.addPulses(utc("2024-03-01T09:03:00.000"), 3);
    // Voltage comes first and temperature second, the reverse of the column order on the
    // workbook's environment sheet.
    log.addEnvironmentReading(utc("2024-03-01T09:00:00.000"), {3.3f, 20.5f});
    log.addEnvironmentReading(utc("2024-03-01T09:01:00.000"), {0.0f, -50.0f}); // placeholder of format 0
    log.addEnvironmentReading(utc("2024-03-01T09:02:00.000"), {3.25f, -3.125f});
    // Seven of these are fixed names with an expected place in the exports, as is the empty
    // "Logger Job Name"; "Site", "Tag \"x\"" and "notes" are free keys, which account for the
    // three extra rows on the MetaData sheet. They sort by character code, so "notes" comes after
    // the capitalised ones.
    log.setMetaData({
        {"Customer ID", "C-17"}, {"Customer Name", "Ann \"Annie\" Lee"}, {"Customer City", "Springfield"},
        {"Meter Make", "Badger"}, {"Meter Size", "5/8"}, {"Notes", "Left \"gate\" open"},
        {"Logger Serial", "0042"}, {"Logger Job Name", ""}, {"Site", "North"}, {"Tag \"x\"", "1"},
        {"notes", "lower"}, // not the fixed "Notes": names compare case-sensitively
    });
}

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The source folder is a string literal supplied by the build and joined to the rest at compile
// time, so the golden files are read from the source tree, not from the working directory.
QByteArray golden(const QString &name)
{
    return readAll(QStringLiteral(VANTREL_SOURCE_DIR "/tests/pulselog/golden/") + name);
}

// Splits on CRLF only: a lone CR or LF stays inside its line and shows up in a comparison. The
// last line's own terminator would leave an empty entry, which is dropped, so "a\r\nb\r\n" gives
// two lines and an empty text gives none.
QStringList lines(const QByteArray &text)
{
    QStringList out = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// One of the text exports by name, with the grouped parameters behind the golden files.
bool exportText(PulseLog &log, const QString &kind, const QString &path, const QDateTime &from,
    const QDateTime &to, quint32 millisecondsPerBin = 60000)
{
    // Pulses and environment take no interval, and metadata takes neither interval nor range;
    // arguments that a kind does not use are dropped silently.
    if (kind == "pulses")
        return log.exportPulsesCsv(path, from, to);
    if (kind == "environment")
        return log.exportEnvironmentCsv(path, from, to);
    if (kind == "grouped")
        return log.exportGroupedCsv(path, millisecondsPerBin, "Gallons", 0.1, 100, 112, from, to);
    if (kind == "rk210")
        return log.exportRK210(path, millisecondsPerBin, "Gallons", 0.1, 100, 112, from, to);
    if (kind == "metadata")
        return log.exportMetaDataCsv(path);
    // qFatal ends the process, so a mistyped kind in a data table stops the run instead of
    // counting as a failed export, which some tests expect.
    qFatal("unknown export %s", qPrintable(kind));
}

// Workbooks store times as days, with 1970-01-01 as day 25569. 2024-03-01 is 19783 days later, so
// 09:00 on that day is 45352.375.
double excelSerial(const char *iso)
{
    return double(date(iso).toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and fetches the columns by name.
class tst_PulseLogExports : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other slots, and a failure here stops the whole run, so a machine without
    // unzip gives one clear message instead of a failure in each workbook test.
    void initTestCase()
    {
        QVERIFY2(XlsxReadBack::haveUnzip(), "the workbook checks need unzip (scripts/install-deps.sh)");
    }

    // The columns are what exportText needs plus the file to compare with. A new export format can
    // be added as a row once exportText knows its name.
    void textExports_matchGoldenFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("goldenFile");
        // Ranges are given either way round; the full range is the widest the UI passes.
        QTest::newRow("pulses, full range") << "pulses" << kLatest << kEarliest << "pulses_full.csv";
        // Neither bound is the time of an entry. The entries of 5 and 7 lie inside; those of 2 and
        // 1 lie just outside.
        QTest::newRow("pulses, range ends without entries")
            << "pulses" << date("2024-03-01T09:00:30.000") << date("2024-03-01T09:02:00.000")
            << "pulses_range.csv";
        QTest::newRow("environment") << "environment" << kEarliest << kLatest << "environment_full.csv";
        QTest::newRow("grouped") << "grouped" << kEarliest << kLatest << "grouped_60s.csv";
        QTest::newRow("rk210") << "rk210" << kEarliest << kLatest << "rk210_60s.txt";
        // Invalid date-times are fine here because the metadata branch of exportText never looks
        // at them.
        QTest::newRow("metadata") << "metadata" << QDateTime() << QDateTime() << "metadata.csv";
    }
    void textExports_matchGoldenFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, goldenFile);
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        const QString path = dir.filePath("new/sub/out.txt"); // folders are created
        const bool ok = exportText(log, kind, path, from, to);
        QVERIFY(ok);
        const QByteArray got = readAll(path);
        const QByteArray want = golden(goldenFile);
        // An empty golden file would agree with an export that wrote nothing.
        QVERIFY(!want.isEmpty());
        if (got != want)
            QCOMPARE(lines(got), lines(want)); // shows the first differing line
        // Still needed when the lists of lines agree: a missing final line break, for example,
        // gives the same lines but different bytes.
        QCOMPARE(got, want);
    }

    // Each row gives the seven lines that depend on the interval, the readings and the range.
    // RegVolume is the difference of the two rounded readings, not the rounded difference: 10.4
    // and 20.6 give 21 - 10 = 11, though 10.2 would round to 10. RKVolume is the revolutions in
    // the range times 0.1.
    void rk210_readingsIntervalsAndRounding_data()
    {
        QTest::addColumn<int>("entries"); // 0: none, 1: one time stamp, 2: the fixture
        // A streamed value must have exactly the type of its column, hence 60000u for the uint and
        // 100.0, not 100, for the doubles.
        QTest::addColumn<uint>("ms");
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("end");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected"); // lines 16 to 22
        QTest::newRow("halves away from zero")
            << 2 << 60000u << 0.5 << 2.5 << kEarliest << kLatest
            << QStringList {"StorageInterval,60", "NumberOfIntervals,4", "TotalTime,", "BeginReading,\"1\"",
                   "EndReading,\"3\"", "RegVolume,2", "RKVolume,1.8"};
        // -2.5 becomes -3 and -0.5 becomes -1. Rounding halves upward would give -2 and 0, so this
        // row tells the two rules apart.
        QTest::newRow("negative halves")
            << 2 << 60000u << -2.5 << -0.5 << kEarliest << kLatest
            << QStringList {"StorageInterval,60", "NumberOfIntervals,4", "TotalTime,", "BeginReading,\"-3\"",
                   "EndReading,\"-1\"", "RegVolume,2", "RKVolume,1.8"};
        // The readings follow the revolutions, not the time: of the log's 18, 2 come before the
        // range and 12 inside it, so 100 + 12 * 2/18 = 101.3 and that + 12 * 12/18 = 109.3.
        QTest::newRow("spread by revolutions over a range")
            << 2 << 60000u << 100.0 << 112.0 << date("2024-03-01T09:00:30.000")
            << date("2024-03-01T09:02:00.000")
            << QStringList {"StorageInterval,60", "NumberOfIntervals,3", "TotalTime,", "BeginReading,\"101\"",
                   "EndReading,\"109\"", "RegVolume,8", "RKVolume,1.2"};
        // A range that starts on an entry counts it: 2 + 5 before, 7 + 1 + 3 inside.
        QTest::newRow("range from an entry to the end")
            << 2 << 60000u << 0.0 << 18.0 << date("2024-03-01T09:01:10.500") << kLatest
            << QStringList {"StorageInterval,60", "NumberOfIntervals,3", "TotalTime,", "BeginReading,\"7\"",
                   "EndReading,\"18\"", "RegVolume,11", "RKVolume,1.1"};
        // The log spans three minutes, so a single 15-minute interval holds all of it and the
        // volume is still the full 1.8.
        QTest::newRow("15-minute intervals")
            << 2 << 900000u << 0.0 << 10.0 << kEarliest << kLatest
            << QStringList {"StorageInterval,900", "NumberOfIntervals,1", "TotalTime,", "BeginReading,\"0\"",
                   "EndReading,\"10\"", "RegVolume,10", "RKVolume,1.8"};
        // The storage interval is given in whole seconds, with 1.5 cut to 1, while the intervals
        // are still counted with the exact length: 180 s / 1.5 s = 120, plus one because the last
        // entry falls exactly on the start of a further interval.
        QTest::newRow("1500 ms interval")
            << 2 << 1500u << 0.0 << 10.0 << kEarliest << kLatest
            << QStringList {"StorageInterval,1", "NumberOfIntervals,121", "TotalTime,", "BeginReading,\"0\"",
                   "EndReading,\"10\"", "RegVolume,10", "RKVolume,1.8"};
        // Without a time span the readings stand for the ends of the log.
        QTest::newRow("no entries") << 0 << 60000u << 10.4 << 20.6 << kEarliest << kLatest
                                    << QStringList {"StorageInterval,60", "NumberOfIntervals,0", "TotalTime,",
                                           "BeginReading,\"10\"", "EndReading,\"21\"", "RegVolume,11",
                                           "RKVolume,0"};
        // All 4 revolutions share one time, so there is no span to spread the readings over. They
        // are rounded as given, while the volume still counts the entry: 4 * 0.1 = 0.4.
        QTest::newRow("one time stamp")
            << 1 << 60000u << 10.4 << 20.6 << kEarliest << kLatest
            << QStringList {"StorageInterval,60", "NumberOfIntervals,1", "TotalTime,", "BeginReading,\"10\"",
                   "EndReading,\"21\"", "RegVolume,11", "RKVolume,0.4"};
    }
    void rk210_readingsIntervalsAndRounding()
    {
        QFETCH(int, entries);
        QFETCH(uint, ms);
        QFETCH(double, initial);
        QFETCH(double, end);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        PulseLog log;
        if (entries == 2)
            fillFixture(log);
        else if (entries == 1)
            log.addPulses(utc("2024-03-01T09:00:00.000"), 4);
        QTemporaryDir dir;
        const QString path = dir.filePath("rk.txt");
        QVERIFY(log.exportRK210(path, ms, "Gallons", 0.1, initial, end, from, to));
        const QStringList got = lines(readAll(path));
        // Index 15 is the 16th line. The layout has 25 lines before the interval data and then one
        // line per interval, so the count stated in the file must also match the number of lines
        // that follow.
        QCOMPARE(got.mid(15, 7), expected);
        QCOMPARE(got.size(), 25 + expected[1].section(',', 1).toInt());
        // Spreading readings over zero revolutions or zero time would be a division by zero, whose
        // result would be printed as "nan".
        QVERIFY(!got.join("\n").contains("nan", Qt::CaseInsensitive));
        // Picks out the row with the inner range to check its interval lines too. Intervals start
        // on the full minute although the range starts at 09:00:30, but only entries inside the
        // range count: 5 * 0.1 and 7 * 0.1. The last minute has none, as its entry of 09:02:30 is
        // past the end.
        if (entries == 2 && ms == 60000 && from == date("2024-03-01T09:00:30.000"))
            QCOMPARE(got.mid(25),
                (QStringList {
                    "3/1/2024 9:00:00,0.50000", "3/1/2024 9:01:00,0.70000", "3/1/2024 9:02:00,0.00000"}));
    }

    // The note joins the "Notes" text with the keys that have no line elsewhere in the layout, as
    // {'key':'value',...} in key order. Double quotes inside the texts become single ones, since
    // the whole note is enclosed in double quotes.
    void rk210_noteLine_data()
    {
        QTest::addColumn<QVariantMap>("meta");
        QTest::addColumn<QString>("line");
        QTest::newRow("notes and a key")
            << QVariantMap {{"Notes", "\"a b\""}, {"Site", "X"}} << "Note,\"'a b' {'Site':'X'}\"";
        QTest::newRow("nothing") << QVariantMap {} << "Note,";
        QTest::newRow("only fields listed elsewhere")
            << QVariantMap {{"Meter Make", "Badger"}, {"Customer ID", "1"}, {"Meter Reading Start", "3"}}
            << "Note,";
        QTest::newRow("empty values skipped") << QVariantMap {{"Site", ""}, {"Notes", ""}} << "Note,";
        // Without notes the space before the brace stays. The keys come out sorted because a
        // QVariantMap iterates in key order, whatever the order they are listed in here.
        QTest::newRow("keys only") << QVariantMap {{"Logger Serial", "7"}, {"Logger Device Name", "P\"3"}}
                                   << "Note,\" {'Logger Device Name':'P'3','Logger Serial':'7'}\"";
        QTest::newRow("notes only") << QVariantMap {{"Notes", "n"}} << "Note,\"n\"";
        // Of the fixed names only the logger's own three have no line of their own.
        QVariantMap everyFixed;
        // Asking the class for its names keeps this row in step with it: a newly added fixed name
        // that gets no line of its own would appear in the note and fail the comparison.
        for (const QString &name : PulseLog().fixedFieldNames())
            everyFixed[name] = name == "Notes" ? "n" : "v";
        QTest::newRow("every fixed field")
            << everyFixed
            << "Note,\"n {'Logger Device Name':'v','Logger Job Name':'v','Logger Serial':'v'}\"";
    }
    void rk210_noteLine()
    {
        QFETCH(QVariantMap, meta);
        QFETCH(QString, line);
        PulseLog log;
        fillFixture(log);
        // Replaces the fixture's metadata as a whole. The expected "Note," for an empty map relies
        // on that, since the fixture brings notes and free keys of its own.
        log.setMetaData(meta);
        QTemporaryDir dir;
        QVERIFY(log.exportRK210(dir.filePath("rk.txt"), 60000, "Gallons", 0.1, 0, 1, kEarliest, kLatest));
        // The note is the tenth line. value() returns an empty string when the file is shorter, so
        // a truncated export fails the comparison instead of reading past the list.
        QCOMPARE(lines(readAll(dir.filePath("rk.txt"))).value(9), line);
    }

    // Texts from the log that would make a spreadsheet run a formula, or add a line to a layout read
    // line by line, are written as plain text on their own line.
    void textExports_textThatFoolsAReader_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QVariantMap>("meta");
        QTest::addColumn<int>("line"); // 0-based
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lineCount");
        // Builds a map with a single entry, so the other metadata is empty and a free key lands
        // right after the fixed rows, at index 18.
        const auto meta = [](const QString &key, const QString &value) { return QVariantMap {{key, value}}; };
        // The metadata CSV: 17 fixed rows, then the other keys.
        const struct {
            const char *tag;
            QString value;
            QString written;
        } values[] = {
            {"equals", "=1+1", "'=1+1"},
            {"plus", "+SUM(A1:A9)", "'+SUM(A1:A9)"},
            {"at", "@A1", "'@A1"},
            {"tab", "\t=1", "'\t=1"},
            {"carriage return", "\r=1", "'\r=1"},
            {"minus, not a number", "-1+2", "'-1+2"},
            {"a lone minus", "-", "'-"},
            {"negative number", "-12.5", "-12.5"},
            {"negative exponent", "-1e3", "-1e3"},
            {"formula sign inside", "a=b", "a=b"},
        };
        // "Site" is not a fixed name, so its row follows the header and the 17 fixed ones: index
        // 18, 19 lines in all. A leading minus is left alone when the whole text is a number, so
        // that negative values stay usable.
        for (const auto &v : values)
            QTest::newRow(qPrintable(QStringLiteral("metadata value, %1").arg(v.tag)))
                << "metadata"
                << "" << meta("Site", v.value) << 18 << "\"Site\",\"" + v.written + "\"" << 19;
        QTest::newRow("metadata name") << "metadata"
                                       << "" << meta("=cmd", "x") << 18 << "\"'=cmd\",\"x\"" << 19;
        // The apostrophe goes in front of the raw text and the quotes are doubled afterwards. A
        // fixed name keeps its usual row and adds none, so the file has 18 lines instead of 19.
        QTest::newRow("metadata quotes doubled after the guard")
            << "metadata"
            << "" << meta("Meter Make", "=\"x\"") << 4 << "\"Meter Make\",\"'=\"\"x\"\"\"" << 18;
        // Units keep to one field of one line.
        QTest::newRow("grouped unit with a line break")
            << "grouped"
            << "Gallons\r\n=1+1" << QVariantMap() << 0 << "Date,Time,Revolutions,Gallons =1+1" << 5;
        // A run of quotes, commas or line breaks in a unit shrinks to one space, so the three
        // characters \",\" between x and y leave a single one. The header must keep its four
        // fields, as its cells are not quoted.
        QTest::newRow("grouped unit with separators") << "grouped"
                                                      << "=HYPERLINK(\"x\",\"y\")" << QVariantMap() << 0
                                                      << "Date,Time,Revolutions,'=HYPERLINK( x y )" << 5;
        // The escape takes exactly four hex digits, so the text proper begins at \"s\". The
        // direction character is dropped without leaving a space.
        QTest::newRow("grouped unit with direction characters")
            << "grouped"
            << "\u202Esnollag" << QVariantMap() << 0 << "Date,Time,Revolutions,snollag" << 5;
        QTest::newRow("rk210 unit with a line break")
            << "rk210"
            << "Gallons\r\n=1+1" << QVariantMap() << 14 << "Unit,Gallons =1+1" << 29;
        QTest::newRow("rk210 unit with a comma") << "rk210"
                                                 << "CF,x" << QVariantMap() << 14 << "Unit,CF x" << 29;
        // In a quoted field each character of the line break becomes a space of its own, hence two
        // here, unlike in a unit, where the run becomes one.
        QTest::newRow("rk210 field with a line break")
            << "rk210"
            << "Gallons" << meta("Customer Name", "Ann\r\nLee") << 3 << "CustomerName,\"Ann  Lee\"" << 29;
        QTest::newRow("rk210 note with a line break")
            << "rk210"
            << "Gallons" << meta("Site", "a\nb") << 9 << "Note,\" {'Site':'a b'}\"" << 29;
    }
    void textExports_textThatFoolsAReader()
    {
        QFETCH(QString, kind);
        QFETCH(QString, unit);
        QFETCH(QVariantMap, meta);
        QFETCH(int, line);
        QFETCH(QString, expected);
        QFETCH(int, lineCount);
        PulseLog log;
        fillFixture(log);
        log.setMetaData(meta);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        if (kind == "metadata")
            QVERIFY(log.exportMetaDataCsv(path));
        else if (kind == "grouped")
            QVERIFY(log.exportGroupedCsv(path, 60000, unit, 0.1, 100, 112, kEarliest, kLatest));
        else
            QVERIFY(log.exportRK210(path, 60000, unit, 0.1, 100, 112, kEarliest, kLatest));
        const QByteArray text = readAll(path);
        const QStringList got = lines(text);
        // The position catches text that slipped to another line, and the total below catches an
        // extra line anywhere else in the file.
        QCOMPARE(got.value(line), expected);
        // Line breaks inside the metadata CSV's quoted cells are allowed; the other layouts have none.
        if (kind != "metadata")
            QCOMPARE(text.count('\n'), text.count("\r\n"));
        QCOMPARE(got.size(), lineCount);
    }

    // An empty log is listed for the grouped CSV only: the RK210 export accepts one and writes a
    // file with 0 intervals, as the \"no entries\" row further up expects.
    void textExports_failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("emptyLog");
        QTest::newRow("grouped, zero interval") << "grouped" << false;
        QTest::newRow("grouped, empty log") << "grouped" << true;
        QTest::newRow("rk210, zero interval") << "rk210" << false;
    }
    void textExports_failures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, emptyLog);
        PulseLog log;
        if (!emptyLog)
            fillFixture(log);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old content") > 0);
        old.close();
        // Gives each row a single reason to fail: either the log is empty and the interval valid,
        // or the log is filled and the interval zero.
        const quint32 ms = emptyLog ? 60000 : 0;
        const bool ok = exportText(log, kind, path, kEarliest, kLatest, ms);
        QVERIFY(!ok);
        // A rejected export writes nothing: the earlier file stays, and nothing is left beside it.
        QCOMPARE(readAll(path), QByteArray("old content"));
        // Hidden files are listed too, because a temporary file with a leading dot would otherwise
        // go unnoticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out.csv"});
    }

    // A disk that fills during an export (the file size limit stands for it): the export fails, the
    // earlier file is kept whole, and no temporary file stays behind.
    void exports_diskFull_keepTheEarlierFile_data()
    {
        QTest::addColumn<QString>("kind");
        // Environment and metadata are left out because this log holds no readings and no
        // metadata; their files would be far too short to reach the limit.
        for (const char *kind : {"pulses", "grouped", "rk210", "xlsx", "raw"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void exports_diskFull_keepTheEarlierFile()
    {
        QFETCH(QString, kind);
        PulseLog log;
        // 40000 entries 1.7 s apart cover about 19 hours, so one-second intervals give some 68000
        // rows. The raw data adds 2000 * 520 bytes, about 1 MB. Each export thus runs well past
        // the 64 KiB limit set below.
        for (int i = 0; i < 40000; ++i)
            log.addPulses(NanosI64(utc("2024-03-01T09:00:00.000").nanos + i * 1700000000LL), 1 + i % 3);
        for (int i = 0; i < 2000; ++i)
            log.appendRawDataNoSignal(QByteArray(520, char(i)));
        QTemporaryDir dir;
        const QString path = dir.filePath("out");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old content") > 0);
        old.close();

        // The default action of this signal ends the process, so it has to be ignored before the
        // limit is lowered.
        const auto ignoredSignal = std::signal(SIGXFSZ, SIG_IGN); // writes fail with EFBIG instead
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard one stays as it was, which lets an unprivileged
        // process raise the soft limit again afterwards.
        limited.rlim_cur = 64 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        bool ok = true;
        if (kind == "xlsx") {
            // Swallows the expected warning and also demands it: Qt Test fails a test whose
            // announced message never arrives. The pattern leaves out 0, the library's code for
            // success.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XLSX error [1-9]"));
            ok = log.exportXLSX(path, 1000, "G", 1, 0, 1, kEarliest, kLatest);
        } else if (kind == "raw") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write "));
            ok = log.saveRaw(path);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write "));
            ok = exportText(log, kind, path, kEarliest, kLatest, 1000);
        }
        // The limit and the handler are restored before the result is judged. A failing QVERIFY
        // returns at once, and the tests after this one would then run with the small limit.
        QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);
        std::signal(SIGXFSZ, ignoredSignal);
        QVERIFY(!ok);
        QCOMPARE(readAll(path), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out"});
    }

    // Numbers with decimals are written exactly as QString::number writes them, ties and signs
    // included.
    void fixedDecimals_matchQString()
    {
        // The fixed seed yields the same numbers on each run, so a failure can be repeated.
        std::mt19937_64 rng(3);
        std::uniform_real_distribution<double> wide(-1e7, 1e7);
        // Holds the cases that random numbers are unlikely to hit: signed zeros, values that round
        // to zero, infinity and NaN, magnitudes beyond 2^53, and exact ties such as 0.25 at one
        // decimal or 0.0078125 (2^-7) at six.
        std::vector<double> values {0.0, -0.0, 0.25, 0.75, 0.0078125, -0.0078125, 2.5, 0.35, 1e-7, -1e-7,
            0.0000005, 123456.5, 1e15, 9007199254740993.0, 1e20, -3.125, 0.125, 1.0 / 3.0,
            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
        for (int i = 0; i < 20000; ++i) {
            values.push_back(wide(rng));
            // An integer divided by a power of two up to 2^11 is exact in binary, so this produces
            // many true ties: 3/4 is exactly 0.75, halfway between 0.7 and 0.8.
            values.push_back(std::ldexp(double(int64_t(rng() % 2000001) - 1000000), -int(rng() % 12)));
            // Hundredths look like ties at one decimal but mostly are not, because values such as
            // 0.35 have no exact binary form. The digits must follow the stored value, not the
            // decimal text.
            values.push_back(double(rng() % 100000) * 0.01);
        }
        QTemporaryDir dir;
        for (int decimals : {1, 5, 6}) {
            const QString path = dir.filePath(QString::number(decimals));
            ExportFile file;
            QVERIFY(file.open(path));
            QByteArray want;
            for (double v : values) {
                file.appendFixed(v, decimals);
                file.endLine();
                want += QString::number(v, 'f', decimals).toLatin1() + "\r\n";
            }
            QVERIFY(file.commit());
            const QByteArray got = readAll(path);
            // The bytes are compared first because that is quick for the 60020 values; only a
            // mismatch pays for splitting into lines, which then shows the first wrong number.
            if (got != want)
                QCOMPARE(lines(got), lines(want));
        }
    }

    void textExports_unopenableFile_logsAndFails_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"pulses", "environment", "grouped", "rk210", "metadata"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void textExports_unopenableFile_logsAndFails()
    {
        QFETCH(QString, kind);
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath("file/out.csv"); // a folder cannot be made inside a file
        // The message is matched as exact text, so the warning has to name the full path of the
        // file.
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Failed to open " + path + " for output"));
        QVERIFY(!exportText(log, kind, path, kEarliest, kLatest, 1000));
    }

    void xlsx_sheetsHeadersFormatsAndRows()
    {
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        const QString path = dir.filePath("new/book.xlsx");
        QVERIFY(log.exportXLSX(path, 60000, "Gallons", 0.1, 100, 112, kEarliest, kLatest));
        const QVector<XlsxSheet> sheets = XlsxReadBack::read(path);
        QStringList names;
        for (const XlsxSheet &s : sheets)
            names << s.name;
        // Must come before the loop below: it makes sure that there are four sheets before they
        // are reached by index.
        QCOMPARE(names,
            (QStringList {"MetaData", "Grouped Intervals", "Raw Revolution Data", "Environment Data"}));

        const QList<QStringList> headers {{"Name", "Value"},
            {"Date Time", "Revolutions", "Gallons per minute", "Gallons"}, {"Date Time", "Revolutions"},
            {"Date Time", "Temperature \u00b0C", "Input Voltage"}};
        const QList<QList<int>> widths {{24, 48}, {20, 10, 18, 10}, {24, 10}, {20, 14, 14}};
        const QStringList dateFormats {
            "", "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd hh:mm:ss.0", "yyyy-mm-dd hh:mm:ss"};
        for (int i = 0; i < 4; ++i) {
            const XlsxSheet &s = sheets[i];
            QCOMPARE(s.row(1, headers[i].size()), headers[i]);
            for (int c = 0; c < headers[i].size(); ++c) {
                QVERIFY(s.cells.value(QString(QChar('A' + c)) + "1").bold);
                // libxlsxwriter stores a width w as w plus padding of under one character.
                QCOMPARE(int(s.columnWidths.value(c + 1)), widths[i][c]);
            }
            QCOMPARE(s.frozenYSplit, QStringLiteral("1"));
            QCOMPARE(s.paneState, QStringLiteral("frozen"));
            // The format is set on the column, not just on its cells. MetaData has only text, so
            // its first column has none.
            QCOMPARE(s.columnFormats.value(1), dateFormats[i]);
            QVERIFY(!s.cells.value("A2").bold);
        }

        const XlsxSheet &meta = sheets[0];
        // The header, the 17 fixed names (written even when they have no value) and the free keys
        // \"Site\", \"Tag \"x\"\" and \"notes\".
        QCOMPARE(meta.rowCount, 1 + 17 + 3);
        // Stored as text: as a number the serial would lose its leading zeros.
        QCOMPARE(meta.row(2, 2), (QStringList {"Logger Serial", "0042"}));
        // Unit, start and end come from the export's arguments, as the fixture sets no such
        // metadata. The full range holds all 18 revolutions, so the readings are the given 100 and
        // 112.
        QCOMPARE(meta.row(8, 2), (QStringList {"Meter Reading Unit", "Gallons"}));
        QCOMPARE(meta.row(9, 2), (QStringList {"Meter Reading Start", "100"}));
        QCOMPARE(meta.row(10, 2), (QStringList {"Meter Reading End", "112"}));
        QCOMPARE(meta.row(12, 2), (QStringList {"Customer Name", "Ann \"Annie\" Lee"}));
        QCOMPARE(meta.row(18, 2), (QStringList {"Notes", "Left \"gate\" open"}));
        QCOMPARE(meta.row(19, 2), (QStringList {"Site", "North"}));
        QCOMPARE(meta.row(21, 2), (QStringList {"notes", "lower"}));

        const XlsxSheet &grouped = sheets[1];
        QCOMPARE(grouped.rowCount, 5);
        // One-minute bins: the rate per minute and the interval's volume are the same numbers here.
        const double bins[4][2] = {{7, 0.7}, {7, 0.7}, {1, 0.1}, {3, 0.3}};
        for (int k = 0; k < 4; ++k) {
            const QString r = QString::number(k + 2);
            QCOMPARE(grouped.cells.value("A" + r).numberFormat, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            // A minute is 1/1440 of a day. The tolerance of 1e-9 days is about 0.09 ms, fine
            // enough to notice an error of a single millisecond.
            QVERIFY(qAbs(grouped.cells.value("A" + r).number()
                        - (excelSerial("2024-03-01T09:00:00.000") + k / 1440.0))
                < 1e-9);
            QCOMPARE(grouped.cells.value("B" + r).number(), bins[k][0]);
            QVERIFY(qAbs(grouped.cells.value("C" + r).number() - bins[k][1]) < 1e-12); // volume per minute
            QVERIFY(qAbs(grouped.cells.value("D" + r).number() - bins[k][1]) < 1e-12); // volume
        }

        const XlsxSheet &raw = sheets[2];
        const char *times[6]
            = {"2024-03-01T09:00:00.000", "2024-03-01T09:00:00.300", "2024-03-01T09:00:45.000",
                "2024-03-01T09:01:10.500", "2024-03-01T09:02:30.000", "2024-03-01T09:03:00.000"};
        const int counts[6] = {0, 2, 5, 7, 1, 3};
        // The header and six entries: the marker with 0 revolutions gets a row as well.
        QCOMPARE(raw.rowCount, 7);
        for (int k = 0; k < 6; ++k) {
            const QString r = QString::number(k + 2);
            QCOMPARE(raw.cells.value("A" + r).numberFormat, QStringLiteral("yyyy-mm-dd hh:mm:ss.0"));
            QVERIFY(qAbs(raw.cells.value("A" + r).number() - excelSerial(times[k])) < 1e-9);
            QCOMPARE(raw.cells.value("B" + r).number(), double(counts[k]));
        }

        const XlsxSheet &env = sheets[3];
        // The header and two readings. The placeholder at 09:01 is left out, so row 3 holds the
        // one of 09:02.
        QCOMPARE(env.rowCount, 3);
        QVERIFY(qAbs(env.cells.value("A2").number() - excelSerial("2024-03-01T09:00:00.000")) < 1e-9);
        QCOMPARE(env.cells.value("B2").number(), 20.5);
        // The voltage is stored as a float, and widening it does not give the double 3.3, so the
        // expected value takes the same path.
        QCOMPARE(env.cells.value("C2").number(), double(3.3f));
        QVERIFY(qAbs(env.cells.value("A3").number() - excelSerial("2024-03-01T09:02:00.000")) < 1e-9);
        QCOMPARE(env.cells.value("B3").number(), -3.125);
        QCOMPARE(env.cells.value("C3").number(), 3.25);
    }

    // With no entries, or a single time stamp, the given readings cannot be spread over the log.
    // They are expected rounded on the MetaData sheet: 10.4 as 10 and 20.6 as 21.
    void xlsx_readingsWithoutSpan_areTheGivenOnes_data()
    {
        QTest::addColumn<bool>("oneEntry");
        QTest::newRow("no entries") << false;
        QTest::newRow("one time stamp") << true;
    }
    void xlsx_readingsWithoutSpan_areTheGivenOnes()
    {
        QFETCH(bool, oneEntry);
        PulseLog log;
        if (oneEntry)
            log.addPulses(utc("2024-03-01T09:00:00.000"), 4);
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        QVERIFY(log.exportXLSX(path, 60000, "Liters", 0.1, 10.4, 20.6, kEarliest, kLatest));
        const QVector<XlsxSheet> sheets = XlsxReadBack::read(path);
        // An empty log still yields all four sheets.
        QCOMPARE(sheets.size(), 4);
        QCOMPARE(sheets[0].row(8, 2), (QStringList {"Meter Reading Unit", "Liters"}));
        QCOMPARE(sheets[0].row(9, 2), (QStringList {"Meter Reading Start", "10"}));
        QCOMPARE(sheets[0].row(10, 2), (QStringList {"Meter Reading End", "21"}));
    }

    // The split into numbered sheets, with a small row limit standing for the format's.
    void xlsx_rowLimit_continuesOnNumberedSheets_data()
    {
        QTest::addColumn<uint>("rowLimit");
        QTest::addColumn<QStringList>("names");
        // The limit counts the header, so 4 leaves 3 data rows. The fixture has 20 metadata rows,
        // 4 bins, 6 pulse entries and 2 readings, which need 7, 2, 2 and 1 sheets.
        QTest::newRow("3 data rows per sheet")
            << 4u
            << QStringList {"MetaData", "MetaData (2)", "MetaData (3)", "MetaData (4)", "MetaData (5)",
                   "MetaData (6)", "MetaData (7)", "Grouped Intervals", "Grouped Intervals (2)",
                   "Raw Revolution Data", "Raw Revolution Data (2)", "Environment Data"};
        // 4 bins fill "Grouped Intervals" exactly: no empty continuation.
        QTest::newRow("4 data rows per sheet")
            << 5u
            << QStringList {"MetaData", "MetaData (2)", "MetaData (3)", "MetaData (4)", "MetaData (5)",
                   "Grouped Intervals", "Raw Revolution Data", "Raw Revolution Data (2)", "Environment Data"};
        QTest::newRow("6 data rows per sheet")
            << 7u
            << QStringList {"MetaData", "MetaData (2)", "MetaData (3)", "MetaData (4)", "Grouped Intervals",
                   "Raw Revolution Data", "Environment Data"};
    }
    void xlsx_rowLimit_continuesOnNumberedSheets()
    {
        QFETCH(uint, rowLimit);
        QFETCH(QStringList, names);
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        XlsxExport::Parameters p;
        p.millisecondsPerBin = 60000;
        p.unit = "Gallons";
        p.unitsPerPulse = 0.1;
        p.initialReading = 100;
        p.endReading = 112;
        p.rangeStart = kEarliest;
        p.rangeEnd = kLatest;
        p.filename = dir.filePath("whole.xlsx");
        // The same export without a limit of its own is the reference. Everything but the file
        // name and the limit is equal, so the two books may differ only in how the rows are split.
        QVERIFY(XlsxExport::write(log, p));
        p.filename = dir.filePath("split.xlsx");
        QVERIFY(XlsxExport::write(log, p, rowLimit));

        const QVector<XlsxSheet> whole = XlsxReadBack::read(dir.filePath("whole.xlsx"));
        const QVector<XlsxSheet> split = XlsxReadBack::read(dir.filePath("split.xlsx"));
        QStringList got;
        for (const XlsxSheet &s : split)
            got << s.name;
        QCOMPARE(got, names);

        // Every part repeats the header, is frozen below it, and together the parts hold every row.
        int part = 0;
        for (const XlsxSheet &w : whole) {
            QList<QStringList> rows;
            // The index runs on across the outer loop: each whole sheet takes the parts whose
            // names start with its own, in order. A part out of place would stop this early and
            // leave the index short of the end, which the last check notices.
            for (; part < split.size() && split[part].name.startsWith(w.name); ++part) {
                const XlsxSheet &s = split[part];
                QCOMPARE(s.row(1, 3), w.row(1, 3));
                QVERIFY(s.cells.value("A1").bold);
                QCOMPARE(s.frozenYSplit, QStringLiteral("1"));
                QCOMPARE(s.columnWidths, w.columnWidths);
                QVERIFY(s.rowCount <= int(rowLimit));
                // A header with no row beneath it would be an empty continuation.
                QVERIFY(s.rowCount >= 2);
                for (int r = 2; r <= s.rowCount; ++r)
                    rows << s.row(r, 3);
            }
            QList<QStringList> wholeRows;
            for (int r = 2; r <= w.rowCount; ++r)
                wholeRows << w.row(r, 3);
            QCOMPARE(rows, wholeRows);
        }
        QCOMPARE(part, split.size());
    }

    // In constant-memory mode every sheet holds a temporary file open. When none can be opened the
    // library adds no sheet: rows must not be written into it, and a workbook left without any sheet
    // must not be closed (the library would crash adding its default sheet).
    void xlsx_sheetCannotBeAdded_failsWithXlsxError_data()
    {
        QTest::addColumn<int>("freeDescriptors");
        QTest::newRow("no file at all") << 0;
        QTest::newRow("no sheet at all") << 1;
        QTest::newRow("the third sheet fails") << 2;
    }
    void xlsx_sheetCannotBeAdded_failsWithXlsxError()
    {
        QFETCH(int, freeDescriptors);
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        // The path is not created beforehand, so its absence at the end shows that the failed
        // export left no file.
        const QString path = dir.filePath("book.xlsx");
        // What reaches standard error meanwhile: the library's own error lines must not.
        std::FILE *stderrCopy = std::tmpfile();
        QVERIFY(stderrCopy);
        // Anything still buffered must reach the real standard error before descriptor 2 is
        // pointed at the temporary file.
        std::fflush(stderr);
        // The spare copy is needed to undo the redirection, and it has to exist before the free
        // descriptors are counted.
        const int realStderr = dup(2);
        QVERIFY(realStderr >= 0 && dup2(fileno(stderrCopy), 2) >= 0);
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        // Descriptors are handed out lowest first and must be below the limit. All those below the
        // first gap are in use, so a limit of the gap plus n leaves exactly n to open; ones
        // already open keep working.
        int lowestFree = 0;
        while (fcntl(lowestFree, F_GETFD) != -1)
            ++lowestFree;
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(lowestFree + freeDescriptors);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &limited) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XLSX error [1-9]"));
        const bool ok = log.exportXLSX(path, 60000, "G", 1, 0, 1, kEarliest, kLatest);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
        // Shows that the capture works and that standard error is still usable after the export.
        // With this line expected, an empty capture fails too.
        std::fprintf(stderr, "a line of someone else\n");
        std::fflush(stderr);
        // Put back before the checks, so that their failure messages reach the real output instead
        // of the temporary file.
        dup2(realStderr, 2);
        ::close(realStderr);
        // Descriptor 2 was a duplicate and shares its file position with this stream, which
        // therefore stands at the end of what was written.
        std::rewind(stderrCopy);
        QByteArray printed(4096, '\0');
        printed.resize(int(std::fread(printed.data(), 1, size_t(printed.size()), stderrCopy)));
        std::fclose(stderrCopy);
        QVERIFY(!ok);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(printed, QByteArray("a line of someone else\n"));
    }

    void xlsx_failures()
    {
        PulseLog log;
        fillFixture(log);
        QTemporaryDir dir;
        const QString noInterval = dir.filePath("none.xlsx");
        // A zero interval is refused before a file appears, as with the text exports.
        QVERIFY(!log.exportXLSX(noInterval, 0, "G", 1, 0, 1, kEarliest, kLatest));
        QVERIFY(!QFileInfo::exists(noInterval));

        // A plain file where the path needs a folder: the folder cannot be made, so the workbook
        // cannot be created.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg, "XLSX error 2"); // the library cannot create the file
        QVERIFY(!log.exportXLSX(dir.filePath("file/book.xlsx"), 1000, "G", 1, 0, 1, kEarliest, kLatest));
    }
};

// Runs with a QCoreApplication, so no display is needed. The class is declared in a source file,
// so the generated meta-object code has to be included below it.
QTEST_GUILESS_MAIN(tst_PulseLogExports)
#include "tst_PulseLogExports.moc"
