// The Qt Quick Test runner of the UI tests: the real type registration, a web view that works,
// fonts and resources of the program, a settings database of its own, and every warning from a
// document turned into a failure of the run.
//
// One CTest entry per tst_*.qml / e2e_*.qml file: `vantrel-qml-tests -input FILE`.

#include "AppEntry.h"
#include "QmlRegistration.h"
#include "QmlWarnings.h"
#include "TestSupport.h"
#include "VirtualLoggerItem.h"

#include <QApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml>
#include <QtQuickTest>
#include <QtWebView>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
        registerQmlTypes();
        qmlRegisterType<VirtualLoggerItem>("VantrelTest", 1, 0, "VirtualLogger");
        qmlRegisterSingletonType<TestSupport>("VantrelTest", 1, 0, "TestSupport",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new TestSupport; });
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Each run gets an empty settings database.
        engine->setOfflineStoragePath(m_storage.path());
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                QmlWarnings::record(warning.toString());
        });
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
