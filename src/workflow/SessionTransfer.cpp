/*
 * Takes a logger's sessions from a ready link to saved files and gives the logger back afterwards.
 * A ready link is quieted and mounted, mounting starts a listing, and a listed session can then be
 * downloaded. Success, failure, cancel and a lost link all meet in finishDownload(), which saves
 * the log or keeps the part that arrived, and updates the ledger. m_inFlight decides who ends a
 * download: the first to do so clears it, and later signals find nothing to do. A run over all new
 * sessions repeats this one session at a time, choosing the next from the ledger. Release is
 * final: no scan or download is started after it.
 */
#include "SessionTransfer.h"

#include "DownloadLedger.h"
#include "FileNames.h"
#include "FilesystemState.h"
#include "FlashDatablock.h"
#include "PartialDownload.h"
#include "TransferProgress.h"
#include "RemoteFilesystemSession.h"
#include "RemoteFsCategory.h"
#include "VantrelFirmware.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>

namespace {

// A list that is empty or too short, as without firmware, gives an empty text instead of an access
// past its end.
QString variableText(const QVariantList &list, int index)
{
    return index < list.size() ? list[index].value<Network::uint256_t>().toText() : QString();
}

} // namespace

SessionTransfer::SessionTransfer(QObject *parent)
    : QObject(parent)
    , m_fs(new RemoteFileSystem(this))
    , m_downloader(new SessionDownloader(this))
{
    qRegisterMetaType<SessionTransfer::Outcome>("SessionTransfer::Outcome");
    // Has to come before the connections below. Qt calls slots in the order they were connected,
    // and the sector handler further down relies on the downloader having stored the sector
    // already.
    m_downloader->setRemoteFileSystem(m_fs);
    connect(m_fs, &RemoteFileSystem::statusChanged, this, &SessionTransfer::onStatusChanged);
    // The scan counts as finished even when it failed, but a waiting run goes on only after a good
    // one. The timer lets the other receivers of this signal finish first.
    connect(m_fs, &RemoteFileSystem::sessionIndexingFinished, this, [this](bool ok) {
        setScanFinished(true);
        // A downloadNew run that lost its link goes on once the logger is listed again.
        if (ok && m_newRun.active && m_newRun.waitingForList)
            QTimer::singleShot(0, this, &SessionTransfer::nextNewSession);
    });
    // Only noted as pending here, and taken over once the sector itself is reported. A cut between
    // the two signals therefore cannot record a position beyond the bytes that were kept.
    connect(m_fs, &RemoteFileSystem::sessionDownloadPosition, this,
        [this](quint32 nextSector) { m_pendingNextSector = nextSector; });
    connect(m_fs, &RemoteFileSystem::sessionSectorDownloaded, this, [this] {
        if (!m_inFlight)
            return;
        // The downloader has appended this sector (it was connected first): from here on a cut
        // download continues after it.
        m_nextSector = m_pendingNextSector;
        ++m_sectorsDone;
        // The count moves with every sector; the text is redrawn by the timer.
        emit progressChanged();
    });
    connect(m_downloader, &SessionDownloader::sessionDownloadFinished, this,
        &SessionTransfer::onDownloaderFinished);
    connect(m_downloader, &SessionDownloader::downloadingChanged, this, &SessionTransfer::downloadingChanged);
    connect(&m_quiet, &LoggerQuiet::quietFinished, this, &SessionTransfer::loggerQuieted);
    m_progressTimer.setInterval(500);
    connect(&m_progressTimer, &QTimer::timeout, this, &SessionTransfer::updateProgressText);
    // Closing the window and a termination signal both end the event loop; the logger is given
    // back while the link still runs.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { restoreAndWait(3000); });
}

SessionTransfer::~SessionTransfer()
{
    // Release comes first because it can still end a download and start the restore, which need
    // the objects deleted below. These are deleted by hand, the downloader before the filesystem
    // it works on: as QObject children they would go only after this class's own members were
    // gone.
    release();
    m_quiet.setFirmware(nullptr);
    delete m_downloader;
    delete m_fs;
}

// The old link is taken from the filesystem before the pointer changes. The state handler is
// called by hand at the end because a firmware that is already ready may send no further state
// change.
void SessionTransfer::setFirmware(VantrelFirmware *firmware)
{
    if (firmware == m_firmware)
        return;
    disconnect(m_stateConnection);
    if (m_firmware)
        attach(false);
    m_firmware = firmware;
    m_quiet.setFirmware(firmware);
    if (firmware)
        m_stateConnection = connect(firmware, &VantrelFirmware::connectionStateChanged, this,
            &SessionTransfer::onConnectionStateChanged);
    emit firmwareChanged();
    onConnectionStateChanged();
}

void SessionTransfer::setRescanAfterDownload(bool rescan)
{
    if (rescan == m_rescanAfterDownload)
        return;
    m_rescanAfterDownload = rescan;
    emit rescanAfterDownloadChanged();
}

bool SessionTransfer::downloading() const
{
    // The downloader's flag can stay set after a cancel that ends without a finished signal; the
    // filesystem's status tells.
    return m_inFlight && m_fs->status() == RemoteFileSystem::BusyDownloading && m_downloader->downloading();
}

// Does nothing when the filesystem already has the wanted link, so repeated state changes neither
// quiet the logger again nor mount it twice. A new link is quieted before the filesystem gets it;
// false hands over a null link.
void SessionTransfer::attach(bool attached)
{
    VantrelFirmware *link = attached ? m_firmware.data() : nullptr;
    if (m_fs->remoteQuorvex() == link)
        return;
    if (link)
        m_quiet.quiet();
    m_fs->setVantrelFirmware(link);
}

void SessionTransfer::onConnectionStateChanged()
{
    const bool ready = m_firmware && m_firmware->connectionState() == VantrelFirmware::ConnectionState_Ready;
    // Ended before attach() takes the link away, so the loss is recorded as Incomplete and the
    // arrived blocks are kept. Any report that the detaching brings then finds m_inFlight false.
    if (!ready && m_inFlight)
        finishDownload(Outcome_Incomplete, QString());
    // Loaded before the mount, so the ledger is in place when the sessions are listed.
    if (ready)
        loadOwnLedger();
    // A link that is back after a loss is quieted and mounted again, unless the workflow is over.
    attach(ready && !m_released);
}

void SessionTransfer::onStatusChanged(RemoteFileSystem::Status status)
{
    emit downloadingChanged();
    if (status == RemoteFileSystem::Mounted) {
        if (m_inFlight) {
            // A finished download reports its end right after this; one cancelled without a
            // finished signal is seen here.
            QTimer::singleShot(0, this, [this] {
                if (m_inFlight && m_fs->status() == RemoteFileSystem::Mounted)
                    finishDownload(Outcome_Cancelled, QString());
            });
        } else if (!m_scanFinished && !m_released) {
            // m_scanFinished keeps a mount whose sessions are already listed from being scanned
            // again.
            m_fs->beginScanningSessions();
        }
    } else if (status == RemoteFileSystem::Unmounted || status == RemoteFileSystem::Errored) {
        // The list belongs to the mount that is gone; clearing the flag makes the next mount list
        // the sessions again.
        setScanFinished(false);
    }
}

void SessionTransfer::setScanFinished(bool finished)
{
    if (finished == m_scanFinished)
        return;
    m_scanFinished = finished;
    emit scanFinishedChanged();
}

QString SessionTransfer::sessionFileName(RemoteFilesystemSession *session) const
{
    if (!session)
        return QString();
    return FileNames::sessionFileName(m_firmware ? m_firmware->deviceName() : QString(), session->sessionIndex(),
        session->filename(), session->filetype());
}

// Without firmware both lists stay empty and the serial and device name become empty texts. The
// job name comes from the session, not from the logger's variables.
void SessionTransfer::fillMetaData(const RemoteFilesystemSession &session)
{
    QVariantList serial;
    QVariantList names;
    if (m_firmware) {
        serial = m_firmware->permanents256();
        names = m_firmware->persistents256();
    }
    pulseLog()->setMetaData(QVariantMap {
        {QStringLiteral("Logger Serial"), variableText(serial, int(Network::PermanentName256::SerialNumber))},
        {QStringLiteral("Logger Device Name"),
            variableText(names, int(Network::PersistentName256::DeviceName_UserString))},
        {QStringLiteral("Logger Job Name"), session.filename()}});
}

bool SessionTransfer::download(RemoteFilesystemSession *session, const QString &saveAs)
{
    // Turns the raw pointer into a shared one, so the session outlives a list that is rebuilt
    // during the download. A session no shared pointer owns is refused here, before any state has
    // changed.
    const RemoteFilesystemSessionPtr held = session ? session->weak_from_this().lock() : nullptr;
    if (!held || !m_fs->remoteQuorvex() || m_released)
        return false;
    // Set first: the cancel below ends a scan, and a mounted filesystem must not start another.
    m_inFlight = true;
    m_cancelled = false;
    m_session = held;
    m_saveAs = saveAs;
    m_fs->cancelOperation();
    fillMetaData(*held);
    m_sectorsDone = 0;
    m_sectorsTotal = TransferProgress::sessionSectorCount(double(held->filesize()));
    // Both positions start together at the session's first address, so nothing left over from the
    // previous download can end up in a record.
    m_nextSector = m_pendingNextSector = held->startAddress();
    setIncompleteText(QString());
    // What a cut download of this session of this logger to this file kept is taken up again.
    // Taken now: a link that goes away clears what the logger told about itself.
    m_downloadSerial = m_firmware ? ledgerName(*m_firmware) : QString();
    PartialDownload part;
    QByteArray kept;
    // Continuing needs a target file, a raw log and a record that matches in serial, session key
    // and end address. If one of these fails, or the kept blocks cannot be read, kept stays empty
    // and the download starts from the beginning.
    if (!saveAs.isEmpty() && held->filetype() == SessionSlot::FiletypeRawLog && part.load(saveAs)
        && part.isFor(m_downloadSerial, ledgerKey(*held), held->endAddress()))
        kept = part.keptBlocks(saveAs);
    // Kept blocks count as done in "N of M", but sectorsPerSecond() subtracts them, since they
    // cost no time in this download.
    m_sectorsAtStart = kept.isEmpty() ? 0 : part.blocks;
    m_sectorsDone = m_sectorsAtStart;
    m_clock.start();
    m_progressText = TransferProgress::text(m_sectorsDone, m_sectorsTotal, 0);
    if (kept.isEmpty()) {
        m_downloader->beginDownload(held.get());
    } else {
        qCDebug(lcRemoteFs).noquote().nospace()
            << "Resuming a cut download [session:" << held->sessionIndex() << " kept:" << part.blocks
            << " fromSector:" << part.nextSector << "]";
        // Moved to the recorded sector before the resume, so a second cut before any new sector
        // arrives writes the same position again.
        m_nextSector = m_pendingNextSector = part.nextSector;
        m_downloader->resumeDownload(held.get(), part.nextSector, kept);
    }
    m_progressTimer.start();
    emit progressChanged();
    emit downloadingChanged();
    return true;
}

// The run is ended first, so the outcome of the cancelled download no longer reaches
// onNewRunOutcome() and no next session is picked. m_cancelled is set before the downloader is
// told, as its finished signal may come during that call. The last step also stops a scan when no
// download is running.
void SessionTransfer::cancel()
{
    if (m_newRun.active)
        endNewRun(false);
    if (m_inFlight) {
        m_cancelled = true;
        m_downloader->cancelDownload();
    }
    m_fs->cancelOperation();
}

void SessionTransfer::release()
{
    // Set before the cancel, so that nothing the cancel sets off starts a new scan.
    if (!m_released) {
        m_released = true;
        emit releasedChanged();
    }
    cancel();
    // Covers a cancel that brought no finished signal: the download is closed here and its blocks
    // are kept, instead of staying in flight for good.
    if (m_inFlight)
        finishDownload(Outcome_Cancelled, QString());
    // A restore already under way is left alone, which makes repeated calls harmless.
    if (m_quiet.holdsLogger() && m_quiet.state() != LoggerQuiet::State_Restoring)
        m_quiet.restore();
}

bool SessionTransfer::restoreAndWait(int timeoutMs)
{
    // Read before release(), which starts the restore. A logger that was never held needs no
    // waiting and counts as success.
    const bool held = m_quiet.holdsLogger();
    release();
    if (!held)
        return true;
    if (m_quiet.state() != LoggerQuiet::State_Restoring)
        return false; // the link is not ready: nothing can be sent now
    bool done = false;
    bool ok = false;
    // A local event loop keeps the link's signals coming while this function blocks. It ends with
    // the restore's result or after timeoutMs; on a timeout ok is still false, and that is what
    // the caller gets.
    QEventLoop loop;
    const QMetaObject::Connection c = connect(&m_quiet, &LoggerQuiet::restoreFinished, &loop, [&](bool result) {
        done = true;
        ok = result;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    disconnect(c);
    return ok;
}

void SessionTransfer::onDownloaderFinished(bool success, const QString &error)
{
    // A lost link or a release may have closed this download already; a second end would report it
    // twice.
    if (!m_inFlight)
        return;
    // The order of the tests matters. A cancel stays Cancelled even if the link dropped as well,
    // and Failed is left for errors on a link that is still ready.
    if (success)
        finishDownload(m_saveAs.isEmpty() ? Outcome_Opened : Outcome_Saved, QString());
    else if (m_cancelled)
        finishDownload(Outcome_Cancelled, error);
    else if (!m_firmware || m_firmware->connectionState() != VantrelFirmware::ConnectionState_Ready)
        finishDownload(Outcome_Incomplete, error);
    else
        finishDownload(Outcome_Failed, error);
}

void SessionTransfer::finishDownload(Outcome outcome, const QString &error)
{
    // Cleared first, so that signals sent from here on, and slots that call back, see no running
    // download.
    m_inFlight = false;
    m_progressTimer.stop();
    m_progressText.clear();
    QString message = error;
    // Stays -1 for a failed, incomplete or cancelled download, becomes 0 for a log that was only
    // opened and 1 for one that is on disk.
    int positivity = -1;
    QString path;
    QString ledgerError;
    if (outcome == Outcome_Saved) {
        const QByteArray bytes = pulseLog()->rawFileBytes();
        // Choosing the name and writing the file is one step for every saver of this folder (the
        // round's other loggers, another program): two loggers' sessions of one name never take
        // the same free name.
        QDir().mkpath(QFileInfo(m_saveAs).absolutePath());
        // The mutex orders the threads of this program and the lock file orders separate programs.
        // Both are held to the end of this branch, so the search for an identical file, the choice
        // of a free name and the write are not interleaved with another saver holding them.
        static QMutex folderMutex;
        const QMutexLocker inProcess(&folderMutex);
        QLockFile folderLock(QFileInfo(m_saveAs).absoluteDir().filePath(QStringLiteral(".vantrel-save.lock")));
        folderLock.setStaleLockTime(30000);
        if (!folderLock.tryLock(10000))
            qCWarning(lcRemoteFs).noquote() << "Saving without the folder's lock:" << m_saveAs;
        // An empty log is never called identical; it goes on to the branch below, where it ends as
        // SaveFailed without being written.
        const QString identical = bytes.isEmpty() ? QString() : identicalFile(m_saveAs, bytes);
        bool saved = false;
        if (!identical.isEmpty()) {
            outcome = Outcome_Identical;
            path = identical;
            saved = true;
            message = QStringLiteral("Already saved, identical: %1 (nothing written)").arg(path);
            positivity = 1;
        } else {
            path = FileNames::findUnusedFileName(m_saveAs);
            saved = !bytes.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath())
                && pulseLog()->saveRaw(path);
            if (saved) {
                message = QStringLiteral("Log saved successfully. (%1)").arg(path);
                positivity = 1;
            } else {
                outcome = Outcome_SaveFailed;
                message = QStringLiteral("Error writing log file to disk! (%1)").arg(path);
            }
        }
        // Only a file known to be on disk removes the kept part, so after a failed write an
        // earlier .part is still there. An identical file is entered in the ledger too, so the
        // session stops counting as new. A ledger that cannot be saved leaves the outcome as it is
        // and is reported separately.
        if (saved) {
            PartialDownload::remove(m_saveAs);
            if (DownloadLedger *l = ledger()) {
                l->record(ledgerKey(*m_session), path, pulseLog()->totalPulseCount(), bytes.size());
                if (!l->save())
                    ledgerError = l->errorString();
                ++m_ledgerRevision;
                emit ledgerChanged();
            }
        }
    } else if (outcome == Outcome_Opened) {
        positivity = 0;
    } else if (outcome == Outcome_Incomplete) {
        // What arrived is not saved as the session, and not mistaken for the whole of it; a
        // download to a file keeps it beside the file, to be continued.
        message
            = QStringLiteral("Session %1 download incomplete: the connection to the logger was lost after "
                             "%2 of about %3 sectors")
                  .arg(m_session ? m_session->sessionIndex() : 0)
                  .arg(m_sectorsDone)
                  .arg(std::max(m_sectorsTotal, m_sectorsDone));
        keepPartial();
    } else if (outcome == Outcome_Cancelled) {
        keepPartial();
    }
    emit progressChanged();
    emit downloadingChanged();
    emit downloadFinished(outcome, positivity, message, path, ledgerError);
    // Within a run onNewRunOutcome() decides what comes next, and the rescan waits for
    // endNewRun(). Rescanning after each session would rebuild the list while the run is working
    // through it.
    if (m_newRun.active && !m_newRun.current.isEmpty())
        onNewRunOutcome(outcome, message, path);
    else if (m_rescanAfterDownload && !m_released)
        m_fs->beginScanningSessions();
}

// Keeps a part only when there is a target file, a known serial and at least one payload's worth
// of data. The serial is the one noted when the download began, as the firmware may be gone by
// now.
void SessionTransfer::keepPartial()
{
    const QByteArray &raw = pulseLog()->rawData();
    if (m_saveAs.isEmpty() || !m_session || m_downloadSerial.isEmpty()
        || raw.size() < int(FlashDatablock::PayloadSize))
        return;
    PartialDownload part;
    part.serialNumber = m_downloadSerial;
    part.sessionKey = ledgerKey(*m_session);
    part.endAddress = m_session->endAddress();
    // The sector after the last one stored, which is what lets resumed data join the kept bytes
    // without a gap or a repeat.
    part.nextSector = m_nextSector;
    // The total is estimated from the file size and can fall short: with 105 sectors done of an
    // estimated 100, 105 is recorded, so the text never shows more done than there is.
    part.sectorsTotal = std::max(m_sectorsTotal, m_sectorsDone);
    QString error;
    // The folder is made at the first save; a download cut before it needs it now.
    QDir().mkpath(QFileInfo(m_saveAs).absolutePath());
    if (part.save(m_saveAs, raw, &error))
        setIncompleteText(part.incompleteText());
    else
        qCWarning(lcRemoteFs).noquote() << "Cut download not kept:" << error;
}

void SessionTransfer::setIncompleteText(const QString &text)
{
    if (text == m_incompleteText)
        return;
    m_incompleteText = text;
    emit incompleteTextChanged();
}

// Tries the numbered names from k = 1 up to the first that does not exist. If the first two exist
// and the third does not, at most two files are read. The size is compared first, which spares
// reading files that cannot match; one that cannot be opened is passed over like one that differs.
QString SessionTransfer::identicalFile(const QString &target, const QByteArray &bytes)
{
    for (qint64 k = 1;; ++k) {
        const QString candidate = FileNames::numberedFileName(target, k);
        const QFileInfo info(candidate);
        if (!info.exists())
            return QString();
        if (info.size() != bytes.size())
            continue;
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return candidate;
    }
}

void SessionTransfer::setLedger(DownloadLedger *ledger)
{
    m_ledger = ledger;
    ++m_ledgerRevision;
    emit ledgerChanged();
}

// A ledger set from outside goes before the one loaded here. The result may be null, so callers
// have to check it.
DownloadLedger *SessionTransfer::ledger() const
{
    return m_ledger ? m_ledger : m_ownLedger.get();
}

void SessionTransfer::setLedgerFolder(const QString &folder)
{
    if (folder == m_ledgerFolder)
        return;
    m_ledgerFolder = folder;
    // Dropped before the reload because loadOwnLedger() keeps a ledger whose name is unchanged,
    // and that one would still belong to the old folder. Without a ready link there is no ledger
    // until the logger connects.
    m_ownLedger.reset();
    m_ownLedgerName.clear();
    loadOwnLedger();
    ++m_ledgerRevision;
    emit ledgerChanged();
}

void SessionTransfer::setFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

void SessionTransfer::loadOwnLedger()
{
    if (m_ledger || !m_firmware || m_firmware->connectionState() != VantrelFirmware::ConnectionState_Ready)
        return;
    const QString name = ledgerName(*m_firmware);
    // The same logger coming back keeps its loaded ledger. After a failed load m_ownLedger is
    // null, so the next call tries again even though the name is the same.
    if (name.isEmpty() || (m_ownLedger && name == m_ownLedgerName))
        return;
    auto fresh = std::make_unique<DownloadLedger>(name, m_ledgerFolder);
    // A damaged ledger is not used: downloadNew would fetch everything again and then overwrite it.
    if (!fresh->load()) {
        qCWarning(lcRemoteFs).noquote() << "Download ledger not used:" << fresh->errorString();
        fresh.reset();
    }
    m_ownLedger = std::move(fresh);
    m_ownLedgerName = name;
    ++m_ledgerRevision;
    emit ledgerChanged();
}

QVariantMap SessionTransfer::sessionMarks(RemoteFilesystemSession *session) const
{
    if (!session)
        return QVariantMap();
    const DownloadLedger *l = ledger();
    const QJsonObject entry = l ? l->entry(ledgerKey(*session)) : QJsonObject();
    const QString savedAs = entry.value(QStringLiteral("file")).toString();
    // -1 stands for an unknown size. If the saved file still exists, its present size replaces the
    // recorded one; with neither, the text below falls back to the session's listed size, marked
    // "~".
    qint64 bytes = qint64(entry.value(QStringLiteral("bytes")).toDouble(-1));
    if (!savedAs.isEmpty() && QFileInfo::exists(savedAs))
        bytes = QFileInfo(savedAs).size();
    QString incomplete;
    if (savedAs.isEmpty() && !m_folder.isEmpty() && m_firmware) {
        // Has to be the same path nextNewSession() downloads to, or a kept part would not be
        // found. It is looked for only while the ledger names no saved file.
        const QString target = QDir(m_folder).absoluteFilePath(sessionFileName(session));
        PartialDownload part;
        if (part.load(target)
            && part.isFor(ledgerName(*m_firmware), ledgerKey(*session), session->endAddress()))
            incomplete = part.incompleteText();
    }
    return QVariantMap {{QStringLiteral("savedAs"), savedAs},
        {QStringLiteral("sizeText"),
            savedAs.isEmpty() || bytes < 0 ? QStringLiteral("~") + TransferProgress::sizeText(double(session->filesize()))
                                           : TransferProgress::sizeText(double(bytes))},
        {QStringLiteral("revolutions"), entry.value(QStringLiteral("revolutions")).toDouble(-1)},
        {QStringLiteral("incomplete"), incomplete}};
}

bool SessionTransfer::downloadNew(const QString &folder)
{
    // A finished scan is required because an unlisted logger would look like one with nothing new,
    // and the run would end as complete at once. With a list and nothing new, newSessionsFinished
    // is sent before this function returns true.
    if (m_newRun.active || m_released || m_inFlight || !ledger() || !m_scanFinished || !m_fs->remoteQuorvex())
        return false;
    setFolder(folder);
    m_newRun = NewRun();
    m_newRun.active = true;
    emit downloadingNewChanged();
    nextNewSession();
    return true;
}

int SessionTransfer::newSessionsLeft() const
{
    if (!m_newRun.active || !ledger())
        return 0;
    int left = 0;
    // The session being downloaded still counts, since it enters the ledger only once it is saved.
    // Sessions that failed in this run do not.
    for (const RemoteFilesystemSessionPtr &s : sessionsNotIn(*ledger()))
        left += !m_newRun.tried.contains(ledgerKey(*s));
    return left;
}

void SessionTransfer::nextNewSession()
{
    if (!m_newRun.active || m_inFlight)
        return;
    if (m_newRun.waitingForList && !m_scanFinished)
        return; // taken up again when the logger is listed
    m_newRun.waitingForList = false;
    if (!ledger() || !m_fs->remoteQuorvex()) {
        m_newRun.waitingForList = true;
        return;
    }
    // The choice is made anew on each call: finishDownload() has put a saved session in the ledger
    // by now, so it drops out by itself, while failed ones are held back by tried. The list holds
    // shared pointers, which keep the sessions alive while download() cancels other work.
    for (const RemoteFilesystemSessionPtr &s : sessionsNotIn(*ledger())) {
        const QString key = ledgerKey(*s);
        if (m_newRun.tried.contains(key))
            continue;
        // Set before the download starts, because finishDownload() passes an outcome to the run
        // only when current is not empty.
        m_newRun.current = key;
        emit downloadingNewChanged();
        if (download(s.get(), QDir(m_folder).absoluteFilePath(sessionFileName(s.get()))))
            return;
        // A refused download is not counted as a failure; the run waits for the next good listing
        // and tries the session again.
        m_newRun.current.clear();
        m_newRun.waitingForList = true;
        return;
    }
    endNewRun(true);
}

void SessionTransfer::onNewRunOutcome(Outcome outcome, const QString &message, const QString &path)
{
    const quint32 index = m_session ? m_session->sessionIndex() : 0;
    const QString key = m_newRun.current;
    m_newRun.current.clear();
    switch (outcome) {
    case Outcome_Saved:
    case Outcome_Identical:
        m_newRun.saved << path;
        emit newSessionSaved(index, path, outcome == Outcome_Identical);
        break;
    case Outcome_Incomplete:
        // Kept beside its file; taken up again (and continued) once the logger is back and listed.
        emit newSessionFailed(index, outcome, message);
        // The key is not added to tried, so the same session is chosen again. Clearing the scan
        // flag below holds the run until a fresh listing has arrived.
        m_newRun.waitingForList = true;
        setScanFinished(false);
        return;
    case Outcome_Cancelled:
        endNewRun(false);
        return;
    default:
        // One bad session never costs the others: it is reported and passed over in this run.
        m_newRun.tried << key;
        m_newRun.failures << QStringLiteral("session %1: %2").arg(index).arg(message);
        emit newSessionFailed(index, outcome, message);
        break;
    }
    emit downloadingNewChanged();
    // Started from the event loop, so that finishDownload(), which called this, has returned
    // before the next download() sets the shared state again.
    QTimer::singleShot(0, this, &SessionTransfer::nextNewSession);
}

void SessionTransfer::endNewRun(bool complete)
{
    if (!m_newRun.active)
        return;
    // Copied and reset before the signals go out, so a slot sees no active run and can start
    // another. The rescan put off during the run happens here, and only on a mounted filesystem.
    const NewRun run = m_newRun;
    m_newRun = NewRun();
    emit downloadingNewChanged();
    emit newSessionsFinished(run.saved, run.failures, complete);
    if (m_rescanAfterDownload && !m_released && m_fs->status() == RemoteFileSystem::Mounted)
        m_fs->beginScanningSessions();
}

double SessionTransfer::sectorsPerSecond() const
{
    const double elapsed = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0;
    // No rate is given in the first half second, when it would jump about. With 300 sectors kept
    // and 400 done after 10 s, 100 were fetched and the rate is 10 per second.
    return elapsed >= 0.5 ? double(m_sectorsDone - m_sectorsAtStart) / elapsed : 0.0;
}

// -1 means no estimate yet. At 10 sectors per second with 400 of 1000 done, 60 s are left; a total
// estimated too low gives 0 instead of a negative time.
double SessionTransfer::secondsLeft() const
{
    const double rate = sectorsPerSecond();
    if (rate <= 0.0)
        return -1.0;
    return double(std::max<qint64>(0, m_sectorsTotal - m_sectorsDone)) / rate;
}

void SessionTransfer::updateProgressText()
{
    m_progressText = TransferProgress::text(
        m_sectorsDone, m_sectorsTotal, m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0);
    emit progressChanged();
}

// The ledger, the partial record and the run's tried list all compare this key, so changing how it
// is built would make saved sessions look new and kept parts foreign. A session without a valid
// start time uses -1.
QString SessionTransfer::ledgerKey(const RemoteFilesystemSession &s)
{
    return DownloadLedger::sessionKey(
        s.sessionIndex(), s.startAddress(), s.startTime().isValid() ? s.startTime().toMSecsSinceEpoch() : -1);
}

// Falls back to the unique id when the logger gives no serial. The result names the ledger and
// marks kept parts, so it has to stay the same from visit to visit.
QString SessionTransfer::ledgerName(const VantrelFirmware &firmware)
{
    const QString serial = variableText(firmware.permanents256(), int(Network::PermanentName256::SerialNumber));
    return serial.isEmpty() ? firmware.uniqueId() : serial;
}

// Keeps the order of the filesystem's list, which is therefore the order a run downloads in.
QList<RemoteFilesystemSessionPtr> SessionTransfer::sessionsNotIn(const DownloadLedger &ledger) const
{
    QList<RemoteFilesystemSessionPtr> chosen;
    for (const RemoteFilesystemSessionPtr &s : m_fs->sessionList()) {
        if (!ledger.contains(ledgerKey(*s)))
            chosen << s;
    }
    return chosen;
}
