#pragma once

// The round report: one line per logger visited, in <log folder>/rounds/YYYY-MM-DD.csv for a
// spreadsheet and the same lines in YYYY-MM-DD.json for programs. The day is the technician's
// (local time). Each append rewrites both files through a safe save, so a full disk or a crash
// never costs the lines already there; a lock file beside them keeps the desktop program and the
// tool (or the tool's threads) from writing at once.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

struct RoundEntry {
    QDateTime time;
    QString serialNumber;
    QString deviceName;
    QString jobName;
    QStringList sessionsFetched; // the saved files' names
    qint64 revolutionsFetched = 0;
    int batteryMilliVolts = -1; // below 0 when not read
    qint64 skewBeforeMs = 0;
    qint64 skewAfterMs = 0;
    double flashUsedFraction = -1; // below 0 when not read
    QStringList alerts; // the site card's amber lines, and any failure

    QJsonObject toJson() const;
    static RoundEntry fromJson(const QJsonObject &o);
    bool operator==(const RoundEntry &o) const;
};

class RoundReport {
public:
    // <folder>/rounds
    static QString roundsFolder(const QString &logFolder);
    // <folder>/rounds/YYYY-MM-DD.csv and .json for the local date of `day`
    static QString csvPath(const QString &logFolder, const QDate &day);
    static QString jsonPath(const QString &logFolder, const QDate &day);

    // Adds the entry to its day's files (creating the folder and the files as needed). False, with
    // the reason, when either file cannot be written; the files keep what they held.
    static bool append(const QString &logFolder, const RoundEntry &entry, QString *error = nullptr);
    // The day's entries, oldest first; empty when there are none. False, with the reason, when the
    // day's file is there but cannot be read or is damaged.
    static bool read(const QString &logFolder, const QDate &day, QVector<RoundEntry> *entries, QString *error = nullptr);

    static QString csvHeader();
    static QString csvLine(const RoundEntry &entry);
};
