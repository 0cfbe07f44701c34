// The on-flash layout as the reader sees it, against flashes laid down by hand: checksums, state
// records, sector stepping, bitmap and page loads, datablock iteration, the session scan and the
// session times.

#include "FlashTestSupport.h"
#include "LogCapture.h"
#include "RemoteFilesystemSession.h"
#include "RlogBlockWriter.h"
#include "SessionCatalogue.h"

#include <QtTest>
#include <memory>

namespace {

using Network::ReadStatus;
using Time = TimeTypes::Epoch1970::NanosI64;

// A payload that names itself, so that the order of found datablocks shows.
QByteArray tagged(uint32_t tag)
{
    // The 516 bytes behind the tag stay zero, so two tagged payloads differ only in their first
    // four bytes.
    std::array<uint8_t, 520> p {};
    LittleEndian::writeU32(p.data(), tag);
    return MemoryFlash::bytes(p);
}
uint32_t tagOf(const uint8_t *block)
{
    return LittleEndian::readU32(block);
}

// "index:start-end" of a listed session.
QString placeOf(const RemoteFilesystemSession &s)
{
    return QStringLiteral("%1:%2-%3").arg(s.sessionIndex()).arg(s.startAddress()).arg(s.endAddress());
}

// Pulse offsets are milliseconds after the base time, turned into nanoseconds for the writer. With
// base 1600000200 and offsets {1500, 2700} the last pulse lies at 1600000202.7 s. An empty list
// gives a block that carries its base time but no entries.
QByteArray rlogBlock(int64_t baseSeconds, std::initializer_list<int64_t> pulseMillis)
{
    RlogBlockWriter w(1, Time(baseSeconds * 1000000000), Rlog::EnvironmentReading {3.5f, 20.0f});
    for (int64_t ms : pulseMillis)
        w.addPulses(Time(baseSeconds * 1000000000 + ms * 1000000), 1);
    return w.block();
}

// Importing a state reads nothing from the flash, so m.reads holds just what the test itself
// causes, from the first bitmap sector on. The filesystem goes on reading through m.source(), so m
// has to outlive the returned object.
std::unique_ptr<MemoryFilesystem> mounted(MemoryFlash &m, const FilesystemState &s)
{
    auto fs = std::make_unique<MemoryFilesystem>(m.source());
    // Status 1 is the one that mounts; with another status each step would give StepError.
    const QByteArray e = MemoryFlash::exportOf(1, s);
    fs->importState(reinterpret_cast<const uint8_t *>(e.constData()), size_t(e.size()));
    return fs;
}

// Runs an iteration to its end: the tags found in order, the last step.
struct Walk {
    std::vector<uint32_t> tags;
    std::vector<int> steps;
};
// The cursor is taken by value, so the caller can start again from the same one. A walk begins on
// the cursor's first sector and ends before its stop sector, in both directions: {5, 0x7FFFE,
// 0x00001} visits 0x7FFFE, 0x7FFFF and 0.
Walk walk(MemoryFilesystem &fs, DatablockCursor c, bool backward = false)
{
    Walk w;
    // Running out of the guard leaves some other step than StepEnd at the back, so a walk that
    // does not finish fails the caller's check. At least one step is pushed, which makes
    // steps.back() valid.
    for (int guard = 0; guard < 100000; ++guard) {
        const uint8_t *block = nullptr;
        const DatablockStep s = backward ? fs.previousDatablock(c, &block) : fs.nextDatablock(c, &block);
        w.steps.push_back(s);
        if (s == StepFound)
            w.tags.push_back(tagOf(block));
        // StepSkipped and StepPageDone are progress reports without a datablock, so the loop goes
        // on after them.
        if (s == StepEnd || s == StepError)
            break;
    }
    return w;
}

// The record is little-endian: 54 bytes of header, then four slots of 48 bytes at 54, 102, 150 and
// 198, which makes 54 + 4 * 48 = 246. A slot holds its index in 4 bytes, its name in 32, then the
// type, a reserved field and the flags in 4 each.
QByteArray goldenState()
{
    // Built by hand: sequence 0x0102030405060708, reserved field A1A2A3A4, head 0x7FFF0, reserved
    // blocks 9/300/1024/2047, reserved bytes C0..CB, previous 0x12345; slots: 17 "Kitchen tap" raw
    // log in use; 18 with a 32-byte name, closed; empty; 0xFFFFFFF0 "Zähler" type 2 flags 3.
    return QByteArray::fromHex(
        "65928bda01000807060504030201a4a3a2a1f0ff0700090000002c01000000040000ff070000c0c1c2c3c4c5c6c7c8c9cacb"
        "45230100110000004b69746368656e2074617000000000000000000000000000000000000000000001000000b3b2b1b00111"
        "2233120000007878787878787878787878787878787878787878787878787878787878787878010000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000f0ff"
        "ffff5ac3a4686c657200000000000000000000000000000000000000000000000000020000000000000003000000");
}

} // namespace

// Qt Test runs the private slots as test cases, and a slot ending in _data fills the table of rows
// for the slot it is named after. Cases that need a flash build their own MemoryFlash, so neither
// contents nor the log of reads carry over from one case to the next.
class tst_SpiFlashFilesystem : public QObject {
    Q_OBJECT

private slots:
    // The CRC takes in 526 bytes for 524 bytes of data, because it runs over 0..521 and then again
    // from 520. The reader has to keep this repetition: a plain CRC over the same 524 bytes gives
    // another value, and blocks on the flash would then fail their check.
    void datablockChecksum_countsBytes520And521Twice()
    {
        std::array<uint8_t, 528> b {};
        uint8_t *d = b.data();
        for (int i = 0; i < 520; ++i)
            d[i] = uint8_t(i * 7 + 3);
        LittleEndian::writeU32(d + 520, 0x01020304);
        // Reference values computed apart from this code: CRC(0..521) continued over 520..523.
        QCOMPARE(FlashDatablock::computeChecksum(d), 0xd29784b0u);
        QVERIFY(FlashDatablock::computeChecksum(d) != Crc32::compute(d, 524)); // 0x6a7e229f
        // Changes exactly the two bytes that enter twice. The field was written little-endian, so
        // byte 520 goes from 0x04 to 0x5E and byte 521 from 0x03 to 0xA6.
        d[520] ^= 0x5A;
        d[521] ^= 0xA5;
        QCOMPARE(FlashDatablock::computeChecksum(d), 0x8e450fc6u);
    }

    void filesystemState_goldenBytes_readAndWrittenBack()
    {
        const QByteArray golden = goldenState();
        QCOMPARE(golden.size(), 246);
        const FilesystemState s
            = FilesystemState::read(reinterpret_cast<const uint8_t *>(golden.constData()));
        QVERIFY(s.isValid());
        QCOMPARE(s.sequence, quint64(0x0102030405060708));
        QCOMPARE(s.reserved14, 0xA1A2A3A4u);
        QCOMPARE(s.headSector, 0x7FFF0u);
        QCOMPARE(s.reservedBlocks, (std::array<uint32_t, 4> {9, 300, 1024, 2047}));
        QCOMPARE(s.previousState, 0x12345u);
        QCOMPARE(s.sessionSlots[0].sessionIndex, 17u);
        QCOMPARE(s.sessionSlots[0].nameText(), QStringLiteral("Kitchen tap"));
        QCOMPARE(s.sessionSlots[0].filetype, 1u);
        QCOMPARE(s.sessionSlots[0].reserved40, 0xB0B1B2B3u);
        QVERIFY(s.sessionSlots[0].inUse());
        // This name fills its 32-byte field with no terminating zero, so the reader must stop at
        // the field's length and not run on into the file type.
        QCOMPARE(s.sessionSlots[1].nameText(), QString(32, 'x'));
        QVERIFY(!s.sessionSlots[1].inUse());
        QCOMPARE(s.sessionSlots[3].sessionIndex, 0xFFFFFFF0u);
        QCOMPARE(s.sessionSlots[3].nameText(), QStringLiteral("Zähler"));
        QVERIFY(s.sessionSlots[3].inUse());
        QVERIFY(s.isOpen(17) && !s.isOpen(18) && s.isOpen(0xFFFFFFF0));
        // The buffer starts as zeros, so a field that write() left out would show. This covers the
        // reserved fields too, which hold non-zero bytes here and must survive reading and writing
        // back.
        QByteArray back(246, '\0');
        s.write(reinterpret_cast<uint8_t *>(back.data()));
        QCOMPARE(back.toHex(), golden.toHex());
    }

    void importState_statusAndMessage_data()
    {
        QTest::addColumn<uint32_t>("status");
        QTest::addColumn<uint32_t>("magic");
        QTest::addColumn<uint16_t>("version");
        QTest::addColumn<uint32_t>("mountStatus");
        QTest::addColumn<QString>("message");
        const uint32_t M = FilesystemState::Magic;
        QTest::newRow("mounted") << 1u << M << uint16_t(1) << 1u << QString();
        QTest::newRow("not found") << 2u << M << uint16_t(1) << 2u << "Filesystem could not be found.";
        QTest::newRow("hardware") << 3u << M << uint16_t(1) << 3u << "Hardware or communication error.";
        QTest::newRow("inconsistent") << 4u << M << uint16_t(1) << 4u << "Filesystem is inconsistent.";
        // A status without a text of its own is passed on unchanged with an empty message, and the
        // filesystem does not count as mounted.
        QTest::newRow("other status") << 9u << M << uint16_t(1) << 9u << QString();
        // A record that fails on magic or version overrides the exported status: 1 comes in, 4
        // comes out.
        QTest::newRow("bad magic") << 1u << (M ^ 1) << uint16_t(1) << 4u
                                   << "Filesystem state import failed (old version?)";
        QTest::newRow("version 2") << 1u << M << uint16_t(2) << 4u
                                   << "Filesystem state import failed (old version?)";
    }
    void importState_statusAndMessage()
    {
        QFETCH(uint32_t, status);
        QFETCH(uint32_t, magic);
        QFETCH(uint16_t, version);
        QFETCH(uint32_t, mountStatus);
        QFETCH(QString, message);
        MemoryFlash m;
        FilesystemState s = MemoryFlash::state(3, 1030, 0);
        s.magic = magic;
        s.version = version;
        const QByteArray e = MemoryFlash::exportOf(status, s, 0x11111111, 0x22222222);
        MemoryFilesystem fs(m.source());
        LogCapture log;
        const auto r = fs.importState(reinterpret_cast<const uint8_t *>(e.constData()), size_t(e.size()));
        QCOMPARE(r.first, mountStatus);
        QCOMPARE(r.second, message);
        // The message is appended even when it is empty, so the line for the mounted row ends in a
        // space: "Filesystem import status : 1 ".
        QCOMPARE(log.take(),
            QStringList {QStringLiteral("Filesystem import status : %1 %2").arg(mountStatus).arg(message)});
        // Whether the state is kept depends on magic and version, not on the status. The "not
        // found" row still ends with head sector 1030 and both extra values, while "bad magic"
        // leaves the defaults 0xFFFFFFFF, 0xFFFFFFFF and 0.
        const bool valid = magic == FilesystemState::Magic && version == 1;
        QCOMPARE(fs.state().headSector, valid ? 1030u : 0xFFFFFFFFu);
        QCOMPARE(fs.extraValue1(), valid ? 0x11111111u : 0xFFFFFFFFu);
        QCOMPARE(fs.extraValue2(), valid ? 0x22222222u : 0u);
        // Only a mounted filesystem iterates.
        DatablockCursor c {1, 1024, 1030};
        QCOMPARE(fs.nextDatablock(c) == StepError, mountStatus != 1);
    }

    // A block is 256 sectors, so sector / 256 gives the block. Sector 2559 is the last of block 9
    // and 3072 the first of block 12; with 10 and 11 reserved they are neighbours in both
    // directions.
    void sectorStepping_wrapsAndSkipsReservedBlocks_data()
    {
        QTest::addColumn<QVector<uint32_t>>("reserved");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<uint32_t>("from");
        QTest::addColumn<uint32_t>("to");
        const QVector<uint32_t> mid {0, 10, 11, 2047};
        const QVector<uint32_t> low {1, 2, 3, 4};
        QTest::newRow("plain step") << mid << true << 0x1233u << 0x1234u;
        QTest::newRow("over two reserved blocks") << mid << true << 2559u << 3072u;
        QTest::newRow("back over two reserved blocks") << mid << false << 3072u << 2559u;
        // Sector 524031 is the last of block 2046. Block 2047 and block 0 are both reserved, so
        // the step has to wrap and skip at once to reach 256, the first sector of block 1.
        QTest::newRow("over the end and block 0") << mid << true << 524031u << 256u;
        QTest::newRow("back over block 0 and the end") << mid << false << 256u << 524031u;
        QTest::newRow("wrap forward") << low << true << 0x7FFFFu << 0u;
        QTest::newRow("wrap backward") << low << false << 0u << 0x7FFFFu;
        // Four reserved blocks in a row, 1 to 4, are crossed in one step: from 255, the end of
        // block 0, to 5 * 256 = 1280.
        QTest::newRow("into reserved block 1") << low << true << 255u << 1280u;
        QTest::newRow("back from after reserved") << low << false << 1280u << 255u;
    }
    void sectorStepping_wrapsAndSkipsReservedBlocks()
    {
        QFETCH(QVector<uint32_t>, reserved);
        QFETCH(bool, forward);
        QFETCH(uint32_t, from);
        QFETCH(uint32_t, to);
        MemoryFlash m;
        auto fs
            = mounted(m, MemoryFlash::state(1, 0, 0, {reserved[0], reserved[1], reserved[2], reserved[3]}));
        QCOMPARE(forward ? fs->nextSector(from) : fs->previousSector(from), to);
    }

    void forwardIteration_wrapsFromEndOfFlash()
    {
        MemoryFlash m;
        // Keeps block 0 out of the reserved set, so that the walk can pass straight from sector
        // 0x7FFFF to sector 0.
        m.reservedBlocks = {1, 2, 3, 4};
        for (uint32_t s : {0x7FFFCu, 0x7FFFDu, 0x7FFFEu, 0x7FFFFu, 0x0u, 0x1u, 0x2u})
            m.putDatablock(s, tagged(s), 5);
        m.markPages(0x1FFFF, 1);
        m.markPages(0, 1);
        auto fs = mounted(m, MemoryFlash::state(1, 0x10, 0, m.reservedBlocks));
        // Sectors 0x7FFFC and 0x7FFFD share a page with the start, and 1 and 2 share one with the
        // last block found. All four belong to session 5, yet they lie outside the range and must
        // not be reported.
        const Walk w = walk(*fs, {5, 0x7FFFE, 0x00001});
        QCOMPARE(w.tags, (std::vector<uint32_t> {0x7FFFE, 0x7FFFF, 0x0}));
        QCOMPARE(w.steps.back(), int(StepEnd));
    }

    void sessionThroughReservedBlock_isReadBothWaysWithoutTouchingIt()
    {
        MemoryFlash m;
        m.reservedBlocks = {0, 10, 2, 3};
        std::vector<uint32_t> sectors;
        for (uint32_t s = 9 * 256 + 250; s < 9 * 256 + 256; ++s)
            sectors.push_back(s);
        for (uint32_t s = 11 * 256; s < 11 * 256 + 6; ++s)
            sectors.push_back(s);
        for (uint32_t s : sectors)
            m.putDatablock(s, tagged(s), 7);
        for (uint32_t s = 10 * 256; s < 11 * 256; ++s) // would be found if the reserved block were read
            m.putDatablock(s, tagged(s), 7);
        // Marks blocks 9, 10 and 11 as written. With block 10 marked too, the bitmap cannot be
        // what keeps the reader out of it; only the reserved list can.
        m.markPages(9 * 64, 3 * 64);
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0, m.reservedBlocks));
        // Both ends lie one sector outside the session's datablocks: 2553 before the first at
        // 2554, and 2822 after the last at 2821. The same pair can then serve both directions,
        // though each walk visits its first sector and not its stop.
        const uint32_t start = 9 * 256 + 249, end = 11 * 256 + 6;

        const Walk fw = walk(*fs, {7, start, end});
        QCOMPARE(fw.tags, sectors);
        QCOMPARE(fw.steps.back(), int(StepEnd));
        const Walk bw = walk(*fs, {7, end, start}, true);
        QCOMPARE(bw.tags, std::vector<uint32_t>(sectors.rbegin(), sectors.rend()));
        QCOMPARE(bw.steps.back(), int(StepEnd));
        for (uint32_t r : m.reads)
            QVERIFY2(r >> 8 != 10, qPrintable(QString::number(r)));
    }

    // Reading ahead (several requests in flight, the next pages asked for early) finds the same
    // datablocks and reads exactly the sectors the walk reads one at a time: nothing past the page
    // of the stop, nothing of a page the bitmap marks empty.
    void readAhead_findsTheSameBlocksAndReadsNothingMore_data()
    {
        QTest::addColumn<bool>("backward");
        QTest::newRow("forward") << false;
        QTest::newRow("backward") << true;
    }
    void readAhead_findsTheSameBlocksAndReadsNothingMore()
    {
        QFETCH(bool, backward);
        MemoryFlash m;
        const uint32_t first = 512 * 4; // pages 512 to 520; 514 left empty, 520 another session's
        for (uint32_t p = 512; p <= 520; ++p) {
            if (p == 514)
                continue;
            m.markPages(p, 1);
            // Page 519 also holds blocks of session 5, but it lies behind the end sector 2074.
            // Reading ahead too far would show up as extra reads of its sectors 2076 to 2079.
            for (uint32_t k = 0; k < 4; ++k)
                m.putDatablock(p * 4 + k, tagged(p * 4 + k), p == 520 ? 9 : 5);
        }
        const uint32_t start = first + 1;
        const uint32_t end = 518 * 4 + 2;
        const DatablockCursor plain
            = backward ? DatablockCursor {5, end, start} : DatablockCursor {5, start, end};
        Walk expected;
        std::vector<uint32_t> expectedReads;
        {
            auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
            expected = walk(*fs, plain, backward);
            expectedReads = m.reads;
        }
        // The second run gets an empty log and a fresh filesystem, so it has to load the bitmap
        // and the pages again, and the two lists of reads can be compared as a whole.
        m.reads.clear();
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        fs->setReadWindow(3);
        DatablockCursor ahead = plain;
        ahead.readAheadPages = 4;
        const Walk got = walk(*fs, ahead, backward);
        QCOMPARE(got.tags, expected.tags);
        QCOMPARE(got.steps.back(), int(StepEnd));
        // Six pages hold 24 sectors and 3 drop out. Forward these are 2048 before the start, and
        // 2074 and 2075 from the stop on; backward they are 2075 beyond the start of the walk, and
        // 2049 and 2048 from its stop on.
        QCOMPARE(
            expected.tags.size(), size_t(4 * 6 - 3)); // six pages, less two before and one after the ends
        QVERIFY(m.reads != expectedReads); // the later pages were asked for early
        // Sorting takes away the order, which read-ahead may change, but keeps duplicates, so a
        // sector read twice would still fail the comparison.
        std::sort(expectedReads.begin(), expectedReads.end());
        std::vector<uint32_t> reads = m.reads;
        std::sort(reads.begin(), reads.end());
        QCOMPARE(reads, expectedReads);
    }

    void stopInReservedBlock_walkEndsAfterOneLapWithAnError_data()
    {
        QTest::addColumn<bool>("backward");
        QTest::addColumn<uint32_t>("stop");
        // A state record whose head sector lies in a reserved block: the walk can never meet it.
        QTest::newRow("forward, end in a reserved block") << false << 1u * 256 + 17;
        QTest::newRow("backward, start in a reserved block") << true << 3u * 256 + 5;
        QTest::newRow("forward, end beyond the flash") << false << 0xFFFFFFFFu;
    }
    // Sector stepping never lands on these stop values, so meeting the stop cannot end the walk.
    // It has to notice that it has gone once around the flash and report StepError, with the four
    // datablocks found once and not again on a second lap.
    void stopInReservedBlock_walkEndsAfterOneLapWithAnError()
    {
        QFETCH(bool, backward);
        QFETCH(uint32_t, stop);
        MemoryFlash m;
        for (uint32_t s = 1024; s < 1028; ++s)
            m.putDatablock(s, tagged(s), 5);
        m.markSectors(1024, 1027);
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        DatablockCursor c {5, backward ? 1027u : 1024u, stop};
        int found = 0;
        std::vector<int> steps;
        // Bounded here so that an endless walk fails instead of hanging: two laps of single steps.
        for (uint32_t guard = 0; guard < 2 * Ecc::SectorCount; ++guard) {
            const DatablockStep step = backward ? fs->previousDatablock(c) : fs->nextDatablock(c);
            found += step == StepFound ? 1 : 0;
            if (step == StepError || step == StepEnd) {
                steps.push_back(step);
                break;
            }
        }
        QCOMPARE(found, 4);
        QCOMPARE(steps, std::vector<int> {StepError});
        // The cursor itself records the finished lap, which lets a caller tell this StepError from
        // one caused by a failed read.
        QVERIFY(fs->isLapComplete(c));
        // Each block is read at most once more on the way round.
        QVERIFY2(m.reads.size() < 64, qPrintable(QString::number(m.reads.size())));
    }

    void erasedDatablock_isPassedOver_corruptedOne_isSkipped()
    {
        MemoryFlash m;
        m.putDatablock(1100, tagged(1), 3);
        // 1101 stays erased.
        QByteArray bad = MemoryFlash::datablock(tagged(2), 3);
        // One bit is flipped after the block was built, so the stored checksum no longer fits the
        // payload.
        bad[100] = char(bad[100] ^ 0x01);
        m.put(1102, bad);
        m.putDatablock(1103, tagged(4), 9); // another session's
        m.putDatablock(1104, tagged(5), 3);
        m.putDatablock(1105, tagged(6), 3);
        m.putDatablock(1106, tagged(7), 3); // the stop sector
        m.markSectors(1100, 1107);
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        LogCapture log;
        const Walk w = walk(*fs, {3, 1100, 1106});
        QCOMPARE(w.tags, (std::vector<uint32_t> {1, 5, 6}));
        // The second step passes the erased 1101 and reports 1102 as skipped. The third passes
        // 1103, which belongs to session 9, and reaches the end of page 275 (sectors 1100 to
        // 1103). Erased and foreign blocks get no step of their own, and the log below shows that
        // an erased one is not taken for a checksum failure.
        QCOMPARE(QVector<int>(w.steps.begin(), w.steps.end()),
            (QVector<int> {StepFound, StepSkipped, StepPageDone, StepFound, StepFound, StepEnd}));
        const auto *d = reinterpret_cast<const uint8_t *>(bad.constData());
        QCOMPARE(log.take(),
            QStringList {QStringLiteral("SpiFlash datablock checksum fail! %1 %2")
                             .arg(FlashDatablock::storedChecksum(d))
                             .arg(FlashDatablock::computeChecksum(d))});
    }

    // One bitmap page covers 16384 flash pages, and one such chunk is held at a time. Chunk n lies
    // in page n of its bitmap block: even chunks in the first bitmap block, odd ones in the
    // second. Page 16400 is in chunk 1, so its bitmap is at 3 * 256 + 1 * 4 = 772.
    void bitmapPages_areReadFromTheTwoBitmapBlocksInTurn()
    {
        MemoryFlash m;
        m.markPages(320, 1); // chunk 0
        m.markPages(16400, 1); // chunk 1
        m.markPages(2 * 16384 + 5, 1); // chunk 2
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        QCOMPARE(fs->loadPage(320), FlashReadResult::Ok);
        QCOMPARE(fs->loadPage(16400), FlashReadResult::Ok);
        QCOMPARE(fs->loadPage(2 * 16384 + 5), FlashReadResult::Ok);
        QCOMPARE(fs->bitmapChunk(), 2);
        const std::vector<uint32_t> expected {
            2 * 256 + 0, 2 * 256 + 1, 2 * 256 + 2, 2 * 256 + 3, // bitmap block 2, page 0
            1280, 1281, 1282, 1283, // page 320
            3 * 256 + 4, 3 * 256 + 5, 3 * 256 + 6, 3 * 256 + 7, // bitmap block 3, page 1
            65600, 65601, 65602, 65603, // page 16400
            2 * 256 + 8, 2 * 256 + 9, 2 * 256 + 10, 2 * 256 + 11, // bitmap block 2, page 2
            131092, 131093, 131094, 131095, // page 32773
        };
        QCOMPARE(m.reads, expected);
        // The loaded page is not read again.
        QCOMPARE(fs->loadPage(2 * 16384 + 5), FlashReadResult::Ok);
        QCOMPARE(m.reads.size(), expected.size());
    }

    void unreadableBitmapPage_countsAsAllPagesReadable()
    {
        MemoryFlash m;
        m.putDatablock(1300, tagged(1), 3);
        // One failing sector is enough to give up the bitmap page. Page 325 was never marked, so
        // that it loads at all shows the fallback: without a bitmap, pages are tried instead of
        // being taken for empty.
        m.statuses[512] = uint16_t(ReadStatus::ReadFailure); // bitmap block 2, page 0
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        QCOMPARE(fs->loadPage(325), FlashReadResult::Ok);
        QCOMPARE(tagOf(fs->pageDatablock(0)), 1u);
    }

    void emptyPage_isUnreadableWithoutReading_andStopOnItEnds()
    {
        MemoryFlash m;
        m.putDatablock(1100, tagged(1), 3); // its page is not marked in the bitmap
        // Lays down a bitmap with no page marked. The datablock is there, but the reader has to
        // trust the bitmap and leave the page alone.
        m.writeBitmaps();
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        QCOMPARE(fs->loadPage(275), FlashReadResult::Unreadable);
        QCOMPARE(m.reads, (std::vector<uint32_t> {512, 513, 514, 515}));
        // Unreadable pages are skipped one sector at a time; a stop sector on such a page still
        // ends the walk instead of running on around the flash.
        const Walk w = walk(*fs, {3, 1099, 1102});
        // The three skips are for 1099, 1100 and 1101, and 1102 is the stop. The read count stays
        // at the four bitmap sectors, because the chunk is already loaded.
        QCOMPARE(w.steps, (std::vector<int> {StepSkipped, StepSkipped, StepSkipped, StepEnd}));
        QCOMPARE(m.reads.size(), size_t(4));
    }

    void failedPageRead_isStepError()
    {
        MemoryFlash m;
        m.markSectors(1100, 1103);
        // Only the second sector of page 275 fails, but that fails the whole page. Nothing of it
        // may stay in the cache, or a later load could take the half-read page for a good one.
        m.statuses[1101] = uint16_t(ReadStatus::Busy);
        auto fs = mounted(m, MemoryFlash::state(1, 0x5000, 0));
        DatablockCursor c {3, 1100, 1110};
        QCOMPARE(fs->nextDatablock(c), StepError);
        QCOMPARE(fs->cachedPage(), -1);
    }

    // State records R0 (oldest) and R1 on the flash, S exported. A is in use in R1 only, B in S only,
    // C in R0 and R1.
    void scan_walksStateRecords_data()
    {
        QTest::addColumn<QString>("r0Fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("complete chain") << QString() << 0 << QStringList {"1:3000-4000", "3:2000-4000"};
        QTest::newRow("R0 not older") << "sequence" << 0 << QStringList {"1:3000-4000", "3:3000-4000"};
        QTest::newRow("R0 bad checksum") << "checksum" << 0 << QStringList {"1:3000-4000", "3:3000-4000"};
        QTest::newRow("R0 bad magic") << "magic" << 0 << QStringList {"1:3000-4000", "3:3000-4000"};
        QTest::newRow("R0 unreadable") << "unreadable" << 0 << QStringList {"1:3000-4000", "3:3000-4000"};
        QTest::newRow("R0 read fails") << "failed" << 1 << QStringList {};
    }
    // The scan goes from the exported state back through previousState. A session ends at the
    // oldest record that no longer has it in use, and starts at the oldest one reached that does.
    // Alpha is in use at 3000 but not at 2000, which gives 3000-4000; Gamma is in use at both,
    // which gives 2000-4000.
    void scan_walksStateRecords()
    {
        QFETCH(QString, r0Fault);
        QFETCH(int, result);
        QFETCH(QStringList, listed);
        MemoryFlash m;
        // R1 has sequence 6, so an R0 with 6 is not older and ends the chain. Gamma's start then
        // stays at 3000, as it does when R0 is damaged or unreadable.
        FilesystemState r0 = MemoryFlash::state(r0Fault == "sequence" ? 6 : 5, 2000, 0);
        r0.sessionSlots[2] = MemoryFlash::slot(3, "Gamma", true);
        if (r0Fault == "magic")
            r0.magic = 0x12345678;
        FilesystemState r1 = MemoryFlash::state(6, 3000, 2000);
        r1.sessionSlots[0] = MemoryFlash::slot(1, "Alpha", true);
        r1.sessionSlots[2] = MemoryFlash::slot(3, "Gamma", true);
        FilesystemState s = MemoryFlash::state(7, 4000, 3000);
        s.sessionSlots[0] = MemoryFlash::slot(1, "Alpha", false);
        s.sessionSlots[1] = MemoryFlash::slot(2, "Beta", true);
        s.sessionSlots[2] = MemoryFlash::slot(3, "Gamma", false);
        if (r0Fault == "checksum") {
            QByteArray bad = MemoryFlash::datablock(MemoryFlash::statePayload(r0), 0xFFFFFFFF);
            bad[300] = char(bad[300] ^ 0x40);
            m.put(2000, bad);
        } else {
            m.putState(2000, r0);
        }
        if (r0Fault == "unreadable")
            m.statuses[2000] = uint16_t(ReadStatus::ReadFailure);
        // A hardware failure is not the end of the chain but a failed scan. The result is 1 and
        // nothing is listed, not even Alpha, whose start could only be settled by looking at R0.
        if (r0Fault == "failed")
            m.statuses[2000] = uint16_t(ReadStatus::HwFailure);
        m.putState(3000, r1);
        auto fs = mounted(m, s);

        QStringList found;
        QStringList names;
        SessionCatalogue catalogue(nullptr, [&](const RemoteFilesystemSessionPtr &p) {
            found << placeOf(*p);
            names << p->filename();
            // Inside the lambda a failing QCOMPARE leaves only the lambda. The failure is still
            // recorded, but the scan runs on. For Alpha the size is (4000 - 3000 + 2) * 528 =
            // 529056.
            QCOMPARE(p->filesize(), quint64(p->endAddress() - p->startAddress() + 2) * 528);
            QCOMPARE(p->filetype(), 1u);
        });
        QCOMPARE(fs->scanSessions(catalogue, false), result);
        QCOMPARE(found, listed);
        if (!listed.isEmpty())
            QCOMPARE(names, (QStringList {"Alpha", "Gamma"}));
        // The open session's end is known, its start never reported.
        QCOMPARE(catalogue.entries().at(2).startSector, -1);
        QCOMPARE(catalogue.entries().at(2).endSector, 4000u);
        // The record sectors were read on their own, not as pages.
        QVERIFY(std::find(m.reads.begin(), m.reads.end(), 3001u) == m.reads.end());
    }

    // The session is in use in the exported state alone, so its start and its end so far are both
    // the current head, 2500.
    void scan_includeOpen_reportsOpenSessionStart()
    {
        MemoryFlash m;
        FilesystemState r0 = MemoryFlash::state(1, 2000, 0);
        FilesystemState s = MemoryFlash::state(2, 2500, 2000);
        s.sessionSlots[3] = MemoryFlash::slot(8, "Open", true);
        m.putState(2000, r0);
        auto fs = mounted(m, s);
        QStringList found;
        SessionCatalogue catalogue(
            nullptr, [&](const RemoteFilesystemSessionPtr &p) { found << placeOf(*p); });
        QCOMPARE(fs->scanSessions(catalogue, true), 0);
        QCOMPARE(found, QStringList {"8:2500-2500"});
    }

    // Both sessions are in use in R0 and gone from the exported state, so both could be listed.
    // Setting the flag from within the first callback shows that it is looked at again before the
    // next session is reported. Cancelling is not an error: the result stays 0.
    void scan_cancelStopsTheWalk()
    {
        MemoryFlash m;
        FilesystemState r0 = MemoryFlash::state(1, 2000, 0);
        r0.sessionSlots[0] = MemoryFlash::slot(1, "A", true);
        r0.sessionSlots[1] = MemoryFlash::slot(2, "B", true);
        FilesystemState s = MemoryFlash::state(2, 2500, 2000);
        m.putState(2000, r0);
        auto fs = mounted(m, s);
        std::atomic<bool> cancel {false};
        int listed = 0;
        SessionCatalogue catalogue(&cancel, [&](const RemoteFilesystemSessionPtr &) {
            ++listed;
            cancel = true;
        });
        QCOMPARE(fs->scanSessions(catalogue, false), 0);
        QCOMPARE(listed, 1);
    }

    void sessionTimes_comeFromFirstAndLastBlocks()
    {
        MemoryFlash m;
        m.putState(1024, MemoryFlash::state(1, 1024, 0));
        m.putDatablock(1025, rlogBlock(1600000000, {300, 900}), 4);
        m.putDatablock(1026, rlogBlock(1600000100, {}), 9);
        m.putDatablock(1027, rlogBlock(1600000200, {1500, 2700}), 4);
        m.markSectors(1024, 1031);
        auto fs = mounted(m, MemoryFlash::state(3, 1028, 1024));
        const std::atomic<bool> cancel {false};
        const SessionSpan span {4, 1024, 1028};
        // The start is the base time of the session's first block, not its first pulse 300 ms
        // later. The search passes over the state record in sector 1024.
        QCOMPARE(fs->findSessionStartTime(span, cancel).toMSecsSinceEpoch(), qint64(1600000000000));
        // The end is the last entry of the last block of session 4, in sector 1027: 1600000200 s
        // plus 2700 ms. Session 9's block in between is passed over.
        QCOMPARE(fs->findSessionEndTime(span, cancel).toMSecsSinceEpoch(), qint64(1600000202700));
        // A block without entries ends at its base time.
        QCOMPARE(fs->findSessionEndTime({9, 1024, 1028}, cancel).toMSecsSinceEpoch(), qint64(1600000100000));
        const std::atomic<bool> cancelled {true};
        QVERIFY(!fs->findSessionStartTime(span, cancelled).isValid());
    }

    void sessionTimes_invalidFirstBlock_givesInvalidStart()
    {
        MemoryFlash m;
        // As a datablock this one is sound, with a good checksum and the right session; only its
        // payload is not an rlog block. The start search stops at it and does not fall back on
        // 1026, since a later block would give too late a start.
        QByteArray notRlog = tagged(0x12345678);
        m.putDatablock(1025, notRlog, 4);
        m.putDatablock(1026, rlogBlock(1600000000, {300}), 4);
        m.markSectors(1024, 1031);
        auto fs = mounted(m, MemoryFlash::state(3, 1028, 0));
        const std::atomic<bool> cancel {false};
        QVERIFY(!fs->findSessionStartTime({4, 1024, 1028}, cancel).isValid());
        QCOMPARE(fs->findSessionEndTime({4, 1024, 1028}, cancel).toMSecsSinceEpoch(), qint64(1600000000300));
        // A skipped (corrupted) block ends the search too.
        QByteArray bad = MemoryFlash::datablock(rlogBlock(1600000000, {300}), 5);
        bad[10] = char(bad[10] ^ 0x10);
        m.put(1030, bad);
        // A good block right behind the corrupted one: its time must not be given out as the
        // start.
        m.putDatablock(1031, rlogBlock(1600000000, {300}), 5);
        auto fs2 = mounted(m, MemoryFlash::state(3, 1032, 0));
        LogCapture log;
        QVERIFY(!fs2->findSessionStartTime({5, 1029, 1032}, cancel).isValid());
    }

    void sessionFileSize_wrapsAroundTheFlash()
    {
        // From 0x7FFF0 it is 16 sectors to the end of the flash and 16 more to 0x10. With the 2
        // that are added to each distance this makes 34 * 528 = 17952.
        QCOMPARE(SessionCatalogue::sessionFileSize(0x7FFF0, 0x00010), quint64(17952));
        QCOMPARE(SessionCatalogue::sessionFileSize(1000, 1010), quint64(12 * 528));
    }
};

// Runs the cases without a GUI. The .moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_SpiFlashFilesystem)
#include "tst_SpiFlashFilesystem.moc"
