// The log viewer's work on a large log (1,000,000 revolutions): from opening the file to the first
// painted bar graph, regrouping after an interval edit, and the longest stall of the UI thread
// while a session downloads into an open viewer (sector appends plus the viewer's refresh every
// 200 ms; the bar image itself is painted on the thread pool). On 10,000,000 revolutions: the
// regrouping's time and peak memory, through the bins reduced to the graph's columns (what the
// viewer does) and through the full series of bins (what it did), for comparison; and the count
// of a selection the totals strip makes.
#include "BenchMain.h"
#include "BarGraph.h"
#include "PulseLog.h"
#include "RlogBlockWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using TimeTypes::Epoch1970::NanosI64;

constexpr size_t Revolutions = 1000000;
constexpr int Width = 1920;
constexpr int Height = 1080;
// At the link's pace a sector arrives every few milliseconds; the viewer refreshes every 200 ms.
constexpr int SectorsPerRefresh = 40;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

class Bars : public BarGraph {
public:
    using BarGraph::isRendering;
};

void report(benchmark::State &state, double totalMs, double limitMs);

void waitForRendering(Bars &graph)
{
    while (graph.isRendering())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A water meter over five weeks (a year for 10 M): busy by day, nearly still at night, a
// revolution every few slots while water runs; a reading every ten minutes.
QList<QByteArray> makeSessionBlocks(size_t revolutions)
{
    std::vector<Rlog::TimestampedEntry> entries;
    std::map<NanosI64, Rlog::EnvironmentReading> readings;
    entries.reserve(revolutions);
    uint32_t noise = 99;
    int64_t t = 1714550400LL * 1000000000LL;
    int64_t nextReading = t;
    for (size_t n = 0; n < revolutions;) {
        noise = noise * 1664525u + 1013904223u;
        const int hour = int((t / 3600000000000LL) % 24);
        const bool day = hour >= 6 && hour < 22;
        const int64_t gapSlots = day ? 1 + (noise >> 28) : 20 + (noise >> 22);
        t += gapSlots * Rlog::NanosPerSlot;
        const uint32_t count = (noise & 7) == 0 ? 2 : 1;
        entries.push_back({NanosI64(t), count});
        n += count;
        if (t >= nextReading) {
            readings[NanosI64(t - 1)] = {3.6f - float(n) * 1e-7f, 15.0f + float(hour) * 0.5f};
            nextReading = t + 600LL * 1000000000LL;
        }
    }
    return RlogBlockWriter::encodeSession(2, entries, readings);
}

const QList<QByteArray> &sessionBlocks()
{
    static const QList<QByteArray> blocks = makeSessionBlocks(Revolutions);
    return blocks;
}

// The saved session, as the viewer opens it.
QString logFile(QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("big.rlog"));
    PulseLog log;
    for (const QByteArray &b : sessionBlocks())
        log.appendRawDataNoSignal(b);
    log.setMetaData({{QStringLiteral("Meter Reading Unit"), QStringLiteral("Gallons")},
        {QStringLiteral("Meter Reading Start"), QStringLiteral("100")},
        {QStringLiteral("Meter Reading End"), QStringLiteral("7580")}});
    log.saveRaw(path);
    return path;
}

const QDateTime &earliest()
{
    static const QDateTime t = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
    return t;
}
const QDateTime &latest()
{
    static const QDateTime t = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);
    return t;
}

std::unique_ptr<Bars> barGraph()
{
    auto graph = std::make_unique<Bars>();
    graph->setSize(QSizeF(Width, Height));
    graph->setSigFigsX(0);
    graph->setLabelX(QStringLiteral("Date"));
    graph->setSelectionEnabled(true);
    return graph;
}

// The viewer's refresh on the UI thread: bins, the graph's data, and the paint that hands the
// rendering to the thread pool.
void refreshOnUiThread(PulseLog &log, Bars &graph, QPainter &painter, quint32 binMs)
{
    graph.setDataPoints(log.asTimeBinsScaledQml(binMs, 1.0, earliest(), latest()));
    graph.setAxisLabelsX({log.binToDate(0, binMs).toString(), log.binToDate(qint64(graph.maxX()), binMs).toString()});
    graph.paint(&painter);
}

QImage target()
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void report(benchmark::State &state, double totalMs, double limitMs)
{
    const double meanMs = totalMs / double(state.iterations());
    state.counters["limit_ms"] = limitMs;
    state.counters["limit_ratio"] = meanMs / limitMs;
}

void openToFirstBarGraph(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = logFile(dir);
    QImage image = target();
    QPainter painter(&image);
    double total = 0;
    qint64 revolutions = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        PulseLog log;
        log.load(path);
        auto graph = barGraph();
        refreshOnUiThread(log, *graph, painter, 10000);
        waitForRendering(*graph);
        graph->paint(&painter);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1e3);
        total += ms;
        revolutions = log.totalPulseCount();
    }
    state.counters["revolutions"] = double(revolutions);
    report(state, total, 1000.0);
}
BENCHMARK(openToFirstBarGraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void regroupAfterIntervalEdit(benchmark::State &state)
{
    const quint32 binMs = quint32(state.range(0)) * 1000u;
    PulseLog log;
    for (const QByteArray &b : sessionBlocks())
        log.appendRawDataNoSignal(b);
    auto graph = barGraph();
    QImage image = target();
    QPainter painter(&image);
    refreshOnUiThread(log, *graph, painter, 10000);
    waitForRendering(*graph);
    double total = 0;
    double bars = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        refreshOnUiThread(log, *graph, painter, binMs);
        waitForRendering(*graph);
        graph->paint(&painter);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1e3);
        total += ms;
        bars = graph->maxX();
        // Back to the first interval, outside the measurement.
        refreshOnUiThread(log, *graph, painter, 10000);
        waitForRendering(*graph);
    }
    state.counters["bars"] = bars;
    report(state, total, 200.0);
}
BENCHMARK(regroupAfterIntervalEdit)->ArgName("interval_s")->Arg(1)->Arg(10)->Arg(900)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident and peak resident memory of this process, in bytes; the peak can be reset.
double statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0;
}
// Freed memory goes back to the system first, so that what the next step allocates shows in the peak.
void resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

constexpr size_t LargeRevolutions = 10000000;

// Argument 1 (reduced): the graph is given the log and reduces its bins to its columns, as the
// viewer does; 0: it is given the full series of bins, as the viewer once did.
void regroupLargeLog(benchmark::State &state)
{
    const quint32 binMs = quint32(state.range(0)) * 1000u;
    const bool reduced = state.range(1) == 1;
    static const QList<QByteArray> blocks = makeSessionBlocks(LargeRevolutions);
    static double logBytes = 0;
    static std::unique_ptr<PulseLog> log;
    if (!log) {
        const double before = statusBytes("VmRSS:");
        log = std::make_unique<PulseLog>();
        for (const QByteArray &b : blocks)
            log->appendRawDataNoSignal(b);
        log->entries();
        logBytes = statusBytes("VmRSS:") - before;
    }
    const auto show = [&](Bars &graph, QPainter &painter, quint32 ms) {
        if (reduced) {
            graph.showLog(log.get(), int(ms), 1.0);
            graph.setAxisLabelsX({log->binToDate(0, ms).toString(), log->binToDate(qint64(graph.maxX()), ms).toString()});
            graph.paint(&painter);
        } else {
            refreshOnUiThread(*log, graph, painter, ms);
        }
        waitForRendering(graph);
    };
    auto graph = barGraph();
    QImage image = target();
    QPainter painter(&image);
    // From another interval, as an edit of the interval field regroups.
    show(*graph, painter, binMs == 60000 ? 10000 : 60000);
    double total = 0;
    double peakExtra = 0;
    for (auto _ : state) {
        show(*graph, painter, binMs == 60000 ? 10000 : 60000);
        resetPeakMemory();
        const double resident = statusBytes("VmRSS:");
        const Clock::time_point start = Clock::now();
        show(*graph, painter, binMs);
        graph->paint(&painter);
        const double ms = msSince(start);
        peakExtra = std::max(peakExtra, statusBytes("VmHWM:") - resident);
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    state.counters["revolutions"] = double(log->totalPulseCount());
    state.counters["bars"] = graph->maxX();
    if (reduced)
        state.counters["reduce_ms"] = graph->lastReduceMilliseconds();
    state.counters["log_MiB"] = logBytes / 1048576.0;
    state.counters["peak_extra_MiB"] = peakExtra / 1048576.0;
    // The process at its peak against the log alone: 1 is the log and nothing more.
    state.counters["peak_over_log"] = logBytes > 0 ? (logBytes + peakExtra) / logBytes : 0;
    report(state, total, 150.0);
}
BENCHMARK(regroupLargeLog)
    ->ArgNames({"interval_s", "reduced"})
    ->ArgsProduct({{1, 10, 900}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The viewer's totals strip counts a dragged selection again at most every 100 ms, walking the
// entries once (PulseLog::rangeCounts): on 10,000,000 revolutions, a selection of the middle third.
void selectionCountsLargeLog(benchmark::State &state)
{
    static const QList<QByteArray> blocks = makeSessionBlocks(LargeRevolutions);
    static std::unique_ptr<PulseLog> log;
    if (!log) {
        log = std::make_unique<PulseLog>();
        for (const QByteArray &b : blocks)
            log->appendRawDataNoSignal(b);
        log->entries();
    }
    const auto span = log->clampRange(earliest(), latest());
    const qint64 third = (span.second - span.first) / 3;
    double total = 0;
    PulseLog::RangeCounts counts;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        counts = log->rangeCounts(span.first + third, span.second - third);
        benchmark::DoNotOptimize(counts);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    state.counters["entries"] = double(log->entries().size());
    state.counters["inside"] = double(counts.inside);
    report(state, total, 50.0);
}
BENCHMARK(selectionCountsLargeLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void downloadIntoOpenViewer(benchmark::State &state)
{
    const QList<QByteArray> &blocks = sessionBlocks();
    QImage image = target();
    QPainter painter(&image);
    double longestAppend = 0;
    double longestRefresh = 0;
    for (auto _ : state) {
        PulseLog log;
        auto graph = barGraph();
        int sinceRefresh = 0;
        for (const QByteArray &b : blocks) {
            Clock::time_point start = Clock::now();
            log.appendRawData(b);
            longestAppend = std::max(longestAppend, msSince(start));
            if (++sinceRefresh == SectorsPerRefresh) {
                sinceRefresh = 0;
                start = Clock::now();
                refreshOnUiThread(log, *graph, painter, 10000);
                longestRefresh = std::max(longestRefresh, msSince(start));
                // The pool renders meanwhile; the next paint takes its image.
                QCoreApplication::processEvents();
            }
        }
        waitForRendering(*graph);
    }
    state.counters["sectors"] = double(blocks.size());
    state.counters["longest_append_ms"] = longestAppend;
    state.counters["longest_refresh_ms"] = longestRefresh;
    state.counters["limit_ms"] = 16.0;
    state.counters["limit_ratio"] = std::max(longestAppend, longestRefresh) / 16.0;
}
BENCHMARK(downloadIntoOpenViewer)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Painted items need a GUI application; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietHandler);
    QGuiApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
