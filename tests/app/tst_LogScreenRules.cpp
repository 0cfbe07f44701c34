// The log screens' rules: row names, output names, bins, flow rates, axis labels, progress text.
#include "LogScreenRules.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "Switchboard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {

// Builds a log's metadata map. A null argument leaves its key out, while an empty string stores
// the key with an empty value, so the cases can tell a missing reading, QString(), from a blank
// one, "".
QVariantMap meta(const QString &unit, const QString &start, const QString &end)
{
    QVariantMap m;
    if (!unit.isNull())
        m.insert(QStringLiteral("Meter Reading Unit"), unit);
    if (!start.isNull())
        m.insert(QStringLiteral("Meter Reading Start"), start);
    if (!end.isNull())
        m.insert(QStringLiteral("Meter Reading End"), end);
    return m;
}

// Opening for writing creates an empty file and truncates one that already exists; the destructor
// closes it on return. The result is false when the file can't be opened, for example because its
// folder does not exist.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name then runs once per row, reading the columns by name with QFETCH.
// Column names and types must therefore match in both. A failing QCOMPARE or QVERIFY leaves the
// slot at once, so the checks after it are skipped for that row.
class tst_LogScreenRules : public QObject {
    Q_OBJECT
private slots:
    void sessionFileName_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<quint32>("index");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<quint32>("filetype");
        QTest::addColumn<QString>("expected");
        // The space and the dot in the device name both become underscores, and the index is
        // padded to four digits.
        QTest::newRow("named") << "Pump 3.A" << 7u << "site" << 1u << "Pump_3_A_0007_site.rlog";
        // An empty device drops its part together with the underscore after it; an empty slot is
        // written as "unnamed".
        QTest::newRow("unnamed") << "" << 7u << "" << 1u << "0007_unnamed.rlog";
        // File type 1 gives the .rlog suffix; 2 stands for a type without a suffix of its own.
        QTest::newRow("unknown type") << "Pump 3.A" << 7u << "site" << 2u << "Pump_3_A_0007_site.unknown";
        // Four digits is a minimum width: 12345 keeps all five.
        QTest::newRow("colon and tab") << "a:b\tc" << 12345u << "x" << 1u << "a_b_c_12345_x.rlog";
        // The slash is replaced, so the result stays a single path component. The dots of a slot
        // are kept, unlike those of a device name.
        QTest::newRow("slot with a separator") << "" << 1u << "../up" << 1u << "0001_.._up.rlog";
    }
    void sessionFileName()
    {
        QFETCH(QString, device);
        QFETCH(quint32, index);
        QFETCH(QString, slot);
        QFETCH(quint32, filetype);
        QFETCH(QString, expected);
        QCOMPARE(LogScreenRules::sessionFileName(device, index, slot, filetype), expected);
    }

    // The texts of the session list, and which parts of the screen each file system state enables.
    void listTexts()
    {
        QCOMPARE(LogScreenRules::sessionSizeText(1572864.0), QStringLiteral("~1.5 MiB"));
        // Below 1 MiB in KiB: a small session no longer reads "~0.0 MiB".
        QCOMPARE(LogScreenRules::sessionSizeText(1056.0), QStringLiteral("~1.0 KiB"));
        // The values sit around the unit changes. 528 * 37 = 19536 bytes is 19.08 KiB, shown as
        // 19.1. 1048524 bytes is 1023.95 KiB before rounding and still fits as 1023.9, but 1048570
        // would round to "1024.0 KiB", so it must move up to 1.0 MiB although it is 6 bytes short.
        // 5.25 is an exact tie and rounds up to 5.3.
        const QList<QPair<double, QString>> sizes {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"},
            {528 * 37, "19.1 KiB"}, {1048524, "1023.9 KiB"}, {1048570, "1.0 MiB"}, {1048576, "1.0 MiB"},
            {5.25 * 1048576, "5.3 MiB"}};
        for (const auto &size : sizes)
            QCOMPARE(LogScreenRules::sizeText(size.first), size.second);
        // The argument is a share of 65536, not a percentage: 32768 / 65536 is 50.0%.
        QCOMPARE(LogScreenRules::fullnessText(32768.0), QStringLiteral("File system is 50.0% full."));
        QCOMPARE(LogScreenRules::fullnessText(0.0), QStringLiteral("File system is 0.0% full."));
        QCOMPARE(LogScreenRules::createResultText(0), QStringLiteral("Filesystem initialized successfully"));
        // Result code 0 maps to success and 2, as an example of another code, to failure.
        QCOMPARE(LogScreenRules::createResultPositivity(0), int(Switchboard::Success));
        QCOMPARE(LogScreenRules::createResultPositivity(2), int(Switchboard::Failure));
        QCOMPARE(LogScreenRules::statusText(RemoteFileSystem::BusyScanningMeta),
            QStringLiteral("Getting logged time spans... (this can take a minute)"));
        // Open and Save only while nothing is downloading; the list shows while downloading.
        QVERIFY(LogScreenRules::statusShowsList(RemoteFileSystem::BusyDownloading));
        QVERIFY(!LogScreenRules::statusAllowsTransfer(RemoteFileSystem::BusyDownloading));
        // An error hides the list but leaves erasing possible; mounting blocks erasing.
        QVERIFY(!LogScreenRules::statusShowsList(RemoteFileSystem::Errored));
        QVERIFY(LogScreenRules::statusAllowsErase(RemoteFileSystem::Errored));
        QVERIFY(!LogScreenRules::statusAllowsErase(RemoteFileSystem::BusyMounting));
    }

    // Each expected text follows from sectors done, estimated total and elapsed seconds. The rate
    // is done / elapsed and the time left is (total - done) / rate. Counts are grouped with commas
    // whatever the machine's locale.
    void downloadProgress_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("starting") << qint64(0) << qint64(2050) << 0.0 << "Sector 0 of 2,050 (0%)";
        // 0.2 s is too short to measure, so rate and time left are both left out, although 3 / 0.2
        // could be computed.
        QTest::newRow("too early for a rate") << qint64(3) << qint64(2050) << 0.2 << "Sector 3 of 2,050 (0%)";
        // 1000 sectors in 100 s is 10 per second; the other 1000 need 100 s, which is 1 min 40 s.
        QTest::newRow("minutes left") << qint64(1000) << qint64(2000) << 100.0
                                      << "Sector 1,000 of 2,000 (50%), 10.0 sectors/s (5.1 KiB/s), about 1 min 40 s left";
        // 40000 sectors left at 1 per second is 40000 s, or 11 h 6 min 40 s. From hours on, the
        // seconds are dropped and the minutes padded to two digits. 10 of 40010 is 0.02% and shows
        // as 0%.
        QTest::newRow("hours left") << qint64(10) << qint64(40010) << 10.0
                                    << "Sector 10 of 40,010 (0%), 1.0 sectors/s (0.5 KiB/s), about 11 h 06 min left";
        QTest::newRow("seconds left") << qint64(90) << qint64(100) << 9.0
                                      << "Sector 90 of 100 (90%), 10.0 sectors/s (5.1 KiB/s), about 1 s left";
        // The extent is an estimate; more sectors than it never show more than 100%.
        QTest::newRow("past the estimate") << qint64(120) << qint64(100) << 12.0
                                           << "Sector 120 of 120 (100%), 10.0 sectors/s (5.1 KiB/s)";
    }
    void downloadProgress()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, elapsed);
        QFETCH(QString, expected);
        QCOMPARE(LogScreenRules::downloadProgressText(done, total, elapsed), expected);
    }

    // One text gives two results: the interval as a number of seconds, and the bin width in
    // milliseconds, which is never below 1000 in these cases.
    void binMilliseconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("ms");
        QTest::addColumn<int>("value");
        // The interval value stays 0 while the bin is raised to 1000 ms, so a bin of zero width
        // can't arise from this input.
        QTest::newRow("zero is one second") << "0" << 1000u << 0;
        QTest::newRow("empty") << "" << 1000u << 0;
        QTest::newRow("ten") << "10" << 10000u << 10;
        QTest::newRow("spaces") << " 900 " << 900000u << 900;
        QTest::newRow("negative") << "-5" << 1000u << 0;
        // Exponent notation is not read as 1000; text that is no plain whole number counts as 0.
        QTest::newRow("not a number") << "1e3" << 1000u << 0;
        // The seconds are capped at 4294967, the largest count whose milliseconds fit: 4294967 *
        // 1000 = 4294967000, just under 2^32 - 1 = 4294967295. One second more would wrap round to
        // a tiny bin.
        QTest::newRow("huge stays in 32 bits") << "99999999999" << 4294967000u << 4294967;
    }
    void binMilliseconds()
    {
        QFETCH(QString, text);
        QFETCH(quint32, ms);
        QFETCH(int, value);
        QCOMPARE(LogScreenRules::binMilliseconds(text), ms);
        QCOMPARE(LogScreenRules::intervalValue(text), value);
    }

    // The largest unit not longer than the interval is chosen. Exactly one day, hour or minute
    // drops the number; other lengths from a minute up get two decimals, and shorter ones whole
    // seconds. Each phrase starts with a space because it is appended to a unit name.
    void intervalPhrase_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("day") << qint64(86400) << " per day";
        QTest::newRow("hour") << qint64(3600) << " per hour";
        QTest::newRow("minute") << qint64(60) << " per min";
        QTest::newRow("two days") << qint64(172800) << " per 2.00 days";
        QTest::newRow("a day and a half") << qint64(129600) << " per 1.50 days";
        QTest::newRow("90 minutes") << qint64(5400) << " per 1.50 hours";
        // The unit is chosen before rounding: 86399 / 3600 = 23.9997 prints as 24.00 but stays in
        // hours.
        QTest::newRow("just under a day") << qint64(86399) << " per 24.00 hours";
        QTest::newRow("15 minutes") << qint64(900) << " per 15.00 mins";
        // 3599 / 60 = 59.983, still below an hour and so in minutes.
        QTest::newRow("just under an hour") << qint64(3599) << " per 59.98 mins";
        QTest::newRow("10 seconds") << qint64(10) << " per 10 secs";
        QTest::newRow("59 seconds") << qint64(59) << " per 59 secs";
        QTest::newRow("1 second") << qint64(1) << " per 1 secs";
    }
    void intervalPhrase()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, phrase);
        QCOMPARE(LogScreenRules::intervalPhrase(seconds), phrase);
    }

    // The axis shows volume only when the metadata has a unit and two numeric readings with the
    // start below the end. Otherwise it falls back to "Events" with scale 1. The scale is the
    // volume of one revolution, (end - start) / total, and the bin width only affects the label.
    void yAxis_data()
    {
        QTest::addColumn<QVariantMap>("metaData");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<quint32>("binMs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("scale");
        QTest::newRow("no metadata") << QVariantMap() << qint64(100) << 10000u << "Events" << 1.0;
        QTest::newRow("no unit") << meta(QString(), "1", "2") << qint64(100) << 10000u << "Events" << 1.0;
        QTest::newRow("empty unit") << meta("", "1", "2") << qint64(100) << 10000u << "Events" << 1.0;
        QTest::newRow("no start") << meta("Gallons", QString(), "2") << qint64(100) << 10000u << "Events" << 1.0;
        QTest::newRow("empty end") << meta("Gallons", "1", "") << qint64(100) << 10000u << "Events" << 1.0;
        // A log without revolutions would divide by zero, so the scale stays 1. The readings are
        // usable, though, and the unit is kept without an interval. U+2068 and U+2069 isolate the
        // unit's text direction from the rest of the label.
        QTest::newRow("no revolutions")
            << meta("Gallons", "1", "2") << qint64(0) << 10000u << "\u2068Gallons\u2069" << 1.0;
        QTest::newRow("start equals end") << meta("Gallons", "5", "5") << qint64(100) << 10000u << "Events" << 1.0;
        QTest::newRow("start after end") << meta("Gallons", "6", "5") << qint64(100) << 10000u << "Events" << 1.0;
        // (12 - 10) / 200 = 0.01 CCF per revolution; 3600000 ms is one hour.
        QTest::newRow("per hour") << meta("CCF", "10", "12") << qint64(200) << 3600000u
                                  << "\u2068CCF\u2069 per hour" << 0.01;
        QTest::newRow("per 10 secs") << meta("Liters", "0", "50") << qint64(100) << 10000u
                                     << "\u2068Liters\u2069 per 10 secs" << 0.5;
        // U+202E would reverse the text after it, so it is replaced by U+FFFD. The isolating marks
        // stay around the unit.
        QTest::newRow("unit turning the label round") << meta("\u202Egal", "0", "50") << qint64(100) << 60000u
                                                      << "\u2068\ufffdgal\u2069 per min" << 0.5;
        QTest::newRow("reading not a number") << meta("Gallons", "abc", "5") << qint64(100) << 10000u << "Events" << 1.0;
    }
    void yAxis()
    {
        QFETCH(QVariantMap, metaData);
        QFETCH(qint64, total);
        QFETCH(quint32, binMs);
        QFETCH(QString, label);
        QFETCH(double, scale);
        const QVariantMap axis = LogScreenRules::yAxis(metaData, total, binMs);
        QCOMPARE(axis.value("label").toString(), label);
        QCOMPARE(axis.value("scale").toDouble(), scale);
    }

    // The rows share one log, Pump_0007_site.rlog, and differ in what replaces its suffix. The
    // interval appears only in the names of the Rk210 and grouped CSV formats.
    void defaultOutputNames_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        // The raw default is the log's own path, so firstFreeName is what moves a copy to " (2)"
        // once that file exists.
        QTest::newRow("raw") << int(LogScreenRules::ExportFormat_Raw) << "10" << "Pump_0007_site.rlog" << ".rlog";
        // The workbook takes an interval too, see the grouped flag checked below, but its name
        // doesn't show it.
        QTest::newRow("xlsx") << int(LogScreenRules::ExportFormat_Xlsx) << "10" << "Pump_0007_site.xlsx" << ".xlsx";
        QTest::newRow("rk210") << int(LogScreenRules::ExportFormat_Rk210) << "900" << "Pump_0007_site_quillmark_900s.txt" << ".txt";
        QTest::newRow("full csv") << int(LogScreenRules::ExportFormat_FullCsv) << "10" << "Pump_0007_site.csv" << ".csv";
        // The name carries the interval value 0, not the one-second bin that 0 is raised to.
        QTest::newRow("grouped") << int(LogScreenRules::ExportFormat_GroupedCsv) << "0" << "Pump_0007_site_grouped_0s.csv" << ".csv";
        QTest::newRow("environment") << int(LogScreenRules::ExportFormat_EnvironmentCsv) << "10" << "Pump_0007_site-environment.csv" << ".csv";
        QTest::newRow("metadata") << int(LogScreenRules::ExportFormat_MetaDataCsv) << "10" << "Pump_0007_site_metadata.csv" << ".csv";
    }
    void defaultOutputNames()
    {
        QFETCH(int, format);
        QFETCH(QString, interval);
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        // A new empty folder for each row, so the default name is free at first; it is removed
        // with its files when the slot returns.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("Pump_0007_site.rlog"));
        const QString expected = QDir::toNativeSeparators(dir.filePath(name));
        QCOMPARE(LogScreenRules::defaultOutputName(format, log, interval), expected);

        // The first free name: the default itself, then " (2)", " (3)" ...
        QCOMPARE(LogScreenRules::firstFreeName(expected), expected);
        // Each file created here takes the name just returned, which forces the next number. The
        // number goes before the suffix, so the file type survives.
        QVERIFY(touch(expected));
        const QString base = expected.left(expected.size() - suffix.size());
        QCOMPARE(LogScreenRules::firstFreeName(expected), base + " (2)" + suffix);
        QVERIFY(touch(base + " (2)" + suffix));
        QCOMPARE(LogScreenRules::firstFreeName(expected), base + " (3)" + suffix);

        // The formats are looked up by position, so the order of exportFormats() must follow the
        // ExportFormat values.
        const QVariantMap row = LogScreenRules().exportFormats().at(format).toMap();
        QCOMPARE(row.value("suffix").toString(), suffix);
        QCOMPARE(row.value("raw").toBool(), format == LogScreenRules::ExportFormat_Raw);
        QCOMPARE(row.value("grouped").toBool(),
            format == LogScreenRules::ExportFormat_Xlsx || format == LogScreenRules::ExportFormat_Rk210
                || format == LogScreenRules::ExportFormat_GroupedCsv);
        if (suffix == QLatin1String(".csv"))
            QCOMPARE(row.value("filter").toString(), QStringLiteral("Comma separated values (*.csv)"));
    }

    // Missing parent folders are made for a file path: a/b appears though neither level existed.
    // Below, a regular file named "plain" stands where a folder is needed, so the call must report
    // failure.
    void makeFolderFor()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("a/b/log.rlog"));
        QVERIFY(LogScreenRules::makeFolderFor(file));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b"))).isDir());
        QVERIFY(touch(dir.filePath(QStringLiteral("plain"))));
        QVERIFY(!LogScreenRules::makeFolderFor(dir.filePath(QStringLiteral("plain/log.rlog"))));
    }

    // Volume per pulse and pulses per unit are reciprocals. A rate is valid only when both are
    // finite and above zero; the invalid rows show the ways to miss that: zero, infinite and
    // negative.
    void flowRate_data()
    {
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("ending");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("known");
        QTest::addColumn<double>("volumePerPulse");
        QTest::addColumn<double>("pulsesPerUnit");
        QTest::addColumn<bool>("valid");
        // (100 - 100) / 500 is 0 per pulse, whose reciprocal is infinite.
        QTest::newRow("equal readings: rate 0") << int(LogScreenRules::FlowRate_Computed) << 100.0 << 100.0
                                                << qint64(500) << 0.0 << 0.0 << inf << false;
        QTest::newRow("no revolutions: infinite") << int(LogScreenRules::FlowRate_Computed) << 0.0 << 100.0
                                                  << qint64(0) << 0.0 << inf << 0.0 << false;
        QTest::newRow("falling readings") << int(LogScreenRules::FlowRate_Computed) << 12.0 << 10.0 << qint64(200)
                                          << 0.0 << -0.01 << -100.0 << false;
        QTest::newRow("computed") << int(LogScreenRules::FlowRate_Computed) << 10.0 << 12.0 << qint64(200) << 0.0
                                  << 0.01 << 100.0 << true;
        // Rounding applies to the pulses per unit: 200 / 3 = 66.67 becomes 67, and the volume is
        // then taken back from it as 1 / 67, not 3 / 200.
        QTest::newRow("rounded") << int(LogScreenRules::FlowRate_ComputedRounded) << 0.0 << 3.0 << qint64(200)
                                 << 0.0 << 1.0 / 67.0 << 67.0 << true;
        // 100 / 300 = 0.33 pulses per unit rounds to 0, so the volume per pulse becomes infinite
        // and the rate can't be used.
        QTest::newRow("rounded to zero pulses") << int(LogScreenRules::FlowRate_ComputedRounded) << 0.0 << 300.0
                                                << qint64(100) << 0.0 << inf << 0.0 << false;
        // The known modes take the typed value and ignore the readings and total, which are all 0
        // here.
        QTest::newRow("known pulses per unit") << int(LogScreenRules::FlowRate_KnownPulsesPerUnit) << 0.0 << 0.0
                                               << qint64(0) << 60.0 << 1.0 / 60.0 << 60.0 << true;
        QTest::newRow("known pulses zero") << int(LogScreenRules::FlowRate_KnownPulsesPerUnit) << 0.0 << 0.0
                                           << qint64(10) << 0.0 << inf << 0.0 << false;
        QTest::newRow("known volume per pulse") << int(LogScreenRules::FlowRate_KnownVolumePerPulse) << 0.0 << 0.0
                                                << qint64(10) << 0.25 << 0.25 << 4.0 << true;
        QTest::newRow("known volume negative") << int(LogScreenRules::FlowRate_KnownVolumePerPulse) << 0.0 << 0.0
                                               << qint64(10) << -0.25 << -0.25 << -4.0 << false;
    }
    void flowRate()
    {
        QFETCH(int, mode);
        QFETCH(double, initial);
        QFETCH(double, ending);
        QFETCH(qint64, total);
        QFETCH(double, known);
        QFETCH(double, volumePerPulse);
        QFETCH(double, pulsesPerUnit);
        QFETCH(bool, valid);
        const QVariantMap r = LogScreenRules::flowRate(mode, initial, ending, total, known);
        QCOMPARE(r.value("volumePerPulse").toDouble(), volumePerPulse);
        QCOMPARE(r.value("pulsesPerUnit").toDouble(), pulsesPerUnit);
        QCOMPARE(r.value("valid").toBool(), valid);
        // The two single flags are derived from the expected numbers, so a row needs no columns
        // for them.
        QCOMPARE(r.value("volumeValid").toBool(), std::isfinite(volumePerPulse) && volumePerPulse > 0);
        QCOMPARE(r.value("pulsesValid").toBool(), std::isfinite(pulsesPerUnit) && pulsesPerUnit > 0);
    }

    // The export works in gallons, so rate and readings are converted from the chosen unit by its
    // index: 0 is gallons, 1 CCF at about 748.05 gallons, 4 liters at about 0.264.
    void groupedExportArguments_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("ending");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("volumePerPulse");
        QTest::addColumn<QString>("metaStart"); // "Meter Reading Start"; null for none
        QTest::addColumn<double>("unitsPerPulse");
        QTest::addColumn<double>("initialGallons");
        QTest::addColumn<double>("endGallons");
        // Computed mode uses the typed readings 10 and 12, times 748.05 each; the metadata's start
        // of 3 is ignored.
        QTest::newRow("CCF computed")
            << int(LogScreenRules::FlowRate_Computed) << 1 << 10.0 << 12.0 << qint64(200) << 0.01 << "3"
            << 0.01 * 748.0519480519 << 7480.519480519 << 8976.6233766228;
        // The known modes start at the metadata's reading (the typed ones are hidden) and end the
        // log's volume later.
        QTest::newRow("gallons known volume")
            << int(LogScreenRules::FlowRate_KnownVolumePerPulse) << 0 << 5.0 << 9.0 << qint64(300) << 0.5
            << "12345.6" << 0.5 << 12345.6 << 12495.6;
        // Without a start reading the count begins at 0 and ends at 300 pulses * 0.5 = 150 CCF, in
        // gallons. The typed 5 and 9 play no part.
        QTest::newRow("CCF known pulses, no start reading")
            << int(LogScreenRules::FlowRate_KnownPulsesPerUnit) << 1 << 5.0 << 9.0 << qint64(300) << 0.5
            << QString() << 0.5 * 748.0519480519 << 0.0 << 150 * 748.0519480519;
        // A start that can't be read as a number counts as 0, just like a missing one.
        QTest::newRow("known volume, start not a number")
            << int(LogScreenRules::FlowRate_KnownVolumePerPulse) << 0 << 5.0 << 9.0 << qint64(300) << 0.5
            << "n/a" << 0.5 << 0.0 << 150.0;
        // Rounded: from the typed initial reading, by the rounded rate.
        QTest::newRow("liters rounded")
            << int(LogScreenRules::FlowRate_ComputedRounded) << 4 << 1.0 << 2.0 << qint64(100) << 0.01 << "7"
            << 0.01 * 0.2641720524 << 0.2641720524 << 2 * 0.2641720524;
    }
    void groupedExportArguments()
    {
        QFETCH(int, mode);
        QFETCH(int, unit);
        QFETCH(double, initial);
        QFETCH(double, ending);
        QFETCH(qint64, total);
        QFETCH(double, volumePerPulse);
        QFETCH(QString, metaStart);
        QFETCH(double, unitsPerPulse);
        QFETCH(double, initialGallons);
        QFETCH(double, endGallons);
        // The end reading is present in each row and matches none of the expected ends, so using
        // it by mistake would show.
        QVariantMap metaData {{QStringLiteral("Meter Reading End"), QStringLiteral("99999")}};
        if (!metaStart.isNull())
            metaData.insert(QStringLiteral("Meter Reading Start"), metaStart);
        const QVariantMap r = LogScreenRules::groupedExportArguments(
            mode, unit, initial, ending, total, volumePerPulse, metaData);
        QCOMPARE(r.value("unitsPerPulse").toDouble(), unitsPerPulse);
        QCOMPARE(r.value("initialReading").toDouble(), initialGallons);
        QCOMPARE(r.value("endReading").toDouble(), endGallons);
    }

    // A log of 2, 3, 5 and 10 revolutions at 09:00:00, :10, :20 and :30 (UTC).
    void logTotals_data()
    {
        QTest::addColumn<QVariantMap>("metaData");
        QTest::addColumn<QString>("from"); // empty: no range
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("whole"); // revolutions, volume, begin, end
        QTest::addColumn<QStringList>("selection"); // empty: none
        // 10 gallons over 20 revolutions. A reading inside the log is 1000.5 + 10 * (revolutions
        // before it) / 20.
        const QVariantMap half = meta("Gallons", "1000.5", "1010.5"); // half a gallon a revolution
        const QStringList wholeHalf {"20", "10.0", "1,000.5", "1,010.5"};
        QTest::newRow("no range") << half << "" << "" << "Gallons" << wholeHalf << QStringList {};
        QTest::newRow("one date is no range")
            << half << "09:00:10" << "09:00:10" << "Gallons" << wholeHalf << QStringList {};
        // 2 before, 3 + 5 inside (both ends count): 1000.5 + 10 * 2/20, then + 10 * 8/20.
        QTest::newRow("range on entries")
            << half << "09:00:10" << "09:00:20" << "Gallons" << wholeHalf
            << QStringList {"8", "4.0", "1,001.5", "1,005.5"};
        QTest::newRow("reversed range")
            << half << "09:00:20" << "09:00:10" << "Gallons" << wholeHalf
            << QStringList {"8", "4.0", "1,001.5", "1,005.5"};
        // No entry lies inside, so begin and end are equal: the 2 + 3 revolutions before give
        // 1000.5 + 10 * 5 / 20 = 1003.0.
        QTest::newRow("between entries")
            << half << "09:00:11" << "09:00:19" << "Gallons" << wholeHalf
            << QStringList {"0", "0.0", "1,003.0", "1,003.0"};
        QTest::newRow("beyond the log")
            << half << "08:00:00" << "10:00:00" << "Gallons" << wholeHalf
            << QStringList {"20", "10.0", "1,000.5", "1,010.5"};
        // The end is 1 ms later because two equal dates mean no range. The 10 revolutions before
        // the last entry give 1005.5.
        QTest::newRow("tail: readings of the last entry")
            << half << "09:00:30" << "09:00:30.001" << "Gallons" << wholeHalf
            << QStringList {"10", "5.0", "1,005.5", "1,010.5"};
        // The decimals the readings were written with, at least one and at most three.
        QTest::newRow("three decimals")
            << meta("CF", "0.125", "2.125") << "09:00:00" << "09:00:10" << "CF"
            << QStringList {"20", "2.000", "0.125", "2.125"} << QStringList {"5", "0.500", "0.125", "0.625"};
        // The volume is rounded from the full difference, 2 - 0.12345 = 1.87655, and not taken
        // from the readings as shown.
        QTest::newRow("more decimals shown as three")
            << meta("CF", "0.12345", "2") << "" << "" << "CF"
            << QStringList {"20", "1.877", "0.123", "2.000"} << QStringList {};
        // Readings the export dialog could not compute a rate from: revolutions only.
        const QString none = QStringLiteral("\u2013");
        // With no unit in the metadata, the unit passed to logTotals, Liters, is used. The other
        // rows show that the metadata's unit wins over it.
        QTest::newRow("no readings, the setting's unit")
            << QVariantMap {} << "09:00:10" << "09:00:20" << "Liters" << QStringList {"20", none, none, none}
            << QStringList {"8", none, none, none};
        QTest::newRow("one reading missing")
            << meta("Gallons", "5", QString()) << "" << "" << "Gallons" << QStringList {"20", none, none, none}
            << QStringList {};
        QTest::newRow("decreasing readings")
            << meta("Gallons", "160", "100") << "" << "" << "Gallons" << QStringList {"20", none, none, none}
            << QStringList {};
        QTest::newRow("a reading that is no number")
            << meta("Gallons", "abc", "100") << "" << "" << "Gallons" << QStringList {"20", none, none, none}
            << QStringList {};
    }
    void logTotals()
    {
        QFETCH(QVariantMap, metaData);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, unit);
        QFETCH(QStringList, whole);
        QFETCH(QStringList, selection);
        PulseLog log;
        const qint64 t0 = QDateTime::fromString("2024-03-01T09:00:00Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
        const uint32_t counts[] = {2, 3, 5, 10};
        // Adds the entries in time order, 10 s apart, converting milliseconds since 1970 to the
        // nanoseconds the log stores.
        for (int i = 0; i < 4; ++i)
            log.addPulses(TimeTypes::Epoch1970::NanosI64(PulseLog::msToNanos(t0 + i * 10000)), counts[i]);
        log.setMetaData(metaData);
        // An empty time becomes the epoch for both ends; these are equal and therefore mean no
        // range.
        const auto at = [](const QString &time) {
            return time.isEmpty() ? QDateTime::fromMSecsSinceEpoch(0)
                                  : QDateTime::fromString("2024-03-01T" + time + "Z", Qt::ISODateWithMs);
        };
        const QVariantMap t = LogScreenRules::logTotals(&log, at(from), at(to), QStringLiteral("Liters"));
        // Flattens one totals map in the order of the expected lists. An absent selection has to
        // become an empty list, since reading the missing keys would give four empty strings
        // instead.
        const auto row = [](const QVariant &v) {
            const QVariantMap m = v.toMap();
            if (m.isEmpty())
                return QStringList {};
            return QStringList {m.value("revolutions").toString(), m.value("volume").toString(),
                m.value("begin").toString(), m.value("end").toString()};
        };
        QCOMPARE(t.value("unit").toString(), unit);
        QCOMPARE(row(t.value("log")), whole);
        QCOMPARE(row(t.value("selection")), selection);
        // The rate per revolution is positive exactly when a volume is shown instead of the dash.
        QCOMPARE(t.value("perRevolution").toDouble() > 0, whole[1] != QStringLiteral("\u2013"));
        QVERIFY(LogScreenRules::logTotals(nullptr, at(from), at(to), unit).isEmpty());
    }

    // The position in readingUnits() is the unit index used by the other rules, so its order
    // matters. An unknown or empty metadata unit falls back to the setting: "furlongs" gives
    // Liters, 4.
    void units()
    {
        LogScreenRules rules;
        QCOMPARE(rules.readingUnits(),
            (QStringList {"Gallons", "CCF", "CF", "Cubic Meters", "Liters"}));
        QCOMPARE(LogScreenRules::initialUnitIndex("CF", "Liters"), 2);
        QCOMPARE(LogScreenRules::initialUnitIndex("furlongs", "Liters"), 4);
        QCOMPARE(LogScreenRules::initialUnitIndex("", "Gallons"), 0);
        QCOMPARE(LogScreenRules::flowRateModes(3),
            (QStringList {"Computed from Readings", "Computed from Readings (Rounded)",
                "Known Pulses per cubic meter", "Known cubic meter per Pulse"}));
        // Months count from 0 here, so 6 is July.
        QCOMPARE(rules.monthNames().at(6), QStringLiteral("July"));
        QCOMPARE(rules.monthNames().size(), 12);
    }

    void metaDataFields()
    {
        const QStringList fixed {"Logger Serial", "Notes"};
        const QVariantMap m {{"Notes", "x"}, {"site", "A"}, {"Beta", ""}, {"alpha", "1"}};
        // Names are compared without regard to case or surrounding spaces, against the fixed
        // fields and the log's own, and as whole names: "sites" doesn't match "site".
        QVERIFY(LogScreenRules::fieldExists("notes", fixed, QVariantMap()));
        QVERIFY(LogScreenRules::fieldExists("  LOGGER serial ", fixed, QVariantMap()));
        QVERIFY(LogScreenRules::fieldExists("SITE", fixed, m));
        QVERIFY(!LogScreenRules::fieldExists("sites", fixed, m));
        // Fixed fields are left out, and the order ignores case; by character code "Beta" would
        // come before "alpha". A field with an empty value is still listed.
        QCOMPARE(LogScreenRules::customFieldNames(m, fixed), (QStringList {"alpha", "Beta", "site"}));
    }

    void dateText()
    {
        // The number is 09:00:00 UTC, while this QDateTime is in local time. In another time zone
        // the check passes only if dateText converts to UTC.
        QCOMPARE(LogScreenRules::dateText(QDateTime::fromMSecsSinceEpoch(1709283600000)),
            QStringLiteral("2024-03-01 09:00:00"));
        // An invalid date gives empty text.
        QCOMPARE(LogScreenRules::dateText(QDateTime()), QString());
    }
};

// No window is needed, so a core application is enough and the tests run without a display. The
// moc include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_LogScreenRules)
#include "tst_LogScreenRules.moc"
