#include "ExportFile.h"

#include "PulseLogCategory.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Years outside these print differently in Qt's formats (no zero padding, signs): Qt writes them.
bool plainYear(int year)
{
    return year >= 1000 && year <= 9999;
}

// "00" to "99", two characters each.
constexpr struct TwoDigitTable {
    char text[200];
    constexpr TwoDigitTable()
        : text()
    {
        for (int v = 0; v < 100; ++v) {
            text[2 * v] = char('0' + v / 10);
            text[2 * v + 1] = char('0' + v % 10);
        }
    }
} kTwoDigits;

inline char *twoDigits(char *p, int v)
{
    std::memcpy(p, kTwoDigits.text + 2 * v, 2);
    return p + 2;
}

char *digits(char *p, int v)
{
    return std::to_chars(p, p + 12, v).ptr;
}

// Ties (a value exactly halfway between two results) are rounded away from zero by Qt and to even
// by the C library; a value is such a tie exactly when value * 2^(decimals + 1) is an odd integer.
bool isTie(double value, int decimals)
{
    const double scaled = std::ldexp(value, decimals + 1);
    return scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0;
}

constexpr int64_t kMsPerDay = 86400000;

int64_t floorDiv(int64_t a, int64_t m)
{
    const int64_t q = a / m;
    return (a % m != 0 && a < 0) ? q - 1 : q;
}

// "yyyy-MM-dd," for a plain year.
char *isoDate(char *p, const LocalDateTimeFields &f)
{
    p = digits(p, f.year);
    *p++ = '-';
    p = twoDigits(p, f.month);
    *p++ = '-';
    p = twoDigits(p, f.day);
    *p++ = ',';
    return p;
}

// "M/d/yyyy ".
char *usDate(char *p, const LocalDateTimeFields &f)
{
    p = digits(p, f.month);
    *p++ = '/';
    p = digits(p, f.day);
    *p++ = '/';
    p = digits(p, f.year);
    *p++ = ' ';
    return p;
}

// "HH:mm:ss", or "h:mm:ss" without the hour's leading zero.
inline char *clock(char *p, int hour, int minute, int second, bool padHour)
{
    p = padHour ? twoDigits(p, hour) : digits(p, hour);
    *p++ = ':';
    p = twoDigits(p, minute);
    *p++ = ':';
    return twoDigits(p, second);
}

inline char *clockOfDay(char *p, int64_t msOfDay, bool padHour)
{
    const int seconds = int(msOfDay / 1000);
    return clock(p, seconds / 3600, seconds / 60 % 60, seconds % 60, padHour);
}

} // namespace

bool ExportFile::open(const QString &filename)
{
    m_name = filename;
    QDir().mkpath(QFileInfo(filename).absolutePath());
    m_file.setFileName(filename);
    if (!m_file.open()) {
        qCWarning(lcPulseLog).noquote() << "Failed to open" << filename << "for output";
        return false;
    }
    m_buffer.reserve(kChunk + 4096);
    return true;
}

void ExportFile::append(const char *bytes, size_t size)
{
    m_buffer.append(bytes, size);
    flushIfFull();
}

void ExportFile::flush()
{
    if (!m_buffer.empty() && !m_writeFailed)
        m_writeFailed = !m_file.write(m_buffer.data(), qint64(m_buffer.size()));
    m_buffer.clear();
}

bool ExportFile::commit()
{
    flush();
    if (m_file.commit()) // fails as well when one of the writes failed
        return true;
    qCWarning(lcPulseLog).noquote() << "Failed to write" << m_name << m_file.errorString();
    return false;
}

void ExportFile::appendUInt(uint64_t value)
{
    char text[24];
    append(text, size_t(putUInt(text, value) - text));
}

void ExportFile::appendFixed(double value, int decimals)
{
    if (value == 0.0)
        value = 0.0; // Qt writes no sign for a negative zero
    // Beyond 2^53 Qt writes the shortest digits that give the value back, not its exact expansion.
    if (!std::isfinite(value) || std::fabs(value) >= 9007199254740992.0 || isTie(value, decimals)) {
        append(QString::number(value, 'f', decimals).toLatin1());
        return;
    }
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    append(text, size_t(r.ptr - text));
}

bool ExportFile::localDay(int64_t ms, int64_t *day, int64_t *msOfDay)
{
    int64_t local = 0;
    if (!m_localTime.localMsecs(ms, &local))
        return false;
    *day = floorDiv(local, kMsPerDay);
    *msOfDay = local - *day * kMsPerDay;
    return true;
}

// The text Qt makes for a year it writes differently, cut to what a caller has room for.
char *putQtText(char *out, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(int(ExportFile::DateTimeMax));
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

char *ExportFile::putIsoFields(char *out, int64_t ms, const LocalDateTimeFields &f)
{
    if (!plainYear(f.year)) {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
        return putQtText(
            out, dt.date().toString(Qt::ISODate) + QLatin1Char(',') + dt.time().toString(Qt::ISODate));
    }
    return clock(isoDate(out, f), f.hour, f.minute, f.second, true);
}

char *ExportFile::putUsFields(char *out, int64_t ms, const LocalDateTimeFields &f)
{
    if (!plainYear(f.year))
        return putQtText(
            out, QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("M/d/yyyy h:mm:ss")));
    return clock(usDate(out, f), f.hour, f.minute, f.second, false);
}

// The date from the day's cached text (made again when the day changes), then the time of day.
template <bool Iso> char *ExportFile::putDateAndTime(char *out, int64_t ms)
{
    DayText &cache = Iso ? m_isoDay : m_usDay;
    int64_t day = 0;
    int64_t msOfDay = 0;
    const bool plainDay = localDay(ms, &day, &msOfDay);
    if (plainDay && day != cache.day) {
        const LocalDateTimeFields f = LocalTimeConverter::fieldsAtOffset(day * kMsPerDay, 0);
        cache.day = day;
        cache.plain = plainYear(f.year);
        cache.size = uint8_t((Iso ? isoDate(cache.text, f) : usDate(cache.text, f)) - cache.text);
    }
    if (!plainDay || !cache.plain)
        return Iso ? putIsoFields(out, ms, m_localTime.fields(ms)) : putUsFields(out, ms, m_localTime.fields(ms));
    std::memcpy(out, cache.text, sizeof cache.text); // whole: a fixed size copies in two moves
    return clockOfDay(out + cache.size, msOfDay, Iso);
}

char *ExportFile::putIsoDateAndTime(char *out, int64_t ms)
{
    return putDateAndTime<true>(out, ms);
}

char *ExportFile::putUsDateTime(char *out, int64_t ms)
{
    return putDateAndTime<false>(out, ms);
}

char *ExportFile::putTenthsOfSecond(char *out, int64_t ms)
{
    // Zone offsets are whole seconds: the local millisecond is the time stamp's own.
    const int64_t msec = ms - floorDiv(ms, 1000) * 1000;
    // One text per millisecond ("0.0" to "1.0"), made by Qt itself once, so rounding is Qt's.
    struct Texts {
        char text[1000][4];
    };
    static const Texts texts = [] {
        Texts t {};
        for (int m = 0; m < 1000; ++m)
            std::memcpy(t.text[m], QString::number(m / 1000.0, 'f', 1).toLatin1().constData(), 3);
        return t;
    }();
    std::memcpy(out, texts.text[msec], 4);
    return out + 3;
}

char *ExportFile::putUInt(char *out, uint64_t value)
{
    return std::to_chars(out, out + 20, value).ptr;
}

void ExportFile::appendIsoDateAndTime(int64_t ms)
{
    char text[DateTimeMax + 16];
    append(text, size_t(putIsoDateAndTime(text, ms) - text));
}

void ExportFile::appendUsDateTime(int64_t ms)
{
    char text[DateTimeMax + 16];
    append(text, size_t(putUsDateTime(text, ms) - text));
}

void ExportFile::appendTenthsOfSecond(int64_t ms)
{
    char text[8];
    append(text, size_t(putTenthsOfSecond(text, ms) - text));
}
