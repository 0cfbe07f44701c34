/*
 * Exercises a line graph item in two ways: by reading back its ranges, widths, points and signal
 * counts, and by rendering it to an image and probing pixels. A drawing test sets up the graph,
 * renders it, and asks the same graph for plotRect() and valueToPixelMap() to turn data values
 * into pixel positions, so probes follow the layout instead of fixed coordinates. Those two have
 * to be read after the settings that shape the layout, such as size, labels and axis pen width.
 * Tests share no graph; each builds its own, so a test that sets no colour or range relies on the
 * defaults.
 */
#include "GraphTestSupport.h"
#include "GraphicsMetaTypes.h"
#include "LabelledPoint.h"
#include "LineGraph.h"

#include <QPainterPath>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>
#include <map>

using Graph = Exposed<LineGraph>;

namespace {

// Wraps each QPointF in a QVariant, because setDataPoints() takes a QVariantList; an empty list
// gives an empty result.
QVariantList points(std::initializer_list<QPointF> list)
{
    QVariantList v;
    for (const QPointF &p : list)
        v.append(QVariant(p));
    return v;
}

// A graph without labels, so that only the axes and the data are drawn.
void quiet(LineGraph &graph)
{
    // The dense-series test paints its reference image at this same 400 by 300, so the two sizes
    // have to change together.
    graph.setSize(QSizeF(400, 300));
    graph.setDrawLabelX(false);
    graph.setDrawLabelY(false);
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its rows by name: X_data() fills
// the table and X() then runs once per row. Renaming one of a pair without the other breaks the
// link.
class tst_LineGraph : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before the first test, so the registration is in place for
    // all of them.
    void initTestCase() { registerGraphicsMetaTypes(); }
    void autoYRange_addsOnePercentMargin_data();
    void autoYRange_addsOnePercentMargin();
    void autoXRange_data();
    void autoXRange();
    void autoRanges_onlyWithTheirFlags();
    void dataPoints_convertAndAlwaysNotify();
    void labelledPoints_areCopiedOwnedAndFiltered();
    void labelledPoint_settersCompareWithTolerance();
    void widths_automaticAndReset();
    void line_drawnBetweenPointsInLineColour();
    void fill_onlyWithVisibleFillColour();
    void fixedWidthXSteps_plotsByIndex();
    void denseSeries_reachesTheSameHighsAndLowsAsEveryPoint_data();
    void denseSeries_reachesTheSameHighsAndLowsAsEveryPoint();
    void onePoint_noLineButMarkedPoints();
    void noPoints_noMarkedPoints();
    void markers_solidCircleAndCaption();
    void flag_isTintedAndStandsOnPoint();
    void backgroundRender_proxyKeepsVisibleRanges();
};

// The margin is one percent of the span between lowest and highest y. For 2 and 4 the span is 2,
// so 0.02 is added at both ends, giving 1.98 to 4.02; for -3 and -5 it gives -5.02 to -2.98.
void tst_LineGraph::autoYRange_addsOnePercentMargin_data()
{
    QTest::addColumn<QVariantList>("data");
    QTest::addColumn<double>("minY");
    QTest::addColumn<double>("maxY");
    QTest::newRow("2 and 4") << points({{0, 2}, {1, 4}}) << 1.98 << 4.02;
    // A constant series has no span to take a percentage of. The range expected then is 0 to 1
    // with a margin of 0.01, whatever the constant is, and the same as without data.
    QTest::newRow("constant") << points({{0, 3}, {1, 3}, {2, 3}}) << -0.01 << 1.01;
    QTest::newRow("empty") << QVariantList() << -0.01 << 1.01;
    QTest::newRow("negative") << points({{0, -3}, {1, -5}}) << -5.02 << -2.98;
}

void tst_LineGraph::autoYRange_addsOnePercentMargin()
{
    QFETCH(QVariantList, data);
    LineGraph graph;
    // The flag goes on before the data, because the range is computed when data arrive and not
    // when the flag is switched.
    graph.setAutoUpdateYAxis(true);
    graph.setMinY(100); // so that the empty case is seen to change
    graph.setDataPoints(data);
    QTEST(graph.minY(), "minY");
    QTEST(graph.maxY(), "maxY");
}

// With fixed steps the largest x is the last index, count - 1, so 10 points give 9 and xScale has
// no influence. Without them it is the largest x in the data: 4 points at 2.5 apart end at 7.5.
void tst_LineGraph::autoXRange_data()
{
    QTest::addColumn<bool>("fixedSteps");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("maxX");
    // x of point i is i * xScale
    QTest::newRow("steps 10 points") << true << 10 << 5.0 << 9.0;
    QTest::newRow("steps 3 points") << true << 3 << 5.0 << 2.0;
    QTest::newRow("steps 2 points") << true << 2 << 5.0 << 1.0;
    // With no points count - 1 would be -1; the expected end falls back to 1.
    QTest::newRow("steps none") << true << 0 << 5.0 << 1.0;
    QTest::newRow("largest x") << false << 4 << 2.5 << 7.5;
    // The largest x is 3e-9, too small for a usable range, so 1 is expected instead.
    QTest::newRow("tiny x") << false << 4 << 1e-9 << 1.0;
    // The x values are 0, -3, -6 and -9. Their largest is 0, which also leads to the fallback of
    // 1.
    QTest::newRow("negative x") << false << 4 << -3.0 << 1.0;
    QTest::newRow("empty") << false << 0 << 1.0 << 1.0;
}

void tst_LineGraph::autoXRange()
{
    QFETCH(bool, fixedSteps);
    QFETCH(int, count);
    QFETCH(double, xScale);
    std::vector<QPointF> data;
    for (int i = 0; i < count; ++i)
        data.emplace_back(i * xScale, i);
    LineGraph graph;
    // Neither 55 nor -4 is a default or an expected result, so a maxX left alone or a minX
    // overwritten would show.
    graph.setMaxX(55);
    graph.setMinX(-4);
    graph.setFixedWidthXSteps(fixedSteps);
    graph.setAutoUpdateXAxis(true);
    graph.setDataPointsNative(data);
    QTEST(graph.maxX(), "maxX");
    QCOMPARE(graph.minX(), -4.0); // never touched
}

void tst_LineGraph::autoRanges_onlyWithTheirFlags()
{
    LineGraph graph;
    graph.setDataPoints(points({{0, 2}, {8, 4}}));
    // The data reach x = 8 and y = 4, but with both flags off the ranges keep their default end of
    // 1.
    QCOMPARE(graph.maxX(), 1.0);
    QCOMPARE(graph.maxY(), 1.0);
    // Switching a flag on recomputes nothing by itself.
    graph.setAutoUpdateXAxis(true);
    graph.setAutoUpdateYAxis(true);
    QCOMPARE(graph.maxX(), 1.0);
    QCOMPARE(graph.maxY(), 1.0);
    // The one-off computations run regardless of the flags.
    LineGraph manual;
    manual.setDataPoints(points({{0, 2}, {8, 4}}));
    manual.autoUpdateXAxisNow();
    manual.autoUpdateYAxisNow();
    // The X range ends exactly at the largest x, while the Y range gets its margin: 2 - 0.02 =
    // 1.98.
    QCOMPARE(manual.maxX(), 8.0);
    QCOMPARE(manual.minY(), 1.98);
}

// Checks the conversion from QVariant in both directions and when the change signal is sent:
// setting the same list again still notifies, while clearing an empty list does not.
void tst_LineGraph::dataPoints_convertAndAlwaysNotify()
{
    LineGraph graph;
    QSignalSpy spy(&graph, &LineGraph::dataPointsChanged);
    const QVariantList in {
        QVariant(QPointF(1.5, 2)), QVariant(QStringLiteral("no point")), QVariant(QPoint(3, 4))};
    graph.setDataPoints(in);
    graph.setDataPoints(in);
    QCOMPARE(spy.count(), 2);
    // An entry that is no point becomes (0, 0) instead of being dropped, so later points keep
    // their index; a QPoint is converted to QPointF.
    const std::vector<QPointF> expected {{1.5, 2}, {0, 0}, {3, 4}};
    QCOMPARE(graph.dataPointsNative(), expected);
    const QVariantList out = graph.dataPoints();
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.at(2).toPointF(), QPointF(3, 4));

    graph.setDataPointsNative({{7, 8}});
    QCOMPARE(spy.count(), 3);
    graph.clearDataPoints();
    graph.clearDataPoints(); // already empty: silent
    // Two calls with the list, one native call and the first clear make four.
    QCOMPARE(spy.count(), 4);
    QVERIFY(graph.dataPoints().isEmpty());
}

// The graph keeps its own copies of the labelled points, which is why the tests can pass addresses
// of local objects. The checks cover the copied properties, who deletes the copies, and what
// happens to entries of another type.
void tst_LineGraph::labelledPoints_areCopiedOwnedAndFiltered()
{
    QQmlEngine engine; // ownership is a property of the declarative engine
    LabelledPoint a;
    a.setPoint(QPointF(1, 2));
    a.setText(QStringLiteral("Start"));
    a.setValueText(QStringLiteral("12 rpm"));
    a.setPointType(LabelledPoint::PointType_Flag);
    a.setLabelBelow(false);
    QObject notAPoint;
    LabelledPoint b;

    LineGraph graph;
    QSignalSpy spy(&graph, &LineGraph::labelledPointsChanged);
    // The plain QObject in the middle is skipped without an error, so three entries give two
    // copies.
    graph.setLabelledPoints({&a, &notAPoint, &b});
    QCOMPARE(spy.count(), 1);
    QList<QObject *> copies = graph.labelledPoints();
    QCOMPARE(copies.size(), 2);
    auto *copy = qobject_cast<LabelledPoint *>(copies.at(0));
    QVERIFY(copy && copy != &a);
    QVERIFY(copy->parent() == nullptr);
    // A QObject without a parent can come under the QML garbage collector. Explicit C++ ownership
    // rules that out and leaves deletion to the graph, which the QPointer checks below confirm.
    QCOMPARE(QQmlEngine::objectOwnership(copy), QQmlEngine::CppOwnership);
    QCOMPARE(copy->point(), QPointF(1, 2));
    QCOMPARE(copy->text(), QStringLiteral("Start"));
    QCOMPARE(copy->valueText(), QStringLiteral("12 rpm"));
    QCOMPARE(copy->pointType(), LabelledPoint::PointType_Flag);
    QCOMPARE(copy->labelBelow(), false);

    // Later changes to the originals do not reach the graph.
    a.setText(QStringLiteral("changed"));
    QCOMPARE(copy->text(), QStringLiteral("Start"));

    // Handing the graph its own copies back replaces them with fresh copies.
    QPointer<QObject> old = copies.at(0);
    // The argument holds the very objects that this call replaces, so their contents must be
    // copied before they are deleted; the text "Start" surviving shows that order. Afterwards copy
    // points to a deleted object and must not be used.
    graph.setLabelledPoints(copies);
    QVERIFY(old.isNull());
    QCOMPARE(graph.labelledPoints().size(), 2);
    QCOMPARE(qobject_cast<LabelledPoint *>(graph.labelledPoints().at(0))->text(), QStringLiteral("Start"));
    QCOMPARE(spy.count(), 2);

    old = graph.labelledPoints().at(0);
    graph.clearLabelledPoints();
    graph.clearLabelledPoints();
    // Two calls that set points and the first clear; the second clear finds nothing to remove and
    // stays silent.
    QCOMPARE(spy.count(), 3);
    QVERIFY(old.isNull());
    QVERIFY(graph.labelledPoints().isEmpty());
}

// Setters skip the signal for differences of rounding size. The second call moves x by 1e-7, which
// is a relative change of only 1e-13, and y by 1e-13 from zero, where a purely relative comparison
// would report a change. The third moves y to 1e-11, which counts.
void tst_LineGraph::labelledPoint_settersCompareWithTolerance()
{
    LabelledPoint p;
    QSignalSpy spy(&p, &LabelledPoint::pointChanged);
    p.setPoint(QPointF(1e6, 0));
    p.setPoint(QPointF(1e6 * (1 + 1e-13), 1e-13)); // within tolerance, also near zero
    QCOMPARE(spy.count(), 1);
    p.setPoint(QPointF(1e6, 1e-11));
    QCOMPARE(spy.count(), 2);

    QSignalSpy type(&p, &LabelledPoint::pointTypeChanged);
    // A new point is already solid, so this sets the value it has and must not notify.
    p.setPointType(LabelledPoint::PointType_Solid);
    QCOMPARE(type.count(), 0);
    p.setPointType(LabelledPoint::PointType_Circle);
    QCOMPARE(type.count(), 1);
    // The first index picks the emission, the second its argument: the signal carries the new
    // type.
    QCOMPARE(type.at(0).at(0).value<LabelledPoint::PointType>(), LabelledPoint::PointType_Circle);
}

// Unset widths follow from the size: 3.75 is 0.015 x 250, and the dot is 2.5 times the line,
// 9.375. Setting the line width to 2 therefore moves the automatic dot width to 5 as well.
void tst_LineGraph::widths_automaticAndReset()
{
    LineGraph graph;
    graph.setSize(QSizeF(400, 200)); // size reference 250
    QCOMPARE(graph.effectiveLineWidth(), 3.75);
    QCOMPARE(graph.effectiveDotWidth(), 9.375);
    graph.setLineWidth(2);
    QCOMPARE(graph.effectiveDotWidth(), 5.0);
    QSignalSpy spy(&graph, &LineGraph::dotWidthChanged);
    graph.setDotWidth(7);
    QCOMPARE(graph.effectiveDotWidth(), 7.0);
    graph.resetDotWidth();
    graph.resetDotWidth();
    // One signal for setting 7 and one for the first reset; the second reset changes nothing.
    QCOMPARE(spy.count(), 2);
    // The stored value -1 stands for automatic. The width used for drawing has to be read from
    // effectiveDotWidth(), which is 2.5 x 2 again.
    QCOMPARE(graph.dotWidth(), -1.0);
    QCOMPARE(graph.effectiveDotWidth(), 5.0);
    graph.resetLineWidth();
    QCOMPARE(graph.lineWidth(), -1.0);
    QCOMPARE(graph.pointCaptionFont().pixelSize(), 10); // 0.025 x 250 = 6, raised to 10
    QCOMPARE(graph.pointCaptionFont().weight(), 63);
}

void tst_LineGraph::line_drawnBetweenPointsInLineColour()
{
    Graph graph;
    quiet(graph);
    graph.setLineWidth(3);
    graph.setDataPoints(points({{0, 0.5}, {1, 0.5}}));
    const QImage image = renderDirect(graph);
    const QRectF r = graph.plotRect();
    // The map turns data values into pixels, so (0.5, 0.5) is the middle of the horizontal line
    // under the default ranges of 0 to 1.
    const QPointF mid = graph.valueToPixelMap(r).map(QPointF(0.5, 0.5));
    QVERIFY(sameColour(pixelAt(image, mid), QColor(0, 255, 0)));
    // A 3-pixel pen reaches 1.5 pixels to either side, so 10 pixels away the image must still be
    // transparent.
    QCOMPARE(qAlpha(pixelAt(image, mid + QPoint(0, 10))), 0);
    QCOMPARE(qAlpha(pixelAt(image, mid - QPoint(0, 10))), 0);

    // Data beyond the range is clipped to the plot and never covers the axis lines.
    graph.setDataPoints(points({{0, 0}, {1, 0}}));
    graph.setAxisPenWidth(6);
    const QImage onAxis = renderDirect(graph);
    // The rectangle is read again because the axis pen width has changed since r was taken.
    const QRectF r2 = graph.plotRect();
    QVERIFY(sameColour(pixelAt(onAxis, int(r2.center().x()), int(r2.bottom())), Qt::white));
    graph.setDataPoints(points({{0, 2}, {1, 2}}));
    // The line at y = 2 lies above the range. The area tested starts 4 pixels right of the left
    // axis and stops 4 above the bottom one, which keeps the axis lines out of the count.
    QCOMPARE(opaquePixelsIn(renderDirect(graph), QRect(int(r2.left()) + 4, 0, 400, int(r2.bottom()) - 4)), 0);
}

void tst_LineGraph::fill_onlyWithVisibleFillColour()
{
    Graph graph;
    quiet(graph);
    graph.setLineWidth(2);
    graph.setDataPoints(points({{0, 0.8}, {1, 0.8}}));
    const QRectF r = graph.plotRect();
    // The line runs at 0.8, so 0.4 lies well inside the area under it and 0.95, used further down,
    // lies above it.
    const QPointF below = graph.valueToPixelMap(r).map(QPointF(0.5, 0.4));

    // A fill colour with alpha 0 counts as no fill, whatever its blue value.
    graph.setFillColor(QColor(0, 0, 255, 0));
    QCOMPARE(qAlpha(pixelAt(renderDirect(graph), below)), 0);
    graph.setFillColor(QColor(0, 0, 255, 255));
    QVERIFY(sameColour(pixelAt(renderDirect(graph), below), QColor(0, 0, 255)));
    // Above the line stays clear.
    const QPointF above = graph.valueToPixelMap(r).map(QPointF(0.5, 0.95));
    QCOMPARE(qAlpha(pixelAt(renderDirect(graph), above)), 0);
}

void tst_LineGraph::fixedWidthXSteps_plotsByIndex()
{
    Graph graph;
    quiet(graph);
    graph.setLineWidth(3);
    graph.setFixedWidthXSteps(true);
    graph.setAutoUpdateXAxis(true);
    // x values are ignored: index 0..2 over maxX = 2
    graph.setDataPoints(points({{100, 0.2}, {-50, 0.2}, {7, 0.8}}));
    QCOMPARE(graph.maxX(), 2.0);
    const QImage image = renderDirect(graph);
    const QMatrix4x4 map = graph.valueToPixelMap(graph.plotRect());
    // The first probe lies on the flat stretch from index 0 to 1 at y = 0.2. The second is the
    // midpoint of the rise from (1, 0.2) to (2, 0.8), which is (1.5, 0.5).
    QVERIFY(sameColour(pixelAt(image, map.map(QPointF(0.5, 0.2))), QColor(0, 255, 0)));
    QVERIFY(sameColour(pixelAt(image, map.map(QPointF(1.5, 0.5))), QColor(0, 255, 0)));
}

void tst_LineGraph::denseSeries_reachesTheSameHighsAndLowsAsEveryPoint_data()
{
    QTest::addColumn<QColor>("lineColor");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<int>("lineWidth");
    QTest::newRow("opaque") << QColor(0, 255, 0) << false << 3;
    // An alpha of 128 is well above the limit of 40 in extent() below, so the same check works for
    // this row.
    QTest::newRow("translucent") << QColor(0, 255, 0, 128) << false << 3;
    QTest::newRow("mirrored x") << QColor(0, 255, 0) << true << 3;
    // A wide opaque pen over dense data is filled as one band.
    QTest::newRow("opaque, wide pen") << QColor(0, 255, 0) << false << 12;
    QTest::newRow("opaque, wide pen, mirrored x") << QColor(0, 255, 0) << true << 12;
}

// Many points per pixel column: the picture must still show every peak and trough, as a stroke
// through every single point does.
void tst_LineGraph::denseSeries_reachesTheSameHighsAndLowsAsEveryPoint()
{
    QFETCH(QColor, lineColor);
    QFETCH(bool, mirrored);
    QFETCH(int, lineWidth);
    Graph graph;
    quiet(graph);
    graph.setLineWidth(lineWidth);
    graph.setLineColor(lineColor);
    std::vector<QPointF> data;
    // A fixed seed makes the series the same on every run. The unsigned arithmetic wraps at 32
    // bits, which is well defined.
    uint32_t noise = 7;
    for (int i = 0; i < 6000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The top byte of the noise adds 0 to 0.1 to a wave between 0.2 and 0.8. All values thus
        // stay between 0.2 and 0.9, inside the default Y range, and no peak is cut off.
        data.emplace_back(i, 0.5 + 0.3 * std::sin(i / 500.0) + 0.1 * double(noise >> 24) / 255.0);
    }
    graph.setDataPointsNative(data);
    // Exchanging the two ends makes x run from right to left, so the points arrive in descending
    // pixel columns.
    graph.setMinX(mirrored ? 5999 : 0);
    graph.setMaxX(mirrored ? 0 : 5999);
    const QImage image = renderDirect(graph);

    // The same stroke through every point, drawn here.
    QImage reference = transparentImage(400, 300, GraphAxes::BackgroundFormat);
    {
        const QRectF r = graph.plotRect();
        const QMatrix4x4 map = graph.valueToPixelMap(r);
        QPainterPath path;
        path.moveTo(map.map(data.front()));
        for (const QPointF &p : data)
            path.lineTo(map.map(p));
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The stroke is cut one pixel in from the left and one up from the bottom; extent()
        // likewise ends its scan one row before the bottom.
        painter.setClipRect(r.adjusted(1, 0, 0, -1));
        painter.setPen(QPen(lineColor, lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(path);
    }
    const QRectF r = graph.plotRect();
    // Returns the first and last inked row of a pixel column, or -1 for both if there is none. The
    // faint edge of the antialiasing is left out by the alpha limit. A blank column cannot pass
    // the check further down: its bottom of -1 lies above the lowest data point.
    const auto extent = [&](const QImage &picture, int x) {
        int top = -1;
        int bottom = -1;
        for (int y = int(r.top()); y < int(r.bottom()) - 1; ++y) {
            if (qGreen(pixelAt(picture, x, y)) > 200 && qAlpha(pixelAt(picture, x, y)) > 40) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        return std::make_pair(top, bottom);
    };
    // The highest and lowest point of each pixel column must be inked; the outline elsewhere may
    // differ from the stroke through every point only in the antialiased fringe where the pen's
    // round end reaches into a neighbouring column (a few pixels at most for this pen).
    const QMatrix4x4 map = graph.valueToPixelMap(r);
    std::map<int, std::pair<double, double>> columns; // pixel column -> highest, lowest y
    for (const QPointF &p : data) {
        const QPointF m = map.map(p);
        // emplace() leaves an existing entry alone and returns it, so the first point of a column
        // sets both ends and later ones widen them. Pixel y grows downward, hence the highest
        // point has the smallest y.
        auto it = columns.emplace(int(std::floor(m.x())), std::make_pair(m.y(), m.y())).first;
        it->second.first = std::min(it->second.first, m.y());
        it->second.second = std::max(it->second.second, m.y());
    }
    // Three columns at either side are skipped, where the clip and the left axis line affect the
    // picture. In between, 6000 points over fewer than 400 columns put about 15 or more into each,
    // so at(x) finds an entry.
    for (int x = int(r.left()) + 3; x < int(r.right()) - 3; ++x) {
        const auto drawn = extent(image, x);
        const auto expected = extent(reference, x);
        const auto data = columns.at(x);
        // (A bevel join at a sharp spike ends at the spike's tip.)
        QVERIFY2(drawn.first <= data.first + 2 && drawn.second >= data.second - 2,
            qPrintable(QStringLiteral("column %1: %2..%3 misses %4..%5 (%6..%7)")
                           .arg(x)
                           .arg(drawn.first)
                           .arg(drawn.second)
                           .arg(data.first)
                           .arg(data.second)
                           .arg(expected.first)
                           .arg(expected.second)));
        // A wide pen's round join at a sharp spike reaches up to its half-width beyond a bevel.
        const int slack = std::max(6, lineWidth / 2 + 1);
        // The 3-pixel pen gets a slack of 6, and the 12-pixel pen gets 12 / 2 + 1 = 7.
        QVERIFY2(qAbs(drawn.first - expected.first) <= slack && qAbs(drawn.second - expected.second) <= slack,
            qPrintable(QStringLiteral("column %1: %2..%3, expected %4..%5")
                           .arg(x)
                           .arg(drawn.first)
                           .arg(drawn.second)
                           .arg(expected.first)
                           .arg(expected.second)));
    }
}

// A line needs two points, but a single one is enough for the labelled points to be drawn; the
// next test shows that none at all hides them too.
void tst_LineGraph::onePoint_noLineButMarkedPoints()
{
    Graph graph;
    quiet(graph);
    graph.setDotWidth(10);
    graph.setDataPoints(points({{0.3, 0.3}}));
    LabelledPoint marker;
    marker.setPoint(QPointF(0.6, 0.6));
    graph.setLabelledPoints({&marker});
    const QImage image = renderDirect(graph);
    const QPointF p = graph.valueToPixelMap(graph.plotRect()).map(QPointF(0.6, 0.6));
    QVERIFY(sameColour(pixelAt(image, p), Qt::white));
    // Only the dot: nothing at the lone data point, no green anywhere.
    const QPointF lone = graph.valueToPixelMap(graph.plotRect()).map(QPointF(0.3, 0.3));
    QCOMPARE(qAlpha(pixelAt(image, lone)), 0);
    // The white dot and transparent pixels have equal red and green, whereas the default line
    // colour has green without red, so any trace of a line would fail here.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(qGreen(pixelAt(image, x, y)) == qRed(pixelAt(image, x, y)));
}

void tst_LineGraph::noPoints_noMarkedPoints()
{
    Graph graph;
    quiet(graph);
    graph.setDotWidth(10);
    LabelledPoint marker;
    marker.setPoint(QPointF(0.6, 0.6));
    graph.setLabelledPoints({&marker});
    const QImage image = renderDirect(graph);
    const QPointF p = graph.valueToPixelMap(graph.plotRect()).map(QPointF(0.6, 0.6));
    // This is the position at which the previous test finds the white dot.
    QCOMPARE(qAlpha(pixelAt(image, p)), 0);
}

void tst_LineGraph::markers_solidCircleAndCaption()
{
    Graph graph;
    quiet(graph);
    graph.setLineColor(QColor(0, 255, 0, 0)); // invisible line
    graph.setDotWidth(20);
    graph.setDotColor(QColor(255, 0, 0));
    // The data are needed although their line is invisible, because labelled points are not drawn
    // without any.
    graph.setDataPoints(points({{0, 0}, {1, 1}}));
    const QRectF r = graph.plotRect();
    const QMatrix4x4 map = graph.valueToPixelMap(r);
    const int h = int(r.height());

    LabelledPoint solid;
    solid.setPoint(QPointF(0.25, 0.5));
    LabelledPoint ring;
    ring.setPoint(QPointF(0.75, 0.5));
    ring.setPointType(LabelledPoint::PointType_Circle);
    graph.setLabelledPoints({&solid, &ring});
    QImage image = renderDirect(graph);
    const QPointF s = map.map(solid.point());
    const QPointF c = map.map(ring.point());
    QVERIFY(sameColour(pixelAt(image, s), QColor(255, 0, 0)));
    QVERIFY(sameColour(pixelAt(image, c), QColor(0x5d, 0x5d, 0x5d)));
    // The dot has a radius of 10, so 8 pixels from the centre is still on the coloured rim around
    // the grey middle.
    QVERIFY(sameColour(pixelAt(image, c + QPoint(8, 0)), QColor(255, 0, 0)));
    // No caption: no leader line below.
    QCOMPARE(opaquePixelsIn(image, QRect(int(s.x()) - 1, int(s.y()) + 12, 3, int(0.2 * h))), 0);

    // A caption below: leader line and text under the point.
    solid.setText(QStringLiteral("Peak"));
    // The graph holds copies, so a change to solid shows only after it is handed over again. The
    // same goes for the later changes.
    graph.setLabelledPoints({&solid});
    image = renderDirect(graph);
    // Caption distances scale with the plot height: at 0.08 of it the probe meets the leader line,
    // before the text begins at about 0.115.
    QVERIFY(colourNear(image, s.x(), s.y() + 0.08 * h, Qt::white));
    const int captionTop = int(s.y() + 0.115 * h);
    QVERIFY(opaquePixelsIn(image, QRect(int(s.x()) - 20, captionTop, 40, 12)) > 0);
    // One line only: nothing where a value line would go.
    QCOMPARE(opaquePixelsIn(image, QRect(int(s.x()) - 20, captionTop + 15, 40, 20)), 0);

    // With a value text, a second line in the marker colour.
    solid.setValueText(QStringLiteral("42"));
    graph.setLabelledPoints({&solid});
    image = renderDirect(graph);
    // Glyph edges are blended, so one clearly red pixel in the area of the second line is enough.
    // The limit on green keeps the white caption from counting.
    bool redText = false;
    for (int y = captionTop + 15; y < captionTop + 30; ++y)
        for (int x = int(s.x()) - 20; x < int(s.x()) + 20; ++x)
            redText |= qAlpha(pixelAt(image, x, y)) > 100 && qRed(pixelAt(image, x, y)) > 200
                && qGreen(pixelAt(image, x, y)) < 50;
    QVERIFY(redText);

    // Above the point instead.
    solid.setLabelBelow(false);
    solid.setValueText(QString());
    graph.setLabelledPoints({&solid});
    image = renderDirect(graph);
    QVERIFY(colourNear(image, s.x(), s.y() - 0.08 * h, Qt::white));
    // Above the point the text ends at 0.115 of the height, so the 12 rows tested reach upward
    // from there.
    QVERIFY(opaquePixelsIn(image, QRect(int(s.x()) - 20, int(s.y() - 0.115 * h) - 12, 40, 12)) > 0);
    QCOMPARE(opaquePixelsIn(image, QRect(int(s.x()) - 20, int(s.y()) + 12, 40, int(0.3 * h))), 0);
}

void tst_LineGraph::flag_isTintedAndStandsOnPoint()
{
    Graph graph;
    quiet(graph);
    graph.setLineColor(QColor(0, 255, 0, 0));
    graph.setDotWidth(20); // flag 30 pixels high
    graph.setDotColor(QColor(0, 0, 255));
    graph.setDataPoints(points({{0, 0}, {1, 1}}));
    LabelledPoint flag;
    // The data line would pass (0.5, 0.5), so the flag at 0.3 stands clear of it.
    flag.setPoint(QPointF(0.5, 0.3));
    flag.setPointType(LabelledPoint::PointType_Flag);
    graph.setLabelledPoints({&flag});
    const QPointF p = graph.valueToPixelMap(graph.plotRect()).map(flag.point());

    QImage image = renderDirect(graph);
    // The pole above the dot, the cloth to its right at the top, nothing to its left.
    QVERIFY(sameColour(pixelAt(image, p.x(), p.y() - 14), QColor(0, 0, 255), 40));
    // At 24 of the 30 pixels up, the probe is in the cloth near the top. The same height on the
    // left must be empty, and 32 pixels up is already past the tip.
    QVERIFY(sameColour(pixelAt(image, p.x() + 5, p.y() - 24), QColor(0, 0, 255)));
    QCOMPARE(qAlpha(pixelAt(image, p.x() - 5, p.y() - 24)), 0);
    QCOMPARE(qAlpha(pixelAt(image, p.x(), p.y() - 32)), 0);

    // A new marker colour retints the flag.
    graph.setDotColor(QColor(255, 128, 0));
    // The flag has been drawn in blue once by now, so this would fail if that tinted picture were
    // used again.
    image = renderDirect(graph);
    QVERIFY(sameColour(pixelAt(image, p.x() + 5, p.y() - 24), QColor(255, 128, 0)));
}

// paint() renders in the background through a proxy, and its image must equal a direct rendering.
// The automatic ranges from the data would be 0.98 to 3.02 for y and up to 5 for x. If the proxy
// computed them afresh, it would lose the -2 and 8 set by hand and the images would differ.
void tst_LineGraph::backgroundRender_proxyKeepsVisibleRanges()
{
    Graph graph;
    graph.setSize(QSizeF(320, 200));
    graph.setAutoUpdateXAxis(true);
    graph.setAutoUpdateYAxis(true);
    graph.setFillColor(QColor(20, 40, 200, 128));
    graph.setLineColor(QColor(200, 200, 0));
    graph.setDataPoints(points({{0, 1}, {2, 3}, {5, 2}}));
    // Ranges set by hand after the data stay in force in the background copy.
    graph.setMinY(-2);
    graph.setMaxX(8);
    LabelledPoint marker;
    marker.setPoint(QPointF(2, 3));
    marker.setText(QStringLiteral("top"));
    marker.setPointType(LabelledPoint::PointType_Flag);
    graph.setLabelledPoints({&marker});

    // The picture painted here is not examined; the call to paint() is what starts the rendering.
    QImage sink = transparentImage(320, 200);
    QPainter painter(&sink);
    graph.paint(&painter);
    painter.end();
    // QTRY_VERIFY keeps processing events while it waits, so the background result can be
    // delivered; the cached image may be read only after that.
    QTRY_VERIFY(!graph.isRendering());
    QCOMPARE(graph.proxies.size(), 1);
    QCOMPARE(graph.cachedImage(), renderDirect(graph));
    // Two blank images would also be equal, so this makes sure that something was drawn.
    QVERIFY(opaquePixelsIn(graph.cachedImage(), graph.plotRect().toRect()) > 100);
}

// Supplies main() with the application object the rendering and event handling need. As the class
// with Q_OBJECT is defined in a source file, its moc output is included after it.
QTEST_MAIN(tst_LineGraph)
#include "tst_LineGraph.moc"
