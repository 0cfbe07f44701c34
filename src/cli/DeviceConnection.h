#pragma once

// The tool's connection to a logger: the serial transport and the operating mode controller (with
// its firmware link and bootloader engine) of the desktop program, driven synchronously. Each wait runs the
// event loop until its condition holds, the time runs out, the port fails or Ctrl+C is pressed, so a command
// reads as a sequence of steps.
//
//   connectTo(port): the transport opens the port (failure: missing, busy, permission denied)
//                    -> the link waits for the logger's identity and queries its variables
//                    -> Ready (failure: the logger is not answering)
//   request(send):   one request, waited for until its packetFinished

#include "SerialComm.h"
#include "VantrelFirmware.h"
#include "VantrelLogger.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Cli {

enum class WaitResult { Done, TimedOut, Interrupted, PortLost, Stalled };

class DeviceConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 10000;

    explicit DeviceConnection(QObject *parent = nullptr);
    ~DeviceConnection() override;

    // Opens the port and waits until the link is ready. On failure errorMessage() names the cause.
    bool connectTo(const QString &port, int timeoutMs = DefaultTimeoutMs);
    // Only opens the port (missing, busy, permission denied); the caller waits for what it needs.
    bool openPort(const QString &port, int timeoutMs = DefaultTimeoutMs);
    QString errorMessage() const { return m_error; }
    QString portName() const { return m_portName; }
    bool portOpen() const { return m_portOpen; }

    VantrelFirmware &firmware() { return *m_logger.firmware(); }
    StmBootLoader &bootloader() { return *m_logger.bootloader(); }
    VantrelLogger &logger() { return m_logger; }
    SerialComm &serial() { return m_serial; }

    // Sends one request and waits for its outcome. nullopt when nothing could be sent or no outcome
    // came (errorMessage() says which).
    std::optional<VantrelFirmware::PacketOutcome> request(const std::function<uint16_t()> &send,
        const QString &what, int timeoutMs = DefaultTimeoutMs, bool interruptible = true);

    // Runs the event loop until done() holds, timeoutMs passes, the port is lost (its device gone:
    // SerialComm::deviceGone, never a re-open the transport or the controller makes itself) or
    // (when interruptible) Ctrl+C is pressed. Clean-up after Ctrl+C waits without being interruptible.
    WaitResult waitUntil(const std::function<bool()> &done, int timeoutMs, bool interruptible = true);

    // For long steps (mount, scan, download, erase, flashing), which have no fixed length: runs
    // until done() holds, Ctrl+C (when interruptible), the port is lost, or progress() has not
    // changed for stallMs (Stalled).
    WaitResult waitWhileProgressing(const std::function<bool()> &done, const std::function<qint64()> &progress,
        int stallMs, bool interruptible = true);
    // Sector read results from the logger so far: the progress of filesystem work.
    qint64 flashSectorsRead() const { return m_flashSectorsRead; }

    // The message for a wait that did not end in Done.
    QString waitFailure(WaitResult result, const QString &what) const;

    // Writes one temporary and waits for the answer; true when the logger answered.
    bool writeTemporary(Network::TemporaryName16 name, uint16_t value, bool interruptible = true);

private:
    void applyLineSettings();

    SerialComm m_serial;
    VantrelLogger m_logger;
    QString m_portName;
    QString m_error;
    bool m_portOpen = false;
    qint64 m_flashSectorsRead = 0;
    int m_stallMs = 0;
};

} // namespace Cli
