#include "SerialComm.h"

#include "FtdiRepair.h"
#include "SerialCategory.h"
#include "SerialCommSlave.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QSerialPortInfo>

#include <utility>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {

const QString SysPathPrefix = QStringLiteral("syspath://");
const char *const OriginalPortNameProperty = "originalPortName";

const char *errorName(QxSerialPort::SerialPortError error)
{
    const char *key = QMetaEnum::fromType<QxSerialPort::SerialPortError>().valueToKey(error);
    return key ? key : "UnknownError";
}

// Closing can block on some drivers, so this only ever runs on the worker thread.
void closeAndDestroy(QxSerialPort *port)
{
    if (port->isOpen()) {
        port->waitForBytesWritten(100);
        port->close();
    }
    delete port;
}

// One background job, on the worker thread: close the old port, check the adapter, open the new one
// and hand it (moved to the requester's thread) back through the worker object's signal.
void destroyCreate(SerialCommSlave *slave, QThread *requesterThread, const SerialComm::PortCheck &check,
    QxSerialPort *cleanupAdopt, const QString &portName, int baud, QxSerialPort::Parity parity)
{
    if (cleanupAdopt)
        closeAndDestroy(cleanupAdopt);

    QString location = portName;
    if (location.startsWith(SysPathPrefix))
        location.remove(0, SysPathPrefix.size());

    if (check)
        check(location);

    auto *port = new QxSerialPort;
    QQmlEngine::setObjectOwnership(port, QQmlEngine::CppOwnership); // never the UI engine's to delete
    port->setProperty(OriginalPortNameProperty, portName);
    port->setPortName(location);
    port->setBaudRate(baud, QxSerialPort::AllDirections);

    QString error;
    QString portError;
    if (port->open(QIODevice::ReadWrite)) {
        // Parity goes on the open port. A pseudo-terminal cannot take parity at all (the C library
        // reports the dropped bit as an error), and when the line already runs at the requested
        // speed - left so by a program that ended without restoring it - an open with parity
        // fails outright. A refusal is kept on the port and noted when it is offered.
        if (parity != QxSerialPort::NoParity)
            port->setParity(parity);
        port->setFlowControl(QxSerialPort::NoFlowControl);
        port->setRequestToSend(false);
        port->moveToThread(requesterThread);
    } else {
        portError = port->errorString();
        error = QStringLiteral("Failure opening serial port: \"%1\"").arg(location);
        delete port;
        port = nullptr;
    }
    emit slave->backgroundJobDone(port, error, portError);
}

// Whether the device behind an open port has gone: its line hung up. A read that found nothing
// (the other end flushed what it had announced, as a logger does when it sees the port re-opened)
// is reported as a read error too, while the line is fine.
bool lineHungUp(QxSerialPort *port)
{
#ifdef Q_OS_UNIX
    pollfd p {int(port->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    Q_UNUSED(port);
    return true;
#endif
}

// Whether a port name names a device that exists at all.
bool deviceExists(const QString &portName)
{
    QString location = portName;
    if (location.startsWith(SysPathPrefix))
        return true; // a system location: not checked here
    if (!location.contains(QLatin1Char('/')))
        location = QSerialPortInfo(location).systemLocation();
    return QFileInfo::exists(location);
}

} // namespace

SerialComm::SerialComm(QObject *parent)
    : IODeviceFactory(parent)
    , m_portCheck(checkFtdiPort)
{
    qRegisterMetaType<SerialComm::PortCheck>("SerialComm::PortCheck");
    m_thread.setObjectName(QStringLiteral("SerialComm worker"));
    m_thread.start();
    m_slave = new SerialCommSlave;
    m_slave->moveToThread(&m_thread);

    SerialCommSlave *slave = m_slave;
    connect(
        this, &SerialComm::slaveDestroyCreateInBackground, m_slave,
        [slave](SerialComm *requester, QxSerialPort *cleanupAdopt, const QString &portName, int baud,
            QxSerialPort::Parity parity, const SerialComm::PortCheck &check) {
            destroyCreate(slave, requester->thread(), check, cleanupAdopt, portName, baud, parity);
        },
        Qt::QueuedConnection);
    connect(m_slave, &SerialCommSlave::backgroundJobDone, this, &SerialComm::adoptBackgroundJobResult,
        Qt::QueuedConnection);

    connect(this, &SerialComm::lastErrorChanged, this, [](const QString &text) {
        if (!text.isEmpty())
            qCDebug(lcSerial).noquote() << "SerialComm error:" << text;
    });

    m_reopenTimer.setSingleShot(true);
    m_reopenTimer.setInterval(DefaultReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &SerialComm::reinit);
    m_silenceTimer.setInterval(DefaultSilenceIntervalMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, &SerialComm::reinit);
}

SerialComm::~SerialComm()
{
    // Queue the stop behind any job already posted, so every port handed to the worker is closed
    // there, then wait for it without a limit: a job in progress completes first.
    QThread *worker = &m_thread;
    QMetaObject::invokeMethod(
        m_slave, [worker] { worker->quit(); }, Qt::QueuedConnection);
    m_thread.wait();

    // Results of the last jobs may still be queued to us; take their ports so none stays open.
    m_destroying = true;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    if (m_port) {
        m_port->disconnect(this);
        m_port->deleteLater();
        m_port = nullptr;
    }
    delete m_cleanupPort;
    m_cleanupPort = nullptr;
    qDeleteAll(std::exchange(m_vanishedPorts, {}));
    delete m_slave;
    m_slave = nullptr;
}

QIODevice *SerialComm::ioDevice()
{
    return m_port;
}

void SerialComm::setPortCheck(PortCheck check)
{
    m_portCheck = std::move(check);
}

void SerialComm::setWatchdogIntervals(int reopenMs, int silenceMs)
{
    m_reopenTimer.setInterval(reopenMs);
    m_silenceTimer.setInterval(silenceMs);
}

void SerialComm::reinit()
{
    if (m_reinitPending)
        return;
    m_reopenTimer.stop();
    m_silenceTimer.stop();
    // Queued, so that all parameter changes of this event-loop pass end in one re-open.
    QMetaObject::invokeMethod(this, &SerialComm::reinitReal, Qt::QueuedConnection);
    m_reinitPending = true;
}

void SerialComm::setSerialPort(QString serialPort)
{
    if (m_serialPort == serialPort)
        return;
    m_serialPort = serialPort;
    emit serialPortChanged(m_serialPort);
    parameterChanged();
}

void SerialComm::setBaud(int baud)
{
    if (m_baud == baud)
        return;
    m_baud = baud;
    emit baudChanged(m_baud);
    parameterChanged();
}

void SerialComm::setParity(QxSerialPort::Parity parity)
{
    if (m_parity == parity)
        return;
    m_parity = parity;
    emit parityChanged(m_parity);
    parameterChanged();
}

void SerialComm::setAssertRts(bool assertRts)
{
    if (m_assertRts == assertRts)
        return;
    m_assertRts = assertRts;
    if (m_port && m_port->isOpen() && !m_port->setRequestToSend(m_assertRts))
        noteUnsupportedOperation(m_port);
    emit assertRtsChanged(m_assertRts);
}

void SerialComm::parameterChanged()
{
    // Results of attempts with the old parameters must not overwrite the error texts any more.
    m_suppressErrors = true;
    reinit();
}

void SerialComm::reinitReal()
{
    if (m_destroying || m_opening)
        return; // the adoption of the running job starts the next one
    m_reinitPending = false;
    if (m_serialPort.isEmpty())
        return;
    setOpening(true);
    setSerialPortObject(nullptr);
    QxSerialPort *cleanup = std::exchange(m_cleanupPort, nullptr);
    if (cleanup)
        cleanup->moveToThread(&m_thread);
    // The job takes its own copy of the check: the worker never reads this object's members.
    emit slaveDestroyCreateInBackground(this, cleanup, m_serialPort, m_baud, m_parity, m_portCheck);
    m_suppressErrors = false;
}

void SerialComm::adoptBackgroundJobResult(QxSerialPort *port, const QString &error, const QString &portError)
{
    if (m_destroying) {
        delete port;
        return;
    }
    setLastError(error);
    setLastPortError(portError);
    setOpening(false);
    if (!port && !deviceExists(m_serialPort))
        setDeviceGone(true);
    setSerialPortObject(port);
}

void SerialComm::setSerialPortObject(QxSerialPort *port)
{
    if (m_reinitPending) {
        // Opened with stale parameters: close it again in the background while the new ones open.
        if (port) {
            delete m_cleanupPort;
            m_cleanupPort = port;
        }
        reinitReal();
        return;
    }

    if (m_port) {
        m_port->disconnect(this);
        delete m_cleanupPort;
        m_cleanupPort = std::exchange(m_port, nullptr);
        emit ioDeviceChanged();
    }

    m_port = port;
    emit ioDeviceChanged();
    if (!m_port) {
        m_reopenTimer.start();
        return;
    }

    if (m_port->error() == QxSerialPort::UnsupportedOperationError) {
        noteUnsupportedOperation(m_port); // the parity, on a pseudo-terminal
        m_port->clearError();
    }
    if (m_port->isOpen() && !m_port->setRequestToSend(m_assertRts))
        noteUnsupportedOperation(m_port);
    m_silenceTimer.start();
    m_reopenTimer.stop();
    setDeviceGone(false);
    connect(m_port, &QxSerialPort::errorOccurred, this, &SerialComm::handleError);
    connect(m_port, &QxSerialPort::readyRead, this, [this] { m_silenceTimer.start(); });
    emit ioDeviceChanged();
    // A consumer attached by the change signal also gets the bytes that arrived before it connected.
    emit m_port->readyRead();
}

void SerialComm::handleError(QxSerialPort::SerialPortError error)
{
    if (error == QxSerialPort::NoError)
        return;
    if (error == QxSerialPort::UnsupportedOperationError) {
        // Pseudo-terminals and some adapters have no modem lines; the port itself works.
        if (m_port)
            noteUnsupportedOperation(m_port);
        return;
    }

    qCDebug(lcSerial) << "Serial port error" << errorName(error);
    if (!m_reopenTimer.isActive())
        m_reopenTimer.start();
    if (m_port)
        setLastPortError(m_port->errorString());

    // A vanished device repeats these errors until the port is closed; the first one ends the port.
    // A read error on a line that has not hung up is a read that found nothing: the port stays.
    if (m_port && (error == QxSerialPort::ReadError || error == QxSerialPort::ResourceError)) {
        if (error == QxSerialPort::ResourceError || lineHungUp(m_port))
            dropVanishedPort();
        else
            m_port->clearError();
    }
}

void SerialComm::dropVanishedPort()
{
    QxSerialPort *port = std::exchange(m_port, nullptr);
    port->disconnect(this);
    m_silenceTimer.stop();
    setDeviceGone(true);
    emit ioDeviceChanged();
    // We are inside the port's own notification; move it to the worker only after that returns.
    m_vanishedPorts.append(port);
    QMetaObject::invokeMethod(
        this, [this] { closeVanishedPorts(); }, Qt::QueuedConnection);
}

void SerialComm::closeVanishedPorts()
{
    for (QxSerialPort *port : std::exchange(m_vanishedPorts, {})) {
        if (m_destroying) {
            delete port;
            continue;
        }
        port->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_slave, [port] { closeAndDestroy(port); }, Qt::QueuedConnection);
    }
}

void SerialComm::noteUnsupportedOperation(QxSerialPort *port)
{
    const QString name = port->property(OriginalPortNameProperty).toString();
    if (m_unsupportedNoted.contains(name))
        return;
    m_unsupportedNoted.insert(name);
    qCDebug(lcSerial).noquote() << QStringLiteral(
        "Serial port operation unsupported, port kept [port:%1 error:%2]")
                                       .arg(name, port->errorString());
}

void SerialComm::setLastError(QString lastError)
{
    if (m_suppressErrors || m_lastError == lastError)
        return;
    m_lastError = lastError;
    emit lastErrorChanged(m_lastError);
}

void SerialComm::setLastPortError(QString lastPortError)
{
    if (m_suppressErrors || m_lastPortError == lastPortError)
        return;
    m_lastPortError = lastPortError;
    emit lastPortErrorChanged();
}

void SerialComm::setDeviceGone(bool gone)
{
    if (m_deviceGone == gone)
        return;
    m_deviceGone = gone;
    emit deviceGoneChanged(gone);
}

void SerialComm::setOpening(bool opening)
{
    if (m_opening == opening)
        return;
    m_opening = opening;
    emit openingChanged(m_opening);
}
