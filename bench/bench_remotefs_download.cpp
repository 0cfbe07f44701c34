// Downloads one long session (2000 sectors and more) from the virtual logger paced at 115200 baud,
// first with plain sector reads (patch level 4161), then compressed, and reports the sectors per
// second against the wire limit of a plain read (request and response at 10 bits per byte; target
// 90 % or more), the speed-up of compressed reads, and the UI thread's longest event-loop stall
// during each download (target below 20 ms). The same for a session that compresses well (a slow
// meter, a state record every hour), where compressed reads should be clearly faster.

#include "FlashFilesystemWriter.h"
#include "FlashHistory.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "SessionDownloader.h"
#include "SimulatedLogger.h"
#include "VirtualFlash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr double Baud = 115200.0;
constexpr double PlainRequestBytes = 12;
constexpr double PlainResponseBytes = 542;
constexpr double WireLimitSectorsPerSecond = Baud / ((PlainRequestBytes + PlainResponseBytes) * 10.0);

QTemporaryDir *g_dir = nullptr;
QString g_image;
QString g_compressibleImage;
double g_plainSeconds = 0;
double g_compressiblePlainSeconds = 0;

// One session of eight weeks of meter revolutions at 30 rpm: over 2000 sectors. And a session that
// compresses well: a slow meter (6 rpm) with a state record every hour.
QString prepareImage(const QString &name, double rpm, int commitMinutes)
{
    VirtualFlash flash;
    FlashFilesystemWriter w(flash);
    w.create();
    FlashHistoryOptions h;
    h.sessions = 1;
    h.days = 56;
    h.rpm = rpm;
    h.end = FlashFilesystemWriter::Time(1710000000LL * 1000000000);
    h.commitMinutes = commitMinutes;
    prepareFlashHistory(w, h);
    const QString path = g_dir->filePath(name);
    flash.saveImage(path);
    return path;
}

template <typename Pred> bool waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return pred();
}

void downloadSession(benchmark::State &state, bool compressed, const QString &image, double &plainSeconds)
{
    for (auto _ : state) {
        SimulatedLogger logger;
        QStringList flags {"--flash-image", image, "--pace"};
        if (!compressed)
            flags << "--patch-level"
                  << "4161";
        if (!logger.start(flags) || !logger.quiet()) {
            state.SkipWithError(qPrintable("simulator: " + logger.lastError));
            return;
        }
        RemoteFileSystem fs;
        SessionDownloader dl;
        dl.setRemoteFileSystem(&fs);
        fs.setVantrelFirmware(logger.link.get());
        QSignalSpy indexed(&fs, &RemoteFileSystem::sessionIndexingFinished);
        if (!waitFor([&] { return fs.status() == RemoteFileSystem::Mounted; }, 30000)) {
            state.SkipWithError("no mount");
            return;
        }
        fs.beginScanningSessions();
        if (!indexed.wait(300000) || !waitFor([&] { return fs.status() == RemoteFileSystem::Mounted; }, 60000)
            || fs.sessionList().isEmpty()) {
            state.SkipWithError("no sessions");
            return;
        }
        RemoteFilesystemSession *session = fs.sessionList().first().get();
        const double sectors = double(session->endAddress() - session->startAddress() + 1);

        // The UI thread's longest gap between ticks of a 2 ms timer, less the interval.
        QElapsedTimer tick;
        qint64 longestGapNs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, tick.nsecsElapsed());
            tick.restart();
        });

        QSignalSpy finished(&dl, &SessionDownloader::sessionDownloadFinished);
        QElapsedTimer clock;
        clock.start();
        tick.start();
        probe.start();
        dl.beginDownload(session);
        const bool done = finished.wait(900000);
        const double seconds = clock.nsecsElapsed() * 1e-9;
        probe.stop();
        if (!done || !finished.first().first().toBool()) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(seconds);
        const double rate = sectors / seconds;
        state.counters["sectors"] = sectors;
        state.counters["sectors_per_s"] = rate;
        state.counters["wire_limit_per_s"] = WireLimitSectorsPerSecond;
        state.counters["ratio_vs_wire_limit"] = rate / WireLimitSectorsPerSecond;
        state.counters["ui_stall_ms"] = std::max(0.0, longestGapNs * 1e-6 - 2.0);
        state.counters["ui_stall_vs_20ms"] = std::max(0.0, longestGapNs * 1e-6 - 2.0) / 20.0;
        if (!compressed) {
            plainSeconds = seconds;
        } else if (plainSeconds > 0) {
            state.counters["speedup_vs_plain"] = plainSeconds / seconds;
        }
    }
}

void plainReads(benchmark::State &state)
{
    downloadSession(state, false, g_image, g_plainSeconds);
}
void compressedReads(benchmark::State &state)
{
    downloadSession(state, true, g_image, g_plainSeconds);
}
void plainReadsCompressible(benchmark::State &state)
{
    downloadSession(state, false, g_compressibleImage, g_compressiblePlainSeconds);
}
void compressedReadsCompressible(benchmark::State &state)
{
    downloadSession(state, true, g_compressibleImage, g_compressiblePlainSeconds);
}

} // namespace

BENCHMARK(plainReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(compressedReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(plainReadsCompressible)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(compressedReadsCompressible)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir dir;
    g_dir = &dir;
    g_image = prepareImage(QStringLiteral("bench.img"), 30, 24 * 60);
    g_compressibleImage = prepareImage(QStringLiteral("compressible.img"), 6, 60);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
