#include "Gauge.h"
#include "GraphTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QImage paintGauge(Gauge &gauge)
{
    QImage image = transparentImage(int(gauge.width()), int(gauge.height()));
    QPainter painter(&image);
    gauge.paint(&painter);
    painter.end();
    return image;
}

bool isNut(QRgb p)
{
    return qAlpha(p) > 200 && qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40;
}

} // namespace

class tst_Gauge : public QObject {
    Q_OBJECT

private slots:
    void handFraction_clampsAndHandlesEmptySpan_data();
    void handFraction_clampsAndHandlesEmptySpan();
    void ticks_leaveQuarterStepAtBothEnds_data();
    void ticks_leaveQuarterStepAtBothEnds();
    void dialGeometry_followsWidthOnly();
    void hand_pointsAlongItsAngle_data();
    void hand_pointsAlongItsAngle();
    void band_andFadeWedge();
    void nut_layersOverHand();
    void setters_compareAndRepaint();
};

void tst_Gauge::handFraction_clampsAndHandlesEmptySpan_data()
{
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("fraction");
    QTest::newRow("middle") << 10.0 << 20.0 << 15.0 << 0.5;
    QTest::newRow("below") << 0.0 << 30.0 << -5.0 << 0.0;
    QTest::newRow("above") << 0.0 << 30.0 << 45.0 << 1.0;
    QTest::newRow("empty span") << 5.0 << 5.0 << 7.0 << 0.0;
    QTest::newRow("reversed span") << 5.0 << 1.0 << 3.0 << 0.0;
}

void tst_Gauge::handFraction_clampsAndHandlesEmptySpan()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, value);
    Gauge gauge;
    gauge.setMinValue(minValue);
    gauge.setMaxValue(maxValue);
    gauge.setValue(value);
    QTEST(gauge.handFraction(), "fraction");
}

void tst_Gauge::ticks_leaveQuarterStepAtBothEnds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<double>>("fractions");
    QTest::newRow("none") << 0 << QVector<double> {};
    QTest::newRow("negative") << -3 << QVector<double> {};
    QTest::newRow("one at the top") << 1 << QVector<double> {0.5};
    QVector<double> seven;
    for (int i = 0; i < 7; ++i)
        seven.append((i + 0.25) / 6.5);
    QTest::newRow("seven") << 7 << seven;
}

void tst_Gauge::ticks_leaveQuarterStepAtBothEnds()
{
    QFETCH(int, count);
    Gauge gauge;
    QCOMPARE(gauge.tickMarks(), 17);
    gauge.setTickMarks(count);
    QTEST(gauge.tickFractions(), "fractions");
}

void tst_Gauge::dialGeometry_followsWidthOnly()
{
    Gauge gauge;
    gauge.setSize(QSizeF(200, 120));
    gauge.setBorderWidth(4);
    QCOMPARE(gauge.dialCentre(), QPointF(100, 100));
    QCOMPARE(gauge.dialRadius(), 98.0);
    QCOMPARE(gauge.dialPoint(0, 1), QPointF(2, 100));
    QCOMPARE(gauge.dialPoint(1, 1).x(), 198.0);
    QCOMPARE(gauge.dialPoint(0.5, 0.5).y(), 51.0);
    gauge.setHeight(40); // the dial does not shrink with the height
    QCOMPARE(gauge.dialRadius(), 98.0);

    // The rim at the top of the circle.
    gauge.setHeight(200);
    gauge.setBorderWidth(2);
    const QImage image = paintGauge(gauge);
    QVERIFY(sameColour(image.pixel(100, 1), Qt::white, 60));
    QCOMPARE(qAlpha(image.pixel(100, 10)), 0);
    // A tick at the top (17 ticks: the middle one, i = 8, t = 0.5) reaches 7 % inwards.
    QVERIFY(qAlpha(image.pixel(100, 6)) > 100);
}

void tst_Gauge::hand_pointsAlongItsAngle_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QPointF>("along"); // unit direction from the centre where the hand lies
    QTest::newRow("up") << 15.0 << QPointF(0, -1);
    QTest::newRow("left (pinned below)") << 2.0 << QPointF(-1, 0);
    QTest::newRow("right (pinned above)") << 99.0 << QPointF(1, 0);
    QTest::newRow("quarter") << 12.5 << QPointF(-M_SQRT1_2, -M_SQRT1_2);
}

void tst_Gauge::hand_pointsAlongItsAngle()
{
    QFETCH(QPointF, along);
    QFETCH(double, value);
    Gauge gauge;
    gauge.setSize(QSizeF(300, 300));
    gauge.setMinValue(10);
    gauge.setMaxValue(20);
    gauge.setValue(value);
    gauge.setHandWidth(8);
    gauge.setTickMarks(0);
    // Painted with a margin so that the probes beyond the tip stay inside the picture.
    QImage image = transparentImage(400, 400);
    QPainter painter(&image);
    painter.translate(50, 50);
    gauge.paint(&painter);
    painter.end();
    const QPointF c = gauge.dialCentre() + QPointF(50, 50);
    const double r = gauge.dialRadius();
    // Tip at 0.75 x 1.4 = 1.05 radii: red half-way out and near the rim, nothing beyond 1.1 radii.
    QVERIFY(isNut(pixelAt(image, c + along * 0.5 * r)));
    QVERIFY(isNut(pixelAt(image, c + along * 0.9 * r)));
    QVERIFY(!isNut(pixelAt(image, c + along * 1.1 * r)));
    // Behind the centre the hand's tail reaches 0.75 x 0.22 x 1.4 radii, about 0.23.
    QVERIFY(isNut(pixelAt(image, c - along * 0.15 * r)));
    QVERIFY(!isNut(pixelAt(image, c - along * 0.35 * r)));
    // Perpendicular to it there is no hand.
    const QPointF side(-along.y(), along.x());
    QVERIFY(!isNut(pixelAt(image, c + side * 0.5 * r)));
}

void tst_Gauge::band_andFadeWedge()
{
    Gauge gauge;
    gauge.setSize(QSizeF(200, 200));
    gauge.setTickMarks(0);
    gauge.setValue(1); // hand to the right, away from the probes
    const QColor dash(167, 167, 167);
    QImage image = paintGauge(gauge);
    // Lower 40 % of the disc: dash colour, full strength left of the wedge.
    QVERIFY(sameColour(image.pixel(60, 170), dash));
    QCOMPARE(qAlpha(image.pixel(100, 110)), 0);
    // In the wedge from (100, 200) to the right edge the band keeps 220/255 of its opacity.
    const QRgb faded = image.pixel(150, 175);
    QCOMPARE(qRed(faded), 167);
    QVERIFY(qAbs(qAlpha(faded) - 220) <= 2);

    // Taller than wide: the disc never meets the bottom edge and there is no wedge.
    gauge.setHeight(250);
    image = paintGauge(gauge);
    QVERIFY(sameColour(image.pixel(150, 175), dash));

    // Lower than wide: the wedge starts further left, where the disc crosses the bottom edge.
    gauge.setHeight(180); // crossing at x = 100 - sqrt(100^2 - 80^2) = 40
    image = paintGauge(gauge);
    QVERIFY(qAlpha(image.pixel(60, 175)) < 250);
    QVERIFY(sameColour(image.pixel(40, 150), dash));
}

void tst_Gauge::nut_layersOverHand()
{
    Gauge gauge;
    gauge.setSize(QSizeF(500, 500));
    gauge.setNutColor(QColor(0, 0, 255));
    gauge.setBorderColor(QColor(255, 255, 255));
    gauge.setTickMarks(0);
    const QImage image = paintGauge(gauge);
    const QPointF c = gauge.dialCentre();
    const double side = 2 * gauge.dialRadius();
    const double unit = 0.088 * side / 2; // radius of the nut base
    // From the outside in: nut colour ring, border colour ring, the 80/20 mix, nut colour centre.
    const auto at = [&](double f) { return pixelAt(image, c + QPointF(0, unit * f)); };
    QVERIFY(sameColour(at(0.85), QColor(0, 0, 255)));
    QVERIFY(sameColour(at(0.57), QColor(255, 255, 255)));
    QVERIFY(sameColour(at(0.39), QColor(204, 204, 255)));
    QVERIFY(sameColour(at(0.1), QColor(0, 0, 255)));
}

void tst_Gauge::setters_compareAndRepaint()
{
    Gauge gauge;
    QVERIFY(gauge.antialiasing());
    QCOMPARE(gauge.nutColor(), QColor(Qt::red));
    QCOMPARE(gauge.dashColor(), QColor(167, 167, 167, 255));
    QSignalSpy spy(&gauge, &Gauge::valueChanged);
    gauge.setValue(0.4);
    gauge.setValue(0.4);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.4);
    QSignalSpy colour(&gauge, &Gauge::borderColorChanged);
    gauge.setBorderColor(Qt::white);
    QCOMPARE(colour.count(), 0);
}

QTEST_MAIN(tst_Gauge)
#include "tst_Gauge.moc"
