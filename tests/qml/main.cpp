// The Qt Quick Test runner of the UI tests: the real type registration, a web view that works,
// fonts and resources of the program, a settings database of its own, and every warning from a
// document turned into a failure: of the test function it arrives in, or else of the run. A test
// that provokes one on purpose expects it with TestSupport.ignoreWarning(pattern).
//
// One CTest entry per tst_*.qml / e2e_*.qml file: `vantrel-qml-tests -input FILE`.

#include "AppEntry.h"
#include "QmlRegistration.h"
#include "QmlWarnings.h"
#include "ShellInput.h"
#include "TestSupport.h"
#include "VirtualLoggerItem.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtQml>
#include <QtQuickTest>
#include <QtWebView>
#include <atomic>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The handler below passes every message on to this one: Qt Test's while a test case runs (it logs
// a message, or swallows an expected one, and passes nothing on), the program's otherwise.
std::atomic<QtMessageHandler> nextHandler {nullptr};

// A document warning that no test expects fails the running test function at once; outside one
// it is kept, and fails the run.
void failOnDocumentWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool unexpected = QmlWarnings::isQmlWarning(type, context.category, text)
        && !TestSupport::takeExpectedWarning(text);
    const QtMessageHandler next = nextHandler.load();
    if (next)
        next(type, context, text);
    if (!unexpected)
        return;
    if (QTest::currentTestFunction() && QThread::currentThread() == qApp->thread()) {
        const QByteArray message = "Warning from a document: " + text.toUtf8();
        QTest::qFail(message.constData(), context.file ? context.file : "qml", context.line);
    } else if (!QmlWarnings::isOwnHandler(next)) {
        QmlWarnings::record(text);
    }
}

// Qt Test installs its handler when the first test case starts (and puts the earlier one back
// at the end), which hides the handler above; it goes back on top before the next event.
void keepOnTop()
{
    const QtMessageHandler previous = qInstallMessageHandler(failOnDocumentWarnings);
    if (previous != failOnDocumentWarnings)
        nextHandler.store(previous);
}

// Goes back on top at every event, and each time a test case names its next function (a case
// that starts on windowShown runs its first functions within one event).
class HandlerKeeper : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *) override
    {
        keepOnTop();
        if (!m_watching)
            watchTestResults();
        return false;
    }

public slots:
    void keep() { keepOnTop(); }

private:
    void watchTestResults()
    {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *view = qobject_cast<QQuickView *>(window);
            if (!view || !view->rootObject())
                continue;
            m_watching = true;
            for (QObject *object : view->rootObject()->findChildren<QObject *>()) {
                if (std::strcmp(object->metaObject()->className(), "QuickTestResult") == 0)
                    connect(object, SIGNAL(functionNameChanged()), this, SLOT(keep()));
            }
        }
    }

    bool m_watching = false;
};

} // namespace

class Setup : public QObject {
    Q_OBJECT

public:
    Setup()
    {
#ifdef Q_OS_UNIX
        // Chromium refuses to start as root unless its sandbox is off; only then.
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
        QtWebView::initialize();
    }

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppEntry::addApplicationFonts();
        qApp->installEventFilter(new HandlerKeeper(qApp));
        registerQmlTypes();
        ShellInput::install();
        qmlRegisterType<VirtualLoggerItem>("VantrelTest", 1, 0, "VirtualLogger");
        qmlRegisterSingletonType<TestSupport>("VantrelTest", 1, 0, "TestSupport",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new TestSupport; });
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Each run gets an empty settings database.
        engine->setOfflineStoragePath(m_storage.path());
        AppEntry::addUiImportPath(*engine);
        // The engine prints its warnings through the message handlers as well.
        keepOnTop();
    }

private:
    QTemporaryDir m_storage;
};

int main(int argc, char **argv)
{
    AppEntry::setApplicationIdentity();
    Setup setup;
    QApplication app(argc, argv);
    QmlWarnings::install();
    int result = quick_test_main_with_setup(argc, argv, "vantrel_qml", QUICK_TEST_SOURCE_DIR, &setup);
    const QStringList warnings = QmlWarnings::messages();
    if (!warnings.isEmpty()) {
        std::fprintf(stderr, "FAIL: %d warning(s) from the documents:\n", int(warnings.size()));
        for (const QString &warning : warnings)
            std::fprintf(stderr, "  %s\n", qPrintable(warning));
        if (result == 0)
            result = 1;
    }
    return result;
}

#include "main.moc"
