// The UI thread while a session downloads into the real log viewer document: a window with the
// viewer (and the program's Globals and Runtime) shows a log that receives one raw block every
// few milliseconds, as a download does, up to 1,000,000 revolutions. A 1 ms timer on the same
// thread records how late it fires; the longest delay is the longest stall a user could feel.
// Also the memory a log opened from its file adds to the program (1 M and 10 M revolutions),
// against the file's size.
#include "BenchMain.h"
#include "AppEntry.h"
#include "PulseLog.h"
#include "QmlRegistration.h"
#include "RlogBlockWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// The program with the viewer open on a saved log, against the same program before it opened:
// what the open log adds, as a multiple of its file (resident, and the heap in use, which freed pages
// the allocator keeps do not inflate).
void openedLogMemory(benchmark::State &state)
{
    const size_t revolutions = size_t(state.range(0)) * 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.rlog"));
    {
        PulseLog log;
        for (const QByteArray &b : sessionBlocks(revolutions))
            log.appendRawDataNoSignal(b);
        log.saveRaw(path);
    }
    const double fileBytes = double(QFileInfo(path).size());
    double added = 0;
    double heapAdded = 0;
    double trimmedAdded = 0;
    for (auto _ : state) {
        QQmlEngine engine;
        QTemporaryDir storage;
        QString error;
        std::unique_ptr<QObject> window = createWindow(engine, storage, OpenDocument, QStringLiteral("qrc:/bench_logviewer_ui_open.qml"), &error);
        if (!window) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Freed memory back to the system first, so that what the viewer takes shows as resident.
        malloc_trim(0);
        const double before = residentBytes();
        const double heapBefore = double(mallinfo2().uordblks);
        window->setProperty("file", path);
        settle.restart();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        added = residentBytes() - before;
        heapAdded = double(mallinfo2().uordblks) - heapBefore;
        malloc_trim(0);
        trimmedAdded = residentBytes() - before;
    }
    state.counters["file_MiB"] = fileBytes / 1048576.0;
    state.counters["added_MiB"] = added / 1048576.0;
    state.counters["added_over_file"] = added / fileBytes;
    state.counters["heap_MiB"] = heapAdded / 1048576.0;
    state.counters["trimmed_MiB"] = trimmedAdded / 1048576.0;
    state.counters["ratio_vs_2x_file"] = added / fileBytes / 2.0;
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
    return runBenchmarks(argc, argv);
}
