/*
 * Checks what registerQmlTypes() leaves behind, in three ways. Names are looked up in QMetaType
 * and compared by id and size, signals carrying some of those types are sent through queued
 * connections, and small documents importing localdev 1.0 are compiled to see which types can be
 * created from QML. Registration is global to the process, so initTestCase() does it once before
 * the other slots. Emitter and Receiver exist for the queued test, where each slot stores its
 * argument as a QVariant in arrival order.
 */
#include "FirmwareMeta.h"
#include "FloatVec.h"
#include "LogSignaller.h"
#include "NetworkEnums.h"
#include "QmlRegistration.h"
#include "QxSerialPort.h"
#include "SharedTypes.h"
#include "SoftwareRenderer.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "XyzSample.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>
#include <cstdint>
#include <memory>

// Signals declared with the fixed-width and project type names, as the native classes declare them.
class Emitter : public QObject {
    Q_OBJECT
signals:
    // moc records parameter types as the text written here, so this spelling is the name a lookup
    // has to find.
    void wide(uint64_t value);
    void narrow(int8_t value);
    void sample(XyzSampleTimestamped sample);
    void severity(QtMsgType severity);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QVariant> received;
public slots:
    // uint64_t may be unsigned long, a different type from quint64; the cast stores the type that
    // the test reads back.
    void wide(uint64_t value) { received << QVariant::fromValue(quint64(value)); }
    void narrow(int8_t value) { received << QVariant::fromValue(int(value)); }
    void sample(XyzSampleTimestamped s) { received << QVariant::fromValue(s); }
    void severity(QtMsgType s) { received << QVariant::fromValue(int(s)); }
};

class tst_QmlRegistration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlTypes(); }

    // Looked up by name only: asking for qMetaTypeId<T>() here would register the name itself.
    void valueTypeNames_resolveToTheirTypes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("type"); // a built-in type, or 0 for any type registered under the name
        QTest::addColumn<int>("size");
        // The expected id is the one for unsigned long long even where uint64_t is unsigned long,
        // so both spellings share one Qt type.
        QTest::newRow("uint64_t") << QByteArray("uint64_t") << int(QMetaType::ULongLong) << 8;
        QTest::newRow("uint32_t") << QByteArray("uint32_t") << int(QMetaType::UInt) << 4;
        QTest::newRow("uint16_t") << QByteArray("uint16_t") << int(QMetaType::UShort) << 2;
        QTest::newRow("uint8_t") << QByteArray("uint8_t") << int(QMetaType::UChar) << 1;
        QTest::newRow("int64_t") << QByteArray("int64_t") << int(QMetaType::LongLong) << 8;
        QTest::newRow("int32_t") << QByteArray("int32_t") << int(QMetaType::Int) << 4;
        QTest::newRow("int16_t") << QByteArray("int16_t") << int(QMetaType::Short) << 2;
        // SChar, not Char: plain char is a separate type in C++ and in QMetaType.
        QTest::newRow("int8_t") << QByteArray("int8_t") << int(QMetaType::SChar) << 1;
        // Size 8 ties this row to 64-bit targets.
        QTest::newRow("size_t") << QByteArray("size_t") << int(QMetaType::ULongLong) << 8;
        // From here on the ids are assigned at registration and cannot be known beforehand, so
        // just presence and size are tested.
        QTest::newRow("float2") << QByteArray("float2") << 0 << int(sizeof(float2));
        QTest::newRow("float3") << QByteArray("float3") << 0 << int(sizeof(float3));
        QTest::newRow("QtMsgType") << QByteArray("QtMsgType") << 0 << int(sizeof(QtMsgType));
        QTest::newRow("uint256_t") << QByteArray("Network::uint256_t") << 0 << 32;
        // All eight names have to be two bytes wide, those ending in 256 included.
        for (const char *name : {"Network::Algorithm", "Network::ServerType", "Network::ModelType",
                 "Network::TemporaryName16", "Network::PersistentName16", "Network::PersistentName256",
                 "Network::PermanentName16", "Network::PermanentName256"})
            QTest::newRow(name) << QByteArray(name) << 0 << 2;
        QTest::newRow("session ptr") << QByteArray("RemoteFilesystemSessionPtr") << 0
                                     << int(sizeof(RemoteFilesystemSessionPtr));
        QTest::newRow("series ptr") << QByteArray("DataSeriesVectorPtr") << 0
                                    << int(sizeof(DataSeriesVectorPtr));
        QTest::newRow("renderer axes")
            << QByteArray("SoftwareRenderer::Axes") << 0 << int(sizeof(SoftwareRenderer::Axes));
        QTest::newRow("XyzSample") << QByteArray("XyzSample") << 0 << 6;
        // 14 bytes are the 6 of XyzSample plus the 8 of the timestamp, so no padding may sit
        // between them.
        QTest::newRow("XyzSampleTimestamped") << QByteArray("XyzSampleTimestamped") << 0 << 14;
        QTest::newRow("epoch nanos") << QByteArray("TimeTypes::Epoch1970::NanosI64") << 0 << 8;
        QTest::newRow("parity") << QByteArray("QxSerialPort::Parity") << 0
                                << int(sizeof(QxSerialPort::Parity));
        QTest::newRow("port error") << QByteArray("QxSerialPort::SerialPortError") << 0
                                    << int(sizeof(QxSerialPort::SerialPortError));
        QTest::newRow("load status") << QByteArray("FirmwareMeta::LoadStatus") << 0
                                     << int(sizeof(FirmwareMeta::LoadStatus));
        QTest::newRow("port pointer") << QByteArray("QxSerialPort*") << 0 << int(sizeof(void *));
    }

    void valueTypeNames_resolveToTheirTypes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, type);
        QFETCH(int, size);
        // The lookup goes by text at run time and returns UnknownType for a name nobody
        // registered.
        const int id = QMetaType::type(name.constData());
        QVERIFY2(id != QMetaType::UnknownType, name.constData());
        if (type != 0)
            QCOMPARE(id, type);
        QCOMPARE(QMetaType::sizeOf(id), size);
    }

    void valueTypeNames_areTheTypesTheirNamesSay()
    {
        // A size match alone would accept a name bound to another type of the same size, so here
        // the ids themselves are compared.
        QCOMPARE(QMetaType::type("float3"), qMetaTypeId<float3>());
        QCOMPARE(QMetaType::type("Network::PersistentName16"), qMetaTypeId<Network::PersistentName16>());
        // This line and the next require the QxSerialPort names to give the ids of the QSerialPort
        // types.
        QCOMPARE(QMetaType::type("QxSerialPort::Parity"), qMetaTypeId<QSerialPort::Parity>());
        QCOMPARE(QMetaType::type("QxSerialPort*"), qMetaTypeId<QSerialPort *>());
        QCOMPARE(QMetaType::type("SoftwareRenderer::Axes"), qMetaTypeId<SoftwareRenderer::Axes>());
        QCOMPARE(
            QMetaType::type("TimeTypes::Epoch1970::NanosI64"), qMetaTypeId<TimeTypes::Epoch1970::NanosI64>());
    }

    void signalsWithRegisteredNames_queue()
    {
        Emitter emitter;
        Receiver receiver;
        // Queued delivery is forced although both objects share a thread, because that makes Qt
        // copy the arguments through their meta types.
        QVERIFY(connect(&emitter, &Emitter::wide, &receiver, &Receiver::wide, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::narrow, &receiver, &Receiver::narrow, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::sample, &receiver, &Receiver::sample, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::severity, &receiver, &Receiver::severity, Qt::QueuedConnection));

        const XyzSampleTimestamped sample {{-1, 2, 3}, TimeTypes::Epoch1970::NanosI64(1)};
        // This value needs more than the 53 bits of a double, so a detour through one would change
        // it.
        emit emitter.wide(0xFEDCBA9876543210ull);
        emit emitter.narrow(-5);
        emit emitter.sample(sample);
        emit emitter.severity(QtCriticalMsg);
        // Nothing may arrive during emit; a direct call would already have filled the list.
        QVERIFY(receiver.received.isEmpty());
        // Delivers the four queued calls in the order they were emitted, which the indexes below
        // rely on.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(receiver.received.size(), 4);
        QCOMPARE(receiver.received[0].value<quint64>(), quint64(0xFEDCBA9876543210ull));
        QCOMPARE(receiver.received[1].toInt(), -5);
        QVERIFY(receiver.received[2].value<XyzSampleTimestamped>() == sample);
        QCOMPARE(receiver.received[3].toInt(), int(QtCriticalMsg));
    }

    // Compiled, not created: the name resolves, and an uncreatable type gives its reason.
    void uiTypes_compileOrRefuseAsRegistered_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal");
        for (const char *creatable :
            {"SerialComm", "QxSerialPort", "StmBootLoader", "VantrelFirmware", "LocalMagnetometer",
                "FileRecording", "RecordingPlayback", "SoftwareRenderer", "WrappedEllipticalDecider", "Gauge",
                "PulseLog", "LineGraph", "BarGraph", "LabelledPoint", "LogBuffer", "FirmwareMeta", "VantrelLogger",
                "RemoteFilesystem", "SessionDownloader", "Runtime", "SampleFlow"})
            QTest::newRow(creatable) << QByteArray(creatable) << QString();
        // The text is searched for within the full error, so a part of the reason is enough.
        QTest::newRow("IODeviceFactory") << QByteArray("IODeviceFactory") << QStringLiteral("Abstract");
        QTest::newRow("WrappedDecider") << QByteArray("WrappedDecider") << QStringLiteral("Abstract");
        QTest::newRow("QMagnetometer")
            << QByteArray("QMagnetometer") << QStringLiteral("Only created by LocalMagnetometer");
        QTest::newRow("RemoteFilesystemSession")
            << QByteArray("RemoteFilesystemSession") << QStringLiteral("Uncreatable");
        QTest::newRow("Network") << QByteArray("Network") << QStringLiteral("Error: only enums");
    }

    void uiTypes_compileOrRefuseAsRegistered()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, refusal);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // For Gauge the document is the import line followed by Gauge {}. Compiling it is enough
        // to test the registration, without running a constructor.
        component.setData("import localdev 1.0\n" + type + " {}\n", QUrl());
        if (refusal.isEmpty()) {
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        } else {
            QVERIFY(component.isError());
            QVERIFY2(component.errorString().contains(refusal), qPrintable(component.errorString()));
        }
    }

    void logBuffer_isTheLogSignaller()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import localdev 1.0\nLogBuffer {}\n", QUrl());
        // The caller owns what create() returns, and the pointer is declared after the engine so
        // that the object is destroyed first.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Comparing meta-object addresses demands this very class; a name bound to another QObject
        // type would fail.
        QCOMPARE(object->metaObject(), &LogSignaller::staticMetaObject);
    }

    void networkEnums_areScopedInTheUi()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\nimport localdev 1.0\n"
            "QtObject { property int flashLogging: Network.PersistentName16.FlashLogging_Enable }\n",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // An object can be created even when a binding in it fails, so the value itself is
        // compared with the C++ enumerator.
        QCOMPARE(
            object->property("flashLogging").toInt(), int(Network::PersistentName16::FlashLogging_Enable));
    }
};

QTEST_GUILESS_MAIN(tst_QmlRegistration)
#include "tst_QmlRegistration.moc"
