// The simulated logger's flash: the NAND model, its image file, the firmware's filesystem writer
// (checked against layout bytes built by hand) and the compressed sector answers.

#include "FastLz.h"
#include "FlashFilesystemWriter.h"
#include "FlashHistory.h"
#include "LittleEndian.h"
#include "RlogBlockReader.h"
#include "SectorCompression.h"
#include "VirtualFlash.h"

#include <QTemporaryDir>
#include <QtTest>
#include <random>

namespace {

using Time = TimeTypes::Epoch1970::NanosI64;
constexpr int64_t Second = 1000000000;

QByteArray sectorOf(const VirtualFlash &f, uint32_t sector)
{
    QByteArray b(528, '\0');
    f.readSector(sector, reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

// The CRC takes each byte from its top bit down with the polynomial 0x04C11DB7, starts at 0 and
// has no final inversion.
uint32_t datablockChecksum(const QByteArray &b)
{
    // Written out again here on purpose: CRC over 0..521, then continued over 520..523.
    const auto *d = reinterpret_cast<const uint8_t *>(b.constData());
    uint32_t c = 0;
    auto feed = [&c](uint8_t byte) {
        c ^= uint32_t(byte) << 24;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    };
    for (int i = 0; i < 522; ++i)
        feed(d[i]);
    // c is not reset, so bytes 520 and 521 go in a second time: 526 bytes are fed although only
    // 524 are covered.
    for (int i = 520; i < 524; ++i)
        feed(d[i]);
    return c;
}

} // namespace

class tst_VirtualFlash : public QObject {
    Q_OBJECT

private slots:
    // Programming ANDs the new bytes into the old ones: 0x0F and then 0xF3 leave 0x03. Only
    // erasing sets bits again, and it works on a whole block of 256 sectors; sector 700 is in
    // block 2.
    void program_clearsBitsOnly_untilErased()
    {
        VirtualFlash f;
        QVERIFY(f.isSectorErased(700));
        QCOMPARE(sectorOf(f, 700), QByteArray(528, '\xff'));
        QVERIFY(f.programSector(700, reinterpret_cast<const uint8_t *>(QByteArray(528, '\x0f').constData())));
        QVERIFY(f.programSector(700, reinterpret_cast<const uint8_t *>(QByteArray(528, '\xf3').constData())));
        QCOMPARE(sectorOf(f, 700), QByteArray(528, '\x03'));
        QCOMPARE(sectorOf(f, 701), QByteArray(528, '\xff'));
        QCOMPARE(f.programmedBlocks(), (std::vector<uint32_t> {2}));
        f.eraseBlock(2);
        QVERIFY(f.isBlockErased(2));
        QCOMPARE(sectorOf(f, 700), QByteArray(528, '\xff'));
        // The last valid sector is SectorCount - 1. The number after it must be refused for
        // programming and reading alike, not wrapped round to sector 0.
        QVERIFY(!f.programSector(
            VirtualFlash::SectorCount, reinterpret_cast<const uint8_t *>(QByteArray(528, 0).constData())));
        QByteArray out(528, '\0');
        QCOMPARE(f.readSectorWithStatus(VirtualFlash::SectorCount, reinterpret_cast<uint8_t *>(out.data())),
            Network::ReadStatus::BadRequest);
    }

    void eccRate_reportsCorrectedReadsReproducibly()
    {
        auto run = [](double rate, uint64_t seed) {
            VirtualFlash f;
            f.setEccRate(rate);
            f.setSeed(seed);
            f.programSector(10, reinterpret_cast<const uint8_t *>(QByteArray(528, 'd').constData()));
            QVector<int> statuses;
            QByteArray out(528, '\0');
            for (int i = 0; i < 2000; ++i) {
                statuses << int(f.readSectorWithStatus(10, reinterpret_cast<uint8_t *>(out.data())));
                // Wrong data add a -1 to the list, so that one list carries both the statuses and
                // any fault in the content.
                if (out != QByteArray(528, 'd'))
                    statuses << -1;
            }
            return statuses;
        };
        const QVector<int> a = run(0.1, 7);
        QCOMPARE(a, run(0.1, 7));
        QVERIFY(a != run(0.1, 8));
        const int corrected = int(a.count(int(Network::ReadStatus::EccCorrected)));
        // 2000 reads at a rate of 0.1 give 200 on average with a standard deviation of about 13,
        // so the bounds lie some six deviations away on either side.
        QVERIFY2(corrected > 120 && corrected < 280, qPrintable(QString::number(corrected)));
        QCOMPARE(int(a.count(-1)), 0); // corrected data are right
        QCOMPARE(int(run(0.0, 7).count(int(Network::ReadStatus::Ok))), 2000);
    }

    void image_roundTripsAndRejectsDamage()
    {
        QTemporaryDir dir;
        VirtualFlash f;
        f.programSector(5, reinterpret_cast<const uint8_t *>(QByteArray(528, 'a').constData()));
        f.programSector(524287, reinterpret_cast<const uint8_t *>(QByteArray(528, 'z').constData()));
        const QString path = dir.filePath("flash.img");
        QVERIFY(f.saveImage(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        file.close();
        // Only programmed sectors are stored: 12 bytes ahead, 4 + 528 for each of the two sectors
        // and 4 at the end, 1080 bytes in all.
        QCOMPARE(image.size(), 8 + 4 + 2 * (4 + 528) + 4);

        VirtualFlash g;
        QVERIFY(g.loadImage(path));
        QCOMPARE(sectorOf(g, 5), QByteArray(528, 'a'));
        QCOMPARE(sectorOf(g, 524287), QByteArray(528, 'z'));
        QCOMPARE(g.programmedBlocks(), (std::vector<uint32_t> {0, 2047}));

        // Each damaged image replaces the file at the same path, while g still holds what it
        // loaded from the good one; the last check relies on that.
        auto write = [&](const QByteArray &bytes) {
            QFile w(path);
            QVERIFY(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
            w.write(bytes);
        };
        QString error;
        QByteArray flipped = image;
        flipped[100] = char(flipped[100] ^ 1);
        write(flipped);
        QVERIFY(!g.loadImage(path, &error));
        QVERIFY2(error.contains("checksum mismatch"), qPrintable(error));
        write(image.left(image.size() - 10));
        QVERIFY(!g.loadImage(path, &error));
        QVERIFY2(error.contains("truncated"), qPrintable(error));
        write("not an image at all");
        QVERIFY(!g.loadImage(path, &error));
        QVERIFY(!g.loadImage(dir.filePath("missing.img"), &error));
        // A failed load leaves the flash as it was.
        QCOMPARE(sectorOf(g, 5), QByteArray(528, 'a'));
    }

    void create_reportsProgressAndWritesFirstRecord()
    {
        VirtualFlash f;
        // Leaves a sector of zeros behind on purpose. create() has to erase it, as programming
        // cannot turn zeros back into ones.
        f.programSector(99999, reinterpret_cast<const uint8_t *>(QByteArray(528, '\0').constData()));
        FlashFilesystemWriter w(f);
        QVector<int> progress;
        QCOMPARE(w.create([&](uint16_t p) { progress << p; }), uint16_t(0));
        QCOMPARE(progress.first(), 0);
        QCOMPARE(progress.last(), 65535);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(f.isSectorErased(99999));
        QVERIFY(w.isMounted());
        // The first record sits at the start of the first block that is not reserved.
        QCOMPARE(w.lastStateSector(), 1024u);
        // The head is the next sector to be written, one after the record, and sequence() is the
        // number that the next record will carry.
        QCOMPARE(w.headSector(), 1025u);
        QCOMPARE(w.sequence(), quint64(2));
        FlashFilesystemOptions bad;
        // Block 2 is named twice. The four reserved blocks have to differ, so create() answers 1
        // instead of 0.
        bad.reservedBlocks = {0, 1, 2, 2};
        QCOMPARE(w.create({}, bad), uint16_t(1));
    }

    void stateRecord_matchesHandBuiltBytes()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        QCOMPARE(w.create(), uint16_t(0));
        QCOMPARE(w.openSession(QStringLiteral("Kitchen tap")), 1u);
        // Built by hand: magic, version 1, sequence 2, next session 2, head 1025, reserved 0-3,
        // 12 zero bytes, previous record 1024, slot 0 = {1, "Kitchen tap", type 1, 0, in use}.
        const QByteArray golden = QByteArray::fromHex(
            "65928bda0100020000000000000002000000010400000000000001000000020000000300000000000000000000000000"
            "000000040000010000004b69746368656e20746170000000000000000000000000000000000000000000010000000000"
            "000001000000");
        const QByteArray s = sectorOf(f, 1025);
        // The hand-built part is 102 bytes, 54 of header and the first slot of 48. The other 418
        // payload bytes, which take in the three empty slots, must be zero.
        QCOMPARE(s.left(golden.size()).toHex(), golden.toHex());
        QCOMPARE(s.mid(golden.size(), 520 - golden.size()), QByteArray(520 - golden.size(), '\0'));
        const auto *d = reinterpret_cast<const uint8_t *>(s.constData());
        QCOMPARE(LittleEndian::readU32(d + 520), FlashFilesystemWriter::StateOwner);
        QCOMPARE(LittleEndian::readU32(d + 524), 0x6c52faa4u);
        // The fixed value pins the result for these bytes, and the separate computation pins the
        // rule behind it.
        QCOMPARE(LittleEndian::readU32(d + 524), datablockChecksum(s));

        // An export is a status word followed by the state, hence the 4 in the offsets below. It
        // describes the record to be written next, not the last one: sequence 3, the current head,
        // and 1025 as the previous record.
        uint8_t exported[528];
        w.exportState(exported);
        QCOMPARE(LittleEndian::readU32(exported), 1u);
        QCOMPARE(LittleEndian::readU64(exported + 4 + 6), quint64(3));
        QCOMPARE(LittleEndian::readU32(exported + 4 + 18), w.headSector());
        QCOMPARE(LittleEndian::readU32(exported + 4 + 50), 1025u);
        QCOMPARE(exported[4 + 54 + 44], uint8_t(1));
    }

    void sessionBlocks_carryOwnerChecksumAndTheEncodersBlocks()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        w.setJournalEnabled(true);
        w.create();
        const uint32_t idx = w.openSession(QStringLiteral("Run"));
        const int64_t t0 = 1700000000LL * Second;
        for (int i = 0; i < 3000; ++i)
            w.logRevolutions(idx, Time(t0 + int64_t(i) * 700000000), 1);
        w.closeSession(idx);
        const auto &rec = w.journal().at(idx);
        QCOMPARE(rec.startSector, 1025u);
        QVERIFY(rec.blocks.size() >= 4);
        // Opening the session writes a state record at 1025, its n blocks follow from 1026 on, and
        // closing writes another record at 1026 + n.
        QCOMPARE(rec.endSector, 1025u + uint32_t(rec.blocks.size()) + 1);
        uint32_t revolutions = 0;
        for (size_t i = 0; i < rec.blocks.size(); ++i) {
            const QByteArray s = sectorOf(f, 1026 + uint32_t(i));
            QCOMPARE(s.left(520), rec.blocks[i]);
            QCOMPARE(LittleEndian::readU32(reinterpret_cast<const uint8_t *>(s.constData()) + 520), idx);
            QCOMPARE(LittleEndian::readU32(reinterpret_cast<const uint8_t *>(s.constData()) + 524),
                datablockChecksum(s));
            RlogBlockReader r(rec.blocks[i]);
            QVERIFY(r.isValid());
            QCOMPARE(r.format(), 2);
            Rlog::TimestampedEntry e;
            while (r.next(e))
                revolutions += e.count;
        }
        // The blocks give back the full count of pulses, so closing the session left none of them
        // unwritten.
        QCOMPARE(revolutions, 3000u);
    }

    void bitmap_marksUsedBlocksInBothCopies()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        w.create();
        const uint32_t idx = w.openSession(QStringLiteral("Big"));
        w.logRevolutions(idx, Time(1700000000LL * Second), 90000000); // hundreds of full blocks
        w.commit();
        const uint32_t lastBlock = w.headSector() >> 8;
        QVERIFY(lastBlock > 6);
        // Eight chunks of four sectors make 32. Both blocks hold the whole bitmap, so a reader can
        // take any chunk from either of them.
        for (uint32_t sector = 0; sector < 32; ++sector)
            QCOMPARE(sectorOf(f, 2 * 256 + sector), sectorOf(f, 3 * 256 + sector));
        // The upper bits of the page number choose the chunk of 16384 pages, the lower 14 the byte
        // and bit within it, with 512 bitmap bytes to a sector. Page 5000 is bit 0 of byte 625,
        // which is byte 113 of sector 513.
        auto bit = [&](uint32_t page) {
            const QByteArray s = sectorOf(f, 2 * 256 + (page >> 14) * 4 + ((page & 0x3FFF) >> 3) / 512);
            return (uint8_t(s[int(((page & 0x3FFF) >> 3) % 512)]) >> (page & 7)) & 1;
        };
        // A block has 64 pages, so block 4 covers pages 256 to 319. Testing the first and the last
        // page catches a mark that covers only part of a block.
        for (uint32_t block = 4; block <= lastBlock; ++block)
            QVERIFY(bit(block * 64) && bit(block * 64 + 63));
        QVERIFY(!bit((lastBlock + 1) * 64));
        QVERIFY(!bit(0));
        QVERIFY(w.percentUsed() > 0);
    }

    void log_wrapsOverOldestBlocksAndSkipsReservedOnes()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        FlashFilesystemOptions options;
        // Block 1 is left free, so the log begins at sector 256, and block 1000 puts a reserved
        // block in the middle of its way.
        options.reservedBlocks = {0, 1000, 2, 3};
        w.create({}, options);
        const uint32_t idx = w.openSession(QStringLiteral("Long"));
        int64_t t = 1700000000LL * Second;
        uint32_t previousHead = w.headSector();
        bool wrapped = false;
        while (!wrapped) {
            w.logRevolutions(idx, Time(t), 20000000);
            t += Second;
            // The head moves upwards until it passes the end of the flash, so a smaller value than
            // the one before means that it has wrapped.
            wrapped = w.headSector() < previousHead;
            QVERIFY(w.headSector() >> 8 != 1000);
            previousHead = w.headSector();
        }
        w.commit();
        // Still erased after the log has gone right round, so nothing was written there, while its
        // neighbours 999 and 1001 were used.
        QVERIFY(f.isBlockErased(1000));
        QVERIFY(!f.isBlockErased(999) && !f.isBlockErased(1001) && !f.isBlockErased(2047));
        // Block 0 is reserved: the log went on in block 1, where the session's opening record was,
        // now erased and written over with newer data.
        QCOMPARE(w.headSector() >> 8, 1u);
        const QByteArray first = sectorOf(f, 256);
        QCOMPARE(LittleEndian::readU32(reinterpret_cast<const uint8_t *>(first.constData()) + 520), idx);
        const QByteArray payload = first.left(520);
        QVERIFY(RlogBlockReader(payload).isValid());
    }

    void mount_continuesFromNewestRecord()
    {
        QTemporaryDir dir;
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        w.create();
        const uint32_t a = w.openSession(QStringLiteral("Closed"));
        w.logRevolutions(a, Time(1700000000LL * Second), 5);
        w.closeSession(a);
        const uint32_t b = w.openSession(QStringLiteral("Open"));
        w.logRevolutions(b, Time(1700000100LL * Second), 5);
        w.commit();
        // The export taken before saving is the reference. All 528 bytes must come out the same
        // after mount(), which has only the flash content to rebuild the sequence, head and slots
        // from.
        uint8_t before[528];
        w.exportState(before);
        QVERIFY(f.saveImage(dir.filePath("f.img")));

        VirtualFlash g;
        QVERIFY(g.loadImage(dir.filePath("f.img")));
        FlashFilesystemWriter m(g);
        QVERIFY(m.mount());
        uint8_t after[528];
        m.exportState(after);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(after), 528).toHex(),
            QByteArray(reinterpret_cast<const char *>(before), 528).toHex());
        QCOMPARE(m.openSessionIndex(), b);
        QCOMPARE(m.openSession(QStringLiteral("Next")), b + 1);
        // Opening a third session does not close b: it was open before the image was saved, and it
        // still takes pulses after the mount.
        QVERIFY(m.logRevolutions(b, Time(1700000200LL * Second), 1));

        VirtualFlash empty;
        FlashFilesystemWriter none(empty);
        QVERIFY(!none.mount());
        QCOMPARE(none.mountStatus(), uint32_t(FlashFilesystemWriter::NotFound));
        // An unmounted writer still exports a state with the right magic, but under status 2, not
        // found. The index 0 from openSession() means that no session was opened.
        none.exportState(after);
        QCOMPARE(LittleEndian::readU32(after), 2u);
        QCOMPARE(LittleEndian::readU32(after + 4), FlashFilesystemWriter::StateMagic);
        QCOMPARE(none.openSession(QStringLiteral("x")), 0u);
    }

    void inhibitedWrites_waitUntilReleased()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        w.create();
        const uint32_t idx = w.openSession(QStringLiteral("S"));
        const uint32_t head = w.headSector();
        const uint64_t programs = f.programCount();
        // While writes are held back, neither logging nor commit() may program a sector or move
        // the head. The data have to be kept until the release, which writes them out.
        w.setWritesInhibited(true);
        w.logRevolutions(idx, Time(1700000000LL * Second), 100000);
        w.commit();
        QCOMPARE(f.programCount(), programs);
        QCOMPARE(w.headSector(), head);
        w.setWritesInhibited(false);
        QVERIFY(w.headSector() > head + 1);
        // The sector just before the head is a state record, so the flash ends with a record that
        // covers the data held back.
        QCOMPARE(w.lastStateSector(), w.headSector() - 1);
    }

    void compressedAnswer_isPlainWhenItDoesNotHelp()
    {
        uint8_t out[SectorCompression::MaxAnswerSize];
        QByteArray zeros(528, '\0');
        const auto z
            = SectorCompression::encode(reinterpret_cast<const uint8_t *>(zeros.constData()), 2, out);
        QVERIFY(z.compressed);
        QVERIFY(z.size < 40);
        // FastLZ keeps the level less one in the top three bits of the first byte, and its decoder
        // picks the format from there.
        QCOMPARE(out[0] >> 5, 1); // level 2
        uint8_t back[528];
        QCOMPARE(FastLz::decompress(out, z.size, back, 528), size_t(528));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), 528), zeros);

        // Random bytes do not shrink, so the answer falls back to the plain 528 bytes, and the
        // compressed flag tells the two forms apart. The fixed seed gives the same noise in each
        // run.
        std::mt19937 rng(3);
        QByteArray noise(528, '\0');
        for (char &c : noise)
            c = char(rng());
        const auto n
            = SectorCompression::encode(reinterpret_cast<const uint8_t *>(noise.constData()), 1, out);
        QVERIFY(!n.compressed);
        QCOMPARE(n.size, uint16_t(528));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 528), noise);
    }

    void history_laysSessionsOverTheDays()
    {
        VirtualFlash f;
        FlashFilesystemWriter w(f);
        w.setJournalEnabled(true);
        w.create();
        FlashHistoryOptions o;
        o.sessions = 3;
        o.days = 6;
        o.end = Time(1700000000LL * Second);
        o.rpm = 4;
        const std::vector<uint32_t> ids = prepareFlashHistory(w, o);
        QCOMPARE(ids, (std::vector<uint32_t> {1, 2, 3}));
        // Index 0 stands for no open session, so the history has closed the sessions that it
        // opened.
        QCOMPARE(w.openSessionIndex(), 0u);
        // Carries the end of one session into the next round, where the first block must begin
        // strictly later: sessions may not overlap.
        int64_t previousEnd = 0;
        for (uint32_t id : ids) {
            const auto &rec = w.journal().at(id);
            QCOMPARE(rec.name, QStringLiteral("Session %1").arg(id));
            QVERIFY(rec.startSector != FlashFilesystemWriter::NoSector && rec.endSector > rec.startSector);
            QVERIFY(rec.blocks.size() > 5);
            RlogBlockReader first(rec.blocks.front());
            RlogBlockReader last(rec.blocks.back());
            QVERIFY(first.isValid() && last.isValid());
            QVERIFY(first.baseTime().nanos > previousEnd);
            QVERIFY(last.lastTimestamp().nanos <= o.end.nanos);
            previousEnd = last.lastTimestamp().nanos;
            QVERIFY(last.lastTimestamp().nanos - first.baseTime().nanos > 86400LL * Second);
        }
        // The same seed lays the same flash down.
        VirtualFlash g;
        // The journal stays off for w2, so the comparison below also shows that keeping one
        // changes nothing in the sectors compared.
        FlashFilesystemWriter w2(g);
        w2.create();
        prepareFlashHistory(w2, o);
        // Compares a sample to save time. 97 shares no factor with 256, so the samples fall on
        // changing places within the blocks.
        for (uint32_t s = 1024; s < w.headSector(); s += 97)
            QCOMPARE(sectorOf(g, s), sectorOf(f, s));
    }
};

QTEST_GUILESS_MAIN(tst_VirtualFlash)
#include "tst_VirtualFlash.moc"
