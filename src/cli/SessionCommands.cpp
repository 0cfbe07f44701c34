// sessions list, sessions download, sessions erase: the logger's flash through the session
// transfer workflow that the log index screen presents too.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "DownloadLedger.h"
#include "FileNames.h"
#include "FilesystemState.h"
#include "Interrupt.h"
#include "Listening.h"
#include "LoggerQuiet.h"
#include "LoggerVariable.h"
#include "OptionValues.h"
#include "PacketResponses.h"
#include "ProgressMeter.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "SessionSteps.h"
#include "SessionTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace Cli {

namespace {

// Flash work is slow (every sector is a request) and has no fixed length: each step waits for as
// long as sectors keep arriving, and ends when none has come for --timeout seconds, when the port
// is lost or when Ctrl+C is pressed.

// Waits for the quiet step that start() begins (the logger's sample stream and flash writes
// stopped); on failure reports the cause and returns false.
bool waitQuiet(CommandContext &ctx, DeviceConnection &c, LoggerQuiet &quiet, const std::function<void()> &start)
{
    // The listener below writes both flags by reference; ok means something only once done is
    // true.
    bool done = false;
    bool ok = false;
    Listening listening;
    // Connected before start() runs, so a result that arrives while start() is still at work is
    // not missed.
    listening.on(&quiet, &LoggerQuiet::quietFinished, [&](bool result) {
        done = true;
        ok = result;
    });
    start();
    // start() has to leave the object in State_Quieting and let quietFinished come later. Another
    // state here is taken to mean that there is no link to send on, and waiting would only run
    // into the timeout.
    if (quiet.state() != LoggerQuiet::State_Quieting) {
        ctx.fail(QStringLiteral("lost the connection to the logger on %1 before reading its flash").arg(c.portName()));
        return false;
    }
    const WaitResult r = c.waitUntil([&done] { return done; }, timeoutMs(ctx));
    if (r != WaitResult::Done) {
        ctx.fail(c.waitFailure(r, QStringLiteral("stopping the logger's sample stream and flash writes")));
        return false;
    }
    // The wait was satisfied, but by a negative result: the step ended and reported failure, which
    // gets its own message apart from a timeout or a lost port.
    if (!ok) {
        ctx.fail(QStringLiteral("the logger did not stop its sample stream and flash writes on %1 (not "
                                "answering, or refused)")
                     .arg(c.portName()));
        return false;
    }
    return true;
}

// One line on a terminal that names the phase of a long step, redrawn only when it changes and
// ended when the phase is over.
class PhaseLine {
public:
    // The console is held by reference and has to outlive this object.
    explicit PhaseLine(Console &console)
        : m_console(console)
    {
    }
    // Ending the line in the destructor covers the many early returns of openAndScan() without a
    // call at each one.
    ~PhaseLine() { m_console.endProgress(); }
    void show(const QString &text)
    {
        // openAndScan() calls this from a wait condition that is evaluated again and again, so
        // unchanged text must not reach the console. As m_shown starts empty, a first call with
        // empty text draws nothing.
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
    // Builds the text from the current state of fs at each call and keeps nothing between calls.
    // The caller passes finished because the status alone does not tell it that the indexing has
    // ended.
    const QList<RemoteFilesystemSessionPtr> sessions = fs.sessionList();
    // One argument fills both places: with 12 sessions this reads "12 of 12", even if some of them
    // never got a time.
    if (finished)
        return QStringLiteral("Scanning sessions: %1 of %1").arg(sessions.size());
    if (fs.status() != RemoteFileSystem::BusyScanningMeta)
        return QStringLiteral("Scanning sessions: %1 found").arg(sessions.size());
    // A session with just one of its two times counts as looked up. With 12 sessions of which 5
    // have a start or an end, the text is "5 of 12".
    const auto timed = std::count_if(sessions.begin(), sessions.end(),
        [](const RemoteFilesystemSessionPtr &s) { return s->startTime().isValid() || s->endTime().isValid(); });
    return QStringLiteral("Scanning sessions: %1 of %2").arg(timed).arg(sessions.size());
}

} // namespace

// Takes a connected device through quieting, mounting and listing, in that order. On false the
// cause has been reported already, so callers just return; on true the session list of
// t.fileSystem() is complete.
bool openAndScan(CommandContext &ctx, DeviceConnection &c, SessionTransfer &t)
{
    PhaseLine phase(ctx.console);
    RemoteFileSystem &fs = *t.fileSystem();
    bool finished = false;
    bool success = false;
    Listening listening;
    // Connected ahead of the quiet step because mounting and listing follow it without a further
    // call from here; the signal may come while the mount is still being waited for.
    listening.on(&fs, &RemoteFileSystem::sessionIndexingFinished, [&](bool ok) {
        finished = true;
        success = ok;
    });
    phase.show(QStringLiteral("Opening the logger's filesystem\u2026"));
    // The transfer quiets the logger and mounts as soon as it has the ready link.
    if (!waitQuiet(ctx, c, t.quiet(), [&] { t.setFirmware(&c.firmware()); }))
        return false;
    // One request: it makes no progress of its own to watch.
    WaitResult r = c.waitWhileProgressing(
        [&fs] { return fs.status() != RemoteFileSystem::BusyMounting; }, [] { return qint64(0); },
        timeoutMs(ctx));
    // As the progress value handed to this wait is constantly 0, the timeout covers the mount as a
    // whole and is never extended.
    if (r != WaitResult::Done) {
        ctx.fail(c.waitFailure(r, QStringLiteral("opening the logger's filesystem")));
        return false;
    }
    // The wait ends at any status other than BusyMounting, and the listing may already have moved
    // the status on. So the two failures are tested by name; demanding Mounted would reject a scan
    // in progress.
    if (fs.status() == RemoteFileSystem::Errored || fs.status() == RemoteFileSystem::Unmounted) {
        ctx.fail(QStringLiteral("the logger's filesystem could not be opened (not mounted, or damaged; "
                                "'vantrel sessions erase' creates a new one)"));
        return false;
    }
    // The condition also draws the phase line, so the text follows the scan. Progress is the sum
    // of sectors read and sessions found: going from 40 sectors and 3 sessions to 40 and 4 raises
    // it from 43 to 44, which counts as a sign of life.
    r = c.waitWhileProgressing(
        [&] {
            phase.show(scanPhaseText(fs, finished));
            return finished;
        },
        [&c, &fs] { return c.flashSectorsRead() + fs.sessionList().size(); }, timeoutMs(ctx));
    // Stopped before t.cancel(), so that nothing the cancel sets off can change finished or
    // success any more.
    listening.stop();
    if (r != WaitResult::Done) {
        t.cancel();
        ctx.fail(c.waitFailure(r, QStringLiteral("listing the sessions")));
        return false;
    }
    // The scan can also end by itself with a failure because the port went away. Testing the port
    // first gives that case the message for a lost port instead of the one for a flash error.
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

namespace {

QString typeName(uint32_t filetype)
{
    // Types other than the raw log are shown by number, so such a session still appears in the
    // table with something to tell it by.
    return filetype == SessionSlot::FiletypeRawLog ? QStringLiteral("revolutions")
                                                   : QStringLiteral("type %1").arg(filetype);
}

QJsonValue timeValue(const QDateTime &t)
{
    // A default QJsonValue is null, so the key stays in the object when the time is not known.
    return t.isValid() ? QJsonValue(formatLocal(t)) : QJsonValue();
}

// Describes one session for the JSON list, joining what the logger's listing says with the marks
// that t keeps on saved downloads. Numbers go in as double, which holds whole numbers exactly up
// to 2^53.
QJsonObject sessionJson(SessionTransfer &t, RemoteFilesystemSession &s)
{
    const QVariantMap marks = t.sessionMarks(&s);
    const QString savedAs = marks.value(QStringLiteral("savedAs")).toString();
    const double revolutions = marks.value(QStringLiteral("revolutions")).toDouble();
    return QJsonObject {{QStringLiteral("savedAs"), savedAs.isEmpty() ? QJsonValue() : QJsonValue(savedAs)},
        {QStringLiteral("revolutions"), revolutions < 0 ? QJsonValue() : QJsonValue(revolutions)},
        {QStringLiteral("index"), double(s.sessionIndex())},
        {QStringLiteral("name"), s.filename()}, {QStringLiteral("type"), double(s.filetype())},
        {QStringLiteral("size"), double(s.filesize())}, {QStringLiteral("start"), timeValue(s.startTime())},
        {QStringLiteral("end"), timeValue(s.endTime())},
        {QStringLiteral("startAddress"), double(s.startAddress())},
        {QStringLiteral("endAddress"), double(s.endAddress())},
        {QStringLiteral("fileName"), t.sessionFileName(&s)}};
}

int runList(CommandContext &ctx)
{
    DeviceConnection c;
    // Starts as a failure, so the return below is non-zero unless openDevice() puts another code
    // there.
    int code = ExitFailure;
    if (!openDevice(ctx, c, &code))
        return code;
    // The order of declaration matters: giveBack comes last and is destroyed first, while the
    // transfer and the connection it was given still exist.
    SessionTransfer t;
    GiveBack giveBack(ctx.console, c, t.quiet(), &t);
    if (!openAndScan(ctx, c, t))
        return ExitFailure;
    // The listing is complete, so the logger can go back to work before the output is written,
    // however slowly that is read.
    giveBack.now();

    const QString deviceName = c.firmware().deviceName();
    const QList<RemoteFilesystemSessionPtr> sessions = t.fileSystem()->sessionList();
    // The JSON form has no special case for an empty logger: it prints the same object with an
    // empty list, and the plain sentence below is for people only.
    if (ctx.json()) {
        QJsonArray list;
        for (const auto &s : sessions)
            list.append(sessionJson(t, *s));
        ctx.console.printJson(QJsonObject {{QStringLiteral("serialNumber"), serialNumberText(c.firmware())},
            {QStringLiteral("deviceName"), deviceName}, {QStringLiteral("sessions"), list}});
        return ExitSuccess;
    }
    if (sessions.isEmpty()) {
        ctx.console.print(QStringLiteral("No sessions on the logger."));
        return ExitSuccess;
    }
    // A negative width aligns left, a positive one right. The widths must match those of the rows
    // below; arg() pads but never cuts, so a name longer than 16 characters pushes the rest of its
    // row to the right. The 11 of the type column is the length of "revolutions".
    ctx.console.print(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                          .arg(QStringLiteral("Index"), -5)
                          .arg(QStringLiteral("Name"), -16)
                          .arg(QStringLiteral("Type"), -11)
                          .arg(QStringLiteral("Size"), 10)
                          .arg(QStringLiteral("Start"), -23)
                          .arg(QStringLiteral("End"), -23)
                          .arg(QStringLiteral("Saved as")));
    for (const auto &s : sessions) {
        // Saved ones: the file the ledger recorded, its exact size and revolutions.
        const QVariantMap marks = t.sessionMarks(s.get());
        const QString savedAs = marks.value(QStringLiteral("savedAs")).toString();
        const double revolutions = marks.value(QStringLiteral("revolutions")).toDouble();
        // Names are passed through Console::oneLine() to keep the row on one line. The revolutions
        // are turned into a whole number before printing, because QString::number() on a double
        // keeps six digits by default: 1234567 would come out as 1.23457e+06.
        ctx.console.print(
            QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                .arg(s->sessionIndex(), 5)
                .arg(s->filename().isEmpty() ? QStringLiteral("(unnamed)") : Console::oneLine(s->filename()), -16)
                .arg(typeName(s->filetype()), -11)
                .arg(marks.value(QStringLiteral("sizeText")).toString(), 10)
                .arg(s->startTime().isValid() ? formatLocal(s->startTime()) : QStringLiteral("Unknown"), -23)
                .arg(s->endTime().isValid() ? formatLocal(s->endTime()) : QStringLiteral("Unknown"), -23)
                .arg(savedAs.isEmpty() ? QStringLiteral("-")
                                       : QStringLiteral("%1 (%2 revolutions)")
                                             .arg(Console::oneLine(savedAs))
                                             .arg(revolutions < 0 ? QStringLiteral("?")
                                                                  : QString::number(qint64(revolutions)))));
    }
    return ExitSuccess;
}

// The folder downloads go to: --dir, else the desktop program's default log folder.
QString downloadFolder(const CommandContext &ctx)
{
    // The value is taken as given. A relative path is resolved against the working directory when
    // runDownload() and downloadOne() use it through QDir.
    if (ctx.isSet(QStringLiteral("dir")))
        return ctx.value(QStringLiteral("dir"));
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/VantrelUtility");
}

// What one try at a session gave. downloadChosen() decides from ok, linkLost and sectorsKept
// whether to go on, try the same session again or record a failure.
struct DownloadOutcome {
    bool ok = false;
    // The link went away on the way (the session is to be tried again once it is back).
    bool linkLost = false;
    // Set whenever the transfer reported a path, so also when writing failed; the error text then
    // names it.
    QString path;
    QString error;
    // Can be set together with ok: the file is saved, but recording it in the ledger failed.
    QString ledgerError;
    // This count and the entries are filled in for a saved or identical download and stay 0
    // otherwise.
    qint64 revolutions = 0;
    int entries = 0;
    bool identical = false; // the same bytes were saved before: nothing written
    bool resumed = false; // continued from what a cut download kept
    qint64 sectorsKept = 0; // of a cut download: what arrived, kept beside the file
};

// Runs one try and turns its end into a DownloadOutcome. It prints no error itself: the text goes
// back in the outcome, so the caller can retry or collect the failures for the end. The session
// pointer must come from the transfer's current listing.
DownloadOutcome downloadOne(
    CommandContext &ctx, DeviceConnection &c, SessionTransfer &t, const RemoteFilesystemSessionPtr &session,
    const QString &folder)
{
    const QString fileName = t.sessionFileName(session.get());
    const QString what = QStringLiteral("downloading session %1").arg(session->sessionIndex());
    DownloadOutcome outcome;

    bool finished = false;
    SessionTransfer::Outcome result = SessionTransfer::Outcome_Failed;
    QString message;
    // Bytes that arrived during this try, for the meter alone; the decision whether the download
    // is stuck rests on flashSectorsRead() further down.
    qint64 received = 0;
    ProgressMeter meter(ctx.console, QStringLiteral("Downloading %1").arg(fileName));
    const qint64 total = qint64(session->filesize());
    Listening listening;
    listening.on(t.fileSystem(), &RemoteFileSystem::sessionSectorDownloaded, [&](const QByteArray &bytes) {
        received += bytes.size();
        // The size is an estimate, so more may arrive than expected. With a total of 4000 and 4096
        // received, the meter is given 4096 of 4096 and does not pass its end.
        meter.update(received, std::max(total, received));
    });
    // The transfer's verdict is copied into locals here; the code after the wait judges from them.
    // Until this has run, result stays Outcome_Failed.
    listening.on(&t, &SessionTransfer::downloadFinished,
        [&](SessionTransfer::Outcome o, int, const QString &text, const QString &path, const QString &ledgerError) {
            finished = true;
            result = o;
            message = text;
            outcome.path = path;
            outcome.ledgerError = ledgerError;
        });
    // A refused start is reported as a lost link with sectorsKept still 0, which lets
    // downloadChosen() wait for the logger and try once more.
    if (!t.download(session.get(), QDir(folder).absoluteFilePath(fileName))) {
        outcome.linkLost = true;
        outcome.error = QStringLiteral("lost the connection to the logger on %1 before %2").arg(c.portName(), what);
        return outcome;
    }
    const WaitResult r = c.waitWhileProgressing(
        [&finished] { return finished; }, [&c] { return c.flashSectorsRead(); }, timeoutMs(ctx));
    // The cancelled transfer gets up to 5000 ms to deliver its downloadFinished, so that result
    // and outcome.path are settled before they are read. r is not overwritten: it still names the
    // first cause, and the branches below go by it.
    if (r != WaitResult::Done) {
        t.cancel();
        c.waitUntil([&finished] { return finished; }, 5000, false);
    }
    listening.stop();
    // The session's size is an estimate from its flash extent; a finished download is complete.
    const bool saved
        = result == SessionTransfer::Outcome_Saved || result == SessionTransfer::Outcome_Identical;
    // Both are needed: a transfer that is saved only while being cancelled does not count as a
    // finished meter.
    meter.finish(r == WaitResult::Done && saved);
    outcome.resumed = t.sectorsKeptAtStart() > 0;
    // The link can be lost in two ways: the wait saw the port go, or the transfer ended by itself
    // as incomplete, perhaps with the port still open. Other failed waits, such as a timeout or
    // Ctrl+C, leave linkLost false and are therefore not retried by downloadChosen().
    if (r == WaitResult::PortLost || (r == WaitResult::Done && result == SessionTransfer::Outcome_Incomplete)) {
        outcome.linkLost = true;
        const QString cause = !c.portOpen()
            ? c.waitFailure(WaitResult::PortLost, what)
            : QStringLiteral("lost the connection to the logger on %1 while %2").arg(c.portName(), what);
        // The larger of the two counts serves as the total because the total is an estimate too:
        // 130 sectors done of an expected 128 read as "130 of about 130".
        outcome.error = QStringLiteral("%1; the download is incomplete (%2 of about %3 sectors), not saved")
                            .arg(cause)
                            .arg(t.sectorsDone())
                            .arg(std::max(t.sectorsTotal(), t.sectorsDone()));
        // The hint about continuing is added only when the transfer has something to say about an
        // incomplete download.
        if (!t.incompleteText().isEmpty())
            outcome.error += QStringLiteral(" (what arrived is kept beside it and continued next time)");
        // downloadChosen() compares this number with that of the try before to see whether another
        // one is worth it.
        outcome.sectorsKept = t.sectorsDone();
        return outcome;
    }
    // From here on the link was not lost. The cause of a failed wait goes before the transfer's
    // verdict, which may be no more than the effect of the cancel.
    if (r != WaitResult::Done) {
        outcome.error = c.waitFailure(r, what);
        return outcome;
    }
    if (result == SessionTransfer::Outcome_SaveFailed) {
        outcome.error = QStringLiteral("cannot write %1 (unwritable folder or disk full)").arg(outcome.path);
        return outcome;
    }
    if (!saved) {
        outcome.error = QStringLiteral("session %1: %2").arg(session->sessionIndex()).arg(message);
        return outcome;
    }
    // Reached only with a wait that ended as Done and a result of saved or identical. The totals
    // are copied out now because the transfer, and its pulse log with it, is used again for the
    // next session.
    outcome.ok = true;
    outcome.identical = result == SessionTransfer::Outcome_Identical;
    outcome.revolutions = t.pulseLog()->totalPulseCount();
    outcome.entries = int(t.pulseLog()->entries().size());
    return outcome;
}

// After a failed session: false when the run must end (Ctrl+C, or a logger that does not come
// back; the cause is then added to *failures). A lost port is waited for as long as the transport
// takes to try it again plus the time a connection may take (--timeout); once the link is back the
// transfer quiets, mounts and lists again by itself.
bool readyForNextSession(CommandContext &ctx, DeviceConnection &c, SessionTransfer &t, QStringList *failures)
{
    // Ctrl+C adds no text to the failures, here or after the waits below: the user knows why the
    // run ended.
    if (Interrupt::requested())
        return false;
    // All four have to hold. Going on as soon as the link is ready would hand downloadChosen() a
    // filesystem that is not mounted or a listing that is not complete.
    const auto transferReady = [&c, &t] {
        return c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready
            && t.quiet().state() == LoggerQuiet::State_Quiet
            && t.fileSystem()->status() == RemoteFileSystem::Mounted && t.scanFinished();
    };
    // A failure that left the link alone, such as a full disk, needs no waiting, so the next
    // session can start at once.
    if (c.portOpen() && c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready
        && t.fileSystem()->remoteQuorvex())
        return true;
    const int timeout = timeoutMs(ctx);
    // With a retry interval of 5 s and a --timeout of 10 s this is 15000 ms, shown as 15 in the
    // message below. The wait for the port and the wait for the connection get this time each, not
    // shared between them.
    const int grace = SerialComm::DefaultReopenIntervalMs + timeout;
    // An open port counts as a wait already done. Each later step runs only while r is still Done,
    // so r ends up naming the first step that failed.
    WaitResult r = c.portOpen() ? WaitResult::Done : c.waitUntil([&c] { return c.portOpen(); }, grace);
    if (r == WaitResult::Done)
        r = c.waitUntil(
            [&c] { return c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; }, grace);
    // Quieting, mounting and listing again have no fixed length, so this wait is extended by
    // sectors read instead of being bounded by grace.
    if (r == WaitResult::Done)
        r = c.waitWhileProgressing(transferReady, [&c] { return c.flashSectorsRead(); }, timeout);
    if (r == WaitResult::Done)
        return true;
    // The text depends on the port as it is now: closed, it says that the port did not come back;
    // open, it names the wait that failed.
    if (r != WaitResult::Interrupted)
        *failures << (c.portOpen() ? c.waitFailure(r, QStringLiteral("reconnecting after a failed session"))
                                   : QStringLiteral("serial port %1 did not come back within %2 s; the "
                                                    "remaining sessions were not downloaded")
                                         .arg(c.portName())
                                         .arg(grace / 1000.0));
    return false;
}

// The failures, after everything else: under a count of them, unless the run was stopped (then
// the last line names why, and the sessions after it were not tried).
void reportFailures(CommandContext &ctx, const QStringList &failures, int tried, bool stopped)
{
    if (failures.isEmpty())
        return;
    // The count is right only for a run that was not stopped, where each failed session has added
    // exactly one line. A stopped run may hold one more line, the cause, and would be counted one
    // too high.
    if (!stopped)
        ctx.console.error(QStringLiteral("%1 of %2 sessions failed:").arg(failures.size()).arg(tried));
    for (const QString &failure : failures)
        ctx.console.error(failure);
}

// The sessions a download run takes: the one with `index`, or every one (only those `ledger`
// has not recorded, when given).
QList<RemoteFilesystemSessionPtr> chooseSessions(
    const SessionTransfer &t, std::optional<qint64> index, const DownloadLedger *ledger)
{
    // Both sources are listings of the filesystem as it stands, so openAndScan() must have
    // succeeded before.
    QList<RemoteFilesystemSessionPtr> chosen = ledger ? t.sessionsNotIn(*ledger) : t.fileSystem()->sessionList();
    // Narrows the list in place and keeps its order. An index that matches nothing leaves an empty
    // list, which runDownload() reports. The cast to unsigned needs an index that is not negative;
    // parseInteger() with its lower limit of 0 sees to that.
    if (index)
        chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                         [&](const RemoteFilesystemSessionPtr &s) { return s->sessionIndex() != quint64(*index); }),
            chosen.end());
    return chosen;
}

} // namespace

// Downloads the chosen sessions one after the other and adds the results to run, which the caller
// owns. The transfer must have been through openAndScan(). When run->stopped is set, the sessions
// after the current one have not been tried.
void downloadChosen(CommandContext &ctx, DeviceConnection &c, SessionTransfer &t,
    const QList<RemoteFilesystemSessionPtr> &chosen, const QString &folder, bool ledgerRequired, DownloadRun *run)
{
    int position = 0;
    // A copy, not a reference: after a reconnect it is pointed at the same session in the new
    // listing, while chosen stays as it was.
    for (RemoteFilesystemSessionPtr s : chosen) {
        ++position;
        // Taken before the first try, since it is what finds the session again in a listing made
        // after a reconnect. If nothing there matches, s stays on the object it had.
        const QString key = SessionTransfer::ledgerKey(*s);
        DownloadOutcome outcome;
        // A session cut by a lost port is continued once the logger is back, for as long as each
        // try brings more of it.
        for (qint64 kept = -1;;) {
            // Without a terminal there is no progress line: one line per session says how far it got.
            if (!ctx.console.progressEnabled())
                ctx.console.note(QStringLiteral("Downloading session %1 (%2 of %3): %4")
                                     .arg(s->sessionIndex())
                                     .arg(position)
                                     .arg(chosen.size())
                                     .arg(t.sessionFileName(s.get())));
            outcome = downloadOne(ctx, c, t, s, folder);
            // Each retry must have brought more sectors than the one before. Starting from -1,
            // tries that keep 40, 90 and 90 sectors lead to two retries and then a failure. A
            // first try that kept 0 still gets one retry, as 0 is more than -1.
            if (outcome.ok || !outcome.linkLost || outcome.sectorsKept <= kept)
                break;
            kept = outcome.sectorsKept;
            // readyForNextSession() may append its cause before the session's own error is in the
            // list. Inserting at the remembered place puts the two in order: with 2 failures
            // before, the cause lands at 2 and moves to 3, so the last line says why the run
            // ended.
            const int failuresBefore = run->failures.size();
            if (!readyForNextSession(ctx, c, t, &run->failures)) {
                run->failed.append(QJsonObject {{QStringLiteral("index"), double(s->sessionIndex())},
                    {QStringLiteral("error"), outcome.error}});
                run->failures.insert(failuresBefore, outcome.error);
                run->stopped = true;
                return;
            }
            ctx.console.note(
                QStringLiteral("vantrel: the logger is back; continuing session %1").arg(s->sessionIndex()));
            // The listing is new: the same session, as listed now.
            for (const RemoteFilesystemSessionPtr &listed : t.fileSystem()->sessionList())
                if (SessionTransfer::ledgerKey(*listed) == key)
                    s = listed;
        }
        if (outcome.ok) {
            run->saved.append(QJsonObject {{QStringLiteral("index"), double(s->sessionIndex())},
                {QStringLiteral("path"), outcome.path}, {QStringLiteral("entries"), outcome.entries},
                {QStringLiteral("revolutions"), double(outcome.revolutions)},
                {QStringLiteral("identical"), outcome.identical},
                {QStringLiteral("resumed"), outcome.resumed}});
            // In JSON mode standard output belongs to the one object that runDownload() prints at
            // the end, so no paths may be mixed in.
            if (!ctx.json())
                ctx.console.print(outcome.path);
            if (outcome.identical)
                ctx.console.note(
                    QStringLiteral("vantrel: session %1 is saved already, identical: %2 (nothing written)")
                        .arg(s->sessionIndex())
                        .arg(outcome.path));
            if (!outcome.ledgerError.isEmpty()) {
                // The file itself is saved either way. With --new a missing record matters,
                // because the next run would fetch the session again, so it makes the run fail;
                // otherwise the error is printed and the run goes on.
                if (ledgerRequired)
                    run->ledgerError = outcome.ledgerError; // reported at the end: the run has failed
                else
                    ctx.console.error(outcome.ledgerError);
            }
            continue;
        }
        // Sessions come here after a failure that is not retried, or once a retry has brought
        // nothing new; the error is that of the last try.
        run->failed.append(QJsonObject {
            {QStringLiteral("index"), double(s->sessionIndex())}, {QStringLiteral("error"), outcome.error}});
        run->failures << outcome.error;
        // One bad session never costs the others; only Ctrl+C or a logger that does not come back
        // ends the run.
        if (!readyForNextSession(ctx, c, t, &run->failures)) {
            run->stopped = true;
            break;
        }
    }
}

namespace {

int runDownload(CommandContext &ctx)
{
    const bool all = ctx.isSet(QStringLiteral("all"));
    const bool onlyNew = ctx.isSet(QStringLiteral("new"));
    const bool byIndex = ctx.isSet(QStringLiteral("index"));
    // Exactly one of the three must be given: none adds up to 0 and --all with --new to 2, and
    // both are refused.
    if (int(all) + int(onlyNew) + int(byIndex) != 1)
        return ctx.usage(QStringLiteral("choose one of --index N, --all and --new"));
    std::optional<qint64> index;
    if (byIndex) {
        // Accepts 0 to 4294967295, the range of an unsigned 32-bit number. The check comes before
        // the device is opened, so a typing error does not disturb the logger.
        index = parseInteger(ctx.value(QStringLiteral("index")), 0, 0xFFFFFFFFll);
        if (!index)
            return ctx.usage(QStringLiteral("--index: a session index (a whole number) expected"));
    }
    const QString folder = downloadFolder(ctx);
    // Tested before connecting for the same reason. mkpath() also succeeds for a folder that
    // exists, so the second test is needed to find one that cannot be written to.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return ctx.fail(QStringLiteral("cannot write to folder %1 (unwritable folder)").arg(folder));

    DeviceConnection c;
    int code = ExitFailure;
    if (!openDevice(ctx, c, &code))
        return code;
    SessionTransfer t;
    // The chosen sessions point into the listing made by openAndScan(), and that one listing is
    // meant to serve the whole run.
    t.setRescanAfterDownload(false);
    GiveBack giveBack(ctx.console, c, t.quiet(), &t);
    // The name is derived from the connected logger, so this cannot move above openDevice().
    DownloadLedger ledger(SessionTransfer::ledgerName(c.firmware()));
    // Every saved download is recorded, whichever way it was chosen; a damaged ledger is left as it
    // is (and --new cannot run without it).
    const bool ledgerUsable = ledger.load();
    // Without the ledger there is no telling which sessions are new. The other two choices do not
    // depend on it and go on with a note.
    if (!ledgerUsable && onlyNew)
        return ctx.fail(ledger.errorString());
    if (!ledgerUsable)
        ctx.console.note(QStringLiteral("vantrel: %1; downloads are not recorded").arg(ledger.errorString()));
    if (ledgerUsable)
        t.setLedger(&ledger);

    if (!openAndScan(ctx, c, t))
        return ExitFailure;

    const QList<RemoteFilesystemSessionPtr> chosen = chooseSessions(t, index, onlyNew ? &ledger : nullptr);
    // Asking for a session that does not exist is an error, while an empty list under --all or
    // --new is a normal result and ends in success.
    if (index && chosen.isEmpty())
        return ctx.fail(
            QStringLiteral("the logger has no session %1 (see 'vantrel sessions list')").arg(*index));

    DownloadRun run;
    downloadChosen(ctx, c, t, chosen, folder, onlyNew, &run);
    // Done before any output, so the logger is not kept quiet while the results are printed.
    giveBack.now();
    if (ctx.json()) {
        ctx.console.printJson(QJsonObject {{QStringLiteral("folder"), QDir(folder).absolutePath()},
            {QStringLiteral("saved"), run.saved}, {QStringLiteral("failed"), run.failed},
            {QStringLiteral("interrupted"), Interrupt::requested()},
            {QStringLiteral("ledgerError"), run.ledgerError.isEmpty() ? QJsonValue() : QJsonValue(run.ledgerError)}});
    } else if (chosen.isEmpty()) {
        ctx.console.note(
            onlyNew ? QStringLiteral("No new sessions.") : QStringLiteral("No sessions on the logger."));
    }
    // Failures are printed in JSON mode too, after the object, and not just listed inside it.
    reportFailures(ctx, run.failures, int(chosen.size()), run.stopped);
    if (!run.ledgerError.isEmpty())
        ctx.console.error(QStringLiteral("%1; the next --new downloads the saved sessions again").arg(run.ledgerError));
    // run.stopped needs no test of its own: both places that set it have added an entry to
    // run.failed first.
    return run.failed.isEmpty() && run.ledgerError.isEmpty() ? ExitSuccess : ExitFailure;
}

int runErase(CommandContext &ctx)
{
    // Refused before the device is opened, so without --yes nothing is sent to the logger.
    if (!ctx.isSet(QStringLiteral("yes")))
        return ctx.usage(QStringLiteral("erasing deletes every session on the logger; add --yes to confirm"));
    DeviceConnection c;
    int code = ExitFailure;
    if (!openDevice(ctx, c, &code))
        return code;
    VantrelFirmware &f = c.firmware();
    // Uses a LoggerQuiet of its own instead of a SessionTransfer, which would go on to mount the
    // filesystem. Erasing has to work when that mount fails, as the message in openAndScan()
    // points here for it.
    LoggerQuiet quiet;
    quiet.setFirmware(&f);
    GiveBack giveBack(ctx.console, c, quiet);
    if (!waitQuiet(ctx, c, quiet, [&quiet] { quiet.quiet(); }))
        return ExitFailure;

    // Empty until the logger reports its result, which tells "no result yet" apart from any status
    // value.
    std::optional<uint16_t> createStatus;
    ProgressMeter meter(ctx.console, QStringLiteral("Erasing"), false);
    qint64 progressPackets = 0;
    Listening listening;
    // Packets are counted besides the fraction, so a report that repeats the same fraction still
    // shows the wait below that the logger is working. A fraction of 0.5 is drawn as 5000 of
    // 10000.
    listening.on(&f, &VantrelFirmware::recvFlashCreateProgress, [&meter, &progressPackets](double fraction) {
        ++progressPackets;
        meter.update(qint64(fraction * 10000.0), 10000);
    });
    // Connected before the request goes out, so a result that comes right behind the
    // acknowledgement is not lost.
    listening.on(&f, &VantrelFirmware::recvFlashCreateResult,
        [&createStatus](uint16_t, uint16_t status) { createStatus = status; });
    const auto ack = c.request(
        [&f] { return f.sendFlashCreate(); }, QStringLiteral("starting the erase"), timeoutMs(ctx));
    // Stays Done when the request was not handled and the wait is skipped; the acknowledgement is
    // therefore tested before r further down.
    WaitResult r = WaitResult::Done;
    if (ack && *ack == VantrelFirmware::PacketOutcome_Handled)
        r = c.waitWhileProgressing([&createStatus] { return createStatus.has_value(); },
            [&progressPackets] { return progressPackets; }, timeoutMs(ctx));
    listening.stop();
    // The meter is ended before the failures below are reported, and counts as complete only if
    // the logger reported success.
    meter.finish(createStatus.has_value() && *createStatus == Network::FlashCreateResult::Status_Success);
    if (!ack || *ack != VantrelFirmware::PacketOutcome_Handled)
        return ctx.fail(c.errorMessage());
    if (r != WaitResult::Done)
        return ctx.fail(c.waitFailure(r, QStringLiteral("erasing")));
    // Past the two tests above the wait has ended as Done, so createStatus holds a value and may
    // be dereferenced in the switch.
    giveBack.now();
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
    // A status not listed here is reported by its number and fails the command, so a new one is
    // never taken for success.
    default:
        return ctx.fail(QStringLiteral("the logger reported create status %1").arg(*createStatus));
    }
}

} // namespace

// Appends the three commands to the caller's list. The option names declared here must match the
// strings that the run functions look up through ctx.isSet() and ctx.value().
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
    // The 5 s here is written out by hand, while readyForNextSession() takes it from
    // SerialComm::DefaultReopenIntervalMs; a change to one needs a change to the other.
    download.details = QStringLiteral(
        "Files are named as the desktop program names them (device name, four-digit index, slot name;\n"
        "the first free name), and carry the logger's serial number, device name and job name.\n"
        "--new downloads only the sessions not yet downloaded from this logger (a ledger per serial\n"
        "number in the application's data folder records each saved download; a failed one is tried\n"
        "again next time). The paths written are printed on standard output; without a terminal,\n"
        "standard error gets one line as each session starts. A session cut by a lost port is reported\n"
        "incomplete; what arrived is kept beside its file (NAME.rlog.part) and the run waits for the\n"
        "port to come back (the transport's 5 s retry interval plus --timeout), then continues it from\n"
        "there (a later run does the same). A session saved before with the same bytes is not written\n"
        "again.");
    download.json = true;
    // --index and --dir name a value and so take one; --all and --new are plain switches. The
    // parser accepts them together, and runDownload() is what refuses more than one choice.
    download.options = [](QCommandLineParser &p) {
        addDeviceOptions(p);
        p.addOption({QStringLiteral("index"), QStringLiteral("Download the session with this index."),
            QStringLiteral("N")});
        p.addOption({QStringLiteral("all"), QStringLiteral("Download every session.")});
        p.addOption({QStringLiteral("new"), QStringLiteral("Download the sessions not downloaded before.")});
        // The default shown in brackets repeats what downloadFolder() builds and has to be kept in
        // step with it.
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
    // Just a switch for the parser, which does not insist on it; runErase() does.
    erase.options = [](QCommandLineParser &p) {
        addDeviceOptions(p);
        p.addOption({QStringLiteral("yes"), QStringLiteral("Confirm that every session is to be deleted.")});
    };
    erase.run = runErase;
    commands << erase;
}

} // namespace Cli
