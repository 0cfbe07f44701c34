// The UI thread while a session downloads into the real log viewer document: a window with the
// viewer (and the program's Globals and Runtime) shows a log that receives one raw block every
// few milliseconds, as a download does, up to 1,000,000 revolutions. A 1 ms timer on the same
// thread records how late it fires; the longest delay is the longest stall a user could feel.
// Also the memory a log opened from its file adds to the program (1 M and 10 M revolutions),
// against the file's size, and what the viewer itself costs (a log of one block).
#include "BenchMain.h"
#include "AppEntry.h"
#include "PulseLog.h"
#include "QmlRegistration.h"
#include "RlogBlockWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <vector>

namespace {

using TimeTypes::Epoch1970::NanosI64;

constexpr size_t Revolutions = 1000000;
constexpr int SectorIntervalMs = 3;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

// A busy meter: a revolution every slot or two for five weeks' worth of data (a year for 10 M).
QList<QByteArray> sessionBlocks(size_t revolutions = Revolutions)
{
    std::vector<Rlog::TimestampedEntry> entries;
    entries.reserve(revolutions);
    std::map<NanosI64, Rlog::EnvironmentReading> readings;
    int64_t t = 1714550400LL * 1000000000LL;
    uint32_t noise = 5;
    for (size_t n = 0; n < revolutions; ++n) {
        noise = noise * 1664525u + 1013904223u;
        t += (1 + (noise >> 30)) * Rlog::NanosPerSlot;
        entries.push_back({NanosI64(t), 1});
        if (n % 20000 == 0)
            readings[NanosI64(t)] = {3.6f, 20.0f};
    }
    return RlogBlockWriter::encodeSession(2, entries, readings);
}

const char *const Document = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import localdev 1.0
import "qrc:/shell"

Window {
    width: 1280
    height: 800
    visible: true
    Runtime { id: runtime }
    Globals { id: globals }
    PulseLog { id: log; objectName: "downloadLog" }
    QtObject {
        id: downloader
        property bool downloading: true
        function cancelDownload() {}
    }
    Loader {
        id: viewer
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/logs/PulseLogViewer.qml",
                                         { "pulseLog": log, "sessionDownloader": downloader,
                                           "fullFilename": "/tmp/Pump_0001_site.rlog" })
    }
}
)";

// One of the documents above in an engine of its own, with its local storage in a folder of its own.
std::unique_ptr<QObject> createWindow(
    QQmlEngine &engine, const QTemporaryDir &storage, const char *document, const QString &url, QString *error)
{
    engine.setOfflineStoragePath(storage.path());
    AppEntry::addUiImportPath(engine);
    QQmlComponent component(&engine);
    component.setData(document, QUrl(url));
    std::unique_ptr<QObject> window(component.create());
    if (!window)
        *error = component.errorString();
    return window;
}

void downloadIntoTheViewerDocument(benchmark::State &state)
{
    const QList<QByteArray> blocks = sessionBlocks();
    double longestStallMs = 0;
    double longestAppendMs = 0;
    std::vector<double> lateness;
    for (auto _ : state) {
        QQmlEngine engine;
        QTemporaryDir storage;
        QString error;
        std::unique_ptr<QObject> window = createWindow(engine, storage, Document, QStringLiteral("qrc:/bench_logviewer_ui.qml"), &error);
        if (!window) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        auto *log = window->findChild<PulseLog *>(QStringLiteral("downloadLog"));
        QCoreApplication::processEvents();

        int next = 0;
        QTimer feeder;
        feeder.setInterval(SectorIntervalMs);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            QElapsedTimer append;
            append.start();
            log->appendRawData(blocks.at(next++));
            longestAppendMs = std::max(longestAppendMs, append.nsecsElapsed() / 1e6);
            if (next == blocks.size())
                feeder.stop();
        });

        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        qint64 last = 0;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            lateness.push_back((now - last) / 1e6 - 1.0);
            last = now;
        });
        feeder.start();
        clock.start();
        probe.start();
        while (feeder.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The last refresh of the full log, then a little longer.
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        state.counters["revolutions"] = double(log->totalPulseCount());
    }
    std::sort(lateness.begin(), lateness.end());
    longestStallMs = lateness.empty() ? 0 : lateness.back();
    state.counters["sectors"] = double(blocks.size());
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["p99_stall_ms"] = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    state.counters["longest_append_ms"] = longestAppendMs;
    state.counters["limit_ms"] = 16.0;
    state.counters["limit_ratio"] = longestStallMs / 16.0;
}
BENCHMARK(downloadIntoTheViewerDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0;
}

const char *const OpenDocument = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/logs"

Window {
    width: 1280
    height: 800
    visible: true
    property string file: ""
    Runtime { id: runtime }
    Globals { id: globals }
    Loader {
        anchors.fill: parent
        active: file !== ""
        sourceComponent: Component { PulseLogViewer { fullFilename: file } }
    }
}
)";

// The heap in use: the allocator's blocks, and the large ones it maps on their own (pictures).
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// The program with the viewer open on a saved log, against the same program before it opened: the
// resident growth, the heap in use (which freed pages the allocator keeps do not inflate) and the
// resident growth once freed pages went back. Run in a process of its own (see main), so that every
// log is the first one the process opens, as when the program opens its first log.
struct OpenedMemory {
    double resident = 0;
    double heap = 0;
    double trimmed = 0;
};

OpenedMemory measureOpenedLog(const QString &path, QString *error)
{
    OpenedMemory m;
    QQmlEngine engine;
    QTemporaryDir storage;
    std::unique_ptr<QObject> window = createWindow(engine, storage, OpenDocument, QStringLiteral("qrc:/bench_logviewer_ui_open.qml"), error);
    if (!window)
        return m;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Freed memory back to the system first, so that what the viewer takes shows as resident.
    malloc_trim(0);
    const double before = residentBytes();
    const double heapBefore = heapInUse();
    window->setProperty("file", path);
    settle.restart();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m.resident = residentBytes() - before;
    m.heap = heapInUse() - heapBefore;
    malloc_trim(0);
    m.trimmed = residentBytes() - before;
    return m;
}

const char *const MeasureOption = "--measure-opened-log=";

// measureOpenedLog in a new process of this program.
OpenedMemory measureInChild(const QString &path, QString *error)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(MeasureOption) + path});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = QStringLiteral("the measuring process failed: ") + QString::fromLocal8Bit(child.readAllStandardOutput());
        return {};
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 3) {
        *error = QStringLiteral("the measuring process printed no figures");
        return {};
    }
    return {figures[0].toDouble(), figures[1].toDouble(), figures[2].toDouble()};
}

QString writeLog(const QTemporaryDir &dir, size_t revolutions)
{
    const QString path = dir.filePath(QStringLiteral("log-%1.rlog").arg(revolutions));
    PulseLog log;
    for (const QByteArray &b : sessionBlocks(revolutions))
        log.appendRawDataNoSignal(b);
    log.saveRaw(path);
    return path;
}

// A log of one block: what the viewer costs the program with (next to) no log in it.
constexpr size_t TinyLogRevolutions = 50;

void setViewerCounters(benchmark::State &state, const OpenedMemory &viewer)
{
    state.counters["viewer_fixed_MiB"] = viewer.resident / 1048576.0;
    state.counters["viewer_fixed_heap_MiB"] = viewer.heap / 1048576.0;
}

// The viewer's own cost: a log of one block, opened as the first log of the program.
void openedViewerFixedMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString tiny = writeLog(dir, TinyLogRevolutions);
    OpenedMemory viewer;
    for (auto _ : state) {
        QString error;
        viewer = measureInChild(tiny, &error);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["file_KiB"] = double(QFileInfo(tiny).size()) / 1024.0;
    setViewerCounters(state, viewer);
    state.counters["trimmed_MiB"] = viewer.trimmed / 1048576.0;
}
BENCHMARK(openedViewerFixedMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// What a big log adds to the program as its first log, as a multiple of its file: in all
// (added_*), and beyond the viewer's own cost, measured the same way with a log of one block
// (log_added_*: what the log itself holds).
void openedLogMemory(benchmark::State &state)
{
    const size_t revolutions = size_t(state.range(0)) * 1000000;
    QTemporaryDir dir;
    const QString path = writeLog(dir, revolutions);
    const QString tiny = writeLog(dir, TinyLogRevolutions);
    const double fileBytes = double(QFileInfo(path).size());
    OpenedMemory opened;
    OpenedMemory viewer;
    for (auto _ : state) {
        QString error;
        viewer = measureInChild(tiny, &error);
        if (error.isEmpty())
            opened = measureInChild(path, &error);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["file_MiB"] = fileBytes / 1048576.0;
    state.counters["added_MiB"] = opened.resident / 1048576.0;
    state.counters["added_over_file"] = opened.resident / fileBytes;
    state.counters["heap_MiB"] = opened.heap / 1048576.0;
    state.counters["trimmed_MiB"] = opened.trimmed / 1048576.0;
    state.counters["ratio_vs_2x_file"] = opened.resident / fileBytes / 2.0;
    setViewerCounters(state, viewer);
    const double logAdded = opened.resident - viewer.resident;
    state.counters["log_added_MiB"] = logAdded / 1048576.0;
    state.counters["log_heap_MiB"] = (opened.heap - viewer.heap) / 1048576.0;
    state.counters["log_added_over_file"] = logAdded / fileBytes;
    state.counters["log_ratio_vs_2x_file"] = logAdded / fileBytes / 2.0;
}
BENCHMARK(openedLogMemory)->ArgName("million_revolutions")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The program's own pieces, with settings kept out of the user's folders. With a display (a
    // desktop, or xvfb-run with OpenGL) the scene renders on its own thread as in the program;
    // without one it renders offscreen in software, on this thread, which counts in the stalls.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    qInstallMessageHandler(quietHandler);
    AppEntry::setApplicationIdentity();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    AppEntry::initResources();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlTypes();
    // One measurement of the memory an opened log adds, for the benchmark that started this process.
    if (argc == 2 && qstrncmp(argv[1], MeasureOption, qstrlen(MeasureOption)) == 0) {
        QString error;
        const OpenedMemory m = measureOpenedLog(QString::fromLocal8Bit(argv[1] + qstrlen(MeasureOption)), &error);
        if (!error.isEmpty()) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%.0f %.0f %.0f\n", m.resident, m.heap, m.trimmed);
        return 0;
    }
    return runBenchmarks(argc, argv);
}
