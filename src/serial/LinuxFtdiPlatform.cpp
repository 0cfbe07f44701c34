/*
 * Answers the registry, elevation and driver calls with failure, so the repair path stops early
 * and changes nothing. The real work is in portAdvice(), which resolves a port name to its tty,
 * reads that tty's latency timer and returns a hint when it is above 1 ms. systemFtdiPlatform()
 * provides one shared instance.
 */
#include "LinuxFtdiPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

LinuxFtdiPlatform::LinuxFtdiPlatform(const QString &sysfsRoot, const QString &devRoot)
    : m_sysfsRoot(sysfsRoot)
    , m_devRoot(devRoot)
{
}

FtdiPlatform::RegKey LinuxFtdiPlatform::openKey(const QString &, KeyAccess)
{
    // A null key makes findFtdiConfigKey() return before it asks for any subkey.
    return nullptr;
}

void LinuxFtdiPlatform::closeKey(RegKey) { }

bool LinuxFtdiPlatform::subkeyName(RegKey, int, QString *)
{
    return false;
}

bool LinuxFtdiPlatform::readString(RegKey, const QString &, const QString &, int, QString *)
{
    return false;
}

bool LinuxFtdiPlatform::readBinary(RegKey, const QString &, const QString &, int, QByteArray *)
{
    return false;
}

bool LinuxFtdiPlatform::writeBinary(RegKey, const QString &, const QByteArray &)
{
    return false;
}

bool LinuxFtdiPlatform::runSelfElevated(const QString &, int *)
{
    return false;
}

void LinuxFtdiPlatform::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

std::unique_ptr<FtdiD2xxLibrary> LinuxFtdiPlatform::loadD2xx()
{
    return nullptr;
}

QString LinuxFtdiPlatform::portAdvice(const QString &portName)
{
    // Same naming as the serial port: a bare name lives in /dev; links (by-id, test links) are followed.
    const QString path
        = portName.contains(QLatin1Char('/')) ? portName : m_devRoot + QLatin1Char('/') + portName;
    // Empty when the path does not exist; the name is then taken from the path as given. A link to
    // /dev/ttyUSB0 yields ttyUSB0.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString tty = QFileInfo(canonical.isEmpty() ? path : canonical).fileName();
    if (tty.isEmpty())
        return QString();

    const QString timerPath
        = m_sysfsRoot + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device/latency_timer");
    QFile file(timerPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // not an ftdi_sio adapter
    bool ok = false;
    // A file holding "16" and a newline gives 16 and leads to advice; 1 or text that is no number
    // gives none.
    const int ms = file.readAll().trimmed().toInt(&ok);
    if (!ok || ms <= 1)
        return QString();
    return QStringLiteral("FixFtdi: %1 latency_timer is %2 ms, which delays every small response; "
                          "set it to 1 with: echo 1 | sudo tee %3")
        .arg(tty)
        .arg(ms)
        .arg(QStringLiteral("/sys/class/tty/") + tty + QStringLiteral("/device/latency_timer"));
}

FtdiPlatform &systemFtdiPlatform()
{
    static LinuxFtdiPlatform platform;
    return platform;
}
