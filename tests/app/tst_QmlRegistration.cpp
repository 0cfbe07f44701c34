#include "FloatVec.h"
#include "LogSignaller.h"
#include "QmlRegistration.h"
#include "SharedTypes.h"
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
    void wide(uint64_t value) { received << QVariant::fromValue(quint64(value)); }
    void narrow(int8_t value) { received << QVariant::fromValue(int(value)); }
    void sample(XyzSampleTimestamped s) { received << QVariant::fromValue(s); }
    void severity(QtMsgType s) { received << QVariant::fromValue(int(s)); }
};

class tst_QmlRegistration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlTypes(); }

    void valueTypeNames_resolveToTheirTypes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("uint64_t") << QByteArray("uint64_t") << int(QMetaType::ULongLong);
        QTest::newRow("uint32_t") << QByteArray("uint32_t") << int(QMetaType::UInt);
        QTest::newRow("uint16_t") << QByteArray("uint16_t") << int(QMetaType::UShort);
        QTest::newRow("uint8_t") << QByteArray("uint8_t") << int(QMetaType::UChar);
        QTest::newRow("int64_t") << QByteArray("int64_t") << int(QMetaType::LongLong);
        QTest::newRow("int32_t") << QByteArray("int32_t") << int(QMetaType::Int);
        QTest::newRow("int16_t") << QByteArray("int16_t") << int(QMetaType::Short);
        QTest::newRow("int8_t") << QByteArray("int8_t") << int(QMetaType::SChar);
        QTest::newRow("size_t") << QByteArray("size_t") << int(QMetaType::ULongLong);
        QTest::newRow("float2") << QByteArray("float2") << qMetaTypeId<float2>();
        QTest::newRow("float3") << QByteArray("float3") << qMetaTypeId<float3>();
        QTest::newRow("uint256_t") << QByteArray("Network::uint256_t") << qMetaTypeId<Network::uint256_t>();
        QTest::newRow("session ptr") << QByteArray("RemoteFilesystemSessionPtr")
                                     << qMetaTypeId<RemoteFilesystemSessionPtr>();
        QTest::newRow("series ptr") << QByteArray("DataSeriesVectorPtr")
                                    << qMetaTypeId<DataSeriesVectorPtr>();
        QTest::newRow("XyzSample") << QByteArray("XyzSample") << qMetaTypeId<XyzSample>();
        QTest::newRow("XyzSampleTimestamped")
            << QByteArray("XyzSampleTimestamped") << qMetaTypeId<XyzSampleTimestamped>();
        QTest::newRow("epoch nanos") << QByteArray("TimeTypes::Epoch1970::NanosI64")
                                     << qMetaTypeId<TimeTypes::Epoch1970::NanosI64>();
    }

    void valueTypeNames_resolveToTheirTypes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, type);
        QCOMPARE(QMetaType::type(name.constData()), type);
    }

    void signalsWithRegisteredNames_queue()
    {
        Emitter emitter;
        Receiver receiver;
        QVERIFY(connect(&emitter, &Emitter::wide, &receiver, &Receiver::wide, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::narrow, &receiver, &Receiver::narrow, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::sample, &receiver, &Receiver::sample, Qt::QueuedConnection));
        QVERIFY(connect(&emitter, &Emitter::severity, &receiver, &Receiver::severity, Qt::QueuedConnection));

        const XyzSampleTimestamped sample {{-1, 2, 3}, TimeTypes::Epoch1970::NanosI64(1)};
        emit emitter.wide(0xFEDCBA9876543210ull);
        emit emitter.narrow(-5);
        emit emitter.sample(sample);
        emit emitter.severity(QtCriticalMsg);
        QVERIFY(receiver.received.isEmpty());
        QCoreApplication::sendPostedEvents();

        QCOMPARE(receiver.received.size(), 4);
        QCOMPARE(receiver.received[0].value<quint64>(), quint64(0xFEDCBA9876543210ull));
        QCOMPARE(receiver.received[1].toInt(), -5);
        QVERIFY(receiver.received[2].value<XyzSampleTimestamped>() == sample);
        QCOMPARE(receiver.received[3].toInt(), int(QtCriticalMsg));
    }

    void uiTypes_createOrRefuseAsRegistered_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("LogBuffer") << QByteArray("LogBuffer") << QString();
        QTest::newRow("QMagnetometer")
            << QByteArray("QMagnetometer") << QStringLiteral("Only created by LocalMagnetometer");
    }

    void uiTypes_createOrRefuseAsRegistered()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, refusal);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import localdev 1.0\n" + type + " {}\n", QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (refusal.isEmpty()) {
            QVERIFY2(object, qPrintable(component.errorString()));
            QCOMPARE(object->metaObject(), &LogSignaller::staticMetaObject);
        } else {
            QVERIFY(!object);
            QVERIFY2(component.errorString().contains(refusal), qPrintable(component.errorString()));
        }
    }
};

QTEST_GUILESS_MAIN(tst_QmlRegistration)
#include "tst_QmlRegistration.moc"
