// Revolution logs: raw block decoding, filling a log from blocks in order, from overlapping sessions
// and in shuffled order (10k to 10M entries: the cost per entry should stay flat), loading a saved
// ".rlog", and the CSV and XLSX exports (rows per second) at 10k, 100k and 1M entries.
//
// bench_pulselog --write-rlog=PATH --megabytes=N writes a log of about N MB for the memory and time
// measurements of `vantrel log info` (scripts/run-bench.sh) and exits.
#include "BenchMain.h"
#include "PulseLog.h"
#include "RlogBlockReader.h"
#include "RlogBlockWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <random>
#include <tuple>
#include <xlsxwriter.h>

namespace {

using TimeTypes::Epoch1970::NanosI64;

const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
const QDateTime kLatest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);

// A meter turning at a varying pace: one revolution every few 100 ms slots, sometimes several per
// slot, with pauses now and then; a reading every ten minutes. About `entries` entries from start.
QList<QByteArray> sessionBlocks(
    size_t entries, int64_t start = 1700000000LL * 1000000000LL, uint32_t seed = 7)
{
    std::mt19937 rng(seed);
    std::vector<Rlog::TimestampedEntry> out;
    out.reserve(entries);
    std::map<NanosI64, Rlog::EnvironmentReading> readings;
    int64_t t = start;
    int64_t nextReading = t;
    while (out.size() < entries) {
        const uint32_t r = rng() % 100;
        t += (r < 95 ? 1 + rng() % 8 : 600 + rng() % 3000) * Rlog::NanosPerSlot;
        const uint32_t count = r < 80 ? 1 : 1 + rng() % 6;
        out.push_back({NanosI64(t), count});
        if (t >= nextReading) {
            readings[NanosI64(t - 1)] = {3.3f, 20.0f + float(rng() % 100) / 10.0f};
            nextReading = t + 600LL * 1000000000LL;
        }
    }
    return RlogBlockWriter::encodeSession(2, out, readings);
}

// Encoding 10M entries takes seconds: each log is made once per run of the program.
const QList<QByteArray> &cachedSessionBlocks(size_t entries, int64_t start, uint32_t seed)
{
    static std::map<std::tuple<size_t, int64_t, uint32_t>, QList<QByteArray>> cache;
    auto &slot = cache[{entries, start, seed}];
    if (slot.isEmpty())
        slot = sessionBlocks(entries, start, seed);
    return slot;
}

const QList<QByteArray> &inOrderBlocks(size_t entries)
{
    return cachedSessionBlocks(entries, 1700000000LL * 1000000000LL, 7);
}

// Two sessions over the same span, the second downloaded after the first: every block of the second
// lands before the end of the log (overlapping sessions, a clock set back).
QList<QByteArray> overlappingBlocks(size_t entries)
{
    return cachedSessionBlocks(entries / 2, 1700000000LL * 1000000000LL, 7)
        + cachedSessionBlocks(entries - entries / 2, 1700000000LL * 1000000000LL + 50000000, 8);
}

// One session whose blocks come in no order at all.
QList<QByteArray> shuffledBlocks(size_t entries)
{
    QList<QByteArray> blocks = inOrderBlocks(entries);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(3));
    return blocks;
}

PulseLog *logOf(const QList<QByteArray> &blocks)
{
    auto *log = new PulseLog;
    for (const QByteArray &b : blocks)
        log->appendRawDataNoSignal(b);
    return log;
}

void perEntry(benchmark::State &state, size_t entries)
{
    state.counters["entries"] = double(entries);
    state.counters["entries_per_s"]
        = benchmark::Counter(double(state.iterations()) * double(entries), benchmark::Counter::kIsRate);
    state.counters["ns_per_entry"] = benchmark::Counter(double(state.iterations()) * double(entries) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// Blocks appended as a download does, then the entries looked at once (which merges what came out
// of order).
//
// Each round starts with the memory of the last given back, as a fresh program's load does: else a
// small log reuses the pages of the round before while a large one (beyond what the allocator keeps)
// has them faulted in anew, and the curve would show the allocator rather than the log.
void appendBlocks(benchmark::State &state, const QList<QByteArray> &blocks)
{
    size_t entries = 0;
    for (auto _ : state) {
        {
            PulseLog log;
            for (const QByteArray &b : blocks)
                log.appendRawDataNoSignal(b);
            entries = log.entries().size();
            benchmark::DoNotOptimize(entries);
        }
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
    }
    perEntry(state, entries);

    // Outside the timing: the blocks in reverse, every one landing before those already there, give
    // the same log (entries, readings, total) as the order measured.
    std::unique_ptr<PulseLog> measured(logOf(blocks));
    QList<QByteArray> reversed = blocks;
    std::reverse(reversed.begin(), reversed.end());
    std::unique_ptr<PulseLog> other(logOf(reversed));
    if (!(measured->entries() == other->entries()) || measured->readings() != other->readings()
        || measured->totalPulseCount() != other->totalPulseCount())
        state.SkipWithError("the blocks in reverse give another log");
}

void loadInOrder(benchmark::State &state)
{
    appendBlocks(state, inOrderBlocks(size_t(state.range(0))));
}
BENCHMARK(loadInOrder)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(126000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void loadOverlapping(benchmark::State &state)
{
    appendBlocks(state, overlappingBlocks(size_t(state.range(0))));
}
BENCHMARK(loadOverlapping)
    ->Arg(10000)
    ->Arg(12600)
    ->Arg(100000)
    ->Arg(126000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void loadShuffled(benchmark::State &state)
{
    appendBlocks(state, shuffledBlocks(size_t(state.range(0))));
}
BENCHMARK(loadShuffled)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// PulseLog::load of a saved file.
void loadFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.rlog");
    {
        std::unique_ptr<PulseLog> log(logOf(inOrderBlocks(size_t(state.range(0)))));
        log->setMetaData({{"Logger Serial", "VL000001"}});
        if (!log->saveRaw(path)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    size_t entries = 0;
    for (auto _ : state) {
        PulseLog log;
        log.load(path);
        entries = log.entries().size();
    }
    perEntry(state, entries);
}
BENCHMARK(loadFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void rowRate(benchmark::State &state, double rows)
{
    state.counters["rows"] = rows;
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations()) * rows, benchmark::Counter::kIsRate);
}

void exportPulsesCsv(benchmark::State &state)
{
    std::unique_ptr<PulseLog> log(logOf(inOrderBlocks(size_t(state.range(0)))));
    QTemporaryDir dir;
    const QString path = dir.filePath("pulses.csv");
    for (auto _ : state) {
        if (!log->exportPulsesCsv(path, kEarliest, kLatest))
            state.SkipWithError("export failed");
    }
    rowRate(state, double(log->entries().size()));
}
BENCHMARK(exportPulsesCsv)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Ten-second intervals: about as many rows as the pulse export of the same log.
void exportGroupedCsv(benchmark::State &state)
{
    std::unique_ptr<PulseLog> log(logOf(inOrderBlocks(size_t(state.range(0)))));
    QTemporaryDir dir;
    const QString path = dir.filePath("grouped.csv");
    const auto range = log->clampRange(kEarliest, kLatest);
    const double bins = double(log->binCounts(10000, range.first, range.second).size());
    for (auto _ : state) {
        if (!log->exportGroupedCsv(path, 10000, "Gallons", 0.01, 0, 1, kEarliest, kLatest))
            state.SkipWithError("export failed");
    }
    rowRate(state, bins);
}
BENCHMARK(exportGroupedCsv)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Every row of the workbook: grouped intervals (one minute), raw revolutions and readings.
void exportXlsx(benchmark::State &state)
{
    std::unique_ptr<PulseLog> log(logOf(inOrderBlocks(size_t(state.range(0)))));
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xlsx");
    const auto range = log->clampRange(kEarliest, kLatest);
    double rows = double(log->binCounts(60000, range.first, range.second).size());
    log->forEachPulseInRange(range.first, range.second, [&](const Rlog::TimestampedEntry &) { rows += 1; });
    log->forEachEnvironmentReadingInRange(
        range.first, range.second, [&](NanosI64, const Rlog::EnvironmentReading &) { rows += 1; });
    for (auto _ : state) {
        if (!log->exportXLSX(path, 60000, "Gallons", 0.01, 0, 1, kEarliest, kLatest))
            state.SkipWithError("export failed");
    }
    rowRate(state, rows);
}
BENCHMARK(exportXlsx)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The library's own writing speed, the limit of the workbook export: the same number of rows, each
// a date-time and a number, written straight through libxlsxwriter in constant-memory mode.
void xlsxLibraryAlone(benchmark::State &state)
{
    const size_t rows = size_t(state.range(0));
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("library.xlsx"));
    for (auto _ : state) {
        lxw_workbook_options options {};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(path.constData(), &options);
        lxw_format *tenths = workbook_add_format(wb);
        format_set_num_format(tenths, "yyyy-mm-dd hh:mm:ss.0");
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Raw Revolution Data");
        for (size_t r = 0; r < rows; ++r) {
            const double sec = double(r % 600) / 10.0;
            lxw_datetime dt {2024, 3, 1 + int(r / 864000 % 28), int(r / 36000 % 24), int(r / 600 % 60), sec};
            worksheet_write_datetime(ws, lxw_row_t(r + 1), 0, &dt, tenths);
            worksheet_write_number(ws, lxw_row_t(r + 1), 1, double(1 + r % 6), nullptr);
        }
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("workbook_close failed");
    }
    rowRate(state, double(rows));
}
BENCHMARK(xlsxLibraryAlone)->Arg(1200000)->Unit(benchmark::kMillisecond);

void encodeSession(benchmark::State &state)
{
    std::vector<Rlog::TimestampedEntry> entries;
    for (int i = 0; i < 200000; ++i)
        entries.push_back({NanosI64(1700000000LL * 1000000000LL + int64_t(i) * 3 * Rlog::NanosPerSlot), 1});
    size_t blocks = 0;
    for (auto _ : state) {
        blocks = size_t(RlogBlockWriter::encodeSession(2, entries).size());
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks_per_s"]
        = benchmark::Counter(double(state.iterations()) * double(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(encodeSession)->Unit(benchmark::kMillisecond);

// Writes sessions one after another until the file holds about `megabytes` MB of blocks.
int writeRlog(const QString &path, double megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench_pulselog: cannot write %s\n", qPrintable(path));
        return 1;
    }
    size_t entries = 0;
    int64_t start = 1600000000LL * 1000000000LL;
    uint32_t seed = 1;
    while (double(f.size()) < megabytes * 1e6) {
        PulseLog part;
        for (const QByteArray &b : sessionBlocks(500000, start, seed++)) {
            part.appendRawDataNoSignal(b);
            if (f.write(b) != b.size())
                return 1;
            if (double(f.size()) >= megabytes * 1e6)
                break;
        }
        entries += part.entries().size();
        start = part.entries().back().timestamp.nanos + 3600LL * 1000000000LL;
    }
    std::printf("%s: %lld bytes, about %zu entries\n", qPrintable(path), qlonglong(f.size()), entries);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString rlog;
    double megabytes = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-rlog=", 13) == 0)
            rlog = QString::fromLocal8Bit(argv[i] + 13);
        else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atof(argv[i] + 12);
    }
    if (!rlog.isEmpty())
        return writeRlog(rlog, megabytes);
    return runBenchmarks(argc, argv);
}
