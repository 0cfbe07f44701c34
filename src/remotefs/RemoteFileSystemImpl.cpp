#include "RemoteFileSystemImpl.h"

#include "RemoteFsCategory.h"
#include "VantrelFirmware.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <vector>

RemoteFileSystemImpl::RemoteFileSystemImpl(QThread *sessionThread, std::shared_ptr<KeptFlashSectors> kept)
    : m_sessionThread(sessionThread)
    , m_catalogue(&m_cancelRequested)
    , m_kept(std::move(kept))
{
    m_catalogue.setListedHandler([this](const RemoteFilesystemSessionPtr &session) {
        session->moveToThread(m_sessionThread);
        emit scanFoundSession(session);
    });
}

RemoteFileSystemImpl::~RemoteFileSystemImpl()
{
    m_linkGone = true;
    m_cancelRequested = true;
    // Detach the reader first so that the rest of the current job fails fast instead of sending
    // further requests to a link that may be going away.
    withFilesystem([](Filesystem &fs) {
        fs.setRemote(nullptr);
        fs.abortPendingRead(uint16_t(Network::ReadStatus::NotMounted));
    });
    // The rest runs on the worker thread once its current job (shortened by the cancel) is done,
    // so the filesystem object goes on the thread it lives on.
    auto detach = [this] {
        setVantrelFirmware(nullptr);
        m_catalogue.clear();
        std::unique_ptr<Filesystem> last;
        std::lock_guard<std::mutex> lock(m_filesystemMutex);
        last.swap(m_filesystem);
    };
    if (thread() != QThread::currentThread() && thread()->isRunning())
        QMetaObject::invokeMethod(this, detach, Qt::BlockingQueuedConnection);
    else
        detach();
}

void RemoteFileSystemImpl::setVantrelFirmware(VantrelFirmware *remoteQuorvex)
{
    auto fresh = std::make_unique<Filesystem>();
    std::unique_ptr<Filesystem> previous;
    {
        std::lock_guard<std::mutex> lock(m_filesystemMutex);
        previous = std::move(m_filesystem);
        m_filesystem = std::move(fresh);
    }
    if (previous && m_kept && !m_mountState.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_kept->mutex);
        m_kept->loggerId = m_mountLoggerId;
        m_kept->state = m_mountState;
        m_kept->sectors = previous->takeCache();
    }
    m_mountLoggerId.clear();
    m_mountState.clear();
    previous.reset(); // detaches from its link, wakes a waiting read

    ++m_mountGeneration;
    m_pendingStateRequest = 0;
    if (m_link) {
        QObject::disconnect(m_exportConnection);
        disconnect(m_link, nullptr, this, nullptr);
        withFilesystem(
            [](Filesystem &fs) { fs.abortPendingRead(uint16_t(Network::ReadStatus::NotMounted)); });
    }
    m_link = remoteQuorvex;
    if (!m_link)
        return;

    m_exportConnection = connect(m_link, &VantrelFirmware::recvGetFileSystemStateResult, this,
        &RemoteFileSystemImpl::remoteExportFinished, Qt::QueuedConnection);
    // Without an answer the mount would wait for ever; until it ends, the request's outcome is watched.
    m_stateOutcomeConnection = connect(m_link, &VantrelFirmware::packetFinished, this,
        &RemoteFileSystemImpl::statePacketFinished, Qt::QueuedConnection);
    withFilesystem([this](Filesystem &fs) { fs.setRemote(m_link); });

    // The request is made on the link's thread and its id sent back here, without this thread
    // waiting for that one (which may itself be waiting for this one while it tears us down).
    VantrelFirmware *link = m_link;
    const QPointer<RemoteFileSystemImpl> self(this);
    const quint32 generation = m_mountGeneration;
    QMetaObject::invokeMethod(
        link,
        [link, self, generation] {
            const uint16_t id = link->sendGetFileSystemState();
            const QString loggerId = link->uniqueId();
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, id, generation, loggerId] { self->setPendingStateRequest(id, generation, loggerId); },
                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RemoteFileSystemImpl::setPendingStateRequest(uint16_t requestId, quint32 mountGeneration, const QString &loggerId)
{
    if (mountGeneration != m_mountGeneration)
        return;
    m_pendingStateRequest = requestId;
    m_pendingLoggerId = loggerId;
}

void RemoteFileSystemImpl::remoteExportFinished(uint16_t requestId, bool, QByteArray exportBytes)
{
    if (requestId == 0 || requestId != m_pendingStateRequest)
        return;
    std::pair<uint32_t, QString> result {0, QString()};
    if (m_filesystem)
        result = m_filesystem->importState(
            reinterpret_cast<const uint8_t *>(exportBytes.constData()), size_t(exportBytes.size()));
    m_pendingStateRequest = 0;
    QObject::disconnect(m_stateOutcomeConnection);
    const bool mounted = result.first == ExportedState::Mounted;
    if (mounted && m_filesystem && !m_pendingLoggerId.isEmpty()) {
        m_mountLoggerId = m_pendingLoggerId;
        m_mountState = exportBytes;
    }
    if (m_kept) {
        std::lock_guard<std::mutex> lock(m_kept->mutex);
        if (mounted && m_filesystem && !m_kept->sectors.empty() && m_kept->loggerId == m_pendingLoggerId
            && m_kept->state == exportBytes) {
            qCDebug(lcRemoteFs).noquote().nospace() << "Same logger, flash unchanged: " << m_kept->sectors.size()
                                                    << " sectors kept from the last mount";
            m_filesystem->seedCache(std::move(m_kept->sectors));
        }
        m_kept->sectors.clear();
        m_kept->loggerId.clear();
        m_kept->state.clear();
    }
    emit mountFinished(mounted, result.second);
}

void RemoteFileSystemImpl::statePacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome)
{
    // A handled request is followed by its result, which ends the mount.
    if (requestId == 0 || requestId != m_pendingStateRequest || outcome == VantrelFirmware::PacketOutcome_Handled)
        return;
    qCDebug(lcRemoteFs).noquote().nospace()
        << "Filesystem state request failed [requestId:" << requestId << " outcome:" << int(outcome) << "]";
    m_pendingStateRequest = 0;
    QObject::disconnect(m_stateOutcomeConnection);
    emit mountFinished(false, QStringLiteral("The logger did not answer the filesystem state request"));
}

void RemoteFileSystemImpl::onScanRequested()
{
    m_cancelRequested = false;
    m_catalogue.clear();
    emit scanStarted();
    if (!m_filesystem) {
        emit metaScanStarted();
        emit scanFinished(false);
        return;
    }
    Filesystem &fs = *m_filesystem;
    const int r = fs.scanSessions(m_catalogue, false);
    emit metaScanStarted();
    const auto &entries = m_catalogue.entries();
    // The times are looked up on each session's first and last page, in this order: known now, so
    // they are asked for ahead (a lookup that has to read further reads on by itself).
    std::vector<uint32_t> pages;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const CatalogueEntry &e = it->second;
        if (e.slot.filetype != SessionSlot::FiletypeRawLog || e.startSector < 0 || !e.session)
            continue;
        pages.push_back(uint32_t(e.startSector) / SectorsPerPage);
        pages.push_back(e.endSector / SectorsPerPage);
    }
    fs.readPagesAhead(pages);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const CatalogueEntry &e = it->second;
        if (e.slot.filetype != SessionSlot::FiletypeRawLog || e.startSector < 0 || !e.session)
            continue;
        const SessionSpan span = e.span(it->first);
        const RemoteFilesystemSessionPtr session = e.session;
        const QDateTime start = fs.findSessionStartTime(span, m_cancelRequested);
        QMetaObject::invokeMethod(
            session.get(), [session, start] { session->setStartTime(start); }, Qt::QueuedConnection);
        const QDateTime end = fs.findSessionEndTime(span, m_cancelRequested);
        QMetaObject::invokeMethod(
            session.get(), [session, end] { session->setEndTime(end); }, Qt::QueuedConnection);
    }
    // A cancel that ended a waiting read makes that read fail; the scan was stopped, not failed.
    emit scanFinished(r == 0 || m_cancelRequested);
}

QString RemoteFileSystemImpl::unreachableEndMessage(uint32_t endSector)
{
    return QStringLiteral("Session end (sector %1) cannot be reached on the flash; the filesystem state is damaged")
        .arg(endSector);
}

void RemoteFileSystemImpl::onSessionDownloadRequested(RemoteFilesystemSessionPtr session, quint32 downloadId)
{
    if (session)
        runDownload(session, session->startAddress(), downloadId);
    else
        m_cancelRequested = false;
}

void RemoteFileSystemImpl::onSessionResumeRequested(
    RemoteFilesystemSessionPtr session, quint32 fromSector, quint32 downloadId)
{
    if (session)
        runDownload(session, fromSector, downloadId);
    else
        m_cancelRequested = false;
}

void RemoteFileSystemImpl::runDownload(
    const RemoteFilesystemSessionPtr &session, quint32 fromSector, quint32 downloadId)
{
    m_cancelRequested = false;
    if (!session)
        return;
    DatablockCursor cursor {session->sessionIndex(), fromSector, session->endAddress()};
    cursor.readAheadPages = DownloadReadAheadPages;
    // A session whose end no walk can meet (a damaged state record) would be read round and round.
    if (m_filesystem && m_filesystem->isMounted() && !m_filesystem->isReachable(cursor.stop)) {
        emit sessionDownloadFinished(false, unreachableEndMessage(cursor.stop), downloadId);
        return;
    }
    // A download superseded by a newer request stops quietly: its sectors would only be dropped.
    while (!m_cancelRequested && downloadId == m_latestDownload) {
        const uint8_t *block = nullptr;
        const DatablockStep step = m_filesystem ? m_filesystem->nextDatablock(cursor, &block) : StepError;
        switch (step) {
        case StepFound:
            emit sessionDownloadPosition(cursor.cursor, downloadId);
            emit sessionSectorDownloaded(
                QByteArray(reinterpret_cast<const char *>(block), int(FlashDatablock::PayloadSize)),
                downloadId);
            break;
        case StepEnd:
            emit sessionDownloadFinished(true, QString(), downloadId);
            return;
        case StepError: {
            QString error;
            if (m_linkGone)
                error = QStringLiteral("Session download stopped: the connection to the logger was lost");
            else if (m_cancelRequested)
                error = QStringLiteral("Session download cancelled");
            else if (m_filesystem->isLapComplete(cursor))
                error = unreachableEndMessage(cursor.stop);
            else
                error = QStringLiteral("Hardware/Connection error during session download");
            emit sessionDownloadFinished(false, error, downloadId);
            return;
        }
        case StepSkipped:
        case StepPageDone:
            break;
        }
    }
}

void RemoteFileSystemImpl::onCancelOperationRequested()
{
    m_cancelRequested = true;
    withFilesystem([](Filesystem &fs) { fs.abortPendingRead(uint16_t(Network::ReadStatus::NotMounted)); });
}
