// The blocking sector reader: cache, statuses, page assembly, late answers and aborts; and the
// decoding of compressed sector answers.

#include "FastLz.h"
#include "FlashTestSupport.h"
#include "LogCapture.h"
#include "PacketResponses.h"
#include "RemoteFlashAdapter.h"
#include "VantrelFirmware.h"

#include <QtTest>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

namespace {

using Network::ReadStatus;

// Each byte is seed + i * 13 modulo 256, so with seed 9 the bytes run 9, 22, 35 and byte 20 wraps
// to 13. Two different seeds differ at every position, which lets a test tell whose sector it got.
// The pattern repeats after 256 bytes, so byte 512 equals byte 0.
QByteArray sectorBytes(uint8_t seed)
{
    QByteArray b(528, '\0');
    for (int i = 0; i < 528; ++i)
        b[i] = char(uint8_t(seed + i * 13));
    return b;
}

// A reader whose requests go out to a "link" answered from the test thread, as the real one's are.
class QueuedFlashAdapter : public FlashIO<Ecc> {
public:
    // What the reader asked for, kept so that the test can answer by id and check the sector
    // number.
    struct Request {
        uint16_t id;
        uint32_t offset;
    };

    // Waits until the reader has posted a request.
    Request takeRequest()
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        // The predicate covers a request posted before this wait began. There is no timeout: if
        // the reader posts nothing, the test hangs here, so a read expected to come from the cache
        // must not be paired with this call.
        m_posted.wait(lock, [this] { return !m_queue.empty(); });
        const Request r = m_queue.front();
        m_queue.pop_front();
        return r;
    }
    // Runs on the test thread and hands the data to the reader's own matching by id. Whether the
    // answer is taken is the reader's decision, so tests may pass an id that is out of date.
    void answer(uint16_t id, uint16_t status, const QByteArray &data)
    {
        deliverSectorResult(
            id, status, reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
    // The link's word that a request is over. With handled false the waiting read fails; with true
    // it goes on waiting for answer().
    void finish(uint16_t id, bool handled) { finishSectorRequest(id, handled); }
    // Set it before a read starts: the flag is plain and is read from the reading thread.
    bool attached = true;

protected:
    bool hasLinkLocked() const override { return attached; }
    // The first id is 101 and each request gets the next one, so a repeated read of the same
    // sector can be told from the first by its id.
    uint16_t reserveRequestIdLocked() override { return ++m_nextId; }
    void postSectorRequestLocked(uint16_t requestId, uint32_t offset528) override
    {
        // The queue has its own mutex, which takeRequest() shares, so the test thread can pick
        // requests up while the reader is blocked.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back({requestId, offset528});
        m_posted.notify_all();
    }

private:
    std::mutex m_queueMutex;
    std::condition_variable m_posted;
    std::deque<Request> m_queue;
    uint16_t m_nextId = 100;
};

// Carries the buffer along with the result, so a test can also check what a failed read left in
// it.
struct ReadOutcome {
    FlashReadResult result;
    QByteArray bytes;
};

// Runs a blocking read on a second thread while the test thread plays the link. The adapter is
// captured by reference and must outlive the future, so the tests declare it first.
std::future<ReadOutcome> readAsync(QueuedFlashAdapter &a, uint32_t offset)
{
    // The async policy is needed: a deferred call would not run until get(), and takeRequest()
    // would wait for a request that is never posted.
    return std::async(std::launch::async, [&a, offset] {
        // The 0x55 fill makes an untouched buffer recognisable after a failure.
        QByteArray out(528, '\x55');
        const FlashReadResult r = a.readSector528(offset, reinterpret_cast<uint8_t *>(out.data()));
        return ReadOutcome {r, out};
    });
}

// True if the read has not ended within 50 ms. A read that has ended makes it return false at
// once, so only the expected case costs the time.
bool stillWaiting(std::future<ReadOutcome> &f)
{
    return f.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

} // namespace

class tst_FlashIO : public QObject {
    Q_OBJECT

private slots:
    // The correction is told by the read that fetched the sector. The cached copy then counts as
    // Ok, and readStatus() follows the latest read even when no request went out for it.
    void secondRead_isServedFromCacheAsOk()
    {
        MemoryFlash m;
        m.put(77, sectorBytes(1));
        m.statuses[77] = uint16_t(ReadStatus::EccCorrected);
        LocalFlashAdapter<Ecc> reader(m.source());
        QByteArray a(528, '\0'), b(528, '\0');
        QCOMPARE(reader.readSector528(77, reinterpret_cast<uint8_t *>(a.data())), FlashReadResult::Corrected);
        QCOMPARE(reader.readSector528(77, reinterpret_cast<uint8_t *>(b.data())), FlashReadResult::Ok);
        QCOMPARE(reader.requestCount(), size_t(1));
        QCOMPARE(a, sectorBytes(1));
        QCOMPARE(b, sectorBytes(1));
        QCOMPARE(reader.readStatus(), uint16_t(ReadStatus::Ok));
    }

    // Statuses 0, 6 and 7 come with usable data and are cached. Of the rest only 3 maps to
    // Unreadable; the others, with the unlisted 99, end as Failed.
    void readStatus_mapsToResultAndOnlyDataIsCached_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("cached");
        QTest::newRow("Ok") << 0 << int(FlashReadResult::Ok) << true;
        QTest::newRow("Busy") << 1 << int(FlashReadResult::Failed) << false;
        QTest::newRow("HwFailure") << 2 << int(FlashReadResult::Failed) << false;
        QTest::newRow("ReadFailure") << 3 << int(FlashReadResult::Unreadable) << false;
        QTest::newRow("BadRequest") << 4 << int(FlashReadResult::Failed) << false;
        QTest::newRow("NotMounted") << 5 << int(FlashReadResult::Failed) << false;
        QTest::newRow("EccCorrected") << 6 << int(FlashReadResult::Corrected) << true;
        QTest::newRow("EccCorrectedMany") << 7 << int(FlashReadResult::CorrectedMany) << true;
        QTest::newRow("unknown 99") << 99 << int(FlashReadResult::Failed) << false;
    }
    void readStatus_mapsToResultAndOnlyDataIsCached()
    {
        QFETCH(int, status);
        QFETCH(int, result);
        QFETCH(bool, cached);
        MemoryFlash m;
        m.put(5, sectorBytes(9));
        m.statuses[5] = uint16_t(status);
        LocalFlashAdapter<Ecc> reader(m.source());
        QByteArray out(528, '\x55');
        QCOMPARE(int(reader.readSector528(5, reinterpret_cast<uint8_t *>(out.data()))), result);
        // The source fills its buffer for failure statuses too, so the 0x55 bytes still in out
        // show that the reader passes data on only with a status that vouches for them.
        QCOMPARE(out, cached ? sectorBytes(9) : QByteArray(528, '\x55'));
        QCOMPARE(reader.cachedSectorCount(), size_t(cached ? 1 : 0));
        // The second read tells the two cases apart: a cached sector leaves the count at 1, a
        // failed one raises it to 2.
        reader.readSector528(5, reinterpret_cast<uint8_t *>(out.data()));
        QCOMPARE(reader.requestCount(), size_t(cached ? 1 : 2)); // a failed sector is asked for again
    }

    // A reader built without a source has nobody to ask. It has to fail without counting a request
    // and without touching the caller's buffer.
    void noLink_failsWithoutRequest()
    {
        LocalFlashAdapter<Ecc> reader;
        QByteArray out(528, '\x55');
        QCOMPARE(reader.readSector528(1, reinterpret_cast<uint8_t *>(out.data())), FlashReadResult::Failed);
        QCOMPARE(reader.requestCount(), size_t(0));
        QCOMPARE(out, QByteArray(528, '\x55'));
    }

    // Page 10 covers sectors 40 to 43. The chip keeps the four 512-byte data parts together and
    // the four 16-byte tails behind them, so sector 2 lands at 1024 and its tail at 2048 + 32 =
    // 2080, which fills 2112 bytes in all.
    void readPage_arrangesChipOrder()
    {
        MemoryFlash m;
        for (uint32_t k = 0; k < 4; ++k)
            m.put(40 + k, sectorBytes(uint8_t(k * 50)));
        LocalFlashAdapter<Ecc> reader(m.source());
        std::array<uint8_t, 2112> buffer {};
        QCOMPARE(reader.readPage(10, buffer.data()), FlashReadResult::Ok);
        const QByteArray page(reinterpret_cast<const char *>(buffer.data()), 2112);
        for (int k = 0; k < 4; ++k) {
            const QByteArray s = sectorBytes(uint8_t(k * 50));
            QCOMPARE(page.mid(512 * k, 512), s.left(512));
            QCOMPARE(page.mid(2048 + 16 * k, 16), s.mid(512, 16));
        }
        QCOMPARE(m.reads, (std::vector<uint32_t> {40, 41, 42, 43}));
    }

    // One bad sector must not cost the others: the fourth is still fetched, while the page result
    // is the worst of the four, here Failed over CorrectedMany.
    void readPage_failedThirdSector_stillReadsFourthAndFails()
    {
        MemoryFlash m;
        for (uint32_t k = 0; k < 4; ++k)
            m.put(40 + k, sectorBytes(uint8_t(k * 50)));
        m.statuses[41] = uint16_t(ReadStatus::EccCorrectedMany);
        m.statuses[42] = uint16_t(ReadStatus::HwFailure);
        LocalFlashAdapter<Ecc> reader(m.source());
        std::array<uint8_t, 2112> buffer;
        // A fill other than zero shows which parts of the page were never written.
        buffer.fill(0x77);
        QCOMPARE(reader.readPage(10, buffer.data()), FlashReadResult::Failed);
        const QByteArray page(reinterpret_cast<const char *>(buffer.data()), 2112);
        QCOMPARE(m.reads, (std::vector<uint32_t> {40, 41, 42, 43}));
        for (int k : {0, 1, 3}) {
            const QByteArray s = sectorBytes(uint8_t(k * 50));
            QCOMPARE(page.mid(512 * k, 512), s.left(512));
            QCOMPARE(page.mid(2048 + 16 * k, 16), s.mid(512, 16));
        }
        // The failed sector's two places, bytes 1024 to 1535 and 2080 to 2095, keep the fill.
        QCOMPARE(page.mid(1024, 512), QByteArray(512, '\x77'));
        QCOMPARE(page.mid(2048 + 32, 16), QByteArray(16, '\x77'));
    }

    // Answers are matched by request id alone here. An older id must neither complete the read nor
    // fail it, whether it comes as data or as the end of a request.
    void lateAnswerForOtherRequest_isIgnored()
    {
        QueuedFlashAdapter a;
        auto f = readAsync(a, 300);
        const auto req = a.takeRequest();
        QCOMPARE(req.offset, uint32_t(300));
        a.answer(uint16_t(req.id - 1), 0, sectorBytes(3)); // a late answer to an earlier read
        a.finish(uint16_t(req.id - 1), false);
        QVERIFY(stillWaiting(f));
        a.finish(req.id, true); // handled: the data come with the answer, nothing changes
        QVERIFY(stillWaiting(f));
        a.answer(req.id, uint16_t(ReadStatus::EccCorrectedMany), sectorBytes(4));
        const ReadOutcome r = f.get();
        QCOMPARE(r.result, FlashReadResult::CorrectedMany);
        QCOMPARE(r.bytes, sectorBytes(4));
    }

    // When the link gives a request up there is no status from the logger, so the reader reports
    // HwFailure itself. The buffer stays as it was and nothing is cached.
    void requestEndedByLink_failsWithHwFailure()
    {
        QueuedFlashAdapter a;
        auto f = readAsync(a, 12);
        const auto req = a.takeRequest();
        a.finish(req.id, false); // expired, cancelled or errored
        const ReadOutcome r = f.get();
        QCOMPARE(r.result, FlashReadResult::Failed);
        QCOMPARE(r.bytes, QByteArray(528, '\x55'));
        QCOMPARE(a.readStatus(), uint16_t(ReadStatus::HwFailure));
        QCOMPARE(a.cachedSectorCount(), size_t(0));
    }

    void abortDuringBlockedRead_failsWithNotMounted()
    {
        QueuedFlashAdapter a;
        auto f = readAsync(a, 12);
        const auto req = a.takeRequest();
        QVERIFY(stillWaiting(f));
        // Called from the test thread while the read blocks on the other; this call is what wakes
        // it, since no answer has been given.
        a.abortPendingRead(uint16_t(ReadStatus::NotMounted));
        QCOMPARE(f.get().result, FlashReadResult::Failed);
        // The answer that still arrives is not taken into the next read.
        a.answer(req.id, 0, sectorBytes(8));
        auto g = readAsync(a, 12);
        // Had the late answer been cached, the second read would have returned without a request
        // and this would wait forever.
        const auto next = a.takeRequest();
        QVERIFY(next.id != req.id);
        QVERIFY(stillWaiting(g));
        a.answer(next.id, 0, sectorBytes(9));
        // Seed 9 rather than 8 proves that the data came from the new request.
        QCOMPARE(g.get().bytes, sectorBytes(9));
    }

    // An abort with nothing to abort must leave no trace. If it were remembered, the next read
    // would end at once with the stale status instead of waiting for its own answer.
    void abortWithoutRead_leavesReadyAndNextReadWaitsForItsAnswer()
    {
        QueuedFlashAdapter a;
        a.abortPendingRead(uint16_t(ReadStatus::NotMounted));
        QVERIFY(a.isReady());
        auto f = readAsync(a, 20);
        const auto req = a.takeRequest();
        QVERIFY(stillWaiting(f));
        a.answer(req.id, 0, sectorBytes(2));
        QCOMPARE(f.get().result, FlashReadResult::Ok);
    }

    // Three requests in flight: a page's other sectors go out while its first is waited for, and
    // answers in any order land where they belong. A sector read ahead reports its status on its
    // first read only; one whose request failed is asked for again when it is read; an abort
    // drops what is still in flight.
    void readWindow_keepsRequestsInFlightAndAnswersLandInPlace()
    {
        QueuedFlashAdapter a;
        a.setReadWindow(3);
        auto page = std::async(std::launch::async, [&a] {
            std::array<uint8_t, 2112> out {}; // not a QByteArray: see detached_failsAtOnce
            const FlashReadResult r = a.readPage(10, out.data());
            return ReadOutcome {r, QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()))};
        });
        // With three places, sectors 40 to 42 go out at once and 43 is held back until one of them
        // is answered.
        const auto r40 = a.takeRequest(), r41 = a.takeRequest(), r42 = a.takeRequest();
        QCOMPARE((QList<uint32_t> {r40.offset, r41.offset, r42.offset}), (QList<uint32_t> {40, 41, 42}));
        QCOMPARE(a.inFlightCount(), size_t(3));
        a.answer(r42.id, 0, sectorBytes(42));
        const auto r43 = a.takeRequest(); // a place came free
        QCOMPARE(r43.offset, uint32_t(43));
        a.answer(r41.id, uint16_t(ReadStatus::EccCorrected), sectorBytes(41));
        a.answer(r43.id, 0, sectorBytes(43));
        // Three of the four sectors are there, but the page cannot finish without sector 40.
        QVERIFY(page.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
        a.answer(r40.id, 0, sectorBytes(40));
        const ReadOutcome p = page.get();
        // The worst of the four statuses counts for the page: 41 was corrected and the others were
        // Ok.
        QCOMPARE(p.result, FlashReadResult::Corrected);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(p.bytes.mid(512 * k, 512), sectorBytes(uint8_t(40 + k)).left(512));
        std::array<uint8_t, 528> out {};
        // Served from the cache on this very thread; a request here would block the test, as
        // nobody is left to answer it.
        QCOMPARE(a.readSector528(41, out.data()), FlashReadResult::Ok); // its status was told once

        const std::array<uint32_t, 3> plan {60, 61, 62};
        // Returns without waiting, so it can be called from the thread that will answer.
        a.readAhead(plan.data(), plan.size());
        const auto r60 = a.takeRequest(), r61 = a.takeRequest(), r62 = a.takeRequest();
        // No read is waiting for sector 61, so its failure is reported to nobody; it only means
        // that the sector is not in the cache later.
        a.finish(r61.id, false);
        a.answer(r60.id, 0, sectorBytes(60));
        QCOMPARE(a.readSector528(60, out.data()), FlashReadResult::Ok);
        auto again = readAsync(a, 61);
        const auto retry = a.takeRequest();
        QCOMPARE(retry.offset, uint32_t(61));
        QVERIFY(retry.id != r61.id);
        // Two requests are open now, the retry of 61 and the read-ahead of 62. The abort ends the
        // first with a failure and forgets the second.
        a.abortPendingRead(uint16_t(ReadStatus::NotMounted));
        QCOMPARE(again.get().result, FlashReadResult::Failed);
        a.answer(r62.id, 0, sectorBytes(62)); // in flight before the abort: not taken
        QCOMPARE(a.inFlightCount(), size_t(0));
        // Sectors 40 to 43 and 60. Sector 61 failed twice, and 62 came after the abort.
        QCOMPARE(a.cachedSectorCount(), size_t(5));
    }

    void detached_failsAtOnce()
    {
        QueuedFlashAdapter a;
        a.attached = false;
        // A sector-typed buffer: GCC 12 cannot see that a QByteArray's data() is 528 bytes long and
        // warns about the copy in the reader (a false -Wstringop-overflow in optimised builds).
        std::array<uint8_t, 528> out {};
        // Called on the test thread on purpose: with no one to answer, a reader that waited would
        // hang the test.
        QCOMPARE(a.readSector528(1, out.data()), FlashReadResult::Failed);
    }

    void remoteAdapter_takesAnswersOnlyFromItsCurrentLink()
    {
        // The links have no device: the test plays their answers. Events are not processed while a
        // read waits, so the queued send (which would end the read as nothing-sent) runs only after.
        VantrelFirmware a, b;
        // Declared after the links, so it is destroyed before the objects it points to.
        RemoteFlashAdapter adapter;
        adapter.setRemote(&a);
        auto readRemote = [&adapter](uint32_t offset) {
            return std::async(std::launch::async, [&adapter, offset] {
                QByteArray out(528, '\x55');
                const FlashReadResult r
                    = adapter.readSector528(offset, reinterpret_cast<uint8_t *>(out.data()));
                return ReadOutcome {r, out};
            });
        };
        // Spins until the other thread's read is registered; only then does pendingRequestId()
        // belong to this read. The loop does not process events, which keeps the link's queued
        // send from running too early.
        auto waitingId = [&adapter] {
            while (adapter.isReady())
                std::this_thread::yield();
            return adapter.pendingRequestId();
        };

        auto f = readRemote(7);
        uint16_t id = waitingId();
        // It carries the right id but comes from the wrong sender. Two links may hand out equal
        // ids, so the id alone cannot decide.
        emit b.recvFlashRead528Result(id, 7, ReadStatus::Ok, sectorBytes(1)); // not its link
        emit a.packetFinished(id, VantrelFirmware::PacketOutcome_Handled);
        QVERIFY(stillWaiting(f));
        // The reader has to take this inside the emit itself: get() blocks this thread next, so a
        // queued delivery would never run.
        emit a.recvFlashRead528Result(id, 7, ReadStatus::EccCorrected, sectorBytes(2));
        ReadOutcome r = f.get();
        QCOMPARE(r.result, FlashReadResult::Corrected);
        QCOMPARE(r.bytes, sectorBytes(2));

        f = readRemote(8);
        id = waitingId();
        emit a.packetFinished(id, VantrelFirmware::PacketOutcome_Errored); // e.g. a ReadFailure answer
        QCOMPARE(f.get().result, FlashReadResult::Failed);
        QCOMPARE(adapter.readStatus(), uint16_t(ReadStatus::HwFailure));

        // Changing the link keeps the cache: sector 7, read through the first link, is still
        // counted at the end of the test.
        adapter.setRemote(&b);
        QCOMPARE(adapter.remote(), &b);
        f = readRemote(9);
        id = waitingId();
        emit a.recvFlashRead528Result(id, 9, ReadStatus::Ok, sectorBytes(3)); // the previous link
        emit a.packetFinished(id, VantrelFirmware::PacketOutcome_Expired);
        QVERIFY(stillWaiting(f));
        emit b.recvFlashRead528Result(id, 9, ReadStatus::Ok, sectorBytes(4));
        QCOMPARE(f.get().bytes, sectorBytes(4));

        // A link that sends nothing (no device) ends the read once its queued send has run.
        f = readRemote(10);
        // The id is not needed, but the read must be under way before the next line starts to
        // process events.
        waitingId();
        // The macro runs the event loop while it polls, and that is what lets the queued send run
        // and end the read.
        QTRY_VERIFY(f.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QCOMPARE(f.get().result, FlashReadResult::Failed);

        adapter.setRemote(nullptr);
        std::array<uint8_t, 528> out {}; // sector-typed, as above
        QCOMPARE(adapter.readSector528(11, out.data()), FlashReadResult::Failed);
        QCOMPARE(adapter.cachedSectorCount(), size_t(2)); // sectors 7 and 9
    }

    // Answers of compressed sector reads.

    void decodeCompressedSector_handMadeLevel1Block_repeatsLastByte()
    {
        // A literal run of 32 bytes, then two long matches at distance 1 (high part 0, distance
        // byte 0): 6 + 255 + 3 = 264 and 6 + 223 + 3 = 232 copies of the last literal.
        QByteArray block;
        // The top three bits are 0, which stands for level 1, and the low five give the run length
        // less one: 31 + 1 = 32 literals.
        block.append('\x1f');
        for (int i = 0; i < 32; ++i)
            block.append(char(0x40 + i));
        // The length is passed because the bytes include zeros, at which a plain C string would
        // end.
        block.append("\xe0\xff\x00\xe0\xdf\x00", 6);
        QByteArray expected;
        for (int i = 0; i < 32; ++i)
            expected.append(char(0x40 + i));
        // 264 + 232 = 496 copies, and with the 32 literals exactly 528 bytes. At distance 1 each
        // copied byte is the source of the next, so the decoder must copy forwards byte by byte.
        expected.append(QByteArray(496, char(0x40 + 31)));
        std::array<uint8_t, 528> sector {};
        QVERIFY(Network::decodeCompressedSector(
            reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size()), 1, sector));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sector.data()), 528), expected);
    }

    void decodeCompressedSector_wrongSizes_fail_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("compressed");
        QTest::addColumn<QString>("line");
        // Compresses a plain block of any size; the value changes every 7 bytes, so there are runs
        // to match. The result is a well-formed block whose only fault is its decoded length.
        auto compressedOf = [](int size, int level) {
            QByteArray plain(size, '\0');
            for (int i = 0; i < size; ++i)
                plain[i] = char((i / 7) & 0xFF);
            QByteArray out(int(FastLz::maxCompressedSize(size_t(size))), '\0');
            const size_t n = FastLz::compress(level, reinterpret_cast<const uint8_t *>(plain.constData()),
                size_t(size), reinterpret_cast<uint8_t *>(out.data()));
            return out.left(int(n));
        };
        const QString failure = QStringLiteral("S2C_FlashReadLz528Result decompression failure!");
        QTest::newRow("decodes to 527, level 1") << compressedOf(527, 1) << 1 << failure;
        // One byte more than the output array holds, so the decoder has to give up instead of
        // writing it.
        QTest::newRow("decodes to 529, level 1") << compressedOf(529, 1) << 1 << failure;
        QTest::newRow("decodes to 527, level 2") << compressedOf(527, 2) << 1 << failure;
        QTest::newRow("decodes to 529, level 2") << compressedOf(529, 2) << 1 << failure;
        QByteArray level3 = compressedOf(528, 1);
        // Keeps the low five bits, which are the first literal count, and sets the level bits to
        // 2. Only 0 and 1 name a level.
        level3[0] = char(0x40 | (uint8_t(level3[0]) & 0x1F));
        QTest::newRow("level bits 2") << level3 << 1 << failure;
        QByteArray level8 = compressedOf(528, 2);
        level8[0] = char(0xE0 | (uint8_t(level8[0]) & 0x1F));
        QTest::newRow("level bits 7") << level8 << 1 << failure;
        // With the compressed flag at 0 the payload is taken as it is, so its own size must be
        // 528, and a wrong one has a different message.
        QTest::newRow("plain 520 bytes")
            << QByteArray(520, 'p') << 0 << QStringLiteral("S2C_FlashReadLz528Result wrong data size!");
        QTest::newRow("plain 529 bytes")
            << QByteArray(529, 'p') << 0 << QStringLiteral("S2C_FlashReadLz528Result wrong data size!");
    }
    void decodeCompressedSector_wrongSizes_fail()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, compressed);
        QFETCH(QString, line);
        LogCapture log;
        std::array<uint8_t, 528> sector {};
        QVERIFY(!Network::decodeCompressedSector(reinterpret_cast<const uint8_t *>(payload.constData()),
            size_t(payload.size()), uint8_t(compressed), sector));
        // Exactly one line: neither a missing message nor a second one passes.
        QCOMPARE(log.take(), QStringList {line});
    }

    void decodeCompressedSector_exact528_bothLevels()
    {
        QByteArray plain(528, '\0');
        for (int i = 0; i < 528; ++i)
            plain[i] = char((i / 7) & 0xFF);
        for (int level : {1, 2}) {
            QByteArray out(int(FastLz::maxCompressedSize(528)), '\0');
            const size_t n = FastLz::compress(level, reinterpret_cast<const uint8_t *>(plain.constData()),
                528, reinterpret_cast<uint8_t *>(out.data()));
            // The encoder writes the level less one into the top three bits of the first byte. The
            // decoder is not told the level, so it has to find it there.
            QCOMPARE(uint8_t(out[0]) >> 5, level - 1);
            std::array<uint8_t, 528> sector {};
            QVERIFY(Network::decodeCompressedSector(
                reinterpret_cast<const uint8_t *>(out.constData()), n, 1, sector));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(sector.data()), 528), plain);
        }
    }
};

// A core application without a GUI is enough, but it is needed: the remote adapter test depends on
// an event loop.
QTEST_GUILESS_MAIN(tst_FlashIO)
#include "tst_FlashIO.moc"
