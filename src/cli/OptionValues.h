#pragma once

// Reading option values: numbers and times as the tool accepts them.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace Cli {

std::optional<double> parseNumber(const QString &text);
// A whole number in [minimum, maximum]: decimal (leading zeros allowed) or hexadecimal after "0x".
std::optional<qint64> parseInteger(const QString &text, qint64 minimum, qint64 maximum);

// A local date and time: "2024-05-01", "2024-05-01T10:30", "2024-05-01 10:30:15.250"; or, with a
// "Z" or an offset, that time zone.
std::optional<QDateTime> parseDateTime(const QString &text);

// The time as "yyyy-MM-dd HH:mm:ss.zzz" in local time.
QString formatLocal(const QDateTime &time);
// Nanoseconds since 1970 UTC as local time through whole milliseconds.
QString formatLocalNanos(int64_t nanos);
// Nanoseconds since 1970 for JSON output: a decimal string, because a JSON number (a double) cannot
// hold every 64-bit time stamp exactly.
QJsonValue nanosJson(int64_t nanos);
// {"nanos": "n", "local": "..."} for JSON output.
QJsonObject timeJson(int64_t nanos);

// "2 days, 3 hr, 4 min, 5.0 sec", the long duration form of the device screens.
QString formatDuration(double seconds, int secondDecimals = 1);

} // namespace Cli
