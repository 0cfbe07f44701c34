#include "BinColumns.h"

#include <algorithm>
#include <functional>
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

using Entries = PulseLog::Entries;

Entries::const_iterator firstAtOrAfterMs(const Entries &entries, qint64 ms)
{
    return std::lower_bound(entries.begin(), entries.end(), ms,
        [](const PulseLog::TimestampedEntry &e, qint64 t) { return e.timestamp.toMSecsSinceEpoch() < t; });
}

} // namespace

BinColumns BinColumns::reduce(
    const PulseLog &log, quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs, double width)
{
    return reduce(log, millisecondsPerBin, lowMs, highMs, [width](uint64_t, qint64) { return width; });
}

BinColumns BinColumns::reduce(const PulseLog &log, quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs,
    const std::function<double(uint64_t tallest, qint64 binCount)> &widthFor)
{
    BinColumns c;
    c.m_millisecondsPerBin = millisecondsPerBin;
    const Entries &entries = log.entries();
    if (entries.empty() || millisecondsPerBin == 0 || highMs < lowMs) {
        c.setWidth(widthFor(0, 0));
        return c;
    }
    // The bins as PulseLog::binCounts lays them out.
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    const int64_t lo = PulseLog::msToNanos(lowMs);
    const int64_t hi = PulseLog::msToNanos(highMs);
    c.m_binNanos = w;
    c.m_firstNanos = lo - floorMod(lo, w);
    c.m_lowMs = lowMs;
    c.m_highMs = highMs;
    c.m_binCount = (hi - floorMod(hi, w) - c.m_firstNanos) / w + 1;

    // The width may depend on the tallest bin (a graph's margins do): the entries are walked once
    // for it and once for the columns, so that nothing the size of the bins is ever held.
    uint64_t tallest = 0;
    c.walk(entries, [&tallest](qint64, uint64_t value) { tallest = std::max(tallest, value); });
    c.setWidth(widthFor(tallest, c.m_binCount));
    c.columnsFromEntries(entries);
    return c;
}

void BinColumns::setWidth(double width)
{
    // A graph with no room yet (or not laid out) still gets one column.
    m_width = std::isfinite(width) ? std::clamp(width, 1.0, 1e6) : 1.0;
    m_dense = double(m_binCount) > m_width;
    m_pixelsPerBin = m_dense ? m_width / double(m_binCount) : 1.0;
    const size_t columns = m_binCount > 0 ? size_t(columnOfBin(m_binCount - 1)) + 1 : 0;
    m_sums.assign(columns, 0);
    m_highs.assign(columns, 0);
    m_lows.assign(columns, 0);
    m_tallest = 0;
    m_total = 0;
}

// One pass over the entries in the range, in time order: fn(bin, revolutions) for every bin with
// revolutions, in bin order (a bin is complete when an entry of a later bin comes). Divisions
// only where the walk crosses a gap.
template <typename Fn> void BinColumns::walk(const Entries &entries, Fn &&fn) const
{
    const int64_t w = m_binNanos;
    const qint64 lastBin = m_binCount - 1;
    const auto end = std::upper_bound(entries.begin(), entries.end(), m_highMs,
        [](qint64 ms, const PulseLog::TimestampedEntry &e) { return ms < e.timestamp.toMSecsSinceEpoch(); });
    const size_t first = firstAtOrAfterMs(entries, m_lowMs).index();
    size_t left = end.index() > first ? end.index() - first : 0;
    qint64 bin = -1;
    uint64_t value = 0;
    int64_t binEnd = std::numeric_limits<int64_t>::min();
    entries.walkFrom(first, [&](const PulseLog::TimestampedEntry &e) {
        if (left-- == 0)
            return false;
        if (e.count == 0)
            return true;
        const int64_t t = e.timestamp.nanos;
        if (t >= binEnd) {
            if (bin >= 0 && value > 0)
                fn(bin, value);
            // A few bins on by stepping, further by dividing.
            for (int steps = 0; bin >= 0 && steps < 8 && t >= binEnd && bin < lastBin; ++steps) {
                ++bin;
                binEnd += w;
            }
            if (bin < 0 || (t >= binEnd && bin < lastBin)) {
                // An entry within the last millisecond may lie a little past hi, never past its bin.
                bin = std::max<qint64>(0, std::min<qint64>(lastBin, floorDiv(t - m_firstNanos, w)));
                binEnd = m_firstNanos + (bin + 1) * w;
            }
            if (bin == lastBin)
                binEnd = std::numeric_limits<int64_t>::max();
            value = 0;
        }
        value += e.count;
        return true;
    });
    if (bin >= 0 && value > 0)
        fn(bin, value);
}

void BinColumns::columnsFromEntries(const Entries &entries)
{
    const size_t columns = m_sums.size();
    std::vector<qint64> filled(columns, 0);
    std::fill(m_lows.begin(), m_lows.end(), std::numeric_limits<uint64_t>::max());
    // The bins come in order, so a column is added up in locals and stored when the next begins.
    size_t column = 0;
    qint64 columnEnd = -1; // the first bin of the next column
    uint64_t sum = 0;
    uint64_t high = 0;
    uint64_t low = std::numeric_limits<uint64_t>::max();
    qint64 count = 0;
    const auto store = [&] {
        if (count == 0)
            return;
        m_sums[column] += sum;
        m_highs[column] = std::max(m_highs[column], high);
        m_lows[column] = std::min(m_lows[column], low);
        filled[column] += count;
    };
    walk(entries, [&](qint64 bin, uint64_t value) {
        if (bin >= columnEnd) {
            store();
            column = size_t(columnOfBin(bin));
            columnEnd = firstBinOfColumn(int(column) + 1);
            sum = 0;
            high = 0;
            low = std::numeric_limits<uint64_t>::max();
            count = 0;
        }
        sum += value;
        high = std::max(high, value);
        low = std::min(low, value);
        ++count;
    });
    store();
    for (size_t i = 0; i < columns; ++i) {
        const qint64 bins = lastBinOfColumn(int(i)) - firstBinOfColumn(int(i)) + 1;
        if (filled[i] < bins)
            m_lows[i] = 0;
        m_tallest = std::max(m_tallest, m_highs[i]);
        m_total += m_sums[i];
    }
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
