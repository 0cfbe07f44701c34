/*
 * Requests a session from the file system service and collects its sectors in a log owned here.
 * beginDownload() keeps the session, empties the log and starts the transfer; sector signals then
 * fill the log until the finished signal resets the flag and is passed on. These signals arrive
 * over connections made by setRemoteFileSystem(), so a service must be set first.
 */
#include "SessionDownloader.h"

#include "FilesystemState.h"
#include "RemoteFsCategory.h"

#include <QDebug>
#include <QQmlEngine>

SessionDownloader::SessionDownloader(QObject *parent)
    : QObject(parent)
    , m_pulseLog(new PulseLog())
{
    // The log has no parent and is deleted in the destructor, so the QML engine must not
    // garbage-collect it.
    QQmlEngine::setObjectOwnership(m_pulseLog, QQmlEngine::CppOwnership);
}

SessionDownloader::~SessionDownloader()
{
    for (const auto &c : m_connections)
        QObject::disconnect(c);
    delete m_pulseLog;
}

bool SessionDownloader::downloading() const
{
    // The service may be busy with a download started elsewhere, so its status counts only
    // together with the own flag.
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
        // Detaching on destruction keeps the raw service pointer from dangling.
        m_connections << connect(
            remoteFileSystem, &QObject::destroyed, this, [this] { setRemoteFileSystem(nullptr); });
    }
    // The old service's finished signal can no longer arrive, so the flag is reset here;
    // sessionDownloadFinished is not emitted.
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
    if (!m_remoteFileSystem || !session)
        return;
    // Turns the raw pointer into a shared reference that keeps the session alive; a session not
    // held by a shared pointer yields null and is ignored.
    const RemoteFilesystemSessionPtr held = session->weak_from_this().lock();
    if (!held)
        return;
    m_session = held;
    m_pulseLog->clear();
    m_remoteFileSystem->downloadSession(session);
    if (!m_downloading) {
        m_downloading = true;
        emit downloadingChanged(true);
    }
}

void SessionDownloader::cancelDownload()
{
    // Only asks the service to stop; the flag stays set until the finished signal or a detach.
    if (m_downloading && m_remoteFileSystem
        && m_remoteFileSystem->status() == RemoteFileSystem::BusyDownloading)
        m_remoteFileSystem->cancelOperation();
}

void SessionDownloader::onSessionSectorDownloaded(QByteArray sectorBytes)
{
    // Sectors of other file types are not added to the log.
    if (m_session && m_session->filetype() == SessionSlot::FiletypeRawLog)
        m_pulseLog->appendRawData(sectorBytes);
}

void SessionDownloader::onSessionDownloadFinished(bool success, QString error)
{
    // Reset before the signal below, so a handler may start the next download at once.
    if (m_downloading) {
        m_downloading = false;
        emit downloadingChanged(false);
    }
    emit sessionDownloadFinished(success, error);
}

void SessionDownloader::onRemoteStatusChanged(RemoteFileSystem::Status) { }
