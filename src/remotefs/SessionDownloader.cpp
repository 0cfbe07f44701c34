/*
 * Collects the sectors of one session download into a pulse log and tracks whether a download is
 * running. Starting or resuming first takes shared hold of the session and empties the log, then
 * asks the filesystem service for the sectors. These arrive through signals and are appended in
 * order of arrival until the finish signal clears the running flag. Replacing the service also
 * clears that flag.
 */
#include "SessionDownloader.h"

#include "FilesystemState.h"
#include "FlashDatablock.h"
#include "RemoteFsCategory.h"

#include <QDebug>
#include <QQmlEngine>

SessionDownloader::SessionDownloader(QObject *parent)
    : QObject(parent)
    , m_pulseLog(new PulseLog())
{
    // Keeps the QML engine from garbage collecting the log, which the destructor deletes.
    QQmlEngine::setObjectOwnership(m_pulseLog, QQmlEngine::CppOwnership);
}

SessionDownloader::~SessionDownloader()
{
    // Disconnected first, because the sector slot writes to the log deleted below.
    for (const auto &c : m_connections)
        QObject::disconnect(c);
    delete m_pulseLog;
}

bool SessionDownloader::downloading() const
{
    return m_downloading && m_remoteFileSystem
        && m_remoteFileSystem->status() == RemoteFileSystem::BusyDownloading;
}

void SessionDownloader::setRemoteFileSystem(RemoteFileSystem *remoteFileSystem)
{
    for (const auto &c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    m_remoteFileSystem = remoteFileSystem;
    if (remoteFileSystem) {
        m_connections << connect(remoteFileSystem, &RemoteFileSystem::sessionSectorDownloaded, this,
            &SessionDownloader::onSessionSectorDownloaded);
        m_connections << connect(remoteFileSystem, &RemoteFileSystem::sessionDownloadFinished, this,
            &SessionDownloader::onSessionDownloadFinished);
        m_connections << connect(remoteFileSystem, &RemoteFileSystem::statusChanged, this,
            &SessionDownloader::onRemoteStatusChanged);
        m_connections << connect(
            remoteFileSystem, &QObject::destroyed, this, [this] { setRemoteFileSystem(nullptr); });
    }
    // Results of the former service can no longer arrive, so the running state is ended here,
    // without a sessionDownloadFinished.
    if (m_downloading) {
        m_downloading = false;
        emit downloadingChanged(false);
    }
}

void SessionDownloader::beginDownload(RemoteFilesystemSession *session)
{
    qCDebug(lcRemoteFs) << "SessionDownloader::beginDownload"
                        << (session ? qint64(session->sessionIndex()) : qint64(-1))
                        << "remoteFs:" << m_remoteFileSystem;
    if (!holdForDownload(session))
        return;
    m_remoteFileSystem->downloadSession(session);
    markDownloading();
}

void SessionDownloader::resumeDownload(
    RemoteFilesystemSession *session, quint32 fromSector, const QByteArray &keptBlocks)
{
    if (!holdForDownload(session))
        return;
    if (session->filetype() == SessionSlot::FiletypeRawLog) {
        const int size = int(FlashDatablock::PayloadSize);
        // Only whole payloads are replayed: two and a half payloads of kept bytes give two blocks,
        // and the rest is left out. The change signal follows once, after the loop.
        for (int at = 0; at + size <= keptBlocks.size(); at += size)
            m_pulseLog->appendRawDataNoSignal(keptBlocks.mid(at, size));
        emit m_pulseLog->pulseLogChanged();
    }
    // Requested after the replay, so that new sectors land behind the kept blocks.
    m_remoteFileSystem->resumeSessionDownload(session, fromSector);
    markDownloading();
}

RemoteFilesystemSessionPtr SessionDownloader::holdForDownload(RemoteFilesystemSession *session)
{
    if (!m_remoteFileSystem || !session)
        return nullptr;
    // Yields null for a session not owned by a shared pointer; the previous session and log then
    // stay untouched.
    const RemoteFilesystemSessionPtr held = session->weak_from_this().lock();
    if (!held)
        return nullptr;
    m_session = held;
    m_pulseLog->clear();
    return held;
}

void SessionDownloader::markDownloading()
{
    // Starting again while a download runs emits no second change signal.
    if (!m_downloading) {
        m_downloading = true;
        emit downloadingChanged(true);
    }
}

void SessionDownloader::cancelDownload()
{
    // The flag stays set here; the finish report clears it.
    if (m_downloading && m_remoteFileSystem
        && m_remoteFileSystem->status() == RemoteFileSystem::BusyDownloading)
        m_remoteFileSystem->cancelOperation();
}

void SessionDownloader::onSessionSectorDownloaded(QByteArray sectorBytes)
{
    if (m_session && m_session->filetype() == SessionSlot::FiletypeRawLog)
        m_pulseLog->appendRawData(sectorBytes);
}

void SessionDownloader::onSessionDownloadFinished(bool success, QString error)
{
    // Cleared before the finish is announced, so a listener that starts another download from that
    // signal does not have its flag reset afterwards.
    if (m_downloading) {
        m_downloading = false;
        emit downloadingChanged(false);
    }
    emit sessionDownloadFinished(success, error);
}

void SessionDownloader::onRemoteStatusChanged(RemoteFileSystem::Status) { }
