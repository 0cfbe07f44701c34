/*
 * Keeps a day's logger visits as a pair of files: a JSON array that is read back, and a CSV drawn
 * afresh from it. Adding a visit runs in one fixed order: make the folder, take the lock, read the
 * day's JSON, add the entry, then save the CSV and after it the JSON. The entry's own local date
 * picks the pair, and nothing is held in memory between calls. Helpers that can fail return false
 * and put the reason in an optional error string, which the callers pass on unchanged.
 */
#include "RoundReport.h"

#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>

namespace {

// A field as spreadsheets read it: quoted when it holds a separator, a quote or a line break, and
// with a leading single quote when a spreadsheet would take it for a formula.
QString csvField(QString text)
{
    // The prefix goes in before the quoting test, so both can apply: =A1,B2 first becomes '=A1,B2
    // and is then wrapped in double quotes. Empty text has no first character to look at and stays
    // empty.
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r' || c == '-')
            text.prepend(QLatin1Char('\''));
    }
    // Quotes inside the field are doubled before the outer pair is added: a"b becomes "a""b".
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return text;
}

// Tenths of a second, without a "-0.0" for a skew that rounds to nothing.
QString seconds(qint64 ms)
{
    // Rounding to a whole number of tenths first drops the sign of a small negative: -40 ms gives
    // -0.4, which rounds to the integer 0 and prints "0.0". 1260 ms gives 13 tenths and prints
    // "1.3".
    const qint64 tenths = qRound64(ms / 100.0);
    return QString::number(tenths / 10.0, 'f', 1);
}

// Returns false in every case, so a failing caller can set the reason and leave in one statement.
// A null error pointer means the caller does not want the text.
bool say(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The three steps stop at the first that fails, and the message then joins the path with what
// SafeSave reports.
bool saveAll(const QString &path, const QByteArray &bytes, QString *error)
{
    SafeSave save(path);
    if (!save.open() || !save.write(bytes) || !save.commit())
        return say(error, path + QStringLiteral(": ") + save.errorString());
    return true;
}

} // namespace

QJsonObject RoundEntry::toJson() const
{
    QJsonObject o;
    // The explicit offset makes the text name one instant wherever it is read; a plain local time
    // would be written without a zone. Milliseconds are kept so that an entry read back compares
    // equal.
    o.insert(QStringLiteral("time"), time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("serialNumber"), serialNumber);
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("jobName"), jobName);
    o.insert(QStringLiteral("sessionsFetched"), QJsonArray::fromStringList(sessionsFetched));
    // JSON numbers are doubles, so the count stays exact up to 2^53.
    o.insert(QStringLiteral("revolutionsFetched"), double(revolutionsFetched));
    // A value that was not read is left out instead of being written as a negative; fromJson()
    // then keeps its default of -1. A reading of 0 is still written.
    if (batteryMilliVolts >= 0)
        o.insert(QStringLiteral("batteryVolts"), batteryMilliVolts / 1000.0);
    o.insert(QStringLiteral("skewBeforeSeconds"), skewBeforeMs / 1000.0);
    o.insert(QStringLiteral("skewAfterSeconds"), skewAfterMs / 1000.0);
    if (flashUsedFraction >= 0)
        o.insert(QStringLiteral("flashUsedPercent"), flashUsedFraction * 100.0);
    o.insert(QStringLiteral("alerts"), QJsonArray::fromStringList(alerts));
    return o;
}

// Undoes toJson(), units included. Missing texts and lists come out empty and missing numbers 0,
// except battery and flash use, which stay at -1, "not read".
RoundEntry RoundEntry::fromJson(const QJsonObject &o)
{
    RoundEntry e;
    e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    e.serialNumber = o.value(QStringLiteral("serialNumber")).toString();
    e.deviceName = o.value(QStringLiteral("deviceName")).toString();
    e.jobName = o.value(QStringLiteral("jobName")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("sessionsFetched")).toArray())
        e.sessionsFetched << v.toString();
    e.revolutionsFetched = qint64(o.value(QStringLiteral("revolutionsFetched")).toDouble());
    // Rounded, not truncated: volts times 1000 can land a hair below the whole millivolt, and a
    // plain cast would then lose one.
    if (o.contains(QStringLiteral("batteryVolts")))
        e.batteryMilliVolts = int(qRound(o.value(QStringLiteral("batteryVolts")).toDouble() * 1000.0));
    e.skewBeforeMs = qRound64(o.value(QStringLiteral("skewBeforeSeconds")).toDouble() * 1000.0);
    e.skewAfterMs = qRound64(o.value(QStringLiteral("skewAfterSeconds")).toDouble() * 1000.0);
    if (o.contains(QStringLiteral("flashUsedPercent")))
        e.flashUsedFraction = o.value(QStringLiteral("flashUsedPercent")).toDouble() / 100.0;
    for (const QJsonValue &v : o.value(QStringLiteral("alerts")).toArray())
        e.alerts << v.toString();
    return e;
}

// The flash fraction is compared with a tolerance because it passes through percent on its way to
// JSON and back, which can change its last bits. The other fields are compared exactly.
bool RoundEntry::operator==(const RoundEntry &o) const
{
    return time == o.time && serialNumber == o.serialNumber && deviceName == o.deviceName && jobName == o.jobName
        && sessionsFetched == o.sessionsFetched && revolutionsFetched == o.revolutionsFetched
        && batteryMilliVolts == o.batteryMilliVolts && skewBeforeMs == o.skewBeforeMs && skewAfterMs == o.skewAfterMs
        && qAbs(flashUsedFraction - o.flashUsedFraction) < 1e-9 && alerts == o.alerts;
}

QString RoundReport::roundsFolder(const QString &logFolder)
{
    return QDir(logFolder).filePath(QStringLiteral("rounds"));
}

// csvPath() and jsonPath() must build the same folder and date, as the two files are a pair that
// differs in its ending only.
QString RoundReport::csvPath(const QString &logFolder, const QDate &day)
{
    return QDir(roundsFolder(logFolder)).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv"));
}

QString RoundReport::jsonPath(const QString &logFolder, const QDate &day)
{
    return QDir(roundsFolder(logFolder)).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".json"));
}

QString RoundReport::csvHeader()
{
    return QStringLiteral("Time,Serial Number,Device Name,Job Name,Sessions Fetched,Revolutions Fetched,Battery (V),"
                          "Skew Before (s),Skew After (s),Flash Used (%),Alerts");
}

// The eleven fields stand in the order of csvHeader(), so a column added or moved here needs the
// same change there. Numbers bypass csvField(), which would put a single quote before a negative
// skew such as -1.5. Unread battery and flash values leave their column empty, so the later ones
// do not shift.
QString RoundReport::csvLine(const RoundEntry &e)
{
    const QStringList fields {
        e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        csvField(e.serialNumber),
        csvField(e.deviceName),
        csvField(e.jobName),
        csvField(e.sessionsFetched.join(QStringLiteral("; "))),
        QString::number(e.revolutionsFetched),
        e.batteryMilliVolts >= 0 ? QString::number(e.batteryMilliVolts / 1000.0, 'f', 2) : QString(),
        seconds(e.skewBeforeMs),
        seconds(e.skewAfterMs),
        e.flashUsedFraction >= 0 ? QString::number(e.flashUsedFraction * 100.0, 'f', 1) : QString(),
        csvField(e.alerts.join(QStringLiteral("; "))),
    };
    return fields.join(QLatin1Char(','));
}

bool RoundReport::read(const QString &logFolder, const QDate &day, QVector<RoundEntry> *entries, QString *error)
{
    // Cleared before anything can fail, so a caller never sees entries from an earlier call. A
    // file that is not there is a day without visits and counts as success.
    entries->clear();
    const QString path = jsonPath(logFolder, day);
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return say(error, path + QStringLiteral(": ") + file.errorString());
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // Valid JSON whose root is not an array is refused too, since append() would otherwise write a
    // new array over it.
    if (parse.error != QJsonParseError::NoError || !doc.isArray())
        return say(error, path + QStringLiteral(" is damaged"));
    for (const QJsonValue &v : doc.array())
        entries->append(RoundEntry::fromJson(v.toObject()));
    return true;
}

bool RoundReport::append(const QString &logFolder, const RoundEntry &entry, QString *error)
{
    // The date is taken after conversion to local time: 23:30 UTC on the 4th belongs to the 5th
    // where local time is two hours ahead.
    const QDate day = entry.time.toLocalTime().date();
    if (!QDir().mkpath(roundsFolder(logFolder)))
        return say(error, roundsFolder(logFolder) + QStringLiteral(": the folder cannot be created"));
    // Held from before the read until the function returns. Without it two writers could read the
    // same list, and the later save would drop the other's entry. The folder has to exist by now,
    // because the lock file lies in it.
    QLockFile lock(QDir(roundsFolder(logFolder)).filePath(QStringLiteral(".lock")));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000))
        return say(error, roundsFolder(logFolder) + QStringLiteral(": another program keeps the round report locked"));

    QVector<RoundEntry> entries;
    // A damaged JSON file is not overwritten: its lines would be lost.
    if (!read(logFolder, day, &entries, error))
        return false;
    entries.append(entry);

    QJsonArray array;
    QString csv = csvHeader() + QLatin1Char('\n');
    for (const RoundEntry &e : entries) {
        array.append(e.toJson());
        csv += csvLine(e) + QLatin1Char('\n');
    }
    // The JSON file is the record the next append reads, so it goes last: a CSV that failed leaves
    // both as they were, a JSON that failed leaves a CSV one line ahead that the next append mends.
    return saveAll(csvPath(logFolder, day), csv.toUtf8(), error)
        && saveAll(jsonPath(logFolder, day), QJsonDocument(array).toJson(QJsonDocument::Indented), error);
}
