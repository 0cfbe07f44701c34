/*
 * Keeps an unfinished download as two files, a .part with whole flash blocks and a small JSON
 * record of where it stopped. load() accepts the pair only when their lengths agree, keptBlocks()
 * then hands out the bytes, and save() and remove() order their steps so that a record does not
 * stand beside blocks it does not describe.
 */
#include "PartialDownload.h"

#include "FlashDatablock.h"
#include "SafeSave.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 kBlockSize = qint64(FlashDatablock::PayloadSize);

} // namespace

bool PartialDownload::load(const QString &target)
{
    *this = PartialDownload();
    QFile file(recordPath(target));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A record that does not parse yields an empty object, whose -1 defaults fail the check below.
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const double next = o.value(QStringLiteral("nextSector")).toDouble(-1);
    const double end = o.value(QStringLiteral("endAddress")).toDouble(-1);
    const double blockCount = o.value(QStringLiteral("blocks")).toDouble(-1);
    // The range is checked on the doubles because converting one that does not fit to uint32_t is
    // undefined.
    if (next < 0 || next > 0xFFFFFFFFu || end < 0 || end > 0xFFFFFFFFu || blockCount < 1)
        return false;
    // A .part that is shorter or longer than the record says was not written with it.
    if (QFileInfo(partPath(target)).size() != qint64(blockCount) * kBlockSize)
        return false;
    serialNumber = o.value(QStringLiteral("serialNumber")).toString();
    sessionKey = o.value(QStringLiteral("session")).toString();
    endAddress = uint32_t(end);
    nextSector = uint32_t(next);
    blocks = qint64(blockCount);
    sectorsTotal = qint64(o.value(QStringLiteral("sectorsTotal")).toDouble(0));
    return !serialNumber.isEmpty() && !sessionKey.isEmpty();
}

QByteArray PartialDownload::keptBlocks(const QString &target) const
{
    QFile file(partPath(target));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    // blocks comes from load(); a .part whose length has changed since counts as holding nothing.
    return bytes.size() == blocks * kBlockSize ? bytes : QByteArray();
}

bool PartialDownload::save(const QString &target, const QByteArray &blocksBytes, QString *errorString)
{
    // Whole division drops a trailing piece: two and a half blocks count as 2, and only those 2
    // are written.
    blocks = blocksBytes.size() / kBlockSize;
    const auto write = [errorString](const QString &path, const QByteArray &bytes) {
        SafeSave file(path);
        if (file.open() && file.write(bytes) && file.commit())
            return true;
        if (errorString)
            *errorString = QStringLiteral("cannot write %1 (%2)").arg(path, file.errorString());
        return false;
    };
    const QJsonObject record {{QStringLiteral("serialNumber"), serialNumber},
        {QStringLiteral("session"), sessionKey}, {QStringLiteral("endAddress"), double(endAddress)},
        {QStringLiteral("nextSector"), double(nextSector)}, {QStringLiteral("blocks"), double(blocks)},
        {QStringLiteral("sectorsTotal"), double(sectorsTotal)}};
    // The old record goes first, so that a .part being rewritten is never read with a record that
    // does not describe it; the new one follows the .part (and checks its length when read).
    QFile::remove(recordPath(target));
    // After a failed .part the && skips the record, so load() finds none.
    return write(partPath(target), blocksBytes.left(int(blocks * kBlockSize)))
        && write(recordPath(target), QJsonDocument(record).toJson(QJsonDocument::Indented));
}

void PartialDownload::remove(const QString &target)
{
    // The record goes first here too: if this stops halfway, load() refuses the .part left alone.
    QFile::remove(recordPath(target));
    QFile::remove(partPath(target));
}

QString PartialDownload::incompleteText() const
{
    // With 12 blocks and a total of 0, the larger number makes it 12 of 12.
    return QStringLiteral("Incomplete: %1 of %2 sectors").arg(blocks).arg(std::max(sectorsTotal, blocks));
}
