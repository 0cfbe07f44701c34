// The log panel and its page in a real web view. The view must be initialised before the
// application object, so these tests have their own main around quick_test_main().

#include "AppEntry.h"
#include "QmlRegistration.h"

#include <QQuickStyle>
#include <QtQuickTest>
#include <QtWebView>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    // Chromium refuses to start as root unless its sandbox is off.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QtWebView::initialize();
    AppEntry::initResources();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlTypes();
    return quick_test_main(argc, argv, "tst_LogDisplay", QUICK_TEST_SOURCE_DIR);
}
