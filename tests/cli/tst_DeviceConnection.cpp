// The tool's connection, in process: the waits for long steps, which run for as long as the step
// makes progress and end with a clear error once it has made none for the limit; and a logger
// whose bootloader answers while no firmware ever does.

#include "DeviceConnection.h"
#include "Stm32BootloaderModel.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// A logger whose firmware is gone (a flash that was cut short): the chip's bootloader answers on a
// pseudo-terminal, and after Go the chip resets into it again.
class BrokenFirmwareLogger {
public:
    BrokenFirmwareLogger()
    {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        m_path = QString::fromLatin1(name);
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { serve(); });
        m_poll.start(2);
    }
    ~BrokenFirmwareLogger()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }
    int goCount() const { return m_goes; }

private:
    void serve()
    {
        uint8_t buffer[512];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        std::vector<uint8_t> reply;
        m_model.receive(buffer, size_t(n), reply);
        if (!reply.empty() && ::write(m_master, reply.data(), reply.size()) < 0)
            return;
        if (m_model.started()) {
            ++m_goes;
            m_model.reset();
        }
    }

    int m_master = -1;
    QString m_path;
    Stm32BootloaderModel m_model;
    QTimer m_poll;
    int m_goes = 0;
};

} // namespace

class TestDeviceConnection : public QObject {
    Q_OBJECT

private slots:
    void longStep_endsOnlyWhenProgressStops()
    {
        Cli::DeviceConnection c;
        QElapsedTimer clock;
        clock.start();
        // Progress every 50 ms keeps a 300 ms limit from ending a step that runs for a second.
        Cli::WaitResult r = c.waitWhileProgressing([&clock] { return clock.elapsed() >= 1000; },
            [&clock] { return clock.elapsed() / 50; }, 300);
        QCOMPARE(int(r), int(Cli::WaitResult::Done));
        QVERIFY(clock.elapsed() >= 1000);

        // No progress: the step ends after the limit, and the message says so.
        clock.restart();
        r = c.waitWhileProgressing([] { return false; }, [] { return qint64(7); }, 300);
        QCOMPARE(int(r), int(Cli::WaitResult::Stalled));
        QVERIFY(clock.elapsed() >= 300 && clock.elapsed() < 5000);
        QCOMPARE(c.waitFailure(r, QStringLiteral("reading")),
            QStringLiteral("logger not answering on  (no progress for 0.3 s while reading)"));
    }

    // The transport lets the port go for a moment whenever it re-opens it (a mode switch, silence),
    // and a read that finds nothing is reported as a read error on a line that is fine: neither is
    // a lost port. Only the device going is.
    void ownReopensAndEmptyReads_areNotALostPort_aVanishedDeviceIs()
    {
        int master = -1;
        int slave = -1;
        char name[128] = {};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        const QString path = QString::fromLatin1(name);
        Cli::DeviceConnection c;
        QVERIFY(c.openPort(path, 5000));
        int kicks = 0;
        QTimer kick;
        QObject::connect(&kick, &QTimer::timeout, [&] {
            QxSerialPort *port = c.serial().serialPortObject();
            if (kicks % 2 && port)
                emit port->errorOccurred(QxSerialPort::ReadError);
            else if (!(kicks % 2))
                c.serial().reinit();
            ++kicks;
        });
        kick.start(60);
        QElapsedTimer clock;
        clock.start();
        Cli::WaitResult r = c.waitUntil([&clock] { return clock.elapsed() >= 1500; }, 10000);
        kick.stop();
        QCOMPARE(int(r), int(Cli::WaitResult::Done));
        QVERIFY(kicks >= 10);
        QVERIFY(!c.serial().deviceGone());
        QTRY_VERIFY(c.portOpen());

        ::close(master);
        r = c.waitUntil([] { return false; }, 10000);
        QCOMPARE(int(r), int(Cli::WaitResult::PortLost));
        QVERIFY(c.serial().deviceGone());
        QCOMPARE(c.waitFailure(r, QStringLiteral("reading")),
            QStringLiteral("serial port %1 was lost while reading (unplugged?)").arg(path));
    }

    void loggerInItsBootloader_isNamedAsSuch()
    {
        BrokenFirmwareLogger logger;
        QVERIFY(!logger.path().isEmpty());
        Cli::DeviceConnection c;
        QVERIFY(!c.connectTo(logger.path(), 5000));
        QVERIFY(logger.goCount() >= 1); // the controller tried to start the firmware
        QCOMPARE(c.errorMessage(),
            QStringLiteral("the logger is in its bootloader (no firmware running); run 'vantrel firmware flash' "
                           "with an image to recover"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceConnection)
#include "tst_DeviceConnection.moc"
