/*
 * Keeps the list of serial ports the UI can offer, joining what the system enumerates with the
 * links of a by-id folder, which give a port a name that survives re-plugging. While watching is
 * on, a timer drives rescan(), which re-enumerates only when a cheap signature of the device
 * folders has changed or cannot be had, then announces the differences by name. refresh() and
 * setPorts() replace the list directly and emit portsChanged alone. The query methods at the end
 * read the current list and never touch the system.
 */
#include "SerialPortList.h"

#include "SerialCategory.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

QString SerialPortEntry::label() const
{
    if (byIdOnly) // the link's own name says what it is; its folder says nothing a person needs
        return QFileInfo(name).fileName();
    // The manufacturer stands in only when the description is blank after trimming, so a
    // description of spaces counts as none.
    const QString detail = description.trimmed().isEmpty() ? manufacturer.trimmed() : description.trimmed();
    if (detail.isEmpty())
        return name;
    return name + QStringLiteral(" \u2014 ") + detail;
}

SerialPortList::SerialPortList(QObject *parent)
    : QObject(parent)
    , m_byIdFolder(defaultByIdFolder())
{
    // Filled without a signal, so ports present at construction belong to the baseline and a later
    // rescan does not report them as appeared.
    m_entries = withStableNames(systemPorts(), readByIdFolder(m_byIdFolder));
}

QString SerialPortList::defaultByIdFolder()
{
    // A non-empty variable overrides the folder on every platform; unset and empty both fall
    // through to the default.
    const QByteArray env = qgetenv("VANTREL_SERIAL_BY_ID");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
#ifdef Q_OS_LINUX
    return QStringLiteral("/dev/serial/by-id");
#else
    return QString();
#endif
}

QVector<QPair<QString, QString>> SerialPortList::readByIdFolder(const QString &folder)
{
    QVector<QPair<QString, QString>> out;
    // An empty path given to QDir means the working folder, whose files would otherwise be taken
    // for ports.
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    // Links are what the system and a virtual logger place there; a link to a missing target is
    // still listed by QDir (System), and is dropped below by its empty target.
    const QFileInfoList infos
        = dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos)
        out.append({info.absoluteFilePath(), info.canonicalFilePath()});
    return out;
}

QVector<SerialPortEntry> SerialPortList::withStableNames(
    QVector<SerialPortEntry> system, const QVector<QPair<QString, QString>> &links)
{
    // Links with no matching system port are collected apart, so the search below never matches
    // them and they end up behind the system ports.
    QVector<SerialPortEntry> extra;
    for (const auto &link : links) {
        if (link.second.isEmpty())
            continue;
        // A link to "/dev/ttyUSB0" matches an entry named "ttyUSB0" through the prefix, or one
        // whose name is already the full path.
        auto it = std::find_if(system.begin(), system.end(), [&](const SerialPortEntry &e) {
            return link.second == QLatin1String("/dev/") + e.name || link.second == e.name;
        });
        if (it != system.end()) {
            // The first link to a port wins. readByIdFolder sorts by name, so the choice stays the
            // same from one scan to the next.
            if (it->stableName.isEmpty())
                it->stableName = link.first;
            continue;
        }
        SerialPortEntry e;
        e.name = link.first;
        e.description = QFileInfo(link.first).fileName();
        e.stableName = link.first;
        e.byIdOnly = true;
        extra << e;
    }
    return system + extra;
}

void SerialPortList::setWatching(bool on)
{
    if (m_watching == on)
        return;
    m_watching = on;
    if (on) {
        if (!m_timer) {
            m_timer = new QTimer(this);
            connect(m_timer, &QTimer::timeout, this, &SerialPortList::rescan);
        }
        m_timer->start(m_pollInterval);
        // The timer first fires after a whole interval; scanning now brings the list up to date
        // before watchingChanged goes out.
        rescan();
    } else if (m_timer) {
        m_timer->stop();
    }
    emit watchingChanged();
}

void SerialPortList::setPollInterval(int ms)
{
    // Clamped before the comparison: asking for 10 while the interval is 50 changes nothing and
    // emits nothing.
    ms = qMax(50, ms);
    if (m_pollInterval == ms)
        return;
    m_pollInterval = ms;
    // Only a running timer is restarted; starting an idle one here would begin polling with
    // watching off.
    if (m_timer && m_timer->isActive())
        m_timer->start(m_pollInterval);
    emit pollIntervalChanged();
}

void SerialPortList::setByIdFolder(const QString &folder)
{
    if (m_byIdFolder == folder)
        return;
    m_byIdFolder = folder;
    emit byIdFolderChanged();
    if (m_watching)
        rescan();
}

void SerialPortList::rescan()
{
    const QVector<QPair<QString, QString>> byId = readByIdFolder(m_byIdFolder);
    // Taken before the enumeration: a device arriving between the two steps makes the next
    // signature differ, so it is picked up then. The other order could store a signature newer
    // than the list and miss it.
    const QByteArray signature = deviceSignature(byId);
    if (signature.isEmpty() || signature != m_systemSignature) {
        m_systemPorts = systemPorts();
        m_systemSignature = signature;
    }
    // The cache holds the bare system ports; links are merged into a copy on each pass, so a
    // stable name whose link is gone does not linger.
    const QVector<SerialPortEntry> now = withStableNames(m_systemPorts, byId);
    if (now == m_entries)
        return;
    QSet<QString> before;
    for (const SerialPortEntry &e : m_entries)
        before.insert(e.name);
    QSet<QString> after;
    for (const SerialPortEntry &e : now)
        after.insert(e.name);
    // Handlers of the signals below may change m_entries, so both loops run over local copies. The
    // new list is in place before the first signal, and removals are announced before arrivals.
    const QVector<SerialPortEntry> old = m_entries;
    setEntries(now);
    for (const SerialPortEntry &e : old)
        if (!after.contains(e.name))
            emit portRemoved(e.name);
    for (const SerialPortEntry &e : now)
        if (!before.contains(e.name)) {
            qCInfo(lcSerial).noquote() << "Serial port appeared [port:" + e.name + " label:" + e.label() + "]";
            emit portAppeared(e.name, e.isLoggerAdapter());
        }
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
        e.vendorId = info.hasVendorIdentifier() ? int(info.vendorIdentifier()) : -1;
        out << e;
    }
    return out;
}

#ifdef Q_OS_LINUX
namespace {

// Appends each entry of a folder: its name, and with status its inode and status change time
// (folders only by name: what other file systems mounted there do shows in their own times).
bool appendFolder(QByteArray &out, const char *path, bool withStatus)
{
    DIR *dir = opendir(path);
    if (!dir)
        return false;
    out.append(path).append('\n');
    QVector<QByteArray> entries;
    while (const dirent *entry = readdir(dir)) {
        QByteArray line(entry->d_name);
        if (withStatus) {
            struct stat node {};
            // Not following links records the link itself, so a re-created link shows up even
            // under its old name. An entry whose status cannot be read still counts by name.
            if (fstatat(dirfd(dir), entry->d_name, &node, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(node.st_mode)) {
                line.append(reinterpret_cast<const char *>(&node.st_ino), sizeof node.st_ino);
                line.append(reinterpret_cast<const char *>(&node.st_ctim), sizeof node.st_ctim);
            }
        }
        entries.append(line);
    }
    closedir(dir);
    // The order a folder lists its entries in is its own.
    std::sort(entries.begin(), entries.end());
    for (const QByteArray &line : entries)
        out.append(line).append('\0');
    return true;
}

} // namespace
#endif

QByteArray SerialPortList::deviceSignature(const QVector<QPair<QString, QString>> &byIdLinks)
{
#ifdef Q_OS_LINUX
    QByteArray out;
    // Either folder failing to open gives an empty signature, which rescan() takes as unknown and
    // answers with a full enumeration.
    if (!appendFolder(out, "/sys/class/tty", false) || !appendFolder(out, "/dev", true))
        return QByteArray();
    for (const auto &link : byIdLinks)
        out.append(link.first.toUtf8()).append('>').append(link.second.toUtf8()).append('\0');
    return out;
#else
    Q_UNUSED(byIdLinks);
    return QByteArray();
#endif
}

QVariantList SerialPortList::ports() const
{
    QVariantList out;
    out.reserve(m_entries.size());
    for (const SerialPortEntry &e : m_entries)
        out << QVariantMap {{QStringLiteral("name"), e.name}, {QStringLiteral("label"), e.label()},
            {QStringLiteral("description"), e.description}, {QStringLiteral("manufacturer"), e.manufacturer},
            {QStringLiteral("ftdi"), e.isFtdi()}, {QStringLiteral("stableName"), e.stableName},
            {QStringLiteral("loggerAdapter"), e.isLoggerAdapter()}};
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
    // Leaves the cached system ports and their signature alone; the next rescan() compares against
    // the list set here.
    setEntries(withStableNames(systemPorts(), readByIdFolder(m_byIdFolder)));
}

void SerialPortList::setPorts(const QVariantList &ports)
{
    QVector<SerialPortEntry> entries;
    for (const QVariant &v : ports) {
        const QVariantMap m = v.toMap();
        SerialPortEntry e;
        e.name = m.value(QStringLiteral("name")).toString();
        if (e.name.isEmpty())
            continue;
        e.description = m.value(QStringLiteral("description")).toString();
        e.manufacturer = m.value(QStringLiteral("manufacturer")).toString();
        bool ok = false;
        // A missing or non-numeric vendorId becomes -1, the same mark systemPorts() uses for a
        // port without one.
        const int vid = m.value(QStringLiteral("vendorId")).toInt(&ok);
        e.vendorId = ok ? vid : -1;
        entries << e;
    }
    setEntries(entries);
}

void SerialPortList::setEntries(const QVector<SerialPortEntry> &entries)
{
    m_entries = entries;
    emit portsChanged();
}

QString SerialPortList::labelFor(const QString &name) const
{
    for (const SerialPortEntry &e : m_entries)
        if (e.name == name)
            return e.label();
    // A port not in the list is shown under its plain name.
    return name;
}

QString SerialPortList::soleFtdiPort() const
{
    // Empty doubles as "none found yet": no FTDI port returns empty, one returns its name, a
    // second ends the search with empty.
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
