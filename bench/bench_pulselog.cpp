// Raw block decoding (blocks per second), filling a log from downloaded blocks, and the CSV export of a
// large log (rows per second).
#include "PulseLog.h"
#include "RlogBlockReader.h"
#include "RlogBlockWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using TimeTypes::Epoch1970::NanosI64;

// A meter turning at a varying pace: one revolution every few 100 ms slots, sometimes several per slot,
// with pauses now and then; a reading every ten minutes.
QList<QByteArray> sessionBlocks(size_t revolutions, std::vector<Rlog::TimestampedEntry> *entriesOut = nullptr)
{
    std::mt19937 rng(7);
    std::vector<Rlog::TimestampedEntry> entries;
    std::map<NanosI64, Rlog::EnvironmentReading> readings;
    int64_t t = 1700000000LL * 1000000000LL;
    int64_t nextReading = t;
    for (size_t n = 0; n < revolutions;) {
        const uint32_t r = rng() % 100;
        t += (r < 95 ? 1 + rng() % 8 : 600 + rng() % 3000) * Rlog::NanosPerSlot;
        const uint32_t count = r < 80 ? 1 : 1 + rng() % 6;
        entries.push_back({NanosI64(t), count});
        n += count;
        if (t >= nextReading) {
            readings[NanosI64(t - 1)] = {3.3f, 20.0f + float(rng() % 100) / 10.0f};
            nextReading = t + 600LL * 1000000000LL;
        }
    }
    if (entriesOut)
        *entriesOut = entries;
    return RlogBlockWriter::encodeSession(2, entries, readings);
}

void decodeBlocks(benchmark::State &state)
{
    const QList<QByteArray> blocks = sessionBlocks(200000);
    uint64_t entries = 0;
    for (auto _ : state) {
        for (const QByteArray &b : blocks) {
            RlogBlockReader reader(b);
            Rlog::TimestampedEntry e;
            while (reader.next(e))
                ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
    state.counters["blocks_per_s"]
        = benchmark::Counter(double(state.iterations()) * blocks.size(), benchmark::Counter::kIsRate);
    state.counters["blocks"] = double(blocks.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * blocks.size() * int64_t(Rlog::BlockSize));
}
BENCHMARK(decodeBlocks)->Unit(benchmark::kMillisecond);

void appendBlocksToLog(benchmark::State &state)
{
    const QList<QByteArray> blocks = sessionBlocks(200000);
    for (auto _ : state) {
        PulseLog log;
        for (const QByteArray &b : blocks)
            log.appendRawDataNoSignal(b);
        benchmark::DoNotOptimize(log.totalPulseCount());
    }
    state.counters["blocks_per_s"]
        = benchmark::Counter(double(state.iterations()) * blocks.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(appendBlocksToLog)->Unit(benchmark::kMillisecond);

void encodeSession(benchmark::State &state)
{
    std::vector<Rlog::TimestampedEntry> entries;
    const QList<QByteArray> blocks = sessionBlocks(200000, &entries);
    for (auto _ : state)
        benchmark::DoNotOptimize(RlogBlockWriter::encodeSession(2, entries).size());
    state.counters["blocks_per_s"]
        = benchmark::Counter(double(state.iterations()) * blocks.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(encodeSession)->Unit(benchmark::kMillisecond);

void exportPulsesCsv(benchmark::State &state)
{
    PulseLog log;
    for (const QByteArray &b : sessionBlocks(size_t(state.range(0))))
        log.appendRawDataNoSignal(b);
    QTemporaryDir dir;
    const QString path = dir.filePath("pulses.csv");
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);
    for (auto _ : state) {
        if (!log.exportPulsesCsv(path, from, to))
            state.SkipWithError("export failed");
    }
    state.counters["rows_per_s"] = benchmark::Counter(
        double(state.iterations()) * double(log.entries().size()), benchmark::Counter::kIsRate);
    state.counters["rows"] = double(log.entries().size());
}
BENCHMARK(exportPulsesCsv)->Arg(1000000)->Unit(benchmark::kMillisecond);

void exportGroupedCsv(benchmark::State &state)
{
    PulseLog log;
    for (const QByteArray &b : sessionBlocks(1000000))
        log.appendRawDataNoSignal(b);
    QTemporaryDir dir;
    const QString path = dir.filePath("grouped.csv");
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);
    size_t bins = 0;
    for (auto _ : state) {
        if (!log.exportGroupedCsv(path, 10000, "Gallons", 0.01, 0, 1, from, to))
            state.SkipWithError("export failed");
        bins = log.binCounts(10000, log.clampRange(from, to).first, log.clampRange(from, to).second).size();
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations()) * double(bins), benchmark::Counter::kIsRate);
}
BENCHMARK(exportGroupedCsv)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
