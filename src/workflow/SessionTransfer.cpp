#include "SessionTransfer.h"

#include "DownloadLedger.h"
#include "FileNames.h"
#include "TransferProgress.h"
#include "RemoteFilesystemSession.h"
#include "VantrelFirmware.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

namespace {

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
    m_downloader->setRemoteFileSystem(m_fs);
    connect(m_fs, &RemoteFileSystem::statusChanged, this, &SessionTransfer::onStatusChanged);
    connect(m_fs, &RemoteFileSystem::sessionIndexingFinished, this, [this] { setScanFinished(true); });
    connect(m_fs, &RemoteFileSystem::sessionSectorDownloaded, this, [this] {
        if (!m_inFlight)
            return;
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
    release();
    m_quiet.setFirmware(nullptr);
    delete m_downloader;
    delete m_fs;
}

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
    if (!ready && m_inFlight)
        finishDownload(Outcome_Incomplete, QString());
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
            m_fs->beginScanningSessions();
        }
    } else if (status == RemoteFileSystem::Unmounted || status == RemoteFileSystem::Errored) {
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
    m_clock.start();
    m_progressText = TransferProgress::text(0, m_sectorsTotal, 0);
    m_downloader->beginDownload(held.get());
    m_progressTimer.start();
    emit progressChanged();
    emit downloadingChanged();
    return true;
}

void SessionTransfer::cancel()
{
    if (m_inFlight) {
        m_cancelled = true;
        m_downloader->cancelDownload();
    }
    m_fs->cancelOperation();
}

void SessionTransfer::release()
{
    if (!m_released) {
        m_released = true;
        emit releasedChanged();
    }
    cancel();
    if (m_inFlight)
        finishDownload(Outcome_Cancelled, QString());
    if (m_quiet.holdsLogger() && m_quiet.state() != LoggerQuiet::State_Restoring)
        m_quiet.restore();
}

bool SessionTransfer::restoreAndWait(int timeoutMs)
{
    const bool held = m_quiet.holdsLogger();
    release();
    if (!held)
        return true;
    if (m_quiet.state() != LoggerQuiet::State_Restoring)
        return false; // the link is not ready: nothing can be sent now
    bool done = false;
    bool ok = false;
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
    if (!m_inFlight)
        return;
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
    m_inFlight = false;
    m_progressTimer.stop();
    m_progressText.clear();
    QString message = error;
    int positivity = -1;
    QString path;
    QString ledgerError;
    if (outcome == Outcome_Saved) {
        path = FileNames::findUnusedFileName(m_saveAs);
        const bool saved = QDir().mkpath(QFileInfo(path).absolutePath()) && pulseLog()->saveRaw(path);
        if (saved) {
            message = QStringLiteral("Log saved successfully. (%1)").arg(path);
            positivity = 1;
        } else {
            outcome = Outcome_SaveFailed;
            message = QStringLiteral("Error writing log file to disk! (%1)").arg(path);
        }
        if (saved && m_ledger) {
            m_ledger->record(ledgerKey(*m_session), path);
            if (!m_ledger->save())
                ledgerError = m_ledger->errorString();
        }
    } else if (outcome == Outcome_Opened) {
        positivity = 0;
    } else if (outcome == Outcome_Incomplete) {
        // What arrived stays in the log; it is not saved, and not mistaken for the whole session.
        message = QStringLiteral("Session %1 download incomplete: the connection to the logger was lost after "
                                 "%2 of about %3 sectors")
                      .arg(m_session ? m_session->sessionIndex() : 0)
                      .arg(m_sectorsDone)
                      .arg(std::max(m_sectorsTotal, m_sectorsDone));
    }
    emit progressChanged();
    emit downloadingChanged();
    emit downloadFinished(outcome, positivity, message, path, ledgerError);
    if (m_rescanAfterDownload && !m_released)
        m_fs->beginScanningSessions();
}

double SessionTransfer::sectorsPerSecond() const
{
    const double elapsed = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0;
    return elapsed >= 0.5 ? double(m_sectorsDone) / elapsed : 0.0;
}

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

QString SessionTransfer::ledgerKey(const RemoteFilesystemSession &s)
{
    return DownloadLedger::sessionKey(
        s.sessionIndex(), s.startAddress(), s.startTime().isValid() ? s.startTime().toMSecsSinceEpoch() : -1);
}

QString SessionTransfer::ledgerName(const VantrelFirmware &firmware)
{
    const QString serial = variableText(firmware.permanents256(), int(Network::PermanentName256::SerialNumber));
    return serial.isEmpty() ? firmware.uniqueId() : serial;
}

QList<RemoteFilesystemSessionPtr> SessionTransfer::sessionsNotIn(const DownloadLedger &ledger) const
{
    QList<RemoteFilesystemSessionPtr> chosen;
    for (const RemoteFilesystemSessionPtr &s : m_fs->sessionList()) {
        if (!ledger.contains(ledgerKey(*s)))
            chosen << s;
    }
    return chosen;
}
