/*
 * Parses text lines into fixed-point samples, settles whether their times can be used, and writes
 * samples back as text. Loading builds two candidate lists, with and without times, has the static
 * check judge and mend each, keeps one and shifts it to start at 0. The rate depends on that
 * shift, since it divides by the last time alone. The setters emit only on a real change.
 */
#include "FileRecording.h"

#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A field of the file as a 16-bit sample component: the value × 10, truncated, saturated.
bool parseComponent(const QStringRef &field, int16_t &out)
{
    // The clamp comes before the cast because converting an out-of-range float to int16_t is
    // undefined. "12.37" gives 123, "5000" gives 32767.
    bool ok = false;
    const float v = field.toFloat(&ok) * 10.0f;
    if (!ok || !std::isfinite(v))
        return false;
    out = int16_t(std::trunc(std::min(std::max(v, -32768.0f), 32767.0f)));
    return true;
}

bool parseTime(const QStringRef &field, int64_t &out)
{
    bool ok = false;
    const double v = field.toDouble(&ok) * 1e9;
    // Times beyond ±292 years do not fit in 64-bit nanoseconds.
    if (!ok || !std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return false;
    out = int64_t(v);
    return true;
}

// Mends isolated spikes and spreads runs of equal times evenly up to the next increase; the
// samples after the last increase are dropped. Integer arithmetic throughout, so that
// nanosecond times of any size keep their precision.
void repairTimes(QVector<XyzSampleTimestamped> &samples)
{
    const int n = samples.size();
    // The time field is unaligned in the packed sample: read and write it by value only.
    const auto t = [&samples](int i) -> int64_t { return samples[i].time.nanos; };
    const auto set = [&samples](int i, int64_t v) { samples[i].time.nanos = v; };
    // A spike is a single time out of line between two neighbours that are themselves in order. It
    // and the sample before it are re-spaced by half the gap: 10, 50, 20 becomes 15, 20, 20.
    if (n >= 3) {
        for (int i = 1; i <= n - 2; ++i) {
            const int64_t before = t(i - 1), here = t(i), after = t(i + 1);
            const bool dip = here < before && here <= after;
            const bool peak = here > before && here >= after;
            if ((dip || peak) && before <= after) {
                // The difference of two times may not fit in 64 signed bits; it does unsigned.
                const uint64_t b = (uint64_t(after) - uint64_t(before)) / 2;
                set(i - 1, int64_t(uint64_t(before) + b));
                set(i, int64_t(uint64_t(before) + 2 * b));
            }
        }
    }
    // `a` is the last sample whose time rose. Whatever follows without exceeding it, equal or
    // lower, joins its run and is overwritten at the next increase: 10, 5, 7, 40 has d = 10 and
    // becomes 20, 30, 40, 40.
    int a = 0;
    for (int q = 1; q < n; ++q) {
        if (t(q) > t(a)) {
            if (q - a >= 2) {
                const int64_t base = t(a);
                const uint64_t d = (uint64_t(t(q)) - uint64_t(base)) / uint64_t(q - a);
                for (int k = 0; k < q - a; ++k)
                    set(a + k, int64_t(uint64_t(base) + uint64_t(k + 1) * d));
            }
            a = q;
        }
    }
    // `a` starts at 0, so at least one sample survives.
    if (n > 0)
        samples.resize(a + 1);
}

} // namespace

FileRecording::FileRecording(QObject *parent)
    : QObject(parent)
{
}

FileRecording::~FileRecording() = default;

double FileRecording::sourceRate() const
{
    // A last time of 0 also covers lists whose times were rejected, and avoids a division by zero.
    // 800 samples ending at 2 s give 400.
    if (m_samples.isEmpty() || m_samples.last().time.nanos == 0)
        return 0.0;
    return double(m_samples.size()) / (double(m_samples.last().time.nanos) / 1e9);
}

void FileRecording::addSample(XyzSampleTimestamped magSample)
{
    m_samples.append(magSample);
    emit sampleCountChanged(m_samples.size());
}

void FileRecording::clear()
{
    setFilename(QString());
    m_samples.clear();
    setTimestamped(false);
}

void FileRecording::shiftToTimeZero()
{
    if (m_samples.isEmpty())
        return;
    // Copied first, because the loop overwrites the first sample's time. Times below it become 0
    // rather than negative: 5, 3, 9 turns into 0, 0, 4.
    const int64_t t0 = m_samples.first().time.nanos;
    if (t0 == 0)
        return;
    for (XyzSampleTimestamped &s : m_samples)
        s.time.nanos = s.time.nanos < t0 ? 0 : TimeTypes::saturatingSub(s.time.nanos, t0);
}

bool FileRecording::save(const QString &filename)
{
    if (m_samples.isEmpty())
        return false;
    const QFileInfo info(filename);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // Written beside the target and renamed over it at the end, so that a failed save never
    // leaves a half-written file in place of an earlier one.
    SafeSave file(filename);
    if (!file.open())
        return false;
    // Declared after `file`, so it is destroyed first, while the device it may still flush to
    // exists.
    QTextStream out(&file.device());
    out << "x,y,z,time\r\n";
    for (const XyzSampleTimestamped &s : qAsConst(m_samples)) {
        out << s.sample.x * 0.1 << ',' << s.sample.y * 0.1 << ',' << s.sample.z * 0.1 << ','
            << double(s.time.nanos) / 1e9 << "\r\n";
    }
    // Flushed before the status check, so that a failure writing the buffered tail is noticed
    // before the commit.
    out.flush();
    if (out.status() != QTextStream::Ok)
        return false; // the partial file goes with `file`
    return file.commit();
}

bool FileRecording::checkTimestamps(QVector<XyzSampleTimestamped> &samples)
{
    const int n = samples.size();
    if (n == 0)
        return false;
    int positive = 0;
    int ordered = 0;
    // Starting at 0 makes negative times count as out of order.
    int64_t largest = 0;
    for (const XyzSampleTimestamped &s : qAsConst(samples)) {
        const int64_t t = s.time.nanos;
        if (t > 0)
            ++positive;
        if (t >= largest)
            ++ordered;
        largest = std::max(largest, t);
    }
    // With 10 samples, 8 must pass each test. A first sample at 0 is ordered but not positive, so
    // an otherwise good list passes from five samples on (4 of 5).
    const double needed = 0.8 * n;
    if (positive < needed || ordered < needed) {
        for (XyzSampleTimestamped &s : samples)
            s.time.nanos = 0;
        return false;
    }
    // Equal neighbours count as ordered, so a list that never steps back is left untouched.
    if (ordered < n)
        repairTimes(samples);
    return true;
}

bool FileRecording::load(const QString &filename)
{
    // The name changes even if reading then fails; in that case the samples and their timestamped
    // flag stay as they were.
    setFilename(filename);
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    const QString text = QString::fromUtf8(bytes);

    static const QRegularExpression three(QStringLiteral("^([^,\\s]+),\\s*([^,\\s]+),\\s*([^,\\s]+)"));
    static const QRegularExpression four(
        QStringLiteral("^([^,\\s]+),\\s*([^,\\s]+),\\s*([^,\\s]+),\\s*([^,\\s]+)"));

    QVector<XyzSampleTimestamped> list3;
    QVector<XyzSampleTimestamped> list4;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QStringRef line = text.midRef(start, end - start);
        start = end + 1;

        const QRegularExpressionMatch m3 = three.match(line);
        // The header line does match this pattern, but is skipped below because "x" is not a
        // number.
        if (!m3.hasMatch())
            continue;
        XyzSampleTimestamped s;
        if (!parseComponent(m3.capturedRef(1), s.sample.x) || !parseComponent(m3.capturedRef(2), s.sample.y)
            || !parseComponent(m3.capturedRef(3), s.sample.z))
            continue;
        list3.append(s);

        // A line with a missing or unreadable time still counts in list3, so the two sizes show
        // how much of the file has times.
        const QRegularExpressionMatch m4 = four.match(line);
        int64_t t = 0;
        if (m4.hasMatch() && parseTime(m4.capturedRef(4), t)) {
            s.time.nanos = t;
            list4.append(s);
        }
    }

    const bool stamped3 = checkTimestamps(list3);
    const bool stamped4 = checkTimestamps(list4);
    // Sizes are compared after the check, which may have shortened a list. Of 100 lines, 81 timed
    // ones win and the rest are dropped; with 80, list3 is kept.
    if (list4.size() > 0.8 * list3.size()) {
        m_samples = list4;
        setTimestamped(stamped4);
    } else {
        m_samples = list3;
        setTimestamped(stamped3);
    }
    // Must precede the rate signal, as the rate is computed from the shifted last time.
    shiftToTimeZero();
    emit sampleCountChanged(m_samples.size());
    emit sourceRateChanged();
    return !m_samples.isEmpty();
}

void FileRecording::setFilename(const QString &filename)
{
    if (filename == m_filename)
        return;
    // Stored before the signal, so that a directly connected slot reads the new name.
    m_filename = filename;
    emit filenameChanged(filename);
}

void FileRecording::setTimestamped(bool timestamped)
{
    if (timestamped == m_timestamped)
        return;
    m_timestamped = timestamped;
    emit timestampedChanged(timestamped);
}
