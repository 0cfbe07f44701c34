// The simulator's life: restarts and saved state, the bootloader hand-over, the port being
// closed, unplugged and plugged in again, and injected line faults.

#include "LoggerClient.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <poll.h>
#include <unistd.h>

using Network::PacketType;

namespace {

// Request id 0 marks an identity packet the logger sent unasked. The answer to a C2S_GetDeviceId
// request carries that request's own id and so does not match.
bool isAnnouncement(const ServerPacket &p)
{
    return p.type() == uint16_t(PacketType::S2C_GetDeviceIdResult) && p.requestId() == 0;
}

// Gives exactly 32 bytes, the width of a 256-bit value: short text is padded with NULs and longer
// text is cut. "Pump house" becomes 10 letters and 22 NULs.
QByteArray text32(const QByteArray &text)
{
    return text.leftJustified(32, '\0', true);
}

// Returns the value at offset 12 and does not look at the error code at offset 10. If no answer
// comes it returns 0xDEAD, which no test here expects, so a lost answer fails the comparison
// instead of reading out of range.
uint16_t readPersistent(LoggerClient &c, uint16_t name)
{
    const ServerPacket r
        = c.request(PacketType::C2S_ReadPersistent16, u16s({name}), PacketType::S2C_ReadPersistent16Result);
    return r.bytes.isEmpty() ? 0xDEAD : r.u16(12);
}

// Returns the logger's error code, not the value written: 0 means accepted. 0xDEAD stands for no
// answer, so a comparison with 0 covers both a refusal and silence.
uint16_t writePersistent(LoggerClient &c, uint16_t name, uint16_t value)
{
    const ServerPacket r = c.request(
        PacketType::C2S_WritePersistent16, u16s({name, value}), PacketType::S2C_WritePersistent16Result);
    return r.bytes.isEmpty() ? 0xDEAD : r.u16(10);
}

} // namespace

// The class has no members. Each test starts its own logger process, and those that save state use
// their own temporary directory, so a test can be run alone.
class tst_VirtualLoggerLifecycle : public QObject {
    Q_OBJECT

private slots:
    void persistents_surviveRestartAndRunsWithState();
    void clearPersistents_zeroesThenFactoryValuesAfterRestart();
    void savedPermanents_yieldOnlyToAnExplicitSerial();
    void damagedStateFile_isRefusedWithAnError();
    void enterBootloader_silentUntilTimeoutThenFirmwareAgain();
    void portClosedAndReopened_announcesAtOnce();
    void unplugAfter_replugsNewPtyBehindLink();
    // Qt Test calls the function with the _data suffix first and then runs the test of the same
    // name once for each row.
    void lineFaults_loseOrDamageBytesBothWays_data();
    void lineFaults_loseOrDamageBytesBothWays();
    void stall_delaysEveryResponseInOrder();
};

void tst_VirtualLoggerLifecycle::persistents_surviveRestartAndRunsWithState()
{
    QTemporaryDir dir;
    // The file does not exist yet, so the first logger starts from factory values. The temporary
    // directory removes it at the end.
    const QString state = dir.filePath("logger.json");
    // These are the numeric names the protocol uses. Divider and CommitMinutes index the 16-bit
    // persistents; Name indexes the separate 256-bit ones, so its 0 does not clash with 16-bit
    // name 0.
    constexpr uint16_t Divider = 9, CommitMinutes = 6, Name = 0;
    {
        LoggerClient c;
        QVERIFY2(c.startAndOpen({"--state", state}), qPrintable(c.lastError()));
        QCOMPARE(writePersistent(c, Divider, 7), uint16_t(0));
        QCOMPARE(c.request(PacketType::C2S_WritePersistent256, u16s({Name}) + text32("Pump house"),
                      PacketType::S2C_WritePersistent256Result)
                     .u16(10),
            uint16_t(0));
        // This answer does not echo a name, so its error code sits at offset 8, not at 10 as in
        // the write answers.
        QCOMPARE(c.request(PacketType::C2S_SavePersistents, {}, PacketType::S2C_SavePersistentsResult).u16(8),
            uint16_t(0));
        // The logger is still running here, so the file must have been written by the save itself
        // and not on exit.
        QVERIFY(QFileInfo::exists(state));
        QCOMPARE(writePersistent(c, CommitMinutes, 99), uint16_t(0)); // not saved
        // Temporary 1 is moved away from its start value so that the check after the restart can
        // tell a reset from a value that was kept.
        QCOMPARE(
            c.request(PacketType::C2S_WriteTemporary16, u16s({1, 0}), PacketType::S2C_WriteTemporary16Result)
                .u16(10),
            uint16_t(0));
        const ServerPacket before = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);

        QVERIFY(!c.request(PacketType::C2S_Restart, {}, PacketType::S2C_RestartAck).bytes.isEmpty());
        // Waiting for the announcement makes sure the firmware is up again before the next request
        // is sent.
        QVERIFY2(!c.waitFor(isAnnouncement, 1500).bytes.isEmpty(), "no identity after the restart");
        const ServerPacket after = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
        // Offset 64 holds the uptime in nanoseconds. It has to be lower than before the restart
        // and, on the next line, below half a second, which a logger that had kept running could
        // not show.
        QVERIFY(after.i64(64) < before.i64(64));
        QVERIFY(after.i64(64) < 500000000LL);
        // The count includes the GetStats request that asks for it, so the first one after a boot
        // reads 1.
        QCOMPARE(after.u32(80), 1u); // counters restarted too
        QCOMPARE(readPersistent(c, Divider), uint16_t(7));
        QCOMPARE(readPersistent(c, CommitMinutes), uint16_t(60)); // the unsaved write is gone
        QCOMPARE(c.request(PacketType::C2S_ReadTemporary16, u16s({1}), PacketType::S2C_ReadTemporary16Result)
                     .u16(12),
            uint16_t(Network::LedMode::Pulse));
        // The first process has to end normally before the second one opens the same state file.
        QCOMPARE(c.stop(), 0);
    }
    LoggerClient again;
    QVERIFY2(again.startAndOpen({"--state", state}), qPrintable(again.lastError()));
    QCOMPARE(readPersistent(again, Divider), uint16_t(7));
    // The 32 bytes of text follow the header, the name and the error code, hence offset 12. The
    // comparison includes the NUL padding.
    QCOMPARE(
        again
            .request(PacketType::C2S_ReadPersistent256, u16s({Name}), PacketType::S2C_ReadPersistent256Result)
            .bytes.mid(12),
        text32("Pump house"));
}

void tst_VirtualLoggerLifecycle::clearPersistents_zeroesThenFactoryValuesAfterRestart()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("logger.json");
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--state", state}), qPrintable(c.lastError()));
    // The 5 is saved first, so that after the clear and restart a 1 shows the saved value is gone
    // too, not just the one in memory.
    QCOMPARE(writePersistent(c, 9, 5), uint16_t(0));
    QCOMPARE(c.request(PacketType::C2S_SavePersistents, {}, PacketType::S2C_SavePersistentsResult).u16(8),
        uint16_t(0));
    QCOMPARE(c.request(PacketType::C2S_ClearPersistents, {}, PacketType::S2C_ClearPersistentsResult).u16(8),
        uint16_t(0));
    // Reads the 15 persistents in one request, starting at name 0. Their 30 bytes must be zero,
    // because clearing does not bring back the factory values at once; the next boot does that.
    const ServerPacket all = c.request(
        PacketType::C2S_ReadPersistents16, u16s({0, 15}), PacketType::S2C_ReadPersistents16Result);
    QCOMPARE(all.bytes.mid(12), QByteArray(30, '\0'));
    QVERIFY(!c.request(PacketType::C2S_Restart, {}, PacketType::S2C_RestartAck).bytes.isEmpty());
    QVERIFY(!c.waitFor(isAnnouncement, 1500).bytes.isEmpty());
    QCOMPARE(readPersistent(c, 9), uint16_t(1));
    QCOMPARE(readPersistent(c, 7), uint16_t(5));
}

void tst_VirtualLoggerLifecycle::savedPermanents_yieldOnlyToAnExplicitSerial()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("logger.json");
    {
        LoggerClient c;
        // The serial comes from the flag here and reaches the state file through the save request
        // below.
        QVERIFY2(c.startAndOpen({"--state", state, "--serial", "SN-SAVED"}), qPrintable(c.lastError()));
        QCOMPARE(c.request(PacketType::C2S_SavePermanents, QByteArray(4, '\0'),
                      PacketType::S2C_SavePermanentsResult)
                     .u16(8),
            uint16_t(0));
        QCOMPARE(c.stop(), 0);
    }
    // Starts a fresh logger on the same state file and returns the 32 bytes of its serial. A
    // failed start returns a text of its own, so it cannot be mistaken for an empty answer.
    const auto serialWith = [&state](const QStringList &flags) {
        LoggerClient c;
        if (!c.startAndOpen(QStringList {"--state", state} + flags))
            return QByteArray("not started");
        return c.request(PacketType::C2S_ReadPermanent256, u16s({0}), PacketType::S2C_ReadPermanent256Result)
            .bytes.mid(12);
    };
    // The run without a flag comes first and shows that the saved serial is used. The second shows
    // that a serial on the command line wins over the saved one.
    QCOMPARE(serialWith({}), text32("SN-SAVED"));
    QCOMPARE(serialWith({"--serial", "SN-FLAG"}), text32("SN-FLAG"));
}

void tst_VirtualLoggerLifecycle::damagedStateFile_isRefusedWithAnError()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("logger.json");
    QFile f(state);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This is well-formed JSON with the right shape but two 16-bit values where the class has 15,
    // so the logger must check the content and not just the syntax.
    f.write(
        "{\"format\":\"vantrel-virtual-logger-state\",\"version\":1,\"persistents\":{\"values16\":[1,2]}}");
    f.close();
    // The program is run directly because it is expected to end by itself, without ever offering a
    // port to open.
    QProcess p;
    p.start(LoggerClient::executable(), {"--state", state});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!p.readAllStandardOutput().contains("READY"));
    QVERIFY(p.readAllStandardError().contains("damaged"));
    // Reading the file again shows that the refused start did not replace it with factory values,
    // which would lose whatever could still be rescued from it.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("[1,2]")); // left as it was
}

void tst_VirtualLoggerLifecycle::enterBootloader_silentUntilTimeoutThenFirmwareAgain()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--bootloader-timeout", "1"}), qPrintable(c.lastError()));
    // The bootloader starts somewhere between this instant and the arrival of the acknowledgement.
    // Measuring from both gives a lower and an upper bound that hold however long the exchange
    // takes.
    const qint64 asked = c.nowNanos();
    QVERIFY(
        !c.request(PacketType::C2S_EnterBootloader, {}, PacketType::S2C_EnterBootloaderAck).bytes.isEmpty());
    const qint64 entered = c.nowNanos();
    // Packets the firmware sent before it stopped may still be in transit. They are collected and
    // thrown away so that they do not count as answers from the bootloader.
    c.pump(50);
    c.takePackets();
    // Sent without waiting, since no answer is expected. The 600 ms below and the 50 ms above end
    // well inside the one-second time-out, before the firmware can be back.
    QVERIFY(c.send(PacketType::C2S_GetStats, 77));
    c.pump(600);
    QVERIFY2(c.takePackets().isEmpty(), "the bootloader answered the firmware protocol");

    const ServerPacket back = c.waitFor(isAnnouncement, 1500);
    QVERIFY(!back.bytes.isEmpty());
    // At least the time-out after the request, and not much more after its answer.
    const double silent = double(back.arrivalNanos - asked) * 1e-9;
    // The lower limit counts from the request and the upper one from its answer. With a time-out
    // of 1 s the announcement may come up to 0.5 s after the time-out.
    QVERIFY2(silent >= 1.0 && double(back.arrivalNanos - entered) * 1e-9 < 1.5,
        qPrintable(QString::number(silent)));
    // An uptime below half a second shows that the firmware booted anew and did not just fall
    // silent for a while.
    const ServerPacket s = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QVERIFY(s.i64(64) < 500000000LL);
}

void tst_VirtualLoggerLifecycle::portClosedAndReopened_announcesAtOnce()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    QVERIFY(!c.waitFor(isAnnouncement, 1500).bytes.isEmpty());
    QVERIFY(!c.request(PacketType::C2S_KeepAlive, {}, PacketType::S2C_KeepAliveAck).bytes.isEmpty());
    // Heard from: no announcement for the next keep-alive period ...
    QVERIFY(c.waitFor(isAnnouncement, 1200).bytes.isEmpty());
    c.close();
    // Gives the logger time to notice that the port was closed. Without the pause it might not see
    // the closing and opening as two events.
    c.pump(200);
    // ... unless the port is opened again.
    QVERIFY(c.open());
    const qint64 opened = c.nowNanos();
    // Without the announcement on opening the next one would come with the keep-alive's end,
    // more than three seconds from now.
    const ServerPacket a = c.waitFor(isAnnouncement, 2000);
    QVERIFY(!a.bytes.isEmpty());
    // The keep-alive lasts 5 s by default. About 1.2 s of listening and 0.2 s of closed port have
    // passed, leaving roughly 3.6 s, so an announcement within 1.5 s can come from the opening
    // alone.
    QVERIFY2(a.arrivalNanos - opened < 1500000000LL, qPrintable(QString::number(a.arrivalNanos - opened)));
    QVERIFY(!c.request(PacketType::C2S_KeepAlive, {}, PacketType::S2C_KeepAliveAck).bytes.isEmpty());
}

void tst_VirtualLoggerLifecycle::unplugAfter_replugsNewPtyBehindLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyVL0");
    LoggerClient c;
    // The port is not opened by start, because the test has to open it through the link and not
    // through the pseudo-terminal's own path.
    QVERIFY2(c.start({"--link", link, "--unplug-after", "0.6", "--replug-after", "0.6"}),
        qPrintable(c.lastError()));
    QCOMPARE(QFile::symLinkTarget(link), c.ptyPath());
    QVERIFY(c.open(link, 0));
    // The wait is shorter than the 0.6 s to the unplugging, so the logger has to be heard before
    // the cable is pulled.
    QVERIFY(!c.waitFor(isAnnouncement, 500).bytes.isEmpty());

    // The cable is pulled: the open port hangs up and the device node's link goes away.
    pollfd p {c.fd(), POLLIN, 0};
    QElapsedTimer t;
    t.start();
    bool hungUp = false;
    // POLLHUP is reported without being asked for, and is tested first so that unread data cannot
    // hide it. Data is read and dropped, because poll would otherwise return at once each time and
    // the loop would spin.
    while (!hungUp && t.elapsed() < 2000) {
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLHUP))
            hungUp = true;
        else if (p.revents & POLLIN) {
            char b[512];
            (void)!::read(c.fd(), b, sizeof b);
        }
    }
    QVERIFY(hungUp);
    // isSymLink looks at the link itself and is true for a dangling link as well, so this shows
    // that the link was removed and not just its target.
    QVERIFY(!QFileInfo(link).isSymLink());
    c.close();

    // Plugged in again: a new pseudo-terminal behind the same link.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 2000);
    // Follows the link, since the check above would also pass if it still pointed at the old
    // device node.
    QVERIFY(QFileInfo::exists(QFile::symLinkTarget(link)));
    QVERIFY(c.open(link, 0));
    QVERIFY(!c.waitFor(isAnnouncement, 1500).bytes.isEmpty());
    QVERIFY(!c.request(PacketType::C2S_KeepAlive, {}, PacketType::S2C_KeepAliveAck).bytes.isEmpty());
    QCOMPARE(c.stop(), 0);
    QVERIFY(!QFileInfo(link).isSymLink()); // removed on exit
}

void tst_VirtualLoggerLifecycle::lineFaults_loseOrDamageBytesBothWays_data()
{
    QTest::addColumn<QString>("flag");
    QTest::newRow("drop") << "--drop";
    QTest::newRow("corrupt") << "--corrupt";
}

void tst_VirtualLoggerLifecycle::lineFaults_loseOrDamageBytesBothWays()
{
    QFETCH(QString, flag);
    LoggerClient c;
    // A chance of 0.01 per byte in both directions. The fixed seed makes the logger's random
    // choices repeatable.
    QVERIFY2(c.startAndOpen({flag, "0.01", "--seed", "3"}), qPrintable(c.lastError()));
    constexpr int Sent = 120;
    // The 120 packets of 8 bytes go out as one run of 960 bytes, with ids 1000 to 1119. A damaged
    // packet is thus followed directly by the next one, which the logger has to find again.
    QByteArray burst;
    for (int i = 0; i < Sent; ++i)
        burst += LoggerClient::packet(PacketType::C2S_KeepAlive, uint16_t(1000 + i));
    QVERIFY(c.writeRaw(burst));

    // The logger answers in order, so once statistics come back every surviving acknowledgement
    // has arrived (a request or answer the line damaged is asked again).
    ServerPacket stats;
    // Counts the bytes written to the port, including each GetStats of the loop whether or not it
    // was answered, for comparison with the logger's own count.
    qint64 sentBytes = Sent * 8;
    // A GetStats exchange is 8 + 116 bytes, so at 1% per byte about 29% of the tries get through.
    // Forty failures in a row are about one in a million.
    for (int tries = 0; tries < 40 && stats.bytes.isEmpty(); ++tries) {
        stats = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult, 500);
        sentBytes += 8;
    }
    QVERIFY2(!stats.bytes.isEmpty(), "no statistics came through");
    QSet<uint16_t> acked;
    for (const ServerPacket &p : c.packets())
        if (p.type() == uint16_t(PacketType::S2C_KeepAliveAck) && p.requestId() >= 1000
            && p.requestId() < 1000 + Sent)
            acked.insert(p.requestId());
    // Of 120 exchanges about 102 should survive. More than 72 must, and fewer than 120, as
    // otherwise no fault would have shown.
    const int acks = acked.size();
    // About 85% of the exchanges survive 1% per byte on 16 bytes.
    QVERIFY2(acks > Sent * 6 / 10 && acks < Sent, qPrintable(QString::number(acks)));
    if (flag == "--drop") {
        QVERIFY(stats.u32(48) < sentBytes); // lost on the way in
    } else {
        // Corruption changes bytes but does not remove them, so the received count must match
        // exactly, down to the request being answered.
        QCOMPARE(qint64(stats.u32(48)), sentBytes);
        QVERIFY(stats.u32(52) > 0); // damaged on the way in
        QVERIFY(c.badBytes() > 0); // and on the way out
    }
}

void tst_VirtualLoggerLifecycle::stall_delaysEveryResponseInOrder()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--stall-ms", "300"}), qPrintable(c.lastError()));
    c.pump(50);
    c.takePackets();
    // Taken before the first request goes out, so the measured delay cannot come out shorter than
    // the real one.
    const qint64 sent = c.nowNanos();
    for (uint16_t id = 1; id <= 3; ++id)
        QVERIFY(c.send(PacketType::C2S_KeepAlive, id));
    // Answers come in order, so when the one for id 3 is in, those for 1 and 2 must be there too.
    QVERIFY(!c.waitForResponse(PacketType::S2C_KeepAliveAck, 3, 3000).bytes.isEmpty());
    QVector<uint16_t> order;
    for (const ServerPacket &p : c.takePackets()) {
        if (p.type() != uint16_t(PacketType::S2C_KeepAliveAck))
            continue;
        order.append(p.requestId());
        // Never before the stall has run out; the upper bound leaves a loaded machine its moments.
        const double late = double(p.arrivalNanos - sent) * 1e-9;
        QVERIFY2(late >= 0.3 && late < 1.0, qPrintable(QString::number(late)));
    }
    // Comparing the whole list also catches an answer that is missing or sent twice.
    QCOMPARE(order, QVector<uint16_t>({1, 2, 3}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_VirtualLoggerLifecycle)
#include "tst_VirtualLoggerLifecycle.moc"
