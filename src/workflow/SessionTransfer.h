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
//
// A download to a file that is cut (the link lost, or cancelled) keeps what arrived beside its
// target (PartialDownload); the next download of the same session of the same logger to the same
// target continues from there. downloadNew(folder) runs every session the ledger has not recorded,
// one after the other: a failed one is reported and passed over, a cut one is taken up again (and
// resumed) once the link is back and listed afresh.

#include "LoggerQuiet.h"
#include "RemoteFileSystem.h"
#include "SessionDownloader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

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
    // The last download's cut state, "Incomplete: N of M sectors"; empty when it was not cut.
    Q_PROPERTY(QString incompleteText READ incompleteText NOTIFY incompleteTextChanged)
    // Where the ledger lives (the application's data folder when empty), as the tool keeps it.
    Q_PROPERTY(QString ledgerFolder READ ledgerFolder WRITE setLedgerFolder NOTIFY ledgerChanged)
    // The folder of the running or last downloadNew run (where saved marks and cut downloads are
    // looked for).
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    // A downloadNew run is going on; newSessionsLeft counts the sessions it has still to take.
    Q_PROPERTY(bool downloadingNew READ downloadingNew NOTIFY downloadingNewChanged)
    Q_PROPERTY(int newSessionsLeft READ newSessionsLeft NOTIFY downloadingNewChanged)
    // Moves whenever the ledger changed (a record added, another logger's ledger taken): the
    // session list's marks are read again.
    Q_PROPERTY(int ledgerRevision READ ledgerRevision NOTIFY ledgerChanged)

public:
    enum Outcome {
        Outcome_Opened, // downloaded whole, kept in the log only
        Outcome_Saved,
        Outcome_SaveFailed, // downloaded whole, but the file could not be written
        Outcome_Failed, // the logger or the flash reported an error
        Outcome_Incomplete, // the link went away before the end
        Outcome_Cancelled,
        Outcome_Identical, // downloaded whole, the same bytes as a file saved before: nothing written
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
    // Of the running or last download: the sectors a cut download had kept, which it continued.
    qint64 sectorsKeptAtStart() const { return m_sectorsAtStart; }
    double sectorsPerSecond() const;
    double secondsLeft() const;
    QString progressText() const { return m_progressText; }
    QString incompleteText() const { return m_incompleteText; }
    QString ledgerFolder() const { return m_ledgerFolder; }
    QString folder() const { return m_folder; }
    bool downloadingNew() const { return m_newRun.active; }
    int newSessionsLeft() const;
    int ledgerRevision() const { return m_ledgerRevision; }

    // The file a session is saved as (the one rule, with the logger's device name).
    Q_INVOKABLE QString sessionFileName(RemoteFilesystemSession *session) const;
    // Starts downloading a listed session; saveAs empty keeps it in the log only, else it is saved
    // under the first free name derived from saveAs (its folder made when missing), unless a file
    // of that name family holds the same bytes already (Outcome_Identical: nothing written). The
    // name is chosen and the file written under the folder's lock, so that savers at the same time
    // (the round's loggers, another program) never take the same free name. A download to a file
    // continues what a cut one of the same session of the same logger kept beside it. False when
    // it cannot start (no session, or no filesystem attached).
    Q_INVOKABLE bool download(RemoteFilesystemSession *session, const QString &saveAs = QString());
    // Every listed session this logger's ledger has not recorded, one after the other, into folder
    // (each named by the one rule). newSessionSaved/newSessionFailed follow each, then
    // newSessionsFinished. False when it cannot start (not listed yet, no ledger, a run going).
    Q_INVOKABLE bool downloadNew(const QString &folder);
    // For the session list: {savedAs (the file the ledger recorded; empty when not saved),
    // sizeText ("~19.1 KiB" while not saved, the saved file's exact size after), revolutions
    // (-1 until known), incomplete ("Incomplete: N of M sectors" when a cut download waits in
    // folder; empty otherwise)}.
    Q_INVOKABLE QVariantMap sessionMarks(RemoteFilesystemSession *session) const;
    // Stops a running download or scan (and a downloadNew run); the logger stays quiet.
    Q_INVOKABLE void cancel();
    // The end of the workflow: cancels and gives the logger back. Final.
    Q_INVOKABLE void release();

    // Saved downloads are recorded here (not owned; null: none). A record that cannot be written
    // is reported in the outcome.
    void setLedger(DownloadLedger *ledger);
    // The ledger in use: the one set, else this logger's own (read when the logger is known);
    // null before that.
    DownloadLedger *ledger() const;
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
    void setLedgerFolder(const QString &folder);
    void setFolder(const QString &folder);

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
    void incompleteTextChanged();
    void ledgerChanged();
    void folderChanged();
    void downloadingNewChanged();
    // During downloadNew: a session saved (or found identical to its saved file), and one that
    // failed (message as downloadFinished has it; a cut one is tried again later).
    void newSessionSaved(quint32 sessionIndex, const QString &path, bool identical);
    void newSessionFailed(quint32 sessionIndex, SessionTransfer::Outcome outcome, const QString &message);
    // The run's end: the saved files, and one line per session that failed ("session N: why");
    // complete is false when it was cancelled or released before the last one.
    void newSessionsFinished(const QStringList &saved, const QStringList &failures, bool complete);

private:
    void onConnectionStateChanged();
    void onStatusChanged(RemoteFileSystem::Status status);
    void onDownloaderFinished(bool success, const QString &error);
    void finishDownload(Outcome outcome, const QString &error);
    void fillMetaData(const RemoteFilesystemSession &session);
    void setScanFinished(bool finished);
    void updateProgressText();
    void attach(bool attached);
    void keepPartial();
    void setIncompleteText(const QString &text);
    // The first file of target's name family (target, "target (2)", ...) that holds exactly bytes.
    static QString identicalFile(const QString &target, const QByteArray &bytes);
    void loadOwnLedger();
    void nextNewSession();
    void endNewRun(bool complete);
    void onNewRunOutcome(Outcome outcome, const QString &message, const QString &path);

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
    QString m_downloadSerial; // the logger's, when the download began
    qint64 m_sectorsDone = 0;
    qint64 m_sectorsTotal = 0;
    qint64 m_sectorsAtStart = 0; // kept from before, for a resumed download's rate
    QElapsedTimer m_clock;
    QTimer m_progressTimer;
    QString m_progressText;
    // The position of the last kept sector: where a cut download continues.
    quint32 m_pendingNextSector = 0;
    quint32 m_nextSector = 0;
    QString m_incompleteText;
    QString m_ledgerFolder;
    std::unique_ptr<DownloadLedger> m_ownLedger;
    QString m_ownLedgerName;
    int m_ledgerRevision = 0;
    QString m_folder;
    struct NewRun {
        bool active = false;
        bool waitingForList = false; // a cut session: wait until the link is back and listed
        QStringList tried; // ledger keys of the sessions that failed in this run (not tried again)
        QStringList saved;
        QStringList failures;
        QString current; // the ledger key of the session under way
    } m_newRun;
};
