#pragma once

// One logger's visit on the technician's round: it starts when a logger with a serial number is
// connected and ends when it goes away, another logger takes its place, or the program closes.
// It holds what the site card needs (the clock's skew as the logger came, whether this visit
// synchronised it, the sessions fetched) beside the link's live values, and at its end writes the
// logger's line of the round report, whose alerts are the site card's amber lines.

#include "RoundReport.h"
#include "SessionTransfer.h"
#include "SiteCard.h"
#include "VantrelFirmware.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class LoggerVisit : public QObject {
    Q_OBJECT
    Q_PROPERTY(VantrelFirmware *firmware READ firmware WRITE setFirmware NOTIFY firmwareChanged)
    // Where the round report goes (<log folder>/rounds).
    Q_PROPERTY(QString logFolder READ logFolder WRITE setLogFolder NOTIFY logFolderChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY activeChanged)
    // The site card's inputs, by the names SiteCard::evaluate() takes.
    Q_PROPERTY(QVariantMap inputs READ inputs NOTIFY inputsChanged)
    // Below 0 while the logger's session list is not known.
    Q_PROPERTY(int sessionsNotDownloaded READ sessionsNotDownloaded WRITE setSessionsNotDownloaded NOTIFY
            inputsChanged)
    Q_PROPERTY(QStringList sessionsFetched READ sessionsFetched NOTIFY inputsChanged)

public:
    explicit LoggerVisit(QObject *parent = nullptr);
    // A visit still open when the program closes is written now.
    ~LoggerVisit() override;

    VantrelFirmware *firmware() const { return m_firmware; }
    void setFirmware(VantrelFirmware *firmware);
    QString logFolder() const { return m_logFolder; }
    void setLogFolder(const QString &folder);
    bool active() const { return m_active; }
    QString serialNumber() const { return m_entry.serialNumber; }
    QVariantMap inputs() const { return m_inputs; }
    int sessionsNotDownloaded() const { return m_sessionsNotDownloaded; }
    void setSessionsNotDownloaded(int count);
    QStringList sessionsFetched() const { return m_entry.sessionsFetched; }

    // This visit set the logger's clock.
    Q_INVOKABLE void markSynced();
    // A session saved from this logger during the visit.
    Q_INVOKABLE void addFetched(const QString &fileName, qint64 revolutions);
    // The sessions the transfer listed that this logger's download ledger (in the ledger's own
    // folder) has not recorded; left unknown when the ledger cannot be read.
    Q_INVOKABLE void countSessionsNotDownloaded(SessionTransfer *transfer);
    // Ends the visit and writes its line; false (and writeFailed) when the line cannot be written.
    // Nothing happens without an open visit.
    Q_INVOKABLE bool end();

    // Today's round report in this log folder, for the round screen: {entries: [the entries as in
    // the .json file, oldest first], csvPath, error}.
    Q_INVOKABLE QVariantMap todaysRound(const QString &logFolder) const;

    // The round entry the visit makes now, alerts included.
    RoundEntry entry() const;
    // The site card's inputs from a ready link's values.
    static QVariantMap inputsFrom(const VantrelFirmware &firmware);
    // The flash's recent rate of use (fraction per day) from the logger's latest earlier line in
    // the round reports of the last `days` days, or below 0 when there is none to compare with.
    static double flashRateFromReports(const QString &logFolder, const QString &serialNumber,
        double usedFraction, const QDateTime &now, int days = 62);

signals:
    void firmwareChanged();
    void logFolderChanged();
    void activeChanged();
    void inputsChanged();
    void written(const QString &serialNumber, const QString &csvPath);
    void writeFailed(const QString &message);

private:
    void onLinkChanged();
    void start(const QString &serial);

    QPointer<VantrelFirmware> m_firmware;
    QString m_logFolder;
    bool m_active = false;
    bool m_synced = false;
    qint64 m_skewBeforeMs = 0;
    double m_flashRate = -1;
    bool m_flashRateKnown = false;
    int m_sessionsNotDownloaded = -1;
    RoundEntry m_entry;
    QVariantMap m_inputs;
};
