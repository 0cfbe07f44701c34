#pragma once

// The flash work of RemoteFileSystem, on its worker thread: mount (state export and import), the
// session scan with the times lookup, and session downloads, each blocking on sector reads.
//
//   setVantrelFirmware(link): new filesystem object, state export requested -> mountFinished
//   onScanRequested:          scanStarted, scanFoundSession..., metaScanStarted, scanFinished
//   onSessionDownloadRequested: sessionSectorDownloaded..., sessionDownloadFinished
// Requests run one after the other in the order they arrive. onCancelOperationRequested runs on
// the caller's thread: it sets the cancel flag and wakes a blocked read.

#include "RemoteFilesystemSession.h"
#include "RemoteFlashAdapter.h"
#include "SessionCatalogue.h"
#include "SharedTypes.h"
#include "SpiFlashFilesystem.h"
#include "VantrelFirmware.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class QThread;

struct KeptFlashSectors;

class RemoteFileSystemImpl : public QObject {
    Q_OBJECT

public:
    using Filesystem = SpiFlashFilesystem<TC58CYG1S3HxAIDetail::EccParameters, RemoteFlashAdapter>;
    // A download asks for the sectors of this many pages ahead of the one it reads, so the line
    // stays busy while a lost answer is waited for.
    static constexpr uint32_t DownloadReadAheadPages = 4;
    static constexpr uint32_t SectorsPerPage = TC58CYG1S3HxAIDetail::EccParameters::SectorsPerPage;

    // Found sessions are handed to sessionThread (the thread of the object that lists them).
    // kept: where the sectors of a mount ended by a lost link wait for the next worker (shared by
    // the workers of one filesystem service, one after the other); may be null.
    explicit RemoteFileSystemImpl(QThread *sessionThread, std::shared_ptr<KeptFlashSectors> kept = nullptr);
    // Called on the owner's thread while the worker thread runs: stops the current job and
    // detaches from the link on the worker thread before the object goes.
    ~RemoteFileSystemImpl() override;

    // The newest download asked for; an older one still running stops at its next step and
    // whatever it still reports is tagged with its own id. Any thread.
    void noteDownloadRequested(quint32 downloadId) { m_latestDownload = downloadId; }

public slots:
    void setVantrelFirmware(VantrelFirmware *remoteQuorvex);
    void onScanRequested();
    void onSessionDownloadRequested(RemoteFilesystemSessionPtr session, quint32 downloadId);
    // The same from sector fromSector on (a download cut earlier, whose blocks before it are kept).
    void onSessionResumeRequested(RemoteFilesystemSessionPtr session, quint32 fromSector, quint32 downloadId);
    void onCancelOperationRequested();

signals:
    void mountFinished(bool success, QString error);
    void scanStarted();
    void metaScanStarted();
    void scanFoundSession(RemoteFilesystemSessionPtr session);
    void scanFinished(bool success);
    void sessionSectorDownloaded(QByteArray sectorBytes, quint32 downloadId);
    // Sent just before each sector: the sector a download would resume from after it.
    void sessionDownloadPosition(quint32 nextSector, quint32 downloadId);
    void sessionDownloadFinished(bool success, QString error, quint32 downloadId);

private slots:
    void remoteExportFinished(uint16_t requestId, bool mounted, QByteArray exportBytes);
    // An expired, cancelled or refused state request ends the mount as failed.
    void statePacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);

private:
    void runDownload(const RemoteFilesystemSessionPtr &session, quint32 fromSector, quint32 downloadId);
    void setPendingStateRequest(uint16_t requestId, quint32 mountGeneration, const QString &loggerId);
    static QString unreachableEndMessage(uint32_t endSector);
    // Cross-thread access to the filesystem object (the cancel) goes through this lock.
    template <typename Fn> void withFilesystem(Fn &&fn)
    {
        std::lock_guard<std::mutex> lock(m_filesystemMutex);
        if (m_filesystem)
            fn(*m_filesystem);
    }

    QThread *m_sessionThread;
    VantrelFirmware *m_link = nullptr;
    std::mutex m_filesystemMutex;
    std::unique_ptr<Filesystem> m_filesystem;
    SessionCatalogue m_catalogue;
    uint16_t m_pendingStateRequest = 0;
    // The logger (its unique id) and filesystem state the current mount was made with; when the
    // link goes, the sectors it read are kept with them. A later mount of the same logger whose
    // state is the same byte for byte starts with those sectors: nothing was written in between
    // (a programmed sector does not change until its block is erased, and any write or erase
    // moves the state), so a download continued after a replug is not preceded by reading the
    // session's chain again.
    QString m_pendingLoggerId;
    QString m_mountLoggerId;
    QByteArray m_mountState;
    std::shared_ptr<KeptFlashSectors> m_kept;
    quint32 m_mountGeneration = 0;
    std::atomic<bool> m_cancelRequested {false};
    // Set when the worker goes with its link (the logger unplugged, the link replaced): a download
    // stopped by that was not cancelled by anyone.
    std::atomic<bool> m_linkGone {false};
    std::atomic<quint32> m_latestDownload {0};
    QMetaObject::Connection m_exportConnection;
    QMetaObject::Connection m_stateOutcomeConnection;
};

// The sectors a mount read, kept when its link went, with the logger (unique id) and filesystem
// state they were read under.
struct KeptFlashSectors {
    std::mutex mutex;
    QString loggerId;
    QByteArray state;
    std::map<uint32_t, RemoteFileSystemImpl::Filesystem::Sector> sectors;
};
