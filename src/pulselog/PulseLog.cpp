#include "PulseLog.h"

#include "CoreMetaTypes.h"
#include "LittleEndian.h"
#include "SafeSave.h"
#include "PulseLogCategory.h"
#include "RlogBlockReader.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointF>
#include <QQmlEngine>
#include <cmath>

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

// Logs of at least this many blocks (about 8 MB) have their entries counted before they are decoded.
constexpr size_t kCountEntriesFromBlocks = 16384;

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
    addBlockContents(reinterpret_cast<const uint8_t *>(logChunk.constData()), size_t(logChunk.size()));
    m_rawData.append(logChunk);
}

void PulseLog::addBlockContents(const uint8_t *block, size_t size)
{
    RlogBlockReader reader(block, size);
    if (!reader.isValid())
        return;
    addPulsesNoSignal(reader.baseTime(), 0); // marks where the block starts
    addEnvironmentReadingNoSignal(reader.readingTime(), reader.reading());
    TimestampedEntry e;
    while (reader.next(e))
        addPulsesNoSignal(e.timestamp, e.count);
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
    // in the middle; settle() sorts such runs in once. An equal time stamp right at the end is the
    // same entry.
    if (!m_entries.empty() && m_entries.back().timestamp == timestamp) {
        m_entries.back().count += count;
        return;
    }
    if (m_unsortedFrom == kAllSorted && !m_entries.empty() && timestamp < m_entries.back().timestamp)
        m_unsortedFrom = m_entries.size();
    m_entries.push_back({timestamp, count});
}

void PulseLog::settle() const
{
    if (m_unsortedFrom == kAllSorted)
        return;
    const auto byTime
        = [](const TimestampedEntry &a, const TimestampedEntry &b) { return a.timestamp < b.timestamp; };
    const auto tail = m_entries.begin() + std::ptrdiff_t(m_unsortedFrom);
    // A later session downloaded after an earlier one is out of order as a whole but sorted in
    // itself: then the merge alone does it, in linear time.
    if (!std::is_sorted(tail, m_entries.end(), byTime))
        std::stable_sort(tail, m_entries.end(), byTime);
    // Only the part of the sorted entries that the tail reaches into takes part in the merge.
    const auto from = std::lower_bound(m_entries.begin(), tail, *tail, byTime);
    std::inplace_merge(from, tail, m_entries.end(), byTime);
    auto out = from;
    for (auto in = from; in != m_entries.end(); ++in) {
        if (out != from && std::prev(out)->timestamp == in->timestamp)
            std::prev(out)->count += in->count;
        else
            *out++ = *in;
    }
    m_entries.erase(out, m_entries.end());
    m_unsortedFrom = kAllSorted;
}

void PulseLog::addEnvironmentReading(NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading)
{
    addEnvironmentReadingNoSignal(timestamp, enviroReading);
    emit pulseLogChanged();
}

void PulseLog::addEnvironmentReadingNoSignal(NanosI64 timestamp, PulseLog::EnvironmentReading enviroReading)
{
    m_readings.emplace(timestamp, enviroReading); // keeps an existing reading
}

void PulseLog::clear()
{
    m_entries.clear();
    m_unsortedFrom = kAllSorted;
    m_readings.clear();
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
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), lowMs,
        [](const TimestampedEntry &e, qint64 ms) { return e.timestamp.toMSecsSinceEpoch() < ms; });
    for (; it != m_entries.end() && it->timestamp.toMSecsSinceEpoch() <= highMs; ++it) {
        // An entry within the last millisecond may lie a little past hi, never past its bin.
        const int64_t k = std::max<int64_t>(0, std::min(lastBin, floorDiv(it->timestamp.nanos - first, w)));
        out[size_t(k)] += T(it->count);
    }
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
int64_t firstBinStart(const std::vector<PulseLog::TimestampedEntry> &entries, int64_t w)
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
        size_t later = size_t(it - m_entries.begin());
        while (later >= 2) {
            --later;
            const TimestampedEntry &l = m_entries[later];
            const TimestampedEntry &e = m_entries[later - 1];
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
        m_readings, [](const EnvironmentReading &r) { return r.voltage > 0.0f; },
        [](const EnvironmentReading &r) { return r.voltage; });
}

QVariantList PulseLog::temperatureDataVL() const
{
    return readingSeries(
        m_readings, hasTemperature, [](const EnvironmentReading &r) { return r.temperature; });
}

QVariantList PulseLog::temperatureFahrenheitDataVL() const
{
    return readingSeries(m_readings, hasTemperature,
        [](const EnvironmentReading &r) { return r.temperature * 9.0f / 5.0f + 32.0f; });
}

QDateTime PulseLog::enviroSecondsToDateTime(float secondsOffset) const
{
    if (m_readings.empty())
        return QDateTime();
    const int64_t offset = int64_t(secondsOffset * 1e9f);
    return localDateTime(NanosI64(offset + m_readings.begin()->first.nanos));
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
        for (size_t later = m_entries.size() - 1; later >= 1 && quint64(out.size()) < count; --later) {
            const TimestampedEntry &l = m_entries[later];
            const TimestampedEntry &e = m_entries[later - 1];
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
    clone->m_readings = m_readings;
    clone->m_totalPulseCount = m_totalPulseCount;
    QQmlEngine::setObjectOwnership(clone, QQmlEngine::JavaScriptOwnership);
    return clone;
}

PulseLog *PulseLog::qmlClone() const
{
    return qmlClone(nullptr);
}

// ---- raw log files ----

QByteArray PulseLog::rawFileBytes() const
{
    const QByteArray json
        = QJsonDocument(QJsonObject::fromVariantMap(m_metaData)).toJson(QJsonDocument::Indented);
    // load() reads a longer record as raw blocks: such a file would lose its metadata.
    if (uint64_t(json.size()) > Rlog::MetadataMaxLength) {
        qCWarning(lcPulseLog).noquote() << QStringLiteral("Metadata too large to save [bytes:%1 limit:%2]")
                                               .arg(json.size())
                                               .arg(Rlog::MetadataMaxLength);
        return QByteArray();
    }
    uint8_t header[Rlog::MetadataHeaderSize];
    LittleEndian::writeU32(header, Rlog::MetadataMagic);
    LittleEndian::writeU32(header + 4, uint32_t(json.size()));
    QByteArray bytes;
    bytes.reserve(m_rawData.size() + int(sizeof header) + json.size());
    bytes.append(m_rawData);
    bytes.append(reinterpret_cast<const char *>(header), int(sizeof header));
    bytes.append(json);
    return bytes;
}

bool PulseLog::saveRaw(const QString &filename)
{
    const QByteArray bytes = rawFileBytes();
    if (bytes.isEmpty())
        return false;
    // Written aside and renamed when complete, so a failed save never spoils an earlier file.
    SafeSave file(filename);
    if (!file.open()) {
        qCWarning(lcPulseLog).noquote() << "Failed to open" << filename << "for output";
        return false;
    }
    // A failed write fails the commit, which then says why and drops the partial file.
    file.write(bytes);
    if (!file.commit()) {
        qCWarning(lcPulseLog).noquote() << "Failed to write" << filename << file.errorString();
        return false;
    }
    return true;
}

bool PulseLog::readMetadataRecord(QFile &file, QVariantMap &metaData)
{
    const QByteArray header = file.peek(qint64(Rlog::MetadataHeaderSize));
    const uint32_t length = header.size() == int(Rlog::MetadataHeaderSize)
        ? LittleEndian::readU32(reinterpret_cast<const uint8_t *>(header.constData()) + 4)
        : 0;
    if (file.skip(qint64(Rlog::MetadataHeaderSize)) < qint64(Rlog::MetadataHeaderSize)) {
        qCWarning(lcPulseLog) << "Skip failed?";
        return false;
    }
    if (length > Rlog::MetadataMaxLength) {
        qCWarning(lcPulseLog) << "Metadata is abnormally large";
        return false;
    }
    const QByteArray text = file.read(qint64(length));
    if (text.size() < int(length)) {
        qCWarning(lcPulseLog) << "Metadata missing or damaged";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject()) {
        qCWarning(lcPulseLog).noquote() << "Metadata parse failed to return an object" << error.errorString();
        return false;
    }
    metaData = doc.object().toVariantMap();
    return true;
}

bool PulseLog::load(const QString &rlogFile)
{
    // Opened before anything is emptied: a file that cannot be read leaves the log as it was.
    QFile file(rlogFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPulseLog).noquote() << "Failed to open" << rlogFile << "for raw input";
        return false;
    }
    clear();
    m_loadSummary = LoadSummary();
    // One copy of the blocks: read straight into the raw data, reserved from the file's size.
    const qint64 fileSize = file.size();
    if (fileSize > 0 && fileSize < (qint64(1) << 30))
        m_rawData.reserve(int(fileSize));
    QVariantMap metaData;
    int trailing = 0;
    for (;;) {
        const QByteArray head = file.peek(qint64(Rlog::MetadataHeaderSize));
        if (head.size() == int(Rlog::MetadataHeaderSize)
            && LittleEndian::readU32(reinterpret_cast<const uint8_t *>(head.constData()))
                == Rlog::MetadataMagic) {
            if (readMetadataRecord(file, metaData))
                ++m_loadSummary.metadataRecords;
            else
                ++m_loadSummary.damagedMetadataRecords;
            continue;
        }
        // What is left decides before the raw data grows: a last partial block must not make it
        // outgrow its reservation.
        const qint64 left = file.size() - file.pos();
        if (left < qint64(Rlog::BlockSize)) {
            trailing = int(std::max<qint64>(file.read(qint64(Rlog::BlockSize)).size(), 0));
            break;
        }
        const int at = m_rawData.size();
        m_rawData.resize(at + int(Rlog::BlockSize));
        const qint64 got = file.read(m_rawData.data() + at, qint64(Rlog::BlockSize));
        if (got < qint64(Rlog::BlockSize)) {
            m_rawData.resize(at);
            trailing = int(std::max<qint64>(got, 0));
            break;
        }
    }

    // The number of entries is known once the blocks are: for a large log, count them first and
    // reserve them exactly (a growing vector would hold up to twice the entries' memory); a small
    // log is not worth the second decoding.
    const auto *raw = reinterpret_cast<const uint8_t *>(m_rawData.constData());
    const size_t blocks = size_t(m_rawData.size()) / Rlog::BlockSize;
    const bool countFirst = blocks >= kCountEntriesFromBlocks;
    size_t entryCount = 0;
    for (size_t b = 0; b < blocks; ++b) {
        RlogBlockReader reader(raw + b * Rlog::BlockSize, Rlog::BlockSize);
        switch (reader.status()) {
        case RlogBlockReader::Valid: {
            ++m_loadSummary.validBlocks;
            TimestampedEntry e;
            entryCount += 1; // the block's start marker
            while (countFirst && reader.next(e))
                ++entryCount;
            break;
        }
        case RlogBlockReader::Erased:
            ++m_loadSummary.erasedBlocks;
            break;
        case RlogBlockReader::Invalid:
            ++m_loadSummary.invalidBlocks;
            break;
        }
    }
    if (countFirst)
        m_entries.reserve(entryCount);
    for (size_t b = 0; b < blocks; ++b)
        addBlockContents(raw + b * Rlog::BlockSize, Rlog::BlockSize);
    settle();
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
