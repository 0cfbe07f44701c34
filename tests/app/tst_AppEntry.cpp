/*
 * Tests the start-up helpers in AppEntry inside one GUI test process: recognising the repair
 * command line, decoding its request, loading a root QML document and registering fonts. The first
 * three are table-driven, with each _data slot feeding the slot of the same name. The real root
 * document is then loaded with a temporary storage folder, and the font test swaps the message
 * handler to count what is logged.
 */
#include "AppEntry.h"
#include "QmlRegistration.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A message handler is a plain function without a context argument of its own, so the captured
// texts live in a global.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

} // namespace

class tst_AppEntry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any Quick Controls type is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppEntry::initResources();
    }

    void isRepairInvocation_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("repair");
        // The rows expect fixftdi as the exact first argument with a second one present, whatever
        // that one holds.
        QTest::newRow("no arguments") << QStringList {"prog"} << false;
        QTest::newRow("fixftdi without request") << QStringList {"prog", "fixftdi"} << false;
        QTest::newRow("fixftdi with request") << QStringList {"prog", "fixftdi", "S0VZ"} << true;
        QTest::newRow("extra arguments") << QStringList {"prog", "fixftdi", "S0VZ", "more"} << true;
        QTest::newRow("empty request still counts") << QStringList {"prog", "fixftdi", ""} << true;
        QTest::newRow("case matters") << QStringList {"prog", "FixFtdi", "S0VZ"} << false;
        QTest::newRow("not first") << QStringList {"prog", "--self-test", "fixftdi", "S0VZ"} << false;
        QTest::newRow("prefix only") << QStringList {"prog", "fixftdi2", "S0VZ"} << false;
    }

    void isRepairInvocation()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, repair);
        // Owns the bytes that argv points into, so it has to live until the call returns.
        QVector<QByteArray> storage;
        QVector<const char *> argv;
        for (const QString &a : arguments)
            storage << a.toUtf8();
        for (const QByteArray &a : storage)
            argv << a.constData();
        QCOMPARE(AppEntry::isRepairInvocation(argv.size(), argv.data()), repair);
    }

    void decodeRepairRequest_data()
    {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<QString>("text");
        const QString key = QString::fromUtf8("SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+Ünï");
        QTest::newRow("UTF-8 key") << key.toUtf8().toBase64() << key;
        // Seven characters without the closing = still give all five bytes of Hello.
        QTest::newRow("unpadded") << QByteArray("SGVsbG8") << "Hello";
        // Dropping # and the space leaves SGVsbG8=, the padded form of Hello.
        QTest::newRow("junk characters skipped") << QByteArray("SGV#sb G8=") << "Hello";
        QTest::newRow("empty") << QByteArray() << QString();
        // /w== is the single byte 0xFF, which cannot occur in UTF-8 and turns into one replacement
        // character.
        QTest::newRow("invalid UTF-8") << QByteArray("/w==") << QString(QChar(0xFFFD));
    }

    void decodeRepairRequest()
    {
        QFETCH(QByteArray, base64);
        QFETCH(QString, text);
        QCOMPARE(AppEntry::decodeRepairRequest(base64), text);
    }

    void loadRootDocument_data()
    {
        // Either a document written to a temporary file or, when empty, the URL as given.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("result");
        QTest::newRow("missing resource") << QByteArray() << "qrc:/no-such-document.qml" << -1;
        QTest::newRow("syntax error") << QByteArray("import QtQuick 2.15\nItem {") << QString() << -1;
        QTest::newRow("unknown type")
            << QByteArray("import QtQuick 2.15\nNoSuchItem {}\n") << QString() << -1;
        QTest::newRow("plain item") << QByteArray("import QtQuick 2.15\nItem {}\n") << QString() << 0;
    }

    void loadRootDocument()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, url);
        QFETCH(int, result);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QUrl target(url);
        if (!document.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("doc.qml")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(document);
            // Closing flushes the text to disk before the engine reads it.
            file.close();
            target = QUrl::fromLocalFile(file.fileName());
        }
        QQmlApplicationEngine engine;
        QCOMPARE(AppEntry::loadRootDocument(engine, target), result);
    }

    void rootDocument_loadsTheDesktopLayout()
    {
        // Sends standard paths to test locations, away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        // The window title checked below is expected to contain this name and version.
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel Utility"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.9.63"));
        // The static makes registration run once, however often this slot is called.
        static const bool registered = [] {
            registerQmlTypes();
            return true;
        }();
        Q_UNUSED(registered)
        QQmlApplicationEngine engine;
        QTemporaryDir storage;
        engine.setOfflineStoragePath(storage.path());
        QCOMPARE(AppEntry::loadRootDocument(engine, AppEntry::rootDocumentUrl()), 0);
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *root = engine.rootObjects().first();
        // The layout loads asynchronously once the runtime is there.
        QTRY_VERIFY_WITH_TIMEOUT(root->property("layoutReady").toBool(), 10000);
        auto *layout = root->property("layout").value<QObject *>();
        QVERIFY(layout);
        QCOMPARE(layout->property("title").toString(), QStringLiteral("Vantrel Utility v0.9.63"));
    }

    void missingFonts_areLoggedAndSkipped()
    {
        int missing = 0;
        // Fonts may be absent from a build, so the expected count comes from the resources
        // present.
        for (const char *font : {":/SourceCodePro-Regular.otf", ":/Pixeled.ttf"}) {
            if (!QFile::exists(QString::fromLatin1(font)))
                ++missing;
        }
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        AppEntry::addApplicationFonts();
        // Put back before the comparisons, so their own output is not captured.
        qInstallMessageHandler(previous);
        QCOMPARE(g_messages.count(QStringLiteral("failure registering font")), missing);
        // With the count above, this shows that nothing else was logged.
        QCOMPARE(g_messages.size(), missing);
    }
};

QTEST_MAIN(tst_AppEntry)
#include "tst_AppEntry.moc"
