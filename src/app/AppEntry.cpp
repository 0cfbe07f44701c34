#include "AppEntry.h"

#include "FtdiRepair.h"
#include "LogSignaller.h"
#include "QmlRegistration.h"
#include "RunLog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStringList>
#include <QTimer>
#include <QtWebView>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Resources live in a static library; their initialiser has to be referenced explicitly.
static void initUiResources()
{
    Q_INIT_RESOURCE(ui);
}

namespace AppEntry {

namespace {

const char *const repairCommand = "fixftdi";
const char *const selfTestOption = "--self-test";

// Chromium refuses to run as root without this. Only then: a normal user keeps the sandbox.
void allowWebEngineAsRoot()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

bool hasArgument(int argc, const char *const *argv, const char *argument)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrune.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel Utility"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.63"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

bool isRepairInvocation(int argc, const char *const *argv)
{
    return argc >= 3 && std::strcmp(argv[1], repairCommand) == 0;
}

QString decodeRepairRequest(const QByteArray &base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64));
}

int runRepair(const QByteArray &base64Request)
{
    RunLog::open(QStringLiteral("/ftdi-fix.txt"));
    const bool fixed = applyFtdiFix(decodeRepairRequest(base64Request));
    RunLog::close();
    return fixed ? 0 : 1;
}

void initResources()
{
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
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0)
            qDebug("failure registering font");
    }
}

QUrl rootDocumentUrl()
{
    return QUrl(QStringLiteral("qrc:/main.qml"));
}

int loadRootDocument(QQmlApplicationEngine &engine, const QUrl &url)
{
    initResources();
    engine.load(url);
    return engine.rootObjects().isEmpty() ? -1 : 0;
}

int run(int argc, char *argv[])
{
    setApplicationIdentity();
    if (isRepairInvocation(argc, argv))
        return runRepair(QByteArray(argv[2]));

    const bool selfTest = hasArgument(argc, argv, selfTestOption);

    allowWebEngineAsRoot();
    QtWebView::initialize();
    QApplication app(argc, argv);

    RunLog::open(QStringLiteral("/runlog.txt"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    addApplicationFonts();
    registerQmlTypes();

    QQmlApplicationEngine engine;
    if (loadRootDocument(engine, rootDocumentUrl()) != 0) {
        RunLog::close();
        return -1;
    }
    engine.rootContext()->setContextProperty(QStringLiteral("log"), LogSignaller::instance());

    // The self-test only proves that the documents load; one pass of the event loop lets
    // deferred loading report its errors into the log before we quit.
    if (selfTest)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });

    const int result = app.exec();
    RunLog::close();
    return result;
}

} // namespace AppEntry
