// FastLZ decode speed over logger-like sectors (target: 200 MB/s or more of output).
#include "FastLz.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Bytes 0 to 399 hold 200 counts, low byte first; the last 128 stay 0xFF, so the codec meets
// changing data and one long run.
std::vector<uint8_t> sectorLike()
{
    // A datablock-like sector: slowly varying 16-bit counts with some noise, then an erased tail.
    std::vector<uint8_t> s(528, 0xFF);
    // The fixed seed yields the same sector in every run, which keeps results comparable.
    std::mt19937 rng(1);
    uint16_t v = 1000;
    for (size_t i = 0; i + 1 < 400; i += 2) {
        // Each step adds 0 to 2, so v ends at 1400 at most and its high byte stays within 3 to 5.
        v = uint16_t(v + (rng() % 3));
        s[i] = uint8_t(v);
        s[i + 1] = uint8_t(v >> 8);
    }
    return s;
}

void decodeSectors(benchmark::State &state)
{
    const int level = int(state.range(0));
    const std::vector<uint8_t> plain = sectorLike();
    std::vector<uint8_t> packed(FastLz::maxCompressedSize(plain.size()));
    // The buffer starts at the worst-case size and is cut to the length compress returned, which
    // decompress needs as its input size.
    packed.resize(FastLz::compress(level, plain.data(), plain.size(), packed.data()));
    uint8_t out[528];
    for (auto _ : state) {
        const size_t n = FastLz::decompress(packed.data(), packed.size(), out, sizeof out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 528);
    // A value of 1 means 200 MB of decoded output per second.
    state.counters["ratio_vs_200MBps"] = benchmark::Counter(
        double(state.iterations()) * 528 / 200e6, benchmark::Counter::kIsRate);
}
BENCHMARK(decodeSectors)->Arg(1)->Arg(2);

void encodeSectors(benchmark::State &state)
{
    const int level = int(state.range(0));
    const std::vector<uint8_t> plain = sectorLike();
    std::vector<uint8_t> packed(FastLz::maxCompressedSize(plain.size()));
    for (auto _ : state) {
        const size_t n = FastLz::compress(level, plain.data(), plain.size(), packed.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 528);
}
BENCHMARK(encodeSectors)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
