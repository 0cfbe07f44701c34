// The receive assembler over a stream of mixed valid packets and noise.
// Limits: at least 100 MB/s on one core, and no allocation per packet.

#include "PacketAssembler.h"
#include "PacketFraming.h"

#include <QtGlobal>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {
std::atomic<uint64_t> g_allocations {0};
}

void *operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace Network;

void append(std::vector<uint8_t> &out, PacketType type, uint16_t field6, size_t payloadSize, uint8_t fill)
{
    const size_t at = out.size();
    out.resize(at + PacketBase::Size + payloadSize, fill);
    uint8_t *p = out.data() + at;
    LittleEndian::writeU16(p, uint16_t(type));
    LittleEndian::writeU16(p + PacketBase::RequestIdOffset, field6);
    sealPacket(p, PacketBase::Size + payloadSize);
}

// About 4 MB of samples, flash reads, acknowledgements, debug text and noise, as a busy link carries.
// Line noise is random bytes; `withStrayS` lets it contain 'S' (1 in 256), which starts false
// headers that are rejected with a log line each.
std::vector<uint8_t> makeStream(size_t &packets, bool withStrayS)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> s;
    packets = 0;
    while (s.size() < (4u << 20)) {
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            append(s, PacketType::S2C_DataPoints, uint16_t(rng()), 52, uint8_t(rng()));
            break;
        case 4:
            append(s, PacketType::S2C_FlashRead528Result, uint16_t(rng()), 534, uint8_t(rng()));
            break;
        case 5:
            append(s, PacketType::S2C_KeepAliveAck, uint16_t(rng()), 0, 0);
            break;
        case 6: {
            const uint16_t n = uint16_t(rng() % 60);
            append(s, PacketType::S2C_DebugMessage, n, n, 'd');
            break;
        }
        default: {
            const size_t n = rng() % 32;
            for (size_t i = 0; i < n; ++i) {
                uint8_t b = uint8_t(rng());
                if (b == 'S' && !withStrayS)
                    b = 's';
                s.push_back(b);
            }
            continue;
        }
        }
        ++packets;
    }
    return s;
}

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

void run(benchmark::State &state, bool withStrayS)
{
    qInstallMessageHandler(discardMessages);
    size_t expected = 0;
    const std::vector<uint8_t> stream = makeStream(expected, withStrayS);
    const size_t readSize = size_t(state.range(0));
    uint64_t delivered = 0;
    uint64_t checksum = 0;
    PacketAssembler assembler([&](const PacketView &p) {
        ++delivered;
        checksum += p.requestId();
    });
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (size_t pos = 0; pos < stream.size(); pos += readSize)
            assembler.feed(stream.data() + pos, std::min(readSize, stream.size() - pos));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(checksum);
    }
    assembler.takeBadHeaderByteCount();
    const double bytes = double(stream.size()) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    // Rates: MB/s, and the multiple of the 100 MB/s limit (>= 1 passes).
    state.counters["MBps"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["xLimit100MBps"] = benchmark::Counter(bytes / 100e6, benchmark::Counter::kIsRate);
    state.counters["allocsPerPacket"] = double(allocations) / double(delivered ? delivered : 1);
    if (delivered < expected * state.iterations())
        state.SkipWithError("packets lost");
    qInstallMessageHandler(nullptr);
}

// Noise without 'S': every byte is skipped silently; nothing may allocate.
void BM_AssemblerPacketsAndNoise(benchmark::State &state)
{
    run(state, false);
}
// Random noise: occasional false headers, each logged (to a discarding handler) as it is found.
void BM_AssemblerPacketsAndRandomNoise(benchmark::State &state)
{
    run(state, true);
}

} // namespace

// Read sizes: small serial reads and the engine's 2048-byte chunks.
BENCHMARK(BM_AssemblerPacketsAndNoise)->Arg(64)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblerPacketsAndRandomNoise)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
