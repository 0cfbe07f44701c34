#pragma once

#include "IODeviceFactory.h"
#include "QxSerialPort.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

class SerialCommSlave;

// The serial transport: opens the named port with the requested line settings on a worker thread,
// offers it as ioDevice, watches it for errors and silence, and re-opens it when a parameter changes
// or it fails.
//
// Lifecycle, as consumers see it:
//   no port  --reinit() with a name-->  opening  --job done: port-->  open
//   opening  --job done: none-->  no port (reopen timer running)
//   open     --reinit(), silence, error-->  opening (the old port goes to the worker to be closed)
// Ports are created, opened, closed and destroyed on the worker thread and only handed to this
// thread once open; each hand-over moves the port's thread and its ownership together.
// `deviceGone` tells a lost device (hung up, or missing when an open was tried) from the transport's
// own re-opens, during which the port vanishes for a moment while `opening` is set.
class SerialComm : public IODeviceFactory {
    Q_OBJECT
    Q_PROPERTY(QString serialPort READ serialPort WRITE setSerialPort NOTIFY serialPortChanged)
    Q_PROPERTY(int baud READ baud WRITE setBaud NOTIFY baudChanged)
    // Spelled with the framework's class name so the meta-object finds the enumeration and the UI sees
    // a number it can compare with QxSerialPort.EvenParity; the type is the same.
    Q_PROPERTY(QSerialPort::Parity parity READ parity WRITE setParity NOTIFY parityChanged)
    Q_PROPERTY(bool assertRts READ assertRts WRITE setAssertRts NOTIFY assertRtsChanged)
    Q_PROPERTY(QxSerialPort *serialPortObject READ serialPortObject NOTIFY ioDeviceChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastPortError READ lastPortError NOTIFY lastPortErrorChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(bool deviceGone READ deviceGone NOTIFY deviceGoneChanged)

public:
    static constexpr int DefaultReopenIntervalMs = 5000;
    static constexpr int DefaultSilenceIntervalMs = 5000;

    // Called on the worker thread with the port's system location before each open.
    using PortCheck = std::function<void(const QString &portName)>;

    explicit SerialComm(QObject *parent = nullptr);
    ~SerialComm() override;

    QIODevice *ioDevice() override;

    QString serialPort() const { return m_serialPort; }
    int baud() const { return m_baud; }
    QxSerialPort::Parity parity() const { return m_parity; }
    bool assertRts() const { return m_assertRts; }
    QxSerialPort *serialPortObject() const { return m_port; }
    QString lastError() const { return m_lastError; }
    QString lastPortError() const { return m_lastPortError; }
    bool opening() const { return m_opening; }
    // True from the moment the device itself went away (the open port hung up or failed for good,
    // or an open found no device under the name) until a port is open again. Never set by a
    // re-open the transport makes itself (a parameter change, silence, reinit()).
    bool deviceGone() const { return m_deviceGone; }

    // The adapter check run before each open; checkFtdiPort unless replaced. Each job takes a copy
    // when it is posted, so a change applies from the next open on.
    void setPortCheck(PortCheck check);

    // The watchdog intervals (reopen after a failure, re-open after silence). They stay at the
    // defaults in the program; tests shorten them.
    void setWatchdogIntervals(int reopenMs, int silenceMs);
    int reopenIntervalMs() const { return m_reopenTimer.interval(); }
    int silenceIntervalMs() const { return m_silenceTimer.interval(); }

public slots:
    void reinit() override;
    void setSerialPort(QString serialPort);
    void setBaud(int baud);
    void setParity(QxSerialPort::Parity parity);
    void setAssertRts(bool assertRts);

signals:
    void serialPortChanged(QString serialPort);
    void baudChanged(int baud);
    void parityChanged(QxSerialPort::Parity parity);
    void assertRtsChanged(bool assertRts);
    void lastErrorChanged(QString lastError);
    void lastPortErrorChanged();
    void openingChanged(bool opening);
    void deviceGoneChanged(bool deviceGone);

    // Starts one background job on the worker: close and destroy cleanupAdopt (if any), run the
    // adapter check, then create and open a port with the given settings.
    void slaveDestroyCreateInBackground(SerialComm *parent, QxSerialPort *cleanupAdopt, QString portName,
        int baud, QxSerialPort::Parity parity, SerialComm::PortCheck check);

private slots:
    void reinitReal();
    void handleError(QxSerialPort::SerialPortError error);
    void setLastError(QString lastError);
    void setLastPortError(QString lastPortError);
    void setSerialPortObject(QxSerialPort *port);

private:
    void adoptBackgroundJobResult(QxSerialPort *port, const QString &error, const QString &portError);
    void setOpening(bool opening);
    void setDeviceGone(bool gone);
    void parameterChanged();
    void noteUnsupportedOperation(QxSerialPort *port);
    void dropVanishedPort();
    void closeVanishedPorts();

    QString m_serialPort;
    int m_baud = 115200;
    QxSerialPort::Parity m_parity = QxSerialPort::NoParity;
    bool m_assertRts = false;
    QxSerialPort *m_port = nullptr;
    QxSerialPort *m_cleanupPort = nullptr;
    QString m_lastError;
    QString m_lastPortError;
    bool m_opening = false;
    bool m_deviceGone = false;
    bool m_reinitPending = false;
    bool m_suppressErrors = false;
    bool m_destroying = false;
    QTimer m_reopenTimer;
    QTimer m_silenceTimer;
    QThread m_thread;
    SerialCommSlave *m_slave = nullptr;
    PortCheck m_portCheck;
    // Ports that vanished, waiting (one event-loop pass) to be handed to the worker for closing.
    QList<QxSerialPort *> m_vanishedPorts;
    // Port names whose unsupported line operations were already logged.
    QSet<QString> m_unsupportedNoted;
};

Q_DECLARE_METATYPE(SerialComm::PortCheck)
