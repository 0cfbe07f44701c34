#include "TransferProgress.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

QString durationText(double seconds)
{
    const qint64 s = qint64(std::ceil(seconds));
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(s);
}

} // namespace

namespace TransferProgress {

qint64 sessionSectorCount(double filesize)
{
    return std::max<qint64>(0, qint64(filesize) / 528);
}

QString sizeText(double bytes)
{
    if (bytes < 1024.0)
        return QStringLiteral("%1 B").arg(qint64(std::max(0.0, bytes)));
    // Rounded to one decimal first, so that a size just below 1 MiB does not read "1024.0 KiB".
    if (std::round(bytes / 102.4) < 10240.0)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

QString text(qint64 sectorsDone, qint64 sectorsTotal, double elapsedSeconds)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The extent counts every sector between the session's ends; the download may finish early,
    // but it never reads more than it.
    const qint64 total = std::max(sectorsTotal, sectorsDone);
    QString out = QStringLiteral("Sector %1 of %2").arg(us.toString(sectorsDone), us.toString(total));
    if (total > 0)
        out += QStringLiteral(" (%1%)").arg(sectorsDone * 100 / total);
    if (sectorsDone <= 0 || !(elapsedSeconds >= 0.5))
        return out;
    const double rate = double(sectorsDone) / elapsedSeconds;
    out += QStringLiteral(", %1 sectors/s (%2 KiB/s)")
               .arg(us.toString(rate, 'f', 1), us.toString(rate * 520.0 / 1024.0, 'f', 1));
    const qint64 remaining = total - sectorsDone;
    if (remaining > 0)
        out += QStringLiteral(", about %1 left").arg(durationText(double(remaining) / rate));
    return out;
}

} // namespace TransferProgress
