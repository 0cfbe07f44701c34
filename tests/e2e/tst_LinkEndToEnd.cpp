// The link to the logger's firmware end to end: the virtual logger on a pseudo-terminal, the real
// SerialComm, VantrelLogger and VantrelFirmware on the utility's side, all on their own timers.

#include "LinkMetaTypes.h"
#include "SerialPortList.h"
#include "UtilityLink.h"
#include "VirtualLoggerProcess.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using VF = VantrelFirmware;
using Network::PersistentName16;

namespace {

// Waits until `requestId` settles; returns its outcome, or -1 when it did not within `ms`.
int waitFinished(VF &fw, uint16_t requestId, int ms = 3000)
{
    // Stays -1 until the first outcome for the id arrives. The connection is made after the caller
    // has sent the request, so this works because outcomes are delivered later, from the event
    // loop; one delivered before this point would be missed and end in the timeout.
    int outcome = -1;
    const QMetaObject::Connection c
        = QObject::connect(&fw, &VF::packetFinished, [&](uint16_t id, VF::PacketOutcome o) {
              // Other requests settle on the same signal meanwhile, so the id is compared, and
              // only the first outcome for it is kept.
              if (id == requestId && outcome < 0)
                  outcome = int(o);
          });
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop, which the serial port and the link's timers need to make any
    // progress; a plain sleep would stall the very answer being waited for.
    while (outcome < 0 && clock.elapsed() < ms)
        QTest::qWait(5);
    // The lambda holds references to this function's locals, so it must be gone before they are.
    QObject::disconnect(c);
    return outcome;
}

// Polls the state instead of waiting for its change signal, so a link that is already ready
// returns at once. The state is read once more at the end, so a link that gets ready in the last
// pass still counts.
bool waitReady(VF &fw, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (fw.connectionState() != VF::ConnectionState_Ready && clock.elapsed() < ms)
        QTest::qWait(5);
    return fw.connectionState() == VF::ConnectionState_Ready;
}

QString text256(VF &fw, const QVariant &v)
{
    return fw.qmlToString(v.value<Network::uint256_t>());
}

} // namespace

// Each test function starts its own virtual logger and its own link, so no test depends on what
// another left behind.
class tst_LinkEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test function, because QSignalSpy and QVariant can only carry the
    // link's own types after they are registered.
    void initTestCase() { registerLinkMetaTypes(); }

    void portOpened_readyWithinTwoSeconds_everyVariableRead()
    {
        // Declared before the link, so it is destroyed after it: the link lets go of the port
        // while the logger still runs.
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--name", "E2E pump 3", "--serial", "SN-E2E-0001", "--unique-id",
                     "E2E0000000000001", "--keepalive", "9"}),
            qPrintable(vl.lastError()));
        UtilityLink link;
        QElapsedTimer sinceOpen;
        // Connected before open(), so that a port opened inside that call is not missed. The
        // isValid() test keeps the first opening as the start; a later re-open does not set the
        // clock back.
        QObject::connect(&link.serial, &IODeviceFactory::ioDeviceChanged, [&] {
            if (link.serial.ioDevice() && !sinceOpen.isValid())
                sinceOpen.start();
        });
        link.open(vl.portPath());
        QTRY_VERIFY_WITH_TIMEOUT(sinceOpen.isValid(), 5000);
        QVERIFY(waitReady(link.firmware(), 2000));
        // waitReady counts its 2000 ms from its own call, which comes a little after the opening.
        // This check counts from the opening itself, which is the limit the test is about.
        QVERIFY2(sinceOpen.elapsed() < 2000, qPrintable(QString::number(sinceOpen.elapsed())));

        VF &fw = link.firmware();
        QCOMPARE(fw.uniqueId(), QString("E2E0000000000001"));
        QCOMPARE(fw.majorVersion(), uint16_t(0));
        QCOMPARE(fw.minorVersion(), uint16_t(1));
        QCOMPARE(fw.patchLevelVersion(), uint32_t(4215));
        QCOMPARE(fw.buildType(), QString("release"));
        QCOMPARE(fw.deviceName(), QString("E2E pump 3"));
        QCOMPARE(fw.permanents16().size(), 6);
        QCOMPARE(text256(fw, fw.permanents256().at(0)), QString("SN-E2E-0001"));
        const QVariantList p16 = fw.persistents16();
        QCOMPARE(p16.size(), 15);
        // The list is positional: the enum's value is the index. 9 is the keep-alive given on the
        // command line, while 1 for the next two was not asked for and is the logger's own
        // default.
        QCOMPARE(p16[int(PersistentName16::Network_Keepalive_Seconds)].toUInt(), 9u);
        QCOMPARE(p16[int(PersistentName16::FlashLogging_Enable)].toUInt(), 1u);
        QCOMPARE(p16[int(PersistentName16::PulseOutput_Divider)].toUInt(), 1u);
        // The link switched the stream on when it became ready.
        QCOMPARE(fw.temporaries16().at(int(Network::TemporaryName16::RawXyzOutput_Enable)).toUInt(), 1u);
        QCOMPARE(fw.stats().size(), 28);
    }

    void persistentWrittenAndSaved_isWhatTheLoggerHoldsAfterAPowerCycle()
    {
        VirtualLoggerProcess vl;
        const QString state = vl.filePath("state.json");
        QVERIFY2(vl.start({"--state", state}), qPrintable(vl.lastError()));
        {
            // The inner block closes the link before the logger is stopped below, so the stop is
            // not seen by a live link.
            UtilityLink link;
            link.open(vl.portPath());
            QVERIFY(waitReady(link.firmware(), 3000));
            VF &fw = link.firmware();
            // The whole list is taken and two entries replaced, because setPersistents16 takes a
            // full list; the other entries go back as they were read.
            QVariantList p16 = fw.persistents16();
            p16[int(PersistentName16::PulseOutput_Divider)] = QVariant::fromValue<uint16_t>(37);
            p16[int(PersistentName16::FlashLogging_CommitMinutes)] = QVariant::fromValue<uint16_t>(15);
            QSignalSpy finished(&fw, &VF::packetFinished);
            fw.setPersistents16(p16);
            // Nothing settles inside the call: answers need the event loop, which has not run
            // since. This is also why waitFinished can connect after the save is sent and still
            // catch its outcome.
            QCOMPARE(finished.size(), 0);
            const uint16_t save = fw.sendSavePersistents();
            QVERIFY(save != 0);
            QCOMPARE(waitFinished(fw, save), int(VF::PacketOutcome_Handled));
            // Both writes were answered before the save (sent in order, answered in order).
            int handledWrites = 0;
            // The second argument is the outcome. Three is the least expected, two changed values
            // and the save; it is a lower bound because other requests of the link may settle in
            // the same time.
            for (const QList<QVariant> &args : finished)
                handledWrites += args[1].value<VF::PacketOutcome>() == VF::PacketOutcome_Handled ? 1 : 0;
            QVERIFY(handledWrites >= 3);
        }
        QCOMPARE(vl.stop(), 0);

        VirtualLoggerProcess again;
        // A second process given the same state file stands for the power cycle. The logger's
        // defaults are 1 and 60, so 37 and 15 can only come from what was saved.
        QVERIFY2(again.start({"--state", state}), qPrintable(again.lastError()));
        UtilityLink link;
        link.open(again.portPath());
        QVERIFY(waitReady(link.firmware(), 3000));
        const QVariantList p16 = link.firmware().persistents16();
        QCOMPARE(p16[int(PersistentName16::PulseOutput_Divider)].toUInt(), 37u);
        QCOMPARE(p16[int(PersistentName16::FlashLogging_CommitMinutes)].toUInt(), 15u);
    }

    void setDateTime_leavesSkewBelow100ms_andSamplesArriveAt400Hz()
    {
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--clock-offset", "-5000"}), qPrintable(vl.lastError()));
        UtilityLink link;
        link.open(vl.portPath());
        VF &fw = link.firmware();
        QVERIFY(waitReady(fw, 3000));
        // The offset is in seconds and the skew in milliseconds: -5000 s is -5000000 ms, so the
        // sum is near 0, with one second allowed for the start and the transfer.
        QVERIFY2(qAbs(fw.skewMs() + 5000000) < 1000, qPrintable(QString::number(fw.skewMs())));

        const uint16_t set = fw.sendSetDateTime();
        QVERIFY(set != 0);
        QCOMPARE(waitFinished(fw, set), int(VF::PacketOutcome_Handled));
        // The time is asked for again after it was set, so the skew is judged on a later answer of
        // the logger and not on the set request alone.
        const uint16_t get = fw.sendGetDateTime();
        QCOMPARE(waitFinished(fw, get), int(VF::PacketOutcome_Handled));
        QVERIFY2(qAbs(fw.skewMs()) < 100, qPrintable(QString::number(fw.skewMs())));

        // The stream: count samples over two seconds of host time, and check their time stamps.
        QVector<int64_t> stamps;
        stamps.reserve(2000);
        QObject::connect(&fw, &VF::sampleAvailable, [&](XyzSampleTimestamped s) {
            const TimeTypes::Epoch1970::NanosI64 t = s.time;
            stamps << t.nanos;
        });
        QTest::qWait(300); // past any packet that was in flight
        stamps.clear();
        QElapsedTimer clock;
        clock.start();
        // At 400 Hz two seconds bring about 800 samples. The limits of 380 and 420 Hz allow 5 %
        // for samples delivered in bursts at either end of the wait.
        QTest::qWait(2000);
        const double seconds = clock.nsecsElapsed() * 1e-9;
        const int n = stamps.size();
        const double hostRate = n / seconds;
        QVERIFY2(hostRate > 380 && hostRate < 420, qPrintable(QString::number(hostRate)));
        // n samples have n - 1 gaps, and the rate check above has already ruled out an empty list.
        // One gap is 1/400 s = 2.5e6 ns. The tolerance is 0.1 %, much tighter than for the host
        // rate, because the stamps do not depend on when the packets arrive.
        const double spacing = double(stamps.last() - stamps.first()) / (n - 1);
        QVERIFY2(qAbs(spacing - 2.5e6) < 2.5e3, qPrintable(QString::number(spacing)));
        // The mean spacing uses only the first and last stamp, so a repeated or swapped sample in
        // between shows only here.
        for (int i = 1; i < n; ++i)
            QVERIFY(stamps[i] > stamps[i - 1]);
    }

    void loggerRestart_isNoticedByTheUptimeRule_andTheLinkReconnects()
    {
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--keepalive", "2"}), qPrintable(vl.lastError()));
        UtilityLink link;
        link.open(vl.portPath());
        VF &fw = link.firmware();
        QVERIFY(waitReady(fw, 3000));
        // An entry that is not there reads as 0, so before the first statistics arrive the uptime
        // counts as 0 and the waits on it go on.
        auto uptime = [&fw] { return fw.stats().value("uptimeNanos").toLongLong(); };
        QTest::qWait(1500);
        // The old uptime must be well above zero before the restart; otherwise the first value
        // after it might not be smaller and the restart could not be told from it.
        QTRY_VERIFY_WITH_TIMEOUT(uptime() > 1500000000LL, 3000); // polled statistics, old uptime

        // Started before the restart is sent, so its reading is an upper bound for the logger's
        // new uptime in the last check.
        QElapsedTimer clock;
        clock.start();
        qint64 lostAt = -1;
        qint64 lastPacketAgo = -1;
        // The age of the last packet is taken inside the signal, at the moment the link is given
        // up; read later it would say nothing about the cause. Only the first loss counts.
        QObject::connect(&fw, &VF::connectionStateChanged, [&](VF::ConnectionState s) {
            if (s == VF::ConnectionState_Unconnected && lostAt < 0) {
                lostAt = clock.elapsed();
                lastPacketAgo = fw.msSinceLastAcceptedPacket();
            }
        });
        const uint16_t restart = fw.sendRestart();
        QVERIFY(restart != 0);
        QTRY_VERIFY_WITH_TIMEOUT(lostAt >= 0, 3000);
        // Noticed by the next poll's statistics, with packets still flowing: not the silence rule.
        QVERIFY2(lostAt < 2500, qPrintable(QString::number(lostAt)));
        QVERIFY2(lastPacketAgo >= 0 && lastPacketAgo < 1000, qPrintable(QString::number(lastPacketAgo)));

        QVERIFY(waitReady(fw, 8000));
        QTRY_VERIFY_WITH_TIMEOUT(uptime() > 0, 3000); // the first poll of the new connection
        // The logger's uptime counts from the restart.
        QVERIFY2(uptime() <= clock.elapsed() * 1000000LL, qPrintable(QString::number(uptime())));
    }

    void vanishedLogger_isNoticedByTheSilenceRule()
    {
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start(), qPrintable(vl.lastError()));
        UtilityLink link;
        // The transport's own silence watchdog (5 s) would re-open the port first; here only the
        // link's rule may act.
        link.serial.setWatchdogIntervals(SerialComm::DefaultReopenIntervalMs, 60000);
        link.open(vl.portPath());
        VF &fw = link.firmware();
        QVERIFY(waitReady(fw, 3000));
        QTest::qWait(200);

        // Restarted by every sample, so it measures the silence as the host sees it. It is started
        // again after the freeze, and samples still in the line at that point move the start once
        // more.
        QElapsedTimer lastPacket;
        int samples = 0;
        QObject::connect(&fw, &VF::sampleAvailable, [&] {
            ++samples;
            lastPacket.start();
        });
        QTRY_VERIFY_WITH_TIMEOUT(samples > 100, 3000); // the stream runs
        QVERIFY(vl.freeze());
        lastPacket.start();
        qint64 silentFor = -1;
        QObject::connect(&fw, &VF::connectionStateChanged, [&](VF::ConnectionState s) {
            if (s == VF::ConnectionState_Unconnected && silentFor < 0)
                silentFor = lastPacket.elapsed();
        });
        QTRY_VERIFY2_WITH_TIMEOUT(silentFor >= 0,
            qPrintable(QString("state %1, last packet %2 ms ago")
                           .arg(int(fw.connectionState()))
                           .arg(fw.msSinceLastAcceptedPacket())),
            8000);
        // Thawed before the checks, because a failing check returns from the function and would
        // leave the process frozen.
        vl.thaw();
        // The loss may come up to 50 ms early, as the two clocks start apart, and as late as one
        // keep-alive interval plus 150 ms after the limit.
        QVERIFY2(silentFor >= VF::SilenceLimitMs - 50
                && silentFor <= VF::SilenceLimitMs + VF::KeepAliveIntervalMs + 150,
            qPrintable(QString::number(silentFor)));
        QVERIFY(link.serial.ioDevice() != nullptr); // the port itself stayed open
    }

    // A logger unplugged and plugged in again behind its link: a watching port list sees the link
    // go and come back in its by-id folder, and the port it names reaches a ready link again.
    void replugBehindItsLink_isFollowedByAWatchingPortList()
    {
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--unplug-after", "1", "--replug-after", "1"}), qPrintable(vl.lastError()));
        SerialPortList ports;
        ports.setPollInterval(100);
        // The folder that holds the logger's link stands in for the system's by-id folder. It is
        // set before watching starts, so the first list already contains the port.
        ports.setByIdFolder(QFileInfo(vl.portPath()).absolutePath());
        ports.setWatching(true);
        QVERIFY(ports.names().contains(vl.portPath()));
        // The spies are attached after the first list was made, so they count the unplugging and
        // the replugging alone.
        QSignalSpy removed(&ports, &SerialPortList::portRemoved);
        QSignalSpy appeared(&ports, &SerialPortList::portAppeared);
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 4000);
        QCOMPARE(removed.first().at(0).toString(), vl.portPath());
        QTRY_COMPARE_WITH_TIMEOUT(appeared.size(), 1, 4000);
        QCOMPARE(appeared.first().at(0).toString(), vl.portPath());
        QCOMPARE(appeared.first().at(1).toBool(), true);

        UtilityLink link;
        link.open(appeared.first().at(0).toString());
        QVERIFY(waitReady(link.firmware(), 3000));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_LinkEndToEnd)
#include "tst_LinkEndToEnd.moc"
