/*
 * Keeps the status and session list for the UI while a worker object does the blocking work on the
 * thread this class runs. Requests go to the worker as signals, and its results return through
 * queued lambdas on the thread this object lives in. Attaching a link builds and connects a
 * worker, then the final change signal hands it the link. Queued results can outlive what asked
 * for them, so one counter per worker and one per download filter out stale ones. A scan starts
 * only from Mounted, while a download can be asked for during a scan.
 */
#include "RemoteFileSystem.h"

#include "RemoteFileSystemImpl.h"
#include "RemoteFsCategory.h"
#include "RemoteFsMetaTypes.h"
#include "VantrelFirmware.h"

#include <QDebug>
#include <QQmlEngine>

RemoteFileSystem::RemoteFileSystem(QObject *parent)
    : QThread(parent)
{
    registerRemoteFsMetaTypes();
}

RemoteFileSystem::~RemoteFileSystem()
{
    // Detaching deletes the worker first; then the event loop is told to end and waited for,
    // because a QThread must not be destroyed while running.
    setVantrelFirmware(nullptr);
    quit();
    wait();
    m_sessions.clear();
    m_previousSessions.clear();
}

QVariantList RemoteFileSystem::sessions() const
{
    QVariantList list;
    list.reserve(m_sessions.size());
    // The list carries raw pointers that own nothing: an entry lives only as long as some shared
    // pointer, such as the one in m_sessions, holds it.
    for (const RemoteFilesystemSessionPtr &s : m_sessions)
        list << QVariant::fromValue(static_cast<QObject *>(s.get()));
    return list;
}

void RemoteFileSystem::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RemoteFileSystem::deleteWorker()
{
    // The member is cleared before the delete, so hasWorker() and the result filters never see a
    // half-destroyed worker.
    RemoteFileSystemImpl *worker = m_worker;
    m_worker = nullptr;
    delete worker;
}

void RemoteFileSystem::releaseSessions()
{
    m_sessions.clear();
    emit sessionsChanged();
}

void RemoteFileSystem::setVantrelFirmware(VantrelFirmware *remoteQuorvex)
{
    if (m_remoteQuorvex) {
        // Without this, the old link's later destruction would tear down the worker built for the
        // new one.
        QObject::disconnect(m_linkDestroyed);
        deleteWorker();
        setStatus(Unmounted);
    }
    if (!m_sessions.isEmpty())
        releaseSessions();
    m_remoteQuorvex = remoteQuorvex;
    if (remoteQuorvex) {
        // The thread is started once and keeps running across links; its event loop delivers the
        // queued requests below.
        if (!isRunning())
            start(QThread::InheritPriority);
        setStatus(BusyMounting);
        if (!m_keptSectors)
            m_keptSectors = std::make_shared<KeptFlashSectors>();
        // Built without a parent, since Qt refuses to move an object that has one to another
        // thread. thread() is where this object lives, not the worker thread.
        auto *worker = new RemoteFileSystemImpl(thread(), m_keptSectors);
        worker->moveToThread(this);
        m_worker = worker;

        connect(this, &RemoteFileSystem::remoteQuorvexChanged, worker,
            &RemoteFileSystemImpl::setVantrelFirmware, Qt::QueuedConnection);
        connect(this, &RemoteFileSystem::scanRequested, worker, &RemoteFileSystemImpl::onScanRequested,
            Qt::QueuedConnection);
        connect(this, &RemoteFileSystem::sessionDownloadRequested, worker,
            &RemoteFileSystemImpl::onSessionDownloadRequested, Qt::QueuedConnection);
        connect(this, &RemoteFileSystem::sessionResumeRequested, worker,
            &RemoteFileSystemImpl::onSessionResumeRequested, Qt::QueuedConnection);
        // Direct, so the slot runs in the caller's thread: a queued cancel would wait until the
        // operation it should stop had returned to the event loop.
        connect(this, &RemoteFileSystem::cancelOperationRequested, worker,
            &RemoteFileSystemImpl::onCancelOperationRequested, Qt::DirectConnection);
        m_linkDestroyed = connect(remoteQuorvex, &QObject::destroyed, this, [this] {
            m_remoteQuorvex = nullptr;
            emit remoteQuorvexChanged(nullptr);
            deleteWorker();
            setStatus(Unmounted);
        });
        // A worker that has been replaced (the link went, or another came) may still have results
        // on their way here. They belong to a mount that no longer exists: they must not mark this
        // one mounted or scanned. A download's end is still told, but changes no status.
        // Counted, not compared by address: a new worker may be built where a deleted one was.
        const quint32 generation = ++m_workerGeneration;
        // Both tests are needed: after a detach the counter still matches but m_worker is null;
        // after a replacement m_worker is set but a result of worker 1 fails against counter 2.
        auto current = [this, generation] { return m_worker && generation == m_workerGeneration; };
        connect(
            worker, &RemoteFileSystemImpl::mountFinished, this,
            [this, current](bool success, const QString &error) {
                if (!current())
                    return;
                qCDebug(lcRemoteFs) << "Mount finished" << success << error;
                setStatus(success ? Mounted : Errored);
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::scanFoundSession, this,
            [this, current](const RemoteFilesystemSessionPtr &session) {
                if (!session || !current())
                    return;
                // Shared pointers own the sessions; the QML engine must not garbage-collect them.
                QQmlEngine::setObjectOwnership(session.get(), QQmlEngine::CppOwnership);
                m_sessions.append(session);
                emit sessionsChanged();
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::scanStarted, this,
            [this, current] {
                if (current())
                    releaseSessions();
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::metaScanStarted, this,
            [this, current] {
                // A download asked for meanwhile keeps its state: it runs once the scan is done.
                if (current() && m_status == BusyScanning)
                    setStatus(BusyScanningMeta);
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::scanFinished, this,
            [this, current](bool success) {
                if (!current())
                    return;
                // Emitted before the status changes, so a handler may start a download here and
                // the check below then leaves BusyDownloading alone.
                emit sessionIndexingFinished(success);
                // A download asked for while the list was filling waits behind the scan and is still
                // to come: it is not ended by the scan's end.
                if (m_status != BusyDownloading)
                    setStatus(success ? Mounted : Unmounted);
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::sessionDownloadFinished, this,
            [this, current](bool success, const QString &error, quint32 downloadId) {
                if (downloadId != m_downloadId)
                    return; // superseded by a newer download
                if (!success)
                    qCDebug(lcRemoteFs).noquote() << "Session download error:" << error;
                if (current())
                    setStatus(success ? Mounted : Unmounted);
                emit sessionDownloadFinished(success, error);
            },
            Qt::QueuedConnection);
        // Filtered by download number only: sectors already on their way from a replaced worker
        // still belong to the newest download and are passed on.
        connect(
            worker, &RemoteFileSystemImpl::sessionSectorDownloaded, this,
            [this](const QByteArray &sectorBytes, quint32 downloadId) {
                if (downloadId == m_downloadId)
                    emit sessionSectorDownloaded(sectorBytes);
            },
            Qt::QueuedConnection);
        connect(
            worker, &RemoteFileSystemImpl::sessionDownloadPosition, this,
            [this](quint32 nextSector, quint32 downloadId) {
                if (downloadId == m_downloadId)
                    emit sessionDownloadPosition(nextSector);
            },
            Qt::QueuedConnection);
    }
    // Must follow the connections above, because this emission is what gives the new worker its
    // link.
    emit remoteQuorvexChanged(remoteQuorvex);
}

void RemoteFileSystem::beginScanningSessions()
{
    qCDebug(lcRemoteFs) << "RemoteFileSystem::beginScanningSessions()";
    if (m_status != Mounted)
        return;
    // The last list stays alive for one more scan, so pointers views still hold remain valid; the
    // list before it is dropped.
    m_sessions.swap(m_previousSessions);
    m_sessions.clear();
    emit sessionsChanged();
    setStatus(BusyScanning);
    emit scanRequested();
}

RemoteFilesystemSessionPtr RemoteFileSystem::startDownload(RemoteFilesystemSession *session)
{
    // Turns the caller's raw pointer into a shared one, which travels in the queued request and
    // keeps the session alive even if the list is cleared meanwhile.
    const RemoteFilesystemSessionPtr held = session ? session->weak_from_this().lock() : nullptr;
    if (!held)
        return nullptr; // only sessions listed by a scan can be downloaded
    m_sessionDownloading = session->sessionIndex();
    emit sessionDownloadingChanged(m_sessionDownloading);
    setStatus(BusyDownloading);
    // From here on, results of earlier downloads are dropped: with 4 running, this makes it 5, and
    // sectors tagged 4 no longer match.
    ++m_downloadId;
    if (m_worker)
        m_worker->noteDownloadRequested(m_downloadId);
    return held;
}

void RemoteFileSystem::downloadSession(RemoteFilesystemSession *session)
{
    // qint64 holds every quint32 index as well as -1, so a null session cannot be mistaken for a
    // real one in the log.
    qCDebug(lcRemoteFs) << "Download session" << (session ? qint64(session->sessionIndex()) : qint64(-1));
    if (const RemoteFilesystemSessionPtr held = startDownload(session))
        emit sessionDownloadRequested(held, m_downloadId);
}

void RemoteFileSystem::resumeSessionDownload(RemoteFilesystemSession *session, quint32 fromSector)
{
    qCDebug(lcRemoteFs).nospace() << "Resume session download [session:"
                                  << (session ? qint64(session->sessionIndex()) : qint64(-1))
                                  << " fromSector:" << fromSector << "]";
    if (const RemoteFilesystemSessionPtr held = startDownload(session))
        emit sessionResumeRequested(held, fromSector, m_downloadId);
}

void RemoteFileSystem::cancelOperation()
{
    // Sent in every state, even when the switch below leaves the status unchanged.
    emit cancelOperationRequested();
    switch (m_status) {
    case BusyMounting:
        setStatus(Unmounted);
        break;
    case BusyScanning:
    case BusyScanningMeta:
    case BusyDownloading:
        setStatus(Mounted);
        break;
    default:
        break;
    }
}
