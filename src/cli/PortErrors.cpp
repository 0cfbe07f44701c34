#include "PortErrors.h"

#include <QFileInfo>

namespace Cli {

QString portLocation(const QString &port)
{
    // A path (also a relative one) names the device itself; a bare name lives in /dev.
    return port.contains(QLatin1Char('/')) ? QFileInfo(port).absoluteFilePath()
                                           : QStringLiteral("/dev/") + port;
}

QString describePortOpenFailure(const QString &port, const QString &portError)
{
    const QString location = portLocation(port);
    const QString error = portError.toLower();
    if (!QFileInfo::exists(location) || error.contains(QLatin1String("no such file"))
        || error.contains(QLatin1String("not found")))
        return QStringLiteral("serial port %1 not found (port missing; see 'vantrel ports')").arg(port);
    // The framework reports a lock held by another program as a permission error of the lock.
    if (error.contains(QLatin1String("busy")) || error.contains(QLatin1String("locking the device"))
        || error.contains(QLatin1String("lock file")))
        return QStringLiteral("serial port %1 is busy (another program has it open)").arg(port);
    if (error.contains(QLatin1String("permission")) || error.contains(QLatin1String("access denied")))
        return QStringLiteral("permission denied opening serial port %1 (join the 'dialout' group: "
                              "sudo usermod -aG dialout $USER, then log in again)")
            .arg(port);
    return QStringLiteral("cannot open serial port %1 (%2)").arg(port, portError);
}

} // namespace Cli
