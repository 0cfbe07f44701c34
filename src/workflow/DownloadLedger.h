#pragma once

// Which sessions of one logger were downloaded already, for `sessions download --new`: a small JSON
// file per logger serial number in the application's data folder, named by the serial (as the
// downloads name files) and a short hash of it. Only a download that was saved
// completely is recorded, so a failed one is tried again next time.

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>

class DownloadLedger {
public:
    // The ledger of the logger with this serial number, in folder (the application's data folder
    // unless given).
    explicit DownloadLedger(const QString &serialNumber, const QString &folder = QString());

    // Reads the file; a missing file is an empty ledger. False (and errorString) when it cannot be
    // read or parsed; the ledger is then empty.
    bool load();
    // Writes the file, creating the folder.
    bool save();

    // A session's identity on its logger: its index, where it starts and when it started; an index
    // reused after the flash is erased is a new session.
    static QString sessionKey(uint32_t sessionIndex, uint32_t startAddress, qint64 startMsecs);

    bool contains(const QString &key) const { return m_keys.contains(key); }
    // Records a saved download with the file it went to (and, when known, its revolutions and
    // size in bytes, for the session list).
    void record(const QString &key, const QString &path, qint64 revolutions = -1, qint64 bytes = -1);
    // The record of a session: {session, file, at[, revolutions, bytes]}; empty when not recorded.
    QJsonObject entry(const QString &key) const;

    QString filePath() const { return m_path; }
    // "<serial as a portable name part>_<first 8 hex digits of the serial's SHA-256>.json".
    static QString fileNameFor(const QString &serialNumber);
    // The name earlier versions used (white space, ':' and '.' folded into '_'), still read.
    static QString earlierFileNameFor(const QString &serialNumber);
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_earlierPath;
    QString m_error;
    QSet<QString> m_keys;
    QJsonArray m_entries;
};
