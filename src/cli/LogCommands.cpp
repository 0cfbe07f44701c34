// log info, log dump, log export: a saved revolution log (".rlog") read by PulseLog and written
// through its exports.

#include "CommandLineTool.h"
#include "Console.h"
#include "LocalTime.h"
#include "OptionValues.h"
#include "PulseLog.h"
#include "RlogFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <csignal>

namespace Cli {

namespace {

// The whole log unless --from/--to narrow it; the exports clamp to the entries' span themselves.
const QDateTime EarliestTime = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
// Lies beyond the year 2262, where a signed 64-bit count of nanoseconds since 1970 ends. Code that
// takes this bound has to clamp it before converting it to nanoseconds.
const QDateTime LatestTime = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);

// Loads FILE into log, or reports why not. A file with neither a valid block nor a metadata record
// is refused; a damaged one loads what is valid, with one warning line.
bool loadLog(CommandContext &ctx, const QString &file, PulseLog &log)
{
    // Used by all three commands. After true, the log holds at least one valid block or metadata
    // record, but possibly no entries and no readings, so callers must allow for both being empty.
    const QFileInfo info(file);
    if (!info.exists()) {
        ctx.fail(QStringLiteral("%1: no such file").arg(file));
        return false;
    }
    // isFile() comes first, so a folder is never handed to load(). The summary is read even after
    // a failed load, because that is where an oversized file is marked.
    if (!info.isFile() || !log.load(file)) {
        if (log.loadSummary().tooLarge) {
            ctx.fail(PulseLog::tooLargeText(file, log.loadSummary().fileSize));
            return false;
        }
        ctx.fail(QStringLiteral("%1: cannot be read (permission denied or not a file)").arg(file));
        return false;
    }
    const PulseLog::LoadSummary &found = log.loadSummary();
    // A successful load only means that the file could be read. A file of another kind ends with
    // both counts at zero and is refused here, while a log that holds nothing but metadata passes.
    if (found.validBlocks == 0 && found.metadataRecords == 0) {
        ctx.fail(QStringLiteral("%1: not a revolution log").arg(file));
        return false;
    }
    // Erased blocks are listed in the warning but do not cause it: 100 valid and 5 erased blocks
    // load silently, and one invalid block brings the line. The load still counts as a success, so
    // the exit code is unaffected.
    if (found.invalidBlocks > 0 || found.trailingBytes > 0 || found.damagedMetadataRecords > 0) {
        ctx.console.note(
            QStringLiteral("vantrel: warning: %1 is damaged; loaded %2 valid blocks (%3 invalid, "
                           "%4 erased, %5 damaged metadata records, %6 stray bytes at the end)")
                .arg(file)
                .arg(found.validBlocks)
                .arg(found.invalidBlocks)
                .arg(found.erasedBlocks)
                .arg(found.damagedMetadataRecords)
                .arg(found.trailingBytes));
    }
    return true;
}

// Every value is written as a string, whatever type its QVariant holds; one that cannot be
// converted becomes an empty string.
QJsonObject metadataJson(const QVariantMap &metaData)
{
    QJsonObject object;
    for (auto it = metaData.begin(); it != metaData.end(); ++it)
        object.insert(it.key(), it.value().toString());
    return object;
}

// The fixed fields first (those present), then the others in key order.
QStringList metadataKeys(const PulseLog &log)
{
    // Kept in a local variable, so that begin() and end() below belong to the same map whatever
    // metaData() returns.
    const QVariantMap metaData = log.metaData();
    QStringList keys;
    for (const QString &name : log.fixedFieldNames()) {
        if (metaData.contains(name))
            keys << name;
    }
    // QVariantMap iterates in key order, and the contains() test drops the fields already placed.
    // With fixed fields B, A and a map of A, B, C the result is B, A, C.
    for (auto it = metaData.begin(); it != metaData.end(); ++it) {
        if (!keys.contains(it.key()))
            keys << it.key();
    }
    return keys;
}

// Gathers all figures first, then prints them as JSON or as text. It shares its name with the
// function in the firmware commands; both stay local to their file through the unnamed namespace.
int runInfo(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    PulseLog log;
    if (!loadLog(ctx, file, log))
        return ExitFailure;

    const auto &entries = log.entries();
    const auto &readings = log.readings();
    const PulseLog::LoadSummary &blocks = log.loadSummary();
    // Front and back serve as the earliest and latest entry, which rests on the entries being in
    // time order. The zeros for an empty log are never shown, since both outputs test for entries
    // first.
    const int64_t first = entries.empty() ? 0 : entries.front().timestamp.nanos;
    const int64_t last = entries.empty() ? 0 : entries.back().timestamp.nanos;
    // Subtracts as integers before converting. Present-day time stamps are near 1.7e18, above the
    // 2^53 (about 9.0e15) up to which a double is exact; the difference is small enough to keep
    // its precision.
    const double spanSeconds = double(last - first) / 1e9;

    float minVoltage = 0, maxVoltage = 0, minTemperature = 0, maxTemperature = 0;
    // Counts only what the callback below receives, so it can be smaller than readings.size(), and
    // it decides whether the minimum and maximum values mean anything.
    int realReadings = 0;
    // The measured readings, as the environment export takes them (the oldest block format only
    // holds a placeholder), over the readings' whole span.
    if (!readings.empty()) {
        // The range is in milliseconds and the division cuts off the rest, so it is widened by 1
        // ms at each end. A last reading at 5,900,000 ns gives 5 ms; without the added 1 the range
        // would end before it.
        log.forEachEnvironmentReadingInRange(readings.begin()->first.nanos / 1000000 - 1,
            readings.rbegin()->first.nanos / 1000000 + 1,
            [&](TimeTypes::Epoch1970::NanosI64, const PulseLog::EnvironmentReading &reading) {
                // The first reading sets all four limits. Starting from the initial zeros would
                // report a minimum voltage of 0 for a log that never fell below 3 V.
                if (realReadings == 0) {
                    minVoltage = maxVoltage = reading.voltage;
                    minTemperature = maxTemperature = reading.temperature;
                }
                minVoltage = std::min(minVoltage, reading.voltage);
                maxVoltage = std::max(maxVoltage, reading.voltage);
                minTemperature = std::min(minTemperature, reading.temperature);
                maxTemperature = std::max(maxTemperature, reading.temperature);
                ++realReadings;
            });
    }

    if (ctx.json()) {
        // The sizes are cast because QJsonValue has no constructor for unsigned integers. The
        // revolutions go in as a double, which is exact up to 2^53.
        QJsonObject object {{QStringLiteral("file"), file},
            {QStringLiteral("entries"), qint64(entries.size())},
            {QStringLiteral("totalRevolutions"), double(log.totalPulseCount())},
            {QStringLiteral("readings"), qint64(readings.size())},
            {QStringLiteral("blocks"),
                QJsonObject {{QStringLiteral("valid"), blocks.validBlocks},
                    {QStringLiteral("erased"), blocks.erasedBlocks},
                    {QStringLiteral("invalid"), blocks.invalidBlocks}}},
            {QStringLiteral("metadata"), metadataJson(log.metaData())}};
        // Without entries the three time keys are left out, since a zero time stamp would read as
        // a moment in 1970.
        if (!entries.empty()) {
            object.insert(QStringLiteral("firstEntry"), timeJson(first));
            object.insert(QStringLiteral("lastEntry"), timeJson(last));
            object.insert(QStringLiteral("spanSeconds"), spanSeconds);
        }
        // Likewise, voltage and temperature appear only when at least one measured reading was
        // seen; a script must expect these keys to be absent.
        if (realReadings > 0) {
            object.insert(QStringLiteral("voltage"),
                QJsonObject {{QStringLiteral("min"), double(minVoltage)},
                    {QStringLiteral("max"), double(maxVoltage)}});
            object.insert(QStringLiteral("temperature"),
                QJsonObject {{QStringLiteral("min"), double(minTemperature)},
                    {QStringLiteral("max"), double(maxTemperature)}});
        }
        ctx.console.printJson(object);
        return ExitSuccess;
    }

    Console &out = ctx.console;
    out.print(QStringLiteral("File:              %1").arg(file));
    out.print(QStringLiteral("Blocks:            %1 valid, %2 erased, %3 invalid")
                  .arg(blocks.validBlocks)
                  .arg(blocks.erasedBlocks)
                  .arg(blocks.invalidBlocks));
    out.print(QStringLiteral("Entries:           %1").arg(entries.size()));
    out.print(QStringLiteral("Total revolutions: %1").arg(log.totalPulseCount()));
    if (!entries.empty()) {
        out.print(QStringLiteral("First entry:       %1").arg(formatLocalNanos(first)));
        out.print(QStringLiteral("Last entry:        %1").arg(formatLocalNanos(last)));
        out.print(QStringLiteral("Time span:         %1").arg(formatDuration(spanSeconds)));
    }
    // Counts all readings, while the limits added below cover the measured ones only. A log with
    // 10 placeholders therefore prints 10 and no limits.
    QString readingLine = QStringLiteral("Readings:          %1").arg(readings.size());
    if (realReadings > 0) {
        readingLine += QStringLiteral(" (input %1 to %2 V, temperature %3 to %4 °C)")
                           .arg(double(minVoltage), 0, 'f', 3)
                           .arg(double(maxVoltage), 0, 'f', 3)
                           .arg(double(minTemperature), 0, 'f', 1)
                           .arg(double(maxTemperature), 0, 'f', 1);
    }
    out.print(readingLine);
    const QStringList keys = metadataKeys(log);
    out.print(keys.isEmpty() ? QStringLiteral("Metadata:          none") : QStringLiteral("Metadata:"));
    const QVariantMap metaData = log.metaData();
    // Key and value go into one arg() call, which replaces both places in a single pass. With two
    // chained calls, a key containing "%2" would be filled with the value.
    for (const QString &key : keys)
        out.print(QStringLiteral("  %1: %2").arg(key, metaData.value(key).toString()));
    return ExitSuccess;
}

// Writes out everything that was loaded. The readings come straight from the log, so placeholders,
// which log info leaves out of its limits, are listed here too.
int runDump(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    PulseLog log;
    if (!loadLog(ctx, file, log))
        return ExitFailure;

    if (ctx.json()) {
        QJsonArray entries;
        // Each entry is a pair of time stamp and count, not an object with keys. Time stamps go
        // through nanosJson because a JSON number held as a double cannot represent present-day
        // nanoseconds exactly.
        for (const auto &entry : log.entries())
            entries.append(QJsonArray {nanosJson(entry.timestamp.nanos), double(entry.count)});
        QJsonArray readings;
        for (const auto &[time, reading] : log.readings()) {
            readings.append(QJsonObject {{QStringLiteral("nanos"), nanosJson(time.nanos)},
                {QStringLiteral("voltage"), double(reading.voltage)},
                {QStringLiteral("temperature"), double(reading.temperature)}});
        }
        ctx.console.printJson(QJsonObject {{QStringLiteral("file"), file},
            {QStringLiteral("metadata"), metadataJson(log.metaData())}, {QStringLiteral("entries"), entries},
            {QStringLiteral("readings"), readings}});
        return ExitSuccess;
    }

    // One converter for every line: the local time of each time stamp without a system call.
    LocalTimeConverter localTime;
    const auto localText = [&localTime](int64_t nanos) {
        const LocalDateTimeFields f = localTime.fields(TimeTypes::Epoch1970::NanosI64(nanos));
        // Only four-digit years take the fast path below. For others the general formatter's text
        // is used, with its spaces turned into T, so that the local time remains one column in the
        // space-separated lines.
        if (f.year < 1000 || f.year > 9999)
            return formatLocalNanos(nanos).replace(QLatin1Char(' '), QLatin1Char('T'));
        // Fixed widths with leading zeros, so the texts sort in order of local time: 7 ms past ten
        // o'clock ends in T10:00:00.007.
        return QString::asprintf(
            "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute, f.second, f.msec);
    };
    Console &out = ctx.console;
    // Lines starting with # head the three sections. They are printed even when a section is
    // empty, so a reader of the output can rely on finding all of them in this order.
    out.print(QStringLiteral("# metadata"));
    const QVariantMap metaData = log.metaData();
    for (const QString &key : metadataKeys(log))
        out.print(QStringLiteral("%1: %2").arg(key, metaData.value(key).toString()));
    out.print(QStringLiteral("# entries: time stamp (ns since 1970 UTC), local time, revolutions"));
    for (const auto &entry : log.entries()) {
        out.print(QStringLiteral("%1 %2 %3")
                      .arg(entry.timestamp.nanos)
                      .arg(localText(entry.timestamp.nanos))
                      .arg(entry.count));
    }
    out.print(QStringLiteral("# readings: time stamp (ns since 1970 UTC), local time, input voltage (V), "
                             "temperature (°C)"));
    for (const auto &[time, reading] : log.readings()) {
        out.print(QStringLiteral("%1 %2 %3 %4")
                      .arg(time.nanos)
                      .arg(localText(time.nanos))
                      .arg(double(reading.voltage), 0, 'f', 3)
                      .arg(double(reading.temperature), 0, 'f', 3));
    }
    return ExitSuccess;
}

// Explains a failed export: the folder, the file, or the data.
QString exportFailure(const QString &out, const QString &what)
{
    // Called after an export has failed. It works the cause out from the state of the file system,
    // going from the folder to the file and last to the general text in what.
    const QFileInfo info(out);
    // The loop below climbs from here. For /data/a/b/out.csv with only /data present it tries
    // /data/a/b and /data/a, then stops at /data. At the root a path is its own parent, which ends
    // the loop in any case.
    QFileInfo folder(info.absolutePath());
    // The exports create missing folders; find the nearest existing one to name the cause.
    while (!folder.exists() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    // isDir() also matters here: the nearest existing path may be a regular file standing where a
    // folder is needed.
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("cannot write to folder %1 (unwritable folder)").arg(folder.absoluteFilePath());
    // Covers a target that is itself a folder as well as a read-only file.
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return QStringLiteral("cannot write %1 (not a writable file)").arg(out);
    return QStringLiteral("export to %1 failed: %2").arg(out, what);
}

// What `log export` is asked for, as its options give it.
struct ExportRequest {
    QString file;
    QString format;
    QString out;
    QDateTime from = EarliestTime;
    QDateTime to = LatestTime;
    // Stays 0 only until the options are read; readExportRequest then sets at least 1000, so an
    // export never gets an empty interval.
    quint32 millisecondsPerBin = 0;
    // In this and the next two fields, no value means that the option was not given. That differs
    // from 0, because groupedReadings then takes a default or derives the value.
    std::optional<double> unitsPerPulse;
    std::optional<double> initial;
    std::optional<double> end;
};

// Reads the options of `log export`; on a usage error, the exit code (the message is out).
std::optional<int> readExportRequest(CommandContext &ctx, ExportRequest *r)
{
    // Fills *r step by step and returns at the first error, so after an exit code the request is
    // only partly set and must not be used.
    r->file = ctx.arguments().value(0);
    r->format = ctx.value(QStringLiteral("format"));
    r->out = ctx.value(QStringLiteral("out"));
    // Must stay in step with the branches of writeExport. Its last branch takes whatever is left
    // over, so a name added only here would be written as a workbook.
    static const QStringList formats {QStringLiteral("pulses"), QStringLiteral("environment"),
        QStringLiteral("grouped"), QStringLiteral("metadata"), QStringLiteral("rk210"),
        QStringLiteral("xlsx")};
    if (r->format.isEmpty())
        return ctx.usage(QStringLiteral("--format is required (%1)").arg(formats.join(QLatin1Char('|'))));
    if (!formats.contains(r->format))
        return ctx.usage(
            QStringLiteral("unknown format '%1' (%2)").arg(r->format, formats.join(QLatin1Char('|'))));
    if (r->out.isEmpty())
        return ctx.usage(QStringLiteral("--out is required"));

    if (ctx.isSet(QStringLiteral("from"))) {
        const auto t = parseDateTime(ctx.value(QStringLiteral("from")));
        if (!t)
            return ctx.usage(
                QStringLiteral("--from: not a date and time: '%1'").arg(ctx.value(QStringLiteral("from"))));
        r->from = *t;
    }
    if (ctx.isSet(QStringLiteral("to"))) {
        const auto t = parseDateTime(ctx.value(QStringLiteral("to")));
        if (!t)
            return ctx.usage(
                QStringLiteral("--to: not a date and time: '%1'").arg(ctx.value(QStringLiteral("to"))));
        r->to = *t;
    }

    qint64 intervalSeconds = 10;
    if (ctx.isSet(QStringLiteral("interval"))) {
        // The upper limit keeps the milliseconds within 32 bits: 4294967 * 1000 = 4294967000 fits
        // below 4294967295, and one second more would not.
        const auto v = parseInteger(ctx.value(QStringLiteral("interval")), 0, 4294967);
        if (!v)
            return ctx.usage(QStringLiteral("--interval: whole seconds from 0 to 4294967 expected"));
        intervalSeconds = *v;
    }
    // As in the export dialog: 0 means one second.
    r->millisecondsPerBin = quint32(std::max<qint64>(1, intervalSeconds) * 1000);

    // False only for an option that was given but is not a number. One left out returns true and
    // leaves its target empty, so each caller below needs a single test.
    const auto number = [&](const char *name, std::optional<double> &target) {
        if (!ctx.isSet(QLatin1String(name)))
            return true;
        target = parseNumber(ctx.value(QLatin1String(name)));
        return target.has_value();
    };
    if (!number("units-per-pulse", r->unitsPerPulse))
        return ctx.usage(QStringLiteral("--units-per-pulse: not a number"));
    if (!number("initial", r->initial))
        return ctx.usage(QStringLiteral("--initial: not a number"));
    if (!number("end", r->end))
        return ctx.usage(QStringLiteral("--end: not a number"));
    // No value means success here: the optional carries an exit code only when the command has to
    // end.
    return std::nullopt;
}

// The readings of the grouped layouts: the unit, the volume per revolution and the meter readings
// at the start and the end.
struct GroupedReadings {
    QString unit;
    double unitsPerPulse = 0.0;
    double initial = 0.0;
    double end = 0.0;
};

// The unit and readings default to the log's metadata, as in the export dialog (start 0 and end
// 100 when missing). On a volume per revolution that is not positive, the exit code (the message
// is out).
std::optional<int> groupedReadings(
    CommandContext &ctx, const ExportRequest &r, const PulseLog &log, GroupedReadings *g)
{
    const QVariantMap metaData = log.metaData();
    bool ok = false;
    g->unit = ctx.value(QStringLiteral("unit"));
    // The unit is looked up in three steps: the option, the log's metadata, then a fixed name. An
    // empty --unit falls through like a missing one.
    if (g->unit.isEmpty())
        g->unit = metaData.value(QStringLiteral("Meter Reading Unit")).toString();
    if (g->unit.isEmpty())
        g->unit = QStringLiteral("Gallons");
    const double metaStart = metaData.value(QStringLiteral("Meter Reading Start")).toString().toDouble(&ok);
    const double defaultStart = ok ? metaStart : 0.0;
    const double metaEnd = metaData.value(QStringLiteral("Meter Reading End")).toString().toDouble(&ok);
    const double defaultEnd = ok ? metaEnd : 100.0;
    const double total = double(log.totalPulseCount());

    g->initial = r.initial.value_or(defaultStart);
    g->end = r.end.value_or(defaultEnd);
    if (r.unitsPerPulse) {
        // Given alone, the rate fixes the end reading: 200 revolutions at 0.5 from a start of 50
        // end at 150, whatever end reading the log holds. With only --end, the start is derived
        // backwards. With both readings given, all three values are kept as they are.
        g->unitsPerPulse = *r.unitsPerPulse;
        // A known volume per revolution: a reading not given follows from the other one, so the
        // readings never contradict the rate.
        if (!r.end)
            g->end = g->initial + total * g->unitsPerPulse;
        else if (!r.initial)
            g->initial = g->end - total * g->unitsPerPulse;
    } else {
        // From 0 to 100 over 400 revolutions gives 0.25. With no revolutions the floating-point
        // division yields infinity or NaN, which the check below turns into an error message.
        g->unitsPerPulse = (g->end - g->initial) / total;
    }
    // isfinite() is needed beside the comparison because NaN <= 0.0 is false. An end reading below
    // the start gives a negative rate and is refused here too, as is a zero or negative
    // --units-per-pulse.
    if (!std::isfinite(g->unitsPerPulse) || g->unitsPerPulse <= 0.0) {
        return ctx.fail(
            QStringLiteral("the volume per revolution is invalid (%1 from readings %2 to %3 over %4 "
                           "revolutions); give --units-per-pulse or --initial and --end")
                .arg(g->unitsPerPulse)
                .arg(g->initial)
                .arg(g->end)
                .arg(total));
    }
    return std::nullopt;
}

// Writes the export; on a failure before writing, the exit code (the message is out).
std::optional<int> writeExport(CommandContext &ctx, const ExportRequest &r, PulseLog &log, bool *written)
{
    // The first three formats need no volume, so they are written even when the log's meter
    // readings would give no valid rate.
    if (r.format == QLatin1String("pulses")) {
        *written = log.exportPulsesCsv(r.out, r.from, r.to);
    } else if (r.format == QLatin1String("environment")) {
        *written = log.exportEnvironmentCsv(r.out, r.from, r.to);
    } else if (r.format == QLatin1String("metadata")) {
        *written = log.exportMetaDataCsv(r.out);
    } else {
        GroupedReadings g;
        // Passes on an exit code whose message is already out; *written then keeps the value that
        // the caller gave it.
        if (const auto code = groupedReadings(ctx, r, log, &g))
            return code;
        if (r.format == QLatin1String("grouped")) {
            // An empty log gets this far when --units-per-pulse supplies a valid rate. It gets its
            // own message here, since the caller's would blame the file or folder.
            if (log.entries().empty())
                return ctx.fail(QStringLiteral("%1 holds no revolutions to group").arg(r.file));
            *written = log.exportGroupedCsv(
                r.out, r.millisecondsPerBin, g.unit, g.unitsPerPulse, g.initial, g.end, r.from, r.to);
        } else if (r.format == QLatin1String("rk210")) {
            *written = log.exportRK210(
                r.out, r.millisecondsPerBin, g.unit, g.unitsPerPulse, g.initial, g.end, r.from, r.to);
        } else {
            *written = log.exportXLSX(
                r.out, r.millisecondsPerBin, g.unit, g.unitsPerPulse, g.initial, g.end, r.from, r.to);
        }
    }
    // Says only that no exit code was decided here. Whether the file was written is in *written,
    // which the caller has to check separately.
    return std::nullopt;
}

// Reads the options before the log, so a usage error is reported without loading a possibly large
// file. Failures then come from two places: an exit code with its message already out, or written
// left false, which exportFailure explains.
int runExport(CommandContext &ctx)
{
    ExportRequest request;
    if (const auto code = readExportRequest(ctx, &request))
        return *code;

    PulseLog log;
    if (!loadLog(ctx, request.file, log))
        return ExitFailure;
#ifdef SIGXFSZ
    // Past a file size limit a write then fails like on a full disk, and the export says so,
    // instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    bool written = false;
    if (const auto code = writeExport(ctx, request, log, &written))
        return *code;
    if (!written)
        return ctx.fail(exportFailure(request.out, QStringLiteral("the file could not be written")));

    // Made absolute, so that the printed path still holds for a script that runs in another
    // folder.
    const QString path = QFileInfo(request.out).absoluteFilePath();
    if (ctx.json())
        ctx.console.printJson(
            QJsonObject {{QStringLiteral("format"), request.format}, {QStringLiteral("path"), path}});
    else
        ctx.console.print(path);
    return ExitSuccess;
}

} // namespace

// The only function here that the rest of the program can call. It appends the three definitions
// to the list, each with the run function that handles it.
void addLogCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition info;
    info.name = QStringLiteral("log info");
    info.synopsis = QStringLiteral("FILE.rlog");
    info.summary = QStringLiteral("Metadata, entries, total revolutions, time span and readings of a log");
    info.minArguments = info.maxArguments = 1;
    info.json = true;
    info.run = runInfo;
    commands << info;

    CommandDefinition dump;
    dump.name = QStringLiteral("log dump");
    dump.synopsis = QStringLiteral("FILE.rlog");
    dump.summary
        = QStringLiteral("Every entry (time stamp in ns, count), reading and metadata field of a log");
    dump.minArguments = dump.maxArguments = 1;
    dump.json = true;
    dump.run = runDump;
    commands << dump;

    CommandDefinition exportCommand;
    exportCommand.name = QStringLiteral("log export");
    exportCommand.synopsis = QStringLiteral("FILE.rlog");
    exportCommand.summary
        = QStringLiteral("Write a log as CSV (pulses, environment, grouped, metadata), RK210 or XLSX");
    // Repeats in words the rules that groupedReadings applies, so a change to the defaults or to
    // the derivation of a reading has to be made in both places.
    exportCommand.details = QStringLiteral(
        "Formats: pulses (every revolution entry), environment (voltage and temperature), grouped\n"
        "(revolutions per interval), metadata, rk210 (the legacy RK210 layout), xlsx (a workbook with\n"
        "metadata, grouped intervals, raw revolutions and environment sheets).\n"
        "For grouped, rk210 and xlsx the volume per revolution is --units-per-pulse, or else\n"
        "(end - initial) / total revolutions; --initial and --end default to the log's \"Meter Reading\n"
        "Start\" and \"Meter Reading End\" (0 and 100 when missing), --unit to its \"Meter Reading Unit\"\n"
        "(Gallons when missing). With --units-per-pulse a reading not given follows from the other\n"
        "(or from the log's start reading): end = initial + total revolutions x units per pulse.\n"
        "--from and --to take local times such as 2024-05-01T10:00:00.\n"
        "The path written is printed on standard output.");
    exportCommand.minArguments = exportCommand.maxArguments = 1;
    exportCommand.json = true;
    exportCommand.options = [](QCommandLineParser &p) {
        // The format names also stand in the list in readExportRequest, which decides what is
        // accepted; this text only informs.
        p.addOption({QStringLiteral("format"),
            QStringLiteral("pulses, environment, grouped, metadata, rk210 or xlsx."),
            QStringLiteral("FORMAT")});
        p.addOption({QStringLiteral("out"), QStringLiteral("The file to write."), QStringLiteral("PATH")});
        // The 10 in brackets is the starting value of intervalSeconds in readExportRequest, and
        // the two must be changed together.
        p.addOption({QStringLiteral("interval"),
            QStringLiteral("Grouping interval in whole seconds (0 means 1) [10]."),
            QStringLiteral("SECONDS")});
        p.addOption({QStringLiteral("unit"), QStringLiteral("Volume unit name written with the volumes."),
            QStringLiteral("NAME")});
        p.addOption({QStringLiteral("units-per-pulse"), QStringLiteral("Volume per revolution."),
            QStringLiteral("X")});
        p.addOption({QStringLiteral("initial"), QStringLiteral("Meter reading at the first entry."),
            QStringLiteral("R")});
        p.addOption(
            {QStringLiteral("end"), QStringLiteral("Meter reading at the last entry."), QStringLiteral("R")});
        p.addOption(
            {QStringLiteral("from"), QStringLiteral("Export from this local time."), QStringLiteral("TIME")});
        p.addOption(
            {QStringLiteral("to"), QStringLiteral("Export up to this local time."), QStringLiteral("TIME")});
    };
    exportCommand.run = runExport;
    commands << exportCommand;
}

} // namespace Cli
