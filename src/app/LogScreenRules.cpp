/*
 * Holds the decisions and texts behind the log screens: file system states, export formats and
 * names, volume units, axis labels, flow rates and a log's totals. Two constant tables, for
 * formats and units, feed the lists offered to the user as well as the calculations, so an index
 * chosen from a list leads back to the same row. Text from metadata or input fields is parsed by
 * shared helpers, which settle what counts as missing. For a grouped export, flowRate supplies the
 * volume per pulse that groupedExportArguments then converts to gallons; logTotals uses flowRate
 * too, with the log's own readings. Apart from the date converter and the number locale, which are
 * constructed once, the functions keep no state between calls.
 */
#include "LogScreenRules.h"

#include "TransferProgress.h"

#include "FileNames.h"
#include "LocalTime.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "Switchboard.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

struct FormatRow {
    const char *name;
    const char *suffix;
    const char *filter;
    bool grouped;
};

// Four formats share this filter and the suffix .csv, so neither identifies a format; the row
// index does.
constexpr const char *CsvFilter = "Comma separated values (*.csv)";

// In the order the export dialog offers them; indices are LogScreenRules::ExportFormat.
const FormatRow Formats[] = {
    {"Raw binary log (RLOG)", ".rlog", "Raw log (*.rlog)", false},
    {"Excel Spreadsheet (XLSX)", ".xlsx", "Excel Spreadsheet (*.xlsx)", true},
    {"Quillmark format (TXT)", ".txt", "Quillmark (*.txt)", true},
    {"Full resolution data (CSV)", ".csv", CsvFilter, false},
    {"Grouped into intervals (CSV)", ".csv", CsvFilter, true},
    {"Voltage/Temperature info (CSV)", ".csv", CsvFilter, false},
    {"Meta Data (CSV)", ".csv", CsvFilter, false},
};
constexpr int FormatCount = int(sizeof(Formats) / sizeof(Formats[0]));

// name is the long form for lists, stored the form compared with metadata and settings, singular
// the form used inside phrases. gallons is the number of gallons in one unit: multiplying by it
// converts to gallons, so 2 CF are about 14.96.
struct UnitRow {
    const char *name;
    const char *stored;
    const char *singular;
    double gallons;
};

// The row position is the unit index used by unitAt, initialUnitIndex and the lists, so a new
// order changes the meaning of an index kept elsewhere. Row 0 is also the fallback for an unknown
// unit.
const UnitRow Units[] = {
    {"Gallons", "Gallons", "gallon", 1.0},
    {"CCF (Centum Cubic Feet)", "CCF", "CCF", 748.0519480519},
    {"CF (Cubic Feet)", "CF", "CF", 7.480519480519},
    {"Cubic Meters", "Cubic Meters", "cubic meter", 264.17205236},
    {"Liters", "Liters", "liter", 0.2641720524},
};
constexpr int UnitCount = int(sizeof(Units) / sizeof(Units[0]));

// Clamps instead of failing: -1 gives the first row and 9 the last, Liters.
const UnitRow &unitAt(int index)
{
    return Units[std::clamp(index, 0, UnitCount - 1)];
}

// The finite test comes on top of the comparison because infinity, the result of dividing by zero,
// is greater than zero as well.
bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// A metadata reading as a number; false when it is missing, empty or not a number.
bool readingValue(const QVariantMap &metaData, const QString &name, double *value)
{
    // A missing key gives an invalid variant, whose string is empty, so missing and blank readings
    // take the same way out.
    const QString text = metaData.value(name).toString().trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// A text from the log's metadata inside a label of the program's own, as the shell's rules script
// shows such texts: its direction isolated (first strong isolate ... pop directional isolate) and its
// own control and direction characters replaced.
QString isolated(const QString &text)
{
    // The text is cleaned before the marks are added, so the marks themselves survive. A pop
    // directional isolate left in the text would close the isolation early and let the rest affect
    // the label around it.
    return QChar(0x2068) + FileNames::withoutControlCharacters(text) + QChar(0x2069);
}

} // namespace

LogScreenRules::LogScreenRules(QObject *parent)
    : QObject(parent)
{
}

QVariantList LogScreenRules::exportFormats() const
{
    QVariantList list;
    for (int i = 0; i < FormatCount; ++i) {
        list << QVariantMap {{QStringLiteral("name"), QString::fromLatin1(Formats[i].name)},
            {QStringLiteral("suffix"), QString::fromLatin1(Formats[i].suffix)},
            {QStringLiteral("filter"), QString::fromLatin1(Formats[i].filter)},
            {QStringLiteral("grouped"), Formats[i].grouped}, {QStringLiteral("raw"), i == ExportFormat_Raw}};
    }
    return list;
}

QVariantList LogScreenRules::volumeUnits() const
{
    QVariantList list;
    for (const UnitRow &u : Units) {
        list << QVariantMap {{QStringLiteral("name"), QString::fromLatin1(u.name)},
            {QStringLiteral("stored"), QString::fromLatin1(u.stored)},
            {QStringLiteral("singular"), QString::fromLatin1(u.singular)},
            {QStringLiteral("gallons"), u.gallons}};
    }
    return list;
}

QStringList LogScreenRules::monthNames() const
{
    return {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
        QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
        QStringLiteral("November"), QStringLiteral("December")};
}

QStringList LogScreenRules::meterMakes() const
{
    return {QStringLiteral("Badger"), QStringLiteral("DAE"), QStringLiteral("Neptune"), QStringLiteral("Master Meter")};
}

QStringList LogScreenRules::readingUnits() const
{
    QStringList list;
    for (const UnitRow &u : Units)
        list << QString::fromLatin1(u.stored);
    return list;
}

QString LogScreenRules::sessionFileName(
    const QString &deviceName, quint32 sessionIndex, const QString &slotName, quint32 filetype)
{
    return FileNames::sessionFileName(deviceName, sessionIndex, slotName, filetype);
}

QString LogScreenRules::sizeText(double bytes)
{
    return TransferProgress::sizeText(bytes);
}

QString LogScreenRules::sessionSizeText(double filesize)
{
    return QStringLiteral("~") + sizeText(filesize);
}

// The input runs from 0 to 65535 for 0 to 100%, hence the divisor 655.35: 32768 becomes "50.0".
QString LogScreenRules::fullnessText(double flashPercentUsed)
{
    return QStringLiteral("File system is ") + QString::number(flashPercentUsed / 655.35, 'f', 1)
        + QStringLiteral("% full.");
}

// A status outside the listed ones gives an empty string, so the caller shows no text instead of a
// wrong one.
QString LogScreenRules::statusText(int status)
{
    switch (status) {
    case RemoteFileSystem::Unmounted:
        return QStringLiteral("Logger filesystem not open");
    case RemoteFileSystem::Mounted:
        return QStringLiteral("Logger filesystem open");
    case RemoteFileSystem::BusyMounting:
        return QStringLiteral("Opening logger filesystem... (this can take a minute)");
    case RemoteFileSystem::BusyScanning:
        return QStringLiteral("Scanning logger files... (this can take a minute)");
    case RemoteFileSystem::BusyScanningMeta:
        return QStringLiteral("Getting logged time spans... (this can take a minute)");
    case RemoteFileSystem::BusyDownloading:
        return QStringLiteral("Downloading logger session data...");
    case RemoteFileSystem::Errored:
        return QStringLiteral("Logger filesystem error!");
    default:
        return QString();
    }
}

bool LogScreenRules::statusBusy(int status)
{
    return status == RemoteFileSystem::BusyMounting || status == RemoteFileSystem::BusyScanning || status == RemoteFileSystem::BusyScanningMeta
        || status == RemoteFileSystem::BusyDownloading;
}

// The list stays visible during scans and downloads; it is hidden while mounting, when unmounted
// and after an error.
bool LogScreenRules::statusShowsList(int status)
{
    return status == RemoteFileSystem::Mounted || status == RemoteFileSystem::BusyScanning || status == RemoteFileSystem::BusyScanningMeta
        || status == RemoteFileSystem::BusyDownloading;
}

// Both scanning states count as busy in statusBusy and yet allow a transfer, so the two functions
// are not opposites. A running download rules out another one.
bool LogScreenRules::statusAllowsTransfer(int status)
{
    return status == RemoteFileSystem::Mounted || status == RemoteFileSystem::BusyScanning || status == RemoteFileSystem::BusyScanningMeta;
}

// Excludes the four busy states. Errored and Unmounted are included, so a file system that cannot
// be opened can still be erased.
bool LogScreenRules::statusAllowsErase(int status)
{
    return status == RemoteFileSystem::Errored || status == RemoteFileSystem::Mounted || status == RemoteFileSystem::Unmounted;
}

QString LogScreenRules::createResultText(int createStatus)
{
    switch (createStatus) {
    case 0:
        return QStringLiteral("Filesystem initialized successfully");
    case 1:
        return QStringLiteral(
            "Device reported a flash hardware or communication error during filesystem initialization.");
    case 2:
        return QStringLiteral("Device reported too many read-only or bad blocks during filesystem initialization.");
    default:
        return QStringLiteral("Device reported an unknown filesystem initialization status (%1).").arg(createStatus);
    }
}

// Any code but 0 is a failure, including those createResultText calls unknown.
int LogScreenRules::createResultPositivity(int createStatus)
{
    return createStatus == 0 ? Switchboard::Success : Switchboard::Failure;
}

qint64 LogScreenRules::sessionSectorCount(double filesize)
{
    return TransferProgress::sessionSectorCount(filesize);
}

QString LogScreenRules::downloadProgressText(qint64 sectorsDone, qint64 sectorsTotal, double elapsedSeconds)
{
    return TransferProgress::text(sectorsDone, sectorsTotal, elapsedSeconds);
}

// Blank, non-numeric and negative texts give 0, and surrounding spaces are ignored. The number is
// parsed as 64 bits so that the cap applies before the narrowing to int: "5000000" becomes
// 4294967, and that times 1000 is 4294967000, just below the 32-bit limit of 4294967295.
int LogScreenRules::intervalValue(const QString &intervalText)
{
    bool ok = false;
    const qint64 v = intervalText.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        return 0;
    // Large enough for a year; keeps the millisecond bin length inside 32 bits.
    return int(std::min<qint64>(v, 4294967));
}

// The lower bound of one second keeps the bin length from being zero: "" and "0" both give 1000
// ms, "60" gives 60000.
quint32 LogScreenRules::binMilliseconds(const QString &intervalText)
{
    return quint32(std::max(1, intervalValue(intervalText))) * 1000u;
}

// Exactly one day, hour or minute is named without a number. Otherwise the largest unit that fits
// is used with two decimals: 5400 gives " per 1.50 hours", 90 gives " per 1.50 mins" and 45 gives
// " per 45 secs". The leading space lets the phrase follow a unit name directly.
QString LogScreenRules::intervalPhrase(qint64 seconds)
{
    if (seconds == 86400)
        return QStringLiteral(" per day");
    if (seconds == 3600)
        return QStringLiteral(" per hour");
    if (seconds == 60)
        return QStringLiteral(" per min");
    const double s = double(seconds);
    if (seconds >= 86400)
        return QStringLiteral(" per ") + QString::number(s / 86400.0, 'f', 2) + QStringLiteral(" days");
    if (seconds >= 3600)
        return QStringLiteral(" per ") + QString::number(s / 3600.0, 'f', 2) + QStringLiteral(" hours");
    if (seconds >= 60)
        return QStringLiteral(" per ") + QString::number(s / 60.0, 'f', 2) + QStringLiteral(" mins");
    return QStringLiteral(" per ") + QString::number(seconds) + QStringLiteral(" secs");
}

// Chooses the axis label and the factor that turns a pulse count into the plotted value. Without a
// unit and two usable readings the axis counts plain events at scale 1. With readings 100 and 150,
// 1000 pulses and 60000 ms bins, the label is the unit followed by " per min" and the scale 50 /
// 1000 = 0.05.
QVariantMap LogScreenRules::yAxis(const QVariantMap &metaData, qint64 totalPulseCount, quint32 binMs)
{
    const auto result = [](const QString &label, double scale) {
        return QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("scale"), scale}};
    };
    const QString unit = metaData.value(QStringLiteral("Meter Reading Unit")).toString();
    double start = 0.0;
    double end = 0.0;
    // A reading that is not a number counts as missing: a scale made from it would draw nothing.
    if (unit.isEmpty() || !readingValue(metaData, QStringLiteral("Meter Reading Start"), &start)
        || !readingValue(metaData, QStringLiteral("Meter Reading End"), &end))
        return result(QStringLiteral("Events"), 1.0);
    // Tested before the scale is computed, since the pulse count is its divisor. An empty log
    // still shows its unit.
    if (totalPulseCount == 0)
        return result(isolated(unit), 1.0);
    // Equal or falling readings would give a zero or negative scale, so the axis goes back to
    // counting events.
    if (start >= end)
        return result(QStringLiteral("Events"), 1.0);
    return result(isolated(unit) + intervalPhrase(binMs / 1000), (end - start) / double(totalPulseCount));
}

// The order of the tests matters: a missing file is reported as such whatever the flags say, and
// size comes before content. loaded separates a file that was read but is no revolution log from
// one that could not be read.
QString LogScreenRules::openFailureText(const QString &path, bool loaded, bool tooLarge)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("Log file not found: %1").arg(info.fileName());
    if (tooLarge)
        return PulseLog::tooLargeText(info.fileName(), info.size());
    if (loaded)
        return QStringLiteral("Not a revolution log: %1").arg(info.fileName());
    return QStringLiteral("Failure loading log file %1").arg(info.fileName());
}

QString LogScreenRules::dateText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    // The exports' local-time conversion, so a label and the file exported from it agree; the
    // labels are made on the UI thread only.
    static LocalTimeConverter converter;
    return converter.toString(dateTime.toMSecsSinceEpoch(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString LogScreenRules::defaultOutputName(int format, const QString &fullFilename, const QString &intervalText)
{
    // Rebuilt from the parsed number, not copied from the input, so the name holds digits only: "
    // 060 " gives "60", and text that is no number gives "0".
    const QString interval = QString::number(intervalValue(intervalText));
    switch (format) {
    case ExportFormat_Raw:
        return fullFilename;
    case ExportFormat_Xlsx:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral(".xlsx"));
    case ExportFormat_Rk210:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral("_quillmark_") + interval + QStringLiteral("s.txt"));
    case ExportFormat_FullCsv:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral(".csv"));
    case ExportFormat_GroupedCsv:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral("_grouped_") + interval + QStringLiteral("s.csv"));
    case ExportFormat_EnvironmentCsv:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral("-environment.csv"));
    case ExportFormat_MetaDataCsv:
        return FileNames::replaceDotExt(fullFilename, QStringLiteral("_metadata.csv"));
    default:
        return QString();
    }
}

QString LogScreenRules::firstFreeName(const QString &name)
{
    return FileNames::findUnusedFileName(name);
}

// Creates missing parent folders too and also returns true when the folder already exists. A bare
// file name resolves to the working directory.
bool LogScreenRules::makeFolderFor(const QString &file)
{
    return QDir().mkpath(QFileInfo(file).absolutePath());
}

// The log's own unit wins over the setting. The match is exact against the stored form, so "CCF"
// gives 1, while "ccf" is passed over and the next candidate is tried. With no match the result is
// 0, Gallons.
int LogScreenRules::initialUnitIndex(const QString &metaDataUnit, const QString &settingUnit)
{
    for (const QString &candidate : {metaDataUnit, settingUnit}) {
        for (int i = 0; i < UnitCount; ++i) {
            if (candidate == QLatin1String(Units[i].stored))
                return i;
        }
    }
    return 0;
}

QStringList LogScreenRules::flowRateModes(int unitIndex)
{
    const QString singular = QString::fromLatin1(unitAt(unitIndex).singular);
    return {QStringLiteral("Computed from Readings"), QStringLiteral("Computed from Readings (Rounded)"),
        QStringLiteral("Known Pulses per ") + singular, QStringLiteral("Known ") + singular + QStringLiteral(" per Pulse")};
}

// Returns the volume per pulse and its reciprocal, with flags telling whether each is usable. Only
// the two known modes read known. Readings 100 and 200 with 2990 pulses give 29.9 pulses per unit;
// the rounded mode makes that 30 and derives 0.0333 per pulse from it, so the pair stays
// consistent.
QVariantMap LogScreenRules::flowRate(
    int mode, double initialReading, double endingReading, qint64 totalPulseCount, double known)
{
    // No test for zero pulses is needed here: the floating-point division then gives infinity or
    // NaN, which the validity flags below report as unusable.
    const double rate = (endingReading - initialReading) / double(totalPulseCount);
    double volumePerPulse = rate;
    double pulsesPerUnit = 1.0 / rate;
    switch (mode) {
    case FlowRate_ComputedRounded:
        // Fewer than half a pulse per unit rounds to 0, and the volume becomes infinite. Both
        // values then fail the check: 3 units per pulse gives round(0.33) = 0.
        pulsesPerUnit = std::round(1.0 / rate);
        volumePerPulse = 1.0 / pulsesPerUnit;
        break;
    case FlowRate_KnownPulsesPerUnit:
        pulsesPerUnit = known;
        volumePerPulse = 1.0 / known;
        break;
    case FlowRate_KnownVolumePerPulse:
        volumePerPulse = known;
        pulsesPerUnit = 1.0 / known;
        break;
    default:
        break;
    }
    const bool volumeValid = positiveFinite(volumePerPulse);
    const bool pulsesValid = positiveFinite(pulsesPerUnit);
    return QVariantMap {{QStringLiteral("volumePerPulse"), volumePerPulse},
        {QStringLiteral("pulsesPerUnit"), pulsesPerUnit}, {QStringLiteral("volumeValid"), volumeValid},
        {QStringLiteral("pulsesValid"), pulsesValid}, {QStringLiteral("valid"), volumeValid && pulsesValid}};
}

// Converts the chosen rate and readings to gallons for the grouped exports. volumePerPulse is
// expected in the unit of unitIndex, as flowRate returns it for readings in that unit.
QVariantMap LogScreenRules::groupedExportArguments(int mode, int unitIndex, double initialReading,
    double endingReading, qint64 totalPulseCount, double volumePerPulse, const QVariantMap &metaData)
{
    const double gallons = unitAt(unitIndex).gallons;
    double initial = initialReading * gallons;
    double ending = endingReading * gallons;
    // The plain computed mode keeps both readings as entered. In the other modes the ending
    // reading is recalculated from the rate, so that start, pulse count and rate agree: 1000
    // pulses of 0.01 CF add 10 CF, about 74.8 gallons, to the start.
    if (mode != FlowRate_Computed) {
        // With a known rate the entered initial reading is not used. The start comes from the
        // metadata, or is 0 when it has no usable one.
        if (mode != FlowRate_ComputedRounded) {
            double start = 0.0;
            initial = readingValue(metaData, QStringLiteral("Meter Reading Start"), &start) ? start * gallons
                                                                                            : 0.0;
        }
        ending = initial + double(totalPulseCount) * volumePerPulse * gallons;
    }
    return QVariantMap {{QStringLiteral("unitsPerPulse"), volumePerPulse * gallons},
        {QStringLiteral("initialReading"), initial}, {QStringLiteral("endReading"), ending}};
}

QVariantMap LogScreenRules::logTotals(
    PulseLog *log, const QDateTime &rangeStart, const QDateTime &rangeEnd, const QString &settingUnit)
{
    if (!log)
        return {};
    const QVariantMap metaData = log->metaData();
    const qint64 total = log->totalPulseCount();
    double start = 0.0;
    double end = 0.0;
    const bool readings = readingValue(metaData, QStringLiteral("Meter Reading Start"), &start)
        && readingValue(metaData, QStringLiteral("Meter Reading End"), &end);
    const QVariantMap rate = flowRate(FlowRate_Computed, start, end, total, 0.0);
    // 0.0 stands for an unknown rate. That covers missing readings, a log without pulses and
    // readings that do not rise, since flowRate reports the latter two as invalid.
    const double perRevolution = readings && rate.value(QStringLiteral("valid")).toBool()
        ? rate.value(QStringLiteral("volumePerPulse")).toDouble()
        : 0.0;
    // As many decimals as the readings were written with, one to three.
    int decimals = 1;
    // "123.45" has two digits after the point and gives 2; "12.3456" is cut to 3. The reading with
    // more decimals decides, and whole numbers still get one.
    for (const char *name : {"Meter Reading Start", "Meter Reading End"}) {
        const QString text = metaData.value(QLatin1String(name)).toString().trimmed();
        const int dot = text.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            decimals = std::max(decimals, std::min(3, int(text.size()) - dot - 1));
    }
    QString unit = metaData.value(QStringLiteral("Meter Reading Unit")).toString().trimmed();
    if (unit.isEmpty())
        unit = settingUnit;

    static const QLocale digits(QLocale::English, QLocale::UnitedStates);
    const QString none = QStringLiteral("\u2013");
    // Builds one line of totals for the whole log or the selection. Without a known rate the
    // volume and both readings become dashes, so the zeros left in start and end by a failed parse
    // never show; the revolution count is given either way.
    const auto row = [&](uint64_t revolutions, std::pair<double, double> ends) {
        const bool known = perRevolution > 0.0;
        const auto number = [&](double v) { return known ? digits.toString(v, 'f', decimals) : none; };
        return QVariantMap {{QStringLiteral("revolutionCount"), double(revolutions)},
            {QStringLiteral("revolutions"), digits.toString(qulonglong(revolutions))},
            {QStringLiteral("volume"), number(double(revolutions) * perRevolution)},
            {QStringLiteral("begin"), number(ends.first)}, {QStringLiteral("end"), number(ends.second)}};
    };
    QVariantMap selection;
    // Invalid or equal ends mean that nothing is selected, and the map stays empty, which a caller
    // can tell from a selection holding zero revolutions.
    if (rangeStart.isValid() && rangeEnd.isValid() && rangeStart != rangeEnd) {
        // The range and the readings the exports limited to it take.
        const auto range = log->clampRange(rangeStart, rangeEnd);
        const PulseLog::RangeCounts counts = log->rangeCounts(range.first, range.second);
        selection = row(counts.inside, PulseLog::spreadReadings(counts, start, end));
    }
    return QVariantMap {{QStringLiteral("unit"), unit}, {QStringLiteral("perRevolution"), perRevolution},
        {QStringLiteral("decimals"), decimals}, {QStringLiteral("log"), row(uint64_t(total), {start, end})},
        {QStringLiteral("selection"), selection}};
}

// Ignores case and the spaces around name, so " meter make " clashes with "Meter Make". Both the
// fixed names and the keys already in the metadata are searched.
bool LogScreenRules::fieldExists(const QString &name, const QStringList &fixedFieldNames, const QVariantMap &metaData)
{
    const QString trimmed = name.trimmed();
    const auto same = [&trimmed](const QString &other) { return other.compare(trimmed, Qt::CaseInsensitive) == 0; };
    const QStringList keys = metaData.keys();
    return std::any_of(fixedFieldNames.begin(), fixedFieldNames.end(), same)
        || std::any_of(keys.begin(), keys.end(), same);
}

QStringList LogScreenRules::customFieldNames(const QVariantMap &metaData, const QStringList &fixedFieldNames)
{
    QStringList names;
    for (auto it = metaData.constBegin(); it != metaData.constEnd(); ++it) {
        // Unlike fieldExists, this comparison is exact: a key that differs from a fixed name in
        // case alone is listed as a custom field.
        if (!fixedFieldNames.contains(it.key()))
            names << it.key();
    }
    // The map delivers its keys in case-sensitive order, and the stable sort keeps that order for
    // names equal but for case, so "Site" stays ahead of "site" on each call.
    std::stable_sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}
