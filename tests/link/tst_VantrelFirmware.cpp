// The link engine against an in-process fake logger: requests, resends, expiry, dispatch and the
// connection states. Most tests drive the retry and keep-alive ticks by hand, so they are exact
// and quick; the two that show real timing run the timers.

#include "FakeLogger.h"
#include "LinkMetaTypes.h"
#include "LinkTestUtil.h"
#include "VantrelFirmware.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <thread>

using namespace Network;
using namespace LinkTest;
using VF = VantrelFirmware;

namespace {

// Runs the engine's retry slot n times by name. Qt timers fire only from the event loop, so a test
// that does not run it counts just these ticks. The direct connection runs the slot before
// invokeMethod returns, so packets, signals and log lines can be checked straight after. A failing
// QVERIFY here leaves this helper, not the calling test, though the test is still marked as
// failed.
void retryTicks(VF &fw, int n)
{
    for (int i = 0; i < n; ++i)
        QVERIFY(QMetaObject::invokeMethod(&fw, "retryTimerTick", Qt::DirectConnection));
}
// Runs one keep-alive round on the calling thread, so the polls it sends are already recorded when
// it returns.
void keepAliveTick(VF &fw)
{
    QVERIFY(QMetaObject::invokeMethod(&fw, "keepAliveTimerTick", Qt::DirectConnection));
}

// Attaches the fake logger and lets it announce itself; it answers the whole identity query.
void connectLogger(VF &fw, FakeLogger &logger)
{
    // The device has to be attached before the logger announces itself, or the engine would have
    // nothing to read the identity from.
    fw.setIoDevice(&logger.device);
    logger.announce();
    QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
    // Drops the identity query from the record, so a test that counts or indexes written packets
    // sees only what it caused itself.
    logger.device.written.clear();
}

// Turns the recorded packetFinished signals into (request id, outcome) pairs in the order they
// were emitted, so that one comparison checks number, order and outcome together.
QList<QPair<uint16_t, VF::PacketOutcome>> finished(const QSignalSpy &spy)
{
    QList<QPair<uint16_t, VF::PacketOutcome>> out;
    for (const QList<QVariant> &args : spy)
        out << qMakePair(args[0].value<uint16_t>(), args[1].value<VF::PacketOutcome>());
    return out;
}

// Reduces packets to their type numbers, keeping order and repeats, so a whole exchange can be
// compared with an expected list.
QList<uint16_t> typesOf(const QList<QByteArray> &packets)
{
    QList<uint16_t> t;
    for (const QByteArray &p : packets)
        t << typeOf(p);
    return t;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, running it once per row. The tests build their own engine and fake logger, so request
// ids, learnt timing and tick counts do not carry over from one to the next.
class tst_VantrelFirmware : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. The signal spies and QVariant conversions
    // below carry the link's own types, so registration has to come first.
    void initTestCase() { registerLinkMetaTypes(); }

    // Every row of the timing table, with no logger answering: first wait w and r resends give
    // transmissions at tick 0, w + 1, then every 6 ticks, and the expiry at tick w + 1 + 6r. A poll
    // is silent and keeps the link; any other request logs each resend and its time-out and drops it.
    void unanswered_isResentOnScheduleThenExpires_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("firstWait");
        QTest::addColumn<int>("resends");
        QTest::addColumn<bool>("poll");
        // With w = 3 and r = 6 the resends fall at ticks 4, 10, 16, 22, 28 and 34 and the expiry
        // at tick 40. Other tests here run 40 ticks for that reason.
        QTest::newRow("GetStats (poll)") << "GetStats" << 3 << 6 << true;
        QTest::newRow("GetDateTime (poll)") << "GetDateTime" << 3 << 6 << true;
        QTest::newRow("ReadPersistent16") << "ReadPersistent16" << 3 << 6 << false;
        QTest::newRow("WritePersistent256") << "WritePersistent256" << 3 << 6 << false;
        QTest::newRow("ClearPersistents") << "ClearPersistents" << 3 << 6 << false;
        QTest::newRow("FlashGetState") << "FlashGetState" << 3 << 6 << false;
        // With w = 50 and r = 6 the resends fall at ticks 51 to 81 and the expiry at tick 87. This
        // is the timing of a sector read while no round trip has been measured yet.
        QTest::newRow("FlashReadLz528") << "FlashReadLz528" << 50 << 6 << false;
        // With w = 60 and r = 3 the resends fall at ticks 61, 67 and 73 and the expiry at tick 79.
        QTest::newRow("PushAlgorithmParameters") << "PushAlgorithmParameters" << 60 << 3 << false;
        QTest::newRow("PullAlgorithmParameters") << "PullAlgorithmParameters" << 60 << 3 << false;
        // Without resends the expiry comes one tick after the first wait, here at tick 26, and the
        // request is written just once.
        QTest::newRow("SetDateTime") << "SetDateTime" << 25 << 0 << false;
        QTest::newRow("SavePersistents") << "SavePersistents" << 20 << 0 << false;
        QTest::newRow("KeepAlive") << "KeepAlive" << 7 << 0 << false;
    }
    void unanswered_isResentOnScheduleThenExpires()
    {
        QFETCH(QString, request);
        QFETCH(int, firstWait);
        QFETCH(int, resends);
        QFETCH(bool, poll);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // Silenced only after connecting, because the engine needs the answers to the identity
        // query to reach the ready state.
        logger.answering = false;
        // Maps the row's request name to the call that sends it; each call returns the request id.
        // The names must equal the packet type without its C2S_ prefix, since the expected log
        // lines are built from them. That is why sendGetFileSystemState is listed as
        // FlashGetState.
        const QHash<QString, std::function<uint16_t()>> send {
            {"GetStats", [&] { return fw.sendGetStats(); }},
            {"GetDateTime", [&] { return fw.sendGetDateTime(); }},
            {"ReadPersistent16",
                [&] { return fw.sendReadPersistent16(PersistentName16::PulseOutput_Divider); }},
            {"WritePersistent256",
                [&] {
                    return fw.sendWritePersistent256(
                        PersistentName256::DeviceName_JobNameString, fw.qmlToPersistent256("j"));
                }},
            {"ClearPersistents", [&] { return fw.sendClearPersistents(); }},
            {"FlashGetState", [&] { return fw.sendGetFileSystemState(); }},
            {"FlashReadLz528", [&] { return fw.sendFlashRead528(12); }}, // the logger's patch level is 4215
            {"PushAlgorithmParameters",
                [&] {
                    // The image must be a whole packet of 138 bytes: the 8-byte header and 130
                    // bytes of payload. Any of the wrong lengths tested further down is refused
                    // with id 0, which would fail the check on the id.
                    return fw.sendPushAlgorithmParameters(
                        packet(PacketType::C2S_PushAlgorithmParameters, 0, QByteArray(130, 'p')));
                }},
            {"PullAlgorithmParameters",
                [&] { return fw.sendPullAlgorithmParameters(Algorithm::Elliptical); }},
            {"SetDateTime", [&] { return fw.sendSetDateTime(); }},
            {"SavePersistents", [&] { return fw.sendSavePersistents(); }},
            {"KeepAlive", [&] { return fw.sendKeepAlive(); }},
        };
        // The spy and the log capture start after the connection is up, so they hold nothing of
        // the identity query and can be compared exactly.
        QSignalSpy done(&fw, &VF::packetFinished);
        LogCapture log;
        const uint16_t id = send.value(request)();
        QVERIFY(id != 0);
        // A pending poll does not count as a busy queue, while any other request in this table
        // does until it is answered, expired or cancelled.
        QCOMPARE(fw.queueClear(), poll);

        QList<int> expectedTicks {0};
        // Each resend waits 5 ticks and goes out on the sixth. For w = 3 this adds 4, 10, 16, 22,
        // 28 and 34 to the first transmission at tick 0.
        for (int k = 0; k < resends; ++k)
            expectedTicks << firstWait + 1 + 6 * k;
        // The last resend gets a full interval of its own before the request is given up: for w =
        // 60 and r = 3 that is 60 + 1 + 18 = 79.
        const int expiryTick = firstWait + 1 + 6 * resends;
        QList<int> sentAtTick {0};
        // Steps one tick at a time and notes the ticks at which something was written, so a resend
        // that is early, late, missing or extra changes the list. The loop ends one tick before
        // the expiry, which lets the check after it prove that the request has not finished too
        // soon.
        for (int tick = 1; tick < expiryTick; ++tick) {
            const int before = logger.device.written.size();
            retryTicks(fw, 1);
            if (logger.device.written.size() != before)
                sentAtTick << tick;
        }
        QCOMPARE(sentAtTick, expectedTicks);
        QVERIFY(done.isEmpty());
        for (const QByteArray &p : logger.device.written)
            QCOMPARE(p, logger.device.written.first()); // the same packet, same id
        // This single tick is the expiry. Exactly one signal must have been emitted, with the id
        // that the send call returned.
        retryTicks(fw, 1);
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{id, VF::PacketOutcome_Expired}}));

        if (poll) {
            QVERIFY(log.lines.isEmpty());
            QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
        } else {
            // The closing bracket is part of the searched text, so a type whose name merely begins
            // with this one does not match.
            const QString name = "type:Network::PacketType::C2S_" + request + "]";
            QCOMPARE(log.count("Resending packet [requestId:" + QString::number(id) + " " + name), resends);
            QCOMPARE(log.count("Network packet timeout [requestId:" + QString::number(id) + " " + name), 1);
            // The resends and the one time-out account for every captured line, so dropping the
            // link must not log anything further.
            QCOMPARE(log.lines.size(), resends + 1);
            QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
            // Dropping the link also forgets the identity, so the same logger has to identify
            // itself again before requests are accepted.
            QVERIFY(fw.uniqueId().isEmpty());
        }
        // Holds in both cases: the expired request has left the queue, and dropping the link
        // leaves nothing else waiting.
        QVERIFY(fw.queueClear());
    }

    // Checks the tick period itself, which the hand-driven tests cannot see. A poll expires at
    // tick 40, so about two seconds means ticks of about 50 ms.
    void unansweredPoll_withRealTimers_expiresAfterAboutTwoSeconds()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        fw.setKeepAliveEnabled(false); // no polls of its own during the wait
        logger.answering = false;
        QSignalSpy done(&fw, &VF::packetFinished);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        const uint16_t id = fw.sendGetStats();
        // Runs the event loop while waiting, which lets the engine's own timers fire. The 6 s
        // limit only stops a hanging test; the lower bound below is the real check.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 6000);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
        QCOMPARE(finished(done).first(), qMakePair(id, VF::PacketOutcome_Expired));
        // Seven transmissions are the first one plus six resends, all on the same request.
        QCOMPARE(logger.requests(PacketType::C2S_GetStats).size(), 7);
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
    }

    // An expired request is no longer pending, yet its answer still carries valid data. The engine
    // therefore updates the model and emits packetFinished a second time for the same id, so a
    // listener must cope with Handled arriving after Expired.
    void lateResponse_afterExpiry_updatesModelAndReportsHandled()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        logger.answering = false;
        QSignalSpy done(&fw, &VF::packetFinished);
        const uint16_t id = fw.sendGetStats();
        // Exactly the 40 ticks after which an unanswered GetStats expires. As a poll it leaves the
        // connection ready, without which the late answer would be ignored.
        retryTicks(fw, 40);
        QCOMPARE(finished(done).last(), qMakePair(id, VF::PacketOutcome_Expired));
        QSignalSpy statsChanged(&fw, &VF::statsChanged);
        // The uptime has to move forward, here by one second, because a smaller value than before
        // is taken as a restart and drops the connection.
        logger.uptimeNanos += 1000000000;
        logger.device.push(logger.stats(id));
        QCOMPARE(finished(done).last(), qMakePair(id, VF::PacketOutcome_Handled));
        QCOMPARE(done.size(), 2);
        QCOMPARE(statsChanged.size(), 1);
        QCOMPARE(fw.stats().value("uptimeNanos").toLongLong(), logger.uptimeNanos);
    }

    void unconnected_ignoresStats_butLogsDebugMessages()
    {
        FakeLogger logger;
        VF fw;
        // Attached but not announced: the engine can read the device while it stays unconnected.
        fw.setIoDevice(&logger.device);
        QSignalSpy done(&fw, &VF::packetFinished);
        QSignalSpy statsChanged(&fw, &VF::statsChanged);
        LogCapture log;
        logger.device.push(logger.stats(9));
        QVERIFY(done.isEmpty());
        QVERIFY(statsChanged.isEmpty());
        QCOMPARE(fw.stats().value("uptimeNanos").toLongLong(), 0);
        // The value -1 means that no packet has been accepted yet, so a refused packet must leave
        // it as it is.
        QCOMPARE(fw.msSinceLastAcceptedPacket(), qint64(-1)); // the clock was not restarted
        QVERIFY(log.lines.isEmpty());

        // The logger's trailing line break is removed before the message is logged. Accepting the
        // message starts the silence clock but does not count as identification.
        logger.device.push(packet(PacketType::S2C_DebugMessage, 6, "hello\n"));
        QCOMPARE(log.take(), QStringList {"DebugMessage[message:\"hello\"]"});
        QVERIFY(fw.msSinceLastAcceptedPacket() >= 0);
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
    }

    // Before a logger has identified itself only what it may send unasked is taken.
    void unconnected_acceptsOnlyUnaskedPackets_data()
    {
        // The column "accepted" tells whether the packet restarts the silence clock, and
        // "finishes" whether packetFinished is emitted. The two differ for DebugMessage and
        // FlashCreateProgress, which are taken without finishing a request.
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("finishes");
        FakeLogger logger;
        QTest::newRow("GetDeviceIdResult") << logger.identity(4) << true << true;
        QTest::newRow("DebugMessage") << packet(PacketType::S2C_DebugMessage, 2, "up") << true << false;
        QTest::newRow("FlashCreateProgress")
            << packet(PacketType::S2C_FlashCreateProgress, 9) << true << false;
        QTest::newRow("FlashCreateResult")
            << packet(PacketType::S2C_FlashCreateResult, 5, u16(0)) << true << true;
        QTest::newRow("GetStatsResult") << logger.stats(6) << false << false;
        QTest::newRow("KeepAliveAck") << packet(PacketType::S2C_KeepAliveAck, 7) << false << false;
        QTest::newRow("ReadPersistent16Result")
            << packet(PacketType::S2C_ReadPersistent16Result, 8, u16(0) + u16(0) + u16(3)) << false << false;
        QTest::newRow("DataPoints") << packet(PacketType::S2C_DataPoints, 0, QByteArray(52, '\0')) << false
                                    << false;
    }
    void unconnected_acceptsOnlyUnaskedPackets()
    {
        QFETCH(QByteArray, incoming);
        QFETCH(bool, accepted);
        QFETCH(bool, finishes);
        FakeLogger logger;
        // The accepted identity makes the engine send its whole query. Were the logger to answer
        // it, further requests would finish and the count of one below would not hold.
        logger.answering = false;
        VF fw;
        fw.setIoDevice(&logger.device);
        QSignalSpy done(&fw, &VF::packetFinished);
        QSignalSpy samples(&fw, &VF::sampleAvailable);
        QSignalSpy persistents(&fw, &VF::persistents16Changed);
        LogCapture log;
        logger.device.push(incoming);
        // The clock reads -1 until a packet is accepted, so zero or more is the sign of
        // acceptance.
        QCOMPARE(fw.msSinceLastAcceptedPacket() >= 0, accepted);
        QCOMPARE(done.size(), finishes ? 1 : 0);
        if (!accepted) {
            QVERIFY(log.lines.isEmpty());
            QVERIFY(samples.isEmpty());
            QVERIFY(persistents.isEmpty());
        }
    }

    // A return value of 0 means that nothing went out. With no device, or with a device whose
    // logger has not identified itself, the request is refused and is not kept for later either.
    void unconnected_sendsNothing_andWithoutDeviceTakesNoId()
    {
        VF fw;
        QCOMPARE(fw.sendGetStats(), uint16_t(0)); // no device: no id taken either
        // The first id handed out is still 1, which shows that the refused call above used none
        // up.
        QCOMPARE(fw.nextRequestId(), uint16_t(1));
        FakeLogger logger;
        fw.setIoDevice(&logger.device);
        QCOMPARE(fw.sendReadPersistent16(PersistentName16::Algorithm), uint16_t(0));
        QVERIFY(logger.device.written.isEmpty());
        QCOMPARE(fw.pendingRequestCount(), 0);
    }

    // Id 0 is what the send calls return when nothing was sent, so the counter has to skip it when
    // it wraps from 65535.
    void requestIds_wrapFrom65535ToOne_neverZero()
    {
        VF fw;
        for (int i = 1; i <= 65534; ++i)
            QCOMPARE(fw.nextRequestId(), uint16_t(i));
        QCOMPARE(fw.nextRequestId(), uint16_t(65535));
        QCOMPARE(fw.nextRequestId(), uint16_t(1));
        QCOMPARE(fw.nextRequestId(), uint16_t(2));
    }

    void requestIds_fromManyThreads_areDistinct()
    {
        VF fw;
        // Sized before the threads start, so the references to its elements stay valid and each
        // thread appends to a vector of its own without locking.
        std::vector<std::vector<uint16_t>> taken(4);
        std::vector<std::thread> threads;
        for (auto &ids : taken)
            threads.emplace_back([&fw, &ids] {
                // Four threads taking 10000 ids each use 40000, fewer than the 65535 available
                // before the counter wraps, so any repeated id is a race and not a wrap.
                for (int i = 0; i < 10000; ++i)
                    ids.push_back(fw.nextRequestId());
            });
        // The vectors may be read only after the threads that fill them have been joined.
        for (auto &t : threads)
            t.join();
        QSet<uint16_t> all;
        for (const auto &ids : taken)
            for (uint16_t id : ids)
                all.insert(id);
        // The set merges duplicates, so one id handed out twice would leave fewer than 40000.
        QCOMPARE(all.size(), 40000);
        QVERIFY(!all.contains(0));
    }

    // The identity is polled as part of each keep-alive round, so the same answer arrives again
    // and again while ready. It must not start the query anew or emit change signals.
    void sameIdentityWhileReady_onlyFinishesItsRequest()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy done(&fw, &VF::packetFinished);
        QSignalSpy idInfo(&fw, &VF::getIdInfoChanged);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        const uint16_t id = fw.sendGetDeviceId();
        // The answer waits in the fake device until it is delivered, so the test decides when the
        // engine sees it.
        logger.device.deliver();
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{id, VF::PacketOutcome_Handled}}));
        QVERIFY(idInfo.isEmpty());
        QVERIFY(state.isEmpty());
        // Only the request itself was written: no second identity query followed the answer.
        QCOMPARE(typesOf(logger.device.written), QList<uint16_t> {uint16_t(PacketType::C2S_GetDeviceId)});
        QCOMPARE(fw.pendingRequestCount(), 0);
    }

    void newIdentityWhileReady_startsNewConnection()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        LogCapture log;
        // Changes the identity the fake will answer with, as if another logger had been plugged
        // into the same line.
        logger.uniqueId = "VL3X-000999";
        fw.sendGetDeviceId();
        logger.device.deliver();
        QVERIFY(log.lines.contains("New connection lastId: VL3X-000123 newId: VL3X-000999"));
        // The link goes from ready straight to querying and back to ready, without passing through
        // unconnected. The whole second query is answered within the delivery above.
        QCOMPARE(state.size(), 2);
        QCOMPARE(state[0][0].value<VF::ConnectionState>(), VF::ConnectionState_QueryingInfo);
        QCOMPARE(state[1][0].value<VF::ConnectionState>(), VF::ConnectionState_Ready);
        QCOMPARE(fw.uniqueId(), QString("VL3X-000999"));
    }

    void keepAlive_pollsWhileReady_andSilenceDropsOnlyWhenEnabled()
    {
        // Two links side by side, both with a logger that stops answering.
        FakeLogger loggerA, loggerB;
        VF a, b;
        connectLogger(a, loggerA);
        connectLogger(b, loggerB);
        // This link gets neither polls nor the silence check and serves as the control for the
        // other.
        b.setKeepAliveEnabled(false);
        loggerA.answering = loggerB.answering = false;

        keepAliveTick(a); // by hand: one poll round
        QCOMPARE(typesOf(loggerA.device.written),
            (QList<uint16_t> {uint16_t(PacketType::C2S_GetDeviceId), uint16_t(PacketType::C2S_GetStats),
                uint16_t(PacketType::C2S_GetDateTime)}));

        // From here the real timers run. Expired polls do not drop a link, as the timing table
        // shows, so it is the silence limit that ends this one.
        QSignalSpy stateA(&a, &VF::connectionStateChanged);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(a.connectionState(), VF::ConnectionState_Unconnected, 8000);
        QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(stateA.size(), 1);
        // Resends repeat the id of their request, so counting distinct ids counts poll rounds and
        // not transmissions.
        QSet<uint16_t> pollIds; // polled every second until then
        for (const QByteArray &p : loggerA.requests(PacketType::C2S_GetStats))
            pollIds.insert(idOf(p));
        QVERIFY(pollIds.size() >= 3);

        QCOMPARE(b.connectionState(), VF::ConnectionState_Ready);
        // Shows that this link was silent for longer than the limit and still stayed ready, so it
        // was not merely too early for a drop.
        QVERIFY(b.msSinceLastAcceptedPacket() > VF::SilenceLimitMs);
        QVERIFY(loggerB.device.written.isEmpty());
    }

    // No answer is awaited: the packet is written, then the device is released, which cancels the
    // request. The caller still gets the id, but packetFinished has already been emitted by the
    // time the call returns.
    void sendEnterBootloader_isCancelledAtOnce_andReleasesDevice()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy done(&fw, &VF::packetFinished);
        QSignalSpy deviceChanged(&fw, &VF::ioDeviceChanged);
        LogCapture log;
        const uint16_t id = fw.sendEnterBootloader();
        QVERIFY(id != 0);
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{id, VF::PacketOutcome_Cancelled}}));
        QCOMPARE(log.lines.first(), QString("VantrelFirmware::sendEnterBootloader()"));
        // The packet must reach the device before the device is released, or the logger would
        // never see the request.
        QCOMPARE(typesOf(logger.device.written), QList<uint16_t> {uint16_t(PacketType::C2S_EnterBootloader)});
        QCOMPARE(fw.ioDevice(), nullptr);
        QCOMPARE(deviceChanged.size(), 1);
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
        // Detached: further bytes from the old device are not read.
        logger.announce();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
    }

    void connectionSequence_queriesEverythingThenEnablesSamples_data()
    {
        const auto T = [](PacketType t) { return uint16_t(t); };
        QTest::addColumn<uint>("patchLevel");
        QTest::addColumn<QList<uint16_t>>("query");
        // The list for older loggers: the clock, then one read per name for 6 temporaries, 15
        // persistents and 6 permanents. That makes 28 requests, or 32 with the tail.
        QList<uint16_t> single {T(PacketType::C2S_GetDateTime)};
        for (int i = 0; i < 6; ++i)
            single << T(PacketType::C2S_ReadTemporary16);
        for (int i = 0; i < 15; ++i)
            single << T(PacketType::C2S_ReadPersistent16);
        for (int i = 0; i < 6; ++i)
            single << T(PacketType::C2S_ReadPermanent16);
        // Common to both ways of querying. The 256-bit values are read one by one in either case,
        // and the write that turns the samples on comes last.
        const QList<uint16_t> tail {T(PacketType::C2S_ReadPersistent256),
            T(PacketType::C2S_ReadPersistent256), T(PacketType::C2S_ReadPermanent256),
            T(PacketType::C2S_WriteTemporary16)};
        QTest::newRow("4039: single reads") << 4039u << (single + tail);
        // From patch level 4040 one request covers a whole class, which cuts the sequence from 32
        // packets to 8. The classes also come in another order here: permanents first, temporaries
        // last.
        QTest::newRow("4040: multi reads")
            << 4040u
            << (QList<uint16_t> {T(PacketType::C2S_GetDateTime), T(PacketType::C2S_ReadPermanents16),
                    T(PacketType::C2S_ReadPersistents16), T(PacketType::C2S_ReadTemporaries16)}
                   + tail);
    }
    void connectionSequence_queriesEverythingThenEnablesSamples()
    {
        QFETCH(uint, patchLevel);
        QFETCH(QList<uint16_t>, query);
        FakeLogger logger;
        logger.patchLevel = patchLevel;
        VF fw;
        fw.setIoDevice(&logger.device);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        QSignalSpy idInfo(&fw, &VF::getIdInfoChanged);
        logger.announce();

        QCOMPARE(typesOf(logger.device.written), query);
        // Names in order, and the multi reads cover each whole class.
        QList<uint16_t> names;
        // Skips the clock request at the front and the four tail packets, which leaves 32 - 5 = 27
        // single reads or 8 - 5 = 3 multi reads. The name is the first payload field, at byte 8
        // behind the header.
        for (const QByteArray &p : logger.device.written.mid(1, query.size() - 5))
            names << u16At(p, 8);
        if (patchLevel < 4040) {
            // Names 0 to 5, 0 to 14 and 0 to 5, in the order temporaries, persistents, permanents.
            QCOMPARE(names,
                (QList<uint16_t> {
                    0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1, 2, 3, 4, 5}));
        } else {
            // A multi read starts at name 0 and carries its count at byte 10: 6 permanents, 15
            // persistents and 6 temporaries.
            QCOMPARE(names, (QList<uint16_t> {0, 0, 0}));
            QCOMPARE(u16At(logger.device.written[1], 10), uint16_t(6));
            QCOMPARE(u16At(logger.device.written[2], 10), uint16_t(15));
            QCOMPARE(u16At(logger.device.written[3], 10), uint16_t(6));
        }
        // The samples are enabled by writing 1 to this temporary, after everything else has been
        // queried.
        const QByteArray enable = logger.device.written.last();
        QCOMPARE(u16At(enable, 8), uint16_t(TemporaryName16::RawXyzOutput_Enable));
        QCOMPARE(u16At(enable, 10), uint16_t(1));

        QCOMPARE(state.size(), 2);
        QCOMPARE(state[0][0].value<VF::ConnectionState>(), VF::ConnectionState_QueryingInfo);
        QCOMPARE(state[1][0].value<VF::ConnectionState>(), VF::ConnectionState_Ready);
        QVERIFY(!idInfo.isEmpty());

        QCOMPARE(fw.uniqueId(), QString("VL3X-000123"));
        QCOMPARE(fw.patchLevelVersion(), uint32_t(patchLevel));
        QCOMPARE(fw.temporaries16(), (QVariantList {1, 2, 6, 0, 0, 0}));
        QCOMPARE(fw.persistents16().at(14).toInt(), 24);
        QCOMPARE(fw.permanents16(), (QVariantList {5, 1, 100, 200, 1, 3}));
        QCOMPARE(fw.deviceName(), QString("Pump house 7"));
        QCOMPARE(fw.qmlToString(fw.permanents256().first().value<uint256_t>()), QString("SN-778899"));
        // The logger's clock counts nanoseconds while the model holds milliseconds, hence the
        // division by a million.
        QCOMPARE(fw.dateTime().toMSecsSinceEpoch(), logger.clockNanos / 1000000);
        QVERIFY(fw.queueClear());
        // The write that enables the samples has been answered as well, so nothing is left to
        // expire and drop the new connection.
        QCOMPARE(fw.pendingRequestCount(), 0);
    }

    void anotherIdentityWhileQuerying_staysQuerying_andQueriesAgain()
    {
        FakeLogger logger;
        logger.unanswered << uint16_t(PacketType::C2S_ReadPermanent256); // keeps the query open
        VF fw;
        fw.setIoDevice(&logger.device);
        logger.announce();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        QCOMPARE(logger.requests(PacketType::C2S_GetDateTime).size(), 1);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        QSignalSpy done(&fw, &VF::packetFinished);
        LogCapture log;
        logger.uniqueId = "VL3X-000555";
        // The second identity arrives while a query is still open. The engine takes the new id and
        // starts the query again from the first request without leaving the querying state, so no
        // state signal is emitted.
        logger.announce();
        QVERIFY(log.lines.contains("New connection lastId: VL3X-000123 newId: VL3X-000555"));
        QVERIFY(state.isEmpty());
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        QCOMPARE(fw.uniqueId(), QString("VL3X-000555"));
        QCOMPARE(logger.requests(PacketType::C2S_GetDateTime).size(), 2);
        QCOMPARE(logger.requests(PacketType::C2S_ReadPermanent256).size(), 2);
        for (const auto &f : finished(done))
            QCOMPARE(f.second, VF::PacketOutcome_Handled); // nothing was cancelled
    }

    // Unlike a refused request, this one is kept although 0 is returned: it could not be written,
    // but it stays pending and follows its normal resend schedule.
    void closedDevice_requestStaysPending_andGoesOutOnceOpen()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        logger.answering = false;
        logger.device.close();
        LogCapture log;
        QCOMPARE(fw.sendReadPersistent16(PersistentName16::Algorithm), uint16_t(0));
        QCOMPARE(fw.pendingRequestCount(), 1);
        QVERIFY(!fw.queueClear());
        // The first wait is 3 ticks, so the first resend is due at tick 4. With the device closed
        // it is neither written nor logged.
        retryTicks(fw, 4); // its first resend falls while the device is closed: nothing written
        QVERIFY(logger.device.written.isEmpty());
        QVERIFY(log.lines.isEmpty());
        QVERIFY(logger.device.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        // Six more ticks reach the second resend at tick 10. It is the first copy to get onto the
        // line, yet it is logged as a resend.
        retryTicks(fw, 6);
        QCOMPARE(
            typesOf(logger.device.written), QList<uint16_t> {uint16_t(PacketType::C2S_ReadPersistent16)});
        QCOMPARE(log.count("Resending packet [requestId:"), 1);
    }

    // The connection counts as ready only when the whole query has been answered, so one request
    // that expires ends the attempt and clears the rest of the queue.
    void connectionSequence_expiredQuery_aborts()
    {
        FakeLogger logger;
        logger.unanswered << uint16_t(PacketType::C2S_ReadPersistent256);
        VF fw;
        fw.setIoDevice(&logger.device);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        logger.announce();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        LogCapture log;
        retryTicks(fw, 40);
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
        // The spy was attached before the logger announced itself, so it holds the change to
        // querying first and the drop second.
        QCOMPARE(state.size(), 2);
        QCOMPARE(state[1][0].value<VF::ConnectionState>(), VF::ConnectionState_Unconnected);
        QVERIFY(fw.uniqueId().isEmpty());
        QCOMPARE(fw.pendingRequestCount(), 0);
        QVERIFY(logger.requests(PacketType::C2S_WriteTemporary16).isEmpty()); // never got to streaming
    }

    // Cancelling a request of the identity query ends the attempt just as its expiry does, since
    // the query could no longer complete.
    void connectionSequence_cancelledQuery_aborts()
    {
        FakeLogger logger;
        logger.unanswered << uint16_t(PacketType::C2S_ReadPermanent256);
        VF fw;
        fw.setIoDevice(&logger.device);
        logger.announce();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_QueryingInfo);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        fw.clearQueue();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
        QCOMPARE(state.size(), 1);
    }

    void uptimeDecrease_dropsTheConnection()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // Gives the engine an uptime to compare with. An unchanged or rising value keeps the
        // connection.
        fw.sendGetStats();
        logger.device.deliver();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Ready);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        logger.uptimeNanos = 1000; // the logger restarted
        fw.sendGetStats();
        logger.device.deliver();
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
        QCOMPARE(state.size(), 1);
        QVERIFY(fw.uniqueId().isEmpty());
    }

    void acknowledgements_rtcCalibrateAndBootloaderDrop_restartDoesNot_data()
    {
        // The acknowledgements are pushed without a matching request, so it is the packet type
        // alone that decides whether the link is dropped.
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("drops");
        QTest::newRow("RtcCalibrateAck")
            << uint(PacketType::S2C_RtcCalibrateAck) << "RtcCalibrateAck" << true;
        QTest::newRow("EnterBootloaderAck")
            << uint(PacketType::S2C_EnterBootloaderAck) << "EnterBootloaderAck" << true;
        QTest::newRow("RestartAck") << uint(PacketType::S2C_RestartAck) << "RestartAck" << false;
    }
    void acknowledgements_rtcCalibrateAndBootloaderDrop_restartDoesNot()
    {
        QFETCH(uint, type);
        QFETCH(QString, line);
        QFETCH(bool, drops);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy state(&fw, &VF::connectionStateChanged);
        LogCapture log;
        logger.device.push(packet(uint16_t(type), 6));
        QCOMPARE(fw.connectionState(), drops ? VF::ConnectionState_Unconnected : VF::ConnectionState_Ready);
        QCOMPARE(state.size(), drops ? 1 : 0);
        QCOMPARE(fw.uniqueId().isEmpty(), drops);
        QCOMPARE(log.lines, QStringList {line});
    }

    void setIoDevice_notOpen_isReplacedByNone()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        QSignalSpy done(&fw, &VF::packetFinished);
        // The answer has not been delivered, so the request is still pending when the device is
        // swapped.
        const uint16_t id = fw.sendReadPersistent16(PersistentName16::Algorithm);
        LinkTest::FakeDevice closed;
        closed.close();
        LogCapture log;
        // The old device is let go even though the new one is unusable, so the pending request is
        // cancelled and the link dropped, just as if no device had been given.
        fw.setIoDevice(&closed);
        QCOMPARE(log.lines, QStringList {"IODevice is not open, using null instead"});
        QCOMPARE(fw.ioDevice(), nullptr);
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{id, VF::PacketOutcome_Cancelled}}));
        QCOMPARE(fw.connectionState(), VF::ConnectionState_Unconnected);
    }

    // Listeners may call back into the engine while the queue is being cleared. A nested
    // clearQueue must do nothing, and a request sent from a listener must outlive the clearing
    // that is still running.
    void clearQueue_reenteredFromListener_keepsRequestsSentMeanwhile()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        logger.answering = false;
        fw.sendReadPersistent16(PersistentName16::Algorithm);
        fw.sendReadPersistent16(PersistentName16::PulseOutput_Enable);
        uint16_t sentMeanwhile = 0;
        int cancelled = 0;
        connect(&fw, &VF::packetFinished, &fw, [&](uint16_t, VF::PacketOutcome outcome) {
            if (outcome != VF::PacketOutcome_Cancelled)
                return;
            ++cancelled;
            fw.clearQueue(); // ignored while running
            if (!sentMeanwhile)
                sentMeanwhile = fw.sendGetStats();
        });
        fw.clearQueue();
        // Two requests were pending and two were cancelled. A third cancellation would mean that
        // the request sent by the listener had been swept away too.
        QCOMPARE(cancelled, 2);
        QVERIFY(sentMeanwhile != 0);
        QCOMPARE(fw.pendingRequestCount(), 1);
        // The one request left is a GetStats poll, which does not count as a busy queue.
        QVERIFY(fw.queueClear());
    }

    // The caller uses the same function for both kinds of read; the logger's patch level alone
    // decides which packet type goes out.
    void sendFlashRead528_choosesCompressedReadsFromPatchLevel4162_data()
    {
        QTest::addColumn<uint>("patchLevel");
        QTest::addColumn<uint>("type");
        QTest::newRow("4161") << 4161u << uint(PacketType::C2S_FlashRead528);
        QTest::newRow("4162") << 4162u << uint(PacketType::C2S_FlashReadLz528);
    }
    void sendFlashRead528_choosesCompressedReadsFromPatchLevel4162()
    {
        QFETCH(uint, patchLevel);
        QFETCH(uint, type);
        FakeLogger logger;
        logger.patchLevel = patchLevel;
        VF fw;
        connectLogger(fw, logger);
        // An id can be taken in advance and passed along with the offset, so a caller knows it
        // before the request is sent. The shorter form takes a fresh id itself.
        const uint16_t reserved = fw.nextRequestId();
        QCOMPARE(fw.sendFlashRead528(reserved, 4096), reserved);
        const uint16_t id = fw.sendFlashRead528(77);
        QVERIFY(id != 0 && id != reserved);
        QCOMPARE(logger.device.written.size(), 2);
        for (const QByteArray &p : logger.device.written) {
            QCOMPARE(uint(typeOf(p)), type);
            // An 8-byte header and a 4-byte offset, the same for both packet types.
            QCOMPARE(p.size(), 12);
        }
        QCOMPARE(LittleEndian::readU32(
                     reinterpret_cast<const uint8_t *>(logger.device.written[1].constData()) + 8),
            77u);
        QVERIFY(!fw.queueClear());
    }

    // Only an answer to a read sent once is timed; after that, a lost read is asked for again after
    // the learnt wait (a few wire times of the exchange here: the fake answers at once) instead of
    // the slow logger's 50 ticks, as often as it takes to give the logger as long as before.
    void sectorReads_learnTheirWaitFromAnswersSentOnce()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // Pushes the answer by hand, so the test chooses which read is answered and when. The id
        // and the offset must be those of the read.
        auto answer = [&](uint16_t id, uint32_t offset) {
            logger.device.push(packet(PacketType::S2C_FlashReadLz528Result, id,
                u16(528) + u32(offset) + u16(0) + QByteArray(1, '\0') + QByteArray(528, 'z')));
        };
        const uint16_t resent = fw.sendFlashRead528(12);
        // The first wait of 50 ticks passes and tick 51 brings the resend. From then on an answer
        // may belong to either transmission, so its round trip cannot be measured.
        retryTicks(fw, 51);
        QCOMPARE(logger.requests(PacketType::C2S_FlashReadLz528).size(), 2);
        answer(resent, 12);
        QVERIFY(!fw.sectorRoundTrip().hasSample());
        QCOMPARE(int(fw.sectorReadTiming().firstWait), 50);

        // This read is answered before any tick, so it was sent once and gives the first usable
        // sample.
        answer(fw.sendFlashRead528(13), 13);
        QVERIFY(fw.sectorRoundTrip().hasSample());
        logger.device.written.clear();
        QSignalSpy done(&fw, &VF::packetFinished);
        const uint16_t lost = fw.sendFlashRead528(14);
        QList<int> sentAtTick {0};
        // The bound of 200 ticks only ends the loop if the request never expires. The expiry is
        // noted as a negative tick, to tell it from a resend in the same list.
        for (int tick = 1; done.isEmpty() && tick < 200; ++tick) {
            const int before = logger.device.written.size();
            retryTicks(fw, 1);
            if (logger.device.written.size() != before)
                sentAtTick << tick;
            if (!done.isEmpty())
                sentAtTick << -tick; // the expiry
        }
        // The learnt timing is a first wait of 2 ticks and 28 resends with a wait of 2, so one
        // goes out every third tick from 3 to 84. The expiry follows at 3 + 28 * 3 = 87, the same
        // tick as with the slow timing: 50 + 1 + 6 * 6 = 87.
        QList<int> expected {0};
        for (int k = 1; k <= 28; ++k)
            expected << 3 * k;
        expected << -87;
        QCOMPARE(sentAtTick, expected);
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{lost, VF::PacketOutcome_Expired}}));
    }

    // The logger answers in order: a sector read still unanswered when a later one is answered
    // lost its answer and is sent again at once; it then waits as after any resend.
    void sectorRead_overtakenByALaterAnswer_isResentAtOnce()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        LogCapture log;
        const uint16_t lost = fw.sendFlashRead528(20);
        const uint16_t later = fw.sendFlashRead528(21);
        const uint16_t poll = fw.sendGetStats(); // answered in order too, but not a sector read
        Q_UNUSED(poll);
        logger.device.written.clear();
        logger.device.push(packet(PacketType::S2C_FlashReadLz528Result, later,
            u16(528) + u32(21) + u16(0) + QByteArray(1, '\0') + QByteArray(528, 'z')));
        // Only the overtaken read is sent again. The poll was sent after the answered read, so its
        // answer is not overdue.
        QCOMPARE(logger.device.written.size(), 1);
        QCOMPARE(idOf(logger.device.written.first()), lost);
        QCOMPARE(log.count("Resending packet [requestId:" + QString::number(lost)
                     + " type:Network::PacketType::C2S_FlashReadLz528]"),
            1);
        retryTicks(fw, 5); // the slow timing's resend wait: nothing more before it has passed
        QCOMPARE(logger.device.written.size(), 1);
        // The wait is 5 ticks, so the next resend goes out on the sixth, counted from the
        // immediate one.
        retryTicks(fw, 1);
        QCOMPARE(logger.device.written.size(), 2);
    }

    void sendPushAlgorithmParameters_wrongLength_sendsNothingAndLogsOnce_data()
    {
        // The accepted length is 138 bytes, so 137 is the nearest miss and the others cover
        // nothing at all and far too much.
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("137") << 137;
        QTest::newRow("200") << 200;
    }
    void sendPushAlgorithmParameters_wrongLength_sendsNothingAndLogsOnce()
    {
        QFETCH(int, length);
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        LogCapture log;
        // Refused before an id is put to use or anything is queued. The single log line is the
        // only trace apart from the returned 0.
        QCOMPARE(fw.sendPushAlgorithmParameters(QByteArray(length, 'p')), uint16_t(0));
        QVERIFY(logger.device.written.isEmpty());
        QCOMPARE(fw.pendingRequestCount(), 0);
        QCOMPARE(log.lines.size(), 1);
    }

    void sendPushAlgorithmParameters_sendsImageWithNewIdAndChecksum()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // Built with id 0 as a stored image would be; the engine has to put its own id in before
        // sending.
        const QByteArray image = packet(PacketType::C2S_PushAlgorithmParameters, 0, QByteArray(130, '\x11'));
        const uint16_t id = fw.sendPushAlgorithmParameters(image);
        QVERIFY(id != 0);
        QCOMPARE(logger.device.written.size(), 1);
        const QByteArray sent = logger.device.written.first();
        QCOMPARE(sent.size(), 138);
        QCOMPARE(idOf(sent), id);
        // Everything behind the 8-byte header goes out unchanged. Only the header may differ,
        // since the new id also calls for a new checksum.
        QCOMPARE(sent.mid(8), image.mid(8));
        QVERIFY(verifyPacket(reinterpret_cast<const uint8_t *>(sent.constData()), 138));

        QSignalSpy done(&fw, &VF::packetFinished);
        // The answer matches the request by its id, but its result code of 3 reports a failure, so
        // the outcome is Errored and not Handled.
        logger.device.push(packet(PacketType::S2C_PushAlgorithmParametersResult, id, u16(3)));
        QCOMPARE(
            finished(done), (QList<QPair<uint16_t, VF::PacketOutcome>> {{id, VF::PacketOutcome_Errored}}));
    }

    void sendSetDateTime_sendsDesktopUtcPlus30ms()
    {
        FakeLogger logger;
        VF fw;
        connectLogger(fw, logger);
        // The time is taken on both sides of the call, so the value sent can be checked against a
        // range without knowing the exact moment.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(fw.sendSetDateTime() != 0);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QByteArray sent = logger.device.written.first();
        QCOMPARE(sent.size(), 16);
        const int64_t nanos = LittleEndian::readI64(reinterpret_cast<const uint8_t *>(sent.constData()) + 8);
        // The time is sent in nanoseconds but taken from a millisecond clock, so it is a whole
        // number of milliseconds. The added 30 ms are 30000000 ns.
        QCOMPARE(nanos % 1000000, int64_t(0));
        QVERIFY(nanos >= before * 1000000 + 30000000 && nanos <= after * 1000000 + 30000000);
    }

    void badHeaderBytes_areReportedOnEverySecondTick()
    {
        FakeLogger logger;
        VF fw;
        fw.setIoDevice(&logger.device);
        // None of the zero bytes can start a packet, so all 1000 are counted as bad header bytes.
        logger.device.push(QByteArray(1000, '\0'));
        LogCapture log;
        // The engine is new, so this is its first tick, and the report is due on the second.
        // Collecting over two ticks gives one line with the total.
        retryTicks(fw, 1);
        QVERIFY(log.lines.isEmpty());
        retryTicks(fw, 1);
        QCOMPARE(log.take(), QStringList {"Bad data (Header bytes:1000)"});
        // The count starts again after a report, so the next due tick has nothing to say and stays
        // silent.
        retryTicks(fw, 2);
        QVERIFY(log.lines.isEmpty());
    }
};

// Starts the tests under a QCoreApplication, which supplies the event loop for the two timed tests
// without needing a display.
QTEST_GUILESS_MAIN(tst_VantrelFirmware)
#include "tst_VantrelFirmware.moc"
