#pragma once

// The virtual logger as a test's device: the simulator process on its pseudo-terminal, the real
// SerialComm opened on it and the real VantrelFirmware link, connected and ready.

#include "SerialComm.h"
#include "VantrelFirmware.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <memory>

class SimulatedLogger {
public:
    SimulatedLogger() = default;
    ~SimulatedLogger() { stop(); }

    // Starts the simulator with the flags and waits until the link is ready (or `timeoutMs`).
    bool start(const QStringList &flags, int timeoutMs = 15000)
    {
        m_process.setProgram(QStringLiteral(VANTREL_VLOGGER_PATH));
        // With this flag stop() can end the simulator by closing its standard input.
        m_process.setArguments(flags + QStringList {QStringLiteral("--exit-on-stdin-eof")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return fail("simulator did not start");
        QElapsedTimer t;
        t.start();
        QByteArray out;
        // The same timer also limits the wait for the link below, so timeoutMs covers both
        // together.
        while (!out.contains('\n') && t.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        if (!line.startsWith("VIRTUAL-LOGGER READY "))
            return fail("no READY line: " + QString::fromLatin1(out));
        ptyPath = QString::fromLatin1(line.mid(int(qstrlen("VIRTUAL-LOGGER READY "))));

        comm = std::make_unique<SerialComm>();
        comm->setPortCheck([](const QString &) {});
        link = std::make_unique<VantrelFirmware>();
        // Connected before the port is set, so the link hears of the device that setSerialPort()
        // opens.
        QObject::connect(comm.get(), &SerialComm::ioDeviceChanged, link.get(),
            [this] { link->setIoDevice(comm->ioDevice()); });
        comm->setBaud(115200);
        comm->setSerialPort(ptyPath);
        while (link->connectionState() != VantrelFirmware::ConnectionState_Ready && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        if (link->connectionState() != VantrelFirmware::ConnectionState_Ready)
            return fail("link not ready");
        return true;
    }

    // Stops the sample stream and the logger's flash writes, as the log screen does for a download.
    bool quiet()
    {
        QList<uint16_t> settled;
        // Connected before the writes go out, so neither outcome can be missed.
        const auto c = QObject::connect(link.get(), &VantrelFirmware::packetFinished,
            [&settled](uint16_t id, VantrelFirmware::PacketOutcome) { settled << id; });
        const uint16_t a = link->sendWriteTemporary16(Network::TemporaryName16::RawXyzOutput_Enable, 0);
        const uint16_t b
            = link->sendWriteTemporary16(Network::TemporaryName16::FlashLogging_InhibitStorageWrites, 1);
        QElapsedTimer t;
        t.start();
        while (!(settled.contains(a) && settled.contains(b)) && t.elapsed() < 5000)
            QTest::qWait(10);
        QObject::disconnect(c);
        return a != 0 && b != 0 && settled.contains(a) && settled.contains(b);
    }

    // Pulls the cable at once; with --link and --replug-after it comes back behind the same path.
    void unplug() { ::kill(pid_t(m_process.processId()), SIGUSR1); }
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    void killProcess()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    void stop()
    {
        // The link lets go of the device first, because the device comes from comm, which is
        // destroyed after the link.
        if (link)
            link->setIoDevice(nullptr);
        link.reset();
        comm.reset();
        if (m_process.state() != QProcess::NotRunning) {
            // A process still frozen by pause() could not notice that its input has closed.
            resume();
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString lastError;
    QString ptyPath;
    std::unique_ptr<SerialComm> comm;
    std::unique_ptr<VantrelFirmware> link;

private:
    bool fail(const QString &why)
    {
        lastError = why;
        return false;
    }
    QProcess m_process;
};
