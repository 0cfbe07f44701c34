// sessions list, sessions download, sessions erase: the logger's flash through RemoteFileSystem
// and SessionDownloader, as the log index screen uses them.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "DownloadLedger.h"
#include "FileNames.h"
#include "FilesystemState.h"
#include "Interrupt.h"
#include "Listening.h"
#include "LoggerVariable.h"
#include "OptionValues.h"
#include "PacketResponses.h"
#include "ProgressMeter.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "SessionDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace Cli {

namespace {

using Network::TemporaryName16;

// Flash work is slow (every sector is a request) and has no fixed length: each step waits for as
// long as sectors keep arriving, and ends when none has come for --timeout seconds, when the port
// is lost or when Ctrl+C is pressed.

// Stops the logger's flash writes and sample stream while its files are read, and turns both back
// on afterwards, also after a failure or Ctrl+C, as the log index screen does.
class LoggerQuiet {
public:
    LoggerQuiet(Console &console, DeviceConnection &connection)
        : m_console(console)
        , m_connection(connection)
    {
    }
    ~LoggerQuiet() { restore(); }

    bool begin()
    {
        m_active = true;
        return m_connection.writeTemporary(TemporaryName16::RawXyzOutput_Enable, 0)
            && m_connection.writeTemporary(TemporaryName16::FlashLogging_InhibitStorageWrites, 1);
    }

    void restore()
    {
        if (!m_active)
            return;
        m_active = false;
        // With the port gone the failure has been named already; the logger clears both
        // temporaries when its keep-alive runs out (flash writes resume), and the next connection
        // turns the stream on.
        if (!m_connection.portOpen())
            return;
        // Not interruptible: this is what Ctrl+C waits for.
        const bool restored = m_connection.writeTemporary(TemporaryName16::RawXyzOutput_Enable, 1, false)
            && m_connection.writeTemporary(TemporaryName16::FlashLogging_InhibitStorageWrites, 0, false);
        if (!restored)
            m_console.note(
                QStringLiteral("vantrel: could not turn the logger's flash writes and sample stream back "
                               "on; its flash writes resume when its keep-alive runs out"));
    }

private:
    Console &m_console;
    DeviceConnection &m_connection;
    bool m_active = false;
};

// Connects and quiets the logger; on failure reports the cause, sets *code and returns false.
bool openQuiet(CommandContext &ctx, DeviceConnection &c, LoggerQuiet &quiet, int *code)
{
    if (!openDevice(ctx, c, code))
        return false;
    if (!quiet.begin()) {
        *code = ctx.fail(c.errorMessage());
        return false;
    }
    return true;
}

// One line on a terminal that names the phase of a long step, redrawn only when it changes and
// ended when the phase is over.
class PhaseLine {
public:
    explicit PhaseLine(Console &console)
        : m_console(console)
    {
    }
    ~PhaseLine() { m_console.endProgress(); }
    void show(const QString &text)
    {
        if (text == m_shown)
            return;
        m_shown = text;
        m_console.progress(text);
    }

private:
    Console &m_console;
    QString m_shown;
};

// "Scanning sessions: k of n" once the sessions are known and their times are being looked up
// (a session counts when one of its times has arrived), before that the number found.
QString scanPhaseText(const RemoteFileSystem &fs, bool finished)
{
    const QList<RemoteFilesystemSessionPtr> sessions = fs.sessionList();
    if (finished)
        return QStringLiteral("Scanning sessions: %1 of %1").arg(sessions.size());
    if (fs.status() != RemoteFileSystem::BusyScanningMeta)
        return QStringLiteral("Scanning sessions: %1 found").arg(sessions.size());
    const auto timed = std::count_if(sessions.begin(), sessions.end(),
        [](const RemoteFilesystemSessionPtr &s) { return s->startTime().isValid() || s->endTime().isValid(); });
    return QStringLiteral("Scanning sessions: %1 of %2").arg(timed).arg(sessions.size());
}

// Mounts the logger's filesystem and lists its sessions; reports the cause on failure.
bool mountAndScan(CommandContext &ctx, DeviceConnection &c, RemoteFileSystem &fs)
{
    PhaseLine phase(ctx.console);
    phase.show(QStringLiteral("Opening the logger's filesystem\u2026"));
    fs.setVantrelFirmware(&c.firmware());
    // One request: it makes no progress of its own to watch.
    WaitResult r = c.waitWhileProgressing(
        [&fs] {
            return fs.status() == RemoteFileSystem::Mounted || fs.status() == RemoteFileSystem::Errored
                || fs.status() == RemoteFileSystem::Unmounted;
        },
        [] { return qint64(0); }, timeoutMs(ctx));
    if (r != WaitResult::Done) {
        ctx.fail(c.waitFailure(r, QStringLiteral("opening the logger's filesystem")));
        return false;
    }
    if (fs.status() != RemoteFileSystem::Mounted) {
        ctx.fail(QStringLiteral("the logger's filesystem could not be opened (not mounted, or damaged; "
                                "'vantrel sessions erase' creates a new one)"));
        return false;
    }
    bool finished = false;
    bool success = false;
    Listening listening;
    listening.on(&fs, &RemoteFileSystem::sessionIndexingFinished, [&](bool ok) {
        finished = true;
        success = ok;
    });
    fs.beginScanningSessions();
    r = c.waitWhileProgressing(
        [&] {
            phase.show(scanPhaseText(fs, finished));
            return finished;
        },
        [&c, &fs] { return c.flashSectorsRead() + fs.sessionList().size(); }, timeoutMs(ctx));
    listening.stop();
    if (r != WaitResult::Done) {
        fs.cancelOperation();
        ctx.fail(c.waitFailure(r, QStringLiteral("listing the sessions")));
        return false;
    }
    if (!success && !c.portOpen()) {
        ctx.fail(c.waitFailure(WaitResult::PortLost, QStringLiteral("listing the sessions")));
        return false;
    }
    if (!success) {
        ctx.fail(QStringLiteral("reading the logger's flash failed while listing the sessions (logger not "
                                "answering, or a flash error)"));
        return false;
    }
    return true;
}

QString typeName(uint32_t filetype)
{
    return filetype == SessionSlot::FiletypeRawLog ? QStringLiteral("revolutions")
                                                   : QStringLiteral("type %1").arg(filetype);
}

QJsonValue timeValue(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(formatLocal(t)) : QJsonValue();
}

QJsonObject sessionJson(const RemoteFilesystemSession &s, const QString &deviceName)
{
    return QJsonObject {{QStringLiteral("index"), double(s.sessionIndex())},
        {QStringLiteral("name"), s.filename()}, {QStringLiteral("type"), double(s.filetype())},
        {QStringLiteral("size"), double(s.filesize())}, {QStringLiteral("start"), timeValue(s.startTime())},
        {QStringLiteral("end"), timeValue(s.endTime())},
        {QStringLiteral("startAddress"), double(s.startAddress())},
        {QStringLiteral("endAddress"), double(s.endAddress())},
        {QStringLiteral("fileName"),
            FileNames::sessionFileName(deviceName, s.sessionIndex(), s.filename(), s.filetype())}};
}

int runList(CommandContext &ctx)
{
    DeviceConnection c;
    LoggerQuiet quiet(ctx.console, c);
    int code = ExitFailure;
    if (!openQuiet(ctx, c, quiet, &code))
        return code;
    RemoteFileSystem fs;
    if (!mountAndScan(ctx, c, fs))
        return ExitFailure;
    quiet.restore();

    const QString deviceName = c.firmware().deviceName();
    const QList<RemoteFilesystemSessionPtr> sessions = fs.sessionList();
    if (ctx.json()) {
        QJsonArray list;
        for (const auto &s : sessions)
            list.append(sessionJson(*s, deviceName));
        ctx.console.printJson(QJsonObject {{QStringLiteral("serialNumber"), serialNumberText(c.firmware())},
            {QStringLiteral("deviceName"), deviceName}, {QStringLiteral("sessions"), list}});
        return ExitSuccess;
    }
    if (sessions.isEmpty()) {
        ctx.console.print(QStringLiteral("No sessions on the logger."));
        return ExitSuccess;
    }
    ctx.console.print(QStringLiteral("%1  %2  %3  %4  %5  %6")
                          .arg(QStringLiteral("Index"), -5)
                          .arg(QStringLiteral("Name"), -16)
                          .arg(QStringLiteral("Type"), -11)
                          .arg(QStringLiteral("Size"), 10)
                          .arg(QStringLiteral("Start"), -23)
                          .arg(QStringLiteral("End")));
    for (const auto &s : sessions) {
        ctx.console.print(
            QStringLiteral("%1  %2  %3  %4  %5  %6")
                .arg(s->sessionIndex(), 5)
                .arg(s->filename().isEmpty() ? QStringLiteral("(unnamed)") : Console::oneLine(s->filename()), -16)
                .arg(typeName(s->filetype()), -11)
                .arg(ProgressMeter::formatBytes(qint64(s->filesize())), 10)
                .arg(s->startTime().isValid() ? formatLocal(s->startTime()) : QStringLiteral("Unknown"), -23)
                .arg(s->endTime().isValid() ? formatLocal(s->endTime()) : QStringLiteral("Unknown")));
    }
    return ExitSuccess;
}

// The folder downloads go to: --dir, else the desktop program's default log folder.
QString downloadFolder(const CommandContext &ctx)
{
    if (ctx.isSet(QStringLiteral("dir")))
        return ctx.value(QStringLiteral("dir"));
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/VantrelUtility");
}

QString ledgerKey(const RemoteFilesystemSession &s)
{
    return DownloadLedger::sessionKey(
        s.sessionIndex(), s.startAddress(), s.startTime().isValid() ? s.startTime().toMSecsSinceEpoch() : -1);
}

struct DownloadOutcome {
    bool ok = false;
    QString path;
    QString error;
    qint64 revolutions = 0;
    int entries = 0;
};

DownloadOutcome downloadOne(CommandContext &ctx, DeviceConnection &c, RemoteFileSystem &fs,
    SessionDownloader &downloader, const RemoteFilesystemSessionPtr &session, const QString &folder)
{
    VantrelFirmware &f = c.firmware();
    const QString deviceName = f.deviceName();
    const QString fileName = FileNames::sessionFileName(
        deviceName, session->sessionIndex(), session->filename(), session->filetype());
    DownloadOutcome outcome;

    // The log carries exactly the three fields the log index screen fills in.
    downloader.pulseLog()->setMetaData(QVariantMap {{QStringLiteral("Logger Serial"), serialNumberText(f)},
        {QStringLiteral("Logger Device Name"), deviceName},
        {QStringLiteral("Logger Job Name"), session->filename()}});

    bool finished = false;
    bool success = false;
    QString error;
    qint64 received = 0;
    ProgressMeter meter(ctx.console, QStringLiteral("Downloading %1").arg(fileName));
    const qint64 total = qint64(session->filesize());
    Listening listening;
    listening.on(&fs, &RemoteFileSystem::sessionSectorDownloaded, [&](const QByteArray &bytes) {
        received += bytes.size();
        meter.update(received, std::max(total, received));
    });
    listening.on(&downloader, &SessionDownloader::sessionDownloadFinished, [&](bool ok, const QString &text) {
        finished = true;
        success = ok;
        error = text;
    });
    fs.cancelOperation();
    downloader.beginDownload(session.get());
    const WaitResult r = c.waitWhileProgressing(
        [&finished] { return finished; }, [&c] { return c.flashSectorsRead(); }, timeoutMs(ctx));
    if (r != WaitResult::Done) {
        downloader.cancelDownload();
        c.waitUntil([&finished] { return finished; }, 5000, false);
    }
    listening.stop();
    // The session's size is an estimate from its flash extent; a finished download is complete.
    meter.finish(r == WaitResult::Done && success);
    if (r != WaitResult::Done) {
        outcome.error
            = c.waitFailure(r, QStringLiteral("downloading session %1").arg(session->sessionIndex()));
        return outcome;
    }
    if (!success) {
        // A port that went away explains a connection error better than the error itself.
        outcome.error = !c.portOpen()
            ? c.waitFailure(
                WaitResult::PortLost, QStringLiteral("downloading session %1").arg(session->sessionIndex()))
            : QStringLiteral("session %1: %2").arg(session->sessionIndex()).arg(error);
        return outcome;
    }
    const QString path = FileNames::findUnusedFileName(QDir(folder).absoluteFilePath(fileName));
    if (!downloader.pulseLog()->saveRaw(path)) {
        outcome.error = QStringLiteral("cannot write %1 (unwritable folder or disk full)").arg(path);
        return outcome;
    }
    outcome.ok = true;
    outcome.path = path;
    outcome.revolutions = downloader.pulseLog()->totalPulseCount();
    outcome.entries = int(downloader.pulseLog()->entries().size());
    return outcome;
}

// Records a saved download; the ledger is written after each file, so that an interrupted run
// keeps what it finished. False when the ledger could not be written.
bool recordDownload(CommandContext &ctx, DownloadLedger &ledger, const RemoteFilesystemSession &s,
    const QString &path)
{
    ledger.record(ledgerKey(s), path);
    if (ledger.save())
        return true;
    ctx.console.error(ledger.errorString());
    return false;
}

// After a failed session: false when the run must end (Ctrl+C, the port gone, or a logger that
// does not answer again; the cause is then added to *failures). A link that dropped after an
// unanswered read is waited for, and the logger quieted again (a new connection turns its sample
// stream back on).
bool readyForNextSession(CommandContext &ctx, DeviceConnection &c, LoggerQuiet &quiet, QStringList *failures)
{
    if (Interrupt::requested() || !c.portOpen())
        return false;
    if (c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready)
        return true;
    const WaitResult r = c.waitUntil(
        [&c] { return c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; },
        timeoutMs(ctx));
    if (r == WaitResult::Done && quiet.begin())
        return true;
    if (r != WaitResult::Interrupted)
        *failures << (r == WaitResult::Done ? c.errorMessage()
                                            : c.waitFailure(r, QStringLiteral("reconnecting after a failed session")));
    return false;
}

// The failures, after everything else: under a count of them, unless the run was stopped (then
// the last line names why, and the sessions after it were not tried).
void reportFailures(CommandContext &ctx, const QStringList &failures, int tried, bool stopped)
{
    if (failures.isEmpty())
        return;
    if (!stopped)
        ctx.console.error(QStringLiteral("%1 of %2 sessions failed:").arg(failures.size()).arg(tried));
    for (const QString &failure : failures)
        ctx.console.error(failure);
}

// The sessions a download run takes: the one with `index`, or every one (only those `ledger`
// has not recorded, when given).
QList<RemoteFilesystemSessionPtr> chooseSessions(
    const RemoteFileSystem &fs, std::optional<qint64> index, const DownloadLedger *ledger)
{
    QList<RemoteFilesystemSessionPtr> chosen;
    for (const auto &s : fs.sessionList()) {
        if (index && s->sessionIndex() != quint64(*index))
            continue;
        if (ledger && ledger->contains(ledgerKey(*s)))
            continue;
        chosen << s;
    }
    return chosen;
}

// What a download run did: the saved files and the failures (for --json and the last lines), and
// whether it ended before the last session.
struct DownloadRun {
    QJsonArray saved;
    QJsonArray failed;
    QStringList failures;
    bool stopped = false;
    bool ledgerUnwritten = false;
};

// Downloads the chosen sessions one after the other into `folder`, recording each saved one in
// `ledger` when given.
void downloadChosen(CommandContext &ctx, DeviceConnection &c, LoggerQuiet &quiet, RemoteFileSystem &fs,
    const QList<RemoteFilesystemSessionPtr> &chosen, const QString &folder, DownloadLedger *ledger,
    DownloadRun *run)
{
    SessionDownloader downloader;
    downloader.setRemoteFileSystem(&fs);
    for (const auto &s : chosen) {
        const DownloadOutcome outcome = downloadOne(ctx, c, fs, downloader, s, folder);
        if (outcome.ok) {
            run->saved.append(QJsonObject {{QStringLiteral("index"), double(s->sessionIndex())},
                {QStringLiteral("path"), outcome.path}, {QStringLiteral("entries"), outcome.entries},
                {QStringLiteral("revolutions"), double(outcome.revolutions)}});
            if (!ctx.json())
                ctx.console.print(outcome.path);
            if (ledger && !recordDownload(ctx, *ledger, *s, outcome.path))
                run->ledgerUnwritten = true;
            continue;
        }
        run->failed.append(QJsonObject {
            {QStringLiteral("index"), double(s->sessionIndex())}, {QStringLiteral("error"), outcome.error}});
        run->failures << outcome.error;
        // One bad session never costs the others; only Ctrl+C, a lost port or a logger that does
        // not come back ends the run.
        if (!readyForNextSession(ctx, c, quiet, &run->failures)) {
            run->stopped = true;
            break;
        }
    }
}

int runDownload(CommandContext &ctx)
{
    const bool all = ctx.isSet(QStringLiteral("all"));
    const bool onlyNew = ctx.isSet(QStringLiteral("new"));
    const bool byIndex = ctx.isSet(QStringLiteral("index"));
    if (int(all) + int(onlyNew) + int(byIndex) != 1)
        return ctx.usage(QStringLiteral("choose one of --index N, --all and --new"));
    std::optional<qint64> index;
    if (byIndex) {
        index = parseInteger(ctx.value(QStringLiteral("index")), 0, 0xFFFFFFFFll);
        if (!index)
            return ctx.usage(QStringLiteral("--index: a session index (a whole number) expected"));
    }
    const QString folder = downloadFolder(ctx);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return ctx.fail(QStringLiteral("cannot write to folder %1 (unwritable folder)").arg(folder));

    DeviceConnection c;
    LoggerQuiet quiet(ctx.console, c);
    int code = ExitFailure;
    if (!openQuiet(ctx, c, quiet, &code))
        return code;
    VantrelFirmware &f = c.firmware();
    QString serial = serialNumberText(f);
    if (serial.isEmpty())
        serial = f.uniqueId();
    DownloadLedger ledger(serial);
    // Every saved download is recorded, whichever way it was chosen; a damaged ledger is left as it
    // is (and --new cannot run without it).
    const bool ledgerUsable = ledger.load();
    if (!ledgerUsable && onlyNew)
        return ctx.fail(ledger.errorString());
    if (!ledgerUsable)
        ctx.console.note(QStringLiteral("vantrel: %1; downloads are not recorded").arg(ledger.errorString()));

    RemoteFileSystem fs;
    if (!mountAndScan(ctx, c, fs))
        return ExitFailure;

    const QList<RemoteFilesystemSessionPtr> chosen = chooseSessions(fs, index, onlyNew ? &ledger : nullptr);
    if (index && chosen.isEmpty())
        return ctx.fail(
            QStringLiteral("the logger has no session %1 (see 'vantrel sessions list')").arg(*index));

    DownloadRun run;
    downloadChosen(ctx, c, quiet, fs, chosen, folder, ledgerUsable ? &ledger : nullptr, &run);
    quiet.restore();
    if (ctx.json()) {
        ctx.console.printJson(QJsonObject {{QStringLiteral("folder"), QDir(folder).absolutePath()},
            {QStringLiteral("saved"), run.saved}, {QStringLiteral("failed"), run.failed},
            {QStringLiteral("interrupted"), Interrupt::requested()}});
    } else if (chosen.isEmpty()) {
        ctx.console.note(
            onlyNew ? QStringLiteral("No new sessions.") : QStringLiteral("No sessions on the logger."));
    }
    reportFailures(ctx, run.failures, int(chosen.size()), run.stopped);
    // --new without its ledger would fetch the same sessions again next time.
    if (onlyNew && run.ledgerUnwritten)
        return ExitFailure;
    return run.failed.isEmpty() ? ExitSuccess : ExitFailure;
}

int runErase(CommandContext &ctx)
{
    if (!ctx.isSet(QStringLiteral("yes")))
        return ctx.usage(QStringLiteral("erasing deletes every session on the logger; add --yes to confirm"));
    DeviceConnection c;
    LoggerQuiet quiet(ctx.console, c);
    int code = ExitFailure;
    if (!openQuiet(ctx, c, quiet, &code))
        return code;
    VantrelFirmware &f = c.firmware();

    std::optional<uint16_t> createStatus;
    ProgressMeter meter(ctx.console, QStringLiteral("Erasing"), false);
    qint64 progressPackets = 0;
    Listening listening;
    listening.on(&f, &VantrelFirmware::recvFlashCreateProgress, [&meter, &progressPackets](double fraction) {
        ++progressPackets;
        meter.update(qint64(fraction * 10000.0), 10000);
    });
    listening.on(&f, &VantrelFirmware::recvFlashCreateResult,
        [&createStatus](uint16_t, uint16_t status) { createStatus = status; });
    const auto ack = c.request(
        [&f] { return f.sendFlashCreate(); }, QStringLiteral("starting the erase"), timeoutMs(ctx));
    WaitResult r = WaitResult::Done;
    if (ack && *ack == VantrelFirmware::PacketOutcome_Handled)
        r = c.waitWhileProgressing([&createStatus] { return createStatus.has_value(); },
            [&progressPackets] { return progressPackets; }, timeoutMs(ctx));
    listening.stop();
    meter.finish(createStatus.has_value() && *createStatus == Network::FlashCreateResult::Status_Success);
    if (!ack || *ack != VantrelFirmware::PacketOutcome_Handled)
        return ctx.fail(c.errorMessage());
    if (r != WaitResult::Done)
        return ctx.fail(c.waitFailure(r, QStringLiteral("erasing")));
    quiet.restore();
    switch (*createStatus) {
    case Network::FlashCreateResult::Status_Success:
        if (ctx.json())
            ctx.console.printJson(QJsonObject {{QStringLiteral("createStatus"), 0}});
        else
            ctx.console.print(QStringLiteral("Filesystem initialized successfully"));
        return ExitSuccess;
    case Network::FlashCreateResult::Status_HardwareError:
        return ctx.fail(QStringLiteral(
            "Device reported a flash hardware or communication error during filesystem initialization."));
    case Network::FlashCreateResult::Status_TooManyBadBlocks:
        return ctx.fail(QStringLiteral(
            "Device reported too many read-only or bad blocks during filesystem initialization."));
    default:
        return ctx.fail(QStringLiteral("the logger reported create status %1").arg(*createStatus));
    }
}

} // namespace

void addSessionCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition list;
    list.name = QStringLiteral("sessions list");
    list.summary
        = QStringLiteral("The sessions on the logger's flash: index, name, type, size, start and end");
    list.details
        = QStringLiteral("The logger's flash writes and sample stream are stopped while its flash is\n"
                         "read, and turned back on afterwards (also after a failure or Ctrl+C).");
    list.json = true;
    list.options = addDeviceOptions;
    list.run = runList;
    commands << list;

    CommandDefinition download;
    download.name = QStringLiteral("sessions download");
    download.summary = QStringLiteral("Download sessions and save them as .rlog files");
    download.details = QStringLiteral(
        "Files are named as the desktop program names them (device name, four-digit index, slot name;\n"
        "the first free name), and carry the logger's serial number, device name and job name.\n"
        "--new downloads only the sessions not yet downloaded from this logger (a ledger per serial\n"
        "number in the application's data folder records each saved download; a failed one is tried\n"
        "again next time). The paths written are printed on standard output.");
    download.json = true;
    download.options = [](QCommandLineParser &p) {
        addDeviceOptions(p);
        p.addOption({QStringLiteral("index"), QStringLiteral("Download the session with this index."),
            QStringLiteral("N")});
        p.addOption({QStringLiteral("all"), QStringLiteral("Download every session.")});
        p.addOption({QStringLiteral("new"), QStringLiteral("Download the sessions not downloaded before.")});
        p.addOption({QStringLiteral("dir"),
            QStringLiteral("Folder for the files [the documents folder's VantrelUtility]."),
            QStringLiteral("D")});
    };
    download.run = runDownload;
    commands << download;

    CommandDefinition erase;
    erase.name = QStringLiteral("sessions erase");
    erase.summary = QStringLiteral("Erase the logger's flash and create an empty filesystem (needs --yes)");
    erase.json = true;
    erase.options = [](QCommandLineParser &p) {
        addDeviceOptions(p);
        p.addOption({QStringLiteral("yes"), QStringLiteral("Confirm that every session is to be deleted.")});
    };
    erase.run = runErase;
    commands << erase;
}

} // namespace Cli
