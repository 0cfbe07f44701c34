// The tool queues signals between its threads (the serial worker, the filesystem worker): every
// parameter type of the objects it drives must be known by name once it has registered its types.

#include "FirmwareMeta.h"
#include "MetaTypes.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "SerialComm.h"
#include "SessionDownloader.h"
#include "StmBootLoader.h"
#include "VantrelFirmware.h"
#include "VantrelLogger.h"

#include <QMetaMethod>
#include <QtTest>

// QtTest stores table cells as QVariant, so the pointer type must be declared before it can be a
// column type or be fetched.
Q_DECLARE_METATYPE(const QMetaObject *)

class tst_MetaTypes : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the other slots, so the types are registered before the first
    // parameter is looked up.
    void initTestCase()
    {
        Cli::registerMetaTypes();
        Cli::registerMetaTypes(); // a second call changes nothing
    }

    void toolRegistration_coversEverySignalParameter_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::newRow("VantrelFirmware") << &VantrelFirmware::staticMetaObject;
        QTest::newRow("VantrelLogger") << &VantrelLogger::staticMetaObject;
        QTest::newRow("StmBootLoader") << &StmBootLoader::staticMetaObject;
        QTest::newRow("SerialComm") << &SerialComm::staticMetaObject;
        QTest::newRow("RemoteFileSystem") << &RemoteFileSystem::staticMetaObject;
        QTest::newRow("SessionDownloader") << &SessionDownloader::staticMetaObject;
        QTest::newRow("PulseLog") << &PulseLog::staticMetaObject;
        QTest::newRow("FirmwareMeta") << &FirmwareMeta::staticMetaObject;
    }

    void toolRegistration_coversEverySignalParameter()
    {
        QFETCH(const QMetaObject *, meta);
        int signalCount = 0;
        // Starting at methodOffset() leaves out inherited methods such as QObject's own signals,
        // so a row checks just what its class declares.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            ++signalCount;
            // A queued connection copies the arguments by their meta-type id. A type without one
            // reads as UnknownType here, and its signal could not be queued between threads.
            for (int p = 0; p < m.parameterCount(); ++p)
                QVERIFY2(m.parameterType(p) != QMetaType::UnknownType,
                    qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(m.methodSignature()),
                        QString::fromLatin1(m.parameterTypes().at(p)))));
        }
        // Without this, a class with no signals would pass with nothing checked.
        QVERIFY(signalCount > 0);
    }
};

QTEST_GUILESS_MAIN(tst_MetaTypes)
#include "tst_MetaTypes.moc"
