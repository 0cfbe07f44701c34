#include "LogCapture.h"
#include "PtyPair.h"
#include "SerialComm.h"
#include "SerialCommTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <memory>

namespace {

// CPU time this process has used, user and system, in milliseconds.
qint64 cpuTimeMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

// The transport with its real watchdog intervals against a pseudo-terminal whose master side plays
// the logger, reached through a link as a by-id path would be.
class tst_SerialCommPty : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerSerialTypeNames(); }
    void vanishedDevice_reopensOnScheduleWithoutFlood();
    void evenParity_onALineLeftAtOurSettings_opens();
};

void tst_SerialCommPty::vanishedDevice_reopensOnScheduleWithoutFlood()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLOGGER"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(first->isValid());
    QVERIFY(QFile::link(first->slavePath(), link));

    LogCapture log;
    SerialComm comm;
    OfferRecorder offers(comm);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setBaud(57600);
    comm.setSerialPort(link);
    QTRY_VERIFY(comm.ioDevice());
    QCOMPARE(first->speed(), speed_t(B57600));
    QCOMPARE(log.count(QStringLiteral("Serial port operation unsupported, port kept [port:") + link), 1);
    QVERIFY(first->write("hello"));
    QTRY_COMPARE(comm.ioDevice()->bytesAvailable(), qint64(5));

    // The logger goes away: one line, the port is let go, and nothing spins while we wait.
    QElapsedTimer sinceVanish;
    sinceVanish.start();
    const qint64 cpuBefore = cpuTimeMs();
    first->closeMaster();
    QTRY_COMPARE(comm.ioDevice(), nullptr);

    PtyPair second;
    QVERIFY(second.isValid());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.slavePath(), link));

    QTRY_VERIFY_WITH_TIMEOUT(comm.ioDevice(), 12000);
    const qint64 reopenedAfter = sinceVanish.elapsed();
    const qint64 cpuUsed = cpuTimeMs() - cpuBefore;
    QVERIFY2(reopenedAfter >= 4500 && reopenedAfter < 9000, qPrintable(QString::number(reopenedAfter)));
    QVERIFY2(cpuUsed < 1000, qPrintable(QString::number(cpuUsed)));
    QCOMPARE(log.count(QStringLiteral("Serial port error")), 1);
    QCOMPARE(log.count(QStringLiteral("SerialComm error:")), 0);
    QCOMPARE(jobs.count(), 2);
    QCOMPARE(second.speed(), speed_t(B57600));
    QVERIFY(second.write("again"));
    QTRY_COMPARE(comm.ioDevice()->bytesAvailable(), qint64(5));

    // A device that then stays silent is re-opened by the silence watchdog.
    QElapsedTimer sinceData;
    sinceData.start();
    QTRY_COMPARE_WITH_TIMEOUT(offers.offers(), 3, 12000);
    const qint64 silentFor = sinceData.elapsed();
    QVERIFY2(silentFor >= 4500 && silentFor < 9000, qPrintable(QString::number(silentFor)));
    QCOMPARE(jobs.count(), 3);
    QCOMPARE(log.count(QStringLiteral("Serial port operation unsupported")), 1);
}

void tst_SerialCommPty::evenParity_onALineLeftAtOurSettings_opens()
{
    // A program that ended without restoring the line (killed during a flash, say) leaves the
    // pseudo-terminal at 115200 baud, raw; the bootloader's even-parity open must still work.
    PtyPair pty;
    QVERIFY(pty.isValid());
    {
        QSerialPort left;
        left.setPortName(pty.slavePath());
        left.setBaudRate(115200);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        left.setSettingsRestoredOnClose(false);
#pragma GCC diagnostic pop
        QVERIFY(left.open(QIODevice::ReadWrite));
    }
    LogCapture log;
    SerialComm comm;
    comm.setParity(QxSerialPort::EvenParity);
    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(comm.ioDevice(), 3000);
    QCOMPARE(comm.lastError(), QString());
    QCOMPARE(log.count(QStringLiteral("SerialComm error:")), 0);
    QCOMPARE(pty.speed(), speed_t(B115200));
    QVERIFY(pty.write("\x79"));
    QTRY_COMPARE(comm.ioDevice()->bytesAvailable(), qint64(1));
}

QTEST_GUILESS_MAIN(tst_SerialCommPty)
#include "tst_SerialCommPty.moc"
