#pragma once

// The in-memory revolution log: revolution counts at time stamps, the logger's environment readings
// and the job's metadata. Filled from raw blocks (appendRawData: downloads, load), or live through
// addPulses; serves the graphs (bins, windows, series), saves itself as a ".rlog" file and writes the
// exports (CSV layouts, the RK210 layout and the XLSX workbook).
//
// Time stamps become QDateTimes in local time through whole milliseconds.

#include "LocalTime.h"
#include "PulseLogEntries.h"
#include "RlogFormat.h"
#include "SharedTypes.h"
#include "TimeTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class PulseLog : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalPulseCount READ totalPulseCount NOTIFY pulseLogChanged)
    Q_PROPERTY(QVariantMap metaData READ metaData WRITE setMetaData NOTIFY metaDataChanged)
    Q_PROPERTY(QStringList fixedFieldNames READ fixedFieldNames CONSTANT)

public:
    using TimestampedEntry = Rlog::TimestampedEntry;
    using EnvironmentReading = Rlog::EnvironmentReading;
    using Entries = PulseLogEntries;
    // Sorted by time stamp, one reading per time stamp.
    using Readings = std::vector<std::pair<TimeTypes::Epoch1970::NanosI64, EnvironmentReading>>;

    explicit PulseLog(QObject *parent = nullptr);

    // Registers the value types of the slots and methods with the meta-type system (done by the
    // constructor as well; idempotent).
    static void registerMetaTypes();

    // Sorted by time stamp, ascending, one entry per time stamp. Entries added out of order are
    // merged in here, once, when the entries are next looked at (a load merges before it returns).
    const Entries &entries() const
    {
        settle();
        return m_entries;
    }
    const Readings &readings() const
    {
        settleReadings();
        return m_readings;
    }
    // Every raw block of the log, verbatim and in order: those of the file it was loaded from, then
    // every chunk given to appendRawData. A loaded log does not hold its file's blocks: they are read
    // again from the file when they are asked for (empty, with a log line, if the file changed).
    QByteArray rawData() const;
    // The bytes saveRaw writes: the raw blocks and the metadata record. Empty when the metadata is
    // too large to be read back, or the blocks cannot be read again from the loaded file.
    QByteArray rawFileBytes() const;

    qint64 totalPulseCount() const { return m_totalPulseCount; }

    // What the last load found in its file.
    struct LoadSummary {
        int validBlocks = 0;
        int erasedBlocks = 0;
        int invalidBlocks = 0;
        int metadataRecords = 0; // read successfully
        int damagedMetadataRecords = 0;
        int trailingBytes = 0; // a partial block at the end
        qint64 fileSize = 0;
        bool tooLarge = false; // beyond MaxLoadBytes: nothing was loaded
    };
    // The largest file load takes: eight times the blocks a logger's whole flash holds (260 MiB).
    // At the usual density the entries of a log need about as much memory as its file.
    static constexpr qint64 MaxLoadBytes = qint64(2) << 30;
    // "FILE: too large to load (N GiB)".
    static QString tooLargeText(const QString &file, qint64 bytes);
    const LoadSummary &loadSummary() const { return m_loadSummary; }
    // Whether the last load refused its file for its size (see MaxLoadBytes).
    Q_INVOKABLE bool loadRefusedAsTooLarge() const { return m_loadSummary.tooLarge; }
    // Whether the last load found a revolution log: a valid block or a readable metadata record.
    // Any readable file loads; one of other bytes (or an empty one) holds no log.
    Q_INVOKABLE bool loadFoundLog() const
    {
        return m_loadSummary.validBlocks > 0 || m_loadSummary.metadataRecords > 0;
    }
    QVariantMap metaData() const { return m_metaData; }
    QStringList fixedFieldNames() const;

    // Graph support.
    Q_INVOKABLE DataSeriesVectorPtr asTimeBinsQml(
        quint32 millisecondsPerBin, const QDateTime &rangeStart, const QDateTime &rangeEnd) const;
    Q_INVOKABLE DataSeriesVectorPtr asTimeBinsScaledQml(quint32 millisecondsPerBin, double scale,
        const QDateTime &rangeStart, const QDateTime &rangeEnd) const;
    Q_INVOKABLE QDateTime binToDate(qint64 binIndex, quint32 millisecondsPerBin) const;
    Q_INVOKABLE qint64 dateToBin(const QDateTime &dateTime, quint32 millisecondsPerBin) const;
    Q_INVOKABLE double dateToBinF(const QDateTime &dateTime, quint32 millisecondsPerBin) const;
    // Revolution rate (1 / interval between entries) against age before timeHigh, newest first.
    Q_INVOKABLE QVariantList buildWindowVL(TimeTypes::NanosI64 timeLow, TimeTypes::NanosI64 timeHigh) const;
    Q_INVOKABLE QVariantList buildWindowVL(double windowWidthSeconds, double offsetEndSeconds) const;
    Q_INVOKABLE QVariantList voltageDataVL() const;
    Q_INVOKABLE QVariantList temperatureDataVL() const;
    Q_INVOKABLE QVariantList temperatureFahrenheitDataVL() const;
    Q_INVOKABLE QDateTime enviroSecondsToDateTime(float secondsOffset) const;
    Q_INVOKABLE QVariantList dataAsTimeInvertedVL(quint64 first, quint64 count, bool padToSize) const;
    // A time as local time in a QDateTime format, for graph labels: through the log's cached
    // converter, so a screen full of labels asks the time-zone database once.
    Q_INVOKABLE QString localTimeText(const QDateTime &time, const QString &format) const;
    // A copy of the entries and readings (no raw data, no metadata), owned by the UI engine.
    Q_INVOKABLE PulseLog *qmlClone(QObject *parent) const;
    Q_INVOKABLE PulseLog *qmlClone() const;

    // Export support. The range ends in milliseconds since the epoch, ordered and clamped to the
    // entries' span.
    std::pair<qint64, qint64> clampRange(const QDateTime &a, const QDateTime &b) const;
    // Revolutions per bin over [lowMs, highMs], both ends included (entries compared in whole
    // milliseconds); bin k starts at
    // binStartMs(lowMs, millisecondsPerBin) + k * millisecondsPerBin. Empty without entries.
    std::vector<uint32_t> binCounts(quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs) const;
    static qint64 binStartMs(qint64 lowMs, quint32 millisecondsPerBin);
    // The entries with a count in [lowMs, highMs], framed by zero entries at the range ends unless an
    // entry with a count stands exactly there. fn(const TimestampedEntry &).
    template <typename Fn> void forEachPulseInRange(qint64 lowMs, qint64 highMs, Fn &&fn) const;
    // The readings in [lowMs, highMs] except the placeholders of the oldest block format.
    // fn(TimeTypes::Epoch1970::NanosI64, const EnvironmentReading &).
    template <typename Fn> void forEachEnvironmentReadingInRange(qint64 lowMs, qint64 highMs, Fn &&fn) const;
    // The meter readings at the range ends, from the readings at the log's first and last entries:
    // the volume between them is spread by the revolutions counted (entries in [lowMs, highMs] as
    // binCounts takes them), so a busy hour gets its share. Without revolutions: the two readings.
    std::pair<double, double> rangeReadings(
        qint64 lowMs, qint64 highMs, double initialReading, double endReading) const;
    // The revolutions rangeReadings spreads the volume by: before the range, inside it, in all.
    struct RangeCounts {
        uint64_t before = 0;
        uint64_t inside = 0;
        uint64_t all = 0;
    };
    RangeCounts rangeCounts(qint64 lowMs, qint64 highMs) const;
    // rangeReadings' rule on counts already made.
    static std::pair<double, double> spreadReadings(
        const RangeCounts &counts, double initialReading, double endReading);

    // Saturating conversion, so that ranges reaching far beyond any log stay defined.
    static qint64 msToNanos(qint64 ms);

public slots:
    // Adds one raw block (520 bytes as the logger stores them) and keeps it in rawData, valid or not.
    // A valid block adds a zero entry at its base time, its reading, and its entries.
    void appendRawData(const QByteArray &logChunk);
    void appendRawDataNoSignal(const QByteArray &logChunk);
    void addPulses(TimeTypes::Epoch1970::NanosI64 timestamp, quint32 count);
    void addPulsesNoSignal(TimeTypes::Epoch1970::NanosI64 timestamp, quint32 count);
    // An existing reading at the same time stamp wins.
    void addEnvironmentReading(
        TimeTypes::Epoch1970::NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading);
    void addEnvironmentReadingNoSignal(
        TimeTypes::Epoch1970::NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading);
    // Empties entries, readings and raw data; keeps the metadata. Emits nothing.
    void clear();
    // Always emits metaDataChanged.
    void setMetaData(const QVariantMap &metaData);

    bool saveRaw(const QString &filename);
    bool load(const QString &rlogFile);

    bool exportMetaDataCsv(const QString &filename);
    bool exportPulsesCsv(const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd);
    bool exportEnvironmentCsv(
        const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd);
    bool exportGroupedCsv(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
        double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
        const QDateTime &rangeEnd);
    bool exportRK210(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
        double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
        const QDateTime &rangeEnd);
    bool exportXLSX(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
        double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
        const QDateTime &rangeEnd);

signals:
    void pulseLogChanged();
    void metaDataChanged();

private:
    template <typename T> std::vector<T> bins(quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs) const;
    struct RawSource;
    // Streams the raw blocks (the file's, then those in memory) into out; false when the file no
    // longer holds what was loaded from it, or a read or write fails.
    bool writeRawData(class QIODevice &out, uint64_t *digest) const;
    // Adds the zero entry, reading and entries of a valid block (not its bytes).
    void addBlockContents(class RlogBlockReader &reader);
    // Merges the entries appended out of order into the rest, adding up equal time stamps.
    void settle() const;
    void settleReadings() const;

    static constexpr size_t kAllSorted = size_t(-1);
    mutable Entries m_entries;
    // Entries that came after a later one wait here for settle(), as runs of increasing time
    // stamps (one per block, as a rule) in chunks of the tail.
    struct TailRun {
        int64_t key; // the time stamp at `at`
        TimestampedEntry *at;
        TimestampedEntry *end;
    };
    void pushTail(const TimestampedEntry &e, bool newRun);
    static constexpr size_t kTailChunkEntries = 16384;
    mutable std::vector<std::unique_ptr<TimestampedEntry[]>> m_tailChunks;
    mutable size_t m_tailChunkUsed = 0;
    mutable std::vector<TailRun> m_tailRuns;
    mutable LocalTimeConverter m_localTime;
    LoadSummary m_loadSummary;
    // Readings from m_readingsUnsortedFrom on came out of order and wait for settleReadings().
    mutable Readings m_readings;
    mutable size_t m_readingsUnsortedFrom = kAllSorted;
    // Where the blocks of a loaded log are: the file, its spans of blocks, and a digest of their
    // bytes that tells whether the file still holds them. Empty for a log filled otherwise.
    struct RawSource {
        QString path;
        std::vector<std::pair<qint64, qint64>> spans; // offset, length
        qint64 bytes = 0;
        uint64_t digest = 0;
    };
    RawSource m_rawSource;
    // The chunks appended to the log (after its file's blocks, if it was loaded).
    QByteArray m_rawData;
    QVariantMap m_metaData;
    qint64 m_totalPulseCount = 0;
};

template <typename Fn> void PulseLog::forEachPulseInRange(qint64 lowMs, qint64 highMs, Fn &&fn) const
{
    const TimeTypes::Epoch1970::NanosI64 low(msToNanos(lowMs));
    const TimeTypes::Epoch1970::NanosI64 high(msToNanos(highMs));
    const auto byTime
        = [](const TimestampedEntry &e, TimeTypes::Epoch1970::NanosI64 t) { return e.timestamp < t; };
    const auto counted = [](auto it, auto end, TimeTypes::Epoch1970::NanosI64 t) {
        return it != end && it->timestamp == t && it->count != 0;
    };
    const Entries &all = entries();
    const auto it = std::lower_bound(all.begin(), all.end(), low, byTime);
    if (!counted(it, all.end(), low))
        fn(TimestampedEntry {low, 0});
    all.walkFrom(it.index(), [&](const TimestampedEntry &e) {
        if (high < e.timestamp)
            return false;
        if (e.count != 0)
            fn(e);
        return true;
    });
    const auto atHigh = std::lower_bound(all.begin(), all.end(), high, byTime);
    if (!counted(atHigh, all.end(), high))
        fn(TimestampedEntry {high, 0});
}

template <typename Fn>
void PulseLog::forEachEnvironmentReadingInRange(qint64 lowMs, qint64 highMs, Fn &&fn) const
{
    const TimeTypes::Epoch1970::NanosI64 low(msToNanos(lowMs));
    const TimeTypes::Epoch1970::NanosI64 high(msToNanos(highMs));
    const Readings &readings = this->readings();
    auto it = std::lower_bound(readings.begin(), readings.end(), low,
        [](const Readings::value_type &r, TimeTypes::Epoch1970::NanosI64 t) { return r.first < t; });
    for (; it != readings.end() && it->first <= high; ++it) {
        const EnvironmentReading &r = it->second;
        if (double(r.voltage) <= 0.01 && double(r.temperature) < -49.99)
            continue;
        fn(it->first, r);
    }
}
