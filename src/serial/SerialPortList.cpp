/*
 * Keeps a snapshot of the serial ports, taken from the system on construction and on refresh(), or
 * built from maps by setPorts(). Both later routes end in setEntries(), which replaces the whole
 * snapshot and emits portsChanged(), so the properties and lookups all read the same m_entries.
 * Plugging or unplugging an adapter is not noticed until refresh() runs.
 */
#include "SerialPortList.h"

#include "SerialCategory.h"

#include <QDebug>
#include <QSerialPortInfo>
#include <QVariantMap>

QString SerialPortEntry::label() const
{
    // Whitespace-only text counts as missing, so a blank description with manufacturer "FTDI"
    // gives "ttyUSB0 — FTDI".
    const QString detail = description.trimmed().isEmpty() ? manufacturer.trimmed() : description.trimmed();
    if (detail.isEmpty())
        return name;
    return name + QStringLiteral(" \u2014 ") + detail;
}

SerialPortList::SerialPortList(QObject *parent)
    : QObject(parent)
    , m_entries(systemPorts())
{
}

QVector<SerialPortEntry> SerialPortList::systemPorts()
{
    QVector<SerialPortEntry> out;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    out.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry e;
        e.name = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        // The USB id is 16 bits wide, so -1 cannot collide with a real one.
        e.vendorId = info.hasVendorIdentifier() ? int(info.vendorIdentifier()) : -1;
        out << e;
    }
    return out;
}

QVariantList SerialPortList::ports() const
{
    QVariantList out;
    out.reserve(m_entries.size());
    for (const SerialPortEntry &e : m_entries)
        out << QVariantMap {{QStringLiteral("name"), e.name}, {QStringLiteral("label"), e.label()},
            {QStringLiteral("description"), e.description}, {QStringLiteral("manufacturer"), e.manufacturer},
            {QStringLiteral("ftdi"), e.isFtdi()}};
    return out;
}

QStringList SerialPortList::names() const
{
    QStringList out;
    for (const SerialPortEntry &e : m_entries)
        out << e.name;
    return out;
}

void SerialPortList::refresh()
{
    setEntries(systemPorts());
}

void SerialPortList::setPorts(const QVariantList &ports)
{
    QVector<SerialPortEntry> entries;
    for (const QVariant &v : ports) {
        const QVariantMap m = v.toMap();
        SerialPortEntry e;
        e.name = m.value(QStringLiteral("name")).toString();
        // A port without a name cannot be opened or looked up, so its map is dropped.
        if (e.name.isEmpty())
            continue;
        e.description = m.value(QStringLiteral("description")).toString();
        e.manufacturer = m.value(QStringLiteral("manufacturer")).toString();
        bool ok = false;
        const int vid = m.value(QStringLiteral("vendorId")).toInt(&ok);
        // A missing or non-numeric vendorId becomes -1, while 1027 equals 0x0403 and marks the
        // port as FTDI. A label or ftdi key in the map is not read.
        e.vendorId = ok ? vid : -1;
        entries << e;
    }
    setEntries(entries);
}

void SerialPortList::setEntries(const QVector<SerialPortEntry> &entries)
{
    m_entries = entries;
    // Emitted even when the new list equals the old one.
    emit portsChanged();
}

QString SerialPortList::labelFor(const QString &name) const
{
    for (const SerialPortEntry &e : m_entries)
        if (e.name == name)
            return e.label();
    return name;
}

QString SerialPortList::soleFtdiPort() const
{
    QString found;
    for (const SerialPortEntry &e : m_entries) {
        if (!e.isFtdi())
            continue;
        if (!found.isEmpty())
            return QString(); // two or more: the user chooses
        found = e.name;
    }
    return found;
}

QString SerialPortList::chooseDefaultPort() const
{
    const QString port = soleFtdiPort();
    if (!port.isEmpty())
        qCInfo(lcSerial).noquote() << "Serial port chosen: the only FTDI adapter [port:" + port
                + " label:" + labelFor(port) + "]";
    return port;
}
