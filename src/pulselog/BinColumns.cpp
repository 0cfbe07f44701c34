#include "BinColumns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kNanosPerMs = 1000000;

int64_t floorMod(int64_t a, int64_t m)
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int64_t floorDiv(int64_t a, int64_t m)
{
    return (a - floorMod(a, m)) / m;
}

using Entries = std::vector<PulseLog::TimestampedEntry>;

Entries::const_iterator firstAtOrAfterMs(const Entries &entries, qint64 ms)
{
    return std::lower_bound(entries.begin(), entries.end(), ms,
        [](const PulseLog::TimestampedEntry &e, qint64 t) { return e.timestamp.toMSecsSinceEpoch() < t; });
}

} // namespace

BinColumns BinColumns::reduce(
    const PulseLog &log, quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs, double width)
{
    BinColumns c;
    c.m_millisecondsPerBin = millisecondsPerBin;
    // A graph with no room yet (or not laid out) still gets one column.
    c.m_width = std::isfinite(width) ? std::clamp(width, 1.0, 1e6) : 1.0;
    width = c.m_width;
    const Entries &entries = log.entries();
    if (entries.empty() || millisecondsPerBin == 0 || highMs < lowMs)
        return c;
    // The bins as PulseLog::binCounts lays them out.
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    const int64_t lo = PulseLog::msToNanos(lowMs);
    const int64_t hi = PulseLog::msToNanos(highMs);
    c.m_binNanos = w;
    c.m_firstNanos = lo - floorMod(lo, w);
    c.m_lowMs = lowMs;
    c.m_highMs = highMs;
    c.m_binCount = (hi - floorMod(hi, w) - c.m_firstNanos) / w + 1;
    c.m_dense = double(c.m_binCount) > width;
    c.m_pixelsPerBin = c.m_dense ? width / double(c.m_binCount) : 1.0;
    const size_t columns = size_t(c.columnOfBin(c.m_binCount - 1)) + 1;
    c.m_sums.assign(columns, 0);
    c.m_highs.assign(columns, 0);
    c.m_lows.assign(columns, std::numeric_limits<uint64_t>::max());
    std::vector<qint64> filled(columns, 0);

    // One pass over the entries, in time order: a bin's count is complete when an entry of a later
    // bin comes. Divisions and the column's rounding only where a walk crosses a gap or a column.
    const qint64 lastBin = c.m_binCount - 1;
    const auto end = std::upper_bound(entries.begin(), entries.end(), highMs,
        [](qint64 ms, const PulseLog::TimestampedEntry &e) { return ms < e.timestamp.toMSecsSinceEpoch(); });
    qint64 bin = -1;
    uint64_t value = 0;
    int64_t binEnd = std::numeric_limits<int64_t>::min();
    size_t column = 0;
    qint64 columnEnd = -1; // the first bin of the next column
    const auto flush = [&] {
        if (bin < 0 || value == 0)
            return;
        if (bin >= columnEnd) {
            column = size_t(c.columnOfBin(bin));
            columnEnd = c.firstBinOfColumn(int(column) + 1);
        }
        c.m_sums[column] += value;
        c.m_highs[column] = std::max(c.m_highs[column], value);
        c.m_lows[column] = std::min(c.m_lows[column], value);
        ++filled[column];
    };
    for (auto it = firstAtOrAfterMs(entries, lowMs); it != end; ++it) {
        if (it->count == 0)
            continue;
        const int64_t t = it->timestamp.nanos;
        if (t >= binEnd) {
            flush();
            // A few bins on by stepping, further by dividing.
            for (int steps = 0; bin >= 0 && steps < 8 && t >= binEnd && bin < lastBin; ++steps) {
                ++bin;
                binEnd += w;
            }
            if (bin < 0 || (t >= binEnd && bin < lastBin)) {
                // An entry within the last millisecond may lie a little past hi, never past its bin.
                bin = std::max<qint64>(0, std::min<qint64>(lastBin, floorDiv(t - c.m_firstNanos, w)));
                binEnd = c.m_firstNanos + (bin + 1) * w;
            }
            if (bin == lastBin)
                binEnd = std::numeric_limits<int64_t>::max();
            value = 0;
        }
        value += it->count;
    }
    flush();

    for (size_t i = 0; i < columns; ++i) {
        const qint64 bins = c.lastBinOfColumn(int(i)) - c.firstBinOfColumn(int(i)) + 1;
        if (filled[i] < bins)
            c.m_lows[i] = 0;
        c.m_tallest = std::max(c.m_tallest, c.m_highs[i]);
        c.m_total += c.m_sums[i];
    }
    return c;
}

int BinColumns::columnOfBin(qint64 bin) const
{
    const qint64 b = std::max<qint64>(0, std::min<qint64>(m_binCount - 1, bin));
    // The very expression the bar graph places a dense bar with.
    return m_dense ? int(std::round(double(b) * m_pixelsPerBin)) : int(b);
}

qint64 BinColumns::firstBinOfColumn(int column) const
{
    if (column <= 0)
        return 0;
    if (column >= columnCount())
        return m_binCount;
    if (!m_dense)
        return column;
    // The smallest bin whose column is at least this one, from the estimate by inversion.
    qint64 b = std::max<qint64>(0, qint64(std::ceil((double(column) - 0.5) / m_pixelsPerBin)));
    while (b > 0 && columnOfBin(b - 1) >= column)
        --b;
    while (b < m_binCount && columnOfBin(b) < column)
        ++b;
    return b;
}

qint64 BinColumns::binOfNanos(int64_t nanos) const
{
    return std::max<qint64>(0, std::min<qint64>(m_binCount - 1, floorDiv(nanos - m_firstNanos, m_binNanos)));
}

uint64_t BinColumns::countInLog(const PulseLog &log, qint64 firstBin, qint64 lastBin) const
{
    const Entries &entries = log.entries();
    // The entries of bins 1 and later all lie past the range's start; bin 0 starts at it.
    auto it = firstBin == 0 ? firstAtOrAfterMs(entries, m_lowMs)
                            : std::lower_bound(entries.begin(), entries.end(), m_firstNanos + firstBin * m_binNanos,
                                  [](const PulseLog::TimestampedEntry &e, int64_t t) { return e.timestamp.nanos < t; });
    uint64_t n = 0;
    for (; it != entries.end() && it->timestamp.toMSecsSinceEpoch() <= m_highMs; ++it) {
        if (binOfNanos(it->timestamp.nanos) > lastBin)
            break;
        n += it->count;
    }
    return n;
}

uint64_t BinColumns::revolutionsInBins(const PulseLog &log, qint64 firstBin, qint64 lastBin) const
{
    if (empty())
        return 0;
    const qint64 a = std::max<qint64>(0, firstBin);
    const qint64 b = std::min<qint64>(m_binCount - 1, lastBin);
    if (b < a)
        return 0;
    const int ca = columnOfBin(a);
    const int cb = columnOfBin(b);
    // Whole columns from their sums; a column cut by an end, in the log.
    const int fromColumn = firstBinOfColumn(ca) == a ? ca : ca + 1;
    const int toColumn = lastBinOfColumn(cb) == b ? cb : cb - 1;
    if (fromColumn > toColumn)
        return countInLog(log, a, b);
    uint64_t n = 0;
    for (int c = fromColumn; c <= toColumn; ++c)
        n += m_sums[size_t(c)];
    if (fromColumn > ca)
        n += countInLog(log, a, firstBinOfColumn(fromColumn) - 1);
    if (toColumn < cb)
        n += countInLog(log, lastBinOfColumn(toColumn) + 1, b);
    return n;
}
