#include "GraphTestSupport.h"
#include "LittleEndian.h"
#include "PaintRecorder.h"
#include "SoftwareRenderer.h"
#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

class View : public SoftwareRenderer {
public:
    using SoftwareRenderer::mouseMoveEvent;
    using SoftwareRenderer::mousePressEvent;
    using SoftwareRenderer::mouseReleaseEvent;

    View()
    {
        setSize(QSizeF(200, 200));
        setOrthogonal(true);
        setEyeVector(QVector3D(0, 0, 1));
    }

    QImage frame()
    {
        QImage image = transparentImage(int(width()), int(height()));
        QPainter painter(&image);
        paint(&painter);
        painter.end();
        return image;
    }

    // Paints as many frames as a live source would trigger; every frame moves the fit by at least
    // 4 % of the remaining distance, whatever the timing.
    void run(int frames = 300)
    {
        for (int i = 0; i < frames; ++i)
            frame();
    }

    // One frame, recorded instead of drawn.
    void record(PaintRecorder &recorder)
    {
        QPainter painter(&recorder);
        paint(&painter);
    }

    void drag(QPoint from, QPoint to)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        mousePressEvent(&press);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        mouseMoveEvent(&move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        mouseReleaseEvent(&release);
    }
};

// Feeds a ring of radius r (field units, i.e. counts x 0.1) around (cx, 0, 0).
void feedRing(WrappedEllipticalDecider &decider, int count, double cx, double r)
{
    for (int i = 0; i < count; ++i) {
        const double a = i * 2 * M_PI / 40;
        XyzSampleTimestamped s;
        s.sample.x = int16_t(std::lround((cx + r * std::cos(a)) * 10));
        s.sample.y = int16_t(std::lround(r * std::sin(a) * 10));
        s.sample.z = 0;
        s.time = TimeTypes::Epoch1970::NanosI64(int64_t(i) * 2500000 + 1000000000);
        decider.addSample(s);
    }
}

// Puts the decider straight into the running state with a loop centred on the origin.
void makeRunning(WrappedEllipticalDecider &decider, float innerRadius, float sphereRadius)
{
    QByteArray packet = decider.serialize();
    EllipticalParameters parameters;
    parameters.innerRadius = innerRadius;
    parameters.sphere = {0, 0, 0};
    parameters.sphereRadius = sphereRadius;
    parameters.writeTo(reinterpret_cast<uint8_t *>(packet.data()) + 10);
    LittleEndian::writeI32(reinterpret_cast<uint8_t *>(packet.data()) + 98, 1);
    QVERIFY(decider.deserialize(packet));
}

const QColor XColour(255, 0, 120, 127);
const QColor YColour(120, 0, 255, 127);
const QColor ZColour(100, 100, 100, 100);

bool yellowish(QRgb p)
{
    return qAlpha(p) > 40 && qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60;
}

bool greenish(QRgb p)
{
    return qAlpha(p) > 100 && qGreen(p) > 200 && qRed(p) < 60;
}

// Feeds the decider the simulated meter until it has learnt the ellipse and runs.
bool learn(WrappedEllipticalDecider &decider, SyntheticEllipse &field)
{
    QTest::ignoreMessage(QtDebugMsg, "Local calibration updated");
    decider.setAutoCalibrate(true);
    for (int i = 0; i < 5000 && decider.status() != WrappedDecider::DeciderStatus_Running; ++i)
        decider.addSample(field.next());
    return decider.status() == WrappedDecider::DeciderStatus_Running;
}

} // namespace

class tst_SoftwareRenderer : public QObject {
    Q_OBJECT

private slots:
    void noSource_drawsNothing();
    void sourceDestroyed_drawsNothing();
    void nonDeciderSource_neutralView();
    void nothingEnabled_drawsOnlyContent();
    void orientation_followsEyeVector_data();
    void orientation_followsEyeVector();
    void orthographic_ignoresDepth_perspectiveSpreadsNear();
    void reverse_invertsView();
    void gridOffsets_stepWithExtent_data();
    void gridOffsets_stepWithExtent();
    void blendFactor_fastFirstThenSlow_data();
    void blendFactor_fastFirstThenSlow();
    void warmUpPoints_symmetricBoxAndSettlingZoom();
    void runningDecider_drawsCirclesAndFitsSphere();
    void axisLabels_inMicroteslaAtBothEnds();
    void gridLines_stepWithSceneExtent_data();
    void gridLines_stepWithSceneExtent();
    void gridLayer_matchesLinesDrawnDirectly();
    void gridOffsets_lightGridIsASubset_data();
    void gridOffsets_lightGridIsASubset();
    void turningView_lightGridThenFullGridAtRest();
    void gridLayer_keptWhileLinesStayWithinAPixel_data();
    void gridLayer_keptWhileLinesStayWithinAPixel();
    void gridLayer_samePictureOnAPixmap();
    void composedFrame_samePictureAsPaintingStraight_data();
    void composedFrame_samePictureAsPaintingStraight();
    void composedFrame_keepsNothingOfEarlierFrames();
    void trail_fadesAndIsShadedByHowOrdinary();
    void outline_isClosedCyanCurveInPlaneZ0();
    void rotation_onlyWhenInteractive();
    void rotation_turnsAndRaisesEye();
    void setters_notifyAsDocumented();
};

void tst_SoftwareRenderer::noSource_drawsNothing()
{
    View view;
    QCOMPARE(opaquePixelsIn(view.frame(), QRect(0, 0, 200, 200)), 0);
}

void tst_SoftwareRenderer::sourceDestroyed_drawsNothing()
{
    View view;
    auto *decider = new WrappedEllipticalDecider;
    view.setSource(decider);
    QVERIFY(opaquePixelsIn(view.frame(), QRect(0, 0, 200, 200)) > 0);
    delete decider;
    QVERIFY(view.source() == nullptr);
    QCOMPARE(opaquePixelsIn(view.frame(), QRect(0, 0, 200, 200)), 0);
}

void tst_SoftwareRenderer::nonDeciderSource_neutralView()
{
    View view;
    QObject other;
    view.setSource(&other);
    const QImage image = view.frame();
    QCOMPARE(view.pointCount(), 1);
    QCOMPARE(view.sceneBox(), (SoftwareRenderer::Box {{-1, -1, -1}, {1, 1, 1}}));
    QCOMPARE(view.axisExtent(), std::sqrt(3.0f));
    // Axes through the centre (X horizontal, Y vertical), grid lines at +-1 in the XY plane.
    const QMatrix4x4 m = view.viewMatrix();
    const QPointF centre = m.map(QVector3D(0, 0, 0)).toPointF();
    QCOMPARE(centre, QPointF(100, 100));
    QVERIFY(qAlpha(pixelAt(image, centre.x() + 20, centre.y())) > 0);
    QVERIFY(qAlpha(pixelAt(image, centre.x(), centre.y() - 20)) > 0);
    const QPointF gridLine = m.map(QVector3D(0.5, 1, 0)).toPointF();
    QVERIFY(qAlpha(pixelAt(image, gridLine)) > 0);
    // Between the grid lines nothing.
    QCOMPARE(qAlpha(pixelAt(image, m.map(QVector3D(0.5, 0.5, 0)).toPointF())), 0);
}

void tst_SoftwareRenderer::nothingEnabled_drawsOnlyContent()
{
    View view;
    view.setDrawAxes(0);
    view.setDrawPlanes(0);
    QObject other;
    view.setSource(&other);
    QCOMPARE(opaquePixelsIn(view.frame(), QRect(0, 0, 200, 200)), 0);

    WrappedEllipticalDecider decider;
    feedRing(decider, 60, 0, 3);
    view.setSource(&decider);
    const QImage image = view.frame();
    QVERIFY(opaquePixelsIn(image, QRect(0, 0, 200, 200)) > 0);
    // Only the trail: green, nothing else (no axis or grid colours).
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                QVERIFY(qBlue(image.pixel(x, y)) == 0);
}

void tst_SoftwareRenderer::orientation_followsEyeVector_data()
{
    QTest::addColumn<QVector3D>("eye");
    QTest::addColumn<QVector3D>("rightward");
    QTest::addColumn<QVector3D>("upward");
    QTest::newRow("through z") << QVector3D(0, 0, 1) << QVector3D(1, 0, 0) << QVector3D(0, 1, 0);
    QTest::newRow("along y") << QVector3D(0, 1, 0) << QVector3D(-1, 0, 0) << QVector3D(0, 0, 1);
    QTest::newRow("along x") << QVector3D(1, 0, 0) << QVector3D(0, 1, 0) << QVector3D(0, 0, 1);
}

void tst_SoftwareRenderer::orientation_followsEyeVector()
{
    QFETCH(QVector3D, eye);
    QFETCH(QVector3D, rightward);
    QFETCH(QVector3D, upward);
    for (bool orthogonal : {true, false}) {
        View view;
        view.setOrthogonal(orthogonal);
        view.setEyeVector(eye);
        const QMatrix4x4 m = view.viewMatrix();
        const QPointF o = m.map(QVector3D(0, 0, 0)).toPointF();
        const QPointF r = m.map(rightward).toPointF() - o;
        const QPointF u = m.map(upward).toPointF() - o;
        QVERIFY(r.x() > 10);
        QVERIFY(std::fabs(r.y()) < 1e-3);
        QVERIFY(u.y() < -10); // screen y grows downward
        QVERIFY(std::fabs(u.x()) < 1e-3);
    }
}

void tst_SoftwareRenderer::orthographic_ignoresDepth_perspectiveSpreadsNear()
{
    View view;
    const QMatrix4x4 ortho = view.viewMatrix();
    QCOMPARE(ortho.map(QVector3D(1, 1, 1.2f)).toPointF(), ortho.map(QVector3D(1, 1, -1.2f)).toPointF());
    // At zoom 1 in a square view the orthographic scale is a quarter of the width per unit.
    QCOMPARE(ortho.map(QVector3D(1, 0, 0)).x(), 150.0f);

    view.setOrthogonal(false);
    const QMatrix4x4 perspective = view.viewMatrix();
    const float nearX = perspective.map(QVector3D(1, 0, 1.2f)).x() - 100;
    const float farX = perspective.map(QVector3D(1, 0, -1.2f)).x() - 100;
    QVERIFY(nearX > farX * 1.5f);
    QVERIFY(farX > 0);
}

void tst_SoftwareRenderer::reverse_invertsView()
{
    View view;
    QCOMPARE(view.reverse(100, 100), QPointF(0, 0));
    const QPointF pixel = view.viewMatrix().map(QVector3D(0.6f, -0.4f, 0)).toPointF();
    const QPointF back = view.reverse(int(pixel.x()), int(pixel.y()));
    QVERIFY(std::fabs(back.x() - 0.6) < 0.02);
    QVERIFY(std::fabs(back.y() + 0.4) < 0.02);
}

void tst_SoftwareRenderer::gridOffsets_stepWithExtent_data()
{
    QTest::addColumn<float>("extent");
    QTest::addColumn<std::vector<float>>("offsets");
    QTest::newRow("cube") << std::sqrt(3.0f) << std::vector<float> {1};
    QTest::newRow("8") << 8.0f << std::vector<float> {1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("10") << 10.0f << std::vector<float> {};
    QTest::newRow("25") << 25.0f << std::vector<float> {10, 20};
    QTest::newRow("below 1") << 0.5f << std::vector<float> {};
}

void tst_SoftwareRenderer::gridOffsets_stepWithExtent()
{
    QFETCH(float, extent);
    QTEST(SoftwareRenderer::gridOffsets(extent), "offsets");
    // Huge scenes are capped at 15000 units: at most 1499 lines per side.
    const std::vector<float> capped = SoftwareRenderer::gridOffsets(1e6f);
    QCOMPARE(capped.size(), size_t(1499));
    QCOMPARE(capped.back(), 14990.0f);
}

void tst_SoftwareRenderer::blendFactor_fastFirstThenSlow_data()
{
    QTest::addColumn<double>("dt");
    QTest::addColumn<double>("sourceMillis");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("first 100 ms") << 0.016 << 50.0 << 0.49 << 0.49;
    QTest::newRow("just set") << 0.001 << 0.0 << 0.49 << 0.49;
    QTest::newRow("later, fast frames") << 0.001 << 10000.0 << 0.040 << 0.046;
    QTest::newRow("later, 60 Hz") << 1.0 / 60 << 10000.0 << 0.041 << 0.048;
    QTest::newRow("later, 2 fps") << 0.5 << 10000.0 << 0.19 << 0.21;
    QTest::newRow("stalled") << 3.0 << 10000.0 << 0.49 << 0.49;
}

void tst_SoftwareRenderer::blendFactor_fastFirstThenSlow()
{
    QFETCH(double, dt);
    QFETCH(double, sourceMillis);
    QFETCH(double, low);
    QFETCH(double, high);
    const float blend = SoftwareRenderer::blendFactor(dt, sourceMillis);
    QVERIFY2(blend >= float(low) - 1e-6f && blend <= float(high) + 1e-6f, qPrintable(QString::number(blend)));
}

void tst_SoftwareRenderer::warmUpPoints_symmetricBoxAndSettlingZoom()
{
    WrappedEllipticalDecider decider;
    feedRing(decider, 150, 30, 4); // during warm-up: filtered samples, shade 1
    QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_NotReady);

    View view;
    view.setDrawPlanes(0);
    view.setSource(&decider);
    view.frame();
    QVERIFY(view.isAnimating()); // the content is far larger than the initial unit cube
    view.run();
    QCOMPARE(view.pointCount(), 150);

    // The box is symmetric about the origin and reaches past the ring on both sides.
    const SoftwareRenderer::Box box = view.sceneBox();
    QVERIFY(box.max.x() > 30);
    QVERIFY(std::fabs(box.min.x() + box.max.x()) < 0.05f * box.max.x());
    QVERIFY(std::fabs(box.min.y() + box.max.y()) < 0.05f * box.max.y());
    QVERIFY(box.min.z() <= -1 && box.max.z() >= 1);

    // The content fills about 70.7 % of the half-size.
    const SoftwareRenderer::Box fit = view.fittedBounds();
    const float ext = std::max({-fit.min.x(), fit.max.x(), -fit.min.y(), fit.max.y()});
    QVERIFY(std::fabs(view.zoom() * ext - 0.70710677f) < 0.05f);

    // Standing still: the next frames ask for nothing more.
    view.frame();
    QVERIFY(!view.isAnimating());

    // The newest point is drawn as an opaque green dot.
    const QImage image = view.frame();
    const float3 newest = decider.displayPoint(decider.displayPointCount() - 1);
    const QPointF at = view.viewMatrix().map(QVector3D(newest.x, newest.y, newest.z)).toPointF();
    QVERIFY(greenish(pixelAt(image, at)));
}

void tst_SoftwareRenderer::runningDecider_drawsCirclesAndFitsSphere()
{
    WrappedEllipticalDecider decider;
    QByteArray packet = decider.serialize();
    EllipticalParameters parameters;
    parameters.innerRadius = 5;
    parameters.sphere = {0, 0, 0};
    parameters.sphereRadius = 20;
    parameters.writeTo(reinterpret_cast<uint8_t *>(packet.data()) + 10);
    LittleEndian::writeI32(reinterpret_cast<uint8_t *>(packet.data()) + 98, 1);
    QVERIFY(decider.deserialize(packet));
    feedRing(decider, 300, 0, 10);
    QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_Running);

    View view;
    view.setDrawPlanes(0);
    view.setDrawAxes(0);
    view.setSource(&decider);
    view.run();
    // The sphere's cube is in the box: +-20 at least.
    const SoftwareRenderer::Box box = view.sceneBox();
    QVERIFY(box.min.x() < -19.5f && box.max.x() > 19.5f);
    QVERIFY(box.min.z() < -19.5f && box.max.z() > 19.5f);

    const QImage image = view.frame();
    const QMatrix4x4 m = view.viewMatrix();
    // Vertices of the inner circle (radius 5) and the sphere's circle (radius 20), between the points.
    const auto vertex = [&](float r) {
        const float a = 4.0f / 32 * 2 * float(M_PI);
        return m.map(QVector3D(r * std::sin(a), r * std::cos(a), 0)).toPointF();
    };
    QVERIFY(yellowish(pixelAt(image, vertex(5))) || yellowish(pixelAt(image, vertex(5) - QPointF(1, 1))));
    QVERIFY(yellowish(pixelAt(image, vertex(20))) || yellowish(pixelAt(image, vertex(20) - QPointF(1, 1))));
    // Inside the inner circle there is nothing.
    QCOMPARE(qAlpha(pixelAt(image, m.map(QVector3D(1.5f, -2, 0)).toPointF())), 0);
}

void tst_SoftwareRenderer::axisLabels_inMicroteslaAtBothEnds()
{
    View view;
    view.setDrawPlanes(0);
    QObject other;
    view.setSource(&other); // the unit cube: E = sqrt(3)
    PaintRecorder recorder(200, 200);
    view.record(recorder);
    QStringList texts;
    for (const PaintRecorder::Text &t : recorder.texts())
        texts << t.text;
    QCOMPARE(texts,
        (QStringList {QStringLiteral("x:-1.7\u00b5T"), QStringLiteral("x:1.7\u00b5T"),
            QStringLiteral("y:-1.7\u00b5T"), QStringLiteral("y:1.7\u00b5T"), QStringLiteral("z:-1.7\u00b5T"),
            QStringLiteral("z:1.7\u00b5T")}));
    // Each label starts at its axis end, which is rounded to whole pixels.
    const QMatrix4x4 m = view.viewMatrix();
    const float e = view.axisExtent();
    const QVector3D ends[] = {{-e, 0, 0}, {e, 0, 0}, {0, -e, 0}, {0, e, 0}, {0, 0, -e}, {0, 0, e}};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(recorder.texts()[i].baseline, QPointF(m.map(ends[i]).toPoint()));
    // The axes themselves: one 3-pixel line each, in the axis colours.
    for (const QColor &colour : {XColour, YColour, ZColour}) {
        QCOMPARE(recorder.linesIn(colour).size(), 1);
        QCOMPARE(recorder.linesIn(colour).first().pen.widthF(), 3.0);
    }

    view.setDrawAxes(SoftwareRenderer::Axis_Y);
    PaintRecorder onlyY(200, 200);
    view.record(onlyY);
    QCOMPARE(onlyY.texts().size(), 2);
    QCOMPARE(onlyY.texts()[0].text, QStringLiteral("y:-1.7\u00b5T"));
    QVERIFY(onlyY.linesIn(XColour).isEmpty());
}

void tst_SoftwareRenderer::gridLines_stepWithSceneExtent_data()
{
    QTest::addColumn<double>("ringCentre");
    QTest::addColumn<double>("ringRadius");
    QTest::addColumn<std::vector<float>>("offsets");
    QTest::addColumn<float>("probeY"); // between grid lines and away from the ring
    // The symmetric box of a ring around (c, 0, 0) has E = sqrt((c + r)^2 + r^2 + 1).
    QTest::newRow("extent about 8") << 5.0 << 2.0 << std::vector<float> {1, 2, 3, 4, 5, 6, 7} << -3.5f;
    QTest::newRow("extent about 25") << 20.0 << 4.0 << std::vector<float> {10, 20} << -15.0f;
}

void tst_SoftwareRenderer::gridLines_stepWithSceneExtent()
{
    QFETCH(double, ringCentre);
    QFETCH(double, ringRadius);
    QFETCH(std::vector<float>, offsets);
    QFETCH(float, probeY);
    WrappedEllipticalDecider decider;
    feedRing(decider, 150, ringCentre, ringRadius);
    View view;
    view.setSize(QSizeF(300, 300));
    view.setDrawAxes(0);
    view.setDrawPlanes(SoftwareRenderer::Plane_XY);
    view.setSource(&decider);
    view.run();
    QCOMPARE(SoftwareRenderer::gridOffsets(view.axisExtent()), offsets);

    PaintRecorder recorder(300, 300);
    view.record(recorder);
    const QMatrix4x4 m = view.viewMatrix();
    // X-coloured lines run along X at y = +-k, Y-coloured ones along Y at x = +-k; first the
    // positive offsets outward, then the negative ones.
    const QVector<PaintRecorder::Line> alongX = recorder.linesIn(XColour);
    const QVector<PaintRecorder::Line> alongY = recorder.linesIn(YColour);
    QCOMPARE(alongX.size(), int(2 * offsets.size()));
    QCOMPARE(alongY.size(), int(2 * offsets.size()));
    int i = 0;
    for (float sign : {1.0f, -1.0f}) {
        for (float k : offsets) {
            const QPoint x = m.map(QVector3D(0, sign * k, 0)).toPoint();
            const QPoint y = m.map(QVector3D(sign * k, 0, 0)).toPoint();
            QCOMPARE(alongX[i].line.y1(), qreal(x.y()));
            QCOMPARE(alongX[i].line.y2(), qreal(x.y()));
            QCOMPARE(alongY[i].line.x1(), qreal(y.x()));
            QCOMPARE(alongY[i].line.x2(), qreal(y.x()));
            QCOMPARE(alongY[i].pen.widthF(), 1.0);
            ++i;
        }
    }

    // In the picture: a vertical line at each step, none half a step further out.
    const QImage image = view.frame();
    const float half = offsets.front() / 2;
    for (float sign : {1.0f, -1.0f}) {
        for (float k : offsets) {
            const QPointF on = m.map(QVector3D(sign * k, probeY, 0)).toPointF();
            const QPointF off = m.map(QVector3D(sign * (k + half), probeY, 0)).toPointF();
            QVERIFY2(colourNear(image, on.x(), on.y(), QColor(120, 0, 255)), qPrintable(QString::number(k)));
            QCOMPARE(opaquePixelsIn(image, QRect(int(off.x()) - 1, int(off.y()), 3, 1)), 0);
        }
    }
}

// The grid reaches a raster target through an image of its own that is kept while the lines stay
// put; the picture must be the one the lines give when drawn straight onto the target, also after
// the view turns.
void tst_SoftwareRenderer::gridOffsets_lightGridIsASubset_data()
{
    QTest::addColumn<float>("extent");
    QTest::addColumn<int>("maxPerSide");
    QTest::addColumn<std::vector<float>>("offsets");
    QTest::newRow("few lines: all of them") << 8.0f << 16 << std::vector<float> {1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("1-2-5: every second") << 8.0f << 3 << std::vector<float> {2, 4, 6};
    QTest::newRow("1-2-5: every fifth") << 8.0f << 2 << std::vector<float> {5};
    QTest::newRow("step 10 to 20") << 25.0f << 1 << std::vector<float> {20};
    QTest::newRow("full scale") << 4261.0f << 16
                                << std::vector<float> {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
    QTest::newRow("capped scene") << 1e6f << 10
                                  << std::vector<float> {2000, 4000, 6000, 8000, 10000, 12000, 14000};
    QTest::newRow("none asked") << 25.0f << 0 << std::vector<float> {};
}

void tst_SoftwareRenderer::gridOffsets_lightGridIsASubset()
{
    QFETCH(float, extent);
    QFETCH(int, maxPerSide);
    QFETCH(std::vector<float>, offsets);
    const std::vector<float> light = SoftwareRenderer::gridOffsets(extent, maxPerSide);
    QCOMPARE(light, offsets);
    const std::vector<float> full = SoftwareRenderer::gridOffsets(extent);
    for (float k : light)
        QVERIFY(std::find(full.begin(), full.end(), k) != full.end());
}

// A view whose eye moves between frames draws the light grid, without antialiasing; a few
// frames after the eye stops it draws the full grid again, and keeps asking for frames until then.
void tst_SoftwareRenderer::turningView_lightGridThenFullGridAtRest()
{
    WrappedEllipticalDecider decider;
    feedRing(decider, 150, 200, 40); // an extent of about 243: 24 lines a side
    View view;
    view.setSize(QSizeF(300, 300));
    view.setDrawAxes(0);
    view.setDrawPlanes(SoftwareRenderer::Plane_XY);
    view.setSource(&decider);
    view.run();
    const auto gridLines = [&] {
        PaintRecorder recorder(300, 300);
        view.record(recorder);
        return recorder.linesIn(XColour).size() + recorder.linesIn(YColour).size();
    };
    const std::vector<float> full = SoftwareRenderer::gridOffsets(view.axisExtent());
    const std::vector<float> light
        = SoftwareRenderer::gridOffsets(view.axisExtent(), SoftwareRenderer::TurningLinesPerSide);
    QCOMPARE(full.size(), size_t(24));
    QVERIFY(light.size() < full.size());
    QCOMPARE(gridLines(), int(4 * full.size()));
    QVERIFY(!view.isTurning());

    view.setEyeVector(QVector3D(0.05f, 0, 1).normalized());
    QCOMPARE(gridLines(), int(4 * light.size()));
    QVERIFY(view.isTurning());
    // In the picture the light grid has only whole pixels: no partly covered ones along a line.
    view.setEyeVector(QVector3D(0.1f, 0, 1).normalized());
    const QImage turning = view.frame();
    const QPointF on = view.viewMatrix().map(QVector3D(light.front(), 10, 0)).toPointF();
    const int row = int(on.y() + 0.5);
    int partial = 0;
    int covered = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        const int a = qAlpha(turning.pixel(150, row + dy));
        covered += a > 0 ? 1 : 0;
        partial += (a > 0 && a < 100) ? 1 : 0;
    }
    QCOMPARE(covered, 1);
    QCOMPARE(partial, 0);

    // The eye rests: the light grid holds for a few frames, which the view asks for itself.
    for (int i = 1; i < SoftwareRenderer::TurningHoldFrames; ++i) {
        QCOMPARE(gridLines(), int(4 * light.size()));
        QVERIFY(view.isTurning());
    }
    QCOMPARE(gridLines(), int(4 * full.size()));
    QVERIFY(!view.isTurning());
}

void tst_SoftwareRenderer::gridLayer_matchesLinesDrawnDirectly()
{
    WrappedEllipticalDecider decider;
    feedRing(decider, 150, 5, 2);
    View view;
    view.setDrawAxes(0);
    view.setSource(&decider);

    const auto frame = [&] {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.paint(&painter);
        return image;
    };
    struct Recorded {
        QVector<PaintRecorder::Line> lines;
        QVector<PaintRecorder::Point> points;
    };
    const auto record = [&] {
        PaintRecorder recorder(200, 200);
        view.record(recorder);
        [&] { QVERIFY(recorder.polygons().isEmpty()); }();
        return Recorded {recorder.lines(), recorder.points()};
    };
    // The grid lines come first, then each trail segment with the dot at its newer end.
    const auto direct = [](const Recorded &r) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const int grid = r.lines.size() - r.points.size();
        for (int i = 0; i < grid; ++i) {
            painter.setPen(r.lines[i].pen);
            painter.drawLine(r.lines[i].line);
        }
        for (int i = 0; i < r.points.size(); ++i) {
            painter.setPen(r.lines[grid + i].pen);
            painter.drawLine(r.lines[grid + i].line);
            painter.setPen(r.points[i].pen);
            painter.drawPoint(r.points[i].at);
        }
        return image;
    };

    for (const QVector3D &eye : {QVector3D(-1, -1, 1).normalized(), QVector3D(-1, -0.8f, 1).normalized()}) {
        view.setEyeVector(eye);
        view.run(1000);
        // A frame with other planes makes the next one draw its layer afresh.
        // Under load the per-frame blend varies with the frame interval, and the settled fit can
        // still jitter by a float rounding step between two frames, moving the trail or a line
        // end. So the frames are taken again until a pair matches with the view standing still
        // around them; a layer that does not follow its lines never matches.
        bool matched = false;
        for (int attempt = 0; attempt < 200 && !matched; ++attempt) {
            // A frame with other planes makes the next one draw its layer afresh.
            view.setDrawPlanes(SoftwareRenderer::Plane_XY);
            frame();
            view.setDrawPlanes(
                SoftwareRenderer::Plane_XY | SoftwareRenderer::Plane_XZ | SoftwareRenderer::Plane_YZ);
            const Recorded before = record();
            const QImage first = frame();
            const QImage second = frame(); // from the kept layer
            const Recorded after = record();
            bool still
                = after.lines.size() == before.lines.size() && after.points.size() == before.points.size();
            for (int i = 0; still && i < before.lines.size(); ++i)
                still = after.lines[i].line == before.lines[i].line;
            for (int i = 0; still && i < before.points.size(); ++i)
                still = after.points[i].at == before.points[i].at;
            QCOMPARE(before.lines.size() - before.points.size(), 6 * 2 * 7); // lines at +-1 .. +-7
            QVERIFY(opaquePixelsIn(first, QRect(0, 0, 200, 200)) > 0);
            matched = still && first == direct(before) && second == first;
        }
        QVERIFY(matched);
    }
}

// The software scene graph paints each item into a raster pixmap; the grid reaches it through the
// same kept layer, with the picture an image target gets.
void tst_SoftwareRenderer::gridLayer_samePictureOnAPixmap()
{
    WrappedEllipticalDecider decider;
    feedRing(decider, 150, 20, 4);
    View view;
    view.setDrawAxes(0);
    view.setSource(&decider);
    view.run();
    // Two frames each: the second one from the kept layer.
    QImage fromImage;
    for (int i = 0; i < 2; ++i) {
        fromImage = QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
        fromImage.fill(Qt::transparent);
        QPainter painter(&fromImage);
        view.paint(&painter);
    }
    QImage fromPixmap;
    for (int i = 0; i < 2; ++i) {
        QPixmap pixmap(200, 200);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        view.paint(&painter);
        painter.end();
        fromPixmap = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QVERIFY(opaquePixelsIn(fromImage, fromImage.rect()) > 100);
    QCOMPARE(fromPixmap, fromImage);
}

void tst_SoftwareRenderer::composedFrame_samePictureAsPaintingStraight_data()
{
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("onPixmap");
    QTest::addColumn<bool>("orthogonal");
    QTest::addColumn<QVector3D>("eye");
    const QVector3D through(0, 0, 1);
    const QVector3D free = QVector3D(-1, -1, 1).normalized();
    QTest::newRow("transparent, image, through") << QColor(Qt::transparent) << false << true << through;
    QTest::newRow("transparent, pixmap, free view") << QColor(Qt::transparent) << true << false << free;
    QTest::newRow("black, image, free view") << QColor(Qt::black) << false << false << free;
    QTest::newRow("black, pixmap, through") << QColor(Qt::black) << true << true << through;
    QTest::newRow("grey, pixmap, along y") << QColor(40, 40, 40) << true << true << QVector3D(0, 1, 0);
}

// On a raster target a frame is composed in an image of the view's own, the trail and the circles
// written into its pixels; the picture is the one the same frame gives painted straight onto the
// target.
void tst_SoftwareRenderer::composedFrame_samePictureAsPaintingStraight()
{
    QFETCH(QColor, fill);
    QFETCH(bool, onPixmap);
    QFETCH(bool, orthogonal);
    QFETCH(QVector3D, eye);

    // A learned decider: the trail, both circles and the outline, under the axes and all planes.
    WrappedEllipticalDecider decider;
    SyntheticEllipse field(600, 0.4);
    QVERIFY(learn(decider, field));
    for (int i = 0; i < 512; ++i)
        decider.addSample(field.next());

    View view;
    view.setSize(QSizeF(300, 240));
    view.setOrthogonal(orthogonal);
    view.setEyeVector(eye);
    view.setFillColor(fill);
    QCOMPARE(view.opaquePainting(), fill.alpha() == 255);
    view.setSource(&decider);
    view.run(1000);

    const QImage::Format format
        = fill.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    const auto frame = [&](bool composed) {
        view.setComposesFrames(composed);
        if (onPixmap) {
            QPixmap pixmap(300, 240);
            pixmap.fill(fill);
            QPainter painter(&pixmap);
            view.paint(&painter);
            painter.end();
            return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        QImage image(300, 240, format);
        image.fill(fill);
        QPainter painter(&image);
        view.paint(&painter);
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // The largest difference of a channel between the two pictures.
    const auto apart = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        return most;
    };
    // The settled fit may still move by a float rounding step between frames: frames are taken
    // until the view stands still around a composed one.
    bool matched = false;
    int most = 256;
    QImage composed;
    for (int attempt = 0; attempt < 100 && !matched; ++attempt) {
        const QImage straight = frame(false);
        composed = frame(true);
        if (frame(false) != straight)
            continue;
        most = apart(straight, composed);
        matched = most == 0;
    }
    QVERIFY(opaquePixelsIn(composed, composed.rect()) > 1000);
    QVERIFY2(matched, qPrintable(QStringLiteral("channels %1 levels apart").arg(most)));
}

// A composed frame starts from the last one, with only the tiles that one drew on put back to the
// grid: while the trail runs round its ring under a grid that stays put, nothing of an earlier
// frame may be left behind.
void tst_SoftwareRenderer::composedFrame_keepsNothingOfEarlierFrames()
{
    // The trail over the grid, on a ring outside the circles, without the axes, whose tiles
    // would cover for it.
    WrappedEllipticalDecider decider;
    makeRunning(decider, 10, 30);
    int fed = 0;
    const auto feed = [&](int count) {
        for (int i = 0; i < count; ++i, ++fed) {
            const double a = fed * 2 * M_PI / 173;
            XyzSampleTimestamped s;
            s.sample.x = int16_t(std::lround(450 * std::cos(a)));
            s.sample.y = int16_t(std::lround(450 * std::sin(a)));
            s.sample.z = int16_t(std::lround(40 * std::sin(3 * a)));
            s.time = TimeTypes::Epoch1970::NanosI64(int64_t(fed) * 2500000 + 1000000000);
            decider.addSample(s);
        }
    };
    feed(600);

    View view;
    view.setSize(QSizeF(300, 240));
    view.setOrthogonal(false);
    view.setEyeVector(QVector3D(-1, -1, 1).normalized());
    view.setFillColor(Qt::black);
    view.setDrawAxes(0);
    view.setSource(&decider);
    const auto frame = [&](bool composed) {
        view.setComposesFrames(composed);
        QImage image(300, 240, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        view.paint(&painter);
        painter.end();
        return image;
    };
    for (int i = 0; i < 300; ++i)
        frame(true);
    // The trail turns a little every frame; the ring, and with it the grid, stays where it is.
    const QImage before = frame(true);
    for (int i = 0; i < 90; ++i) {
        feed(5);
        frame(true);
    }
    bool matched = false;
    QImage composed;
    for (int attempt = 0; attempt < 100 && !matched; ++attempt) {
        const QImage straight = frame(false);
        composed = frame(true);
        matched = frame(false) == straight && composed == straight;
    }
    QVERIFY(composed != before);
    QVERIFY(matched);
}

void tst_SoftwareRenderer::gridLayer_keptWhileLinesStayWithinAPixel_data()
{
    QTest::addColumn<QVector<QLine>>("drawn");
    QTest::addColumn<QVector<QLine>>("lines");
    QTest::addColumn<bool>("kept");
    const QVector<QLine> grid {QLine(10, 10, 190, 10), QLine(0, 100, 10000, 120)};
    QTest::newRow("same") << grid << grid << true;
    QTest::newRow("visible end one pixel off")
        << grid << QVector<QLine> {QLine(10, 11, 190, 10), grid[1]} << true;
    QTest::newRow("visible end two pixels off")
        << grid << QVector<QLine> {QLine(10, 12, 190, 10), grid[1]} << false;
    // 10000 px away, 30 px there is 0.6 px at the edge of the view.
    QTest::newRow("far end moved far off screen")
        << grid << QVector<QLine> {grid[0], QLine(0, 100, 10000, 150)} << true;
    QTest::newRow("far end moved enough to show")
        << grid << QVector<QLine> {grid[0], QLine(0, 100, 10000, 400)} << false;
    QTest::newRow("line gone") << grid << QVector<QLine> {grid[0]} << false;
    QTest::newRow("off screen both times")
        << QVector<QLine> {QLine(300, 0, 300, 200)} << QVector<QLine> {QLine(400, 0, 400, 200)} << true;
    QTest::newRow("moved onto the screen")
        << QVector<QLine> {QLine(300, 0, 300, 200)} << QVector<QLine> {QLine(150, 0, 150, 200)} << false;
}

void tst_SoftwareRenderer::gridLayer_keptWhileLinesStayWithinAPixel()
{
    QFETCH(QVector<QLine>, drawn);
    QFETCH(QVector<QLine>, lines);
    QFETCH(bool, kept);
    const QRectF device(0, 0, 200, 200);
    QCOMPARE(SoftwareRenderer::gridStillMatches(drawn, lines, QTransform(), device), kept);
    QCOMPARE(SoftwareRenderer::gridStillMatches(lines, drawn, QTransform(), device), kept);
    // Under a transform only identical lines are taken as the same.
    QCOMPARE(SoftwareRenderer::gridStillMatches(drawn, lines, QTransform::fromScale(2, 2), device),
        drawn == lines);
}

void tst_SoftwareRenderer::trail_fadesAndIsShadedByHowOrdinary()
{
    WrappedEllipticalDecider decider;
    makeRunning(decider, 10, 30); // dead zone: shade = radius^2 / 100
    feedRing(decider, 300, 0, 15); // ordinary
    feedRing(decider, 60, 0, 3); // inside the inner radius: unusual
    const int n = decider.displayPointCount();
    QCOMPARE(n, 360);

    View view;
    view.setDrawAxes(0);
    view.setDrawPlanes(0);
    view.setSource(&decider);
    view.run(100);
    PaintRecorder recorder(200, 200);
    view.record(recorder);
    const auto shadeByte = [&](int i) {
        const float s = decider.displayShade(i);
        return s >= 1.0f ? 0 : int((1.0f - s) * 255.0f);
    };

    // Newest first; the oldest point ends the trail and has no dot.
    const QVector<PaintRecorder::Point> dots = recorder.points();
    QVector<PaintRecorder::Line> trail;
    for (const PaintRecorder::Line &l : recorder.lines())
        if (l.pen.color().red() + l.pen.color().green() == 255) // not the yellow circles
            trail.append(l);
    QCOMPARE(dots.size(), n - 1);
    QCOMPARE(trail.size(), n - 1);
    for (int k = 0; k < n - 1; ++k) {
        const int i = n - 1 - k;
        const int alpha = int(255.0 * std::pow(double(i) / n, 3));
        const int c = shadeByte(i);
        const int d = std::max(c, shadeByte(i - 1));
        QCOMPARE(dots[k].pen.color(), QColor(c, 255 - c, 0, alpha));
        QCOMPARE(dots[k].pen.widthF(), 3.0);
        QCOMPARE(trail[k].pen.color(), QColor(d, 255 - d, 0, alpha));
    }
    QVERIFY(shadeByte(n - 1) > 200); // the newest is red ...
    QCOMPARE(shadeByte(n - 61), 0); // ... and the last ordinary one green

    // In the picture: the newest dot red, the last ordinary one (still fairly opaque) green.
    const QImage image = view.frame();
    const QMatrix4x4 m = view.viewMatrix();
    const auto pixelOf = [&](int i) {
        const float3 p = decider.displayPoint(i);
        return pixelAt(image, m.map(QVector3D(p.x, p.y, p.z)).toPointF());
    };
    const QRgb newest = pixelOf(n - 1);
    QVERIFY(qAlpha(newest) > 200 && qRed(newest) > 200 && qGreen(newest) < 60);
    QVERIFY(greenish(pixelOf(n - 61)));
}

void tst_SoftwareRenderer::outline_isClosedCyanCurveInPlaneZ0()
{
    WrappedEllipticalDecider decider;
    SyntheticEllipse field(600, 0.4);
    QVERIFY(learn(decider, field));
    const QVector<float2> outline = decider.outline();
    QVERIFY(outline.size() >= 3);

    View view;
    view.setSize(QSizeF(300, 300));
    view.setDrawAxes(0);
    view.setDrawPlanes(0);
    view.setSource(&decider);
    view.run(100);
    PaintRecorder recorder(300, 300);
    view.record(recorder);
    QCOMPARE(recorder.polygons().size(), 1);
    const PaintRecorder::Polygon &drawn = recorder.polygons().first();
    QCOMPARE(drawn.pen.color(), QColor::fromRgba(0x8000FFFF));
    QCOMPARE(drawn.mode, QPaintEngine::OddEvenMode);
    QCOMPARE(drawn.points.size(), outline.size() + 1);
    QCOMPARE(drawn.points.last(), drawn.points.first());
    const QMatrix4x4 m = view.viewMatrix();
    for (int i = 0; i < outline.size(); ++i) {
        const QPointF expected = m.map(QVector3D(outline[i].x, outline[i].y, 0)).toPointF();
        QVERIFY(QLineF(drawn.points[i], expected).length() < 0.01);
    }
    // The curve lies on screen and shows in cyan.
    const QImage image = view.frame();
    int cyan = 0;
    for (const QPointF &p : drawn.points)
        if (image.rect().contains(p.toPoint())) {
            const QRgb c = pixelAt(image, p);
            cyan += qAlpha(c) > 40 && qGreen(c) > 200 && qBlue(c) > 200 && qRed(c) < 60;
        }
    QVERIFY2(cyan > drawn.points.size() / 2, qPrintable(QString::number(cyan)));
}

void tst_SoftwareRenderer::rotation_onlyWhenInteractive()
{
    View view;
    QCOMPARE(view.acceptedMouseButtons(), Qt::NoButton);
    QSignalSpy spy(&view, &SoftwareRenderer::eyeVectorChanged);
    view.setEyeVector(QVector3D(1, 0, 0));
    QCOMPARE(spy.count(), 1);
    view.drag(QPoint(10, 10), QPoint(60, 80));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(view.eyeVector(), QVector3D(1, 0, 0));

    QSignalSpy interactive(&view, &SoftwareRenderer::interactiveChanged);
    view.setInteractive(true);
    view.setInteractive(true);
    QCOMPARE(interactive.count(), 1);
    QCOMPARE(view.acceptedMouseButtons(), Qt::LeftButton);
    QCOMPARE(view.cursor().shape(), Qt::CrossCursor);
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    view.mousePressEvent(&press);
    QVERIFY(press.isAccepted());
    QCOMPARE(view.cursor().shape(), Qt::ClosedHandCursor);
    QMouseEvent release(
        QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    view.mouseReleaseEvent(&release);
    QCOMPARE(view.cursor().shape(), Qt::CrossCursor);

    view.setInteractive(false);
    QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(view.acceptedMouseButtons(), Qt::NoButton);
}

void tst_SoftwareRenderer::rotation_turnsAndRaisesEye()
{
    View view; // 200 x 200
    view.setInteractive(true);
    view.setEyeVector(QVector3D(1, 0, 0));
    QSignalSpy spy(&view, &SoftwareRenderer::eyeVectorChanged);

    // A quarter of the width turns the horizontal direction by -90 degrees.
    view.drag(QPoint(0, 100), QPoint(50, 100));
    QCOMPARE(spy.count(), 1);
    QVERIFY((view.eyeVector() - QVector3D(0, -1, 0)).length() < 1e-5f);

    // The full width turns it once around; the horizontal part shrinks to 1 - z^2.
    view.setEyeVector(QVector3D(-1, -1, 1).normalized());
    view.drag(QPoint(0, 100), QPoint(200, 100));
    const float z = 1.0f / std::sqrt(3.0f);
    const float horizontal = float(M_SQRT1_2) * (1 - z * z);
    QVERIFY((view.eyeVector() - QVector3D(-horizontal, -horizontal, z)).length() < 1e-4f);

    // Dragging down by half the height raises z by 1, but never beyond 0.99.
    view.setEyeVector(QVector3D(1, 0, -0.5f));
    view.drag(QPoint(100, 0), QPoint(100, 50));
    QVERIFY(std::fabs(view.eyeVector().z()) < 1e-6f);
    view.drag(QPoint(100, 0), QPoint(100, 100));
    QCOMPARE(view.eyeVector().z(), 0.99f);
    view.drag(QPoint(100, 200), QPoint(100, 0));
    view.drag(QPoint(100, 200), QPoint(100, 0));
    QCOMPARE(view.eyeVector().z(), -0.99f);

    // Straight down the Z axis there is no horizontal direction: the drag still gives a valid eye.
    view.setEyeVector(QVector3D(0, 0, 1));
    view.drag(QPoint(0, 100), QPoint(30, 100));
    QVERIFY(std::isfinite(view.eyeVector().x()) && std::isfinite(view.eyeVector().y()));
    QVERIFY(QVector2D(view.eyeVector()).length() > 0.01f);
}

void tst_SoftwareRenderer::setters_notifyAsDocumented()
{
    View view;
    QObject a;
    QSignalSpy source(&view, &SoftwareRenderer::sourceChanged);
    view.setSource(&a);
    view.setSource(&a); // always
    QCOMPARE(source.count(), 2);
    QSignalSpy axes(&view, &SoftwareRenderer::drawAxesChanged);
    view.setDrawAxes(SoftwareRenderer::Axis_X | SoftwareRenderer::Axis_Z);
    view.setDrawAxes(5);
    QCOMPARE(axes.count(), 1);
    QCOMPARE(axes.at(0).at(0).toInt(), 5);
    QSignalSpy eye(&view, &SoftwareRenderer::eyeVectorChanged);
    view.setEyeVector(QVector3D(0, 0, 1)); // View's own default
    QCOMPARE(eye.count(), 0);
    QSignalSpy ortho(&view, &SoftwareRenderer::orthogonalChanged);
    view.setOrthogonal(false);
    view.setOrthogonal(false);
    QCOMPARE(ortho.count(), 1);

    SoftwareRenderer fresh;
    QCOMPARE(fresh.eyeVector(), QVector3D(0, 0, -1));
    QCOMPARE(fresh.drawAxes(), 7);
    QCOMPARE(fresh.drawPlanes(), 7);
    QVERIFY(!fresh.orthogonal());
    QVERIFY(!fresh.interactive());
    QVERIFY(fresh.flags() & QQuickItem::ItemHasContents);
}

QTEST_MAIN(tst_SoftwareRenderer)
#include "tst_SoftwareRenderer.moc"
