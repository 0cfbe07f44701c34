#pragma once

// Turns one session on the logger into a revolution log: asks the RemoteFileSystem for it and
// appends every downloaded sector payload to its own PulseLog, which the viewer shows as it fills.
// Idle -> beginDownload -> downloading (log emptied, filling) -> finished or detached -> idle.

#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "SharedTypes.h"

#include <QObject>
#include <QPointer>

class SessionDownloader : public QObject {
    Q_OBJECT
    Q_PROPERTY(RemoteFileSystem *remoteFileSystem READ remoteFileSystem WRITE setRemoteFileSystem)
    Q_PROPERTY(PulseLog *pulseLog READ pulseLog CONSTANT)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)

public:
    explicit SessionDownloader(QObject *parent = nullptr);
    ~SessionDownloader() override;

    RemoteFileSystem *remoteFileSystem() const { return m_remoteFileSystem; }
    PulseLog *pulseLog() const { return m_pulseLog; }
    bool downloading() const;

public slots:
    void setRemoteFileSystem(RemoteFileSystem *remoteFileSystem);
    void beginDownload(RemoteFilesystemSession *session);
    // Continues a cut download: the log starts with the blocks kept from before (whole 520-byte
    // payloads) and the rest is read from sector fromSector on.
    void resumeDownload(RemoteFilesystemSession *session, quint32 fromSector, const QByteArray &keptBlocks);
    void cancelDownload();

signals:
    void downloadingChanged(bool downloading);
    void sessionDownloadFinished(bool success, QString error);

private slots:
    void onSessionSectorDownloaded(QByteArray sectorBytes);
    void onSessionDownloadFinished(bool success, QString error);
    void onRemoteStatusChanged(RemoteFileSystem::Status status);

private:
    RemoteFilesystemSessionPtr holdForDownload(RemoteFilesystemSession *session);
    void markDownloading();

    RemoteFileSystem *m_remoteFileSystem = nullptr;
    QList<QMetaObject::Connection> m_connections;
    RemoteFilesystemSessionPtr m_session;
    PulseLog *m_pulseLog;
    bool m_downloading = false;
};
