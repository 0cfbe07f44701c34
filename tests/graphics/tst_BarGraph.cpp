/*
 * Checks how a bar graph turns its values into axis ranges and pixels. Setting data derives maxY
 * and sigFigsY from the largest value and maxX from the number of values; the drawing tests then
 * probe an image at places computed from barRect. renderDirect supplies such an image at once,
 * whereas paintItem shows the cached image and can leave a rendering under way, so those tests
 * wait until isRendering is false before they look at cachedImage.
 */
#include "BarGraph.h"
#include "GraphTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using Graph = Exposed<BarGraph>;

namespace {

bool mostlyOpaque(QRgb pixel, const QColor &rgb)
{
    // The alpha is tested apart from the colour, because an antialiased edge keeps the bar's
    // colour and loses only opacity. An alpha of 160 passes, a half-covered pixel at about 128
    // does not.
    return qAlpha(pixel) >= 150 && sameColour(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), rgb.rgb());
}

DataSeriesVectorPtr series(std::vector<double> values)
{
    return std::make_shared<std::vector<double>>(std::move(values));
}

} // namespace

class tst_BarGraph : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot to build the table, then runs the test of the same name once per
    // row.
    void axisRules_fromLargestValue_data();
    void axisRules_fromLargestValue();
    void rangeLabels_readAsRounded();
    void setDataPoints_sharesAndAlwaysNotifies();
    void clearOrNull_keepsRanges();
    void bars_standOnAxisInProportion();
    void barHeights_measuredInPixels_areProportionalToValues();
    void narrowBars_stillOnePixelWide();
    void denseBars_eachColumnAsTallAsItsTallestValue();
    void paint_drawsSelectionOverCachedImage();
    void backgroundRender_recomputesRangesFromData();
};

void tst_BarGraph::axisRules_fromLargestValue_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<int>("sigFigsY");
    QTest::addColumn<double>("maxY");
    QTest::addColumn<double>("maxX");

    // The rows follow one rule: maxY is the largest value rounded up to sigFigsY decimals, and
    // maxX is the count of values. Here 37 is already a multiple of 0.1 and stays.
    QTest::newRow("3 37 12") << std::vector<double> {3, 37, 12} << 1 << 37.0 << 3.0;
    // With one decimal the step is 0.1: 37.01 / 0.1 rounds up from 370.1 to 371 steps, which is
    // 37.1.
    QTest::newRow("37.01 rounds up") << std::vector<double> {37.01} << 1 << 37.1 << 1.0;
    QTest::newRow("0.5") << std::vector<double> {0.2, 0.5} << 2 << 0.5 << 2.0;
    // Smaller maxima get more decimals: 0.5 has two, 0.05 has three.
    QTest::newRow("0.05") << std::vector<double> {0.05} << 3 << 0.05 << 1.0;
    QTest::newRow("0.123") << std::vector<double> {0.123} << 2 << 0.13 << 1.0;
    // 1e-5 / 1e-6 lands just above 10 in double precision: 11 steps.
    QTest::newRow("all zero") << std::vector<double> {0, 0, 0, 0} << 6 << std::ceil(1e-5 / 1e-6) * 1e-6
                              << 4.0;
    // A largest value of zero or below falls back to the same tiny positive range, so the axis
    // keeps a height to divide by.
    QTest::newRow("negative") << std::vector<double> {-4, -1} << 6 << std::ceil(1e-5 / 1e-6) * 1e-6 << 2.0;
    // An empty vector still sets the ranges, with maxX becoming 0. A null pointer leaves them
    // alone, see clearOrNull_keepsRanges.
    QTest::newRow("empty") << std::vector<double> {} << 6 << std::ceil(1e-5 / 1e-6) * 1e-6 << 0.0;
}

void tst_BarGraph::axisRules_fromLargestValue()
{
    QFETCH(std::vector<double>, values);
    QFETCH(double, maxY);
    BarGraph graph;
    // Attached before the data is set, so that it sees the change made by setDataPoints.
    QSignalSpy sigFigs(&graph, &GraphAxes::sigFigsYChanged);
    graph.setDataPoints(series(values));
    QTEST(graph.sigFigsY(), "sigFigsY");
    QCOMPARE(graph.maxY(), maxY);
    QTEST(graph.maxX(), "maxX");
    QCOMPARE(graph.minX(), 0.0);
    QCOMPARE(graph.minY(), 0.0);
    // The graph starts with one decimal, so the signal is due once when the data asks for another
    // number and not at all for rows such as 37.01.
    QCOMPARE(sigFigs.count(), graph.sigFigsY() != 1 ? 1 : 0);
}

void tst_BarGraph::rangeLabels_readAsRounded()
{
    BarGraph graph;
    // The X decimals are not derived from the data; with 0 the label at the end of the axis reads
    // "3".
    graph.setSigFigsX(0);
    graph.setDataPoints(series({3, 37, 12}));
    QCOMPARE(graph.maxY(), 37.0); // exactly, not 37.000000000000007
    QCOMPARE(graph.rangeLabelText(graph.minY(), graph.sigFigsY()), QStringLiteral("0.0"));
    QCOMPARE(graph.rangeLabelText(graph.maxY(), graph.sigFigsY()), QStringLiteral("37.0"));
    QCOMPARE(graph.rangeLabelText(graph.minX(), graph.sigFigsX()), QStringLiteral("0"));
    QCOMPARE(graph.rangeLabelText(graph.maxX(), graph.sigFigsX()), QStringLiteral("3"));
}

void tst_BarGraph::setDataPoints_sharesAndAlwaysNotifies()
{
    BarGraph graph;
    QSignalSpy spy(&graph, &BarGraph::dataPointsChanged);
    const DataSeriesVectorPtr data = series({1, 2});
    graph.setDataPoints(data);
    graph.setDataPoints(data);
    // The second call passes the same pointer and still notifies, unlike setBarColor below, which
    // ignores an equal colour.
    QCOMPARE(spy.count(), 2);
    QVERIFY(graph.dataPoints() == data); // the same vector, shared
    // One reference is held here and one by the graph. A copied vector would leave the count at 1,
    // and a forgotten extra handle would raise it.
    QCOMPARE(data.use_count(), 2);

    // The property system carries the shared pointer too (this is how the proxy gets it).
    BarGraph other;
    // setProperty returns false if the property is unknown or the value cannot be converted, so
    // this also checks the type's registration.
    QVERIFY(other.setProperty("dataPoints", graph.property("dataPoints")));
    QVERIFY(other.dataPoints() == data);
    QCOMPARE(other.maxX(), 2.0);

    QSignalSpy colour(&graph, &BarGraph::barColorChanged);
    graph.setBarColor(QColor(QStringLiteral("#11e8ca")));
    // The colour set here is the one the graph starts with, hence no signal.
    QCOMPARE(colour.count(), 0);
    graph.setBarColor(Qt::red);
    QCOMPARE(colour.count(), 1);
}

void tst_BarGraph::clearOrNull_keepsRanges()
{
    Graph graph;
    graph.setSize(QSizeF(300, 200));
    graph.setDataPoints(series({0.5, 0.25}));
    QSignalSpy spy(&graph, &BarGraph::dataPointsChanged);
    graph.clearDataPoints();
    graph.clearDataPoints();
    // Clearing a graph that is already empty notifies again.
    QCOMPARE(spy.count(), 2);
    QVERIFY(!graph.dataPoints());
    // The ranges still come from {0.5, 0.25}: the maximum 0.5 with two decimals, and two values
    // along X.
    QCOMPARE(graph.maxY(), 0.5);
    QCOMPARE(graph.sigFigsY(), 2);
    QCOMPARE(graph.maxX(), 2.0);

    graph.setDataPoints(nullptr);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(graph.maxY(), 0.5);
    QCOMPARE(graph.maxX(), 2.0);

    // Axes only.
    Exposed<GraphAxes> axes;
    axes.setSize(QSizeF(300, 200));
    axes.setMaxY(0.5);
    axes.setSigFigsY(2);
    axes.setMaxX(2);
    // A graph without data has to look exactly like plain axes with the same ranges, so a leftover
    // bar or a changed label would show up here.
    QCOMPARE(renderDirect(graph), renderDirect(axes));
}

void tst_BarGraph::bars_standOnAxisInProportion()
{
    Graph graph;
    graph.setSize(QSizeF(400, 300));
    graph.setBarColor(QColor(255, 0, 0));
    graph.setDataPoints(series({1, 2, 0}));
    QCOMPARE(graph.maxY(), 2.0);
    const QImage image = renderDirect(graph);
    const QRectF r = graph.barRect();
    const double w = r.width() / 3;
    // Takes a position in bar widths from the left and a fraction of the plot height above the
    // axis: (1.5, 0.95) is the middle of the second bar, near the top.
    const auto at = [&](double bar, double heightFraction) {
        return pixelAt(image, r.left() + w * bar, r.bottom() - r.height() * heightFraction);
    };
    const QColor red(255, 0, 0);
    QVERIFY(sameColour(at(0.5, 0.1), red));
    // The value 1 of a maximum of 2 reaches half the height, so the probes at 0.45 and 0.55 lie on
    // either side of the bar's top.
    QVERIFY(sameColour(at(0.5, 0.45), red));
    QCOMPARE(qAlpha(at(0.5, 0.55)), 0);
    QVERIFY(sameColour(at(1.5, 0.95), red));
    QCOMPARE(qAlpha(at(2.5, 0.1)), 0);
    // Adjacent bars touch: no gap between bar 0 and bar 1 at low height (antialiased edges at
    // fractional positions leave only a lighter seam).
    for (double x = r.left() + 1; x < r.left() + 2 * w - 1; x += 1)
        QVERIFY(mostlyOpaque(pixelAt(image, x, r.bottom() - r.height() * 0.2), red));
}

void tst_BarGraph::barHeights_measuredInPixels_areProportionalToValues()
{
    Graph graph;
    graph.setSize(QSizeF(500, 400));
    graph.setBarColor(QColor(255, 0, 0));
    const std::vector<double> values {3, 37, 12, 0, 20};
    graph.setDataPoints(series(values));
    QCOMPARE(graph.maxY(), 37.0);
    const QImage image = renderDirect(graph);
    const QRectF r = graph.barRect();
    const double w = r.width() / double(values.size());
    // The last pixel row that lies wholly above the axis: for a bottom edge at 360.4 this is row
    // 359.
    const int bottom = int(std::floor(r.bottom())) - 1;
    for (size_t i = 0; i < values.size(); ++i) {
        // Count the bar's rows upward from just above the axis, in the middle of its column.
        const int x = int(r.left() + w * (double(i) + 0.5));
        int rows = 0;
        for (int y = bottom; y >= 0 && mostlyOpaque(image.pixel(x, y), QColor(255, 0, 0)); --y)
            ++rows;
        // The full bar height less the strip under the first counted row, which the loop cannot
        // see. With a bottom edge at 360.4 and counting from row 359, that strip is 360.4 - 359 -
        // 1 = 0.4 pixels.
        const double expected = r.height() * values[i] / 37.0 - (r.bottom() - bottom - 1);
        // The tolerance leaves room for the antialiased top row, which may or may not count as
        // opaque.
        QVERIFY2(qAbs(rows - expected) <= 1.5,
            qPrintable(QStringLiteral("bar %1: %2 rows, expected %3").arg(i).arg(rows).arg(expected)));
    }
}

void tst_BarGraph::narrowBars_stillOnePixelWide()
{
    Graph graph;
    graph.setSize(QSizeF(300, 200));
    graph.setBarColor(QColor(0, 0, 255));
    graph.setDataPoints(series(std::vector<double>(1000, 5.0)));
    const QImage image = renderDirect(graph);
    const QRectF r = graph.barRect();
    // The test makes sense only if a bar is narrower than one pixel.
    QVERIFY(r.width() < 1000);
    const double y = r.center().y();
    for (int x = int(std::ceil(r.left())); x < int(r.right()) - 1; ++x)
        QVERIFY2(mostlyOpaque(pixelAt(image, x, y), QColor(0, 0, 255)), qPrintable(QString::number(x)));

    // A lone bar whose rounded edges coincide is widened to one pixel instead of vanishing.
    const double w = r.width() / 1000;
    // Looks for a bar whose two edges round to the same pixel. With w = 0.25, bar 1 runs from
    // round(0.25) = 0 to round(0.5) = 1 and is skipped, while bar 2 has both edges at 1 and is
    // taken.
    size_t lone = 1;
    while (std::round(lone * w) != std::round((lone + 1) * w))
        ++lone;
    std::vector<double> values(1000, 0.0);
    values[lone] = 5.0;
    graph.setDataPoints(series(values));
    const QImage single = renderDirect(graph);
    const double x = r.left() + std::round(lone * w);
    QVERIFY(qAlpha(pixelAt(single, x, y)) > 0);
    // To the right of the lone bar nothing may be drawn: widening to one pixel must not give the
    // zero values a visible bar.
    QCOMPARE(opaquePixelsIn(single, QRect(int(x) + 3, int(r.top()), 200, int(r.height()) - 3)), 0);
}

void tst_BarGraph::denseBars_eachColumnAsTallAsItsTallestValue()
{
    Graph graph;
    graph.setSize(QSizeF(300, 200));
    graph.setBarColor(QColor(0, 0, 255));
    // A saw tooth: each pixel column holds several values, and its tallest decides its height.
    std::vector<double> values(3000);
    // 37 and 101 share no factor, so any 101 neighbouring values contain each number from 0 to 100
    // once: 0, 37, 74, 10 and so on. That fixes the maximum at 100 and makes neighbours differ
    // widely.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double((i * 37) % 101);
    graph.setDataPoints(series(values));
    QCOMPARE(graph.maxY(), 100.0);
    const QImage image = renderDirect(graph);
    const QRectF r = graph.barRect();
    const double w = r.width() / double(values.size());
    const int bottom = int(std::floor(r.bottom())) - 1;
    // The outermost columns are left out, since the plot's edges may cover them only in part.
    for (int x = int(std::ceil(r.left())) + 1; x < int(r.right()) - 1; ++x) {
        // The values whose bars start in this pixel column.
        double tallest = 0;
        // Repeats the placement expected of the graph, the left edge plus the rounded bar offset,
        // and keeps the largest value that lands in this column. A graph that drew the last value
        // or an average instead would come out too short.
        for (size_t i = 0; i < values.size(); ++i)
            if (int(std::floor(r.left() + std::round(double(i) * w))) == x)
                tallest = std::max(tallest, values[i]);
        int rows = 0;
        for (int y = bottom; y >= 0 && mostlyOpaque(image.pixel(x, y), QColor(0, 0, 255)); --y)
            ++rows;
        const double expected = r.height() * tallest / 100.0 - (r.bottom() - bottom - 1);
        QVERIFY2(qAbs(rows - expected) <= 1.5,
            qPrintable(QStringLiteral("column %1: %2 rows, expected %3").arg(x).arg(rows).arg(expected)));
    }
}

void tst_BarGraph::paint_drawsSelectionOverCachedImage()
{
    Graph graph;
    graph.setSize(QSizeF(400, 300));
    graph.setDataPoints(series({4, 8, 2, 6}));
    graph.setSelectionStart(1);
    graph.setSelectionEnd(3);
    const QRectF r = graph.barRect();
    // Maps graph values to pixels within the plot, so the probes can be given in the same units as
    // the selection from 1 to 3.
    const QMatrix4x4 map = graph.valueToPixelMap(r);
    const double y = r.center().y();

    // Before any rendering has finished the overlay alone is shown.
    QImage first = paintItem(graph);
    // The value 2 lies inside the selection and 0.5 outside it. With no cached image yet, the
    // outside stays transparent.
    QVERIFY(qAlpha(pixelAt(first, map.map(QPointF(2, 0)).x(), y)) > 0);
    QCOMPARE(qAlpha(pixelAt(first, map.map(QPointF(0.5, 0)).x(), y)), 0);
    QTRY_VERIFY(!graph.isRendering());

    // Afterwards: bars from the cache, band blended over them inside the selection only.
    const QImage second = paintItem(graph);
    const QImage background = graph.cachedImage();
    // Five pixels above the axis both probes hit a bar, so the comparison covers the band lying
    // over bar colour and not just over an empty background.
    const QPointF inside(map.map(QPointF(1.5, 0)).x(), r.bottom() - 5);
    const QPointF outside(map.map(QPointF(0.5, 0)).x(), r.bottom() - 5);
    QCOMPARE(pixelAt(second, outside), pixelAt(background, outside));
    QVERIFY(pixelAt(second, inside) != pixelAt(background, inside));

    // Without a selection the paint is the cached image alone.
    graph.setSelectionStart(GraphAxes::NoSelection);
    graph.setSelectionEnd(GraphAxes::NoSelection);
    QTRY_VERIFY(!graph.isRendering());
    const QImage plain = paintItem(graph);
    // Painting may itself start another rendering, so the cache is compared after that has ended
    // too.
    QTRY_VERIFY(!graph.isRendering());
    QCOMPARE(plain, graph.cachedImage());
}

void tst_BarGraph::backgroundRender_recomputesRangesFromData()
{
    Graph graph;
    graph.setSize(QSizeF(320, 200));
    graph.setBarColor(QColor(10, 200, 90));
    graph.setSigFigsX(0);
    graph.setDataPoints(series({3, 37, 12}));
    graph.setMaxY(100); // set by hand after the data
    paintItem(graph);
    QTRY_VERIFY(!graph.isRendering());
    // A single paint has to lead to a single background rendering.
    QCOMPARE(graph.proxies.size(), 1);

    // The proxy took the data after the axis properties and recomputed maxY = 37.
    Graph reference;
    reference.setSize(QSizeF(320, 200));
    reference.setBarColor(QColor(10, 200, 90));
    reference.setSigFigsX(0);
    reference.setDataPoints(series({3, 37, 12}));
    // In the cache the bar for 37 fills the whole height, as it does in a graph whose maxY was
    // never set by hand.
    QCOMPARE(graph.cachedImage(), renderDirect(reference));
    // The graph itself keeps its maxY of 100, so drawn directly the same bar takes up just 37 % of
    // the height.
    QVERIFY(graph.cachedImage() != renderDirect(graph));
}

QTEST_MAIN(tst_BarGraph)
#include "tst_BarGraph.moc"
