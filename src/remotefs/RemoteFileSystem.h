#pragma once

// The logger's flash filesystem for the UI: mounts it over the link, lists its sessions and
// downloads one sector by sector, all on its own worker thread (this QThread), reporting progress
// through `status`.
//
//   Unmounted -(link attached)-> BusyMounting -(mount ok / failed)-> Mounted / Errored
//   Mounted -(beginScanningSessions)-> BusyScanning -(meta scan)-> BusyScanningMeta -> Mounted
//   any -(downloadSession)-> BusyDownloading -(finished ok / failed)-> Mounted / Unmounted
//   cancelOperation: BusyMounting -> Unmounted; the other busy states -> Mounted
// Link detached or destroyed: Unmounted.

#include "RemoteFilesystemSession.h"
#include "SharedTypes.h"

#include <QList>
#include <QThread>

#include <memory>
#include <QVariantList>

class RemoteFileSystemImpl;
struct KeptFlashSectors;
class VantrelFirmware;

class RemoteFileSystem : public QThread {
    Q_OBJECT
    Q_PROPERTY(VantrelFirmware *remoteQuorvex READ remoteQuorvex WRITE setVantrelFirmware NOTIFY
            remoteQuorvexChanged)
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(quint32 sessionDownloading READ sessionDownloading NOTIFY sessionDownloadingChanged)

public:
    enum Status {
        Unmounted = 0,
        Mounted = 1,
        BusyMounting = 2,
        BusyScanning = 3,
        BusyScanningMeta = 4,
        BusyDownloading = 5,
        Errored = 6,
    };
    Q_ENUM(Status)

    explicit RemoteFileSystem(QObject *parent = nullptr);
    ~RemoteFileSystem() override;

    VantrelFirmware *remoteQuorvex() const { return m_remoteQuorvex; }
    QVariantList sessions() const;
    const QList<RemoteFilesystemSessionPtr> &sessionList() const { return m_sessions; }
    Status status() const { return m_status; }
    quint32 sessionDownloading() const { return m_sessionDownloading; }
    bool hasWorker() const { return m_worker != nullptr; }

public slots:
    // Every call rebuilds the worker, even for the same link.
    void setVantrelFirmware(VantrelFirmware *remoteQuorvex);
    void beginScanningSessions();
    void downloadSession(RemoteFilesystemSession *session);
    // Downloads a session from sector fromSector on (where a cut download stopped, as
    // sessionDownloadPosition reported it).
    void resumeSessionDownload(RemoteFilesystemSession *session, quint32 fromSector);
    void cancelOperation();

signals:
    void statusChanged(RemoteFileSystem::Status status);
    void remoteQuorvexChanged(VantrelFirmware *remoteQuorvex);
    void sessionIndexingFinished(bool success);
    void sessionsChanged();
    void sessionDownloadingChanged(quint32 sessionDownloading);
    void sessionSectorDownloaded(QByteArray sectorBytes);
    // Before each sector of the running download: the sector to resume from once it is kept.
    void sessionDownloadPosition(quint32 nextSector);
    void sessionDownloadFinished(bool success, QString error);

    // Towards the worker.
    void scanRequested();
    void sessionDownloadRequested(RemoteFilesystemSessionPtr session, quint32 downloadId);
    void sessionResumeRequested(RemoteFilesystemSessionPtr session, quint32 fromSector, quint32 downloadId);
    void cancelOperationRequested();

private:
    void setStatus(Status status);
    void deleteWorker();
    void releaseSessions();
    // The steps both kinds of download share; null when the session is not a listed one.
    RemoteFilesystemSessionPtr startDownload(RemoteFilesystemSession *session);

    Status m_status = Unmounted;
    VantrelFirmware *m_remoteQuorvex = nullptr;
    RemoteFileSystemImpl *m_worker = nullptr;
    // What a mount cut by a lost link read, for the next mount of the same, unchanged flash.
    std::shared_ptr<KeptFlashSectors> m_keptSectors;
    QMetaObject::Connection m_linkDestroyed;
    QList<RemoteFilesystemSessionPtr> m_sessions;
    QList<RemoteFilesystemSessionPtr> m_previousSessions;
    quint32 m_sessionDownloading = 0;
    // Numbers the downloads asked for; only the newest one's sectors and end are passed on.
    quint32 m_downloadId = 0;
    // Numbers the workers; results of one that has been replaced are stale.
    quint32 m_workerGeneration = 0;
};
