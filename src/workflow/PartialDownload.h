#pragma once

// What a cut download leaves beside its target: NAME.rlog.part with the blocks that arrived, and
// NAME.rlog.part.json, a small record of whose session they are and where on the flash the
// download stopped. When the same logger (same serial number, same session) is back, the download
// continues from that sector and the finished file is the one an uninterrupted download gives.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct PartialDownload {
    QString serialNumber; // the logger's ledger name
    QString sessionKey; // DownloadLedger::sessionKey of the session
    uint32_t endAddress = 0; // the session's end, as listed: another end is another session
    uint32_t nextSector = 0; // where the download continues
    qint64 blocks = 0; // whole blocks kept in the .part file
    qint64 sectorsTotal = 0; // the session's extent, for "N of M"

    static QString partPath(const QString &target) { return target + QStringLiteral(".part"); }
    static QString recordPath(const QString &target) { return target + QStringLiteral(".part.json"); }

    // Reads the record and checks it against the .part file (which must hold exactly `blocks`
    // blocks). False when there is none, or it is damaged: the download then starts afresh.
    bool load(const QString &target);
    // The kept blocks (blocks × 520 bytes); empty when the file cannot be read or does not match.
    QByteArray keptBlocks(const QString &target) const;
    // Writes both files (each through a safe save: the .part first, then the record that
    // describes it). False with errorString on failure.
    bool save(const QString &target, const QByteArray &blocksBytes, QString *errorString = nullptr);
    // Removes both files (after the finished file was saved).
    static void remove(const QString &target);

    bool isFor(const QString &serial, const QString &key, uint32_t end) const
    {
        return serial == serialNumber && key == sessionKey && end == endAddress;
    }
    // "Incomplete: N of M sectors"
    QString incompleteText() const;
};
