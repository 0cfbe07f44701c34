// Frames per second, longest UI stall and CPU of the Visualization screen with the live 400 Hz
// stream of the virtual logger: the real program (root document, Globals, desktop layout) in a
// window of the given size, all four 3D panes showing a running decider. Run it under a display,
// for example:
//
//   QT_QUICK_BACKEND=software xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bench/visualization_fps
//
// It measures twice: with the view standing (only the data move), and with the free view turning
// a little every frame, as a drag does. Goals: at least 30 and at most 60 frames/s, no stall
// above 33 ms, at most 0.30 of a core with the view standing. The last line, "summary <frames/s>
// <cores>" of the standing view, is what `make bench` reads.
#include "AppEntry.h"
#include "QmlRegistration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector3D>
#include <QtWebView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Only what goes wrong reaches the terminal.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms milliseconds, asleep while there is nothing to do (a loop of
// processEvents would burn the core it means to measure).
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        spin(20);
    }
    return true;
}

// An item by object name among the visual descendants (screens pushed on a stack are not always
// object children of their parents).
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

struct Figures {
    double framesPerSecond = 0;
    double longestFrameGapMs = 0;
    double longestStallMs = 0;
    int stallsOver33 = 0;
    double cores = 0;
};

// Frames are counted when they reach the window, with the CPU time, while nothing else runs; then,
// for as long again, a 1 ms timer on the UI thread finds the longest time the thread was busy
// elsewhere (its own wake-ups would count in the CPU time).
Figures measure(QQuickWindow *window, int seconds, const std::function<void()> &perFrame)
{
    QElapsedTimer clock;
    int frames = 0;
    qint64 lastFrame = -1;
    double longestGap = 0;
    const QMetaObject::Connection frameConnection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            longestGap = std::max(longestGap, double(now - lastFrame) / 1e6);
        lastFrame = now;
        ++frames;
    });
    QMetaObject::Connection turnConnection;
    if (perFrame)
        turnConnection = QObject::connect(window, &QQuickWindow::beforeSynchronizing, perFrame);

    const double cpuStart = cpuSeconds();
    clock.start();
    spin(seconds * 1000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    const int counted = frames;

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    qint64 lastTick = -1;
    double longestStall = 0;
    int stallsOver33 = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0) {
            const double stall = double(now - lastTick) / 1e6 - 1.0;
            longestStall = std::max(longestStall, stall);
            stallsOver33 += stall > 33.0 ? 1 : 0;
        }
        lastTick = now;
    });
    probe.start();
    spin(seconds * 1000);
    probe.stop();
    QObject::disconnect(frameConnection);
    if (turnConnection)
        QObject::disconnect(turnConnection);
    return {double(counted) / elapsed, longestGap, longestStall, stallsOver33, cpu / elapsed};
}

void print(const char *name, const Figures &f)
{
    std::printf("%-22s %8.1f %12.1f %12.1f %10d %8.2f\n", name, f.framesPerSecond, f.longestFrameGapMs,
        f.longestStallMs, f.stallsOver33, f.cores);
}

} // namespace

int main(int argc, char **argv)
{
    AppEntry::setApplicationIdentity();
    // A settings store of its own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebView::initialize();
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds per measurement [10]."),
        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size [1920x1080]."),
        QStringLiteral("WxH"), QStringLiteral("1920x1080"));
    parser.addOptions({secondsOption, sizeOption});
    parser.process(app);
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
    const int width = size.value(0).toInt() > 0 ? size.value(0).toInt() : 1920;
    const int height = size.value(1).toInt() > 0 ? size.value(1).toInt() : 1080;

    qInstallMessageHandler(quietHandler);
    QTemporaryDir folder;
    QProcess logger;
    const QString link = folder.filePath(QStringLiteral("ttyVL0"));
    logger.start(QStringLiteral(VANTREL_VLOGGER_PATH), {QStringLiteral("--link"), link, QStringLiteral("--exit-on-stdin-eof")});
    QByteArray output;
    if (!logger.waitForStarted(5000) || !spinUntil([&] {
            output += logger.readAllStandardOutput();
            return output.contains("VIRTUAL-LOGGER READY");
        }, 5000)) {
        std::fprintf(stderr, "visualization_fps: the virtual logger did not start\n");
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Material"));
    AppEntry::addApplicationFonts();
    registerQmlTypes();
    QQmlApplicationEngine engine;
    engine.setOfflineStoragePath(folder.filePath(QStringLiteral("storage")));
    engine.rootContext()->setContextProperty(QStringLiteral("startupOptions"),
        QVariantMap {{QStringLiteral("port"), link}, {QStringLiteral("screen"), QStringLiteral("visualization")}});
    if (AppEntry::loadRootDocument(engine, AppEntry::rootDocumentUrl()) != 0)
        return 1;
    QObject *root = engine.rootObjects().value(0);
    QQmlContext *context = QQmlEngine::contextForObject(root);
    const auto evaluate = [&](const QString &script) {
        QQmlExpression expression(context, root, script);
        return expression.evaluate();
    };

    QQuickWindow *window = nullptr;
    if (!spinUntil([&] {
            window = qobject_cast<QQuickWindow *>(root->property("layout").value<QObject *>());
            return window != nullptr;
        }, 10000)) {
        std::fprintf(stderr, "visualization_fps: no window\n");
        return 1;
    }
    window->showNormal();
    window->setGeometry(0, 0, width, height);

    // Connected, then the logger learns its parameters and the screen mirrors them.
    if (!spinUntil([&] { return evaluate(QStringLiteral("globals.vantrelLogger.firmware.connectionState")).toInt() == 2; },
            15000)) {
        std::fprintf(stderr, "visualization_fps: the logger did not connect\n");
        return 1;
    }
    evaluate(QStringLiteral("globals.globalTrigger('ellipse.learn')"));
    if (!spinUntil([&] { return window->title().endsWith(QStringLiteral("Ellipse Algo: Running")); }, 15000)) {
        std::fprintf(stderr, "visualization_fps: the decider does not run (%s)\n", qPrintable(window->title()));
        return 1;
    }
    spin(2000);

    QObject *freeView = findItem(window->contentItem(), QStringLiteral("paneView3"));
    if (!freeView) {
        std::fprintf(stderr, "visualization_fps: no free view\n");
        return 1;
    }
    int frame = 0;
    const auto turn = [&] {
        const double a = ++frame * 0.02;
        freeView->setProperty("eyeVector", QVector3D(float(-std::cos(a)), float(-std::sin(a)), 1).normalized());
    };

    std::printf("Visualization at %dx%d, backend %s, %d s each\n", width, height,
        qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default") : QQuickWindow::sceneGraphBackend()),
        seconds);
    std::printf("%-22s %8s %12s %12s %10s %8s\n", "case", "frames/s", "max gap ms", "stall ms", "over 33ms", "cores");
    const Figures standing = measure(window, seconds, {});
    print("standing view", standing);
    print("free view turning", measure(window, seconds, turn));
    const int points = evaluate(QStringLiteral("globals.pointsPerSecond")).toInt();
    std::printf("samples per second reaching the decider: %d\n", points);
    std::printf("summary %.1f %.3f\n", standing.framesPerSecond, standing.cores);

    logger.closeWriteChannel();
    logger.waitForFinished(3000);
    return 0;
}
