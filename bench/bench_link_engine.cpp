// The link engine's receive path and retry tick.
// Limits: dispatching S2C_DataPoints and S2C_FlashRead528Result at 100 times the link's maximum
// packet rate (115200 baud, 10 bits a byte) with no allocation per packet; a retry tick over 256
// pending requests in microseconds.

#include "FakeLogger.h"
#include "LinkMetaTypes.h"
#include "VantrelFirmware.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

namespace {
// Counts calls of the operator new below; direct malloc calls are not included.
std::atomic<uint64_t> g_allocations {0};
}

void *operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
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
using LinkTest::FakeLogger;
using LinkTest::packet;

constexpr double LinkBytesPerSecond = 115200.0 / 10.0;

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

// A link in ConnectionState_Ready with a fake logger that records nothing.
struct ReadyLink {
    // Declared before fw, so it is destroyed after it and the device outlives the engine that uses
    // it.
    FakeLogger logger;
    VantrelFirmware fw;
    ReadyLink()
    {
        // The device is attached before the logger announces itself; the bytes written while
        // connecting are then dropped and recording is switched off, so replays do not grow the
        // buffer.
        fw.setIoDevice(&logger.device);
        logger.announce();
        logger.device.written.clear();
        logger.device.recording = false;
    }
};

// Replays perPass copies of one packet through the engine in each iteration. packetSize is the
// full length on the wire and serves only to work out the rate limit.
void dispatchStream(benchmark::State &state, const QByteArray &one, size_t packetSize, int perPass)
{
    qInstallMessageHandler(discardMessages);
    ReadyLink link;
    if (link.fw.connectionState() != VantrelFirmware::ConnectionState_Ready) {
        state.SkipWithError("link did not connect");
        return;
    }
    uint64_t samples = 0, pages = 0, checksum = 0;
    // Adds up x values instead of counting samples; the check at the end only needs a non-zero
    // sum.
    QObject::connect(&link.fw, &VantrelFirmware::sampleAvailable, &link.fw,
        [&](const XyzSampleTimestamped &s) { samples += uint64_t(s.sample.x); });
    uint8_t copy[528];
    QObject::connect(&link.fw, &VantrelFirmware::recvFlashRead528Result, &link.fw,
        [&](uint16_t, uint32_t, Network::ReadStatus, const QByteArray &data) {
            std::memcpy(copy, data.constData(), sizeof copy); // what a reader does
            checksum += copy[17];
            ++pages;
        });
    QByteArray stream;
    for (int i = 0; i < perPass; ++i)
        stream += one;

    uint64_t allocations = 0;
    for (auto _ : state) {
        link.logger.device.incoming = stream; // shared, not copied
        // The device is rewound along with the new data, so that each pass reads the whole stream
        // again.
        link.logger.device.readPos = 0;
        // The counter is read right around the signal, which leaves the device reset out of the
        // allocation count, though not out of the time.
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        emit link.logger.device.readyRead();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(checksum);
    benchmark::DoNotOptimize(samples);
    const double packets = double(state.iterations()) * perPass;
    // For a 60-byte packet this is 100 * 11520 / 60 = 19200 packets per second, and for 542 bytes
    // about 2125. xLimit is 1 at exactly that rate.
    const double limit = 100.0 * LinkBytesPerSecond / double(packetSize);
    state.counters["packetsPerSec"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
    state.counters["xLimit"] = benchmark::Counter(packets / limit, benchmark::Counter::kIsRate);
    state.counters["allocsPerPacket"] = double(allocations) / packets;
    if (pages + samples == 0)
        state.SkipWithError("nothing dispatched");
    qInstallMessageHandler(nullptr);
}

void BM_DispatchDataPoints(benchmark::State &state)
{
    // The 52 bytes are 6 left at zero, 30 of sample data (6 for each of five samples) and four
    // 32-bit words from offset 36. The data bytes are non-zero so that the sum of x shows that
    // samples arrived.
    QByteArray body(52, '\0');
    for (int i = 0; i < 30; ++i)
        body[6 + i] = char(i + 1);
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(body.data()) + 36, 2001); // five samples
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(body.data()) + 40, 4001);
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(body.data()) + 44, 6001);
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(body.data()) + 48, 8001);
    dispatchStream(state, packet(PacketType::S2C_DataPoints, 0, body), 60, 1000);
}

void BM_DispatchFlashRead528Result(benchmark::State &state)
{
    // The body is 4 + 2 + 528 = 534 bytes; with 8 bytes of framing that gives the 542 passed
    // below.
    QByteArray body = LinkTest::u32(4096) + LinkTest::u16(uint16_t(ReadStatus::Ok)) + QByteArray(528, 'f');
    dispatchStream(state, packet(PacketType::S2C_FlashRead528Result, 42, body), 542, 200);
}

// One retry tick over 256 pending requests, the logger silent: argument 0 polls only (resent
// silently), 1 a mix of polls, reads and writes (each resend of these logs a line, here to a
// discarding handler; the log line is what allocates). Refilled untimed
// before the requests expire, so every timed tick walks 256.
void BM_RetryTick256Pending(benchmark::State &state)
{
    qInstallMessageHandler(discardMessages);
    ReadyLink link;
    // Switched off only after ReadyLink has connected; from here on requests stay unanswered and
    // therefore pending.
    link.logger.answering = false;
    // The slot is found by its signature, so this string must follow any change of its name.
    // Calling it directly avoids waiting for the timer.
    const QMetaMethod tick
        = link.fw.metaObject()->method(link.fw.metaObject()->indexOfSlot("retryTimerTick()"));
    const bool pollsOnly = state.range(0) == 0;
    // Empties the queue, then sends four requests in each of 64 rounds, in both modes, to reach
    // the 256 that the loop checks for.
    auto refill = [&link, pollsOnly] {
        link.fw.clearQueue();
        for (int i = 0; i < 64; ++i) {
            link.fw.sendGetStats();
            if (pollsOnly) {
                link.fw.sendGetDateTime();
                link.fw.sendGetDeviceId();
                link.fw.sendGetStats();
                continue;
            }
            // The remainder keeps the name within 0 to 14.
            link.fw.sendReadPersistent16(PersistentName16(i % 15));
            link.fw.sendFlashRead528(uint32_t(i));
            link.fw.sendWriteTemporary16(TemporaryName16::LedMode_Green, uint16_t(i));
        }
    };
    int ticks = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Refills before ticks 0, 30, 60 and so on. This costs no measured time, because only the
        // span given to SetIterationTime counts.
        if (ticks++ % 30 == 0)
            refill();
        // Guards the measurement: if requests had expired or been merged, a tick would walk a
        // shorter queue and look faster than it is.
        if (link.fw.pendingRequestCount() != 256) {
            state.SkipWithError("not 256 pending");
            break;
        }
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        const auto t0 = std::chrono::steady_clock::now();
        // A direct connection runs the slot inside this call, so t1 is taken after the tick has
        // finished.
        tick.invoke(&link.fw, Qt::DirectConnection);
        const auto t1 = std::chrono::steady_clock::now();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["allocsPerTick"] = double(allocations) / double(state.iterations());
    qInstallMessageHandler(nullptr);
}

} // namespace

BENCHMARK(BM_DispatchDataPoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatchFlashRead528Result)->Unit(benchmark::kMicrosecond);
// UseManualTime makes the benchmark use the times set in the loop; without it the refills would be
// included.
BENCHMARK(BM_RetryTick256Pending)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Done before the benchmarks run, since each of them creates its own link.
    registerLinkMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
