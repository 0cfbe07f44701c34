/*
 * Checks that revolution counts survive the trip through the bit-packed log blocks, in both
 * directions. RlogTestBits builds blocks symbol by symbol, so the reader is first tested without
 * the writer, on header formats, symbol sequences, cut-off streams and unusable blocks. A stored
 * sector then ties the reader to real data, and its entries go through the writer and back. The
 * remaining tests feed the writer and judge its blocks through the reader, comparing sums per slot
 * rather than bytes, since one recording can be coded in several ways.
 */
#include "RlogBlockReader.h"
#include "RlogBlockWriter.h"
#include "RlogTestBits.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>
#include <map>
#include <vector>

using Entry = Rlog::TimestampedEntry;
using Entries = std::vector<Entry>;
using TimeTypes::Epoch1970::NanosI64;

// Lets a QVariant carry the type, which the data tables need for their columns of entries.
Q_DECLARE_METATYPE(Entries)

namespace QTest {
// QCOMPARE calls this to print both values when they differ. It has to be specialised before the
// first comparison that uses it, and the text must come from qstrdup because QtTest frees it with
// delete[].
template <> char *toString(const Rlog::TimestampedEntry &e)
{
    return qstrdup(QStringLiteral("(%1 ns, %2)").arg(e.timestamp.nanos).arg(e.count).toUtf8().constData());
}
template <> char *toString(const Entries &v)
{
    QStringList parts;
    for (const Rlog::TimestampedEntry &e : v)
        parts << QStringLiteral("(%1 ns, %2)").arg(e.timestamp.nanos).arg(e.count);
    return qstrdup(("[" + parts.join(", ") + "]").toUtf8().constData());
}
} // namespace QTest

namespace {

// A slot is a tenth of a second, the unit in which a block's base time is stored.
constexpr int64_t kSlot = Rlog::NanosPerSlot;
constexpr int64_t kBase = 16000000000; // tenths of a second: 1600000000 s
// 16000000000 tenths times 100000000 ns is 1.6e18, which still fits a signed 64-bit integer.
constexpr int64_t kT0 = kBase * kSlot;

Entry at(int64_t slotsAfterBase, uint32_t count)
{
    // The result lies exactly on a slot start, as decoded entries do: at(3, 2) is two revolutions
    // 0.3 s after the base.
    return {NanosI64(kT0 + slotsAfterBase * kSlot), count};
}

// Runs the reader to its end and leaves it there. Tests therefore ask for truncated(),
// symbolsRead() and lastTimestamp() after this call, and need rewind() before decoding the same
// reader again.
Entries decodeAll(RlogBlockReader &reader)
{
    Entries out;
    Entry e;
    while (reader.next(e))
        out.push_back(e);
    return out;
}

// Decodes blocks in order and sums counts per time stamp, as the log does.
std::map<int64_t, uint64_t> decodeBlocks(const QList<QByteArray> &blocks)
{
    // Adding rather than assigning matters where one slot's count is split over two blocks: each
    // block then yields an entry with the same time stamp.
    std::map<int64_t, uint64_t> sums;
    for (const QByteArray &b : blocks) {
        RlogBlockReader r(b);
        Entry e;
        while (r.next(e))
            sums[e.timestamp.nanos] += e.count;
    }
    return sums;
}

std::map<int64_t, uint64_t> sumBySlot(const Entries &entries)
{
    std::map<int64_t, uint64_t> sums;
    // Each time is rounded down to its slot, so 1 at the base and 2 at 50 ns later become a single
    // 3. Entries with a zero count are skipped, as they would otherwise create a key that no
    // decoded block has.
    for (const Entry &e : entries)
        if (e.count)
            sums[Rlog::slotStart(Rlog::slotOf(e.timestamp)).nanos] += e.count;
    return sums;
}

} // namespace

// QtTest runs a slot once per row of the slot with the same name plus _data, and does not run the
// _data slots as tests. A new table needs that exact suffix.
class tst_RlogBlockCodec : public QObject {
    Q_OBJECT
private slots:
    void headerFormats_giveBaseTimeReadingAndStream_data()
    {
        // QFETCH must name the same type as the column, so the header fields are int here and are
        // narrowed to 16 bits only where the block is built.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("millivolts");
        QTest::addColumn<int>("rawTemperature");
        QTest::addColumn<qint64>("readingNanos");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<float>("temperature");
        QTest::addColumn<qint64>("expectedReadingTime");
        // Format 0 has no reading: it stands for 0 V and -50 degrees at the base time.
        QTest::newRow("format 0") << 0 << 0 << 0 << qint64(0) << 0.0f << -50.0f << qint64(kT0);
        // The raw temperature's two ends are covered: 65535 stands for 150 degrees here and 0 for
        // -50 in the next row. Voltage is in millivolts, so 3347 is 3.347 V.
        QTest::newRow("format 1") << 1 << 3347 << 65535 << qint64(0) << 3.347f << 150.0f << qint64(kT0);
        QTest::newRow("format 2") << 2 << 12000 << 0 << qint64(kT0 + 123456789) << 12.0f << -50.0f
                                  << qint64(kT0 + 123456789);
    }
    void headerFormats_giveBaseTimeReadingAndStream()
    {
        QFETCH(int, format);
        QFETCH(int, millivolts);
        QFETCH(int, rawTemperature);
        QFETCH(qint64, readingNanos);
        QFETCH(float, voltage);
        QFETCH(float, temperature);
        QFETCH(qint64, expectedReadingTime);

        // (f = 1, s = 3) then (f = 0, s = 0, g = 1): one revolution 0.3 s in, one more, closed.
        RlogTestBits bits;
        bits.jump(3).add(0, true);
        // Bits fill each byte from the lowest up. Jump 3 is f = 1, tag 1 and a two-bit field of 1
        // (2 + 1 = 3), sent as 1, 10, 10. The add is f = 0, tag 0, a one-bit field of 0 and g = 1,
        // sent as 0, 00, 0, 1. Those ten bits make 0b 02.
        QCOMPARE(bits.stream(), QByteArray::fromHex("0b02"));
        const QByteArray block
            = bits.block(format, kBase, uint16_t(millivolts), uint16_t(rawTemperature), readingNanos);

        RlogBlockReader reader(block);
        QCOMPARE(reader.status(), RlogBlockReader::Valid);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.baseTime().nanos, kT0);
        QCOMPARE(reader.symbolCount(), 2u);
        QCOMPARE(reader.reading().voltage, voltage);
        QCOMPARE(reader.reading().temperature, temperature);
        QCOMPARE(reader.readingTime().nanos, expectedReadingTime);
        // The jump moves to slot 3 and counts one revolution there; the add with s = 0 counts one
        // more, hence 2.
        QCOMPARE(decodeAll(reader), Entries {at(3, 2)});
        QVERIFY(!reader.truncated());
    }

    void symbolSequences_produceEntries_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<Entries>("expected");
        // 277 is the largest value a jump can hold, and the one that only moves on. Longer gaps
        // can thus be chained without leaving revolutions on the way, and the next row shows that
        // the time is kept for the symbol that follows.
        QTest::newRow("jump 277 opens no revolution")
            << RlogTestBits().jump(277).block(1, kBase) << Entries {};
        QTest::newRow("jump 277 then an add lands 27.7 s on")
            << RlogTestBits().jump(277).add(0, false).block(1, kBase) << Entries {at(277, 1)};
        QTest::newRow("f=1 s=0 adds one each")
            << RlogTestBits().jump(0).jump(0).jump(0).block(1, kBase) << Entries {at(0, 3)};
        // An add counts s + 1 revolutions, so s = 4 gives 5. With g unset the slot stays open
        // until the jump moves away from it.
        QTest::newRow("a jump closes the pending slot")
            << RlogTestBits().add(4, false).jump(2).block(1, kBase) << Entries {at(0, 5), at(2, 1)};
        QTest::newRow("g closes and advances one slot")
            << RlogTestBits().add(0, true).add(1, true).add(21, false).block(0, kBase)
            << Entries {at(0, 1), at(1, 2), at(2, 22)};
        QTest::newRow("largest add") << RlogTestBits().add(277, true).block(2, kBase) << Entries {at(0, 278)};
        // 1, 5 and 21 are the largest values of the one-, two- and four-bit fields; 22 is the
        // smallest of the eight-bit field. Jumps are relative, so the slots add up: 1, 6, 27, 49,
        // 325.
        QTest::newRow("every field width")
            << RlogTestBits().jump(1).jump(5).jump(21).jump(22).jump(276).block(1, kBase)
            << Entries {at(1, 1), at(6, 1), at(27, 1), at(49, 1), at(325, 1)};
        QTest::newRow("no symbols") << RlogTestBits().block(1, kBase) << Entries {};
    }
    void symbolSequences_produceEntries()
    {
        QFETCH(QByteArray, block);
        QFETCH(Entries, expected);
        RlogBlockReader reader(block);
        QVERIFY(reader.isValid());
        QCOMPARE(decodeAll(reader), expected);
        QVERIFY(!reader.truncated());
        // Decoding again after rewind gives the same.
        reader.rewind();
        // A reader that kept its pending count or its slot across rewind() would give different
        // entries here.
        QCOMPARE(decodeAll(reader), expected);
    }

    void symbolCountBeyondBlock_stopsAtBlockEnd_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("size");
        QTest::addColumn<uint>("expectedSymbols");
        // An all-zero stream is (f = 0, s = 0, g = 0) steps of 5 bits, one revolution each.
        QTest::newRow("format 0, 520 bytes") << 0 << 520 << uint((520 - 16) * 8 / 5);
        // What is subtracted is the header: 16 bytes in format 0, 20 in format 1 and 28 in format
        // 2. Here 500 bytes are 4000 bits, or 800 steps.
        QTest::newRow("format 1, 520 bytes") << 1 << 520 << uint((520 - 20) * 8 / 5);
        // 3936 bits: 787 whole steps and one bit that is not a step.
        QTest::newRow("format 2, 520 bytes") << 2 << 520 << 787u;
        // 30 bytes less the 20 of the header leave 80 bits, which hold 16 steps of 5 bits.
        QTest::newRow("short chunk bounds the stream") << 1 << 30 << 16u;
        QTest::newRow("header only") << 2 << 28 << 0u;
        QTest::newRow("a sector's tail is not the block") << 1 << 528 << uint((520 - 20) * 8 / 5);
    }
    void symbolCountBeyondBlock_stopsAtBlockEnd()
    {
        QFETCH(int, format);
        QFETCH(int, size);
        QFETCH(uint, expectedSymbols);
        // The header claims the largest 32-bit symbol count over an empty stream, so only the end
        // of the data can stop the reader.
        const QByteArray full = RlogTestBits().block(format, kBase, 1000, 1000, kT0, 0xFFFFFFFF);
        // Exactly `size` bytes on the heap, so that a read past them is caught by the sanitizer.
        std::vector<uint8_t> bytes(size_t(size), 0);
        // The built block has 520 bytes. For the 528-byte row the copy stops there, and the last 8
        // bytes are then made non-zero, so that reading on into them would change the number of
        // steps.
        std::copy_n(full.constData(), std::min(bytes.size(), size_t(full.size())), bytes.begin());
        if (size > 520)
            std::fill(bytes.begin() + 520, bytes.end(), 0x11); // (f = 1, s = 2) steps if they were read

        RlogBlockReader reader(bytes.data(), bytes.size());
        QVERIFY(reader.isValid());
        const Entries entries = decodeAll(reader);
        QVERIFY(reader.truncated());
        QCOMPARE(reader.symbolsRead(), expectedSymbols);
        // With no step read there must be no entry at all, not one with a count of zero.
        if (expectedSymbols == 0)
            QCOMPARE(entries, Entries {});
        else
            QCOMPARE(entries, Entries {at(0, expectedSymbols)});
    }

    void partialStepAtBlockEnd_isNotApplied()
    {
        // Fill the stream so that only 8 bits remain, then claim a jump of 22 (11 bits).
        RlogTestBits bits;
        // 500 bytes are 4000 bits; less the 8 kept back, that makes (4000 - 8) / 4 = 998 jumps,
        // all counted in slot 0.
        const size_t streamBits = (520 - 20) * 8;
        for (size_t i = 0; i < (streamBits - 8) / 4; ++i)
            bits.jump(0); // 4 bits, one revolution each
        bits.put(0x0F, 8); // f = 1, tag 11 (8-bit field) with only four field bits left
        // put() adds raw bits that symbols() does not count, so the header's count is raised by
        // one to claim the unfinished jump too.
        const QByteArray block = bits.block(1, kBase, 0, 0, 0, bits.symbols() + 1);
        RlogBlockReader reader(block);
        QCOMPARE(decodeAll(reader), Entries {at(0, uint32_t((streamBits - 8) / 4))});
        QVERIFY(reader.truncated());
        // The step cut off by the block's end counts neither as a revolution nor as a symbol read:
        // both stay at 998.
        QCOMPARE(reader.symbolsRead(), bits.symbols());
    }

    void invalidBlocks_areReportedApart_data()
    {
        QTest::addColumn<QByteArray>("block");
        // The status is kept as an int, which a column can hold without registering the enum as a
        // meta type.
        QTest::addColumn<int>("status");
        const QByteArray good = RlogTestBits().add(0, true).block(2, kBase);
        QTest::newRow("erased") << QByteArray(520, char(0xFF)) << int(RlogBlockReader::Erased);
        QTest::newRow("zeros") << QByteArray(520, '\0') << int(RlogBlockReader::Invalid);
        QTest::newRow("other magic") << QByteArray::fromHex("ec50ecd3") + QByteArray(516, '\0')
                                     << int(RlogBlockReader::Invalid);
        QTest::newRow("15 bytes") << good.left(15) << int(RlogBlockReader::Invalid);
        // Even all-ones data counts as erased only from a certain length on: 15 bytes are one
        // short of the smallest header, so they are invalid.
        QTest::newRow("erased but 15 bytes") << QByteArray(15, char(0xFF)) << int(RlogBlockReader::Invalid);
        // A header must be complete for its own format. Format 2 needs 28 bytes, so 27 are refused
        // although they would hold a format 0 or 1 header.
        QTest::newRow("format 2 header cut at 27") << good.left(27) << int(RlogBlockReader::Invalid);
        QTest::newRow("format 0 in 16 bytes")
            << RlogTestBits().block(0, kBase).left(16) << int(RlogBlockReader::Valid);
        QTest::newRow("empty") << QByteArray() << int(RlogBlockReader::Invalid);
    }
    void invalidBlocks_areReportedApart()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, status);
        RlogBlockReader reader(block);
        QCOMPARE(int(reader.status()), status);
        if (status != RlogBlockReader::Valid) {
            // An unusable block reports format -1 and yields no entries, so a caller that skips
            // the status check just gets nothing from next().
            QCOMPARE(reader.format(), -1);
            Entry e;
            QVERIFY(!reader.next(e));
        }
    }

    // A datablock from the shared golden vectors, as the logger wrote it.
    void referenceDatablock_decodesWithinItsBlock()
    {
        QFile f(QStringLiteral(VANTREL_VECTORS_DIR "/fastlz-sectors.jsonl"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray sector;
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            // Several lines can share the name, so the level is checked as well. A line that is
            // not JSON parses to an empty object and matches nothing.
            if (o.value("name").toString() == "datablock" && o.value("level").toInt() == 1)
                sector = QByteArray::fromHex(o.value("plain").toString().toLatin1());
        }
        // Also fails when no line matched, since the sector is then still empty.
        QCOMPARE(sector.size(), 528);
        // The reader gets the whole 528-byte sector and has to stay within the first 520 bytes by
        // itself.
        RlogBlockReader reader(sector);
        QCOMPARE(reader.format(), 1);
        QCOMPARE(reader.baseTimeTenths(), qint64(16000011112));
        QCOMPARE(reader.reading().voltage, 3.347f);
        QCOMPARE(reader.reading().temperature, Rlog::temperatureFromRaw(30074));
        QCOMPARE(reader.symbolCount(), 367u);
        const Entries entries = decodeAll(reader);
        QVERIFY(!reader.truncated());
        QCOMPARE(reader.symbolsRead(), 367u);
        // Worked out with an independent decoder of the same bit stream.
        QCOMPARE(entries.size(), size_t(41));
        // The first entry lies in the base slot: 16000011112 tenths are 1600001111.2 s. The second
        // is 8 slots later.
        QCOMPARE(entries.front(), (Entry {NanosI64(1600001111200000000), 25}));
        QCOMPARE(entries[1], (Entry {NanosI64(1600001112000000000), 15}));
        QCOMPARE(entries.back(), (Entry {NanosI64(1600001119900000000), 170}));
        uint64_t total = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            total += entries[i].count;
            // Time stamps must rise strictly: a repeated one would mean that a slot was given out
            // in two pieces. The test on i keeps i - 1 from wrapping round at zero.
            if (i)
                QVERIFY(entries[i - 1].timestamp < entries[i].timestamp);
        }
        QCOMPARE(total, uint64_t(811));
        QCOMPARE(reader.lastTimestamp().nanos, qint64(1600001119900000000));

        // The encoder's block for the same entries decodes to them again.
        RlogBlockWriter w(1, reader.baseTime(), reader.reading());
        for (const Entry &e : entries)
            QCOMPARE(w.addPulses(e.timestamp, e.count), e.count);
        const QByteArray encoded = w.block();
        RlogBlockReader again(encoded);
        // Entries are compared, not bytes, because the same counts can be coded differently: three
        // revolutions in a slot may be three jumps of 0 or a single add.
        QCOMPARE(decodeAll(again), entries);
        QCOMPARE(again.reading(), reader.reading());
    }

    void writer_headerAndReading_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
    }
    void writer_headerAndReading()
    {
        QFETCH(int, format);
        const Rlog::EnvironmentReading reading {3.6f, 21.5f};
        // A base time inside a slot is rounded down to the slot.
        RlogBlockWriter w(format, NanosI64(kT0 + 99999999), reading, NanosI64(kT0 + 777));
        QVERIFY(w.isEmpty());
        // One nanosecond into slot 5 still belongs to slot 5. The return value is the number of
        // revolutions stored.
        QCOMPARE(w.addPulses(NanosI64(kT0 + 5 * kSlot + 1), 3), 3u);
        const QByteArray block = w.block();
        QCOMPARE(block.size(), int(Rlog::BlockSize));
        RlogBlockReader r(block);
        QCOMPARE(r.format(), format);
        QCOMPARE(r.baseTime().nanos, kT0);
        QCOMPARE(r.symbolCount(), w.symbolCount());
        QCOMPARE(decodeAll(r), Entries {at(5, 3)});
        if (format == 0) {
            // Format 0 has no room for a reading, so the one passed in is dropped and the reader
            // gives the placeholder.
            QCOMPARE(r.reading(), Rlog::PlaceholderReading);
            QCOMPARE(r.readingTime().nanos, kT0);
        } else {
            QCOMPARE(r.reading().voltage, 3.6f);
            // The temperature is stored in 16 bits, so the expected value goes through the same
            // rounding. Spread evenly over -50 to 150 degrees the steps are about 0.003, and half
            // a step is within the 0.002 allowed below.
            QCOMPARE(r.reading().temperature, Rlog::temperatureFromRaw(Rlog::rawFromTemperature(21.5f)));
            QVERIFY(qAbs(r.reading().temperature - 21.5f) < 0.002f);
            // Only format 2 stores the reading's own time; in format 1 the block's base time
            // stands in for it.
            QCOMPARE(r.readingTime().nanos, format == 2 ? kT0 + 777 : kT0);
        }
        // Past the stream the block is zero.
        const int streamEnd = int(Rlog::headerSize(format)) + 2;
        QCOMPARE(block.mid(streamEnd), QByteArray(block.size() - streamEnd, '\0'));
    }

    void writer_gapsAndCounts_roundTrip_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::newRow("same slot sums") << Entries {at(0, 1), {NanosI64(kT0 + 50), 2}};
        // A gap of exactly 277 is special, since that jump counts no revolution and an add has to
        // follow it. 554 is two such jumps, and 278 is the first gap that needs more than one.
        QTest::newRow("gap of exactly 277") << Entries {at(0, 1), at(277, 1)};
        QTest::newRow("gap of 554") << Entries {at(0, 2), at(554, 1)};
        QTest::newRow("gap of 278") << Entries {at(1, 1), at(279, 4)};
        // An hour is 36000 slots: 129 jumps of 277 and a last one of 267.
        QTest::newRow("gap of an hour") << Entries {at(0, 1), at(36000, 1), at(36001, 1)};
        // 278 is the most one add can hold, so 279 needs a second step. 50000 takes 180 adds: 179
        // full ones and one for the last 238.
        QTest::newRow("large counts") << Entries {at(0, 278), at(1, 279), at(2, 50000)};
        QTest::newRow("first entry after base") << Entries {at(12, 1)};
    }
    void writer_gapsAndCounts_roundTrip()
    {
        QFETCH(Entries, entries);
        RlogBlockWriter w(2, NanosI64(kT0));
        for (const Entry &e : entries)
            QCOMPARE(w.addPulses(e.timestamp, e.count), e.count);
        QCOMPARE(decodeBlocks({w.block()}), sumBySlot(entries));
        const QByteArray block = w.block();
        RlogBlockReader r(block);
        // The entries are not needed here; truncated() says something only once the stream has
        // been read.
        decodeAll(r);
        QVERIFY(!r.truncated());
    }

    void writer_earlierSlot_storesNothing()
    {
        RlogBlockWriter w(1, NanosI64(kT0));
        QCOMPARE(w.addPulses(NanosI64(kT0 + 10 * kSlot), 1), 1u);
        // Slots can only move forward, so a time before the current slot, or before the base, is
        // refused as a whole and 0 is returned.
        QCOMPARE(w.addPulses(NanosI64(kT0 + 9 * kSlot), 5), 0u);
        QCOMPARE(w.addPulses(NanosI64(kT0 - kSlot), 5), 0u);
        // A zero count also returns 0, so 0 alone does not tell a caller that the block is full.
        QCOMPARE(w.addPulses(NanosI64(kT0 + 10 * kSlot), 0), 0u);
        QCOMPARE(decodeBlocks({w.block()}), (std::map<int64_t, uint64_t> {{kT0 + 10 * kSlot, 1}}));
    }

    void writer_fullBlock_storesPartAndContinues()
    {
        RlogBlockWriter w(2, NanosI64(kT0));
        uint32_t stored = 0;
        // The slot moves on only after a pulse was stored, so on leaving the loop it is twice the
        // number of entries.
        int64_t slot = 0;
        // One revolution every other slot costs one 5-bit jump each.
        while ((stored = w.addPulses(NanosI64(kT0 + slot * kSlot), 1)) == 1)
            slot += 2;
        QCOMPARE(stored, 0u);
        // Fewer than 5 bits are left, too few for another jump of 2. Being full must not leave
        // half a symbol behind, which the truncated() check below confirms.
        QVERIFY(w.freeBits() < 5);
        const QByteArray block = w.block();
        RlogBlockReader r(block);
        const Entries e = decodeAll(r);
        QVERIFY(!r.truncated());
        QCOMPARE(int64_t(e.size()), slot / 2);
        QCOMPARE(w.symbolCount(), uint32_t(e.size()));

        // A count too large for one block is stored in part.
        RlogBlockWriter big(2, NanosI64(kT0));
        const uint32_t part = big.addPulses(NanosI64(kT0), 1000000);
        // A full add takes 12 bits: f, two tag bits, eight field bits and g. The 3936 bits of
        // format 2 thus hold 328 of them, or 91184 revolutions, hence the lower bound.
        QVERIFY(part > 90000 && part < 1000000); // 328 steps of 278 fill the stream
        // The returned part must be exactly what the block holds, because a caller carries the
        // rest over into the next block.
        QCOMPARE(decodeBlocks({big.block()}), (std::map<int64_t, uint64_t> {{kT0, part}}));
    }

    void encodeSession_randomRecording_roundTrips_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
    }
    void encodeSession_randomRecording_roundTrips()
    {
        QFETCH(int, format);
        // A fixed seed gives the same recording on each run, so a failure can be repeated; the
        // formats get different ones.
        QRandomGenerator rng(uint(42 + format));
        Entries entries;
        std::map<NanosI64, Rlog::EnvironmentReading> readings;
        int64_t t = kT0;
        readings[NanosI64(t)] = {3.3f, 20.0f};
        for (int i = 0; i < 20000; ++i) {
            const uint32_t r = rng.bounded(100u);
            // Mostly close revolutions, sometimes long pauses and bursts.
            t += r < 90  ? rng.bounded(1, 30) * kSlot
                : r < 98 ? rng.bounded(300, 5000) * kSlot
                         : 200000 * kSlot;
            t += rng.bounded(int(kSlot)); // off the slot grid
            // The step above is at least one slot, so the times are in order and no two entries
            // share a slot. About one entry in a hundred gets 5000 revolutions, more than a single
            // add can hold.
            entries.push_back({NanosI64(t), r == 0 ? 5000u : rng.bounded(1u, 20u)});
            // Gives 20 readings spread through the recording, each less than a slot after an entry
            // and so in that entry's slot or the next.
            if (i % 1000 == 999)
                readings[NanosI64(t + rng.bounded(int(kSlot)))]
                    = {float(rng.bounded(3000, 4200)) / 1000.0f, float(rng.bounded(-200, 600)) / 10.0f};
        }
        readings[NanosI64(t + 60 * 1000000000LL)] = {3.0f, 10.0f}; // after the last entry

        const QList<QByteArray> blocks = RlogBlockWriter::encodeSession(format, entries, readings);
        QVERIFY(blocks.size() > 20);
        for (const QByteArray &b : blocks) {
            QCOMPARE(b.size(), int(Rlog::BlockSize));
            RlogBlockReader r(b);
            QCOMPARE(r.format(), format);
            decodeAll(r);
            QVERIFY(!r.truncated());
        }
        QCOMPARE(decodeBlocks(blocks), sumBySlot(entries));

        // Every reading opens a block at its slot; format 2 keeps its exact time.
        if (format != 0) {
            std::map<int64_t, Rlog::EnvironmentReading> decoded;
            for (const QByteArray &b : blocks) {
                RlogBlockReader r(b);
                // emplace keeps the first reading found for a time and ignores later ones.
                decoded.emplace(r.readingTime().nanos, r.reading());
            }
            for (const auto &reading : readings) {
                // Format 1 knows a reading's time only through the block's base, so it is looked
                // up at the start of its slot.
                const int64_t key
                    = format == 2 ? reading.first.nanos : Rlog::slotStart(Rlog::slotOf(reading.first)).nanos;
                // Checked first because decoded[key] would insert an empty reading for a missing
                // key and hide the real cause.
                QVERIFY2(decoded.count(key), qPrintable(QString::number(key)));
                QCOMPARE(decoded[key].voltage, reading.second.voltage);
                QVERIFY(qAbs(decoded[key].temperature - reading.second.temperature) < 0.002f);
            }
        }
    }

    void encodeSession_empty_givesNoBlocks()
    {
        QVERIFY(RlogBlockWriter::encodeSession(2, {}).isEmpty());
        // Readings alone still get their blocks.
        QCOMPARE(RlogBlockWriter::encodeSession(1, {}, {{NanosI64(kT0), {3.3f, 20.0f}}}).size(), 1);
    }
};

// Runs with a core application only, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_RlogBlockCodec)
#include "tst_RlogBlockCodec.moc"
