/*
 * Holds the serial port and the logger link for one command and turns their signals into calls
 * that block until something happened. connectTo opens the port and waits for the firmware link to
 * be ready; after that, request sends one packet at a time and waits for its outcome. All waiting
 * goes through waitUntil, which runs a local event loop, so the port and the link keep working
 * meanwhile. Failures leave a readable text in m_error, which openPort and request clear when they
 * start.
 */
#include "DeviceConnection.h"

#include "Interrupt.h"
#include "MetaTypes.h"
#include "PortErrors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <limits>

namespace Cli {

DeviceConnection::DeviceConnection(QObject *parent)
    : QObject(parent)
{
    registerMetaTypes();
    // The adapter repair belongs to the desktop program; the tool only opens the port.
    m_serial.setPortCheck({});
    connect(&m_serial, &IODeviceFactory::ioDeviceChanged, this,
        [this] { m_portOpen = m_serial.ioDevice() != nullptr; });
    // The line settings the controller expects from its transport, as the desktop program binds them.
    connect(
        &m_logger, &VantrelLogger::currentOperatingModeChanged, this, &DeviceConnection::applyLineSettings);
    connect(
        &m_logger, &VantrelLogger::targetOperatingModeChanged, this, &DeviceConnection::applyLineSettings);
    // The signals above report changes only, so the settings for the starting mode are applied by
    // hand, before the logger gets the port.
    applyLineSettings();
    m_logger.setIoDeviceFactory(&m_serial);
    connect(m_logger.firmware(), &VantrelFirmware::recvFlashRead528Result, this, [this] { ++m_flashSectorsRead; });
}

// The members still exist while this body runs. Detaching the port from the logger and from both
// protocol links first means none of them keeps a pointer to it while the members are destroyed
// one by one.
DeviceConnection::~DeviceConnection()
{
    m_logger.setIoDeviceFactory(nullptr);
    m_logger.firmware()->setIoDevice(nullptr);
    m_logger.bootloader()->setIoDevice(nullptr);
}

// Parity follows the mode the logger is in now, RTS the mode it should go to. During a switch into
// the bootloader the two differ: RTS is already asserted while parity is still off.
void DeviceConnection::applyLineSettings()
{
    const bool bootloader = m_logger.currentOperatingMode() == VantrelLogger::OperatingMode_Bootloader;
    m_serial.setBaud(115200);
    m_serial.setParity(bootloader ? QxSerialPort::EvenParity : QxSerialPort::NoParity);
    m_serial.setAssertRts(m_logger.targetOperatingMode() == VantrelLogger::OperatingMode_Bootloader);
}

// Blocks the caller but not the program: each pass runs the event loop until the 10 ms tick ends
// it, then tests the conditions again. Slots and timers run inside this call. done() is tested
// first, so a result that arrives right at the deadline still counts, and a timeout of 0 makes one
// test without waiting.
WaitResult DeviceConnection::waitUntil(const std::function<bool()> &done, int timeoutMs, bool interruptible)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    // Only a port that was open at the start can be lost, so the wait in openPort does not report
    // a loss before the port has opened.
    const bool needsPort = m_portOpen;
    for (;;) {
        if (done())
            return WaitResult::Done;
        if (interruptible && Interrupt::requested())
            return WaitResult::Interrupted;
        // The transport's own re-opens (a mode switch, silence) let the port go for a moment; only
        // a device that has gone is a lost port.
        if (needsPort && !m_portOpen && !m_serial.opening() && m_serial.deviceGone())
            return WaitResult::PortLost;
        if (clock.elapsed() >= timeoutMs)
            return WaitResult::TimedOut;
        loop.exec();
    }
}

// Limits the time without progress, not the total time. With stallMs at 5000, a job may take
// minutes as long as progress() changes at least every five seconds.
WaitResult DeviceConnection::waitWhileProgressing(const std::function<bool()> &done,
    const std::function<qint64()> &progress, int stallMs, bool interruptible)
{
    qint64 last = progress();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    bool stalled = false;
    // A stall ends the wait by making the condition true, since waitUntil knows only an overall
    // limit. That limit is set to the largest int, about 24.8 days in milliseconds, so in practice
    // the stall decides.
    const WaitResult r = waitUntil(
        [&] {
            if (done())
                return true;
            const qint64 now = progress();
            if (now != last) {
                last = now;
                sinceProgress.restart();
            }
            stalled = sinceProgress.elapsed() >= stallMs;
            return stalled;
        },
        std::numeric_limits<int>::max(), interruptible);
    // Done can mean finished or stalled here. done() is asked once more, so it must bear being
    // called repeatedly.
    if (r == WaitResult::Done && stalled && !done()) {
        m_stallMs = stallMs;
        return WaitResult::Stalled;
    }
    return r;
}

QString DeviceConnection::waitFailure(WaitResult result, const QString &what) const
{
    switch (result) {
    case WaitResult::Done:
        return QString();
    case WaitResult::Stalled:
        return QStringLiteral("logger not answering on %1 (no progress for %2 s while %3)")
            .arg(m_portName)
            .arg(m_stallMs / 1000.0)
            .arg(what);
    case WaitResult::Interrupted:
        return QStringLiteral("interrupted while %1").arg(what);
    case WaitResult::PortLost:
        return QStringLiteral("serial port %1 was lost while %2 (unplugged?)").arg(m_portName, what);
    case WaitResult::TimedOut:
        break;
    }
    // Reached only for a timeout, the one case that breaks out of the switch.
    return QStringLiteral("logger not answering on %1 while %2").arg(m_portName, what);
}

// The timeout applies to each of the two stages, opening the port and waiting for the link, so the
// whole call can take up to twice as long.
bool DeviceConnection::connectTo(const QString &port, int timeoutMs)
{
    if (!openPort(port, timeoutMs))
        return false;
    // The controller probes the bootloader too; one that answers while no firmware ever does is a
    // logger left there by a failed or interrupted flash.
    bool bootloaderAnswered = false;
    // The flag latches: once the bootloader has been ready, a later state change does not clear
    // it. The lambda refers to a local, so the connection is cut right after the wait.
    const QMetaObject::Connection probe = connect(m_logger.bootloader(), &StmBootLoader::stateChanged, this,
        [&bootloaderAnswered](StmBootLoader::State state) {
            bootloaderAnswered = bootloaderAnswered || state == StmBootLoader::State_Ready;
        });
    const WaitResult ready = waitUntil(
        [this] { return firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; }, timeoutMs);
    disconnect(probe);
    // Tested before the general timeout, whose text would hide the way to recover. An answer from
    // the bootloader matters only if the firmware never became ready.
    if (ready == WaitResult::TimedOut && bootloaderAnswered) {
        m_error = QStringLiteral("the logger is in its bootloader (no firmware running); run 'vantrel firmware "
                                 "flash' with an image to recover");
        return false;
    }
    if (ready == WaitResult::TimedOut) {
        m_error = QStringLiteral("logger not answering on %1 (no identity and variables within %2 s)")
                      .arg(port)
                      .arg(timeoutMs / 1000.0);
        return false;
    }
    if (ready != WaitResult::Done) {
        m_error = waitFailure(ready, QStringLiteral("connecting"));
        return false;
    }
    return true;
}

bool DeviceConnection::openPort(const QString &port, int timeoutMs)
{
    m_portName = port;
    m_error.clear();
    // Without this test a missing port would be noticed only through the wait below.
    if (!QFileInfo::exists(portLocation(port))) {
        m_error = describePortOpenFailure(port, QString());
        return false;
    }
    m_serial.setSerialPort(port.contains(QLatin1Char('/')) ? portLocation(port) : port);
    // Ends on success or on the first error; m_portOpen then tells which it was.
    const WaitResult opened
        = waitUntil([this] { return m_portOpen || !m_serial.lastError().isEmpty(); }, timeoutMs);
    if (opened != WaitResult::Done) {
        m_error = waitFailure(opened, QStringLiteral("opening the port"));
        return false;
    }
    if (!m_portOpen) {
        m_error = describePortOpenFailure(port, m_serial.lastPortError());
        return false;
    }
    return true;
}

// Returns nothing if the packet was not sent or the wait failed. Otherwise it returns the outcome,
// which may itself be a failure, so callers that need success must compare it with
// PacketOutcome_Handled.
std::optional<VantrelFirmware::PacketOutcome> DeviceConnection::request(
    const std::function<uint16_t()> &send, const QString &what, int timeoutMs, bool interruptible)
{
    m_error.clear();
    uint16_t id = 0;
    std::optional<VantrelFirmware::PacketOutcome> outcome;
    // The signal reports other packets too, so only the matching id counts, and only its first
    // result. Until send() has returned, id is 0 and nothing matches.
    const QMetaObject::Connection connection = connect(m_logger.firmware(), &VantrelFirmware::packetFinished,
        this, [&id, &outcome](uint16_t requestId, VantrelFirmware::PacketOutcome result) {
            if (id != 0 && requestId == id && !outcome)
                outcome = result;
        });
    id = send();
    if (id == 0) {
        disconnect(connection);
        m_error = firmware().connectionState() == VantrelFirmware::ConnectionState_Unconnected
            ? QStringLiteral("lost the connection to the logger on %1 before %2").arg(m_portName, what)
            : QStringLiteral("could not send the request for %1").arg(what);
        return std::nullopt;
    }
    const WaitResult result = waitUntil([&outcome] { return outcome.has_value(); }, timeoutMs, interruptible);
    disconnect(connection);
    if (result != WaitResult::Done) {
        m_error = waitFailure(result, what);
        return std::nullopt;
    }
    if (*outcome == VantrelFirmware::PacketOutcome_Expired)
        m_error = QStringLiteral("logger not answering on %1 (no response while %2)").arg(m_portName, what);
    else if (*outcome == VantrelFirmware::PacketOutcome_Cancelled)
        m_error = QStringLiteral("lost the connection to the logger on %1 while %2").arg(m_portName, what);
    else if (*outcome == VantrelFirmware::PacketOutcome_Errored)
        m_error = QStringLiteral("the logger reported a failure while %1").arg(what);
    return outcome;
}

// The reason for a false result can be read from errorMessage().
bool DeviceConnection::writeTemporary(Network::TemporaryName16 name, uint16_t value, bool interruptible)
{
    const auto outcome = request([this, name, value] { return firmware().sendWriteTemporary16(name, value); },
        QStringLiteral("writing a temporary"), DefaultTimeoutMs, interruptible);
    return outcome && *outcome == VantrelFirmware::PacketOutcome_Handled;
}

} // namespace Cli
