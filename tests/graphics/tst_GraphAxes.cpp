/*
 * Tests the axis item from its geometry up to its threaded drawing. The first tests check sizes,
 * margins and the value-to-pixel map, and later ones use that map and the plot rectangle to decide
 * where to probe rendered images or recorded texts. The selection tests feed in mouse input, first
 * by direct calls and then through a window. The last group follows a paint: it clears the dirty
 * flag, starts a proxy that renders in the background, and shows the finished image at a later
 * paint. Those tests need the event loop to run before a result arrives, hence the QTRY checks.
 */
#include "GraphAxes.h"
#include "GraphTestSupport.h"
#include "PaintRecorder.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <thread>

using Axes = Exposed<GraphAxes>;

// Each test builds its own item and the class has no members, so the tests do not depend on their
// order.
class tst_GraphAxes : public QObject {
    Q_OBJECT

private slots:
    void automaticSizes_followSizeReference_data();
    void automaticSizes_followSizeReference();
    void plotRect_marginsPaddingAndMinimums();
    void valueToPixelMap_mapsRangeOntoRect();
    void valueToPixelMap_degenerateRectOrSpan_mapsToOrigin();
    void xValueAt_roundsAndClamps_data();
    void xValueAt_roundsAndClamps();
    void rangeLabels_formatFixedDecimals();
    void defaults_drawAxesAndLabelsOnly();
    void defaults_rangeLabelsReadZeroAndOneAtAxisEnds();
    void shortPlot_showsOnlyTheTopYLabel_data();
    void shortPlot_showsOnlyTheTopYLabel();
    void axisLines_runWhereTheMapPutsTheRange_data();
    void axisLines_runWhereTheMapPutsTheRange();
    void ticks_followAnimationFraction();
    void customXLabels_needTwoEntries();
    void setters_compareAndAlwaysNotifyWhereIntended();
    void updateInterval_startsTimerThatInvalidates();
    void hoverAndDrag_makeCursorThenRange();
    void rightPress_cancelsRangeAndResumesHover();
    void selectionDisabled_inputChangesNothing();
    void windowMouseEvents_hoverDragAndRightPress();
    void hasRangeSelection_relativeEquality_data();
    void hasRangeSelection_relativeEquality();
    void selectionOverlay_lineForCursorBandForRange();
    void backgroundRender_copiesPropertiesAndMatchesDirectRender();
    void backgroundRender_oneInFlight_nextAfterInvalidation();
    void backgroundRender_proxyIsDisposedAfterItsTask();
    void backgroundRender_itemDestroyedWhileRendering_isSafe();
    void resize_showsOldImageStretchedUntilNewArrives();
    void paintOnRenderThread_startsRenderOnItemThread();
};

// The reference is the smaller of the width and 1.25 times the height: 1000 x 400 gives min(1000,
// 500) = 500, and 100 x 60 gives min(100, 75) = 75.
void tst_GraphAxes::automaticSizes_followSizeReference_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("sizeReference");
    QTest::addColumn<double>("penWidth");
    QTest::addColumn<int>("halfTick");
    QTest::addColumn<int>("titlePx");
    QTest::addColumn<int>("rangePx");

    // width limited: 1000 x 1000 -> 1000; height limited: 1000 x 400 -> 500
    QTest::newRow("wide") << QSizeF(1000, 400) << 500.0 << 1.0 << 4 << 27 << 15;
    // The rows fit a pen of 0.002, a half tick of 0.008 and a range font of 0.03 times the
    // reference. The title fits 0.055 with the fraction cut off: 27.5 becomes 27.
    QTest::newRow("square") << QSizeF(1000, 1000) << 1000.0 << 2.0 << 8 << 55 << 30;
    // small items: both fonts are raised to 10 pixels
    QTest::newRow("small") << QSizeF(100, 60) << 75.0 << 0.15 << 1 << 10 << 10;
}

void tst_GraphAxes::automaticSizes_followSizeReference()
{
    QFETCH(QSizeF, size);
    Axes axes;
    axes.setSize(size);
    QFETCH(double, sizeReference);
    QFETCH(double, penWidth);
    QFETCH(int, rangePx);
    QCOMPARE(axes.sizeReference(), sizeReference);
    QVERIFY(qFuzzyCompare(axes.effectiveAxisPenWidth(), penWidth));
    QTEST(axes.halfTickLength(), "halfTick");
    QTEST(axes.axisTitleFont().pixelSize(), "titlePx");
    QTEST(axes.rangeLabelFont().pixelSize(), "rangePx");
    QCOMPARE(GraphAxes().fontName(), QStringLiteral("Arial")); // the program's default
    QCOMPARE(axes.axisTitleFont().family(), shippedFontFamily());
    QCOMPARE(QFontInfo(axes.axisTitleFont()).family(), shippedFontFamily()); // resolved to it, too

    // Explicit sizes win; pixel sizes up to the automatic thresholds do not.
    axes.setAxisPenWidth(0);
    axes.setTickLength(9);
    // Zero is an explicit width, not a request for the automatic one, which is stored as -1.
    QCOMPARE(axes.effectiveAxisPenWidth(), 0.0);
    QCOMPARE(axes.halfTickLength(), 5); // 4.5 rounds away from zero
    // A title size that is too small is raised to 10 and does not fall back to the automatic size,
    // which would be 27 in the wide row.
    axes.setLabelPixelSize(4);
    QCOMPARE(axes.axisTitleFont().pixelSize(), 10);
    axes.setLabelPixelSize(21);
    QCOMPARE(axes.axisTitleFont().pixelSize(), 21);
    // The range font behaves differently: at 10 it still uses the automatic size of the row, and
    // 11 is taken as given.
    axes.setRangeLabelPixelSize(10);
    QCOMPARE(axes.rangeLabelFont().pixelSize(), rangePx);
    axes.setRangeLabelPixelSize(11);
    QCOMPARE(axes.rangeLabelFont().pixelSize(), 11);
}

void tst_GraphAxes::plotRect_marginsPaddingAndMinimums()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    // The order is left, right, top, bottom, as the expected rectangle below shows.
    const std::array<int, 4> m = axes.labelMargins();
    // Labels need room on the left (Y range labels) and below (X range labels).
    QVERIFY(m[0] > 0);
    QVERIFY(m[3] > 0);
    const QRectF plain = axes.plotRect();
    QCOMPARE(plain, QRectF(m[0], m[2], 400 - m[0] - m[1], 300 - m[2] - m[3]));

    axes.setPadding(7);
    // Padding comes on top of the label margins, on all four sides.
    QCOMPARE(axes.plotRect(), plain.adjusted(7, 7, -7, -7));

    // A minimum margin replaces the label margin only where it is larger.
    axes.setMinLeftMargin(100);
    axes.setMinTopMargin(1);
    const QRectF withMinimums = axes.plotRect();
    // The result is 100 and not 107: the minimum stands in for label margin and padding together.
    // At the top, 1 is too small to matter, so margin plus padding stays.
    QCOMPARE(withMinimums.left(), 100.0);
    QCOMPARE(withMinimums.top(), double(m[2] + 7));

    // The title needs its own room: a Y title grows the left label margin beyond the numbers.
    Axes titled;
    titled.setSize(QSizeF(400, 300));
    titled.setLabelPixelSize(40);
    titled.setLabelY(QStringLiteral("Volts"));
    titled.setLabelX(QStringLiteral("Date"));
    // The title is 40 pixels high, so the margin on its side must be at least that, with the
    // numbers still to be fitted in.
    QVERIFY(titled.labelMargins()[0] >= 40);
    QVERIFY(titled.labelMargins()[3] >= 40);
    QVERIFY(titled.labelMargins()[0] > m[0]);
}

void tst_GraphAxes::valueToPixelMap_mapsRangeOntoRect()
{
    Axes axes;
    axes.setMinX(10);
    axes.setMaxX(20);
    axes.setMinY(-1);
    axes.setMaxY(1);
    const QRectF rect(50, 20, 200, 100);
    // X is scaled by 200 / 10 = 20 pixels per unit and Y by 100 / 2 = 50, with Y turned over
    // because pixels count downwards. So (15, 0) lands at 50 + 5 * 20 = 150 and 120 - 1 * 50 = 70.
    const QMatrix4x4 map = axes.valueToPixelMap(rect);
    QCOMPARE(map.map(QPointF(10, -1)), QPointF(50, 120));
    QCOMPARE(map.map(QPointF(20, 1)), QPointF(250, 20));
    QCOMPARE(map.map(QPointF(15, 0)), QPointF(150, 70));

    // Mirrored X: the minimum still sits at the left edge, larger values run leftwards.
    axes.setMinX(20);
    axes.setMaxX(10);
    const QMatrix4x4 mirrored = axes.valueToPixelMap(rect);
    QCOMPARE(mirrored.map(QPointF(20, -1)), QPointF(50, 120));
    QCOMPARE(mirrored.map(QPointF(10, 1)), QPointF(250, 20));
    // Measured from the minimum, 20, at the left edge: 50 + (20 - 12.5) * 20 = 200.
    QCOMPARE(mirrored.map(QPointF(12.5, 0)).x(), 200.0);
}

void tst_GraphAxes::valueToPixelMap_degenerateRectOrSpan_mapsToOrigin()
{
    Axes axes;
    // A rectangle without area, which an item smaller than its margins can produce, must give a
    // usable matrix. A negative height counts as empty too.
    QCOMPARE(axes.valueToPixelMap(QRectF(10, 10, 0, 50)).map(QPointF(0.5, 0.5)), QPointF(0, 0));
    QCOMPARE(axes.valueToPixelMap(QRectF(10, 10, 50, -3)).map(QPointF(1, 1)), QPointF(0, 0));
    // An empty value span would divide by zero; it collapses the same way.
    axes.setMaxX(0);
    // The minimum is still 0 here, so the X span is 0 while the Y span is not. One empty span is
    // enough to collapse both coordinates.
    const QPointF p = axes.valueToPixelMap(QRectF(10, 10, 50, 50)).map(QPointF(3, 0.5));
    QCOMPARE(p, QPointF(0, 0));
}

void tst_GraphAxes::xValueAt_roundsAndClamps_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("minX");
    QTest::addColumn<double>("maxX");
    QTest::addColumn<double>("fraction"); // of the plot width, from its left edge
    QTest::addColumn<double>("pixelX"); // used instead when fraction is negative
    QTest::addColumn<double>("expected");

    QTest::newRow("quarter") << QSizeF(400, 300) << 0.0 << 100.0 << 0.25 << 0.0 << 25.0;
    // 0.255 of the width is the value 25.5, which goes up to 26.
    QTest::newRow("rounds half up") << QSizeF(400, 300) << 0.0 << 100.0 << 0.255 << 0.0 << 26.0;
    QTest::newRow("left of plot") << QSizeF(400, 300) << 0.0 << 100.0 << -1.0 << 1.0 << 0.0;
    QTest::newRow("right of plot") << QSizeF(400, 300) << 0.0 << 100.0 << 1.5 << 0.0 << 100.0;
    // The position stands for 70, but the bounds are the wrong way round: raised to the lower
    // bound of 100 and then cut to the upper bound of 0, it ends at 0.
    QTest::newRow("mirrored gives maxX") << QSizeF(400, 300) << 100.0 << 0.0 << 0.3 << 0.0 << 0.0;
    // The margins do not fit: every value maps to the origin and the pixel X itself is used.
    QTest::newRow("degenerate pixel") << QSizeF(20, 300) << 0.0 << 100.0 << -1.0 << 7.4 << 7.0;
    // The pixel 7.4 is taken as the value 7, which is then raised to the minimum of 10. The row
    // above has a range that contains 7, so it stays.
    QTest::newRow("degenerate clamped") << QSizeF(20, 300) << 10.0 << 15.0 << -1.0 << 7.4 << 10.0;
}

void tst_GraphAxes::xValueAt_roundsAndClamps()
{
    QFETCH(double, fraction);
    QFETCH(double, pixelX);
    QFETCH(QSizeF, size);
    QFETCH(double, minX);
    QFETCH(double, maxX);
    Axes axes;
    axes.setSize(size);
    axes.setMinX(minX);
    axes.setMaxX(maxX);
    const QRectF rect = axes.plotRect();
    // A negative fraction is a marker for a fixed pixel, used where a share of the plot width
    // would say nothing or where the point must lie left of the plot.
    const double x = fraction >= 0 ? rect.left() + fraction * rect.width() : pixelX;
    QTEST(axes.xValueAt(QPointF(x, rect.center().y())), "expected");
}

void tst_GraphAxes::rangeLabels_formatFixedDecimals()
{
    Axes axes;
    QCOMPARE(axes.rangeLabelText(1.0, 1), QStringLiteral("1.0"));
    QCOMPARE(axes.rangeLabelText(37.25, 0), QStringLiteral("37"));
    QCOMPARE(axes.rangeLabelText(-0.5, 3), QStringLiteral("-0.500"));
    // The last digit is rounded, not cut, and no thousands separator is put in.
    QCOMPARE(axes.rangeLabelText(1234.5678, 2), QStringLiteral("1234.57"));
}

void tst_GraphAxes::defaults_drawAxesAndLabelsOnly()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    const QImage image = renderDirect(axes);
    // The probes below are placed from the item's own plot rectangle, so they follow the font's
    // margins instead of relying on fixed pixels.
    const QRectF r = axes.plotRect();
    const int left = int(r.left());
    const int bottom = int(r.bottom());

    // Both axis lines, white, over the whole plot width and height.
    for (int x = left; x <= int(r.right()); x += 10)
        QVERIFY2(sameColour(image.pixel(x, bottom), Qt::white), qPrintable(QString::number(x)));
    for (int y = int(r.top()); y <= bottom; y += 10)
        QVERIFY2(sameColour(image.pixel(left, y), Qt::white), qPrintable(QString::number(y)));

    // Inside the plot and above it nothing is drawn (no ticks, no titles, no data).
    QCOMPARE(opaquePixelsIn(image, QRect(left + 2, 0, 400 - left - 2, bottom - 2)), 0);
    // Range labels: below the X axis at both ends, left of the Y axis at both ends.
    const int px = axes.rangeLabelFont().pixelSize();
    // The probe boxes are sized in label heights so that they fit the font in use. They start 2
    // pixels off the axis so that the line itself is not counted.
    QVERIFY(opaquePixelsIn(image, QRect(left, bottom + 2, 3 * px, 2 * px)) > 0);
    QVERIFY(opaquePixelsIn(image, QRect(int(r.right()) - 3 * px, bottom + 2, 3 * px, 2 * px)) > 0);
    QVERIFY(opaquePixelsIn(image, QRect(0, int(r.top()), left - 1, px)) > 0);
    QVERIFY(opaquePixelsIn(image, QRect(0, bottom - px, left - 1, px)) > 0);
    // Nothing between the two X labels and nothing between the two Y labels.
    QCOMPARE(
        opaquePixelsIn(image, QRect(left + 4 * px, bottom + 2, int(r.width()) - 8 * px, 300 - bottom - 2)),
        0);
    // Leaves out two label heights at each end, where the two Y labels stand.
    QCOMPARE(opaquePixelsIn(image, QRect(0, int(r.top()) + 2 * px, left - 1, int(r.height()) - 4 * px)), 0);

    // Switching the labels off leaves just the axis lines.
    axes.setDrawLabelX(false);
    axes.setDrawLabelY(false);
    const QImage bare = renderDirect(axes);
    // left and bottom were taken while the labels were on. If the axes moved outwards once the
    // labels are off, their lines would fall into these strips and be counted.
    QCOMPARE(opaquePixelsIn(bare, QRect(0, bottom + 2, 400, 300)), 0);
    QCOMPARE(opaquePixelsIn(bare, QRect(0, 0, left - 1, 300)), 0);
}

void tst_GraphAxes::defaults_rangeLabelsReadZeroAndOneAtAxisEnds()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    // Records the strings and their baselines instead of pixels, so that text and position can be
    // checked exactly.
    const QVector<PaintRecorder::Text> texts
        = recordTexts(axes, [](Axes &item, QPainter *painter) { item.renderBackground(painter); });
    QStringList strings;
    for (const PaintRecorder::Text &t : texts)
        strings << t.text;
    // X minimum, X maximum, Y maximum, Y minimum; the empty titles print nothing.
    QCOMPARE(strings, (QStringList {"0.0", "1.0", "1.0", "0.0"}));

    // The expected places come from the same map that places data, which ties the labels to the
    // ends of the axes.
    const QMatrix4x4 map = axes.valueToPixelMap(axes.plotRect());
    const QPointF origin = map.map(QPointF(0, 0));
    const QPointF xEnd = map.map(QPointF(1, 0));
    const QPointF yEnd = map.map(QPointF(0, 1));
    const QFontMetricsF metrics(axes.rangeLabelFont());
    const auto advance = [&](int i) { return metrics.horizontalAdvance(texts[i].text); };
    // Under the X axis: "0.0" starts at the origin, "1.0" ends at the axis end.
    QCOMPARE(texts[0].baseline.x(), origin.x());
    // The text is right-aligned, so its end is the baseline start plus its advance. One pixel is
    // allowed for rounding.
    QVERIFY(qAbs(texts[1].baseline.x() + advance(1) - xEnd.x()) <= 1);
    // The baseline less the ascent is the top of the text, which has to lie below the axis line.
    QVERIFY(texts[0].baseline.y() - metrics.ascent() > origin.y());
    QCOMPARE(texts[1].baseline.y(), texts[0].baseline.y());
    // Left of the Y axis: "1.0" level with its top, "0.0" level with its bottom.
    QVERIFY(texts[2].baseline.x() + advance(2) < origin.x());
    // Both labels end at the same X, so numbers of different length still line up at the axis.
    QCOMPARE(texts[3].baseline.x() + advance(3), texts[2].baseline.x() + advance(2));
    // The top label hangs down from the end of the axis and the bottom one stands on its origin,
    // so both stay within the plot's height.
    QVERIFY(qAbs(texts[2].baseline.y() - metrics.ascent() - yEnd.y()) <= 1);
    QVERIFY(qAbs(texts[3].baseline.y() + metrics.descent() - origin.y()) <= 1);
}

// The rolling graph is a tenth of a screen high: its two Y labels would print over each other.
void tst_GraphAxes::shortPlot_showsOnlyTheTopYLabel_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("tall") << 300 << QStringList {"0.0", "1.0", "1.0", "0.0"};
    // The X labels take their margin out of the 42 pixels, and the rest does not hold two 14 pixel
    // labels one above the other. The minimum is the one left out.
    QTest::newRow("the rolling graph's height on a phone") << 42 << QStringList {"0.0", "1.0", "1.0"};
}

void tst_GraphAxes::shortPlot_showsOnlyTheTopYLabel()
{
    QFETCH(int, height);
    QFETCH(QStringList, texts);
    Axes axes;
    axes.setSize(QSizeF(400, height));
    // A fixed size gives both rows the same font. The automatic size would change with the height.
    axes.setRangeLabelPixelSize(14);
    const QVector<PaintRecorder::Text> recorded
        = recordTexts(axes, [](Axes &item, QPainter *painter) { item.renderBackground(painter); });
    QStringList strings;
    for (const PaintRecorder::Text &t : recorded)
        strings << t.text;
    QCOMPARE(strings, texts);
    if (texts.size() == 4) {
        // Both printed: the bottom one starts below the end of the top one.
        const QFontMetricsF metrics(axes.rangeLabelFont());
        // Compares the top of the lower text with the bottom of the upper one, both worked out
        // from the baselines.
        QVERIFY(recorded[3].baseline.y() - metrics.ascent() > recorded[2].baseline.y() + metrics.descent());
    }
}

void tst_GraphAxes::axisLines_runWhereTheMapPutsTheRange_data()
{
    QTest::addColumn<QRectF>("range"); // minX, minY, maxX - minX, maxY - minY
    // QRectF only carries four numbers here and may have a negative width: the mirrored row means
    // minX 40 and maxX 40 - 30 = 10.
    QTest::newRow("defaults") << QRectF(0, 0, 1, 1);
    QTest::newRow("offset") << QRectF(-5, 3, 17.5, 6);
    QTest::newRow("mirrored x") << QRectF(40, -2, -30, 1);
}

void tst_GraphAxes::axisLines_runWhereTheMapPutsTheRange()
{
    QFETCH(QRectF, range);
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setDrawLabelX(false);
    axes.setDrawLabelY(false);
    axes.setMinX(range.left());
    axes.setMaxX(range.left() + range.width());
    axes.setMinY(range.top());
    axes.setMaxY(range.top() + range.height());
    const QImage image = renderDirect(axes);
    const QMatrix4x4 map = axes.valueToPixelMap(axes.plotRect());
    const QPoint origin = map.map(QPointF(axes.minX(), axes.minY())).toPoint();
    const QPoint xEnd = map.map(QPointF(axes.maxX(), axes.minY())).toPoint();
    const QPoint yEnd = map.map(QPointF(axes.minX(), axes.maxY())).toPoint();
    // Holds for the mirrored row as well, since the minimum is placed at the left. It also makes
    // sure that the axes are long enough for the probes below and run exactly level and upright.
    QVERIFY(xEnd.x() > origin.x() + 300 && xEnd.y() == origin.y());
    QVERIFY(yEnd.y() < origin.y() - 200 && yEnd.x() == origin.x());

    QVERIFY(sameColour(image.pixel(origin), Qt::white));
    // Probes one pixel inside each end, because the end pixel itself may be covered only in part.
    // The probes outside keep 3 pixels away for the same reason.
    QVERIFY(sameColour(image.pixel(xEnd - QPoint(1, 0)), Qt::white));
    QVERIFY(sameColour(image.pixel(yEnd + QPoint(0, 1)), Qt::white));
    QCOMPARE(qAlpha(image.pixel(xEnd + QPoint(3, 0))), 0);
    QCOMPARE(qAlpha(image.pixel(yEnd - QPoint(0, 3))), 0);
    // A point off both lines, which would be coloured if something joined or filled the area
    // between them.
    QCOMPARE(qAlpha(image.pixel(origin + QPoint(5, -5))), 0);
}

void tst_GraphAxes::ticks_followAnimationFraction()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setDrawLabelX(false);
    axes.setDrawLabelY(false);
    // Half of the length goes to each side of the axis, so a probe 4 pixels away hits a tick of 5.
    axes.setTickLength(10);
    axes.setTickMarksX(4);
    // The fraction cuts off both the line and the ticks. With 4 ticks at quarters, those at 0.25
    // and 0.5 remain; the one exactly at the limit is still drawn.
    axes.setAxisAnimTimeX(0.5);
    axes.setTickMarksY(2);
    const QImage image = renderDirect(axes);
    const QRectF r = axes.plotRect();
    const int bottom = int(r.bottom());
    const int left = int(r.left());

    // X ticks at 1/4 and 2/4, 5 pixels above and below the axis; none at 3/4 or 4/4.
    for (double f : {0.25, 0.5}) {
        const int x = int(r.left() + r.width() * f);
        QVERIFY(sameColour(image.pixel(x, bottom - 4), Qt::white));
        QVERIFY(sameColour(image.pixel(x, bottom + 4), Qt::white));
    }
    for (double f : {0.75, 1.0}) {
        const int x = int(r.left() + r.width() * f);
        // Looks 4 pixels above the axis, clear of the axis line, so that only a tick could colour
        // it.
        QCOMPARE(qAlpha(image.pixel(x - 1, bottom - 4)), 0);
    }
    // The X axis stops halfway.
    QVERIFY(sameColour(image.pixel(int(r.left() + r.width() * 0.45), bottom), Qt::white));
    QCOMPARE(qAlpha(image.pixel(int(r.left() + r.width() * 0.6), bottom)), 0);
    // Y ticks at half and full height, no tick at the origin.
    QVERIFY(sameColour(image.pixel(left - 4, int(r.bottom() - r.height() * 0.5)), Qt::white));
    QVERIFY(sameColour(image.pixel(left + 4, int(r.bottom() - r.height())), Qt::white));
    QCOMPARE(qAlpha(image.pixel(left - 4, bottom - 1)), 0);

    // No animation at all: no axis and no ticks.
    axes.setAxisAnimTimeX(0);
    // The labels were switched off above, so with both fractions at 0 the whole image has to be
    // empty.
    axes.setAxisAnimTimeY(0);
    QCOMPARE(opaquePixelsIn(renderDirect(axes), QRect(0, 0, 400, 300)), 0);
}

void tst_GraphAxes::customXLabels_needTwoEntries()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setDrawLabelY(false);
    const QImage numeric = renderDirect(axes);
    // Taken before any custom label is set, for the comparison at the end.
    const std::array<int, 4> margins = axes.labelMargins();

    axes.setAxisLabelsX({QStringLiteral("ignored alone")});
    // One entry cannot label two ends, so the numbers are kept and the image must not change at
    // all.
    QCOMPARE(renderDirect(axes), numeric);

    axes.setAxisLabelsX({QStringLiteral("WWWWWWWW"), QStringLiteral("unused"), QStringLiteral("MMMMMMMM")});
    const QImage custom = renderDirect(axes);
    QVERIFY(custom != numeric);
    // The long first label reaches far further right than "0.0" does.
    const QRectF r = axes.plotRect();
    const int px = axes.rangeLabelFont().pixelSize();
    // The box begins three label heights right of the axis. "0.0" ends before that, while eight
    // wide letters run through it.
    QVERIFY(opaquePixelsIn(custom, QRect(int(r.left()) + 3 * px, int(r.bottom()) + 2, 2 * px, 2 * px)) > 0);
    QCOMPARE(opaquePixelsIn(numeric, QRect(int(r.left()) + 3 * px, int(r.bottom()) + 2, 2 * px, 2 * px)), 0);
    // Margins are still measured from the numbers.
    QCOMPARE(axes.labelMargins(), margins);
}

void tst_GraphAxes::setters_compareAndAlwaysNotifyWhereIntended()
{
    Axes axes;
    QSignalSpy maxX(&axes, &GraphAxes::maxXChanged);
    axes.setMaxX(5);
    axes.setMaxX(5);
    // The second call brings the same value and is silent.
    QCOMPARE(maxX.count(), 1);
    QCOMPARE(maxX.at(0).at(0).toDouble(), 5.0);

    QSignalSpy labels(&axes, &GraphAxes::axisLabelsXChanged);
    axes.setAxisLabelsX({QStringLiteral("a"), QStringLiteral("b")});
    axes.setAxisLabelsX({QStringLiteral("a"), QStringLiteral("b")});
    axes.setAxisLabelsX({QStringLiteral("a"), QStringLiteral("c")});
    // Three calls give two signals: the list is compared by its contents, so the equal second one
    // does not count.
    QCOMPARE(labels.count(), 2);

    QSignalSpy colour(&axes, &GraphAxes::selectionColorChanged);
    axes.setSelectionColor(QColor(255, 180, 0, 140)); // the default
    QCOMPARE(colour.count(), 0);

    // Resets store the automatic value silently and leave the cache alone.
    QSignalSpy pen(&axes, &GraphAxes::axisPenWidthChanged);
    QSignalSpy tick(&axes, &GraphAxes::tickLengthChanged);
    axes.setAxisPenWidth(3);
    axes.setTickLength(4);
    QImage sink = transparentImage(10, 10);
    QPainter painter(&sink);
    axes.paint(&painter); // clears the dirty flag
    painter.end();
    // Sets a clean starting point. Without the paint the flag would still be set by the setters
    // above, and the check after the resets could not tell who set it.
    QVERIFY(!axes.isCacheDirty());
    axes.resetAxisPenWidth();
    axes.resetTickLength();
    QCOMPARE(axes.axisPenWidth(), -1.0);
    QCOMPARE(axes.tickLength(), -1.0);
    // Still 1 from the setter, although the reset changed the stored value from 3 to -1.
    QCOMPARE(pen.count(), 1);
    QCOMPARE(tick.count(), 1);
    QVERIFY(!axes.isCacheDirty());

    // A property change invalidates the cache.
    axes.setSigFigsY(3);
    QVERIFY(axes.isCacheDirty());
    // Lets a rendering started by the paint above finish before the item goes out of scope.
    QTRY_VERIFY(!axes.isRendering());
}

void tst_GraphAxes::updateInterval_startsTimerThatInvalidates()
{
    Axes axes;
    axes.setSize(QSizeF(50, 50));
    QSignalSpy spy(&axes, &GraphAxes::updateIntervalChanged);
    axes.setUpdateInterval(30);
    axes.setUpdateInterval(30);
    // Unlike the other setters tested here, this one also notifies when the value is unchanged.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(axes.updateInterval(), 30);

    QImage sink = transparentImage(50, 50);
    QPainter painter(&sink);
    // Clears the flag, so that the timer is the only thing left that can set it again.
    axes.paint(&painter);
    QVERIFY(!axes.isCacheDirty());
    QTRY_VERIFY(axes.isCacheDirty()); // the timer's tick

    // Zero stops the timer. The paint that follows clears the flag once more.
    axes.setUpdateInterval(0);
    QCOMPARE(axes.updateInterval(), 0);
    axes.paint(&painter);
    painter.end();
    // More than two periods of the old 30 ms timer, so a timer still running would show.
    QTest::qWait(80);
    QVERIFY(!axes.isCacheDirty());
    QTRY_VERIFY(!axes.isRendering());
}

void tst_GraphAxes::hoverAndDrag_makeCursorThenRange()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setMaxX(100);
    axes.setSelectionEnabled(true);
    const QRectF r = axes.plotRect();
    // Turns a value into a point. With a range of 0 to 100 the value is a percentage of the plot
    // width, and rounding in the item brings back the whole number.
    const auto at = [&](double value) { return QPointF(r.left() + r.width() * value / 100, r.center().y()); };

    QSignalSpy start(&axes, &GraphAxes::selectionStartChanged);
    QSignalSpy end(&axes, &GraphAxes::selectionEndChanged);
    axes.hover(at(20));
    // Hovering sets both ends to the same value. Equal ends mean a cursor, not a range.
    QCOMPARE(axes.selectionStart(), 20.0);
    QCOMPARE(axes.selectionEnd(), 20.0);
    QVERIFY(!axes.hasRangeSelection());
    axes.hover(at(20)); // same value: no further signals
    QCOMPARE(start.count(), 1);
    QCOMPARE(end.count(), 1);

    axes.press(at(30));
    QVERIFY(axes.isSelectionDragging());
    // A press starts over: both ends jump to the pressed value, and the drag then moves only the
    // end.
    QCOMPARE(axes.selectionStart(), 30.0);
    QCOMPARE(axes.selectionEnd(), 30.0);
    QCOMPARE(start.count(), 2);
    QCOMPARE(end.count(), 2);
    QCOMPARE(axes.cursor().shape(), Qt::IBeamCursor);

    axes.move(at(55));
    axes.move(at(55)); // moves always notify
    QCOMPARE(axes.selectionEnd(), 55.0);
    // Two signals from before and one for each of the two moves, the second of which changed
    // nothing.
    QCOMPARE(end.count(), 4);
    QCOMPARE(axes.selectionStart(), 30.0);
    axes.release(at(55));
    QVERIFY(!axes.isSelectionDragging());
    QVERIFY(axes.hasRangeSelection());

    // A range freezes the hover cursor.
    axes.hover(at(80));
    QCOMPARE(axes.selectionStart(), 30.0);
    QCOMPARE(axes.selectionEnd(), 55.0);

    // A move without a drag (button held elsewhere) moves the start.
    axes.move(at(10));
    // Without a press before it, the move is not a drag and so leaves the end at 55.
    QCOMPARE(axes.selectionStart(), 10.0);
}

void tst_GraphAxes::rightPress_cancelsRangeAndResumesHover()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setMaxX(100);
    axes.setSelectionEnabled(true);
    const QRectF r = axes.plotRect();
    const auto at = [&](double value) { return QPointF(r.left() + r.width() * value / 100, r.center().y()); };

    axes.press(at(30));
    axes.move(at(60));
    axes.release(at(60));
    // A finished range is needed first, since it is what holds the hover cursor still.
    QVERIFY(axes.hasRangeSelection());

    QSignalSpy end(&axes, &GraphAxes::selectionEndChanged);
    axes.press(at(70), Qt::RightButton);
    // The right press clears the end but keeps the pressed position as the start. With no end
    // there is no range, so hovering works again.
    QCOMPARE(axes.selectionEnd(), GraphAxes::NoSelection);
    QCOMPARE(axes.selectionStart(), 70.0);
    QVERIFY(!axes.isSelectionDragging());
    QVERIFY(!axes.hasRangeSelection());
    QCOMPARE(end.count(), 1);

    axes.hover(at(40));
    QCOMPARE(axes.selectionStart(), 40.0);
    QCOMPARE(axes.selectionEnd(), 40.0);
}

void tst_GraphAxes::selectionDisabled_inputChangesNothing()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setMaxX(100);
    // Buttons and hover events are accepted even while selection is off, which is the default. The
    // handlers themselves have to do nothing then.
    QCOMPARE(axes.acceptedMouseButtons(), Qt::LeftButton | Qt::RightButton);
    QVERIFY(axes.acceptHoverEvents());
    QSignalSpy start(&axes, &GraphAxes::selectionStartChanged);
    const QPointF mid = axes.plotRect().center();
    axes.hover(mid);
    axes.press(mid);
    axes.move(mid + QPointF(30, 0));
    axes.release(mid);
    axes.press(mid, Qt::RightButton);
    QCOMPARE(start.count(), 0);
    QCOMPARE(axes.selectionStart(), GraphAxes::NoSelection);
    QVERIFY(!axes.isSelectionDragging());

    QMouseEvent e(QEvent::MouseButtonPress, mid, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A new mouse event counts as accepted, so it is ignored first. Only the handler can then have
    // accepted it.
    e.ignore();
    axes.mousePressEvent(&e);
    QVERIFY(e.isAccepted());

    // Enabling switches the cursor.
    axes.setSelectionEnabled(true);
    QCOMPARE(axes.cursor().shape(), Qt::IBeamCursor);
    axes.setSelectionEnabled(false);
    // Switching selection off gives the arrow back.
    QCOMPARE(axes.cursor().shape(), Qt::ArrowCursor);
}

// The same sequences as a user makes them, delivered through a window to the item.
void tst_GraphAxes::windowMouseEvents_hoverDragAndRightPress()
{
    QQuickWindow window;
    window.resize(400, 300);
    // Declared after the window, so the item is destroyed before its parent item.
    GraphAxes axes(window.contentItem());
    axes.setSize(QSizeF(400, 300));
    axes.setMaxX(100);
    axes.setSelectionEnabled(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRectF r = axes.plotRect();
    const auto at = [&](double value) {
        // The mouse stands on whole pixels. As long as the plot has more than 100 pixels for its
        // 100 units, the half pixel lost here is less than half a unit and the item's rounding
        // hides it.
        return QPoint(qRound(r.left() + r.width() * value / 100), int(r.center().y()));
    };

    // Entering, then hovering: a cursor that follows the mouse.
    QTest::mouseMove(&window, at(5));
    QTest::mouseMove(&window, at(20));
    // Tried repeatedly, because a hover may reach the item only after more events have run. The
    // checks after presses and drags are made at once.
    QTRY_COMPARE(axes.selectionStart(), 20.0);
    QCOMPARE(axes.selectionEnd(), 20.0);
    QTest::mouseMove(&window, at(25));
    QTRY_COMPARE(axes.selectionStart(), 25.0);

    // Dragging with the left button makes a range.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at(30));
    QCOMPARE(axes.selectionStart(), 30.0);
    QCOMPARE(axes.selectionEnd(), 30.0);
    QTest::mouseMove(&window, at(45));
    QTest::mouseMove(&window, at(60));
    QCOMPARE(axes.selectionEnd(), 60.0);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at(60));
    QVERIFY(axes.hasRangeSelection());
    // The release fixes the end and leaves the start where the press put it.
    QCOMPARE(axes.selectionStart(), 30.0);

    // The range stays while the mouse hovers on.
    QTest::mouseMove(&window, at(80));
    QTest::mouseMove(&window, at(85));
    // Two moves were sent, so a hover that wrongly moved the selection would have had its chance.
    QCOMPARE(axes.selectionStart(), 30.0);
    QCOMPARE(axes.selectionEnd(), 60.0);

    // A right press cancels it; hovering moves the cursor again.
    QTest::mousePress(&window, Qt::RightButton, Qt::NoModifier, at(70));
    QCOMPARE(axes.selectionEnd(), GraphAxes::NoSelection);
    QCOMPARE(axes.selectionStart(), 70.0);
    QVERIFY(!axes.hasRangeSelection());
    QTest::mouseRelease(&window, Qt::RightButton, Qt::NoModifier, at(70));
    QTest::mouseMove(&window, at(40));
    QTRY_COMPARE(axes.selectionStart(), 40.0);
    QCOMPARE(axes.selectionEnd(), 40.0);
}

void tst_GraphAxes::hasRangeSelection_relativeEquality_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<bool>("range");
    QTest::newRow("none") << -999.0 << -999.0 << false;
    QTest::newRow("cursor") << 12.0 << 12.0 << false;
    // The ends differ by 1e-13 of their size, below the limit of 1e-12, so they count as one
    // value.
    QTest::newRow("within 1e-12") << 1e6 << 1e6 * (1 + 1e-13) << false;
    QTest::newRow("range") << 12.0 << 20.0 << true;
    QTest::newRow("reversed range") << 20.0 << 12.0 << true;
    QTest::newRow("end at no-selection") << 5.0 << -999.0 << false;
    // Any end at or below the no-selection value of -999 means that there is no range, although it
    // differs from the start.
    QTest::newRow("end below") << 5.0 << -1000.0 << false;
    // The tolerance is relative, so next to zero it shrinks to nothing and even 1e-300 counts as
    // different.
    QTest::newRow("zero and tiny") << 0.0 << 1e-300 << true;
}

void tst_GraphAxes::hasRangeSelection_relativeEquality()
{
    QFETCH(double, start);
    QFETCH(double, end);
    Axes axes;
    // Sets the ends directly, without mouse input, to reach pairs that rounding and clamping would
    // not let through.
    axes.setSelectionStart(start);
    axes.setSelectionEnd(end);
    QTEST(axes.hasRangeSelection(), "range");
}

void tst_GraphAxes::selectionOverlay_lineForCursorBandForRange()
{
    Axes axes;
    axes.setSize(QSizeF(400, 300));
    axes.setMaxX(100);
    const QRectF r = axes.plotRect();
    const QColor colour = axes.selectionColor();
    const auto xOf = [&](double v) { return int(r.left() + r.width() * v / 100); };
    const int midY = int(r.center().y());

    // Paints the selection alone on an empty image, so that a coloured pixel can come from nothing
    // else.
    const auto overlay = [&] {
        QImage image = transparentImage(400, 300);
        QPainter painter(&image);
        axes.drawSelection(&painter, r);
        return image;
    };

    axes.setSelectionStart(25);
    axes.setSelectionEnd(25);
    QImage cursor = overlay();
    // The default colour is translucent, so a small tolerance allows for rounding when it is
    // stored.
    QVERIFY(sameColour(cursor.pixel(xOf(25), midY), colour, 3));
    QCOMPARE(qAlpha(cursor.pixel(xOf(50), midY)), 0);

    axes.setSelectionEnd(75);
    QImage range = overlay();
    QVERIFY(qAlpha(range.pixel(xOf(50), midY)) > 0);
    // Probes at 90 and 10 lie outside the band from 25 to 75, one on each side.
    QCOMPARE(qAlpha(range.pixel(xOf(90), midY)), 0);
    QCOMPARE(qAlpha(range.pixel(xOf(10), midY)), 0);
    // The band stops at the top of the plot (the maximum).
    QVERIFY(qAlpha(range.pixel(xOf(50), int(r.top()) + 2)) > 0);
    QCOMPARE(qAlpha(range.pixel(xOf(50), int(r.top()) - 3)), 0);

    // Nothing selected: the start line lies left of a plot that starts at 0.
    axes.setSelectionStart(GraphAxes::NoSelection);
    axes.setSelectionEnd(GraphAxes::NoSelection);
    // -999 on a scale of 0 to 100 lies about ten plot widths left of the axis, far outside the
    // item.
    QCOMPARE(opaquePixelsIn(overlay(), QRect(int(r.left()), 0, 400, 300)), 0);
}

void tst_GraphAxes::backgroundRender_copiesPropertiesAndMatchesDirectRender()
{
    Axes axes;
    axes.setSize(QSizeF(360, 240));
    // The proxy draws from copies of the properties, so many are given unusual values here. One
    // that was not copied would make the two images differ.
    axes.setMinX(-5);
    axes.setMaxX(12.5);
    axes.setMinY(3);
    axes.setMaxY(9);
    axes.setTickMarksX(5);
    axes.setTickMarksY(3);
    axes.setAxisAnimTimeY(0.7);
    axes.setAxisPenWidth(3);
    axes.setTickLength(12);
    axes.setLabelX(QStringLiteral("Date"));
    axes.setLabelY(QStringLiteral("Volts"));
    axes.setLabelPixelSize(17);
    axes.setRangeLabelPixelSize(14);
    axes.setMinBottomMargin(60);
    axes.setPadding(3);
    axes.setSigFigsX(0);
    axes.setSigFigsY(2);
    axes.setAxisLabelsX({QStringLiteral("first"), QStringLiteral("last")});

    QImage sink = transparentImage(360, 240);
    QPainter painter(&sink);
    axes.paint(&painter);
    // Checked before the event loop runs again: the paint has started the rendering and cleared
    // the flag, but has no image to show yet.
    QVERIFY(axes.isRendering());
    QVERIFY(!axes.isCacheDirty());
    QVERIFY(axes.cachedImage().isNull());
    QTRY_VERIFY(!axes.isRendering());

    QCOMPARE(axes.proxies.size(), 1);
    const QImage cached = axes.cachedImage();
    QCOMPARE(cached.size(), QSize(360, 240));
    QCOMPARE(cached.format(), GraphAxes::BackgroundFormat);
    // The decisive check: the proxy's image must equal, pixel for pixel, what the item itself
    // draws.
    QCOMPARE(cached, renderDirect(axes));

    // The next paint shows the image scaled into the item.
    axes.paint(&painter);
    painter.end();
    // The first paint left the sink empty, so its pixels come from the second one. The formats are
    // brought into line before comparing.
    QCOMPARE(sink.convertToFormat(GraphAxes::BackgroundFormat), cached);
}

void tst_GraphAxes::backgroundRender_oneInFlight_nextAfterInvalidation()
{
    Axes axes;
    axes.setSize(QSizeF(200, 150));
    QImage sink = transparentImage(200, 150);
    QPainter painter(&sink);

    axes.paint(&painter);
    QVERIFY(axes.isRendering());
    // Invalidations while rendering are absorbed by the next paint without a second task.
    axes.setMaxY(7);
    QVERIFY(axes.isCacheDirty());
    axes.paint(&painter);
    // This paint takes the flag but finds a rendering under way and starts no other. The new maxY
    // stays out of the picture until something invalidates the cache again.
    QVERIFY(!axes.isCacheDirty());
    QCOMPARE(axes.proxies.size(), 1);
    QTRY_VERIFY(!axes.isRendering());
    // The finished image is the one of the running rendering (maxY still 1).
    Axes before;
    // A fresh item of the same size, with its default maxY, stands for the state at the time the
    // rendering began.
    before.setSize(QSizeF(200, 150));
    QCOMPARE(axes.cachedImage(), renderDirect(before));

    // Clean paints start nothing.
    axes.paint(&painter);
    QCOMPARE(axes.proxies.size(), 1);
    QVERIFY(!axes.isRendering());

    // The next invalidation that reaches a paint renders the new state.
    axes.invalidateCache();
    axes.paint(&painter);
    painter.end();
    // The list also keeps proxies that have finished, so its size counts the renderings started.
    QCOMPARE(axes.proxies.size(), 2);
    QTRY_VERIFY(!axes.isRendering());
    // Only now does the image show the maxY of 7.
    QCOMPARE(axes.cachedImage(), renderDirect(axes));
}

void tst_GraphAxes::backgroundRender_proxyIsDisposedAfterItsTask()
{
    Axes axes;
    axes.setSize(QSizeF(120, 90));
    axes.setUpdateInterval(1000);
    QImage sink = transparentImage(120, 90);
    QPainter painter(&sink);
    axes.paint(&painter);
    painter.end();
    QCOMPARE(axes.proxies.size(), 1);
    // QPointer turns null when the object is deleted, which is how the end of the proxy is seen.
    QPointer<GraphAxes> proxy = axes.proxies.first();
    QVERIFY(proxy);
    QCOMPARE(proxy->objectName(), QStringLiteral("GraphAxes background proxy"));
    // With no parent, parent item or window, nothing else owns the proxy, so it has to be disposed
    // of explicitly once its task is done.
    QVERIFY(proxy->parent() == nullptr);
    QVERIFY(proxy->parentItem() == nullptr);
    QVERIFY(proxy->window() == nullptr);
    QCOMPARE(proxy->size(), QSizeF(120, 90));
    QTRY_VERIFY(!axes.isRendering());
    // Checked with retries because the deletion may come later than the end of the rendering.
    QTRY_VERIFY(proxy.isNull());
}

void tst_GraphAxes::backgroundRender_itemDestroyedWhileRendering_isSafe()
{
    // On the heap, so that it can be deleted while its rendering may still be running.
    auto *axes = new Axes;
    axes->setSize(QSizeF(300, 200));
    QImage sink = transparentImage(300, 200);
    QPainter painter(&sink);
    axes->paint(&painter);
    painter.end();
    // Taken before the delete, since the list of proxies goes with the item.
    QPointer<GraphAxes> proxy = axes->proxies.first();
    delete axes;
    // Waits until the pool has no task left. The check after it runs the event loop, which a
    // pending deletion of the proxy needs.
    QThreadPool::globalInstance()->waitForDone();
    QTRY_VERIFY(proxy.isNull());
}

void tst_GraphAxes::resize_showsOldImageStretchedUntilNewArrives()
{
    Axes axes;
    axes.setSize(QSizeF(100, 80));
    QImage sink = transparentImage(100, 80);
    QPainter painter(&sink);
    axes.paint(&painter);
    painter.end();
    QTRY_VERIFY(!axes.isRendering());
    // The finished first image, kept to recognise it after the resize.
    const QImage small = axes.cachedImage();

    axes.setSize(QSizeF(200, 160));
    QVERIFY(axes.isCacheDirty());
    QImage big = transparentImage(200, 160);
    QPainter bigPainter(&big);
    axes.paint(&bigPainter);
    bigPainter.end();
    // The paint has started a new rendering, yet the old image stays in the cache until that one
    // is done.
    QCOMPARE(axes.cachedImage(), small);
    // The 100 x 80 image fills the 200 x 160 item: its bottom-left axis corner lands doubled.
    QCOMPARE(big.convertToFormat(GraphAxes::BackgroundFormat),
        small.scaled(200, 160).convertToFormat(GraphAxes::BackgroundFormat));
    QTRY_VERIFY(!axes.isRendering());
    // The event loop has run by now, and the new image has taken the place of the old one at the
    // full size.
    QCOMPARE(axes.cachedImage().size(), QSize(200, 160));
}

void tst_GraphAxes::paintOnRenderThread_startsRenderOnItemThread()
{
    Axes axes;
    axes.setSize(QSizeF(160, 120));
    QImage sink = transparentImage(160, 120);
    // The scene graph's render thread paints while this thread waits for it (joined, so that
    // ThreadSanitizer sees the hand-back).
    std::thread renderThread([&] {
        QPainter painter(&sink);
        axes.paint(&painter);
    });
    // This thread is blocked until the painting is over, so the two never use the item at the same
    // time.
    renderThread.join();
    // The flag is already cleared on the painting thread, before a rendering has started.
    QVERIFY(!axes.isCacheDirty());
    QVERIFY(axes.proxies.isEmpty()); // handed over, not started on the render thread

    // Running the event loop here lets the item's thread receive the request and start the
    // rendering.
    QTRY_VERIFY(!axes.cachedImage().isNull());
    // Exactly one proxy was made, and on the item's own thread.
    QCOMPARE(axes.proxyThreads, QList<QThread *> {axes.thread()});
    QCOMPARE(axes.cachedImage(), renderDirect(axes));
}

QTEST_MAIN(tst_GraphAxes)
#include "tst_GraphAxes.moc"
