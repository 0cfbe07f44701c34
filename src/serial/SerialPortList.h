#pragma once

// The serial ports the system offers, each with a text a person recognises ("ttyUSB0 — FT232R USB
// UART"), for the port box. The box stores only the port name; this list adds the description and
// picks the adapter when exactly one FTDI adapter is plugged in and no port has been chosen yet.
// While watching, it follows plugging and unplugging by itself: the system's ports are polled, and
// the stable names in the by-id folder (/dev/serial/by-id on Linux) are read beside them, so a port
// that only appears there (a virtual logger's link) is listed too. Asking the system for its ports
// takes milliseconds on the UI thread; on Linux a poll asks only when the device folders changed
// since the last time (deviceSignature()).

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QTimer;

struct SerialPortEntry {
    QString name; // what the settings store and the transport opens ("ttyUSB0", "COM3")
    QString description; // the system's product text ("FT232R USB UART")
    QString manufacturer; // "FTDI"
    int vendorId = -1; // USB vendor id, -1 when the port is not a USB device
    QString stableName; // its link in the by-id folder, when it has one
    bool byIdOnly = false; // listed through the by-id folder alone; `name` is then the link's path

    // "ttyUSB0 — FT232R USB UART"; the manufacturer stands in for a missing description, and a
    // port with neither is shown by its name alone, and a port known only by its stable name by the
    // link's file name.
    QString label() const;
    bool isFtdi() const { return vendorId == FtdiVendorId; }
    // What a logger is plugged in through: an FTDI adapter, or a port known only by its stable name.
    // A USB port of another vendor is not one, whatever its links say.
    bool isLoggerAdapter() const { return isFtdi() || byIdOnly || (vendorId < 0 && !stableName.isEmpty()); }
    bool operator==(const SerialPortEntry &o) const
    {
        return name == o.name && description == o.description && manufacturer == o.manufacturer
            && vendorId == o.vendorId && stableName == o.stableName && byIdOnly == o.byIdOnly;
    }
    bool operator!=(const SerialPortEntry &o) const { return !(*this == o); }

    static constexpr int FtdiVendorId = 0x0403;
};

class SerialPortList : public QObject {
    Q_OBJECT
    // One map per port, in the order the system lists them: {name, label, description,
    // manufacturer, ftdi}.
    Q_PROPERTY(QVariantList ports READ ports NOTIFY portsChanged)
    // The names alone, in the same order.
    Q_PROPERTY(QStringList names READ names NOTIFY portsChanged)
    // Follow the system's ports by itself (polled every pollInterval ms). Off by default, so a list
    // set with setPorts() stays as it was set.
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)
    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    // The folder of stable port names; defaultByIdFolder() unless set. Empty: none is read.
    Q_PROPERTY(QString byIdFolder READ byIdFolder WRITE setByIdFolder NOTIFY byIdFolderChanged)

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

    bool watching() const { return m_watching; }
    void setWatching(bool on);
    int pollInterval() const { return m_pollInterval; }
    void setPollInterval(int ms);
    QString byIdFolder() const { return m_byIdFolder; }
    void setByIdFolder(const QString &folder);

    static QVector<SerialPortEntry> systemPorts();
    // What changes whenever the system's list of serial ports may have changed: on Linux the
    // kernel's tty devices, the nodes in /dev (a node udev has set up changes its status time) and
    // the links of the by-id folder (as readByIdFolder gives them); a few system calls, where
    // systemPorts() reads the device database. Empty where nothing such is known: then every poll
    // asks the system.
    static QByteArray deviceSignature(const QVector<QPair<QString, QString>> &byIdLinks);
    // VANTREL_SERIAL_BY_ID when set (tests and trainers point it at a folder of their own), else
    // /dev/serial/by-id on Linux, else nothing.
    static QString defaultByIdFolder();
    // The links in a by-id folder, each with the canonical path it leads to (empty when it leads
    // nowhere), sorted by name.
    static QVector<QPair<QString, QString>> readByIdFolder(const QString &folder);
    // The system's ports with their stable names attached (a link whose target is "/dev/<name>"),
    // followed by the links that lead to no listed port, each an entry of its own named by the
    // link's path. Links that lead nowhere are left out.
    static QVector<SerialPortEntry> withStableNames(
        QVector<SerialPortEntry> system, const QVector<QPair<QString, QString>> &links);

signals:
    void portsChanged();
    void watchingChanged();
    void pollIntervalChanged();
    void byIdFolderChanged();
    // While watching: a port that was not listed at the previous look, and one that has gone.
    void portAppeared(const QString &name, bool loggerAdapter);
    void portRemoved(const QString &name);

private:
    void rescan();

    QVector<SerialPortEntry> m_entries;
    // The system's ports as last asked for, and the device signature they were asked for at.
    QVector<SerialPortEntry> m_systemPorts;
    QByteArray m_systemSignature;
    bool m_watching = false;
    int m_pollInterval = 500;
    QString m_byIdFolder;
    QTimer *m_timer = nullptr;
};
