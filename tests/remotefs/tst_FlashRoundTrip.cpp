// The firmware's writer and the utility's reader against each other: every session the simulated
// logger closes is listed with its name, place and size, downloads block for block as written, and
// has the times of its first and last blocks; open sessions stay unlisted.

#include "FlashFilesystemWriter.h"
#include "FlashHistory.h"
#include "FlashTestSupport.h"
#include "LogCapture.h"
#include "RemoteFilesystemSession.h"
#include "RlogBlockReader.h"
#include "SessionCatalogue.h"

#include <QtTest>
#include <memory>

namespace {

using Time = TimeTypes::Epoch1970::NanosI64;
constexpr int64_t Second = 1000000000;

// What a scan leaves behind. The catalogue is given the address of cancel, and its callback adds
// to listed, so the object lives on the heap and must stay at one address.
struct Reader {
    std::unique_ptr<MemoryFilesystem> fs;
    std::vector<RemoteFilesystemSessionPtr> listed;
    std::unique_ptr<SessionCatalogue> catalogue;
    std::atomic<bool> cancel {false};
};

// Mounts the writer's flash in a reader and scans it. Sectors are read through a reference to the
// flash, so the writer and its flash must outlive the result. Returns null when the scan reports
// an error.
std::unique_ptr<Reader> mountAndScan(FlashFilesystemWriter &w)
{
    auto r = std::make_unique<Reader>();
    VirtualFlash &flash = w.flash();
    r->fs = std::make_unique<MemoryFilesystem>([&flash](uint32_t offset, uint8_t *out) -> uint16_t {
        return uint16_t(flash.readSectorWithStatus(offset, out));
    });
    uint8_t exported[528];
    // The reader gets the file system state as the 528 bytes the writer exports, and needs it
    // before the scan.
    w.exportState(exported);
    r->fs->importState(exported, sizeof exported);
    Reader *raw = r.get();
    // The callback uses the raw pointer because r itself goes away on return, while the Reader it
    // points to stays where it is.
    r->catalogue = std::make_unique<SessionCatalogue>(
        &r->cancel, [raw](const RemoteFilesystemSessionPtr &s) { raw->listed.push_back(s); });
    if (r->fs->scanSessions(*r->catalogue, false) != 0)
        return nullptr;
    return r;
}

// Copies 520 bytes of each block found, since the pointer is set anew on each step. Steps other
// than found, end and error just go round again. An error only shortens the list, which the caller
// sees when it compares the number of blocks.
std::vector<QByteArray> download(MemoryFilesystem &fs, const RemoteFilesystemSession &s)
{
    std::vector<QByteArray> blocks;
    DatablockCursor c {s.sessionIndex(), s.startAddress(), s.endAddress()};
    for (;;) {
        const uint8_t *block = nullptr;
        const DatablockStep step = fs.nextDatablock(c, &block);
        if (step == StepFound)
            blocks.emplace_back(reinterpret_cast<const char *>(block), 520);
        else if (step == StepEnd || step == StepError)
            break;
    }
    return blocks;
}

// A failed check returns from this function only, so the caller goes on, but Qt Test still marks
// the test as failed.
void compareSession(
    Reader &r, const FlashFilesystemWriter::SessionRecord &rec, const RemoteFilesystemSession &s)
{
    QCOMPARE(s.sessionIndex(), rec.sessionIndex);
    QCOMPARE(s.filename(), rec.name);
    QCOMPARE(s.startAddress(), rec.startSector);
    QCOMPARE(s.endAddress(), rec.endSector);
    QCOMPARE(s.filetype(), 1u);
    QCOMPARE(s.filesize(), SessionCatalogue::sessionFileSize(rec.startSector, rec.endSector));
    const std::vector<QByteArray> blocks = download(*r.fs, s);
    QCOMPARE(blocks.size(), rec.blocks.size());
    QVERIFY(blocks == rec.blocks);
    const SessionSpan span {s.sessionIndex(), s.startAddress(), s.endAddress()};
    RlogBlockReader first(rec.blocks.front());
    RlogBlockReader last(rec.blocks.back());
    // Both times are compared in milliseconds: tenths of a second times 100, and nanoseconds
    // divided by 1000000. For example, 17000000000 tenths are 1700000000000 ms.
    QCOMPARE(r.fs->findSessionStartTime(span, r.cancel).toMSecsSinceEpoch(), first.baseTimeTenths() * 100);
    QCOMPARE(
        r.fs->findSessionEndTime(span, r.cancel).toMSecsSinceEpoch(), last.lastTimestamp().nanos / 1000000);
}

} // namespace

class tst_FlashRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void history_isListedAndDownloadsAsWritten_data()
    {
        QTest::addColumn<QVector<uint32_t>>("reserved");
        QTest::addColumn<double>("eccRate");
        QTest::addColumn<uint32_t>("beyond"); // the log must run past this sector
        QTest::newRow("reserved at the start") << QVector<uint32_t> {0, 1, 2, 3} << 0.0 << 5 * 256u;
        // At 256 sectors to a block, a log past sector 1024 has left blocks 2 and 3 behind, so it
        // had to step over reserved blocks on its way.
        QTest::newRow("reserved blocks inside the log, corrected reads")
            << QVector<uint32_t> {0, 2, 1800, 3} << 0.05 << 4 * 256u;
    }
    void history_isListedAndDownloadsAsWritten()
    {
        QFETCH(QVector<uint32_t>, reserved);
        QFETCH(double, eccRate);
        QFETCH(uint32_t, beyond);
        VirtualFlash flash;
        flash.setEccRate(eccRate);
        FlashFilesystemWriter w(flash);
        // Switched on before anything is written, as the journal supplies the records that the
        // reader's findings are checked against.
        w.setJournalEnabled(true);
        FlashFilesystemOptions options;
        options.reservedBlocks = {reserved[0], reserved[1], reserved[2], reserved[3]};
        QCOMPARE(w.create({}, options), uint16_t(0));
        FlashHistoryOptions h;
        h.sessions = 4;
        h.days = 10;
        h.rpm = 60;
        h.end = Time(1700000000LL * Second);
        h.commitMinutes = 120;
        prepareFlashHistory(w, h);
        // This session is committed to flash but never closed, so the reader comes across its data
        // and still must not list it.
        const uint32_t open = w.openSession(QStringLiteral("Live"));
        w.logRevolutions(open, Time(1700000100LL * Second), 3);
        w.commit();
        // Makes sure the history was long enough for the case; otherwise the reserved blocks might
        // never have been reached.
        QVERIFY(w.headSector() > beyond);

        auto r = mountAndScan(w);
        QVERIFY(r);
        // The closed sessions have the indices 1 to 4, so listed[0] is compared with journal entry
        // 4 and listed[3] with entry 1.
        QCOMPARE(r->listed.size(), size_t(4));
        // Listed newest first, as the walk meets their starts.
        for (size_t i = 0; i < r->listed.size(); ++i)
            compareSession(*r, w.journal().at(uint32_t(4 - i)), *r->listed[i]);
        for (const auto &s : r->listed)
            QVERIFY(s->sessionIndex() != open);
    }

    // Session 1 fills the log to sector 3584, session 2 runs on to the end of the flash and round
    // again to 2048, and session 3 goes on to 2560. The start of session 1 is then overwritten, so
    // only the other two may be listed.
    void wrappedLog_listsWhatSurvives()
    {
        VirtualFlash flash;
        FlashFilesystemWriter w(flash);
        w.setJournalEnabled(true);
        w.create();
        int64_t t = 1700000000LL * Second;
        // Writes about one raw block per step until `done` says so.
        auto fillUntil = [&](uint32_t idx, auto done) {
            // The head sector only drops when the log starts again from the beginning, and wrapped
            // stays true from then on. Time moves on by 1.7 s a step and is shared by the three
            // sessions, so it never runs backwards between them.
            uint32_t previous = w.headSector();
            bool wrapped = false;
            while (!done(wrapped)) {
                w.logRevolutions(idx, Time(t), 1);
                t += 700000000;
                w.logRevolutions(idx, Time(t), 90000);
                t += Second;
                wrapped = wrapped || w.headSector() < previous;
                previous = w.headSector();
            }
        };
        const uint32_t s1 = w.openSession(QStringLiteral("Overwritten"));
        fillUntil(s1, [&](bool) { return w.headSector() >= 14 * 256; });
        w.closeSession(s1);
        const uint32_t s2 = w.openSession(QStringLiteral("Huge"));
        fillUntil(s2, [&](bool wrapped) { return wrapped && w.headSector() >= 8 * 256; });
        w.closeSession(s2);
        const uint32_t s3 = w.openSession(QStringLiteral("After wrap"));
        fillUntil(s3, [&](bool) { return w.headSector() >= 10 * 256; });
        w.closeSession(s3);
        // These two checks confirm the layout the test relies on: the head has not yet passed the
        // end of session 1, and the start of session 2 is still intact.
        QVERIFY(w.headSector() < w.journal().at(s1).endSector); // wrapped into the first session
        QVERIFY(w.journal().at(s2).startSector > w.headSector());

        LogCapture log;
        auto r = mountAndScan(w);
        QVERIFY(r);
        QCOMPARE(r->listed.size(), size_t(2));
        QCOMPARE(r->listed[0]->sessionIndex(), s3);
        QCOMPARE(r->listed[1]->sessionIndex(), s2);
        compareSession(*r, w.journal().at(s3), *r->listed[0]);
        const auto &huge = w.journal().at(s2);
        QCOMPARE(r->listed[1]->startAddress(), huge.startSector);
        QCOMPARE(r->listed[1]->endAddress(), huge.endSector);
        // A session that crosses the end of the flash has its end address below its start address,
        // and the reader must accept that.
        QVERIFY(r->listed[1]->endAddress() < r->listed[1]->startAddress());
        // Only the places and times of this large session are checked, without downloading it. Its
        // first block lies before the wrap and its last one after it, so the two searches work on
        // both sides.
        const SessionSpan span {s2, huge.startSector, huge.endSector};
        QCOMPARE(r->fs->findSessionStartTime(span, r->cancel).toMSecsSinceEpoch(),
            RlogBlockReader(huge.blocks.front()).baseTimeTenths() * 100);
        RlogBlockReader last(huge.blocks.back());
        QCOMPARE(r->fs->findSessionEndTime(span, r->cancel).toMSecsSinceEpoch(),
            last.lastTimestamp().nanos / 1000000);
    }
};

QTEST_GUILESS_MAIN(tst_FlashRoundTrip)
#include "tst_FlashRoundTrip.moc"
