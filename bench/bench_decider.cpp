// Pulse detection speed. Targets: addSample on a calibrated wrapper at 2,000,000 samples/s or
// more on one core with no allocation per sample (the logger delivers 400/s), and the sample
// that completes a learning run (analysis and comparison) in under 2 ms.
#include "BenchMain.h"
#include "EllipseLearner.h"
#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

// Every heap allocation of the process, Qt's included, passes through these.
namespace {
std::atomic<long> g_allocations {0};
}
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

// Whole revolutions at 60 rpm, so that the buffer can be replayed end to end.
struct Recording {
    std::vector<XyzSampleTimestamped> samples;
    int64_t span = 0;
    explicit Recording(int revolutions)
    {
        SyntheticEllipse field(60, 0.4, 3);
        const int n = revolutions * 400;
        for (int i = 0; i < n; ++i)
            samples.push_back(field.next());
        span = int64_t(n) * SyntheticEllipse::SampleNanos;
    }
};

void addSampleCalibrated(benchmark::State &state)
{
    const Recording rec(160);
    WrappedEllipticalDecider decider;
    decider.setAutoCalibrate(true);
    size_t i = 0;
    int64_t offset = 0;
    const auto next = [&] {
        XyzSampleTimestamped s = rec.samples[i];
        s.time.nanos += offset;
        if (++i == rec.samples.size()) {
            i = 0;
            offset += rec.span;
        }
        return s;
    };
    while (decider.status() != WrappedDecider::DeciderStatus_Running)
        decider.addSample(next());
    decider.setAutoCalibrate(false);
    for (int k = 0; k < 10000; ++k)
        decider.addSample(next());

    const int pulsesBefore = decider.pulseCount();
    for (auto _ : state)
        decider.addSample(next());
    const double samples = double(state.iterations());
    state.counters["pulses_per_400"] = double(decider.pulseCount() - pulsesBefore) / samples * 400;
    state.counters["ratio_vs_2M_per_s"] = benchmark::Counter(samples / 2e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));

    // Allocations, counted outside the timing loop so that only addSample is seen.
    constexpr int Checked = 100000;
    const long allocationsBefore = g_allocations.load();
    for (int k = 0; k < Checked; ++k)
        decider.addSample(next());
    const long allocations = g_allocations.load() - allocationsBefore;
    state.counters["allocs_per_sample"] = double(allocations) / Checked;
    if (allocations != 0)
        state.SkipWithError("addSample allocated");
}
BENCHMARK(addSampleCalibrated);

void learningCompletion(benchmark::State &state)
{
    SyntheticEllipse field(60, 0.4, 5);
    std::vector<float3> set;
    while (set.size() < 512) {
        const XyzSampleTimestamped s = field.next();
        const float3 f {s.sample.x * 0.1f, s.sample.y * 0.1f, s.sample.z * 0.1f};
        if (set.empty() || (f - set.back()).dot(f - set.back()) >= 33.0f)
            set.push_back(f);
    }
    auto *learner = new EllipseLearner;
    EllipticalDecider main;
    EllipticalDecider candidate;
    learner->restart(nullptr, nullptr);
    for (const float3 &f : set)
        learner->feed(f);
    // The parameters in use fit worse (off the plane), so that every comparison accepts.
    EllipticalParameters worse = learner->buildParameters();
    worse.centre = worse.centre + float3 {0, 0, 5};
    QVector<float2> outline;
    outline.reserve(512);

    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        main.apply(worse);
        learner->restart(&main, &candidate);
        for (int k = 0; k < 511; ++k)
            learner->feed(set[size_t(k)]);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        learner->feed(set[511]);
        // What the wrapper does with an accepted run.
        if (learner->stage() == EllipseLearner::Stage::Accepted) {
            main.apply(learner->buildParameters());
            outline.resize(learner->outlineCount());
            for (int k = 0; k < learner->outlineCount(); ++k)
                outline[k] = learner->outline()[k] - learner->centre2D();
        }
        longest = std::max(
            longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["accepted"] = learner->stage() == EllipseLearner::Stage::Accepted ? 1 : 0;
    state.counters["longest_ms"] = longest * 1e3;
    state.counters["ratio_vs_2ms"]
        = benchmark::Counter(double(state.iterations()) * 0.002, benchmark::Counter::kIsRate);
    delete learner;
}
BENCHMARK(learningCompletion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    return runBenchmarks(argc, argv);
}
