// Speed of the painted items. Targets, at 1920 x 1080:
//   background rendering (render start on the UI thread, task on the pool, image handed back) of a
//   line graph with 10,000 points under 20 ms and with 100,000 points under 200 ms, and of a bar
//   graph with 100,000 bars under 50 ms;
//   the item's own paint() on the UI thread under 2 ms;
//   a 3D view frame with 512 points and all grid planes under 8 ms, at rest and while the eye
//   turns (then with the light grid).
// Each benchmark reports its limit (limit_ms) and measured / limit (limit_ratio, below 1 is good).
#include "BenchMain.h"
#include "BarGraph.h"
#include "LineGraph.h"
#include "SoftwareRenderer.h"
#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Width = 1920;
constexpr int Height = 1080;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

// Opens the pipeline's state to the benchmarks.
template <class Graph> class Probe : public Graph {
public:
    using Graph::isRendering;
};

template <class Graph> void waitForRendering(Probe<Graph> &graph)
{
    while (graph.isRendering())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// What the scene graph paints into for a painted item: a premultiplied image of the item's size.
QImage target()
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void report(benchmark::State &state, double totalSeconds, double limitMs)
{
    const double meanMs = totalSeconds / double(state.iterations()) * 1e3;
    state.counters["limit_ms"] = limitMs;
    state.counters["limit_ratio"] = meanMs / limitMs;
}

// A logged voltage over about 40 days, in seconds: slow drift, a daily swing of +-80 mV and
// uniform noise of noiseMv millivolts peak to peak (2: a quiet reading; 25: a noisy one, which
// makes the line zigzag over a tenth of the graph's height at every point).
std::unique_ptr<Probe<LineGraph>> lineGraph(int points, double noiseMv = 2)
{
    auto graph = std::make_unique<Probe<LineGraph>>();
    graph->setSize(QSizeF(Width, Height));
    graph->setAutoUpdateXAxis(true);
    graph->setAutoUpdateYAxis(true);
    graph->setLabelX(QStringLiteral("Date"));
    graph->setLabelY(QStringLiteral("Voltage"));
    graph->setSigFigsY(3);
    std::vector<QPointF> data;
    data.reserve(size_t(points));
    uint32_t noise = 12345;
    for (int i = 0; i < points; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = i * (3.5e6 / points);
        data.emplace_back(
            t, 3.6 - t * 1e-8 + 0.08 * std::sin(t / 13751.0) + (noise >> 24) / 255.0 * noiseMv * 1e-3);
    }
    graph->setDataPointsNative(data);
    return graph;
}

// Revolutions per time bin.
std::unique_ptr<Probe<BarGraph>> barGraph(int bars)
{
    auto graph = std::make_unique<Probe<BarGraph>>();
    graph->setSize(QSizeF(Width, Height));
    graph->setSigFigsX(0);
    graph->setSelectionEnabled(true);
    graph->setSelectionStart(bars * 0.3);
    graph->setSelectionEnd(bars * 0.6);
    graph->setSelectionStartLabel(QStringLiteral("Start"));
    graph->setSelectionEndLabel(QStringLiteral("End"));
    auto values = std::make_shared<std::vector<double>>();
    values->reserve(size_t(bars));
    for (int i = 0; i < bars; ++i)
        values->push_back(std::round(30 + 25 * std::sin(i / 700.0) + 10 * std::sin(i * 0.37)));
    graph->setDataPoints(values);
    return graph;
}

// Invalidate, paint (which starts the rendering), wait until the image is handed back.
template <class Graph> void backgroundRendering(benchmark::State &state, Probe<Graph> &graph, double limitMs)
{
    QImage image = target();
    QPainter painter(&image);
    graph.paint(&painter);
    waitForRendering(graph);
    double total = 0;
    for (auto _ : state) {
        graph.invalidateCache();
        const Clock::time_point start = Clock::now();
        graph.paint(&painter);
        waitForRendering(graph);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, limitMs);
}

// The UI thread's part alone: paint() with a finished image and nothing to start (hover and
// selection repaints), or paint() that also starts a rendering (copying the item to its proxy).
template <class Graph> void uiPaint(benchmark::State &state, Probe<Graph> &graph, bool startsRendering)
{
    QImage image = target();
    QPainter painter(&image);
    graph.paint(&painter);
    waitForRendering(graph);
    double total = 0;
    for (auto _ : state) {
        if (startsRendering)
            graph.invalidateCache();
        const Clock::time_point start = Clock::now();
        graph.paint(&painter);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        state.PauseTiming();
        waitForRendering(graph);
        state.ResumeTiming();
    }
    report(state, total, 2.0);
}

void lineGraphBackground(benchmark::State &state)
{
    const int points = int(state.range(0));
    auto graph = lineGraph(points, double(state.range(1)));
    backgroundRendering(state, *graph, points <= 10000 ? 20.0 : 200.0);
}
BENCHMARK(lineGraphBackground)
    ->ArgNames({"points", "noise_mV"})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Args({10000, 25})
    ->Args({100000, 25})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void barGraphBackground(benchmark::State &state)
{
    auto graph = barGraph(int(state.range(0)));
    backgroundRendering(state, *graph, 50.0);
}
// 100,000 bars; and, for comparison, about one bar per pixel, where every bar is drawn on its own.
BENCHMARK(barGraphBackground)->Arg(100000)->Arg(1800)->UseManualTime()->Unit(benchmark::kMillisecond);

void lineGraphPaint(benchmark::State &state)
{
    auto graph = lineGraph(int(state.range(0)));
    uiPaint(state, *graph, state.range(1) != 0);
}
BENCHMARK(lineGraphPaint)
    ->ArgNames({"points", "starts"})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void barGraphPaint(benchmark::State &state)
{
    auto graph = barGraph(int(state.range(0)));
    uiPaint(state, *graph, state.range(1) != 0);
}
BENCHMARK(barGraphPaint)
    ->ArgNames({"bars", "starts"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A learned decider on a simulated meter with a full ring of 512 display points, learned circles
// and outline; or (fullScale) a warm-up ring near the magnetometer's full scale, which makes the
// axes and grid as long as real samples can make them.
void feedDecider(WrappedEllipticalDecider &decider, bool fullScale)
{
    if (fullScale) {
        for (int i = 0; i < 600; ++i) {
            const double a = i * 2 * M_PI / 200;
            XyzSampleTimestamped s;
            s.sample.x = int16_t(std::lround(30000 * std::cos(a)));
            s.sample.y = int16_t(std::lround(30000 * std::sin(a)));
            s.sample.z = int16_t(std::lround(3000 * std::sin(3 * a)));
            s.time = TimeTypes::Epoch1970::NanosI64(1000000000LL + int64_t(i) * 2500000);
            decider.addSample(s);
        }
        return;
    }
    SyntheticEllipse field(600, 0.4);
    decider.setAutoCalibrate(true);
    for (int i = 0; i < 5000 && decider.status() != WrappedDecider::DeciderStatus_Running; ++i)
        decider.addSample(field.next());
    for (int i = 0; i < 512; ++i)
        decider.addSample(field.next());
}

void softwareRendererFrame(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const bool fullScale = state.range(2) != 0;
    const bool turning = state.range(3) != 0;
    WrappedEllipticalDecider decider;
    feedDecider(decider, fullScale);
    SoftwareRenderer view;
    view.setSize(QSizeF(width, height));
    view.setEyeVector(QVector3D(-1, -1, 1).normalized());
    view.setSource(&decider);
    // As on screen: opaque over black, painted into the opaque pixmap the scene graph fills first.
    view.setFillColor(Qt::black);
    QImage image(width, height, QImage::Format_RGB32);
    // Let the fit settle, as it does on screen.
    for (int i = 0; i < 200; ++i) {
        image.fill(Qt::black);
        QPainter painter(&image);
        view.paint(&painter);
    }
    double total = 0;
    int frame = 0;
    for (auto _ : state) {
        // A dragged view: the eye turns a little every frame, so the grid moves every frame.
        if (turning) {
            const double a = ++frame * 0.01;
            view.setEyeVector(QVector3D(float(-std::cos(a)), float(-std::sin(a)), 1).normalized());
        }
        image.fill(Qt::black);
        QPainter painter(&image);
        const Clock::time_point start = Clock::now();
        view.paint(&painter);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["points"] = view.pointCount();
    state.counters["axis_extent"] = view.axisExtent();
    // The lines of all six families the last frame drew: the light grid while the eye turns.
    state.counters["grid_lines"] = 6.0 * 2.0
        * double(SoftwareRenderer::gridOffsets(view.axisExtent(),
            view.isTurning() ? SoftwareRenderer::TurningLinesPerSide : -1)
                     .size());
    report(state, total, 8.0);
}
BENCHMARK(softwareRendererFrame)
    ->ArgNames({"w", "h", "fullScale", "turning"})
    ->Args({960, 540, 0, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({960, 540, 1, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Painted items need a GUI application; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietHandler);
    QGuiApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
