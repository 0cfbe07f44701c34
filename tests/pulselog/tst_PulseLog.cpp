/*
 * Checks that a pulse log gives back exactly what went into it, whether pulses are added one by
 * one, appended as 520-byte raw blocks or loaded from a file. The helpers build blocks and
 * metadata records byte by byte, and the tests feed them to a log and compare its entries,
 * readings, totals, time bins, chart points and saved bytes with worked values or with plain
 * standard containers filled from the same input. Signal spies check when a change is announced,
 * and announced warnings are matched on the failure paths. Random input comes from fixed seeds, so
 * a failure repeats on the next run.
 */
#include "PulseLog.h"
#include "RlogBlockReader.h"
#include "RlogBlockWriter.h"
#include "RlogTestBits.h"

#include "LittleEndian.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <random>
#include <set>

using Entry = PulseLog::TimestampedEntry;
using Entries = std::vector<Entry>;
using TimeTypes::Epoch1970::NanosI64;

namespace QTest {
// QCOMPARE calls this specialisation to print two lists that differ, so it has to be declared
// before the first comparison of Entries.
template <> char *toString(const Entries &v)
{
    QStringList parts;
    for (const Entry &e : v)
        parts << QStringLiteral("(%1 ns, %2)").arg(e.timestamp.nanos).arg(e.count);
    // QTest frees the returned text with delete[], which is why it must be a qstrdup() copy and
    // not a pointer into the temporary byte array.
    return qstrdup(("[" + parts.join(", ") + "]").toUtf8().constData());
}
} // namespace QTest

namespace {

constexpr int64_t kSec = 1000000000;
// Block headers carry their base time in tenths of a second, while entries carry nanoseconds.
// kBase and kT0 are the same instant in the two units: 16000000000 tenths are 1600000000 s, and
// that times kSec is kT0.
constexpr int64_t kBase = 16000000000; // tenths of a second
constexpr int64_t kT0 = 1600000000 * kSec;

// Qt reads a text without an offset as local time, and toUTC() keeps the instant. utcDate() parses
// the same way, so both helpers give the same instant for the same text and can be compared with
// each other.
NanosI64 utc(const char *iso) // "yyyy-MM-ddTHH:mm:ss.zzz", UTC
{
    return NanosI64::fromMSecsSinceEpoch(
        QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC().toMSecsSinceEpoch());
}
QDateTime utcDate(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// The widest dates the UI passes for "the whole log".
const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
// Both limits are 8.64e15 ms from 1970, which would be 8.64e21 ns, while a signed 64-bit count
// ends near 9.22e18. A range made of them has to be clamped to the log before it is turned into
// nanoseconds.
const QDateTime kLatest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);

// Unpacks chart points for comparison. A variant that does not hold a point becomes (0, 0) here,
// so a wrong type shows up as a wrong value and not as an error of its own.
QList<QPointF> points(const QVariantList &list)
{
    QList<QPointF> out;
    for (const QVariant &v : list)
        out << v.toPointF();
    return out;
}

// Lays out a metadata record as the log stores it: magic and length as little-endian 32-bit words,
// then the JSON bytes. Passing declaredLength makes the header disagree with the bytes that
// follow, which is how the tests get damaged and oversized records.
QByteArray metadataRecord(const QByteArray &json, int declaredLength = -1)
{
    QByteArray out(8, '\0');
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(out.data()), Rlog::MetadataMagic);
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(out.data()) + 4,
        uint32_t(declaredLength < 0 ? json.size() : declaredLength));
    return out + json;
}

// The smallest block with a pulse entry: a jump of 3 slots of a tenth of a second, then one more
// pulse in that slot. Decoded, it gives a marker of count 0 at the base time and an entry of count
// 2 at base + 300000000 ns, numbers many tests below rely on.
QByteArray exampleBlock(int64_t baseTenths = kBase, uint16_t millivolts = 3300)
{
    return RlogTestBits().jump(3).add(0, true).block(1, baseTenths, millivolts, 40000);
}

// WriteOnly truncates, so a second call on the same path replaces the file completely. Empty input
// counts as success, since 0 bytes written equals a size of 0.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// QTest runs the private slots in the order they are declared and runs a test once per row of its
// matching _data slot. The logs are local to the test functions, so no state carries over from one
// row or test to the next.
class tst_PulseLog : public QObject {
    Q_OBJECT
private slots:
    void appendRawData_validBlock_addsMarkerReadingAndEntries()
    {
        PulseLog log;
        QSignalSpy changed(&log, &PulseLog::pulseLogChanged);
        const QByteArray block = exampleBlock();
        log.appendRawData(block);
        QCOMPARE(changed.count(), 1);
        // The block's base time gets an entry of its own with count 0, so the log shows when a
        // block began even if its first pulse comes later.
        QCOMPARE(log.entries().toVector(), (Entries {{NanosI64(kT0), 0}, {NanosI64(kT0 + 300000000), 2}}));
        QCOMPARE(log.readings().size(), size_t(1));
        QCOMPARE(log.readings().begin()->first.nanos, kT0);
        // The header's 3300 mV come back as 3.3 V, and the reading sits at the block's base time.
        // The raw temperature goes through the same conversion the format defines, so this line
        // does not fix its formula.
        QCOMPARE(log.readings().begin()->second.voltage, 3.3f);
        QCOMPARE(log.readings().begin()->second.temperature, Rlog::temperatureFromRaw(40000));
        QCOMPARE(log.totalPulseCount(), qint64(2));
        // The same total read by property name, the way QML gets at it. This breaks if the
        // property is renamed even when the C++ getter still works.
        QCOMPARE(log.property("totalPulseCount").toLongLong(), qint64(2));
        QCOMPARE(log.rawData(), block);

        // The NoSignal variant must leave the spy at 1; callers use it to add many blocks without
        // a notification for each.
        log.appendRawDataNoSignal(block);
        QCOMPARE(changed.count(), 1);
    }

    void appendRawData_invalidBlock_keptOnlyInRawData_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("erased") << QByteArray(520, char(0xFF));
        QTest::newRow("zeros") << QByteArray(520, '\0');
        // The 12 bytes end inside the header's base time, which takes bytes 8 to 15 in format 1,
        // so nothing can be decoded from the piece.
        QTest::newRow("short") << exampleBlock().left(12);
    }
    void appendRawData_invalidBlock_keptOnlyInRawData()
    {
        QFETCH(QByteArray, chunk);
        PulseLog log;
        QSignalSpy changed(&log, &PulseLog::pulseLogChanged);
        log.appendRawData(chunk);
        QVERIFY(log.entries().empty());
        QVERIFY(log.readings().empty());
        QCOMPARE(log.rawData(), chunk);
        // The log announces a change although no entry was added, because the raw data did grow.
        QCOMPARE(changed.count(), 1);
    }

    // Both blocks start at the same instant, so their markers fall on one entry (0 + 0) and their
    // pulses on another (2 + 2 = 4). The reading of 3.6 V arrives second and is dropped, while
    // both blocks stay in the raw data: 2 * 520 = 1040 bytes.
    void appendRawData_sameBaseTime_mergesMarkersAndKeepsFirstReading()
    {
        PulseLog log;
        log.appendRawData(exampleBlock(kBase, 3300));
        log.appendRawData(exampleBlock(kBase, 3600));
        QCOMPARE(log.entries().toVector(), (Entries {{NanosI64(kT0), 0}, {NanosI64(kT0 + 300000000), 4}}));
        QCOMPARE(log.readings().size(), size_t(1));
        QCOMPARE(log.readings().begin()->second.voltage, 3.3f);
        QCOMPARE(log.rawData().size(), 1040);
    }

    // The rows place a new time stamp between, on, before and after the two entries at 10 and 30
    // ns. Only the row that hits 30 adds to a count (2 + 5 = 7); the others create an entry.
    void addPulses_insertsInOrderOrAddsToExisting_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<Entries>("expected");
        const Entries base {{NanosI64(10), 1}, {NanosI64(30), 2}};
        QTest::newRow("between") << qint64(20)
                                 << Entries {{NanosI64(10), 1}, {NanosI64(20), 5}, {NanosI64(30), 2}};
        QTest::newRow("existing") << qint64(30) << Entries {{NanosI64(10), 1}, {NanosI64(30), 7}};
        QTest::newRow("before first")
            << qint64(5) << Entries {{NanosI64(5), 5}, {NanosI64(10), 1}, {NanosI64(30), 2}};
        QTest::newRow("after last") << qint64(31)
                                    << Entries {{NanosI64(10), 1}, {NanosI64(30), 2}, {NanosI64(31), 5}};
    }
    void addPulses_insertsInOrderOrAddsToExisting()
    {
        QFETCH(qint64, at);
        QFETCH(Entries, expected);
        PulseLog log;
        QSignalSpy changed(&log, &PulseLog::pulseLogChanged);
        // The later time stamp goes in first, so the starting state already depends on
        // out-of-order insertion. In every row the total is 2 + 1 + 5 = 8.
        log.addPulsesNoSignal(NanosI64(30), 2);
        log.addPulsesNoSignal(NanosI64(10), 1);
        QCOMPARE(changed.count(), 0);
        log.addPulses(NanosI64(at), 5);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(log.entries().toVector(), expected);
        QCOMPARE(log.totalPulseCount(), qint64(8));
    }

    // Entries are kept in a compact form: whatever their time stamps and counts, in whatever order
    // they come, what comes back is exactly what was added up, to the nanosecond.
    void addPulses_anyTimesAndCounts_comeBackExactly_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind :
            {"nanoseconds apart", "counts beyond 16 bits", "gaps of days", "whole time range"})
            QTest::newRow(kind) << QString(kind);
    }
    void addPulses_anyTimesAndCounts_comeBackExactly()
    {
        QFETCH(QString, kind);
        std::mt19937_64 rng(5);
        std::vector<Entry> added; // non-decreasing, some time stamps twice
        int64_t t = kT0;
        std::set<int64_t> spread; // the whole range: random time stamps, sorted
        // The set removes duplicates and sorts, so walking it gives rising time stamps over the
        // full signed 64-bit range. For the other kinds this loop does not run.
        while (kind == "whole time range" && spread.size() < 5000)
            spread.insert(int64_t(rng()));
        // The two extremes make sure the lowest possible time stamp takes part. They also leave
        // the set with 5002 values for at most 5000 rounds below, so the iterator cannot run past
        // the end.
        spread.insert({INT64_MIN, INT64_MAX});
        auto next = spread.begin();
        while (added.size() < 5000) {
            uint32_t count = 1 + uint32_t(rng() % 5);
            if (kind == "nanoseconds apart") {
                // Steps of 1 to 1000 ns, far finer than the slot of a tenth of a second that
                // blocks use.
                t += 1 + int64_t(rng() % 1000);
            } else if (kind == "counts beyond 16 bits") {
                // Steps of 1 to 5 slots with about one count in four between 60000 and 79999, on
                // both sides of the 16-bit limit of 65535.
                t += int64_t(1 + rng() % 5) * Rlog::NanosPerSlot;
                if (rng() % 4 == 0)
                    count = 60000 + uint32_t(rng() % 20000);
            } else if (kind == "gaps of days") {
                // About one step in ten jumps 3 to 202 days, the rest move by a single slot, so
                // short and very long gaps stand side by side.
                t += rng() % 10 == 0 ? int64_t(3 + rng() % 200) * 86400 * kSec : Rlog::NanosPerSlot;
            } else {
                t = *next++;
                count = uint32_t(rng());
            }
            // About one time stamp in five is added a second time with a count of 0 to 69999. The
            // log must merge the two into one entry, even when the second count is 0.
            added.push_back({NanosI64(t), count});
            if (rng() % 5 == 0)
                added.push_back({NanosI64(t), uint32_t(rng() % 70000)});
        }
        // The reference result: a map keyed by time stamp sorts the entries and adds up the counts
        // of equal ones. The total is kept in 64 bits because full 32-bit counts add up to far
        // more than 32 bits hold.
        std::map<int64_t, uint32_t> sums;
        qint64 total = 0;
        for (const Entry &e : added) {
            sums[int64_t(e.timestamp.nanos)] += e.count; // a copy: the entry's field is unaligned
            total += e.count;
        }
        Entries expected;
        for (const auto &[time, count] : sums)
            expected.push_back({NanosI64(time), count});

        // Time stamps that never go back exercise the plain path of adding at the end or to the
        // last entry.
        PulseLog inOrder;
        for (const Entry &e : added)
            inOrder.addPulsesNoSignal(e.timestamp, e.count);
        QCOMPARE(inOrder.entries().toVector(), expected);
        QCOMPARE(inOrder.totalPulseCount(), total);

        // The same additions in random order must end in the same entries, because sums do not
        // depend on the order. The log is looked at after additions 0, 997, 1994 and so on, six
        // times in all, so late arrivals meet both pending and already merged entries.
        std::vector<Entry> shuffled = added;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        PulseLog log;
        for (size_t i = 0; i < shuffled.size(); ++i) {
            log.addPulsesNoSignal(shuffled[i].timestamp, shuffled[i].count);
            if (i % 997 == 0)
                QVERIFY(!log.entries().empty()); // merges what came so far
        }
        QCOMPARE(log.entries().toVector(), expected);
        QCOMPARE(log.entries(), inOrder.entries());
        QCOMPARE(log.totalPulseCount(), total);

        // Searches by time stamp agree with a search of the plain list.
        const auto byTime = [](const Entry &e, NanosI64 x) { return e.timestamp < x; };
        // Probing 1 ns below, on and 1 ns above a time stamp catches a search that is off by one
        // entry on either side.
        for (size_t i = 0; i < expected.size(); i += 7) {
            for (const int64_t d : {-1, 0, 1}) {
                // The addition is done unsigned because INT64_MIN - 1 would overflow as a signed
                // number. It wraps to INT64_MAX, which is a valid probe for both searches.
                const int64_t probe = int64_t(uint64_t(expected[i].timestamp.nanos) + uint64_t(d));
                const size_t want
                    = size_t(std::lower_bound(expected.begin(), expected.end(), NanosI64(probe), byTime)
                        - expected.begin());
                QCOMPARE(log.entries().lowerBound(NanosI64(probe)), want);
            }
        }
        // The outer limits: nothing lies above INT64_MAX, so the search gives the size, and
        // nothing lies below INT64_MIN, so it gives index 0.
        QCOMPARE(log.entries().upperBound(NanosI64(INT64_MAX)), expected.size());
        QCOMPARE(log.entries().lowerBound(NanosI64(INT64_MIN)), size_t(0));
    }

    // The packed container itself, walked every way a reader walks it: forwards and backwards by
    // iterator, by index, by jumps, searched, copied, cut back and grown again, with entries of
    // every shape (whole tenths of a second as blocks give them, nanoseconds as live revolutions
    // give them, and time stamps or counts too wide to pack).
    void entries_walkedAnyWay_giveExactlyWhatWasStored_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"tenths of a second", "nanoseconds", "wide counts", "whole time range"})
            QTest::newRow(kind) << QString(kind);
    }
    void entries_walkedAnyWay_giveExactlyWhatWasStored()
    {
        QFETCH(QString, kind);
        std::mt19937_64 rng(11);
        Entries stored;
        int64_t t = kT0;
        std::set<int64_t> spread;
        while (kind == "whole time range" && spread.size() < 4000)
            spread.insert(int64_t(rng()));
        spread.insert({INT64_MIN, INT64_MAX});
        auto next = spread.begin();
        // The whole-range kind takes exactly as many entries as the set holds, 4002, since each
        // round of the loop uses up one value. The other kinds take 5000, which fills several
        // pages of the container.
        const size_t n = kind == "whole time range" ? spread.size() : 5000;
        while (stored.size() < n) {
            uint32_t count = rng() % 800 == 0 ? 0 : 1; // a block's zero entry now and then
            if (kind == "tenths of a second") {
                t += int64_t(1 + rng() % 4) * Rlog::NanosPerSlot;
            } else if (kind == "nanoseconds") {
                // Gaps of 1 ns up to 3 s, so the time stamps do not fall on whole slots and cannot
                // be stored as slot numbers.
                t += 1 + int64_t(rng() % 3000000000);
            } else if (kind == "wide counts") {
                t += int64_t(1 + rng() % 4) * Rlog::NanosPerSlot;
                count = uint32_t(rng());
            } else {
                t = *next++;
                count = uint32_t(rng());
            }
            stored.push_back({NanosI64(t), count});
        }
        // The container is filled directly, without a log around it, and gets its entries in
        // strictly rising order. Merging equal or late time stamps is therefore not tested here.
        PulseLogEntries entries;
        for (const Entry &e : stored)
            entries.push_back(e);
        QCOMPARE(entries.size(), stored.size());
        QCOMPARE(entries.toVector(), stored);
        // Packed: under a byte and a half per entry, beside the page still filling (plain).
        if (kind == "tenths of a second")
            QVERIFY2(entries.memoryBytes() < stored.size() * 3 / 2 + 1024 * sizeof(Entry),
                qPrintable(QString::number(entries.memoryBytes())));

        Entries backwards;
        // The iterator is moved back before it is read, since end() itself points at no entry. The
        // list is then turned round and must equal the stored one.
        for (auto it = entries.end(); it != entries.begin();)
            backwards.push_back(*--it);
        std::reverse(backwards.begin(), backwards.end());
        QCOMPARE(backwards, stored);
        // Jumps of every length, by index and by iterator, from wherever the last look left off.
        auto it = entries.begin();
        for (int i = 0; i < 3000; ++i) {
            const size_t k = size_t(rng() % stored.size());
            QCOMPARE(entries[k], stored[k]);
            // Moves the iterator from wherever it stands to index k: the jump is k minus the
            // current index, so it may go forwards, backwards or nowhere. From index 4000 to k =
            // 10 it is -3990.
            it += std::ptrdiff_t(k) - (it - entries.begin());
            QCOMPARE(*it, stored[k]);
            // The neighbours are read only where they exist, so the first entry has no predecessor
            // and the last no successor to look at.
            if (k > 0)
                QCOMPARE(*std::prev(it), stored[k - 1]);
            if (k + 1 < stored.size())
                QCOMPARE(it[1], stored[k + 1]);
        }
        const auto byTime = [](const Entry &e, NanosI64 x) { return e.timestamp < x; };
        for (size_t i = 0; i < stored.size(); i += 13) {
            for (const int64_t d : {-1, 0, 1}) {
                // Unsigned addition again, since the lowest time stamp in the whole-range kind is
                // INT64_MIN. Wrapped to INT64_MAX, the probe finds the last entry there.
                const NanosI64 probe(int64_t(uint64_t(stored[i].timestamp.nanos) + uint64_t(d)));
                QCOMPARE(entries.lowerBound(probe),
                    size_t(std::lower_bound(stored.begin(), stored.end(), probe, byTime) - stored.begin()));
            }
        }

        const PulseLogEntries copy = entries;
        QCOMPARE(copy, entries);
        // Cut at a page's end, inside one, at the start and just before the end; then the last
        // entry grows and new entries follow.
        for (const size_t keep : {size_t(2048), size_t(1500), size_t(1), size_t(1024), stored.size() - 1}) {
            // Each round cuts a fresh copy. If cutting or growing one copy changed storage it
            // shares with the original, the next round would start from wrong entries and fail.
            PulseLogEntries cut = copy;
            cut.truncate(keep);
            Entries want(stored.begin(), stored.begin() + std::ptrdiff_t(keep));
            QCOMPARE(cut.toVector(), want);
            QCOMPARE(cut.backTimestamp(), want.back().timestamp);
            // Adding to the last entry right after a cut checks that an entry which was packed can
            // still be changed. The reference list gets the same 3.
            cut.addToBack(3);
            want.back().count += 3;
            // Up to 1500 entries follow the cut, more than one page of 1024, so at least one page
            // fills up again where enough stored entries remain. After the cut at size - 1 just
            // one entry is left to add.
            for (size_t k = keep; k < keep + 1500 && k < stored.size(); ++k) {
                cut.push_back(stored[k]);
                want.push_back(stored[k]);
            }
            QCOMPARE(cut.toVector(), want);
            QCOMPARE(cut.back(), want.back());
        }
    }

    // Blocks that land before the end of the log (overlapping sessions, a clock set back): the same
    // entries, readings and total as adding each entry in its place, whether the log is looked at
    // between blocks or only at the end, appended or loaded from a file.
    void outOfOrderBlocks_giveTheEntriesOfInOrderInsertion_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("lookBetween");
        for (const char *order : {"interleaved", "reversed", "shuffled"}) {
            QTest::newRow(qPrintable(QString("%1, looked at at the end").arg(order))) << order << false;
            QTest::newRow(qPrintable(QString("%1, looked at between blocks").arg(order))) << order << true;
        }
    }
    void outOfOrderBlocks_giveTheEntriesOfInOrderInsertion()
    {
        QFETCH(QString, order);
        QFETCH(bool, lookBetween);
        // Two sessions over the same hours, on slots that partly coincide.
        std::vector<Entry> a, b;
        // One session has an entry every 0.7 s, the other every 0.5 s, so they meet every 3.5 s.
        // At 3.5 s the first gives 1 + 5 % 3 = 3 pulses and the second 1 + 7 % 5 = 3, which must
        // merge into a single entry of 6.
        for (int i = 0; i < 4000; ++i) {
            a.push_back({NanosI64(kT0 + int64_t(i) * 7 * 100000000), uint32_t(1 + i % 3)});
            b.push_back({NanosI64(kT0 + int64_t(i) * 5 * 100000000), uint32_t(1 + i % 5)});
        }
        // Both sessions carry a reading for the same instant but with different values. Which one
        // survives depends on the block that arrives first, so the order of the blocks shows in
        // the result.
        const std::map<NanosI64, PulseLog::EnvironmentReading> ra {{NanosI64(kT0), {3.3f, 20.0f}}};
        const std::map<NanosI64, PulseLog::EnvironmentReading> rb {{NanosI64(kT0), {3.1f, 25.0f}}};
        const QList<QByteArray> blocksA = RlogBlockWriter::encodeSession(2, a, ra);
        const QList<QByteArray> blocksB = RlogBlockWriter::encodeSession(2, b, rb);
        // Guards the test itself: with too few blocks per session, reordering them would prove
        // little.
        QVERIFY(blocksA.size() > 3 && blocksB.size() > 3);
        QList<QByteArray> blocks;
        if (order == "interleaved") {
            // value() gives an empty byte array past the end of the shorter list, so the loop can
            // run to the longer length. Those placeholders are removed afterwards, since an
            // appended empty chunk is not a block.
            for (int i = 0; i < std::max(blocksA.size(), blocksB.size()); ++i)
                blocks << blocksA.value(i) << blocksB.value(i);
            blocks.removeAll(QByteArray());
        } else {
            blocks = blocksA + blocksB;
            if (order == "reversed")
                std::reverse(blocks.begin(), blocks.end());
            else
                std::shuffle(blocks.begin(), blocks.end(), std::mt19937(11));
        }

        // What inserting every entry in its place gives: one entry per time stamp, counts added up,
        // the first reading at a time stamp kept.
        std::map<int64_t, uint32_t> expectedCounts;
        std::map<NanosI64, PulseLog::EnvironmentReading> expectedReadings;
        for (const QByteArray &block : blocks) {
            // The expected result is decoded with the block reader itself, so this test covers how
            // blocks are merged into the log and not how their bits are read.
            RlogBlockReader reader(block);
            // Adding 0 creates the entry for the block's base time if it is missing and leaves an
            // existing count alone, just as the marker does in the log.
            expectedCounts[reader.baseTime().nanos] += 0;
            // emplace() does not overwrite, so the reading that arrived first stays, the rule the
            // log follows.
            expectedReadings.emplace(reader.readingTime(), reader.reading());
            Entry e;
            while (reader.next(e))
                expectedCounts[e.timestamp.nanos] += e.count;
        }
        Entries expected;
        qint64 total = 0;
        for (const auto &[t, n] : expectedCounts) {
            expected.push_back({NanosI64(t), n});
            total += n;
        }

        PulseLog log;
        QByteArray file;
        for (const QByteArray &block : blocks) {
            log.appendRawData(block);
            file += block;
            // Looking at the entries between blocks makes the log put late blocks in place at
            // once. Without the look, that work is left until all blocks have been appended, and
            // both ways must agree.
            if (lookBetween)
                QVERIFY(std::is_sorted(log.entries().begin(), log.entries().end(),
                    [](const Entry &x, const Entry &y) { return x.timestamp < y.timestamp; }));
        }
        QCOMPARE(log.entries().toVector(), expected);
        const PulseLog::Readings readingsInOrder(expectedReadings.begin(), expectedReadings.end());
        QCOMPARE(log.readings(), readingsInOrder);
        QCOMPARE(log.totalPulseCount(), total);
        QCOMPARE(log.rawData(), file); // the blocks stay as they came

        QTemporaryDir dir;
        // The file holds nothing but the blocks in their order of arrival, so loading has to sort
        // and merge them just as appending did.
        QVERIFY(writeFile(dir.filePath("x.rlog"), file));
        PulseLog loaded;
        QVERIFY(loaded.load(dir.filePath("x.rlog")));
        QCOMPARE(loaded.entries().toVector(), expected);
        QCOMPARE(loaded.readings(), readingsInOrder);
        QCOMPARE(loaded.totalPulseCount(), total);
        QCOMPARE(loaded.loadSummary().validBlocks, blocks.size());
    }

    void readingsAndClear_existingReadingWins_clearKeepsMetaData()
    {
        PulseLog log;
        QSignalSpy changed(&log, &PulseLog::pulseLogChanged);
        QSignalSpy metaChanged(&log, &PulseLog::metaDataChanged);
        log.addEnvironmentReading(NanosI64(kT0), {3.3f, 20.0f});
        // The second reading has the same time stamp, so it is ignored and 3.3 V and 20 degrees
        // stay. Coming through the NoSignal variant, it also leaves the change count at 1.
        log.addEnvironmentReadingNoSignal(NanosI64(kT0), {1.0f, 1.0f});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(log.readings(), (PulseLog::Readings {{NanosI64(kT0), {3.3f, 20.0f}}}));

        const QVariantMap meta {{"Notes", "x"}};
        log.setMetaData(meta);
        log.setMetaData(meta); // always notifies
        QCOMPARE(metaChanged.count(), 2);
        log.addPulses(NanosI64(kT0), 3);
        log.appendRawData(exampleBlock());
        // Resets the spy so that the count below covers clear() alone.
        changed.clear();
        log.clear();
        QVERIFY(log.entries().empty());
        QVERIFY(log.readings().empty());
        QVERIFY(log.rawData().isEmpty());
        QCOMPARE(log.totalPulseCount(), qint64(0));
        QCOMPARE(log.metaData(), meta);
        // clear() empties entries, readings, raw data and total without a signal, so code that
        // clears a log on screen has to announce the change by other means.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(metaChanged.count(), 2);
    }

    // The whole list is compared, order included, so adding, renaming or moving a field needs a
    // change here as well.
    void fixedFieldNames_areTheSeventeenInOrder()
    {
        PulseLog log;
        QCOMPARE(log.property("fixedFieldNames").toStringList(),
            (QStringList {"Logger Serial", "Logger Device Name", "Logger Job Name", "Meter Make",
                "Meter Model", "Meter Size", "Meter Reading Unit", "Meter Reading Start", "Meter Reading End",
                "Customer ID", "Customer Name", "Customer Address", "Customer City", "Customer State",
                "Customer Postal Code", "Customer Phone Number", "Notes"}));
    }

    void bins_fullRange_countRangeEnds()
    {
        PulseLog log;
        log.addPulses(utc("2024-03-01T10:03:27.300"), 5); // on the low end
        log.addPulses(utc("2024-03-01T10:05:00.000"), 3);
        log.addPulses(utc("2024-03-01T10:15:00.000"), 2); // a bin's start belongs to that bin
        // On the high end, 0.4 ms past the range's last millisecond: still that millisecond.
        log.addPulses(NanosI64(utc("2024-03-01T10:16:00.000").nanos + 400000), 4);
        // A bin width in milliseconds: 15 minutes are 900000 ms.
        const quint32 quarter = 15 * 60 * 1000;

        // The limits are passed the wrong way round and far too wide. The result is ordered and
        // cut to the first and last entry, in whole milliseconds, so the last 0.4 ms are dropped
        // from the end.
        const auto range = log.clampRange(kLatest, kEarliest);
        QCOMPARE(range.first, utc("2024-03-01T10:03:27.300").toMSecsSinceEpoch());
        QCOMPARE(range.second, utc("2024-03-01T10:16:00.000").toMSecsSinceEpoch());
        const std::vector<uint32_t> counts = log.binCounts(quarter, range.first, range.second);
        // Bins start at multiples of their width and not at the first entry, so the first one
        // covers 10:00 to 10:15 and holds 5 + 3 = 8. The second starts at 10:15 and holds 2 + 4 =
        // 6.
        QCOMPARE(counts, (std::vector<uint32_t> {8, 6}));
        QCOMPARE(qint64(counts[0] + counts[1]), log.totalPulseCount());
        QCOMPARE(
            PulseLog::binStartMs(range.first, quarter), utc("2024-03-01T10:00:00.000").toMSecsSinceEpoch());
        QCOMPARE(*log.asTimeBinsQml(quarter, kEarliest, kLatest), (std::vector<double> {8, 6}));
        QCOMPARE(
            *log.asTimeBinsScaledQml(quarter, 0.5, kEarliest, kLatest), (std::vector<double> {4.0, 3.0}));
        QCOMPARE(log.binToDate(0, quarter), utcDate("2024-03-01T10:00:00.000"));
        QCOMPARE(log.binToDate(1, quarter), utcDate("2024-03-01T10:15:00.000"));
        // One-second bins: the entry 0.4 ms into the range's last millisecond stays in the last bin.
        const std::vector<uint32_t> seconds = log.binCounts(1000, range.first, range.second);
        // The first one-second bin holds the 5 pulses of 10:03:27.300, and the last starts at
        // 10:16:00. Comparing nanoseconds with the end in whole milliseconds would lose the 4
        // pulses that lie 0.4 ms past it.
        QCOMPARE(seconds.front(), 5u);
        QCOMPARE(seconds.back(), 4u);

        // A narrower range, given backwards, is ordered and clamped; entries on its ends count, those
        // a millisecond outside do not.
        const auto narrow
            = log.clampRange(utcDate("2024-03-01T10:20:00.000"), utcDate("2024-03-01T10:04:00.000"));
        QCOMPARE(narrow.first, utc("2024-03-01T10:04:00.000").toMSecsSinceEpoch());
        // The requested end of 10:20 lies after the last entry and is pulled back to 10:16, while
        // 10:04 lies inside the log and stays.
        QCOMPARE(narrow.second, utc("2024-03-01T10:16:00.000").toMSecsSinceEpoch());
        // The end belongs to the range, so 10:04 to 10:06 gives three one-minute bins and not two,
        // and empty bins are reported as 0.
        QCOMPARE(log.binCounts(60000, narrow.first, utc("2024-03-01T10:06:00.000").toMSecsSinceEpoch()),
            (std::vector<uint32_t> {0, 3, 0}));
        QCOMPARE(log.binCounts(60000, utc("2024-03-01T10:05:00.000").toMSecsSinceEpoch(),
                     utc("2024-03-01T10:15:00.000").toMSecsSinceEpoch()),
            (std::vector<uint32_t> {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
        // One millisecond inside on both sides: the range still touches the ten minutes from 10:05
        // to 10:14, but the pulses at 10:05:00.000 and 10:15:00.000 now lie outside it. Entries
        // are therefore filtered by the range and not by the bin they fall in.
        QCOMPARE(log.binCounts(60000, utc("2024-03-01T10:05:00.001").toMSecsSinceEpoch(),
                     utc("2024-03-01T10:14:59.999").toMSecsSinceEpoch()),
            (std::vector<uint32_t>(10, 0)));
    }

    void bins_emptyLogOrZeroWidth_areEmpty()
    {
        PulseLog empty;
        // With no entry there is no first or last time to clamp to. clampRange() then just puts
        // the two dates in order, and the binning must not try to cover the widest range.
        QVERIFY(empty.asTimeBinsQml(1000, kEarliest, kLatest)->empty());
        const auto range
            = empty.clampRange(utcDate("2024-03-01T10:00:00.000"), utcDate("2024-03-01T09:00:00.000"));
        QCOMPARE(range.first, utc("2024-03-01T09:00:00.000").toMSecsSinceEpoch());
        QCOMPARE(range.second, utc("2024-03-01T10:00:00.000").toMSecsSinceEpoch());
        PulseLog log;
        log.addPulses(NanosI64(kT0), 1);
        // A width of 0 cannot divide a range, so both ways of asking for bins give an empty list.
        QVERIFY(log.asTimeBinsQml(0, kEarliest, kLatest)->empty());
        QVERIFY(log.binCounts(0, 0, 1).empty());
    }

    void dateBinConversions_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<qint64>("bin");
        QTest::addColumn<double>("binF");
        // The first entry is 10:03:27.300, so bin 0 starts at 10:00 with 15-minute bins.
        QTest::newRow("bin start") << utcDate("2024-03-01T10:00:00.000") << qint64(0) << 0.0;
        // 10:07:30 is 450000 ms after the bin's start, and 450000 / 900000 = 0.5. The whole-number
        // conversion gives 0 and the fractional one 0.5.
        QTest::newRow("inside bin 0") << utcDate("2024-03-01T10:07:30.000") << qint64(0) << 0.5;
        QTest::newRow("last ms of bin 0") << utcDate("2024-03-01T10:14:59.999") << qint64(0)
                                          << (15 * 60 * 1000 - 1) / double(15 * 60 * 1000);
        QTest::newRow("one bin before") << utcDate("2024-03-01T09:45:00.000") << qint64(-1) << -1.0;
        // Dates before the first bin are rounded down: -450000 / 900000 is -0.5 and belongs to bin
        // -1. Plain integer division would cut it to 0 and make bin 0 twice as wide.
        QTest::newRow("half a bin before") << utcDate("2024-03-01T09:52:30.000") << qint64(-1) << -0.5;
        QTest::newRow("bin 4") << utcDate("2024-03-01T11:00:00.000") << qint64(4) << 4.0;
    }
    void dateBinConversions()
    {
        QFETCH(QDateTime, date);
        QFETCH(qint64, bin);
        QFETCH(double, binF);
        PulseLog log;
        log.addPulses(utc("2024-03-01T10:03:27.300"), 1);
        const quint32 quarter = 15 * 60 * 1000;
        QCOMPARE(log.dateToBin(date, quarter), bin);
        QCOMPARE(log.dateToBinF(date, quarter), binF);
        // Converting back gives the start of the bin and not the original date, so the expected
        // time is the start of bin 0 plus bin * 900000 ms, also for negative bins.
        QCOMPARE(log.binToDate(bin, quarter).toMSecsSinceEpoch(),
            utcDate("2024-03-01T10:00:00.000").toMSecsSinceEpoch() + bin * quarter);
    }

    // Bin numbers count from the first entry, so an empty log has nothing to count from, and
    // neither has a width of 0. The date comes back invalid and the bin as 0, which a caller
    // cannot tell from the real bin 0.
    void dateBinConversions_emptyLog_giveDefaults()
    {
        PulseLog log;
        QVERIFY(!log.binToDate(3, 1000).isValid());
        QCOMPARE(log.dateToBin(utcDate("2024-03-01T10:00:00.000"), 1000), qint64(0));
        QCOMPARE(log.dateToBinF(utcDate("2024-03-01T10:00:00.000"), 1000), 0.0);
        log.addPulses(NanosI64(kT0), 1);
        QVERIFY(!log.binToDate(3, 0).isValid());
        QCOMPARE(log.dateToBin(utcDate("2024-03-01T10:00:00.000"), 0), qint64(0));
    }

    void buildWindowVL_ratesByAge_data()
    {
        QTest::addColumn<qint64>("lowS");
        QTest::addColumn<qint64>("highS");
        // A point stands for two neighbouring entries: x is the age in seconds of the newer one,
        // counted back from the window's high end, and y is 1 divided by the gap. For the window 1
        // to 4 s, the pair 2 s and 4 s gives (0, 0.5), 1 s and 2 s gives (2, 1), and 0 s and 1 s
        // gives (3, 1).
        QTest::addColumn<QList<QPointF>>("expected");
        // Entries at 0, 1, 2, 4 s and a pair 50 us apart at 6 s (too short for a rate).
        QTest::newRow("stops at the pair reaching low")
            << qint64(1) << qint64(4) << QList<QPointF> {{0, 0.5}, {2, 1}, {3, 1}};
        // The pair 2 s and 4 s ends after the high end of 3 s and is left out. The pair 1 s and 2
        // s gives (1, 1), and since it reaches back past the low end, the walk stops there.
        QTest::newRow("newer pairs skipped") << qint64(2) << qint64(3) << QList<QPointF> {{1, 1}};
        // The two entries 50 us apart would give a rate of 20000 per second, so that pair yields
        // no point. The pair 4 s and 6 s follows with age 7 - 6 = 1, then 2 s and 4 s with age 3.
        QTest::newRow("short interval skipped")
            << qint64(4) << qint64(7) << QList<QPointF> {{1, 0.5}, {3, 0.5}};
        // With the limits reversed the low end drops to time 0, so the walk runs back to the first
        // entry: (0, 1) for 1 s and 2 s, then (1, 1) for 0 s and 1 s.
        QTest::newRow("high before low: low is 0")
            << qint64(4) << qint64(2) << QList<QPointF> {{0, 1}, {1, 1}};
        // The entry at 0 s has no older neighbour, so the window holds no pair. Two points of rate
        // 0 at ages 0 and 10 give the chart a flat line across the window.
        QTest::newRow("nothing in window") << qint64(-10) << qint64(0) << QList<QPointF> {{0, 0}, {10, 0}};
    }
    void buildWindowVL_ratesByAge()
    {
        QFETCH(qint64, lowS);
        QFETCH(qint64, highS);
        QFETCH(QList<QPointF>, expected);
        PulseLog log;
        for (int64_t t : {0LL, 1LL, 2LL, 4LL})
            log.addPulses(NanosI64(kT0 + t * kSec), 7); // counts do not matter
        log.addPulses(NanosI64(kT0 + 6 * kSec), 1);
        log.addPulses(NanosI64(kT0 + 6 * kSec + 50000), 1);
        const TimeTypes::NanosI64 low(kT0 + lowS * kSec);
        const TimeTypes::NanosI64 high(kT0 + highS * kSec);
        const QList<QPointF> got = points(log.buildWindowVL(low, high));
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(qAbs(got[i].x() - expected[i].x()) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(got[i].y() - expected[i].y()) < 1e-9, qPrintable(QString::number(i)));
        }
    }

    void buildWindowVL_widthAndOffset_endAtLastEntry()
    {
        PulseLog log;
        // An empty log still gives the flat line across the requested 5 s.
        QCOMPARE(points(log.buildWindowVL(5.0, 0.0)), (QList<QPointF> {{0, 0}, {5, 0}}));
        for (int64_t t : {0LL, 1LL, 2LL, 4LL})
            log.addPulses(NanosI64(kT0 + t * kSec), 1);
        // The window ends at the last entry, 4 s, when the offset is 0. An offset of 1 s counts
        // the ages from 5 s, so the same two pairs appear at 1 and 3, the second beyond the
        // window's width of 2.
        QCOMPARE(points(log.buildWindowVL(2.0, 0.0)), (QList<QPointF> {{0, 0.5}, {2, 1}}));
        // One second later: the newest pair is one second old, and the walk reaches one pair further.
        QCOMPARE(points(log.buildWindowVL(2.0, 1.0)), (QList<QPointF> {{1, 0.5}, {3, 1}}));
    }

    void readingSeries_filterPlaceholdersAndConvert()
    {
        PulseLog log;
        QVERIFY(log.voltageDataVL().isEmpty());
        QVERIFY(!log.enviroSecondsToDateTime(1.0f).isValid());
        log.addEnvironmentReading(NanosI64(kT0), {3.3f, 20.0f});
        // A voltage of 0 and a temperature of -50 stand for a missing value and are filtered per
        // series. The reading at 10 s therefore misses in the voltage line but keeps its 25
        // degrees, and the one at 20 s the other way round.
        log.addEnvironmentReading(NanosI64(kT0 + 10 * kSec), {0.0f, 25.0f});
        log.addEnvironmentReading(NanosI64(kT0 + 20 * kSec), {3.1f, -50.0f});
        QCOMPARE(points(log.voltageDataVL()), (QList<QPointF> {{0, double(3.3f)}, {20, double(3.1f)}}));
        QCOMPARE(points(log.temperatureDataVL()), (QList<QPointF> {{0, 20}, {10, 25}}));
        // The same points converted with C * 9 / 5 + 32: 20 gives 68 and 25 gives 77.
        QCOMPARE(points(log.temperatureFahrenheitDataVL()), (QList<QPointF> {{0, 68}, {10, 77}}));
        QCOMPARE(log.enviroSecondsToDateTime(10.0f), QDateTime::fromMSecsSinceEpoch(1600000010000LL));
        // Fractions of a second must survive the conversion: 0.25 s after the first reading is 250
        // ms.
        QCOMPARE(log.enviroSecondsToDateTime(0.25f), QDateTime::fromMSecsSinceEpoch(1600000000250LL));
    }

    void dataAsTimeInvertedVL_eachPointOnce_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<bool>("pad");
        // Here x is the age of the older entry of a pair, counted from the last entry. The pair 6
        // s and 10 s gives (10 - 6, 1 / 4), and the pair 0 s and 1 s gives (10, 1).
        QTest::addColumn<QList<QPointF>>("expected");
        // Entries at 0, 1, 3, 6, 10 s: pairs newest first give (4, 1/4), (7, 1/3), (9, 1/2), (10, 1).
        QTest::newRow("all") << quint64(0) << quint64(10) << false
                             << QList<QPointF> {{4, 0.25}, {7, 1.0 / 3}, {9, 0.5}, {10, 1}};
        QTest::newRow("skip one, take two")
            << quint64(1) << quint64(2) << false << QList<QPointF> {{7, 1.0 / 3}, {9, 0.5}};
        // Skipping two points leaves two for a request of four. The rest is filled with points at
        // x = 0 that repeat the last rate, so the list has the requested length.
        QTest::newRow("padded") << quint64(2) << quint64(4) << true
                                << QList<QPointF> {{9, 0.5}, {10, 1}, {0, 1}, {0, 1}};
        // Nothing is left to repeat after skipping nine, so the filler has rate 0.
        QTest::newRow("none left, padded")
            << quint64(9) << quint64(2) << true << QList<QPointF> {{0, 0}, {0, 0}};
        // A count of 0 gives an empty list even with padding, since the padding fills up to the
        // count and not beyond it.
        QTest::newRow("count 0") << quint64(0) << quint64(0) << true << QList<QPointF> {};
    }
    void dataAsTimeInvertedVL_eachPointOnce()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, count);
        QFETCH(bool, pad);
        QFETCH(QList<QPointF>, expected);
        PulseLog log;
        for (int64_t t : {0LL, 1LL, 3LL, 6LL, 10LL})
            log.addPulses(NanosI64(kT0 + t * kSec), 1);
        // This entry, 1 us after the last one, must not form a pair of its own. It does move the
        // last time stamp, and with it the ages, by 0.000001 s, which is why x is compared to
        // within 1e-5.
        log.addPulses(NanosI64(kT0 + 10 * kSec + 1000), 1); // too close to count
        const QList<QPointF> got = points(log.dataAsTimeInvertedVL(first, count, pad));
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(qAbs(got[i].x() - expected[i].x()) < 1e-5, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(got[i].y() - expected[i].y()) < 1e-6, qPrintable(QString::number(i)));
        }
    }

    void qmlClone_copiesEntriesAndReadingsOnly()
    {
        PulseLog log;
        log.appendRawData(exampleBlock());
        log.setMetaData({{"Notes", "n"}});
        QObject parent;
        PulseLog *clone = log.qmlClone(&parent);
        QCOMPARE(clone->parent(), &parent);
        QCOMPARE(clone->entries().toVector(), log.entries().toVector());
        QCOMPARE(clone->readings(), log.readings());
        QCOMPARE(clone->totalPulseCount(), log.totalPulseCount());
        // The clone carries what charts need and not what a save needs: raw blocks and metadata
        // stay behind.
        QVERIFY(clone->rawData().isEmpty());
        QVERIFY(clone->metaData().isEmpty());
        // The engine may collect the clone once no script refers to it. Called from C++ without a
        // parent, the caller has to delete it, hence the unique_ptr below.
        QCOMPARE(QQmlEngine::objectOwnership(clone), QQmlEngine::JavaScriptOwnership);
        std::unique_ptr<PulseLog> orphan(log.qmlClone());
        QCOMPARE(orphan->parent(), nullptr);
        QCOMPARE(orphan->entries().toVector(), log.entries().toVector());
    }

    void saveRawThenLoad_givesSameLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("session.rlog");
        std::vector<Entry> entries;
        // The entries lie at i * i milliseconds, so the gaps grow from 1 ms to about 6 s and fill
        // the blocks unevenly. The comparison is between the saved and the loaded log, so rounding
        // during encoding does not matter.
        for (int i = 0; i < 3000; ++i)
            entries.push_back({NanosI64(kT0 + int64_t(i) * i * 1000000), uint32_t(1 + i % 7)});
        std::map<NanosI64, PulseLog::EnvironmentReading> readings {
            {NanosI64(kT0), {3.3f, 21.0f}}, {NanosI64(kT0 + 4000 * kSec), {3.2f, 22.5f}}};
        PulseLog log;
        for (const QByteArray &b : RlogBlockWriter::encodeSession(2, entries, readings))
            log.appendRawData(b);
        // A block of 0xFF bytes decodes to nothing but must still come through the save and the
        // load unchanged.
        log.appendRawData(QByteArray(520, char(0xFF))); // kept and saved again
        // Quotes, a number kept as text, a key outside the fixed names and a non-ASCII letter
        // check that the values survive the way through JSON.
        log.setMetaData(
            {{"Customer Name", "Ann \"A\" B"}, {"Meter Reading Start", "12.5"}, {"Zone", "\u00e9"}});
        QVERIFY(log.saveRaw(path));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file is the raw blocks exactly as they came, followed by one metadata record that
        // runs to the end of the file.
        QCOMPARE(bytes.left(log.rawData().size()), log.rawData());
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(log.metaData())).toJson();
        QCOMPARE(bytes.mid(log.rawData().size()), metadataRecord(json));

        PulseLog loaded;
        loaded.addPulses(NanosI64(1), 1); // replaced by the load
        QStringList emitted;
        // Both signals write into the same list, so their order can be checked as well as their
        // number. Two separate spies would show just the counts.
        connect(&loaded, &PulseLog::metaDataChanged, this, [&] { emitted << "metaDataChanged"; });
        connect(&loaded, &PulseLog::pulseLogChanged, this, [&] { emitted << "pulseLogChanged"; });
        QVERIFY(loaded.load(path));
        // Once each, the metadata first.
        QCOMPARE(emitted, (QStringList {"metaDataChanged", "pulseLogChanged"}));
        QCOMPARE(loaded.entries().toVector(), log.entries().toVector());
        QCOMPARE(loaded.readings(), log.readings());
        QCOMPARE(loaded.rawData(), log.rawData());
        QCOMPARE(loaded.metaData(), log.metaData());
        QCOMPARE(loaded.totalPulseCount(), log.totalPulseCount());
    }

    void load_fileLayouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QVariantMap>("meta");
        QTest::addColumn<QString>("warning");
        const QByteArray a = exampleBlock(kBase);
        const QByteArray b = exampleBlock(kBase + 100);
        const QByteArray m1 = metadataRecord(R"({"Notes": "one"})");
        const QByteArray m2 = metadataRecord(R"({"Notes": "two"})");
        const QVariantMap one {{"Notes", "one"}};
        QTest::newRow("only metadata") << m1 << 0 << one << QString();
        // Two whole blocks are read and the 300 bytes left over, too few for a block, are reported
        // and left out of the raw data.
        QTest::newRow("stray tail") << a + b + QByteArray(300, 'x') << 2 << QVariantMap()
                                    << QStringLiteral("Raw log ends in a partial block [bytes:300]");
        // The first record is 24 bytes long, so the block after it does not start at a multiple of
        // 520. The loader must go on from where the record ends and not step through the file in
        // fixed blocks.
        QTest::newRow("records anywhere, last wins")
            << m1 + a + m2 + b << 2 << QVariantMap {{"Notes", "two"}} << QString();
        // The header promises 400 bytes, but 14 follow before the file ends. The damaged record
        // must not replace the metadata read earlier.
        QTest::newRow("damaged record at the end")
            << m1 + a + b + metadataRecord(R"({"Notes": "x"})", 400) << 2 << one
            << QStringLiteral("Metadata missing or damaged");
        // Valid JSON, but an array has no named fields. The record is skipped by its length, so
        // the block behind it is still found.
        QTest::newRow("not an object") << a + metadataRecord("[1, 2]") + b << 2 << QVariantMap()
                                       << QStringLiteral("Metadata parse failed to return an object");
        // A header that claims 1048577 bytes, one more than 2 to the power of 20, is not believed:
        // just its 8 bytes are passed over. Trusting the length would swallow the block and the
        // record that follow.
        QTest::newRow("abnormally large: the rest are blocks") << metadataRecord(QByteArray(), 1048577) + a
                + m1 << 1 << one << QStringLiteral("Metadata is abnormally large");
        QTest::newRow("empty file") << QByteArray() << 0 << QVariantMap() << QString();
    }
    void load_fileLayouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, blocks);
        QFETCH(QVariantMap, meta);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.rlog");
        QVERIFY(writeFile(path, file));
        PulseLog log;
        // Metadata set before the load must be gone afterwards, even when the file brings none.
        log.setMetaData({{"Old", "gone"}});
        // ignoreMessage() also fails the test if the warning does not come. The text is escaped
        // because brackets in it would otherwise act as a pattern.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
        QVERIFY(log.load(path));
        QCOMPARE(log.rawData().size(), blocks * 520);
        QCOMPARE(log.metaData(), meta);
        // Each example block holds one entry of 2 at 0.3 s after its base.
        QCOMPARE(log.totalPulseCount(), qint64(2 * blocks));
        QCOMPARE(log.loadSummary().validBlocks, blocks);
        QCOMPARE(log.loadSummary().invalidBlocks, 0);
        // The bytes are the record's magic as it lies in the file. Each occurrence must be counted
        // once, as a good or as a damaged record.
        QCOMPARE(log.loadSummary().metadataRecords + log.loadSummary().damagedMetadataRecords,
            int(file.count(QByteArray::fromHex("bdb42911"))));
        QCOMPARE(log.loadSummary().trailingBytes, warning.contains("partial block") ? 300 : 0);
    }

    void loadFoundLog_onlyForBlocksOrMetadata_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");
        QByteArray noise(2 * 520, Qt::Uninitialized);
        quint32 state = 12345;
        // A linear congruential generator gives the same noise on each run. The top byte is taken
        // because the low bits of such a generator repeat after a short cycle.
        for (char &c : noise) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 24);
        }
        QTest::newRow("one block") << exampleBlock(kBase) << true;
        QTest::newRow("only metadata") << metadataRecord(R"({"Notes": "one"})") << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("random bytes") << noise << false;
        QTest::newRow("erased blocks") << QByteArray(2 * 520, char(0xff)) << false;
        QTest::newRow("a damaged record only") << metadataRecord(R"({"Notes": "x"})", 400) << false;
    }
    void loadFoundLog_onlyForBlocksOrMetadata()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.rlog");
        QVERIFY(writeFile(path, file));
        PulseLog log;
        // A log found by an earlier load does not count for this one.
        const QString earlier = dir.filePath("earlier.rlog");
        // The first load sets the flag to true, so the second must work it out afresh. load()
        // itself succeeds for all of these files; it is loadFoundLog() that tells a log from other
        // data.
        QVERIFY(writeFile(earlier, exampleBlock(kBase)));
        QVERIFY(log.load(earlier));
        QVERIFY(log.loadFoundLog());
        QVERIFY(log.load(path));
        QCOMPARE(log.loadFoundLog(), found);
    }

    void load_unreadableFile_failsAndKeepsTheLog()
    {
        PulseLog log;
        log.appendRawData(exampleBlock());
        log.setMetaData({{"Notes", "keep"}});
        QSignalSpy changed(&log, &PulseLog::pulseLogChanged);
        const QString missing = QStringLiteral("/nonexistent-dir/none.rlog");
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Failed to open " + missing + " for raw input"));
        QVERIFY(!log.load(missing));
        // Two entries are the example block's marker and its pulses, so the failed load has
        // touched nothing.
        QCOMPARE(log.entries().size(), size_t(2));
        QCOMPARE(log.rawData(), exampleBlock());
        QCOMPARE(log.metaData(), (QVariantMap {{"Notes", "keep"}}));
        QCOMPARE(changed.count(), 0);
    }

    // A longer record would be read back as raw blocks, losing the metadata.
    void saveRaw_metadataBeyondRecordLimit_failsAndKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("session.rlog");
        QVERIFY(writeFile(path, "old"));
        PulseLog log;
        log.appendRawData(exampleBlock());
        // The notes alone are as long as the limit, and the JSON around them pushes the record
        // over it.
        log.setMetaData({{"Notes", QString(int(Rlog::MetadataMaxLength), QLatin1Char('n'))}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Metadata too large to save "));
        QVERIFY(!log.saveRaw(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The check must come before the target is touched, or the earlier file would be lost
        // along with the save.
        QCOMPARE(f.readAll(), QByteArray("old"));

        // Right at the limit it saves and loads back.
        const QByteArray frame = QJsonDocument(QJsonObject {{"Notes", ""}}).toJson();
        // The JSON text with empty notes gives the fixed overhead, and each added letter takes one
        // byte. The record therefore comes out at exactly the permitted length.
        const int room = int(Rlog::MetadataMaxLength) - frame.size();
        log.setMetaData({{"Notes", QString(room, QLatin1Char('n'))}});
        QVERIFY(log.saveRaw(path));
        PulseLog loaded;
        QVERIFY(loaded.load(path));
        QCOMPARE(loaded.metaData(), log.metaData());
        QCOMPARE(loaded.rawData(), exampleBlock());
    }

    // A loaded log keeps only where its blocks are in its file and reads them again to save them.
    void load_thenSave_writesTheFilesBlocksAgain()
    {
        QTemporaryDir dir;
        const auto bytesOf = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        };
        std::vector<Entry> entries;
        for (int i = 0; i < 5000; ++i)
            entries.push_back({NanosI64(kT0 + int64_t(i) * 3 * Rlog::NanosPerSlot), uint32_t(1 + i % 4)});
        PulseLog downloaded;
        for (const QByteArray &b : RlogBlockWriter::encodeSession(1, entries))
            downloaded.appendRawData(b);
        // Two blocks that decode to nothing, one erased and one of plain letters, must be copied
        // by position like the valid ones.
        downloaded.appendRawData(QByteArray(520, char(0xFF)));
        downloaded.appendRawData(QByteArray(520, 'x'));
        downloaded.setMetaData({{"Notes", "n"}});
        const QString source = dir.filePath("source.rlog");
        QVERIFY(downloaded.saveRaw(source));
        const QByteArray sourceBytes = bytesOf(source);

        PulseLog log;
        QVERIFY(log.load(source));
        QCOMPARE(log.rawData(), downloaded.rawData());
        const QString copy = dir.filePath("copy.rlog");
        QVERIFY(log.saveRaw(copy));
        QCOMPARE(bytesOf(copy), sourceBytes);
        // Saved over its own file, the blocks are found again there.
        QVERIFY(log.saveRaw(source));
        // Saving over the source replaces the very file the blocks are read from. The second save
        // to the copy proves that the log can still find them afterwards.
        QCOMPARE(bytesOf(source), sourceBytes);
        QVERIFY(log.saveRaw(copy));
        QCOMPARE(bytesOf(copy), sourceBytes);

        // Blocks appended after loading follow the file's.
        log.appendRawData(exampleBlock(kBase + 99999999));
        // The appended block lies in memory while the others lie in the file, so the save has to
        // join both sources and put the metadata behind them.
        const QString more = dir.filePath("more.rlog");
        QVERIFY(log.saveRaw(more));
        QCOMPARE(bytesOf(more),
            downloaded.rawData() + exampleBlock(kBase + 99999999)
                + sourceBytes.mid(downloaded.rawData().size()));

        // Records between the blocks: the blocks in order, then the last record read.
        const QByteArray a = exampleBlock(kBase), b = exampleBlock(kBase + 100);
        const QString layered = dir.filePath("layered.rlog");
        // With records in between, the blocks do not form one stretch of the file, so their places
        // have to be kept separately. The save writes them together and leaves the first record
        // out.
        QVERIFY(writeFile(
            layered, metadataRecord(R"({"Notes": "one"})") + a + metadataRecord(R"({"Notes": "two"})") + b));
        QVERIFY(log.load(layered));
        QVERIFY(log.saveRaw(more));
        QCOMPARE(
            bytesOf(more), a + b + metadataRecord(QJsonDocument(QJsonObject {{"Notes", "two"}}).toJson()));

        // A file changed since it was loaded cannot give its blocks back: the save fails, the
        // earlier file stays.
        QVERIFY(log.load(source));
        QByteArray changed = sourceBytes;
        // Flips one bit inside the second block (bytes 520 to 1039) and keeps the file's length,
        // so a check of the size alone would not notice the change.
        changed[700] = char(changed[700] ^ 1);
        QVERIFY(writeFile(source, changed));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^The raw blocks of .* changed since it was loaded"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write "));
        QVERIFY(!log.saveRaw(copy));
        QCOMPARE(bytesOf(copy), sourceBytes);
        QVERIFY(QFile::remove(source));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to open .* for raw input"));
        // With its file gone, a loaded log has no raw data to give and returns an empty array with
        // a warning.
        QVERIFY(log.rawData().isEmpty());
    }

    // Far beyond any log (a sparse file): refused before anything is read, the log kept.
    void load_tooLargeFile_failsAndKeepsTheLog()
    {
        QTemporaryDir dir;
        const QString huge = dir.filePath("huge.rlog");
        QFile f(huge);
        // resize() sets the length without writing data. The cast to 64 bits is needed because 3
        // << 30 does not fit a 32-bit int.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 30));
        f.close();
        PulseLog log;
        log.appendRawData(exampleBlock());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(huge + ": too large to load (3.0 GiB)"));
        QVERIFY(!log.load(huge));
        // The summary is filled in although the load fails, so a caller can tell the user the
        // reason and the size.
        QVERIFY(log.loadSummary().tooLarge);
        QCOMPARE(log.loadSummary().fileSize, qint64(3) << 30);
        QCOMPARE(log.entries().size(), size_t(2));
        QCOMPARE(log.rawData(), exampleBlock());
    }

    void saveRaw_unwritableTarget_failsAndKeepsTheOldFile()
    {
        PulseLog log;
        log.appendRawData(exampleBlock());
        const QString noDir = QStringLiteral("/nonexistent-dir/out.rlog");
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Failed to open " + noDir + " for output"));
        QVERIFY(!log.saveRaw(noDir));
        // A failed save must not create the missing directory.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent-dir")));

        // A target that is a directory cannot be replaced; nothing inside it is touched.
        QTemporaryDir dir;
        const QString target = dir.filePath("taken.rlog");
        // The directory gets something inside it, so it cannot be replaced as an empty one might
        // be. The warning may name opening or writing, since the failure can show at either step.
        QVERIFY(QDir().mkpath(target + "/inner"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to (open|write) "));
        QVERIFY(!log.saveRaw(target));
        QVERIFY(QFileInfo(target + "/inner").isDir());
    }
};

QTEST_GUILESS_MAIN(tst_PulseLog)
#include "tst_PulseLog.moc"
