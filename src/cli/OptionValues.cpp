/*
 * Converts between the text a user types or reads and the numbers and times used inside. The
 * parsers trim the text and return nullopt for input they cannot accept, leaving the error message
 * to the caller. The nanosecond formatters build on each other: timeJson() combines nanosJson()
 * with formatLocalNanos(), which goes through formatLocal().
 */
#include "OptionValues.h"

#include "TimeTypes.h"

#include <QLocale>

#include <cmath>

namespace Cli {

// The C locale keeps the decimal separator a point whatever the system language. Infinity and NaN
// parse successfully, so they need the separate finite check.
std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text, qint64 minimum, qint64 maximum)
{
    // Decimal even with leading zeros (a session index copied from "Pump_3_0010_site.rlog" is 10,
    // not octal 8); hexadecimal only with "0x".
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool ok = false;
    // The prefix is cut off before parsing, so "0x1F" is read as "1F" in base 16 and gives 31.
    // Text too large for 64 bits clears ok and is refused like any other bad input.
    const qint64 value = (hex ? t.mid(2) : t).toLongLong(&ok, hex ? 16 : 10);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    QString t = text.trimmed();
    // A date takes ten characters, so a space at index 10 separates date and time; ISO parsing
    // gets a "T" there.
    if (t.size() > 10 && t[10] == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid()) {
        // Text that is only a date becomes local midnight.
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (date.isValid())
            time = QDateTime(date, QTime(0, 0));
    }
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString formatLocal(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString formatLocalNanos(int64_t nanos)
{
    return formatLocal(TimeTypes::Epoch1970::NanosI64(nanos).toLocalDateTime());
}

QJsonValue nanosJson(int64_t nanos)
{
    return QString::number(nanos);
}

QJsonObject timeJson(int64_t nanos)
{
    return QJsonObject {
        {QStringLiteral("nanos"), nanosJson(nanos)}, {QStringLiteral("local"), formatLocalNanos(nanos)}};
}

// Takes whole units off the largest first, with a year counted as 365 days; units that come to
// zero are left out, but seconds are always shown. 183845 leaves 11045 after 2 days, 245 after 3
// hours and 5 after 4 minutes. The sign is written once in front, so -90 gives "-1 min, 30.0 sec".
QString formatDuration(double seconds, int secondDecimals)
{
    const bool negative = seconds < 0;
    double rest = std::fabs(seconds);
    const qint64 years = qint64(rest / (365.0 * 86400.0));
    rest -= double(years) * 365.0 * 86400.0;
    const qint64 days = qint64(rest / 86400.0);
    rest -= double(days) * 86400.0;
    const qint64 hours = qint64(rest / 3600.0);
    rest -= double(hours) * 3600.0;
    const qint64 minutes = qint64(rest / 60.0);
    rest -= double(minutes) * 60.0;
    QString text = negative ? QStringLiteral("-") : QString();
    if (years > 0)
        text += QStringLiteral("%1 years, ").arg(years);
    if (days > 0)
        text += QStringLiteral("%1 days, ").arg(days);
    if (hours > 0)
        text += QStringLiteral("%1 hr, ").arg(hours);
    if (minutes > 0)
        text += QStringLiteral("%1 min, ").arg(minutes);
    text += QStringLiteral("%1 sec").arg(rest, 0, 'f', secondDecimals);
    return text;
}

} // namespace Cli
