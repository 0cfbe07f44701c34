#pragma once

// A log's revolution bins over a range, reduced to the pixel columns of a graph: the graph draws
// at most one bar per column, so it keeps per column only what the eye needs (the revolutions of
// its bins, its largest and smallest bin) instead of every bin. A year of 1 s bins is 31 million
// numbers; a screen is a couple of thousand columns.
//
// The bins are those PulseLog::binCounts gives for the same interval and range; bin i falls into
// column round(i * width / binCount) when there are more bins than pixels (the column a bar of
// that width would start in), else every bin is a column of its own. Built from one or two walks
// over the entries; an array of every bin only while it takes no more memory than the entries.

#include "PulseLog.h"

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BinColumns {
public:
    // Bins of millisecondsPerBin over [lowMs, highMs] (ordered and clamped, see
    // PulseLog::clampRange) for a graph width pixels wide (at least 1). Empty without entries or
    // interval.
    static BinColumns reduce(const PulseLog &log, quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs, double width);
    // The same for a graph whose width depends on its tallest bin and the number of bins (its
    // margins follow its axis ranges): widthFor is asked once, with both. likelyWidth, when given
    // (the graph's width as it stands), is tried first: where the tallest bin leaves the width as it
    // was, a fine interval costs one walk over the entries instead of two.
    static BinColumns reduce(const PulseLog &log, quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs,
        const std::function<double(uint64_t tallest, qint64 binCount)> &widthFor, double likelyWidth = 0);

    qint64 binCount() const { return m_binCount; }
    double width() const { return m_width; }
    quint32 millisecondsPerBin() const { return m_millisecondsPerBin; }
    // More bins than pixels: several bins share a column.
    bool dense() const { return m_dense; }
    int columnCount() const { return int(m_sums.size()); }
    bool empty() const { return m_sums.empty(); }

    // Where bin i is drawn; bins outside the range give the nearest column.
    int columnOfBin(qint64 bin) const;
    qint64 firstBinOfColumn(int column) const;
    qint64 lastBinOfColumn(int column) const { return firstBinOfColumn(column + 1) - 1; }

    // Per column: revolutions in its bins, its largest and its smallest bin (an empty bin is 0).
    uint64_t sum(int column) const { return m_sums[size_t(column)]; }
    uint64_t highest(int column) const { return m_highs[size_t(column)]; }
    uint64_t lowest(int column) const { return m_lows[size_t(column)]; }
    // The largest bin of all and the revolutions of all bins.
    uint64_t tallest() const { return m_tallest; }
    uint64_t total() const { return m_total; }

    // Revolutions in bins [firstBin, lastBin] (clamped to the bins), exact: the columns wholly
    // inside from their sums, the bins of the columns at the two ends counted in the log, which
    // must be the one the columns were built from.
    uint64_t revolutionsInBins(const PulseLog &log, qint64 firstBin, qint64 lastBin) const;
    // The revolutions of one bin, counted in the log.
    uint64_t binValue(const PulseLog &log, qint64 bin) const { return revolutionsInBins(log, bin, bin); }

private:
    using Entries = PulseLog::Entries;
    void setWidth(double width);
    struct BinValue {
        qint64 bin;
        uint64_t value;
    };
    template <typename Fn> void walk(const Entries &entries, Fn &&fn) const;
    void columnsFromCounts(const std::vector<uint16_t> &counts);
    void columnsFromEntries(const Entries &entries);
    // Counts the log's entries of bins [firstBin, lastBin], walking the entries.
    uint64_t countInLog(const PulseLog &log, qint64 firstBin, qint64 lastBin) const;
    qint64 binOfNanos(int64_t nanos) const;

    qint64 m_binCount = 0;
    double m_width = 0;
    double m_pixelsPerBin = 1;
    bool m_dense = false;
    quint32 m_millisecondsPerBin = 0;
    int64_t m_firstNanos = 0; // where bin 0 starts
    int64_t m_binNanos = 1;
    qint64 m_lowMs = 0;
    qint64 m_highMs = 0;
    std::vector<uint64_t> m_sums;
    std::vector<uint64_t> m_highs;
    std::vector<uint64_t> m_lows;
    uint64_t m_tallest = 0;
    uint64_t m_total = 0;
};

using BinColumnsPtr = std::shared_ptr<const BinColumns>;
