// Flashing through the bootloader engine with an answering peer that costs nothing: what remains
// is the engine's own time per block (frames, event turns, timers), to compare against the line
// time of a real transfer (about 23 ms per 256-byte block at 115200 baud).
#include "BenchMain.h"
#include "Stm32PeerDevice.h"
#include "StmBootLoader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QByteArray image(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + (i >> 8)) & 0xFF);
    return b;
}

bool waitFor(StmBootLoader &engine, StmBootLoader::State state)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&engine, &StmBootLoader::stateChanged, &loop, [&](StmBootLoader::State s) {
        if (s == state)
            loop.quit();
    });
    guard.start(5000);
    if (engine.state() != state)
        loop.exec();
    return engine.state() == state;
}

void eraseProgramVerify(benchmark::State &state)
{
    const QByteArray program = image(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Stm32PeerDevice peer;
        StmBootLoader engine;
        engine.setIoDevice(&peer);
        if (!waitFor(engine, StmBootLoader::State_Ready)) {
            state.SkipWithError("bootloader did not connect");
            break;
        }
        state.ResumeTiming();

        QEventLoop loop;
        StmBootLoader::Error result = StmBootLoader::Error_Protocol;
        QObject::connect(&engine, &StmBootLoader::operationFinished, &loop, [&](StmBootLoader::Error e) {
            result = e;
            loop.quit();
        });
        engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, program);
        loop.exec();
        if (result != StmBootLoader::Error_None) {
            state.SkipWithError("flashing failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * program.size());
    // Seconds per 256-byte block (shown with an SI prefix, e.g. "20u").
    state.counters["block_time"] = benchmark::Counter(double(program.size() / 256),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(eraseProgramVerify)->Arg(64 * 1024)->Arg(258048)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // The engine's protocol log would drown the results.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
