// The text exports' own work: a pulse CSV of 1M entries about 11 s apart (the date changes once in
// some 8,000 rows, as in a long session), written into a memory file system where there is one, so
// that the figure is the export's and not the disk's. Rows per second of wall-clock time.
#include "BenchMain.h"
#include "PulseLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

using TimeTypes::Epoch1970::NanosI64;

const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
const QDateTime kLatest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);

std::unique_ptr<PulseLog> spreadLog(size_t entries)
{
    auto log = std::make_unique<PulseLog>();
    std::mt19937 rng(3);
    int64_t t = 1700000000LL * 1000000000LL;
    for (size_t i = 0; i < entries; ++i) {
        t += int64_t(6000 + rng() % 10000) * 1000000; // 6 to 16 s, to the millisecond
        log->addPulsesNoSignal(NanosI64(t), 1 + rng() % 3);
    }
    return log;
}

std::unique_ptr<QTemporaryDir> scratchFolder()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench_exports-XXXXXX"));
    return std::make_unique<QTemporaryDir>();
}

void exportPulsesCsvAlone(benchmark::State &state)
{
    const std::unique_ptr<PulseLog> log = spreadLog(size_t(state.range(0)));
    const std::unique_ptr<QTemporaryDir> dir = scratchFolder();
    const QString path = dir->filePath(QStringLiteral("pulses.csv"));
    double rows = 0;
    for (auto _ : state) {
        if (!log->exportPulsesCsv(path, kEarliest, kLatest))
            state.SkipWithError("export failed");
    }
    rows = double(log->entries().size()); // every entry has revolutions: no rows are added at the ends
    state.counters["rows"] = rows;
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations()) * rows, benchmark::Counter::kIsRate);
    state.counters["memory_fs"] = dir->path().startsWith(QStringLiteral("/dev/shm")) ? 1 : 0;
}
BENCHMARK(exportPulsesCsvAlone)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
