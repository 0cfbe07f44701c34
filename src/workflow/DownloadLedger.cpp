#include "DownloadLedger.h"

#include "FileNames.h"
#include "SafeSave.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Long enough that a technician's loggers never share one, short enough to read.
constexpr int kHashDigits = 8;
constexpr int kMaxNameChars = 64;

} // namespace

DownloadLedger::DownloadLedger(const QString &serialNumber, const QString &folder)
{
    const QString base
        = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : folder;
    m_path = base + QStringLiteral("/downloads/") + fileNameFor(serialNumber);
    m_earlierPath = base + QStringLiteral("/downloads/") + earlierFileNameFor(serialNumber);
}

QString DownloadLedger::fileNameFor(const QString &serialNumber)
{
    // The name part alone would give "A/B", "A:B" and "A_B" one ledger (and "ab" and "AB" on a file
    // system that ignores case); the hash of the exact serial keeps them apart.
    const QByteArray hash
        = QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex().left(kHashDigits);
    return FileNames::portableNamePart(serialNumber.left(kMaxNameChars)) + QLatin1Char('_')
        + QString::fromLatin1(hash) + QStringLiteral(".json");
}

QString DownloadLedger::earlierFileNameFor(const QString &serialNumber)
{
    QString name = FileNames::safeNamePart(serialNumber);
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty())
        name = QStringLiteral("unknown");
    return name + QStringLiteral(".json");
}

QString DownloadLedger::sessionKey(uint32_t sessionIndex, uint32_t startAddress, qint64 startMsecs)
{
    return QStringLiteral("%1@%2@%3").arg(sessionIndex).arg(startAddress).arg(startMsecs);
}

bool DownloadLedger::load()
{
    m_keys.clear();
    m_entries = QJsonArray();
    m_error.clear();
    // A ledger kept under the name earlier versions gave it is read until the first save writes it
    // under its own name; it stays where it is, since loggers whose serials differ only in
    // characters that name folded together shared it.
    const QString path = QFile::exists(m_path) || !QFile::exists(m_earlierPath) ? m_path : m_earlierPath;
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1 (%2)").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        m_error = QStringLiteral("%1 is damaged (%2)").arg(path, parseError.errorString());
        return false;
    }
    m_entries = document.object().value(QStringLiteral("downloaded")).toArray();
    for (const QJsonValue &entry : m_entries)
        m_keys.insert(entry.toObject().value(QStringLiteral("session")).toString());
    return true;
}

bool DownloadLedger::save()
{
    m_error.clear();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_error = QStringLiteral("cannot write to folder %1 (unwritable folder)")
                      .arg(QFileInfo(m_path).absolutePath());
        return false;
    }
    // Written aside and renamed, so an interrupted write never loses the earlier records.
    SafeSave file(m_path);
    if (!file.open()) {
        m_error = QStringLiteral("cannot write %1 (%2)").arg(m_path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(QJsonObject {{QStringLiteral("downloaded"), m_entries}})
                   .toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        m_error = QStringLiteral("cannot write %1 (%2)").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

void DownloadLedger::record(const QString &key, const QString &path, qint64 revolutions, qint64 bytes)
{
    if (m_keys.contains(key))
        return;
    m_keys.insert(key);
    QJsonObject o {{QStringLiteral("session"), key}, {QStringLiteral("file"), path},
        {QStringLiteral("at"), QDateTime::currentDateTime().toString(Qt::ISODate)}};
    if (revolutions >= 0)
        o.insert(QStringLiteral("revolutions"), double(revolutions));
    if (bytes >= 0)
        o.insert(QStringLiteral("bytes"), double(bytes));
    m_entries.append(o);
}

QJsonObject DownloadLedger::entry(const QString &key) const
{
    if (!m_keys.contains(key))
        return QJsonObject();
    for (const QJsonValue &v : m_entries)
        if (v.toObject().value(QStringLiteral("session")).toString() == key)
            return v.toObject();
    return QJsonObject();
}
