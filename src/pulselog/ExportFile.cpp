#include "ExportFile.h"

#include "PulseLogCategory.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// Years outside these print differently in Qt's formats (no zero padding, signs): Qt writes them.
bool plainYear(int year)
{
    return year >= 1000 && year <= 9999;
}

char *twoDigits(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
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
    append(text, size_t(std::to_chars(text, text + sizeof text, value).ptr - text));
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

void ExportFile::appendIsoDateAndTime(int64_t ms, const LocalDateTimeFields &f)
{
    if (!plainYear(f.year)) {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
        append((dt.date().toString(Qt::ISODate) + QLatin1Char(',') + dt.time().toString(Qt::ISODate))
                   .toLatin1());
        return;
    }
    char text[20];
    char *p = digits(text, f.year);
    *p++ = '-';
    p = twoDigits(p, f.month);
    *p++ = '-';
    p = twoDigits(p, f.day);
    *p++ = ',';
    p = twoDigits(p, f.hour);
    *p++ = ':';
    p = twoDigits(p, f.minute);
    *p++ = ':';
    p = twoDigits(p, f.second);
    append(text, size_t(p - text));
}

void ExportFile::appendUsDateTime(int64_t ms, const LocalDateTimeFields &f)
{
    if (!plainYear(f.year)) {
        append(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("M/d/yyyy h:mm:ss")).toLatin1());
        return;
    }
    char text[24];
    char *p = digits(text, f.month);
    *p++ = '/';
    p = digits(p, f.day);
    *p++ = '/';
    p = digits(p, f.year);
    *p++ = ' ';
    p = digits(p, f.hour);
    *p++ = ':';
    p = twoDigits(p, f.minute);
    *p++ = ':';
    p = twoDigits(p, f.second);
    append(text, size_t(p - text));
}

void ExportFile::appendTenthsOfSecond(int msec)
{
    // One text per millisecond, made by Qt itself once, so rounding is Qt's to the last digit.
    static const std::array<QByteArray, 1000> texts = [] {
        std::array<QByteArray, 1000> out;
        for (int m = 0; m < 1000; ++m)
            out[size_t(m)] = QString::number(m / 1000.0, 'f', 1).toLatin1();
        return out;
    }();
    append(texts[size_t(msec < 0 || msec > 999 ? 0 : msec)]);
}
