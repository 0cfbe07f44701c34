/*
 * Follows the connected logger through one visit and turns what it learns into the site card's
 * inputs and, at the end, a line of the round report. Changes on the link lead to onLinkChanged(),
 * which waits for a ready link and a name for the logger, opens, renames or replaces the visit,
 * and rebuilds m_inputs from live values plus what the visit itself remembers. markSynced(),
 * addFetched() and the session count add to that state between link changes. end() takes the
 * result from entry(), closes the visit and appends the line, so the log folder has to be set by
 * then.
 */
#include "LoggerVisit.h"

#include "DownloadLedger.h"
#include "NetworkEnums.h"
#include "Uint256.h"

#include <QDir>

namespace {

QString text256(const QVariantList &list, int index)
{
    return index < list.size() ? list[index].value<Network::uint256_t>().toText() : QString();
}

// An invalid value marks one not read yet; toUInt() turns it into 0, so a missing enable flag
// reads as off.
QVariant value16(const QVariantList &list, int index)
{
    return index < list.size() ? QVariant(list[index].toUInt()) : QVariant();
}

// -1 marks a figure missing from the stats, as 0 could be a real reading.
QVariant stat(const QVariantMap &stats, const char *name)
{
    const QVariant v = stats.value(QString::fromLatin1(name));
    return v.isValid() ? v : QVariant(-1);
}

} // namespace

LoggerVisit::LoggerVisit(QObject *parent)
    : QObject(parent)
{
}

LoggerVisit::~LoggerVisit()
{
    end();
}

void LoggerVisit::setFirmware(VantrelFirmware *firmware)
{
    if (m_firmware == firmware)
        return;
    if (m_firmware)
        disconnect(m_firmware, nullptr, this, nullptr);
    m_firmware = firmware;
    if (m_firmware) {
        for (auto signal : {&VantrelFirmware::statsChanged, &VantrelFirmware::dateTimeChanged,
                 &VantrelFirmware::persistents16Changed, &VantrelFirmware::persistents256Changed,
                 &VantrelFirmware::permanents256Changed})
            connect(m_firmware, signal, this, &LoggerVisit::onLinkChanged);
        connect(m_firmware, &VantrelFirmware::connectionStateChanged, this, &LoggerVisit::onLinkChanged);
    }
    emit firmwareChanged();
    // The new link may be ready already, and then no signal need come to open the visit.
    onLinkChanged();
}

void LoggerVisit::setLogFolder(const QString &folder)
{
    if (m_logFolder == folder)
        return;
    m_logFolder = folder;
    emit logFolderChanged();
}

void LoggerVisit::setSessionsNotDownloaded(int count)
{
    // Every negative count becomes -1, the one value for unknown, so going from one negative to
    // another emits nothing.
    count = count < 0 ? -1 : count;
    if (m_sessionsNotDownloaded == count)
        return;
    m_sessionsNotDownloaded = count;
    // Written into the map too, which is otherwise rebuilt only at the next link change.
    m_inputs.insert(QStringLiteral("sessionsNotDownloaded"), count);
    emit inputsChanged();
}

QVariantMap LoggerVisit::inputsFrom(const VantrelFirmware &f)
{
    using Network::PersistentName16;
    using Network::PersistentName256;
    const QVariantMap stats = f.stats();
    const QVariantList p16 = f.persistents16();
    // The raw figure is scaled so that 65535 is a full flash: 16384 gives about 0.25. A missing
    // one gives -1, which onLinkChanged() takes as not known yet.
    const QVariant percent = stats.value(QStringLiteral("flashPercentUsed"));
    // A raw 250 becomes 2.5 ms below.
    const QVariant pulseMicros10 = value16(p16, int(PersistentName16::PulseOutput_PulseMicros10));
    return {
        {QStringLiteral("deviceName"), f.deviceName()},
        {QStringLiteral("jobName"), text256(f.persistents256(), int(PersistentName256::DeviceName_JobNameString))},
        {QStringLiteral("inputMilliVolts"), stat(stats, "vinputMilliVolts")},
        {QStringLiteral("clockBatteryMilliVolts"), stat(stats, "vbatMilliVolts")},
        {QStringLiteral("skewAfterMs"), f.skewMs()},
        {QStringLiteral("flashUsedFraction"), percent.isValid() ? percent.toDouble() / 65535.0 : -1.0},
        {QStringLiteral("pulseOutputEnabled"), value16(p16, int(PersistentName16::PulseOutput_Enable)).toUInt() != 0},
        {QStringLiteral("pulseOutputDivider"), value16(p16, int(PersistentName16::PulseOutput_Divider))},
        // The logger keeps the pulse's length in tens of microseconds.
        {QStringLiteral("pulseDurationMs"), pulseMicros10.isValid() ? pulseMicros10.toDouble() / 100.0 : 0.0},
        {QStringLiteral("errorFlags"), stats.value(QStringLiteral("errorFlags"), 0)},
    };
}

void LoggerVisit::onLinkChanged()
{
    // A link that is not ready changes nothing here, so the visit and its last inputs outlive a
    // dropped connection.
    if (!m_firmware || m_firmware->connectionState() != VantrelFirmware::ConnectionState_Ready)
        return;
    const QString serial = SessionTransfer::ledgerName(*m_firmware);
    if (serial.isEmpty())
        return;
    // A visit begun before the serial number was read (under the logger's unique id) is the same
    // logger's: it takes the serial number as its name. Another logger ends it.
    if (m_active && serial != m_entry.serialNumber && m_entry.serialNumber == m_firmware->uniqueId()) {
        m_entry.serialNumber = serial;
        emit activeChanged();
    } else if (m_active && serial != m_entry.serialNumber) {
        end();
    }
    if (!m_active)
        start(serial);
    QVariantMap in = inputsFrom(*m_firmware);
    // inputsFrom() knows only the link; the visit's own values are added after it, or each rebuild
    // would drop them.
    in.insert(QStringLiteral("skewBeforeMs"), m_skewBeforeMs);
    in.insert(QStringLiteral("clockSynced"), m_synced);
    in.insert(QStringLiteral("sessionsNotDownloaded"), m_sessionsNotDownloaded);
    const double used = in.value(QStringLiteral("flashUsedFraction")).toDouble();
    // Worked out once per visit, when the used fraction is first known, because it reads back
    // through the daily reports. The flag is set even when the result is -1, so a logger without
    // earlier lines is not looked up at each change.
    if (!m_flashRateKnown && used >= 0) {
        m_flashRate = flashRateFromReports(m_logFolder, serial, used, QDateTime::currentDateTime());
        m_flashRateKnown = true;
    }
    in.insert(QStringLiteral("flashFractionPerDay"), m_flashRate);
    if (in == m_inputs)
        return;
    m_inputs = in;
    emit inputsChanged();
}

void LoggerVisit::start(const QString &serial)
{
    m_active = true;
    m_synced = false;
    // Taken once as the visit opens; later readings go to skewAfterMs, so the report can show
    // both.
    m_skewBeforeMs = m_firmware->skewMs();
    m_flashRate = -1;
    m_flashRateKnown = false;
    m_sessionsNotDownloaded = -1;
    m_entry = RoundEntry();
    m_entry.time = QDateTime::currentDateTime();
    m_entry.serialNumber = serial;
    m_inputs.clear();
    emit activeChanged();
}

void LoggerVisit::countSessionsNotDownloaded(SessionTransfer *transfer)
{
    // The count needs a finished scan: a list still being read could come out too low.
    if (!m_active || !transfer || !transfer->scanFinished())
        return;
    DownloadLedger ledger(m_entry.serialNumber);
    if (!ledger.load())
        return;
    setSessionsNotDownloaded(transfer->sessionsNotIn(ledger).size());
}

void LoggerVisit::markSynced()
{
    // The clock is often set as the link comes up, before this visit heard of it.
    if (!m_active)
        onLinkChanged();
    if (!m_active || m_synced)
        return;
    m_synced = true;
    m_inputs.insert(QStringLiteral("clockSynced"), true);
    emit inputsChanged();
}

void LoggerVisit::addFetched(const QString &fileName, qint64 revolutions)
{
    if (!m_active)
        return;
    m_entry.sessionsFetched << fileName;
    m_entry.revolutionsFetched += revolutions;
    emit inputsChanged();
}

// Works on a copy, so it can be asked for during the visit. m_entry brings the start time, the
// name and the fetched sessions; the rest comes from the last inputs.
RoundEntry LoggerVisit::entry() const
{
    RoundEntry e = m_entry;
    const SiteCardInputs in = SiteCard::inputsFromMap(m_inputs);
    e.deviceName = in.deviceName;
    e.jobName = in.jobName;
    e.batteryMilliVolts = in.inputMilliVolts;
    e.skewBeforeMs = m_skewBeforeMs;
    e.skewAfterMs = m_inputs.isEmpty() ? m_skewBeforeMs : in.skewAfterMs;
    e.flashUsedFraction = in.flashUsedFraction;
    for (const SiteCardLine &l : SiteCard::lines(in)) {
        if (!l.ok)
            e.alerts << l.text + QStringLiteral(" \u2014 ") + l.reason;
    }
    return e;
}

bool LoggerVisit::end()
{
    if (!m_active)
        return true;
    // The entry is made first, since clearing m_inputs would take its readings and alerts away.
    // The visit closes before the write, so a later end() does not try a failed line again.
    const RoundEntry e = entry();
    m_active = false;
    m_inputs.clear();
    emit activeChanged();
    emit inputsChanged();
    QString error;
    if (!RoundReport::append(m_logFolder, e, &error)) {
        emit writeFailed(QStringLiteral("The round report cannot be written: ") + error);
        return false;
    }
    // The path follows the visit's start: one begun before midnight is reported under that day.
    emit written(e.serialNumber, RoundReport::csvPath(m_logFolder, e.time.date()));
    return true;
}

// Goes back day by day and, within a day, from the last entry, so the first usable line is the
// latest one. For example, 0.30 used now against 0.20 five days ago gives 0.02 per day. With days
// at 62, up to 63 daily reports are tried, today's included.
double LoggerVisit::flashRateFromReports(
    const QString &logFolder, const QString &serialNumber, double usedFraction, const QDateTime &now, int days)
{
    for (int back = 0; back <= days; ++back) {
        QVector<RoundEntry> entries;
        if (!RoundReport::read(logFolder, now.date().addDays(-back), &entries))
            continue;
        for (int i = entries.size() - 1; i >= 0; --i) {
            const RoundEntry &e = entries[i];
            if (e.serialNumber != serialNumber || e.flashUsedFraction < 0 || !e.time.isValid())
                continue;
            // A line dated after now gives a negative span, which the check below skips too.
            const double elapsedDays = e.time.msecsTo(now) / 86400000.0;
            // A visit less than a day ago says little about a month's use: an older one is taken.
            if (elapsedDays < 1.0)
                continue;
            // A flash that emptied since (erased after a download) starts its rate afresh.
            if (usedFraction < e.flashUsedFraction)
                return -1;
            return (usedFraction - e.flashUsedFraction) / elapsedDays;
        }
    }
    return -1;
}

// A report that cannot be read leaves the list empty; csvPath is given in either case.
QVariantMap LoggerVisit::todaysRound(const QString &logFolder) const
{
    const QDate today = QDate::currentDate();
    QVector<RoundEntry> entries;
    QString error;
    QVariantList list;
    if (RoundReport::read(logFolder, today, &entries, &error)) {
        for (const RoundEntry &e : entries)
            list << e.toJson().toVariantMap();
    }
    return {{QStringLiteral("entries"), list}, {QStringLiteral("csvPath"), RoundReport::csvPath(logFolder, today)},
        {QStringLiteral("error"), error}};
}
