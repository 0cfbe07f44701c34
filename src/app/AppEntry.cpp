/*
 * Takes the program from its raw arguments to an exit code. A repair request is handled first and
 * returns without creating an application object; printed output and usage errors also return
 * before one exists. Otherwise the environment, log, fonts and QML types are prepared before the
 * root document loads, because loading depends on them. An optional self-test and an optional hook
 * are then attached to the loaded engine, and the event loop's result becomes the exit code.
 */
#include "AppEntry.h"

#include "AppCategory.h"
#include "CommandLine.h"
#include "QmlWarnings.h"
#include "ShellInput.h"
#include "QuitOnSignal.h"

#include "FtdiRepair.h"
#include "LogSignaller.h"
#include "QmlRegistration.h"
#include "RunLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QDebug>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStringList>
#include <QTimer>
#include <QtWebView>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Resources live in a static library; their initialiser has to be referenced explicitly.
static void initUiResources()
{
    // This macro can't be used inside a namespace, which is why the function stands outside
    // AppEntry.
    Q_INIT_RESOURCE(ui);
}

namespace AppEntry {

namespace {

const char *const repairCommand = "fixftdi";

// Chromium refuses to run as root without this. Only then: a normal user keeps the sandbox.
void allowWebEngineAsRoot()
{
#ifdef Q_OS_UNIX
    // A value already in the environment is left alone, whatever it is. The variable has to be in
    // place before the web engine starts, so run() calls this ahead of QtWebView::initialize().
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrune.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel Utility"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.63"));
    // Takes effect only when set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

// Needs the command and its request: "fixftdi" alone has argc 2, so it falls through to the normal
// command line. The check also guarantees that argv[2] can be read.
bool isRepairInvocation(int argc, const char *const *argv)
{
    return argc >= 3 && std::strcmp(argv[1], repairCommand) == 0;
}

// fromBase64() skips characters outside the alphabet instead of failing, so a damaged request
// decodes to some other text and isn't reported here. "YWJj" gives "abc".
QString decodeRepairRequest(const QByteArray &base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64));
}

// Runs without a QApplication, so nothing called from here may rely on an event loop. The exit
// status is 0 when the fix succeeded and 1 otherwise.
int runRepair(const QByteArray &base64Request)
{
    RunLog::open(QStringLiteral("/ftdi-fix.txt"));
    const bool fixed = applyFtdiFix(decodeRepairRequest(base64Request));
    RunLog::close();
    return fixed ? 0 : 1;
}

void initResources()
{
    // A local static is initialised once, on the first call, so the functions that need resources
    // can each call this in any order.
    static const bool initialised = [] {
        initUiResources();
        return true;
    }();
    Q_UNUSED(initialised)
}

void addApplicationFonts()
{
    initResources();
    for (const char *font : {":/SourceCodePro-Regular.otf", ":/Pixeled.ttf"}) {
        // A font that can't be registered gives -1; start-up goes on without it.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0)
            qCDebug(lcApp, "failure registering font");
    }
}

QUrl rootDocumentUrl()
{
    return QUrl(QStringLiteral("qrc:/main.qml"));
}

void addUiImportPath(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
}

// load() returns no status, so failure shows only as an empty list of root objects. That holds for
// a fresh engine: a root left from an earlier load would hide a failed one.
int loadRootDocument(QQmlApplicationEngine &engine, const QUrl &url)
{
    initResources();
    addUiImportPath(engine);
    engine.load(url);
    return engine.rootObjects().isEmpty() ? -1 : 0;
}

namespace {

// Shared by setEngineHook() and run(). It starts empty, and calling an empty std::function throws,
// so run() tests it first.
std::function<void(QQmlApplicationEngine &)> &engineHook()
{
    static std::function<void(QQmlApplicationEngine &)> hook;
    return hook;
}

// Asks the root document to create every screen once the layout is there, then quits: 0 when
// all loaded without a warning from a document.
void scheduleSelfTest(QQmlApplicationEngine &engine)
{
    QObject *root = engine.rootObjects().value(0);
    auto *poll = new QTimer(root);
    poll->setInterval(50);
    // On the heap because the lambda uses it long after this function has returned.
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(poll, &QTimer::timeout, root, [root, poll, elapsed] {
        const bool ready = root->property("layoutReady").toBool();
        // Polls every 50 ms for up to 30 seconds; after that the test goes on with ready false,
        // which always ends in exit code 1.
        if (!ready && elapsed->elapsed() < 30000)
            return;
        // Stopped before the clock is deleted, since another timeout would read freed memory.
        poll->stop();
        delete elapsed;
        QVariant problems;
        if (ready)
            QMetaObject::invokeMethod(root, "runSelfTest", Q_RETURN_ARG(QVariant, problems));
        else
            qCWarning(lcApp, "Self-test: the layout did not load");
        // Let deferred loading and bindings report before the verdict.
        QTimer::singleShot(200, root, [ready, problems] {
            const QStringList failed = problems.toStringList();
            const QStringList warnings = QmlWarnings::messages();
            for (const QString &problem : failed)
                qCInfo(lcApp).noquote() << "Self-test problem:" << problem;
            qCInfo(lcApp).noquote() << QStringLiteral("Self-test: %1 document warning(s), %2 problem(s)")
                                           .arg(warnings.size())
                                           .arg(failed.size());
            QCoreApplication::exit(ready && failed.isEmpty() && warnings.isEmpty() ? 0 : 1);
        });
    });
    poll->start();
}

} // namespace

// Has to be called before run() reaches its check just ahead of the event loop; a later call
// replaces the hook but nothing runs it.
void setEngineHook(std::function<void(QQmlApplicationEngine &)> hook)
{
    engineHook() = std::move(hook);
}

int run(int argc, char *argv[], Runtime::BuildVariant variant)
{
    setApplicationIdentity();
    if (isRepairInvocation(argc, argv))
        return runRepair(QByteArray(argv[2]));

    Runtime::setBuildVariant(variant);
    QStringList arguments;
    // Converted by hand because QCoreApplication::arguments() needs an application object, and
    // none exists yet.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Options options = CommandLine::parse(arguments);
    // Both early exits come before QApplication is built, so they work without a display.
    if (options.action == CommandLine::Action::Print) {
        std::fputs(options.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.action == CommandLine::Action::Usage) {
        std::fprintf(stderr, "%s\n", options.output.toLocal8Bit().constData());
        return 2;
    }

    allowWebEngineAsRoot();
    // Qt requires this call before the application object is constructed.
    QtWebView::initialize();
    QApplication app(argc, argv);
    QuitOnSignal::install(app);

    RunLog::open(QStringLiteral("/runlog.txt"));
    if (options.selfTest)
        QmlWarnings::install();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    addApplicationFonts();
    registerQmlTypes();
    ShellInput::install();

    QQmlApplicationEngine engine;
    // Set before loading so that bindings in the root document find it on their first evaluation.
    engine.rootContext()->setContextProperty(
        QStringLiteral("startupOptions"), CommandLine::toStartupMap(options));
    if (loadRootDocument(engine, rootDocumentUrl()) != 0) {
        RunLog::close();
        return -1;
    }
    engine.rootContext()->setContextProperty(QStringLiteral("log"), LogSignaller::instance());

    if (options.selfTest)
        scheduleSelfTest(engine);
    if (engineHook())
        engineHook()(engine);

    // Blocks until the program quits; the self-test's verdict arrives here through
    // QCoreApplication::exit().
    const int result = app.exec();
    QmlWarnings::uninstall();
    RunLog::close();
    return result;
}

} // namespace AppEntry
