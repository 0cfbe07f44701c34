// round: the technician's round from a terminal. Every logger plugged in (the ports given with
// --port and every port that appears in the watched by-id folder) is visited on a thread of its
// own: its clock is set as the desktop program's setting says, its new sessions are downloaded
// with the shared ledger (a cut one continued), a line is added to the day's round report and one
// line is printed.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "DownloadLedger.h"
#include "Interrupt.h"
#include "LibraryLog.h"
#include "LoggerVariable.h"
#include "OptionValues.h"
#include "RoundReport.h"
#include "SerialPortList.h"
#include "SessionSteps.h"
#include "SessionTransfer.h"
#include "SiteCard.h"
#include "Uint256.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace Cli {

namespace {

// The desktop program's settings record (its local database, as the UI's storage keeps it), or
// an empty object when there is none or it cannot be read. Only read: the tool never creates it.
QJsonObject desktopSettings()
{
    const QByteArray id = QCryptographicHash::hash(QByteArrayLiteral("Tarvens"), QCryptographicHash::Md5).toHex();
    const QString file = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/QML/OfflineStorage/Databases/") + QString::fromLatin1(id) + QStringLiteral(".sqlite");
    if (!QFileInfo(file).isFile())
        return QJsonObject();
    QJsonObject settings;
    const QString connection = QStringLiteral("vantrel-round-settings");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT value FROM variable WHERE name = ?"));
            query.addBindValue(QStringLiteral("settings"));
            if (query.exec() && query.next())
                settings = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return settings;
}

struct RoundOptions {
    QString folder;
    int timeoutMs = DeviceConnection::DefaultTimeoutMs;
    // The desktop program's "Set the logger's clock" setting: Always, Ask (only a skew below
    // askMs is set: nobody is there to ask) or Never.
    QString clockSyncMode = QStringLiteral("Always");
    qint64 askMs = 1800 * 1000;
};

// What one visit found and did.
struct Visit {
    QString port;
    RoundEntry entry;
    bool identified = false;
    bool synced = false;
    int saved = 0;
    int resumed = 0; // of the saved: continued from what a cut download kept
    QStringList failures; // each names its cause
    QString summary; // the site card's
    bool ok() const { return failures.isEmpty(); }
};

QString variableText(const QVariantList &list, int index)
{
    return index < list.size() ? list[index].value<Network::uint256_t>().toText() : QString();
}

// The last line a failed step wrote, without the tool's prefix.
QString lastError(const QString &err)
{
    QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? QStringLiteral("failed") : lines.last();
    if (line.startsWith(QLatin1String("vantrel: ")))
        line = line.mid(9);
    return line;
}

// One logger on one port, start to end, on the calling thread (which needs no event loop of its
// own: every wait runs one).
Visit visitLogger(const QString &port, const RoundOptions &o)
{
    Visit v;
    v.port = port;
    v.entry.time = QDateTime::currentDateTime();
    // The shared steps write to a console of their own; this visit's line is printed by the round.
    QString out;
    QString err;
    Console console(&out, &err);
    QCommandLineParser parser;
    addDeviceOptions(parser);
    parser.parse({QStringLiteral("vantrel"), QStringLiteral("--timeout"), QString::number(o.timeoutMs / 1000.0)});
    CommandContext ctx(QStringLiteral("round"), parser, console);

    DeviceConnection c;
    if (!c.connectTo(port, o.timeoutMs)) {
        v.failures << c.errorMessage();
        return v;
    }
    VantrelFirmware &f = c.firmware();
    v.identified = true;
    v.entry.serialNumber = serialNumberText(f);
    v.entry.deviceName = f.deviceName();
    v.entry.jobName = variableText(f.persistents256(), int(Network::PersistentName256::DeviceName_JobNameString));

    // The clock, before anything else takes the line.
    if (!c.request([&f] { return f.sendGetDateTime(); }, QStringLiteral("reading the clock"), o.timeoutMs)) {
        v.failures << c.errorMessage();
        return v;
    }
    v.entry.skewBeforeMs = v.entry.skewAfterMs = f.skewMs();
    const bool sync = o.clockSyncMode == QLatin1String("Always")
        || (o.clockSyncMode == QLatin1String("Ask") && std::abs(v.entry.skewBeforeMs) < o.askMs);
    if (sync) {
        const auto set
            = c.request([&f] { return f.sendSetDateTime(); }, QStringLiteral("setting the clock"), o.timeoutMs);
        if (!set || *set != VantrelFirmware::PacketOutcome_Handled
            || !c.request([&f] { return f.sendGetDateTime(); }, QStringLiteral("reading the clock"), o.timeoutMs)) {
            v.failures << c.errorMessage();
            return v;
        }
        v.synced = true;
        v.entry.skewAfterMs = f.skewMs();
    }
    c.request([&f] { return f.sendGetStats(); }, QStringLiteral("reading the statistics"), o.timeoutMs);
    const QVariantMap stats = f.stats();

    // New sessions, with the ledger `sessions download --new` and the desktop program keep.
    int sessionsLeft = -1;
    {
        SessionTransfer t;
        t.setRescanAfterDownload(false);
        GiveBack giveBack(console, c, t.quiet(), &t);
        DownloadLedger ledger(SessionTransfer::ledgerName(f));
        if (!ledger.load()) {
            v.failures << ledger.errorString();
        } else {
            t.setLedger(&ledger);
            if (!openAndScan(ctx, c, t)) {
                v.failures << lastError(err);
            } else {
                DownloadRun run;
                downloadChosen(ctx, c, t, t.sessionsNotIn(ledger), o.folder, true, &run);
                for (const QJsonValue &s : run.saved) {
                    const QJsonObject saved = s.toObject();
                    v.entry.sessionsFetched << QFileInfo(saved.value(QStringLiteral("path")).toString()).fileName();
                    v.entry.revolutionsFetched += qint64(saved.value(QStringLiteral("revolutions")).toDouble());
                    v.resumed += saved.value(QStringLiteral("resumed")).toBool();
                }
                v.saved = run.saved.size();
                v.failures << run.failures;
                if (!run.ledgerError.isEmpty())
                    v.failures << QStringLiteral("%1; the next round downloads the saved sessions again")
                                      .arg(run.ledgerError);
                if (t.scanFinished())
                    sessionsLeft = t.sessionsNotIn(ledger).size();
            }
        }
        giveBack.now();
    }

    SiteCardInputs card;
    card.deviceName = v.entry.deviceName;
    card.jobName = v.entry.jobName;
    card.inputMilliVolts = stats.contains(QStringLiteral("vinputMilliVolts"))
        ? int(stats.value(QStringLiteral("vinputMilliVolts")).toLongLong())
        : -1;
    card.clockBatteryMilliVolts = stats.contains(QStringLiteral("vbatMilliVolts"))
        ? int(stats.value(QStringLiteral("vbatMilliVolts")).toLongLong())
        : -1;
    card.clockSynced = v.synced;
    card.skewBeforeMs = v.entry.skewBeforeMs;
    card.skewAfterMs = v.entry.skewAfterMs;
    card.flashUsedFraction = stats.contains(QStringLiteral("flashPercentUsed"))
        ? stats.value(QStringLiteral("flashPercentUsed")).toDouble() / 65535.0
        : -1;
    const QVariantList p16 = f.persistents16();
    const auto value16 = [&p16](Network::PersistentName16 name) {
        return int(name) < p16.size() ? p16[int(name)].toInt() : 0;
    };
    card.pulseOutputEnabled = value16(Network::PersistentName16::PulseOutput_Enable) != 0;
    card.pulseOutputDivider = std::max(1, value16(Network::PersistentName16::PulseOutput_Divider));
    card.pulseDurationMs = value16(Network::PersistentName16::PulseOutput_PulseMicros10) / 100.0;
    card.errorFlags = quint32(stats.value(QStringLiteral("errorFlags")).toLongLong());
    card.sessionsNotDownloaded = sessionsLeft;
    const QVector<SiteCardLine> lines = SiteCard::lines(card);
    v.summary = SiteCard::summary(lines);

    v.entry.batteryMilliVolts = card.inputMilliVolts;
    v.entry.flashUsedFraction = card.flashUsedFraction;
    for (const SiteCardLine &line : lines)
        if (!line.ok)
            v.entry.alerts << QStringLiteral("%1 (%2)").arg(line.text, line.reason);
    v.entry.alerts << v.failures;
    QString reportError;
    if (!RoundReport::append(o.folder, v.entry, &reportError))
        v.failures << QStringLiteral("the round report could not be written: %1").arg(reportError);
    return v;
}

// The line printed for a visit.
QString visitLine(const Visit &v)
{
    QString who = v.identified ? Console::oneLine(v.entry.serialNumber) : QStringLiteral("(no logger)");
    if (v.identified && !v.entry.deviceName.isEmpty())
        who += QStringLiteral(" \u201c%1\u201d").arg(Console::oneLine(v.entry.deviceName));
    QString line = QStringLiteral("%1 on %2: ").arg(who, v.port);
    if (!v.identified)
        return line + QStringLiteral("failed: ") + v.failures.value(0);
    line += v.saved == 0 ? QStringLiteral("no new sessions")
                         : QStringLiteral("%1 new session%2 saved (%3 revolutions)")
                               .arg(v.saved)
                               .arg(v.saved == 1 ? QString() : QStringLiteral("s"))
                               .arg(v.entry.revolutionsFetched);
    if (v.resumed > 0)
        line += QStringLiteral(", %1 continued from a cut download").arg(v.resumed);
    line += v.synced ? QStringLiteral(", clock set (was %1)").arg(SiteCard::skewText(v.entry.skewBeforeMs))
                     : QStringLiteral(", clock %1, not set").arg(SiteCard::skewText(v.entry.skewBeforeMs));
    if (v.entry.batteryMilliVolts >= 0)
        line += QStringLiteral(", battery %1 V").arg(v.entry.batteryMilliVolts / 1000.0, 0, 'f', 2);
    if (!v.ok())
        return line + QStringLiteral("; FAILED: ") + v.failures.join(QStringLiteral("; "));
    return line + QStringLiteral("; ") + v.summary;
}

// Whether the port named by the user is there now: a path, or a name under /dev.
bool portPresent(const QString &port)
{
    return QFileInfo::exists(port) || (!port.contains(QLatin1Char('/')) && QFileInfo::exists(QStringLiteral("/dev/") + port));
}

// The round's loop on the main thread: looks for ports, starts a visit for each one that is
// there and not visited since it appeared, prints each visit's line as it ends.
class Round : public QObject {
public:
    Round(Console &console, const RoundOptions &options, const QStringList &ports, const QString &watch, bool once)
        : m_console(console)
        , m_options(options)
        , m_ports(ports)
        , m_watch(watch)
        , m_once(once)
    {
    }

    int run()
    {
        if (m_once) {
            const QStringList present = presentPorts(true);
            if (present.isEmpty()) {
                m_console.error(QStringLiteral("no logger to visit: no --port given and no port in %1")
                                    .arg(m_watch.isEmpty() ? QStringLiteral("(no watched folder)") : m_watch));
                return ExitFailure;
            }
            for (const QString &port : present)
                start(port);
        } else {
            m_console.note(QStringLiteral("vantrel: watching %1 for loggers; Ctrl+C ends the round")
                               .arg(m_watch.isEmpty() ? QStringLiteral("the ports given") : m_watch));
            look();
        }
        QTimer poll;
        poll.setInterval(250);
        QEventLoop loop;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!Interrupt::requested() && !m_once)
                look();
            if ((m_once || Interrupt::requested()) && m_running.isEmpty())
                loop.quit();
        });
        poll.start();
        loop.exec();
        if (Interrupt::requested() && !m_once)
            m_console.note(QStringLiteral("vantrel: round ended (%1 logger%2 visited)")
                               .arg(m_visits)
                               .arg(m_visits == 1 ? QString() : QStringLiteral("s")));
        for (const QString &failure : m_failures)
            m_console.error(failure);
        return m_failures.isEmpty() ? ExitSuccess : ExitFailure;
    }

private:
    // The --port ports (in --once, all of them: a missing one is a failure to name) and the links
    // in the watched folder that lead to a device.
    QStringList presentPorts(bool all) const
    {
        QStringList ports;
        for (const QString &port : m_ports)
            if ((all || portPresent(port)) && !ports.contains(port))
                ports << port;
        for (const auto &link : SerialPortList::readByIdFolder(m_watch))
            if (!link.second.isEmpty() && !ports.contains(link.first))
                ports << link.first;
        return ports;
    }

    void look()
    {
        const QStringList present = presentPorts(false);
        // A port that has gone is visited again when it comes back (the next logger, or the same
        // one plugged in again).
        for (auto it = m_visited.begin(); it != m_visited.end();)
            it = present.contains(*it) ? std::next(it) : m_visited.erase(it);
        for (const QString &port : present)
            if (!m_visited.contains(port) && !m_running.contains(port))
                start(port);
    }

    void start(const QString &port)
    {
        auto result = std::make_shared<Visit>();
        const RoundOptions options = m_options;
        QThread *thread = QThread::create([result, port, options] { *result = visitLogger(port, options); });
        m_running.insert(port, thread);
        QObject::connect(thread, &QThread::finished, this, [this, thread, port, result] {
            m_running.remove(port);
            // A name in the watched folder that went again before any logger answered on it (an
            // adapter pulled out at once, a link being put in place) was no visit.
            if (!m_ports.contains(port) && !result->identified && !QFileInfo::exists(port)) {
                thread->deleteLater();
                return;
            }
            m_visited.insert(port);
            ++m_visits;
            m_console.print(visitLine(*result));
            const QString who = result->identified ? result->entry.serialNumber : QString();
            for (const QString &failure : result->failures)
                m_failures << (who.isEmpty() ? QStringLiteral("%1: %2").arg(port, failure)
                                             : QStringLiteral("%1 on %2: %3").arg(who, port, failure));
            thread->deleteLater();
        });
        thread->start();
    }

    Console &m_console;
    RoundOptions m_options;
    QStringList m_ports;
    QString m_watch;
    bool m_once;
    QHash<QString, QThread *> m_running;
    QSet<QString> m_visited;
    QStringList m_failures;
    int m_visits = 0;
};

int runRound(CommandContext &ctx)
{
    RoundOptions options;
    if (ctx.isSet(QStringLiteral("timeout"))) {
        const auto seconds = parseNumber(ctx.value(QStringLiteral("timeout")));
        if (!seconds || *seconds <= 0.0 || *seconds > 3600.0)
            return ctx.usage(QStringLiteral("--timeout: seconds from 0 to 3600 expected"));
        options.timeoutMs = int(*seconds * 1000.0);
    }
    const QStringList ports = ctx.parser.values(QStringLiteral("port"));
    for (const QString &port : ports)
        if (port.isEmpty())
            return ctx.usage(QStringLiteral("--port: a port name or path expected"));
    const QString watch
        = ctx.isSet(QStringLiteral("watch")) ? ctx.value(QStringLiteral("watch")) : SerialPortList::defaultByIdFolder();
    if (ctx.isSet(QStringLiteral("watch")) && QFileInfo(watch).exists() && !QFileInfo(watch).isDir())
        return ctx.usage(QStringLiteral("--watch: %1 is not a folder").arg(watch));

    const QJsonObject settings = desktopSettings();
    options.folder = ctx.isSet(QStringLiteral("dir"))
        ? ctx.value(QStringLiteral("dir"))
        : settings.value(QStringLiteral("logSettings")).toObject().value(QStringLiteral("folder")).toString();
    if (options.folder.isEmpty())
        options.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            + QStringLiteral("/VantrelUtility");
    if (!QDir().mkpath(options.folder) || !QFileInfo(options.folder).isWritable())
        return ctx.fail(QStringLiteral("cannot write to folder %1 (unwritable folder)").arg(options.folder));
    options.folder = QDir(options.folder).absolutePath();
    const QString mode = settings.value(QStringLiteral("autoClockSyncMode")).toString();
    if (ctx.isSet(QStringLiteral("no-clock-sync")))
        options.clockSyncMode = QStringLiteral("Never");
    else if (mode == QLatin1String("Ask") || mode == QLatin1String("Never"))
        options.clockSyncMode = mode;
    options.askMs = qint64(settings.value(QStringLiteral("autoClockSyncAskSeconds")).toDouble(1800)) * 1000;
    LibraryLog::setVisible(ctx.isSet(QStringLiteral("verbose")));

    Round round(ctx.console, options, ports, watch, ctx.isSet(QStringLiteral("once")));
    return round.run();
}

} // namespace

void addRoundCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition round;
    round.name = QStringLiteral("round");
    round.summary = QStringLiteral("Visit every logger plugged in: set its clock, download its new sessions, report");
    round.details = QStringLiteral(
        "Every port given with --port and every port that appears in the watched folder (--watch, by\n"
        "default /dev/serial/by-id, or VANTREL_SERIAL_BY_ID) is visited, each on a connection of its\n"
        "own, all at once: the logger's clock is set as the desktop program's setting says (Always;\n"
        "Ask: only a skew below its limit; Never; --no-clock-sync: never), the sessions not downloaded\n"
        "before from this logger are saved into --dir (the ledger of 'sessions download --new'; a\n"
        "session cut by an unplug is continued), and one line is added to --dir/rounds/YYYY-MM-DD.csv\n"
        "and .json. One line per logger is printed as its visit ends. A port is visited again when it\n"
        "goes and comes back. Ctrl+C ends the round once the visits under way have given their\n"
        "loggers back. --once visits the loggers present now and exits: 0 when every logger's\n"
        "sessions were saved, 1 when one failed (named on standard error).");
    round.options = [](QCommandLineParser &p) {
        p.addOption({QStringLiteral("dir"),
            QStringLiteral("Folder for the files and the round report [the desktop program's log folder]."),
            QStringLiteral("OUT")});
        p.addOption({QStringLiteral("port"),
            QStringLiteral("A logger's serial port (a name such as ttyUSB0, or a path); may be given more than once."),
            QStringLiteral("P")});
        p.addOption({QStringLiteral("watch"),
            QStringLiteral("The folder of stable port names to watch [/dev/serial/by-id]."), QStringLiteral("DIR")});
        p.addOption({QStringLiteral("once"), QStringLiteral("Visit the loggers present now, then exit.")});
        p.addOption({QStringLiteral("no-clock-sync"), QStringLiteral("Leave the loggers' clocks as they are.")});
        p.addOption({QStringLiteral("timeout"),
            QStringLiteral("Seconds to wait for a logger to answer [10]."), QStringLiteral("SECONDS")});
        p.addOption({QStringLiteral("verbose"),
            QStringLiteral("Also print the links' log (every response of the loggers) on standard error.")});
    };
    round.run = runRound;
    commands << round;
}

} // namespace Cli
