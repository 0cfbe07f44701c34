#pragma once

// The serial ports the system offers, each with a text a person recognises ("ttyUSB0 — FT232R USB
// UART"), for the port box. The box stores only the port name; this list adds the description and
// picks the adapter when exactly one FTDI adapter is plugged in and no port has been chosen yet.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

struct SerialPortEntry {
    QString name; // what the settings store and the transport opens ("ttyUSB0", "COM3")
    QString description; // the system's product text ("FT232R USB UART")
    QString manufacturer; // "FTDI"
    int vendorId = -1; // USB vendor id, -1 when the port is not a USB device

    // "ttyUSB0 — FT232R USB UART"; the manufacturer stands in for a missing description, and a
    // port with neither is shown by its name alone.
    QString label() const;
    bool isFtdi() const { return vendorId == FtdiVendorId; }

    static constexpr int FtdiVendorId = 0x0403;
};

class SerialPortList : public QObject {
    Q_OBJECT
    // One map per port, in the order the system lists them: {name, label, description,
    // manufacturer, ftdi}.
    Q_PROPERTY(QVariantList ports READ ports NOTIFY portsChanged)
    // The names alone, in the same order.
    Q_PROPERTY(QStringList names READ names NOTIFY portsChanged)

public:
    explicit SerialPortList(QObject *parent = nullptr);

    QVariantList ports() const;
    QStringList names() const;
    const QVector<SerialPortEntry> &entries() const { return m_entries; }

    // Reads the system's ports again.
    Q_INVOKABLE void refresh();
    // Replaces the list with the given maps ({name, description, manufacturer, vendorId}), the
    // same fields refresh() reads from the system; for a list that does not come from this machine.
    Q_INVOKABLE void setPorts(const QVariantList &ports);
    void setEntries(const QVector<SerialPortEntry> &entries);

    // The label of the port with this name, or the name itself when the port is not listed.
    Q_INVOKABLE QString labelFor(const QString &name) const;
    // The name of the one FTDI adapter when exactly one is listed, else an empty text.
    Q_INVOKABLE QString soleFtdiPort() const;
    // soleFtdiPort(), with a log line naming the adapter when there is one: for the port box to
    // take it when no port has been saved.
    Q_INVOKABLE QString chooseDefaultPort() const;

    static QVector<SerialPortEntry> systemPorts();

signals:
    void portsChanged();

private:
    QVector<SerialPortEntry> m_entries;
};
