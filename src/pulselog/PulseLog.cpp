#include "PulseLog.h"

#include "CoreMetaTypes.h"
#include "LittleEndian.h"
#include "SafeSave.h"
#include "PulseLogCategory.h"
#include "RlogBlockReader.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointF>
#include <QQmlEngine>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using TimeTypes::Epoch1970::NanosI64;

namespace {

constexpr int64_t kNanosPerMs = 1000000;
// Far enough from the int64 limits that bin arithmetic on a saturated value cannot overflow.
constexpr qint64 kMaxAbsMs = 9000000000000LL;

int64_t floorMod(int64_t a, int64_t m)
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int64_t floorDiv(int64_t a, int64_t m)
{
    return (a - floorMod(a, m)) / m;
}

QDateTime localDateTime(NanosI64 t)
{
    return QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch());
}

constexpr int64_t kMinInterval = 100000; // 0.0001 s: shorter intervals give no rate

// (seconds since the first reading, in single precision; value) for the readings that pass keep.
template <typename Keep, typename Value>
QVariantList readingSeries(const PulseLog::Readings &readings, Keep keep, Value value)
{
    QVariantList out;
    if (readings.empty())
        return out;
    const int64_t t0 = readings.begin()->first.nanos;
    for (const auto &r : readings)
        if (keep(r.second))
            out.append(QPointF(double(float(r.first.nanos - t0) / 1e9f), double(value(r.second))));
    return out;
}

// The oldest block format stands for -50 degrees: no temperature was measured.
bool hasTemperature(const PulseLog::EnvironmentReading &r)
{
    return double(r.temperature) > -49.99;
}

} // namespace

PulseLog::PulseLog(QObject *parent)
    : QObject(parent)
{
    registerMetaTypes();
}

void PulseLog::registerMetaTypes()
{
    static const bool done = [] {
        registerCoreMetaTypes();
        qRegisterMetaType<Rlog::EnvironmentReading>("Rlog::EnvironmentReading");
        qRegisterMetaType<Rlog::EnvironmentReading>("PulseLog::EnvironmentReading");
        qRegisterMetaType<Rlog::TimestampedEntry>("Rlog::TimestampedEntry");
        qRegisterMetaType<PulseLog *>(
            "PulseLog*"); // qmlClone's result, also where the type is not registered
        return true;
    }();
    Q_UNUSED(done)
}

QStringList PulseLog::fixedFieldNames() const
{
    static const QStringList names {
        QStringLiteral("Logger Serial"),
        QStringLiteral("Logger Device Name"),
        QStringLiteral("Logger Job Name"),
        QStringLiteral("Meter Make"),
        QStringLiteral("Meter Model"),
        QStringLiteral("Meter Size"),
        QStringLiteral("Meter Reading Unit"),
        QStringLiteral("Meter Reading Start"),
        QStringLiteral("Meter Reading End"),
        QStringLiteral("Customer ID"),
        QStringLiteral("Customer Name"),
        QStringLiteral("Customer Address"),
        QStringLiteral("Customer City"),
        QStringLiteral("Customer State"),
        QStringLiteral("Customer Postal Code"),
        QStringLiteral("Customer Phone Number"),
        QStringLiteral("Notes"),
    };
    return names;
}

qint64 PulseLog::msToNanos(qint64 ms)
{
    return std::max(-kMaxAbsMs, std::min(kMaxAbsMs, ms)) * kNanosPerMs;
}

// ---- filling ----

void PulseLog::appendRawData(const QByteArray &logChunk)
{
    appendRawDataNoSignal(logChunk);
    emit pulseLogChanged();
}

void PulseLog::appendRawDataNoSignal(const QByteArray &logChunk)
{
    RlogBlockReader reader(reinterpret_cast<const uint8_t *>(logChunk.constData()), size_t(logChunk.size()));
    addBlockContents(reader);
    m_rawData.append(logChunk);
}

void PulseLog::addBlockContents(RlogBlockReader &reader)
{
    if (!reader.isValid())
        return;
    addPulsesNoSignal(reader.baseTime(), 0); // marks where the block starts
    addEnvironmentReadingNoSignal(reader.readingTime(), reader.reading());
    TimestampedEntry e;
    while (reader.next(e)) {
        // The common case inline: a block's entries after everything before (the marker ensures
        // there is a last entry).
        if (m_tailRuns.empty() && m_entries.backTimestamp() < e.timestamp) {
            m_totalPulseCount += e.count;
            m_entries.push_back(e);
        } else {
            addPulsesNoSignal(e.timestamp, e.count);
        }
    }
    if (reader.truncated())
        qCWarning(lcPulseLog).noquote()
            << QStringLiteral("Raw block ends before its last symbol [symbols:%1 decoded:%2]")
                   .arg(reader.symbolCount())
                   .arg(reader.symbolsRead());
}

void PulseLog::addPulses(NanosI64 timestamp, quint32 count)
{
    addPulsesNoSignal(timestamp, count);
    emit pulseLogChanged();
}

void PulseLog::addPulsesNoSignal(NanosI64 timestamp, quint32 count)
{
    m_totalPulseCount += count;
    // Appended in every case, so that a block landing before the end of the log costs no insertion
    // in the middle; settle() merges such runs in once. An equal time stamp right at the end is the
    // same entry.
    if (m_tailRuns.empty()) {
        if (m_entries.empty() || m_entries.backTimestamp() < timestamp) {
            m_entries.push_back({timestamp, count});
            return;
        }
        if (m_entries.backTimestamp() == timestamp) {
            m_entries.addToBack(count);
            return;
        }
        pushTail({timestamp, count}, true);
        return;
    }
    TimestampedEntry &last = m_tailRuns.back().end[-1];
    if (last.timestamp == timestamp) {
        last.count += count;
        return;
    }
    pushTail({timestamp, count}, timestamp < last.timestamp);
}

void PulseLog::pushTail(const TimestampedEntry &e, bool newRun)
{
    // Chunks that never move: no copying as the tail grows, and runs can point into them. A run
    // does not cross into the next chunk.
    if (m_tailChunks.empty() || m_tailChunkUsed == kTailChunkEntries) {
        m_tailChunks.emplace_back(new TimestampedEntry[kTailChunkEntries]);
        m_tailChunkUsed = 0;
        newRun = true;
    }
    TimestampedEntry *at = m_tailChunks.back().get() + m_tailChunkUsed++;
    *at = e;
    if (newRun)
        m_tailRuns.push_back({e.timestamp.nanos, at, at + 1});
    else
        m_tailRuns.back().end = at + 1;
}

void PulseLog::settle() const
{
    if (m_tailRuns.empty())
        return;
    // Each run is sorted in itself. Merged by a heap of the runs that overlap the current time only:
    // runs that follow one another (blocks of one session in any order) are copied whole, and
    // overlapping sessions cost a comparison with the few runs beside them, so the cost per entry
    // stays the same at any size. Runs carry their current time stamp, so that ordering them
    // reads no entry.
    std::vector<TailRun> runs = std::move(m_tailRuns);
    int64_t tailFirst = INT64_MAX;
    for (const TailRun &r : runs)
        tailFirst = std::min(tailFirst, r.key);
    // Only the sorted entries that the tail reaches into take part.
    const size_t cut = m_entries.lowerBound(NanosI64(tailFirst));
    std::vector<TimestampedEntry> moved;
    moved.reserve(m_entries.size() - cut);
    m_entries.walkFrom(cut, [&moved](const TimestampedEntry &e) {
        moved.push_back(e);
        return true;
    });
    m_entries.truncate(cut);
    if (!moved.empty())
        runs.push_back({moved.front().timestamp.nanos, moved.data(), moved.data() + moved.size()});
    std::sort(runs.begin(), runs.end(), [](const TailRun &a, const TailRun &b) { return a.key < b.key; });

    const auto put = [this](const TimestampedEntry &e) {
        if (!m_entries.empty() && m_entries.backTimestamp() == e.timestamp)
            m_entries.addToBack(e.count);
        else
            m_entries.push_back(e);
    };
    const auto later = [&runs](uint32_t a, uint32_t b) { return runs[b].key < runs[a].key; };
    std::vector<uint32_t> heap; // runs begun and not finished, the earliest on top
    size_t next = 0; // the first run not begun
    while (next < runs.size() || !heap.empty()) {
        if (heap.empty())
            heap.push_back(uint32_t(next++));
        while (next < runs.size() && !(runs[heap.front()].key < runs[next].key)) {
            heap.push_back(uint32_t(next++));
            std::push_heap(heap.begin(), heap.end(), later);
        }
        std::pop_heap(heap.begin(), heap.end(), later);
        const uint32_t r = heap.back();
        heap.pop_back();
        // This run goes on alone up to the next time stamp of another run.
        int64_t limit = INT64_MAX;
        if (!heap.empty())
            limit = runs[heap.front()].key;
        if (next < runs.size())
            limit = std::min(limit, runs[next].key);
        TailRun &run = runs[r];
        do
            put(*run.at++);
        while (run.at != run.end && run.at->timestamp.nanos <= limit);
        if (run.at != run.end) {
            run.key = run.at->timestamp.nanos;
            heap.push_back(r);
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    m_tailChunks = decltype(m_tailChunks)();
    m_tailChunkUsed = 0;
    m_tailRuns = std::vector<TailRun>();
}

void PulseLog::addEnvironmentReading(NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading)
{
    addEnvironmentReadingNoSignal(timestamp, enviroReading);
    emit pulseLogChanged();
}

void PulseLog::addEnvironmentReadingNoSignal(NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading)
{
    // An existing reading wins: an equal time stamp at the end is dropped here, one further back
    // when the readings are settled.
    if (!m_readings.empty() && !(m_readings.back().first < timestamp)) {
        if (m_readings.back().first == timestamp)
            return;
        if (m_readingsUnsortedFrom == kAllSorted)
            m_readingsUnsortedFrom = m_readings.size();
    }
    m_readings.emplace_back(timestamp, enviroReading);
}

void PulseLog::settleReadings() const
{
    if (m_readingsUnsortedFrom == kAllSorted)
        return;
    const auto byTime
        = [](const Readings::value_type &a, const Readings::value_type &b) { return a.first < b.first; };
    const auto tail = m_readings.begin() + std::ptrdiff_t(m_readingsUnsortedFrom);
    // Stable throughout, so that of equal time stamps the one added first comes first and stays.
    std::stable_sort(tail, m_readings.end(), byTime);
    const auto from = std::lower_bound(m_readings.begin(), tail, *tail, byTime);
    std::inplace_merge(from, tail, m_readings.end(), byTime);
    m_readings.erase(
        std::unique(from, m_readings.end(),
            [](const Readings::value_type &a, const Readings::value_type &b) { return a.first == b.first; }),
        m_readings.end());
    m_readingsUnsortedFrom = kAllSorted;
}

void PulseLog::clear()
{
    m_entries.clear();
    m_tailChunks = decltype(m_tailChunks)();
    m_tailChunkUsed = 0;
    m_tailRuns = std::vector<TailRun>();
    m_readings = Readings();
    m_readingsUnsortedFrom = kAllSorted;
    m_rawSource = RawSource();
    m_rawData.clear();
    m_totalPulseCount = 0;
}

void PulseLog::setMetaData(const QVariantMap &metaData)
{
    m_metaData = metaData;
    emit metaDataChanged();
}

// ---- ranges and bins ----

std::pair<qint64, qint64> PulseLog::clampRange(const QDateTime &a, const QDateTime &b) const
{
    settle();
    const qint64 ma = a.toMSecsSinceEpoch();
    const qint64 mb = b.toMSecsSinceEpoch();
    qint64 low = std::min(ma, mb);
    qint64 high = std::max(ma, mb);
    if (!m_entries.empty()) {
        low = std::max(low, qint64(m_entries.front().timestamp.toMSecsSinceEpoch()));
        const qint64 d = std::min(qint64(m_entries.back().timestamp.toMSecsSinceEpoch()), high);
        high = std::max(low, d);
    }
    return {low, high};
}

qint64 PulseLog::binStartMs(qint64 lowMs, quint32 millisecondsPerBin)
{
    if (millisecondsPerBin == 0)
        return lowMs;
    const qint64 lo = msToNanos(lowMs);
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    return (lo - floorMod(lo, w)) / kNanosPerMs;
}

template <typename T>
std::vector<T> PulseLog::bins(quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs) const
{
    settle();
    if (m_entries.empty() || millisecondsPerBin == 0)
        return {};
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    const int64_t lo = msToNanos(lowMs);
    const int64_t hi = msToNanos(highMs);
    const int64_t first = lo - floorMod(lo, w);
    const int64_t last = hi - floorMod(hi, w);
    if (last < first)
        return {};
    std::vector<T> out(size_t((last - first) / w + 1), T(0));
    // Both range ends are included, compared in whole milliseconds as the range is given: a full
    // range then adds up to every revolution of the log, its first and last entries included.
    const int64_t lastBin = int64_t(out.size()) - 1;
    const auto from = std::lower_bound(m_entries.begin(), m_entries.end(), lowMs,
        [](const TimestampedEntry &e, qint64 ms) { return e.timestamp.toMSecsSinceEpoch() < ms; });
    m_entries.walkFrom(from.index(), [&](const TimestampedEntry &e) {
        if (e.timestamp.toMSecsSinceEpoch() > highMs)
            return false;
        // An entry within the last millisecond may lie a little past hi, never past its bin.
        const int64_t k = std::max<int64_t>(0, std::min(lastBin, floorDiv(e.timestamp.nanos - first, w)));
        out[size_t(k)] += T(e.count);
        return true;
    });
    return out;
}

std::vector<uint32_t> PulseLog::binCounts(quint32 millisecondsPerBin, qint64 lowMs, qint64 highMs) const
{
    return bins<uint32_t>(millisecondsPerBin, lowMs, highMs);
}

DataSeriesVectorPtr PulseLog::asTimeBinsQml(
    quint32 millisecondsPerBin, const QDateTime &rangeStart, const QDateTime &rangeEnd) const
{
    const auto range = clampRange(rangeStart, rangeEnd);
    return std::make_shared<std::vector<double>>(bins<double>(millisecondsPerBin, range.first, range.second));
}

DataSeriesVectorPtr PulseLog::asTimeBinsScaledQml(
    quint32 millisecondsPerBin, double scale, const QDateTime &rangeStart, const QDateTime &rangeEnd) const
{
    DataSeriesVectorPtr out = asTimeBinsQml(millisecondsPerBin, rangeStart, rangeEnd);
    for (double &v : *out)
        v *= scale;
    return out;
}

namespace {

// Where bin 0 of the graphs starts: the first entry's time rounded down to a whole bin of w ns.
int64_t firstBinStart(const PulseLog::Entries &entries, int64_t w)
{
    const int64_t t0 = entries.front().timestamp.nanos;
    return t0 - floorMod(t0, w);
}

} // namespace

QDateTime PulseLog::binToDate(qint64 binIndex, quint32 millisecondsPerBin) const
{
    settle();
    if (m_entries.empty() || millisecondsPerBin == 0)
        return QDateTime();
    const int64_t startMs = firstBinStart(m_entries, int64_t(millisecondsPerBin) * kNanosPerMs) / kNanosPerMs;
    return QDateTime::fromMSecsSinceEpoch(binIndex * qint64(millisecondsPerBin) + startMs);
}

qint64 PulseLog::dateToBin(const QDateTime &dateTime, quint32 millisecondsPerBin) const
{
    settle();
    if (m_entries.empty() || millisecondsPerBin == 0)
        return 0;
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    return floorDiv(msToNanos(dateTime.toMSecsSinceEpoch()) - firstBinStart(m_entries, w), w);
}

double PulseLog::dateToBinF(const QDateTime &dateTime, quint32 millisecondsPerBin) const
{
    settle();
    if (m_entries.empty() || millisecondsPerBin == 0)
        return 0.0;
    const int64_t w = int64_t(millisecondsPerBin) * kNanosPerMs;
    return double(msToNanos(dateTime.toMSecsSinceEpoch()) - firstBinStart(m_entries, w)) / double(w);
}

// ---- rate windows and series ----

QVariantList PulseLog::buildWindowVL(TimeTypes::NanosI64 timeLow, TimeTypes::NanosI64 timeHigh) const
{
    settle();
    if (timeHigh < timeLow)
        timeLow = TimeTypes::NanosI64(0);
    QVariantList out;
    if (m_entries.size() >= 2) {
        // The newest entry not after timeHigh is the first later entry of a pair that can count.
        auto it = std::upper_bound(m_entries.begin(), m_entries.end(), timeHigh.nanos,
            [](int64_t t, const TimestampedEntry &e) { return t < e.timestamp.nanos; });
        // Walked backwards by iterator: each step decodes one entry.
        while (it - m_entries.begin() >= 2) {
            --it;
            const TimestampedEntry l = *it;
            const TimestampedEntry e = *std::prev(it);
            const int64_t interval = l.timestamp.nanos - e.timestamp.nanos;
            if (interval < kMinInterval)
                continue;
            out.append(
                QPointF(double(timeHigh.nanos - l.timestamp.nanos) / 1e9, 1.0 / (double(interval) / 1e9)));
            if (l.timestamp.nanos <= timeLow.nanos)
                break;
        }
    }
    if (out.isEmpty()) {
        out.append(QPointF(0.0, 0.0));
        out.append(QPointF(double(timeHigh.nanos - timeLow.nanos) / 1e9, 0.0));
    }
    return out;
}

QVariantList PulseLog::buildWindowVL(double windowWidthSeconds, double offsetEndSeconds) const
{
    settle();
    const int64_t last = m_entries.empty() ? 0 : m_entries.back().timestamp.nanos;
    const int64_t high = last + int64_t(offsetEndSeconds * 1e9);
    const int64_t low = high - int64_t(windowWidthSeconds * 1e9);
    return buildWindowVL(TimeTypes::NanosI64(low), TimeTypes::NanosI64(high));
}

QVariantList PulseLog::voltageDataVL() const
{
    return readingSeries(
        readings(), [](const EnvironmentReading &r) { return r.voltage > 0.0f; },
        [](const EnvironmentReading &r) { return r.voltage; });
}

QVariantList PulseLog::temperatureDataVL() const
{
    return readingSeries(
        readings(), hasTemperature, [](const EnvironmentReading &r) { return r.temperature; });
}

QVariantList PulseLog::temperatureFahrenheitDataVL() const
{
    return readingSeries(readings(), hasTemperature,
        [](const EnvironmentReading &r) { return r.temperature * 9.0f / 5.0f + 32.0f; });
}

QDateTime PulseLog::enviroSecondsToDateTime(float secondsOffset) const
{
    if (readings().empty())
        return QDateTime();
    const int64_t offset = int64_t(secondsOffset * 1e9f);
    return localDateTime(NanosI64(offset + readings().begin()->first.nanos));
}

QVariantList PulseLog::dataAsTimeInvertedVL(quint64 first, quint64 count, bool padToSize) const
{
    settle();
    QVariantList out;
    if (count == 0)
        return out;
    if (m_entries.size() >= 2) {
        const int64_t newest = m_entries.back().timestamp.nanos;
        quint64 skipped = 0;
        for (auto it = std::prev(m_entries.end()); it != m_entries.begin() && quint64(out.size()) < count; --it) {
            const TimestampedEntry l = *it;
            const TimestampedEntry e = *std::prev(it);
            const int64_t interval = l.timestamp.nanos - e.timestamp.nanos;
            if (interval < kMinInterval)
                continue;
            if (skipped < first) {
                ++skipped;
                continue;
            }
            out.append(QPointF(double(newest - e.timestamp.nanos) / 1e9, 1.0 / (double(interval) / 1e9)));
        }
    }
    if (padToSize) {
        const double y = out.isEmpty() ? 0.0 : out.last().toPointF().y();
        while (quint64(out.size()) < count)
            out.append(QPointF(0.0, y));
    }
    return out;
}

QString PulseLog::localTimeText(const QDateTime &time, const QString &format) const
{
    return time.isValid() ? m_localTime.toString(time.toMSecsSinceEpoch(), format) : QString();
}

PulseLog *PulseLog::qmlClone(QObject *parent) const
{
    settle();
    auto *clone = new PulseLog(parent);
    clone->m_entries = m_entries;
    clone->m_readings = readings();
    clone->m_totalPulseCount = m_totalPulseCount;
    QQmlEngine::setObjectOwnership(clone, QQmlEngine::JavaScriptOwnership);
    return clone;
}

PulseLog *PulseLog::qmlClone() const
{
    return qmlClone(nullptr);
}

// ---- raw log files ----

namespace {

constexpr size_t kReadChunk = size_t(1) << 20;

// A digest of the raw blocks, kept to tell at saving time whether the file still holds what was
// loaded from it. Four independent lanes of 64-bit words: it costs little beside the reading.
class RawDigest {
public:
    void add(const uint8_t *p, size_t n)
    {
        m_bytes += n;
        if (m_pendingSize > 0) {
            const size_t take = std::min<size_t>(8 - m_pendingSize, n);
            std::memcpy(m_pending + m_pendingSize, p, take);
            m_pendingSize += unsigned(take);
            p += take;
            n -= take;
            if (m_pendingSize < 8)
                return;
            word(LittleEndian::readU64(m_pending));
            m_pendingSize = 0;
        }
        for (; n >= 8; p += 8, n -= 8)
            word(LittleEndian::readU64(p));
        std::memcpy(m_pending, p, n); // fewer than 8
        m_pendingSize = unsigned(n);
    }
    void add(const char *p, size_t n) { add(reinterpret_cast<const uint8_t *>(p), n); }
    uint64_t value() const
    {
        uint64_t h = m_bytes * kMul;
        for (const uint64_t lane : m_lanes)
            h = mix(h ^ lane);
        for (unsigned i = 0; i < m_pendingSize; ++i)
            h = mix(h ^ m_pending[i]);
        return h;
    }

private:
    static constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    static uint64_t mix(uint64_t v) { return ((v << 31) | (v >> 33)) * kMul; }
    void word(uint64_t w)
    {
        uint64_t &lane = m_lanes[m_words++ & 3];
        lane = mix(lane ^ w);
    }

    uint64_t m_lanes[4] = {1, 2, 3, 4};
    uint64_t m_words = 0;
    uint64_t m_bytes = 0;
    uint8_t m_pending[8] = {};
    unsigned m_pendingSize = 0;
};

// Reads a file from front to back in large chunks through one buffer.
class ChunkReader {
public:
    explicit ChunkReader(QFile &file)
        : m_file(file)
    {
    }
    // At least n bytes at data(); false when the file ends first (available() are left).
    bool ensure(size_t n)
    {
        if (m_end - m_pos >= n)
            return true;
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
            m_offset += qint64(m_pos);
            m_end -= m_pos;
            m_pos = 0;
        }
        if (m_buffer.size() < std::max(n, kReadChunk))
            m_buffer.resize(std::max(n, kReadChunk));
        while (!m_atEnd && m_end < n) {
            const qint64 got = m_file.read(
                reinterpret_cast<char *>(m_buffer.data() + m_end), qint64(m_buffer.size() - m_end));
            if (got <= 0) {
                m_atEnd = true;
                break;
            }
            m_end += size_t(got);
        }
        return m_end - m_pos >= n;
    }
    const uint8_t *data() const { return m_buffer.data() + m_pos; }
    size_t available() const { return m_end - m_pos; }
    void consume(size_t n) { m_pos += n; }
    // Where data() is in the file.
    qint64 offset() const { return m_offset + qint64(m_pos); }

private:
    QFile &m_file;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    qint64 m_offset = 0;
    bool m_atEnd = false;
};

// The record's text after its header; false, logged, when it is damaged.
bool readMetadataRecord(ChunkReader &in, uint32_t length, QVariantMap &metaData)
{
    if (length > Rlog::MetadataMaxLength) {
        qCWarning(lcPulseLog) << "Metadata is abnormally large";
        return false;
    }
    if (!in.ensure(length)) {
        qCWarning(lcPulseLog) << "Metadata missing or damaged";
        in.consume(in.available());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(in.data()), int(length)), &error);
    in.consume(length);
    if (!doc.isObject()) {
        qCWarning(lcPulseLog).noquote() << "Metadata parse failed to return an object" << error.errorString();
        return false;
    }
    metaData = doc.object().toVariantMap();
    return true;
}

} // namespace

QString PulseLog::tooLargeText(const QString &file, qint64 bytes)
{
    return QStringLiteral("%1: too large to load (%2 GiB)")
        .arg(file)
        .arg(double(bytes) / double(1 << 30), 0, 'f', 1);
}

bool PulseLog::writeRawData(QIODevice &out, uint64_t *digest) const
{
    RawDigest written;
    if (!m_rawSource.path.isEmpty()) {
        QFile source(m_rawSource.path);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            qCWarning(lcPulseLog).noquote() << "Failed to open" << m_rawSource.path << "for raw input";
            return false;
        }
        std::vector<char> buffer(kReadChunk);
        bool complete = true;
        for (const auto &[offset, length] : m_rawSource.spans) {
            complete = complete && source.seek(offset);
            for (qint64 left = length; complete && left > 0;) {
                const qint64 got = source.read(buffer.data(), std::min(left, qint64(buffer.size())));
                complete = got > 0;
                if (!complete)
                    break;
                written.add(buffer.data(), size_t(got));
                if (out.write(buffer.data(), got) != got)
                    return false;
                left -= got;
            }
        }
        if (!complete || written.value() != m_rawSource.digest) {
            qCWarning(lcPulseLog).noquote()
                << QStringLiteral("The raw blocks of %1 changed since it was loaded").arg(m_rawSource.path);
            return false;
        }
    }
    written.add(m_rawData.constData(), size_t(m_rawData.size()));
    if (out.write(m_rawData) != m_rawData.size())
        return false;
    if (digest)
        *digest = written.value();
    return true;
}

QByteArray PulseLog::rawData() const
{
    if (m_rawSource.path.isEmpty())
        return m_rawData;
    const qint64 size = m_rawSource.bytes + m_rawData.size();
    if (size >= qint64(std::numeric_limits<int>::max()) - 64) {
        qCWarning(lcPulseLog).noquote() << QStringLiteral("Raw data too large to hold [bytes:%1]").arg(size);
        return QByteArray();
    }
    QByteArray bytes;
    bytes.reserve(int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writeRawData(buffer, nullptr))
        return QByteArray();
    return bytes;
}

QByteArray PulseLog::rawFileBytes() const
{
    const QByteArray json
        = QJsonDocument(QJsonObject::fromVariantMap(m_metaData)).toJson(QJsonDocument::Indented);
    if (uint64_t(json.size()) > Rlog::MetadataMaxLength)
        return QByteArray();
    QByteArray bytes = rawData();
    if (bytes.isEmpty() && (!m_rawSource.path.isEmpty() || !m_rawData.isEmpty()))
        return QByteArray();
    uint8_t header[Rlog::MetadataHeaderSize];
    LittleEndian::writeU32(header, Rlog::MetadataMagic);
    LittleEndian::writeU32(header + 4, uint32_t(json.size()));
    bytes.append(reinterpret_cast<const char *>(header), int(sizeof header));
    bytes.append(json);
    return bytes;
}

bool PulseLog::saveRaw(const QString &filename)
{
    const QByteArray json
        = QJsonDocument(QJsonObject::fromVariantMap(m_metaData)).toJson(QJsonDocument::Indented);
    // load() reads a longer record as raw blocks: such a file would lose its metadata.
    if (uint64_t(json.size()) > Rlog::MetadataMaxLength) {
        qCWarning(lcPulseLog).noquote() << QStringLiteral("Metadata too large to save [bytes:%1 limit:%2]")
                                               .arg(json.size())
                                               .arg(Rlog::MetadataMaxLength);
        return false;
    }
    // Written aside and renamed when complete, so a failed save never spoils an earlier file.
    SafeSave file(filename);
    if (!file.open()) {
        qCWarning(lcPulseLog).noquote() << "Failed to open" << filename << "for output";
        return false;
    }
    uint8_t header[Rlog::MetadataHeaderSize];
    LittleEndian::writeU32(header, Rlog::MetadataMagic);
    LittleEndian::writeU32(header + 4, uint32_t(json.size()));

    // Saved over the file it was loaded from: the blocks are then at the start of the new file.
    const bool overSource = !m_rawSource.path.isEmpty() && QFileInfo(filename) == QFileInfo(m_rawSource.path);
    uint64_t digest = 0;
    // A failed write fails the commit, which then says why and drops the partial file.
    bool ok = writeRawData(file.device(), &digest);
    ok = ok && file.write(reinterpret_cast<const char *>(header), qint64(sizeof header));
    ok = ok && file.write(json);
    ok = ok && file.commit();
    if (!ok) {
        qCWarning(lcPulseLog).noquote() << "Failed to write" << filename << file.errorString();
        file.cancel();
        return false;
    }
    if (overSource) {
        m_rawSource.bytes += m_rawData.size();
        m_rawSource.spans = {{0, m_rawSource.bytes}};
        m_rawSource.digest = digest;
        m_rawData.clear();
    }
    return true;
}

bool PulseLog::load(const QString &rlogFile)
{
    // Opened before anything is emptied: a file that cannot be read leaves the log as it was.
    QFile file(rlogFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qCWarning(lcPulseLog).noquote() << "Failed to open" << rlogFile << "for raw input";
        m_loadSummary = LoadSummary();
        return false;
    }
    const qint64 fileSize = file.size();
    if (fileSize > MaxLoadBytes) {
        m_loadSummary = LoadSummary();
        m_loadSummary.fileSize = fileSize;
        m_loadSummary.tooLarge = true;
        qCWarning(lcPulseLog).noquote() << tooLargeText(rlogFile, fileSize);
        return false;
    }
    clear();
    m_loadSummary = LoadSummary();
    m_loadSummary.fileSize = fileSize;
    // At most one reading per block; untouched room costs no memory, and it is given back below
    // when the blocks were not all valid.
    m_readings.reserve(size_t(fileSize) / Rlog::BlockSize);

    // One pass: each block is decoded as it is read, and only its place in the file is kept.
    RawSource source;
    source.path = QFileInfo(rlogFile).absoluteFilePath();
    RawDigest digest;
    ChunkReader in(file);
    QVariantMap metaData;
    int trailing = 0;
    for (;;) {
        if (in.ensure(Rlog::MetadataHeaderSize) && LittleEndian::readU32(in.data()) == Rlog::MetadataMagic) {
            const uint32_t length = LittleEndian::readU32(in.data() + 4);
            in.consume(Rlog::MetadataHeaderSize);
            if (readMetadataRecord(in, length, metaData))
                ++m_loadSummary.metadataRecords;
            else
                ++m_loadSummary.damagedMetadataRecords;
            continue;
        }
        if (!in.ensure(Rlog::BlockSize)) {
            trailing = int(in.available());
            break;
        }
        const qint64 at = in.offset();
        if (!source.spans.empty() && source.spans.back().first + source.spans.back().second == at)
            source.spans.back().second += qint64(Rlog::BlockSize);
        else
            source.spans.emplace_back(at, qint64(Rlog::BlockSize));
        source.bytes += qint64(Rlog::BlockSize);
        digest.add(in.data(), Rlog::BlockSize);
        RlogBlockReader reader(in.data(), Rlog::BlockSize);
        switch (reader.status()) {
        case RlogBlockReader::Valid:
            ++m_loadSummary.validBlocks;
            addBlockContents(reader);
            break;
        case RlogBlockReader::Erased:
            ++m_loadSummary.erasedBlocks;
            break;
        case RlogBlockReader::Invalid:
            ++m_loadSummary.invalidBlocks;
            break;
        }
        in.consume(Rlog::BlockSize);
    }
    settle();
    settleReadings();
    if (m_readings.capacity() > m_readings.size() + m_readings.size() / 8)
        m_readings.shrink_to_fit();
    source.digest = digest.value();
    if (source.bytes > 0)
        m_rawSource = std::move(source);
    m_loadSummary.trailingBytes = trailing;
    if (trailing > 0)
        qCWarning(lcPulseLog).noquote()
            << QStringLiteral("Raw log ends in a partial block [bytes:%1]").arg(trailing);

    const bool readOk = file.error() == QFileDevice::NoError;
    if (!readOk)
        qCWarning(lcPulseLog).noquote() << "Failed to read" << rlogFile << file.errorString();
    m_metaData = metaData;
    emit metaDataChanged();
    emit pulseLogChanged();
    return readOk;
}
