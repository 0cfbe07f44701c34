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
    const std::function<double(uint64_t tallest, qint64 binCount)> &widthFor, double likelyWidth)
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

    // The width may depend on the tallest bin (a graph's margins do). While an array of every bin
    // takes no more memory than the entries, the bins are counted into it once and the columns
    // taken from it; else (or with a bin beyond 16 bits) the columns come from walks over the
    // entries, so that a fine interval never holds its bins: one at the likely width, which finds
    // the tallest bin, and another only if that gives another width.
    if (c.m_binCount <= qint64(entries.memoryBytes() / sizeof(uint16_t))) {
        std::vector<uint16_t> counts(size_t(c.m_binCount), 0);
        bool fits = true;
        uint64_t tallest = 0;
        c.walk(entries, [&](const BinValue *bins, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                const uint64_t value = bins[i].value;
                fits = fits && value <= 0xffff;
                counts[size_t(bins[i].bin)] = uint16_t(std::min<uint64_t>(value, 0xffff));
                tallest = std::max(tallest, value);
            }
        });
        if (fits) {
            c.setWidth(widthFor(tallest, c.m_binCount));
            c.columnsFromCounts(counts);
            return c;
        }
    }
    c.setWidth(likelyWidth);
    c.columnsFromEntries(entries);
    const double width = widthFor(c.m_tallest, c.m_binCount);
    if ((std::isfinite(width) ? std::clamp(width, 1.0, 1e6) : 1.0) != c.m_width) {
        c.setWidth(width);
        c.columnsFromEntries(entries);
    }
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

// One pass over the entries in the range, in time order: fn(const BinValue *bins, size_t n) with
// every bin that has revolutions, in bin order, a batch at a time (a bin is complete when an entry
// of a later bin comes). Divisions only where the walk crosses a gap.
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
    entries.walkRuns(first, [&](const PulseLog::TimestampedEntry *run, size_t n) {
        // The walk's state in locals for the run, so that it stays in registers; the run's bins are
        // handed on together.
        BinValue done[PulseLog::Entries::MaxRun];
        size_t m = 0;
        qint64 b = bin;
        uint64_t v = value;
        int64_t e = binEnd;
        const size_t take = std::min(n, left);
        for (size_t i = 0; i < take; ++i) {
            const uint32_t count = run[i].count;
            if (count == 0)
                continue;
            const int64_t t = run[i].timestamp.nanos;
            if (t >= e) {
                if (b >= 0 && v > 0)
                    done[m++] = {b, v};
                // A few bins on by stepping, further by dividing.
                for (int steps = 0; b >= 0 && steps < 8 && t >= e && b < lastBin; ++steps) {
                    ++b;
                    e += w;
                }
                if (b < 0 || (t >= e && b < lastBin)) {
                    // An entry within the last millisecond may lie a little past hi, never past its bin.
                    b = std::max<qint64>(0, std::min<qint64>(lastBin, floorDiv(t - m_firstNanos, w)));
                    e = m_firstNanos + (b + 1) * w;
                }
                if (b == lastBin)
                    e = std::numeric_limits<int64_t>::max();
                v = 0;
            }
            v += count;
        }
        bin = b;
        value = v;
        binEnd = e;
        left -= take;
        if (m > 0)
            fn(static_cast<const BinValue *>(done), m);
        return left > 0;
    });
    if (bin >= 0 && value > 0) {
        const BinValue last {bin, value};
        fn(&last, 1);
    }
}

void BinColumns::columnsFromCounts(const std::vector<uint16_t> &counts)
{
    size_t column = 0;
    qint64 columnEnd = firstBinOfColumn(1);
    uint64_t sum = 0;
    uint64_t high = 0;
    uint64_t low = std::numeric_limits<uint64_t>::max();
    const auto close = [&] {
        m_sums[column] = sum;
        m_highs[column] = high;
        m_lows[column] = low;
        m_total += sum;
        m_tallest = std::max(m_tallest, high);
    };
    for (qint64 bin = 0; bin < m_binCount; ++bin) {
        if (bin >= columnEnd) {
            close();
            column = size_t(columnOfBin(bin));
            columnEnd = firstBinOfColumn(int(column) + 1);
            sum = 0;
            high = 0;
            low = std::numeric_limits<uint64_t>::max();
        }
        const uint64_t v = counts[size_t(bin)];
        sum += v;
        high = std::max(high, v);
        low = std::min(low, v);
    }
    close();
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
    const auto store = [this, &filled](size_t column, uint64_t sum, uint64_t high, uint64_t low, qint64 count) {
        if (count == 0)
            return;
        m_sums[column] += sum;
        m_highs[column] = std::max(m_highs[column], high);
        m_lows[column] = std::min(m_lows[column], low);
        filled[column] += count;
    };
    walk(entries, [&](const BinValue *bins, size_t n) {
        size_t col = column;
        qint64 end = columnEnd;
        uint64_t s = sum;
        uint64_t h = high;
        uint64_t l = low;
        qint64 c = count;
        for (size_t i = 0; i < n; ++i) {
            const qint64 bin = bins[i].bin;
            const uint64_t value = bins[i].value;
            if (bin >= end) {
                store(col, s, h, l, c);
                col = size_t(columnOfBin(bin));
                end = firstBinOfColumn(int(col) + 1);
                s = 0;
                h = 0;
                l = std::numeric_limits<uint64_t>::max();
                c = 0;
            }
            s += value;
            h = std::max(h, value);
            l = std::min(l, value);
            ++c;
        }
        column = col;
        columnEnd = end;
        sum = s;
        high = h;
        low = l;
        count = c;
    });
    store(column, sum, high, low, count);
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
