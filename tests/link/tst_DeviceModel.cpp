// The device state model: what each response changes, clearing, the list setters and the data
// signals, against the in-process fake logger.

#include "FakeLogger.h"
#include "LinkMetaTypes.h"
#include "LinkTestUtil.h"
#include "VantrelFirmware.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Network;
using namespace LinkTest;
using VF = VantrelFirmware;

namespace {

// Attaches the fake logger and expects the whole info query to be finished by the time announce()
// returns, so a test can start from a filled model without spinning an event loop.
void connectLogger(VF &fw, FakeLogger &logger)
{
    fw.setIoDevice(&logger.device);
    logger.announce();
    QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
    // Drops the requests of the info query, so that tests counting written packets see just their
    // own.
    logger.device.written.clear();
}

// Records the names of the model's signals in emission order.
struct SignalOrder {
    QStringList names;
    // The connected lambdas capture this, so names are added to the original object and not to a
    // copy. Signals emitted before construction are not recorded.
    SignalOrder(VF &fw)
    {
        // The parameter is auto because each signal is a member pointer; the name is passed beside
        // it since the pointer carries no printable one.
        auto on = [this, &fw](auto signal, const char *name) {
            QObject::connect(&fw, signal, &fw, [this, name] { names << name; });
        };
        on(&VF::getIdInfoChanged, "getIdInfoChanged");
        on(&VF::statsChanged, "statsChanged");
        on(&VF::temporaries16Changed, "temporaries16Changed");
        on(&VF::persistents16Changed, "persistents16Changed");
        on(&VF::persistents256Changed, "persistents256Changed");
        on(&VF::permanents16Changed, "permanents16Changed");
        on(&VF::permanents256Changed, "permanents256Changed");
        on(&VF::dateTimeChanged, "dateTimeChanged");
        QObject::connect(
            &fw, &VF::connectionStateChanged, &fw, [this] { names << "connectionStateChanged"; });
    }
};

// Returns the first level 2 record whose compressed form is shorter than 400 bytes and stores its
// expanded bytes in plain. If the file cannot be opened or no record fits, the result is empty and
// plain is left untouched, so callers must check the result first.
QByteArray referenceCompressedSector(QByteArray *plain)
{
    QFile f(QStringLiteral(VANTREL_VECTORS_DIR "/fastlz-sectors.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        const QByteArray compressed = QByteArray::fromHex(o.value("compressed").toString().toLatin1());
        // Below 400 bytes the data is clearly shorter than the 528 bytes it expands to, so a model
        // passing it on unexpanded would be noticed.
        if (o.value("level").toInt() == 2 && compressed.size() < 400) {
            *plain = QByteArray::fromHex(o.value("plain").toString().toLatin1());
            return compressed;
        }
    }
    return {};
}

// Builds a compressed-read response: data size, offset, status and compression flag take 2 + 4 + 2
// + 1 = 9 bytes, then the data follows. The size field is taken from the data, so the two agree;
// the flag is independent of what the data really holds.
QByteArray lzResult(uint16_t id, uint32_t offset, ReadStatus status, bool compressed, const QByteArray &data)
{
    return packet(PacketType::S2C_FlashReadLz528Result, id,
        u16(uint16_t(data.size())) + u32(offset) + u16(uint16_t(status))
            + QByteArray(1, compressed ? '\1' : '\0') + data);
}

} // namespace

class tst_DeviceModel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. QSignalSpy can record an argument only if the meta-type
    // system knows its type, so the registration has to precede the first spy.
    void initTestCase() { registerLinkMetaTypes(); }

    void firmwareOutdated_comparesMinorAndPatchLevelOnlyWhenReady_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<uint>("patch");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("0.1.4215, the latest") << 0 << 1 << 4215u << false;
        QTest::newRow("1.3.5000") << 1 << 3 << 5000u << false;
        // Minor 2 is above the latest minor 1, yet patch level 100 is below 4215 and that alone
        // makes it outdated. The two numbers are judged separately, not as one ordered version.
        QTest::newRow("0.2.100") << 0 << 2 << 100u << true;
        QTest::newRow("3.0.100, major ignored") << 3 << 0 << 100u << true;
        // The reverse case: the patch level is high enough, but minor 0 is below 1.
        QTest::newRow("0.0.5000") << 0 << 0 << 5000u << true;
        QTest::newRow("0.1.4214") << 0 << 1 << 4214u << true;
    }
    // Holds the connection in the query phase by withholding one answer, checks that no verdict is
    // given there, then supplies the answer and checks the verdict in the ready state and again
    // after detaching.
    void firmwareOutdated_comparesMinorAndPatchLevelOnlyWhenReady()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(uint, patch);
        QFETCH(bool, outdated);
        FakeLogger logger;
        logger.majorVersion = uint16_t(major);
        logger.minorVersion = uint16_t(minor);
        logger.patchLevel = patch;
        // Without an answer to this read the info query cannot finish, so announce() leaves the
        // state at QueryingInfo.
        logger.unanswered << uint16_t(PacketType::C2S_ReadPermanent256);
        VF fw;
        fw.setIoDevice(&logger.device);
        logger.announce();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        QCOMPARE(fw.firmwareOutdated(), false); // identity known, but not ready
        // Later requests are answered from here on, but the read already left without an answer
        // stays outstanding.
        logger.unanswered.clear();
        // The reply has the type the query waits for but another request id, so it must not
        // complete the query.
        fw.sendReadPermanent256(PermanentName256::SerialNumber); // answered, but not part of the query
        logger.device.deliver();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        // Answer the query's outstanding read with its own id.
        const QList<QByteArray> reads = logger.requests(PacketType::C2S_ReadPermanent256);
        // The query's read was sent before the manual one, so it is the first in the list;
        // answer() builds the reply from that request.
        logger.device.push(logger.answer(reads.first()));
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
        QCOMPARE(fw.firmwareOutdated(), outdated);
        QCOMPARE(fw.majorVersion(), uint16_t(major));
        // Detaching leaves the ready state, so even the outdated rows must now report false, while
        // the latest known version does not depend on a connection.
        fw.setIoDevice(nullptr);
        QCOMPARE(fw.firmwareOutdated(), false);
        QCOMPARE(fw.latestMinorVersion(), uint16_t(1));
        QCOMPARE(fw.latestPatchLevelVersion(), uint32_t(4215));
    }

    void clearing_emptiesModelAndSignalsInOrder()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // Fetches statistics so that the model holds a nonzero value which clearing has to remove.
        fw.sendGetStats();
        logger.device.deliver();
        QVERIFY(!fw.uniqueId().isEmpty());
        QCOMPARE(fw.stats().value("pulseCount").toLongLong(), 1234);

        // Created after the connection is up, so the list holds just the signals caused by
        // detaching.
        SignalOrder order(fw);
        fw.setIoDevice(nullptr);
        // The state change comes last, so a slot reacting to it has already been told about the
        // emptied values. The recorder also listens for dateTimeChanged, and its absence here
        // means that detaching does not emit it.
        QCOMPARE(order.names,
            (QStringList {"getIdInfoChanged", "statsChanged", "temporaries16Changed", "permanents16Changed",
                "permanents256Changed", "persistents16Changed", "persistents256Changed",
                "connectionStateChanged"}));
        QCOMPARE(fw.uniqueId(), QString());
        QCOMPARE(fw.buildType(), QString());
        QCOMPARE(fw.deviceName(), QString());
        QCOMPARE(fw.patchLevelVersion(), 0u);
        QCOMPARE(fw.serverType(), ServerType::ServerType_Unset);
        // Clearing sets the statistics to zero but keeps all 28 keys, so a lookup by key still
        // finds an entry.
        const QVariantMap stats = fw.stats();
        QCOMPARE(stats.size(), 28);
        for (auto it = stats.begin(); it != stats.end(); ++it)
            QVERIFY2(it.value().toLongLong() == 0, qPrintable(it.key()));
        // The variable lists keep their lengths too: 6, 6, 15 and so on, filled with zeros instead
        // of becoming empty.
        QCOMPARE(fw.temporaries16(), (QVariantList {0, 0, 0, 0, 0, 0}));
        QCOMPARE(fw.permanents16().size(), 6);
        QCOMPARE(fw.persistents16().size(), 15);
        QCOMPARE(fw.persistents256().size(), 2);
        QCOMPARE(fw.permanents256().first().value<uint256_t>(), uint256_t {});
        QCOMPARE(fw.skewMs(), qint64(0));
        QCOMPARE(fw.dateTime().toMSecsSinceEpoch(), qint64(0));
    }

    void dateTimeResult_truncatesToMilliseconds_andMeasuresSkew()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::dateTimeChanged);
        // The payload is a time in nanoseconds; 1500 ns is less than one millisecond and therefore
        // becomes 0 ms.
        logger.device.push(packet(PacketType::S2C_GetDateTimeResult, 3, i64(1500)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(fw.dateTime().toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(fw.dateTime().timeSpec(), Qt::LocalTime);
        // The skew is logger time minus host time. With the logger at 0 it is about minus the
        // current time, so the sum is near zero; 5000 ms leave room for a slow run.
        QVERIFY(qAbs(fw.skewMs() + QDateTime::currentMSecsSinceEpoch()) < 5000);

        const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 60000;
        // The extra 999999 ns stay one short of the next millisecond, so rounding instead of
        // truncating would give ahead + 1.
        logger.device.push(packet(PacketType::S2C_GetDateTimeResult, 4, i64(ahead * 1000000 + 999999)));
        QCOMPARE(fw.dateTime().toMSecsSinceEpoch(), ahead);
        // Host time passes between computing ahead and handling the packet, which can only lower
        // the skew from 60000; the lower limit allows five seconds for that.
        QVERIFY(fw.skewMs() > 55000 && fw.skewMs() <= 60000);
    }

    void setTemporaries16_sendsOnlyChangedWrites()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::temporaries16Changed);
        QVariantList list = fw.temporaries16();
        list[5] = 200;
        fw.setTemporaries16(list);
        // All six values were passed in, but just the one at index 5 differs from the model, so
        // one write goes out.
        QCOMPARE(logger.device.written.size(), 1);
        const QByteArray write = logger.device.written.first();
        QCOMPARE(typeOf(write), uint16_t(PacketType::C2S_WriteTemporary16));
        // The payload starts at byte 8 with the variable's name, which is its list index, followed
        // by the new value at byte 10.
        QCOMPARE(u16At(write, 8), uint16_t(5));
        QCOMPARE(u16At(write, 10), uint16_t(200));
        QCOMPARE(changed.size(), 1);
        // No deliver() has run since the setter, so the model takes the new value without waiting
        // for the logger's reply.
        QCOMPARE(fw.temporaries16().at(5).toInt(), 200);

        fw.setTemporaries16(list); // unchanged: nothing
        fw.setTemporaries16({}); // empty: nothing
        QCOMPARE(logger.device.written.size(), 1);
        QCOMPARE(changed.size(), 1);
    }

    void setPersistents16_cutsToCountAndSkipsUnconvertible()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::persistents16Changed);
        QVariantList list = fw.persistents16();
        list[0] = 1;
        list[9] = QVariantMap {{"x", 1}}; // cannot become a 16-bit value: left unchanged
        list[14] = 999;
        list << 5 << 6; // beyond the class: ignored
        fw.setPersistents16(list);
        QList<QPair<uint16_t, uint16_t>> writes;
        // Collects name and value of each write, so the comparison below also fixes the order:
        // ascending by index.
        for (const QByteArray &p : logger.requests(PacketType::C2S_WritePersistent16))
            writes << qMakePair(u16At(p, 8), u16At(p, 10));
        QCOMPARE(writes, (QList<QPair<uint16_t, uint16_t>> {{0, 1}, {14, 999}}));
        // Counts packets of every type, which shows that nothing besides the two writes was sent.
        QCOMPARE(logger.device.written.size(), 2);
        // One signal covers the whole list, however many entries changed.
        QCOMPARE(changed.size(), 1);
        // The entry that could not be converted keeps the value read from the logger, and it does
        // not stop index 14 behind it from being written.
        QCOMPARE(fw.persistents16().at(9).toInt(), 19);
    }

    void setPersistents256_sendsChangedValue()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::persistents256Changed);
        QVariantList list = fw.persistents256();
        list[1] = QVariant::fromValue(fw.qmlToPersistent256("New job"));
        fw.setPersistents256(list);
        QCOMPARE(logger.device.written.size(), 1);
        const QByteArray write = logger.device.written.first();
        QCOMPARE(typeOf(write), uint16_t(PacketType::C2S_WritePersistent256));
        // 8 header bytes, 2 for the name and 32 for the value make 42.
        QCOMPARE(write.size(), 42);
        QCOMPARE(u16At(write, 8), uint16_t(1));
        // The text takes 7 bytes and zeros fill the other 25 of the 32.
        QCOMPARE(write.mid(10), QByteArray("New job") + QByteArray(25, '\0'));
        QCOMPARE(changed.size(), 1);
        // The device name is entry 0, so writing entry 1 must leave it alone.
        QCOMPARE(fw.deviceName(), QString("Pump house 7"));
        // The model already holds this value, so the second call finds no difference and the
        // packet count stays at 1.
        fw.setPersistents256(list);
        QCOMPARE(logger.device.written.size(), 1);
    }

    // One row for each writable class. The name column serves both as the list index to change and
    // as the name in the result packet; variable is the text expected in the signal, and error is
    // the code the test sends back.
    void refusedWrite_readsTheVariableAgain_andReportsIt_data()
    {
        QTest::addColumn<int>("writeType");
        QTest::addColumn<int>("resultType");
        QTest::addColumn<int>("readType");
        QTest::addColumn<int>("name");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("error");
        QTest::newRow("temporary") << int(PacketType::C2S_WriteTemporary16)
                                   << int(PacketType::S2C_WriteTemporary16Result)
                                   << int(PacketType::C2S_ReadTemporary16) << 2 << "LedMode_Orange" << 2;
        QTest::newRow("persistent16") << int(PacketType::C2S_WritePersistent16)
                                      << int(PacketType::S2C_WritePersistent16Result)
                                      << int(PacketType::C2S_ReadPersistent16) << 9 << "PulseOutput_Divider"
                                      << 2;
        QTest::newRow("persistent256") << int(PacketType::C2S_WritePersistent256)
                                       << int(PacketType::S2C_WritePersistent256Result)
                                       << int(PacketType::C2S_ReadPersistent256) << 0
                                       << "DeviceName_UserString" << 3;
    }
    void refusedWrite_readsTheVariableAgain_andReportsIt()
    {
        QFETCH(int, writeType);
        QFETCH(int, resultType);
        QFETCH(int, readType);
        QFETCH(int, name);
        QFETCH(QString, variable);
        QFETCH(int, error);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        const QVariantList temporariesBefore = fw.temporaries16();
        const QVariantList persistents16Before = fw.persistents16();
        const QVariantList persistents256Before = fw.persistents256();
        logger.unanswered << uint16_t(writeType); // the test answers the write itself
        QSignalSpy refused(&fw, &VF::writeRefused);
        if (writeType == int(PacketType::C2S_WriteTemporary16)) {
            QVariantList list = temporariesBefore;
            // The new value has to differ from the one held, since the setter sends nothing for an
            // unchanged entry and there would be no write to refuse.
            list[name] = 99;
            fw.setTemporaries16(list);
        } else if (writeType == int(PacketType::C2S_WritePersistent16)) {
            QVariantList list = persistents16Before;
            list[name] = 500;
            fw.setPersistents16(list);
        } else {
            QVariantList list = persistents256Before;
            list[name] = QVariant::fromValue(fw.qmlToPersistent256("Refused name"));
            fw.setPersistents256(list);
        }
        QCOMPARE(logger.requests(PacketType(writeType)).size(), 1);
        // The three results below reuse this id. The refusal is still acted on after the accepting
        // result has answered the write, so the reaction depends on the name and error in the
        // packet, not on a write still being pending.
        const uint16_t writeId = idOf(logger.requests(PacketType(writeType)).first());

        // Accepted (error 0): nothing more happens.
        logger.device.push(packet(PacketType(resultType), writeId, u16(uint16_t(name)) + u16(0)));
        QCOMPARE(refused.size(), 0);
        QCOMPARE(logger.requests(PacketType(readType)).size(), 0);

        // Refused: the variable is read again and the model holds the logger's value once more.
        logger.device.push(packet(PacketType(resultType), writeId, u16(uint16_t(name)) + u16(uint16_t(error))));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(0).toString(), variable);
        QCOMPARE(refused.first().at(1).toInt(), error);
        const QList<QByteArray> reads = logger.requests(PacketType(readType));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(u16At(reads.first(), 8), uint16_t(name));
        // The fake did not process the write, so the repeated read brings back the old value and
        // the model, changed early by the setter, returns to its former state.
        logger.device.deliver();
        QCOMPARE(fw.temporaries16(), temporariesBefore);
        QCOMPARE(fw.persistents16(), persistents16Before);
        // The 256-bit values are unwrapped and compared as text, entry by entry, so a failure
        // prints something readable.
        for (int i = 0; i < persistents256Before.size(); ++i)
            QCOMPARE(fw.persistents256().at(i).value<uint256_t>().toText(),
                persistents256Before.at(i).value<uint256_t>().toText());

        // A name the model does not hold is not read back.
        logger.device.push(packet(PacketType(resultType), writeId, u16(40) + u16(1)));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(logger.requests(PacketType(readType)).size(), 1);
    }

    void setters_withoutConnection_changeModelButSendNothing()
    {
        VF detached;
        QSignalSpy changed(&detached, &VF::temporaries16Changed);
        detached.setTemporaries16({1, 2, 3});
        // A list shorter than the class changes just the leading entries; the other three keep
        // their initial zeros.
        QCOMPARE(detached.temporaries16(), (QVariantList {1, 2, 3, 0, 0, 0}));
        QCOMPARE(changed.size(), 1);

        FakeLogger logger;
        VF unconnected;
        // A device is attached but the logger has not announced itself, so there is no connection
        // and the setter must not write to the device.
        unconnected.setIoDevice(&logger.device);
        unconnected.setPersistents16({7});
        QCOMPARE(unconnected.persistents16().first().toInt(), 7);
        QVERIFY(logger.device.written.isEmpty());
    }

    void singleRead_withError_changesNothing_nameBeyondCount_stillSignals()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::persistents16Changed);
        // The payload is name 2, error 1, value 777. The nonzero error makes the value
        // meaningless, so the model keeps the 12 it read while connecting.
        logger.device.push(packet(PacketType::S2C_ReadPersistent16Result, 1, u16(2) + u16(1) + u16(777)));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(fw.persistents16().at(2).toInt(), 12);
        // Error 0 but name 40, beyond the 15 entries: the change signal is still emitted, so
        // listeners must not take it as proof that a value differs.
        logger.device.push(packet(PacketType::S2C_ReadPersistent16Result, 1, u16(40) + u16(0) + u16(777)));
        QCOMPARE(changed.size(), 1);
        logger.device.push(packet(PacketType::S2C_ReadPersistent16Result, 1, u16(2) + u16(0) + u16(777)));
        QCOMPARE(fw.persistents16().at(2).toInt(), 777);
    }

    void multiRead_storesNamesInRange()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy changed(&fw, &VF::temporaries16Changed);
        // From name 4, three values: names 4 and 5 are stored, 6 is beyond the class.
        logger.device.push(packet(
            PacketType::S2C_ReadTemporaries16Result, 1, u16(6) + u16(4) + u16(44) + u16(55) + u16(66)));
        QCOMPARE(changed.size(), 1);
        // Names 0 to 3 keep the values read while connecting, and 66 is dropped without hurting
        // the two values before it.
        QCOMPARE(fw.temporaries16(), (QVariantList {1, 2, 6, 0, 44, 55}));
    }

    void clearPersistentsResult_zeroesPersistents()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        SignalOrder order(fw);
        // A nonzero error means the logger cleared nothing, so the model must stay as it is and
        // stay silent.
        logger.device.push(packet(PacketType::S2C_ClearPersistentsResult, 1, u16(1)));
        QVERIFY(order.names.isEmpty());
        logger.device.push(packet(PacketType::S2C_ClearPersistentsResult, 1, u16(0)));
        // Just the two persistent classes are reported, the 16-bit one first; temporaries and
        // permanents are not touched by this command.
        QCOMPARE(order.names, (QStringList {"persistents16Changed", "persistents256Changed"}));
        QCOMPARE(fw.persistents16().at(3).toInt(), 0);
        QCOMPARE(fw.deviceName(), QString());
    }

    void flashReadLz528_eccCorrectedCompressed_deliversPage()
    {
        QByteArray plain;
        const QByteArray compressed = referenceCompressedSector(&plain);
        QVERIFY(!compressed.isEmpty());
        QCOMPARE(plain.size(), 528);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // The response is pushed by hand below and has to carry this id to be matched with the
        // request.
        const uint16_t id = fw.sendFlashRead528(1234);
        QSignalSpy data(&fw, &VF::recvFlashRead528Result);
        QSignalSpy done(&fw, &VF::packetFinished);
        // EccCorrected still means usable data, so the page must be expanded and delivered, with
        // the status passed on for the receiver to judge.
        logger.device.push(lzResult(id, 1234, ReadStatus::EccCorrected, true, compressed));
        QCOMPARE(data.size(), 1);
        QCOMPARE(data[0][0].value<uint16_t>(), id);
        QCOMPARE(data[0][1].value<uint32_t>(), 1234u);
        QCOMPARE(data[0][2].value<ReadStatus>(), ReadStatus::EccCorrected);
        QCOMPARE(data[0][3].toByteArray(), plain);
        QCOMPARE(done[0][1].value<VF::PacketOutcome>(), VF::PacketOutcome_Handled);
        // The hand-made response settles the request, so nothing is left waiting for an answer.
        QCOMPARE(fw.pendingRequestCount(), 0);
    }

    // Each row pairs a response with the exact log lines expected. The request id is 0 here
    // because the real one is known only once the test has connected.
    void flashReads_failures_errWithoutData_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QStringList>("lines");
        const QByteArray page(528, 'p');
        QTest::newRow("plain read, Busy")
            << packet(PacketType::S2C_FlashRead528Result, 0, u32(8) + u16(1) + page)
            << QStringList {"FlashRead528Result[offset528:8, status:Network::ReadStatus::Busy]"};
        QTest::newRow("compressed read, NotMounted")
            << lzResult(0, 8, ReadStatus::NotMounted, false, page)
            << QStringList {"S2C_FlashReadLz528Result[offset528:8, status:Network::ReadStatus::NotMounted, "
                            "compressSuccess:0, dataSize:528]"};
        // Status Ok and no compression, but 527 bytes is one short of a page, so the size check
        // has to reject it.
        QTest::newRow("compressed read, plain data of 527") << lzResult(0, 8, ReadStatus::Ok, false,
            page.left(527)) << QStringList {"S2C_FlashReadLz528Result wrong data size!"};
        // The data expands to far fewer than 528 bytes, which counts as a decompression failure
        // even though the status is Ok.
        QTest::newRow("compressed read, data expanding to 33")
            << lzResult(0, 8, ReadStatus::Ok, true, QByteArray(1, '\x1f') + QByteArray(32, 'c'))
            << QStringList {"S2C_FlashReadLz528Result decompression failure!"};
    }
    void flashReads_failures_errWithoutData()
    {
        QFETCH(QByteArray, response);
        QFETCH(QStringList, lines);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        const uint16_t id = fw.nextRequestId();
        fw.sendFlashRead528(id, 8);
        // Puts the real request id into bytes 6-7. The checksum was computed over the old id, so
        // the packet must be sealed again or it would be dropped before reaching the model.
        LittleEndian::writeU16(reinterpret_cast<uint8_t *>(response.data()) + 6, id);
        sealPacket(reinterpret_cast<uint8_t *>(response.data()), size_t(response.size()));
        QSignalSpy data(&fw, &VF::recvFlashRead528Result);
        QSignalSpy done(&fw, &VF::packetFinished);
        // Starts after connecting, so lines logged during the info query cannot disturb the exact
        // comparison below.
        LogCapture log;
        logger.device.push(response);
        QVERIFY(data.isEmpty());
        // A failed read delivers no data, but its request is still finished once, with the Errored
        // outcome, so a caller waiting on the id learns that it is over.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].value<uint16_t>(), id);
        QCOMPARE(done[0][1].value<VF::PacketOutcome>(), VF::PacketOutcome_Errored);
        QCOMPARE(log.lines, lines);
    }

    void flashRead528_eccCorrectedMany_isDelivered()
    {
        FakeLogger logger;
        // Must be set before connecting: the logger's patch level, learned in the info query,
        // decides which read command sendFlashRead528() uses.
        logger.patchLevel = 4100; // plain reads
        VF fw;
        connectLogger(fw, logger);
        const uint16_t id = fw.sendFlashRead528(5);
        QCOMPARE(typeOf(logger.device.written.first()), uint16_t(PacketType::C2S_FlashRead528));
        QByteArray page(528, '\0');
        // The values wrap at 256, for example 86 * 3 = 258 becomes 2. Neighbouring bytes differ,
        // so a shifted or cut page would not compare equal.
        for (int i = 0; i < page.size(); ++i)
            page[i] = char(i * 3);
        QSignalSpy data(&fw, &VF::recvFlashRead528Result);
        // Status 7 is EccCorrectedMany, which is delivered like a good read rather than treated as
        // a failure.
        logger.device.push(packet(PacketType::S2C_FlashRead528Result, id, u32(5) + u16(7) + page));
        QCOMPARE(data.size(), 1);
        QCOMPARE(data[0][2].value<ReadStatus>(), ReadStatus::EccCorrectedMany);
        QCOMPARE(data[0][3].toByteArray(), page);
    }

    void dataPoints_emitEachPresentSample()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy samples(&fw, &VF::sampleAvailable);
        const int64_t t0 = 1700000000000000000LL;
        const QByteArray time = i64(t0);
        // The timestamp is split: its two lowest bytes travel in header bytes 6-7, and the
        // remaining six open the payload.
        QByteArray body = time.mid(2);
        // Five samples of three 16-bit values, with i and -i on the first two axes so that each
        // sample can be recognised and signs are checked.
        for (int i = 0; i < 5; ++i)
            body += u16(uint16_t(i)) + u16(uint16_t(-i)) + u16(7);
        // One word for each sample after the first. 4001 belongs to sample 2 and gives 2000 ns
        // below, which is half of it with the odd bit dropped.
        body += u32(2001) + u32(4001) + u32(0) + u32(8001);
        logger.device.push(packet(PacketType::S2C_DataPoints, u16At(time, 0), body));
        // Samples 0, 1 and 2 come out. Nothing follows the zero word of sample 3, although the
        // word after it is 8001.
        QCOMPARE(samples.size(), 3);
        const auto s2 = samples[2][0].value<XyzSampleTimestamped>();
        const XyzSample sample = s2.sample; // copied out of the packed record
        const int64_t nanos = s2.time.nanos;
        QCOMPARE(sample, (XyzSample {2, -2, 7}));
        QCOMPARE(nanos, t0 + 2000);
    }

    void dataSignals_carryWholePackets()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy pull(&fw, &VF::recvPullAlgorithmParametersResult);
        QSignalSpy state(&fw, &VF::recvGetFileSystemStateResult);
        QSignalSpy progress(&fw, &VF::recvFlashCreateProgress);
        QSignalSpy created(&fw, &VF::recvFlashCreateResult);
        const QByteArray params
            = packet(PacketType::S2C_PullAlgorithmParametersResult, 11, QByteArray(130, 'a'));
        logger.device.push(params);
        // The leading 32-bit value 1 arrives as the signal's true, and it also stays at the front
        // of the bytes handed on.
        logger.device.push(packet(PacketType::S2C_FlashGetStateResult, 12, u32(1) + QByteArray(524, 's')));
        // Progress travels in bytes 6-7 as a 16-bit fraction, so 65535 stands for 1.0.
        logger.device.push(packet(PacketType::S2C_FlashCreateProgress, 65535));
        logger.device.push(packet(PacketType::S2C_FlashCreateResult, 13, u16(2)));
        QCOMPARE(pull.size(), 1);
        QCOMPARE(pull[0][1].toByteArray(), params);
        QCOMPARE(state.size(), 1);
        QCOMPARE(state[0][1].toBool(), true);
        // Here the signal carries the payload without the header, whereas the parameters result
        // above hands over the complete packet.
        QCOMPARE(state[0][2].toByteArray(), u32(1) + QByteArray(524, 's'));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress[0][0].toDouble(), 1.0);
        QCOMPARE(created.size(), 1);
        QCOMPARE(created[0][1].value<uint16_t>(), uint16_t(2));
    }

    void qmlConversions_roundTripText()
    {
        VF fw;
        // A 256-bit value holds 32 bytes, so 40 characters are cut to 32. All 32 come back, so a
        // full value needs no terminating zero.
        QCOMPARE(fw.qmlToString(fw.qmlToPersistent256(QString(40, 'x'))), QString(32, 'x'));
        // An empty text and the all-zero value stand for each other in both directions.
        QCOMPARE(fw.qmlToPersistent256(QString()), uint256_t {});
        QCOMPARE(fw.qmlToString(uint256_t {}), QString());
    }
};

QTEST_GUILESS_MAIN(tst_DeviceModel)
#include "tst_DeviceModel.moc"
