// The download ledger: the first line is a logger's serial number (up to 32 bytes, as the logger
// holds it), the rest the ledger file. The
// file stays inside the ledger folder whatever the serial number says; a file that loads keeps
// every session it lists through a record and a save.
#include "DownloadLedger.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int newline = input.indexOf('\n');
    // A serial number is one of the logger's 32-byte texts.
    const QString serial = QString::fromLatin1((newline < 0 ? input : input.left(newline)).left(32));
    const QByteArray file = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const QString folder = Fuzz::scratchPath(QStringLiteral("ledger"));
    const QString downloads = QDir(folder + QStringLiteral("/downloads")).absolutePath();
    QDir().mkpath(downloads);
    DownloadLedger ledger(serial, folder);
    const QFileInfo where(ledger.filePath());
    FUZZ_CHECK(QDir(where.absolutePath()).absolutePath() == downloads);
    FUZZ_CHECK(where.fileName().endsWith(QLatin1String(".json")) && where.fileName() != QLatin1String(".json"));

    QFile::remove(ledger.filePath());
    {
        QFile f(ledger.filePath());
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    if (!ledger.load()) {
        FUZZ_CHECK(!ledger.errorString().isEmpty());
        return 0;
    }
    // The sessions the file lists, read independently.
    QStringList listed;
    const QJsonArray entries = QJsonDocument::fromJson(file).object().value(QStringLiteral("downloaded")).toArray();
    for (const QJsonValue &e : entries)
        listed << e.toObject().value(QStringLiteral("session")).toString();
    for (const QString &key : listed)
        FUZZ_CHECK(ledger.contains(key));

    const QString fresh = DownloadLedger::sessionKey(7, 4096, 1700000000000);
    ledger.record(fresh, QStringLiteral("/tmp/x.rlog"));
    FUZZ_CHECK(ledger.save());
    DownloadLedger again(serial, folder);
    FUZZ_CHECK(again.load());
    FUZZ_CHECK(again.contains(fresh));
    for (const QString &key : listed)
        FUZZ_CHECK(again.contains(key));
    return 0;
}
