// Renders each painted item through a real (offscreen) Qt Quick window, as the UI shows it, and
// writes one PNG per item into <build>/graphics-pngs so that a person can look at them. Each
// picture is read back and checked to be a real, non-blank image of the window's size.

#include "BarGraph.h"
#include "Gauge.h"
#include "GraphAxes.h"
#include "LabelledPoint.h"
#include "LineGraph.h"
#include "SoftwareRenderer.h"
#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

class RenderPngs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void graphAxes();
    void lineGraph();
    void denseLineGraph();
    void barGraph();
    void gauge();
    void softwareRenderer();

private:
    // Shows the item alone in a dark window of the given size and grabs the first frame drawn
    // after the item said it is finished: a graph's background rendering arrived, the 3D view's fit
    // stopped moving; a dial is finished with its first frame.
    QImage show(QQuickItem *item, QSize size);
    void save(const QImage &image, const QString &name);

    QDir m_dir;
    std::unique_ptr<QQuickWindow> m_window;
};

void RenderPngs::initTestCase()
{
    m_dir = QDir(QStringLiteral(VANTREL_BINARY_DIR "/graphics-pngs"));
    QVERIFY(m_dir.mkpath(QStringLiteral(".")));
}

QImage RenderPngs::show(QQuickItem *item, QSize size)
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(QColor(QStringLiteral("#202428")));
    m_window->resize(size);
    auto *graph = qobject_cast<GraphAxes *>(item);
    auto *view = qobject_cast<SoftwareRenderer *>(item);
    std::unique_ptr<QSignalSpy> rendered;
    if (graph)
        rendered = std::make_unique<QSignalSpy>(graph, &GraphAxes::backgroundRendered);
    QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
    item->setParent(m_window->contentItem());
    item->setParentItem(m_window->contentItem());
    item->setSize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return QImage();

    // Generous limits: under load a rendering may take seconds, and nothing is grabbed before.
    if (graph && rendered->isEmpty() && !rendered->wait(30000))
        return QImage();
    for (int i = 0; view && i < 600 && (frames.isEmpty() || view->isAnimating()); ++i)
        frames.wait(100);
    if (view && view->isAnimating())
        return QImage();
    // The frame that shows the finished state.
    frames.clear();
    item->update();
    if (!frames.wait(30000))
        return QImage();
    // The offscreen platform's screen composes what the window's backing store holds.
    return m_window->screen()->grabWindow(m_window->winId()).toImage();
}

void RenderPngs::save(const QImage &image, const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".png"));
    QFile::remove(path);
    QVERIFY2(!image.isNull(), "the window showed nothing");
    QVERIFY2(image.save(path), qPrintable(path));
    QVERIFY(QFileInfo(path).size() > 0);

    const QImage back(path);
    QVERIFY2(!back.isNull(), qPrintable(path));
    QCOMPARE(back.size(), m_window->size());
    // Something besides the window colour was drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < back.height(); y += 2)
        for (int x = 0; x < back.width(); x += 2)
            colours.insert(back.pixel(x, y));
    QVERIFY2(colours.size() > 10, qPrintable(QStringLiteral("%1: %2 colours").arg(name).arg(colours.size())));
    qInfo("%s", qPrintable(path));
}

void RenderPngs::graphAxes()
{
    auto *axes = new GraphAxes;
    axes->setMaxX(100);
    axes->setMinY(-1);
    axes->setTickMarksX(10);
    axes->setTickMarksY(4);
    axes->setSigFigsX(0);
    axes->setLabelX(QStringLiteral("Time (s)"));
    axes->setLabelY(QStringLiteral("Signal"));
    axes->setPadding(8);
    const QImage image = show(axes, QSize(800, 500));
    save(image, QStringLiteral("graph_axes"));
}

void RenderPngs::lineGraph()
{
    auto *graph = new LineGraph;
    std::vector<QPointF> data;
    for (int i = 0; i <= 240; ++i) {
        const double t = i / 10.0;
        data.emplace_back(t, 3.6 + 0.25 * std::sin(t / 2.0) + 0.05 * std::sin(t * 3.1));
    }
    graph->setAutoUpdateXAxis(true);
    graph->setAutoUpdateYAxis(true);
    graph->setDataPointsNative(data);
    graph->setSigFigsX(0);
    graph->setSigFigsY(2);
    graph->setTickMarksX(6);
    graph->setTickMarksY(4);
    graph->setLabelX(QStringLiteral("Hours"));
    graph->setLabelY(QStringLiteral("Volts"));
    graph->setPadding(8);
    graph->setLineWidth(3);
    graph->setDotWidth(14); // large enough to show the flag's shape
    graph->setFillColor(QColor(0, 255, 0, 60));
    graph->setDotColor(QColor(255, 200, 40));

    LabelledPoint start;
    start.setPoint(data[20]);
    start.setText(QStringLiteral("Start"));
    start.setValueText(QStringLiteral("3.71 V"));
    start.setPointType(LabelledPoint::PointType_Flag);
    start.setLabelBelow(false);
    LabelledPoint low;
    low.setPoint(data[95]);
    low.setText(QStringLiteral("Low"));
    low.setPointType(LabelledPoint::PointType_Circle);
    LabelledPoint newest;
    newest.setPoint(data.back());
    graph->setLabelledPoints({&start, &low, &newest});
    const QImage image = show(graph, QSize(800, 500));
    save(image, QStringLiteral("line_graph"));
}

// Far more points than pixels, at the automatic line width: what a long downloaded log looks like.
void RenderPngs::denseLineGraph()
{
    auto *graph = new LineGraph;
    std::vector<QPointF> data;
    uint32_t noise = 99;
    for (int i = 0; i < 20000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        data.emplace_back(i * 30.0, 3.6 + 0.08 * std::sin(i / 900.0) + 0.01 * double(noise >> 24) / 255.0);
    }
    graph->setAutoUpdateXAxis(true);
    graph->setAutoUpdateYAxis(true);
    graph->setSigFigsX(0);
    graph->setSigFigsY(3);
    graph->setLabelX(QStringLiteral("Seconds"));
    graph->setLabelY(QStringLiteral("Volts"));
    graph->setLineColor(QColor(QStringLiteral("yellow")));
    graph->setDataPointsNative(data);
    const QImage image = show(graph, QSize(800, 500));
    save(image, QStringLiteral("line_graph_dense"));
}

void RenderPngs::barGraph()
{
    auto *graph = new BarGraph;
    auto values = std::make_shared<std::vector<double>>();
    for (int i = 0; i < 96; ++i)
        values->push_back(std::round(40 + 30 * std::sin(i / 9.0) + 12 * std::sin(i * 1.7)));
    graph->setSigFigsX(0);
    graph->setTickMarksX(8);
    graph->setLabelX(QStringLiteral("Bin"));
    graph->setLabelY(QStringLiteral("Revolutions"));
    graph->setPadding(8);
    graph->setDataPoints(values);
    graph->setSelectionEnabled(true);
    graph->setSelectionStart(30);
    graph->setSelectionEnd(55);
    graph->setSelectionStartLabel(QStringLiteral("30"));
    graph->setSelectionEndLabel(QStringLiteral("55"));
    const QImage image = show(graph, QSize(800, 500));
    save(image, QStringLiteral("bar_graph"));
}

void RenderPngs::gauge()
{
    // As the revolution-speed dial sets it up, in a square item.
    auto *dial = new Gauge;
    const double width = 240;
    dial->setMaxValue(30);
    dial->setTickMarks(7);
    dial->setTickWidth(0.1 * width);
    dial->setHandWidth(0.08 * width);
    dial->setValue(11.5);
    const QImage image = show(dial, QSize(int(width), int(width)));
    save(image, QStringLiteral("gauge"));
}

void RenderPngs::softwareRenderer()
{
    // A learned decider on a simulated meter, seen through the free perspective view.
    WrappedEllipticalDecider decider;
    SyntheticEllipse field(600, 0.4);
    QTest::ignoreMessage(QtDebugMsg, "Local calibration updated");
    decider.setAutoCalibrate(true);
    for (int i = 0; i < 5000 && decider.status() != WrappedDecider::DeciderStatus_Running; ++i)
        decider.addSample(field.next());
    QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_Running);
    for (int i = 0; i < 512; ++i)
        decider.addSample(field.next());

    auto *view = new SoftwareRenderer;
    view->setEyeVector(QVector3D(-1, -1, 1).normalized());
    view->setDrawPlanes(SoftwareRenderer::Plane_XY);
    view->setSource(&decider);
    const QImage image = show(view, QSize(600, 600));
    save(image, QStringLiteral("software_renderer"));
    m_window.reset(); // before the decider goes
}

QTEST_MAIN(RenderPngs)
#include "render_pngs.moc"
