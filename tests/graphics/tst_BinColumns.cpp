/*
 * Checks BinColumns, which merges a pulse log's time bins into one column per pixel of width,
 * against the full list of bins from binCounts. Most tests draw on one pseudo-random log, built on
 * first use and shared from then on, so no test may change it. The reduced columns are compared
 * number by number, then as pictures drawn by two BarGraph items, one given every bin and the
 * other given the log itself. The remaining tests drive a graph with hover and drag events, or
 * take away its log, its bin interval or its width.
 */
#include "BarGraph.h"
#include "BinColumns.h"
#include "GraphTestSupport.h"
#include "PulseLog.h"

#include <QtTest>
#include <algorithm>
#include <numeric>

using Graph = Exposed<BarGraph>;
using TimeTypes::Epoch1970::NanosI64;

namespace {

constexpr qint64 StartMs = 1714550400000LL; // 2024-05-01 08:00 UTC

// Three days of a meter: bursts of revolutions a few hundred milliseconds apart, quiet stretches
// of minutes to an hour, now and then two revolutions at one time stamp; the first and the last
// entry are not on bin boundaries.
PulseLog &fixtureLog()
{
    // Built once per process, because the tests and their many data rows all ask for it. The
    // generator is seeded with a constant and relies on unsigned wrap-around, so every run gets
    // the same entries.
    static PulseLog log;
    static bool filled = false;
    if (!filled) {
        filled = true;
        uint32_t noise = 7;
        int64_t t = (StartMs + 123) * 1000000LL + 456;
        const int64_t end = (StartMs + 3LL * 86400000LL) * 1000000LL;
        // The limit is tested before the gap is added, so the last entry is the first one to land
        // on or after end.
        while (t < end) {
            noise = noise * 1664525u + 1013904223u;
            const bool quiet = (noise >> 24) < 3;
            t += quiet ? int64_t(60 + (noise >> 20) % 3600) * 1000000000LL : int64_t(150 + (noise >> 16) % 900) * 1000000LL;
            log.addPulsesNoSignal(NanosI64(t), (noise & 15) == 0 ? 2 : 1);
        }
    }
    return log;
}

// Asks for the widest span of dates, so that clampRange cuts it down to what the log covers. The
// pair goes unchanged to both binCounts and reduce, which must share one range for bin indices to
// mean the same in each.
std::pair<qint64, qint64> fullRange(const PulseLog &log)
{
    return log.clampRange(QDateTime::fromMSecsSinceEpoch(-8640000000000000LL),
        QDateTime::fromMSecsSinceEpoch(8640000000000000LL));
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class tst_BinColumns : public QObject {
    Q_OBJECT

private slots:
    void columns_holdTheFullBinsOfTheirPixels_data();
    void columns_holdTheFullBinsOfTheirPixels();
    void heavyBin_countedInFull();
    void picture_sameAsTheFullBins_data();
    void picture_sameAsTheFullBins();
    void hoverAndSelection_showExactBinValues();
    void emptyLogOrNoRoom_noColumnsOrOne();
};

void tst_BinColumns::columns_holdTheFullBinsOfTheirPixels_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("binMs");
    // 1 s: 259,200 bins; 10 s: 25,920; 900 s: 288 (fewer than pixels at the wider widths).
    for (double width : {1.0, 287.5, 1001.3, 1920.0})
        for (int binMs : {1000, 10000, 900000, 86400000})
            QTest::addRow("%g px, %d s", width, binMs / 1000) << width << binMs;
    // Far more bins than entries: counted by walking the entries, not into an array of bins.
    QTest::addRow("1920 px, 25 ms") << 1920.0 << 25;
}

// Walks the columns from left to right with one running bin index, recomputing the sum, highest
// and lowest of each from the full bins.
void tst_BinColumns::columns_holdTheFullBinsOfTheirPixels()
{
    QFETCH(double, width);
    QFETCH(int, binMs);
    const PulseLog &log = fixtureLog();
    const auto range = fullRange(log);
    const std::vector<uint32_t> bins = log.binCounts(quint32(binMs), range.first, range.second);
    const BinColumns columns = BinColumns::reduce(log, quint32(binMs), range.first, range.second, width);

    QCOMPARE(columns.binCount(), qint64(bins.size()));
    QCOMPARE(columns.total(), uint64_t(log.totalPulseCount()));
    QCOMPARE(columns.dense(), double(bins.size()) > width);
    // Rounding can put the last bins one past the width, hence the extra column: at width 1.0,
    // bins in the first half of the range round to 0 and the rest to 1, giving two columns. When
    // not dense, each bin has its own column.
    if (columns.dense())
        QVERIFY(columns.columnCount() <= int(std::round(width)) + 1);
    else
        QCOMPARE(columns.columnCount(), int(bins.size()));

    uint64_t drawn = 0;
    // Carried over from column to column and never reset, so a gap or an overlap between
    // neighbours fails the firstBinOfColumn check.
    qint64 bin = 0;
    for (int c = 0; c < columns.columnCount(); ++c) {
        // Each bin sits in the column a bar of this width starts in, columns in order, none empty.
        QCOMPARE(columns.firstBinOfColumn(c), bin);
        const qint64 last = columns.lastBinOfColumn(c);
        QVERIFY(last >= bin);
        uint64_t sum = 0;
        uint64_t high = 0;
        uint64_t low = UINT64_MAX;
        for (; bin <= last; ++bin) {
            // A dense reduction moves less than one pixel per bin, so rounding never skips a
            // column.
            const double pixel = columns.dense() ? std::round(double(bin) * width / double(bins.size())) : double(bin);
            QCOMPARE(double(columns.columnOfBin(bin)), pixel);
            QCOMPARE(int(pixel), c);
            sum += bins[size_t(bin)];
            high = std::max<uint64_t>(high, bins[size_t(bin)]);
            low = std::min<uint64_t>(low, bins[size_t(bin)]);
        }
        QCOMPARE(columns.sum(c), sum);
        QCOMPARE(columns.highest(c), high);
        QCOMPARE(columns.lowest(c), low);
        drawn += columns.sum(c);
    }
    // The last column has to end at the last bin; otherwise trailing bins would be lost unnoticed
    // by the loop.
    QCOMPARE(bin, qint64(bins.size()));
    QCOMPARE(drawn, uint64_t(log.totalPulseCount()));
    QCOMPARE(columns.tallest(), uint64_t(*std::max_element(bins.begin(), bins.end())));

    // Any run of bins, cut anywhere in a column, counts as the full bins do.
    uint32_t noise = 3;
    for (int k = 0; k < 40; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const qint64 a = qint64(noise % bins.size());
        noise = noise * 1664525u + 1013904223u;
        // The run spans up to a third of the bins and is clipped at the last one. The + 1 keeps
        // the divisor above zero when there are fewer than three bins.
        const qint64 b = std::min<qint64>(qint64(bins.size()) - 1, a + qint64(noise % (bins.size() / 3 + 1)));
        const uint64_t expected = std::accumulate(bins.begin() + a, bins.begin() + b + 1, uint64_t(0));
        QCOMPARE(columns.revolutionsInBins(log, a, b), expected);
        QCOMPARE(columns.binValue(log, a), uint64_t(bins[size_t(a)]));
    }
    // Ends outside the bins are cut to the valid range instead of failing.
    QCOMPARE(columns.revolutionsInBins(log, -5, qint64(bins.size()) + 5), uint64_t(log.totalPulseCount()));
}

// A bin of more revolutions than 16 bits hold (a counter's burst at one time stamp) is counted as
// well as the others.
void tst_BinColumns::heavyBin_countedInFull()
{
    PulseLog log;
    const int64_t t0 = StartMs * 1000000LL;
    log.addPulsesNoSignal(NanosI64(t0), 70000);
    log.addPulsesNoSignal(NanosI64(t0 + 5000000000LL), 3);
    log.addPulsesNoSignal(NanosI64(t0 + 3600000000000LL), 1);
    const auto range = fullRange(log);
    const std::vector<uint32_t> bins = log.binCounts(1000, range.first, range.second);
    // About an hour of one-second bins: the first width makes some 72 bins share a column, the
    // second leaves each bin its own.
    for (double width : {50.0, 5000.0}) {
        const BinColumns columns = BinColumns::reduce(log, 1000, range.first, range.second, width);
        // The tallest value is that of a single bin, not of a column, whose sum may be larger when
        // it also takes in the entry 5 s later.
        QCOMPARE(columns.tallest(), uint64_t(70000));
        QCOMPARE(columns.total(), uint64_t(70004));
        for (int c = 0; c < columns.columnCount(); ++c) {
            const auto first = bins.begin() + columns.firstBinOfColumn(c);
            const auto last = bins.begin() + columns.lastBinOfColumn(c) + 1;
            QCOMPARE(columns.sum(c), std::accumulate(first, last, uint64_t(0)));
            QCOMPARE(columns.highest(c), uint64_t(*std::max_element(first, last)));
            QCOMPARE(columns.lowest(c), uint64_t(*std::min_element(first, last)));
        }
    }
}

void tst_BinColumns::picture_sameAsTheFullBins_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("binMs");
    QTest::addColumn<double>("scale");
    for (const QSizeF &size : {QSizeF(320, 200), QSizeF(1920, 1000)})
        for (int binMs : {1000, 10000, 900000})
            QTest::addRow("%gx%g, %d s", size.width(), size.height(), binMs / 1000) << size << binMs << 1.0;
    // The other rows use a factor of 1; here the axis maximum and its digits must also follow the
    // scaled values.
    QTest::addRow("scaled to gallons") << QSizeF(800, 400) << 60000 << 0.0133;
}

void tst_BinColumns::picture_sameAsTheFullBins()
{
    QFETCH(QSizeF, size);
    QFETCH(int, binMs);
    QFETCH(double, scale);
    PulseLog &log = fixtureLog();
    // Both graphs get identical settings, so any difference in the pictures comes from how the
    // bins were supplied.
    const auto setUp = [&](Graph &graph) {
        graph.setSize(size);
        graph.setSigFigsX(0);
        graph.setLabelX(QStringLiteral("Date"));
        graph.setBarColor(QColor(17, 232, 202));
    };
    Graph full;
    setUp(full);
    full.setDataPoints(log.asTimeBinsScaledQml(quint32(binMs), scale,
        QDateTime::fromMSecsSinceEpoch(-8640000000000000LL), QDateTime::fromMSecsSinceEpoch(8640000000000000LL)));
    Graph reduced;
    setUp(reduced);
    reduced.setValueScale(scale);
    reduced.setBinMilliseconds(binMs);
    reduced.setPulseLog(&log);
    QVERIFY(reduced.binColumns());
    QVERIFY(reduced.binColumns()->columnCount() <= int(reduced.barRect().width()) + 1);
    // The axes are compared before the images, since a different scale would move every bar and
    // hide the cause.
    QCOMPARE(reduced.maxX(), full.maxX());
    QCOMPARE(reduced.maxY(), full.maxY());
    QCOMPARE(reduced.sigFigsY(), full.sigFigsY());
    QCOMPARE(renderDirect(reduced), renderDirect(full));

    // A new width brings new columns, at the next turn of the event loop.
    const QSizeF narrower(size.width() * 0.6, size.height());
    full.setSize(narrower);
    reduced.setSize(narrower);
    // Keeps the event loop running until the columns match the new plot width; drawing sooner
    // could still use the old ones.
    QTRY_COMPARE(reduced.binColumns()->width(), reduced.barRect().width());
    QCOMPARE(renderDirect(reduced), renderDirect(full));
}

void tst_BinColumns::hoverAndSelection_showExactBinValues()
{
    PulseLog &log = fixtureLog();
    const auto range = fullRange(log);
    const std::vector<uint32_t> bins = log.binCounts(10000, range.first, range.second);
    Graph graph;
    graph.setSize(QSizeF(640, 300));
    graph.setSelectionEnabled(true);
    graph.setBinMilliseconds(10000);
    graph.setPulseLog(&log);
    const QRectF r = graph.barRect();
    const BinColumns &columns = *graph.binColumns();
    // Without several bins per pixel, the hover checks below would not exercise merged columns.
    QVERIFY(columns.dense());

    for (double fraction : {0.0, 0.13, 0.5, 0.77, 0.999}) {
        // Hovering moves selectionStart, a position counted in bins whose floor is the bin under
        // the pointer. binsAt then reports the whole column around that bin.
        graph.hover(QPointF(r.left() + fraction * r.width(), r.center().y()));
        const QVariantMap under = graph.binsAt(graph.selectionStart());
        const qint64 first = qint64(under.value(QStringLiteral("firstBin")).toDouble());
        const qint64 last = qint64(under.value(QStringLiteral("lastBin")).toDouble());
        QVERIFY(first <= qint64(std::floor(graph.selectionStart())) && qint64(std::floor(graph.selectionStart())) <= last);
        QCOMPARE(under.value(QStringLiteral("revolutions")).toDouble(),
            double(std::accumulate(bins.begin() + first, bins.begin() + last + 1, uint64_t(0))));
        QCOMPARE(under.value(QStringLiteral("largest")).toDouble(),
            double(*std::max_element(bins.begin() + first, bins.begin() + last + 1)));
    }

    // A dragged range counts every bin it touches, from its first to its last.
    graph.press(QPointF(r.left() + 0.2 * r.width(), r.center().y()));
    graph.move(QPointF(r.left() + 0.65 * r.width(), r.center().y()));
    graph.release(QPointF(r.left() + 0.65 * r.width(), r.center().y()));
    const qint64 a = qint64(std::floor(graph.selectionStart()));
    const qint64 b = qint64(std::floor(graph.selectionEnd()));
    QVERIFY(b > a);
    // The ends are passed in reverse on purpose: the result must not depend on their order.
    QCOMPARE(graph.revolutionsBetween(graph.selectionEnd(), graph.selectionStart()),
        double(std::accumulate(bins.begin() + a, bins.begin() + b + 1, uint64_t(0))));
}

void tst_BinColumns::emptyLogOrNoRoom_noColumnsOrOne()
{
    PulseLog empty;
    const BinColumns none = BinColumns::reduce(empty, 1000, 0, 1000000, 500);
    QVERIFY(none.empty());
    QCOMPARE(none.revolutionsInBins(empty, 0, 10), uint64_t(0));

    // A graph not laid out yet (no width, or less than none) is taken as one pixel wide.
    const auto range = fullRange(fixtureLog());
    // NaN compares false with everything, so a plain test for width <= 0 would let it through.
    for (double width : {0.0, -35.0, std::nan("")}) {
        const BinColumns one = BinColumns::reduce(fixtureLog(), 1000, range.first, range.second, width);
        QCOMPARE(one.width(), 1.0);
        // Even one pixel can give two columns, as bins past the middle round up to 1.
        QVERIFY(one.columnCount() <= 2);
        QCOMPARE(one.total(), uint64_t(fixtureLog().totalPulseCount()));
    }

    // Columns exist only while the graph has both a log and an interval, whichever is set first.
    // Setting the log to null drops them again, and binsAt then returns an empty map.
    Graph graph;
    graph.setSize(QSizeF(300, 200));
    graph.setPulseLog(&fixtureLog());
    QVERIFY(!graph.binColumns()); // no interval yet
    graph.setBinMilliseconds(60000);
    QVERIFY(graph.binColumns());
    QVERIFY(graph.binsAt(3).contains(QStringLiteral("revolutions")));
    graph.setPulseLog(nullptr);
    QVERIFY(!graph.binColumns());
    QVERIFY(graph.binsAt(3).isEmpty());
}

// Supplies main() and the application object that graphs, fonts and events need. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_BinColumns)
#include "tst_BinColumns.moc"
