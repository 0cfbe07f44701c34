#pragma once

// Reading sessions off the logger, for the log index screen and `vantrel sessions`: quiets the
// logger (sample stream off, flash writes inhibited) while its link is ready, mounts and scans its
// filesystem, downloads one session at a time with its progress, names the file by the one rule,
// adds the metadata, saves it, and records it in a download ledger when given one. The logger is
// given back on every way out: release() (the screen left, the command done), destruction, the
// application quitting (its window closed, or a termination signal), and a link lost and back.
//
//   link ready -> quiet -> mount -> scan -> idle -download()-> downloading -> saved / failed /
//   incomplete (the link lost on the way) / cancelled -> idle (rescanned when asked for)
//   release(): cancel, restore; a later ready link is left alone.

#include "LoggerQuiet.h"
#include "RemoteFileSystem.h"
#include "SessionDownloader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class DownloadLedger;
class VantrelFirmware;

class SessionTransfer : public QObject {
    Q_OBJECT
    Q_PROPERTY(VantrelFirmware *firmware READ firmware WRITE setFirmware NOTIFY firmwareChanged)
    Q_PROPERTY(RemoteFileSystem *fileSystem READ fileSystem CONSTANT)
    Q_PROPERTY(SessionDownloader *downloader READ downloader CONSTANT)
    Q_PROPERTY(bool released READ released NOTIFY releasedChanged)
    // Whether a finished or failed download starts a new scan (the screen lists afresh; the tool,
    // downloading one session after the other, does not).
    Q_PROPERTY(bool rescanAfterDownload READ rescanAfterDownload WRITE setRescanAfterDownload NOTIFY
            rescanAfterDownloadChanged)
    Q_PROPERTY(bool scanFinished READ scanFinished NOTIFY scanFinishedChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(qint64 sectorsDone READ sectorsDone NOTIFY progressChanged)
    Q_PROPERTY(qint64 sectorsTotal READ sectorsTotal NOTIFY progressChanged)
    Q_PROPERTY(double sectorsPerSecond READ sectorsPerSecond NOTIFY progressChanged)
    Q_PROPERTY(double secondsLeft READ secondsLeft NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    enum Outcome {
        Outcome_Opened, // downloaded whole, kept in the log only
        Outcome_Saved,
        Outcome_SaveFailed, // downloaded whole, but the file could not be written
        Outcome_Failed, // the logger or the flash reported an error
        Outcome_Incomplete, // the link went away before the end
        Outcome_Cancelled,
    };
    Q_ENUM(Outcome)

    explicit SessionTransfer(QObject *parent = nullptr);
    ~SessionTransfer() override;

    VantrelFirmware *firmware() const { return m_firmware; }
    RemoteFileSystem *fileSystem() const { return m_fs; }
    SessionDownloader *downloader() const { return m_downloader; }
    PulseLog *pulseLog() const { return m_downloader->pulseLog(); }
    LoggerQuiet &quiet() { return m_quiet; }
    bool released() const { return m_released; }
    bool rescanAfterDownload() const { return m_rescanAfterDownload; }
    bool scanFinished() const { return m_scanFinished; }
    bool downloading() const;
    qint64 sectorsDone() const { return m_sectorsDone; }
    qint64 sectorsTotal() const { return m_sectorsTotal; }
    double sectorsPerSecond() const;
    double secondsLeft() const;
    QString progressText() const { return m_progressText; }

    // The file a session is saved as (the one rule, with the logger's device name).
    Q_INVOKABLE QString sessionFileName(RemoteFilesystemSession *session) const;
    // Starts downloading a listed session; saveAs empty keeps it in the log only, else it is saved
    // under the first free name derived from saveAs (its folder made when missing). False when it
    // cannot start (no session, or no filesystem attached).
    Q_INVOKABLE bool download(RemoteFilesystemSession *session, const QString &saveAs = QString());
    // Stops a running download or scan; the logger stays quiet.
    Q_INVOKABLE void cancel();
    // The end of the workflow: cancels and gives the logger back. Final.
    Q_INVOKABLE void release();

    // Saved downloads are recorded here (not owned; null: none). A record that cannot be written
    // is reported in the outcome.
    void setLedger(DownloadLedger *ledger) { m_ledger = ledger; }
    static QString ledgerKey(const RemoteFilesystemSession &session);
    // The name a logger's ledger goes by: its serial number, else its unique id.
    static QString ledgerName(const VantrelFirmware &firmware);
    // The listed sessions the ledger has not recorded, in listing order.
    QList<RemoteFilesystemSessionPtr> sessionsNotIn(const DownloadLedger &ledger) const;

    // Restores the logger and runs the event loop until it answered or timeoutMs passed; true
    // when it holds its normal values again (or was never quieted).
    bool restoreAndWait(int timeoutMs);

public slots:
    void setFirmware(VantrelFirmware *firmware);
    void setRescanAfterDownload(bool rescan);

signals:
    void firmwareChanged();
    void releasedChanged();
    void rescanAfterDownloadChanged();
    void scanFinishedChanged();
    void downloadingChanged();
    void progressChanged();
    // positivity and message as the program shows them (empty message: nothing to say); path:
    // the file written; ledgerError: a record that could not be written (empty when fine).
    void downloadFinished(SessionTransfer::Outcome outcome, int positivity, const QString &message,
        const QString &path, const QString &ledgerError);
    // The quiet step ended; ok false when the logger did not take it.
    void loggerQuieted(bool ok);

private:
    void onConnectionStateChanged();
    void onStatusChanged(RemoteFileSystem::Status status);
    void onDownloaderFinished(bool success, const QString &error);
    void finishDownload(Outcome outcome, const QString &error);
    void fillMetaData(const RemoteFilesystemSession &session);
    void setScanFinished(bool finished);
    void updateProgressText();
    void attach(bool attached);

    QPointer<VantrelFirmware> m_firmware;
    QMetaObject::Connection m_stateConnection;
    RemoteFileSystem *m_fs;
    SessionDownloader *m_downloader;
    LoggerQuiet m_quiet;
    DownloadLedger *m_ledger = nullptr;
    bool m_released = false;
    bool m_rescanAfterDownload = true;
    bool m_scanFinished = false;
    // A download asked for and not yet ended (the downloader's flag can stay set after a cancel).
    bool m_inFlight = false;
    bool m_cancelled = false;
    RemoteFilesystemSessionPtr m_session;
    QString m_saveAs;
    qint64 m_sectorsDone = 0;
    qint64 m_sectorsTotal = 0;
    QElapsedTimer m_clock;
    QTimer m_progressTimer;
    QString m_progressText;
};
