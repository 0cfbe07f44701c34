// The desktop program's start-up and its load while the virtual logger streams, measured by
// vantrel-shell-probe (the real program with a hook on its window) under Xvfb when there is no
// display. Limits: first frame of Home under 1.5 s; while 400 samples/s flow through Globals
// (decider, rates, capture on) under 15% of one core, and no gap between frames over 16 ms.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Runs the probe in a fresh home folder; its last output line split at spaces.
QStringList runProbe(const QString &mode, const QStringList &arguments, int seconds, bool softwareScene = false,
    const QString &probe = QStringLiteral(VANTREL_SHELL_PROBE))
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("VANTREL_PROBE"), mode);
    env.insert(QStringLiteral("VANTREL_PROBE_SECONDS"), QString::number(seconds));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    if (softwareScene)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    QProcess process;
    process.setProcessEnvironment(env);
    QStringList command {probe};
    command += arguments;
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        command = QStringList {QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                      QStringLiteral("-screen 0 1280x860x24 +extension GLX")}
            + command;
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(60000 + seconds * 3000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(mode.toLatin1()))
            return QString::fromLatin1(*it).split(QLatin1Char(' '));
    }
    return {};
}

void BM_StartupToFirstFrame(benchmark::State &state)
{
    double worst = 0;
    double sum = 0;
    int runs = 0;
    for (auto _ : state) {
        const QStringList fields = runProbe(QStringLiteral("first-frame"), {}, 0);
        if (fields.size() < 3) {
            state.SkipWithError("the probe gave no first frame");
            return;
        }
        const double ms = fields.at(2).toDouble();
        worst = std::max(worst, ms);
        sum += ms;
        ++runs;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["first_frame_ms_mean"] = sum / runs;
    state.counters["first_frame_ms_worst"] = worst;
    state.counters["ratio_vs_1500ms"] = worst / 1500.0;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#ifdef VANTREL_SHELL_PROBE_PLAIN
// The documents compiled ahead of time (argument 0 = 0) against the same documents compiled at
// run time (1), each start with an empty cache, as the first start after an install or update
// is; argument 1 picks the OpenGL scene graph (0) or Qt Quick's software one (1). Under Xvfb the
// OpenGL one spends most of its start in Mesa's software rasteriser, which the documents do not
// change.
void BM_StartupCompiledVsPlain(benchmark::State &state)
{
    const bool plain = state.range(0) == 1;
    const bool softwareScene = state.range(1) == 1;
    const QString probe = QString::fromUtf8(plain ? VANTREL_SHELL_PROBE_PLAIN : VANTREL_SHELL_PROBE);
    double sum = 0;
    int runs = 0;
    for (auto _ : state) {
        const QStringList fields = runProbe(QStringLiteral("first-frame"), {}, 0, softwareScene, probe);
        if (fields.size() < 3) {
            state.SkipWithError("the probe gave no first frame");
            return;
        }
        const double ms = fields.at(2).toDouble();
        sum += ms;
        ++runs;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["first_frame_ms_mean"] = sum / runs;
    state.SetLabel(QStringLiteral("%1 documents, %2 scene graph")
                       .arg(plain ? QStringLiteral("run-time compiled") : QStringLiteral("ahead-of-time compiled"),
                           softwareScene ? QStringLiteral("software") : QStringLiteral("OpenGL"))
                       .toStdString());
}
BENCHMARK(BM_StartupCompiledVsPlain)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
#endif

// Argument 0: the OpenGL scene graph (Mesa's software rasteriser under Xvfb, every frame drawn
// whole); 1: Qt Quick's software scene graph, which redraws only what changed.
void BM_StreamingLoad(benchmark::State &state)
{
    const int seconds = 5;
    const bool softwareScene = state.range(0) == 1;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("tty"));
        QProcess logger;
        logger.start(QStringLiteral(VANTREL_VLOGGER_PATH),
            {QStringLiteral("--link"), port, QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--pace")});
        if (!logger.waitForReadyRead(5000)) {
            state.SkipWithError("the virtual logger did not start");
            return;
        }
        const QStringList fields
            = runProbe(QStringLiteral("stream"), {QStringLiteral("--port"), port}, seconds, softwareScene);
        logger.closeWriteChannel();
        if (!logger.waitForFinished(5000))
            logger.kill();
        if (fields.size() < 6) {
            state.SkipWithError("the probe gave no measurement");
            return;
        }
        const double cpu = fields.at(1).toDouble();
        const double gap = fields.at(2).toDouble();
        state.SetIterationTime(seconds * 3 + 0.5);
        state.counters["cpu_pct_one_core"] = cpu;
        state.counters["ratio_vs_15pct_cpu"] = cpu / 15.0;
        state.counters["max_frame_gap_ms"] = gap;
        state.counters["ratio_vs_16ms_gap"] = gap / 16.0;
        state.counters["max_ui_stall_ms"] = fields.at(3).toDouble();
        state.counters["samples_per_s"] = fields.at(4).toDouble();
        state.counters["frames_per_s_idle"] = fields.at(5).toDouble();
    }
}
BENCHMARK(BM_StreamingLoad)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
