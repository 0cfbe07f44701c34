// Measures the desktop program from inside, as it really starts: the same entry, documents and
// objects, with a hook on the window. Driven by bench_shell (one run per measurement).
//
//   VANTREL_PROBE=first-frame             prints "first-frame <ms since main> <ms since exec>"
//   VANTREL_PROBE=stream VANTREL_PROBE_SECONDS=N  (with --port PORT on the command line)
//       waits for the logger, turns capture on, then for N seconds measures the CPU time used
//       and, with one small animation forcing continuous frames, the longest gap between frames
//       and the longest stall of the UI thread; prints "stream <cpu %> <max frame gap ms>
//       <max stall ms> <samples/s>"

#include "AppEntry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QElapsedTimer g_sinceMain;

// Milliseconds the process had run before main(): its start time from /proc, against uptime.
double msBeforeMain()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    const double ageMs = upSeconds * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    return std::max(0.0, ageMs - double(g_sinceMain.elapsed()));
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QQuickWindow *layoutWindow(QQmlApplicationEngine &engine)
{
    QObject *root = engine.rootObjects().value(0);
    return root ? qobject_cast<QQuickWindow *>(root->property("layout").value<QObject *>()) : nullptr;
}

void whenLayoutReady(QQmlApplicationEngine &engine, std::function<void(QQuickWindow *)> then)
{
    auto *poll = new QTimer(&engine);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, &engine, [&engine, poll, then] {
        if (QQuickWindow *window = layoutWindow(engine)) {
            poll->stop();
            then(window);
        }
    });
    poll->start();
}

void firstFrame(QQmlApplicationEngine &engine)
{
    const double beforeMain = msBeforeMain();
    whenLayoutReady(engine, [beforeMain](QQuickWindow *window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, beforeMain] {
            QObject::disconnect(window, &QQuickWindow::frameSwapped, window, nullptr);
            const double ms = double(g_sinceMain.nsecsElapsed()) / 1e6;
            std::printf("first-frame %.1f %.1f\n", ms, ms + beforeMain);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
    });
}

struct StreamState {
    std::atomic<qint64> lastFrameNs {0};
    std::atomic<qint64> maxFrameGapNs {0};
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 maxStallNs = 0;
    double cpuAtStart = 0;
    int pointsAtStart = 0;
    std::atomic<int> frames {0};
};

void stream(QQmlApplicationEngine &engine, int seconds)
{
    auto *state = new StreamState;
    whenLayoutReady(engine, [&engine, state, seconds](QQuickWindow *window) {
        QObject *globals = qmlContext(engine.rootObjects().value(0))->contextProperty(QStringLiteral("globals")).value<QObject *>();
        QObject *firmware = globals->property("vantrelLogger").value<QObject *>()->property("firmware").value<QObject *>();
        auto *waitReady = new QTimer(window);
        waitReady->setInterval(50);
        QObject::connect(waitReady, &QTimer::timeout, window, [&engine, window, globals, firmware, waitReady, state, seconds] {
            if (firmware->property("connectionState").toInt() != 2)
                return;
            waitReady->stop();
            globals->setProperty("capturing", true);
            state->clock.start();

            // VANTREL_PROBE_CAPTURE=0 leaves capture off, VANTREL_PROBE_SOURCE sets another data
            // source (to see what costs what).
            if (qgetenv("VANTREL_PROBE_CAPTURE") == "0")
                globals->setProperty("capturing", false);
            if (qEnvironmentVariableIsSet("VANTREL_PROBE_SOURCE"))
                globals->property("settings").value<QObject *>()->setProperty(
                    "dataSource", QString::fromLocal8Bit(qgetenv("VANTREL_PROBE_SOURCE")));
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [state] { ++state->frames; },
                Qt::DirectConnection);

            // Three phases of `seconds` each, so that no measurement disturbs another: the CPU
            // time of the program as it is; the UI thread's longest stall (a 1 ms timer that
            // should never be late by much); the longest gap between frames while something
            // moves in every frame.
            state->cpuAtStart = cpuSeconds();
            state->pointsAtStart = globals->property("pointsProcessed").toInt();
            QTimer::singleShot(seconds * 1000, window, [&engine, window, state, globals, seconds] {
                const double cpu = cpuSeconds() - state->cpuAtStart;
                const int points = globals->property("pointsProcessed").toInt() - state->pointsAtStart;
                const double framesPerSecond = double(state->frames.load()) / seconds;

                auto *tick = new QTimer(window);
                tick->setTimerType(Qt::PreciseTimer);
                tick->setInterval(1);
                QObject::connect(tick, &QTimer::timeout, window, [state] {
                    const qint64 now = state->clock.nsecsElapsed();
                    if (state->lastTickNs > 0)
                        state->maxStallNs = std::max(state->maxStallNs, now - state->lastTickNs);
                    state->lastTickNs = now;
                });
                tick->start();

                QTimer::singleShot(seconds * 1000, window, [&engine, window, state, tick, cpu, points,
                                                               framesPerSecond, seconds] {
                    tick->stop();
                    const double stallMs = double(state->maxStallNs) / 1e6;

                    QQmlComponent spinner(&engine);
                    spinner.setData("import QtQuick 2.15\nRectangle { width: 6; height: 6; color: 'red';"
                                    " RotationAnimation on rotation { from: 0; to: 360; duration: 1000;"
                                    " loops: Animation.Infinite } }", QUrl());
                    auto *item = qobject_cast<QQuickItem *>(spinner.create());
                    item->setParentItem(window->contentItem());
                    const qint64 settleUntil = state->clock.nsecsElapsed() + 500000000LL;
                    QObject::connect(window, &QQuickWindow::frameSwapped, window, [state, settleUntil] {
                        const qint64 now = state->clock.nsecsElapsed();
                        const qint64 last = state->lastFrameNs.exchange(now);
                        if (last > settleUntil) {
                            const qint64 gap = now - last;
                            qint64 seen = state->maxFrameGapNs.load();
                            while (gap > seen && !state->maxFrameGapNs.compare_exchange_weak(seen, gap)) {
                            }
                        }
                    }, Qt::DirectConnection);
                    QTimer::singleShot(seconds * 1000 + 500, window, [state, cpu, points, seconds, stallMs,
                                                                      framesPerSecond] {
                        std::printf("stream %.1f %.2f %.2f %.1f %.1f\n", 100.0 * cpu / seconds,
                            double(state->maxFrameGapNs.load()) / 1e6, stallMs, double(points) / seconds,
                            framesPerSecond);
                        std::fflush(stdout);
                        QCoreApplication::exit(0);
                    });
                });
            });
        });
        waitReady->start();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    g_sinceMain.start();
    const QByteArray mode = qgetenv("VANTREL_PROBE");
    const int seconds = qEnvironmentVariableIntValue("VANTREL_PROBE_SECONDS");
    AppEntry::setEngineHook([mode, seconds](QQmlApplicationEngine &engine) {
        if (mode == "stream")
            stream(engine, seconds > 0 ? seconds : 10);
        else
            firstFrame(engine);
    });
    return AppEntry::run(argc, argv, {});
}
