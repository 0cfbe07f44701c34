// RemoteFileSystem and SessionDownloader without a logger: status rules, the link's lifetime,
// rebinding and cancelling while the worker replaces its filesystem, and the downloader's rules.

#include "FakeLogger.h"
#include "FilesystemState.h"
#include "LogCapture.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "RemoteFileSystemImpl.h"
#include "RemoteFilesystemSession.h"
#include "RemoteFsMetaTypes.h"
#include "RlogBlockWriter.h"
#include "SessionDownloader.h"
#include "VantrelFirmware.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {
// The link with a count of what listens to the signals the filesystem readers connect to.
class CountingLink : public VantrelFirmware {
public:
    // The tests never compare these numbers with fixed values. They take a baseline from the bare
    // link and state what has been added since, so receivers the link may have of its own do not
    // matter.
    struct Counts {
        int sectorResults = 0;
        int finished = 0;
        int stateResults = 0;
        // One filesystem reader holds one connection to each of the three signals, so n readers
        // raise all three counts by n.
        Counts plus(int n) const { return {sectorResults + n, finished + n, stateResults + n}; }
        // While a mount waits for the state export, its filesystem also watches that request's outcome.
        Counts waitingForState(int n) const { return {sectorResults, finished + n, stateResults}; }
        // QCOMPARE needs this operator to compare two Counts.
        bool operator==(const Counts &o) const
        {
            return sectorResults == o.sectorResults && finished == o.finished && stateResults == o.stateResults;
        }
        // QCOMPARE finds this friend by argument lookup and prints the three numbers when a
        // comparison fails. The returned buffer is on the heap and QtTest deletes it.
        friend char *toString(const Counts &c)
        {
            return QTest::toString(QStringLiteral("sector results %1, finished %2, state results %3")
                                       .arg(c.sectorResults)
                                       .arg(c.finished)
                                       .arg(c.stateResults));
        }
    };
    Counts counts() const
    {
        // receivers() is protected in QObject, which is why the link is subclassed. It looks the
        // signal up by its signature text, so these strings must follow the declarations: an
        // unknown signature counts as 0 receivers, and a comparison that expects a reader would
        // then fail.
        return {receivers(SIGNAL(recvFlashRead528Result(uint16_t, uint32_t, Network::ReadStatus, QByteArray))),
            receivers(SIGNAL(packetFinished(uint16_t, VantrelFirmware::PacketOutcome))),
            receivers(SIGNAL(recvGetFileSystemStateResult(uint16_t, bool, QByteArray)))};
    }
};

// One encoded block based at 1600000000 s, holding a single entry of 2 pulses one second later. A
// PulseLog fed with one such block therefore has a total pulse count of 2, which the downloader
// test relies on.
QByteArray rawBlock()
{
    RlogBlockWriter w(1, TimeTypes::Epoch1970::NanosI64(1600000000LL * 1000000000), {3.3f, 20.0f});
    w.addPulses(TimeTypes::Epoch1970::NanosI64(1600000001LL * 1000000000), 2);
    return w.block();
}
} // namespace

class tst_RemoteFileSystem : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test function, so the types are registered before a
    // spy or a worker thread has to carry them.
    void initTestCase() { registerRemoteFsMetaTypes(); }

    // The test does not return to the event loop, so each status is compared straight after the
    // call that should have set it.
    void attachAndCancel_followTheStatusRules()
    {
        RemoteFileSystem fs;
        VantrelFirmware link;
        QSignalSpy statuses(&fs, &RemoteFileSystem::statusChanged);
        QSignalSpy links(&fs, &RemoteFileSystem::remoteQuorvexChanged);
        fs.beginScanningSessions(); // not mounted: nothing
        QCOMPARE(statuses.size(), 0);
        fs.setVantrelFirmware(&link);
        QCOMPARE(fs.status(), RemoteFileSystem::BusyMounting);
        QVERIFY(fs.hasWorker());
        QCOMPARE(links.size(), 1);
        // A scan request during the mount is dropped, not queued: the status stays BusyMounting.
        fs.beginScanningSessions();
        QCOMPARE(fs.status(), RemoteFileSystem::BusyMounting);
        fs.cancelOperation();
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
        // The first cancel has already ended the mount, so this one finds nothing busy and changes
        // nothing.
        fs.cancelOperation();
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
        // A new link passes through Unmounted into BusyMounting.
        fs.setVantrelFirmware(&link);
        QCOMPARE(fs.status(), RemoteFileSystem::BusyMounting);
        fs.setVantrelFirmware(nullptr);
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
        QVERIFY(!fs.hasWorker());
        // Detaching is announced as well, with a null pointer as the new link.
        QCOMPARE(links.last().first().value<VantrelFirmware *>(), nullptr);
    }

    void downloadRequest_isBusyUntilCancelled_andAlwaysNamesTheSession()
    {
        RemoteFileSystem fs;
        QSignalSpy downloading(&fs, &RemoteFileSystem::sessionDownloadingChanged);
        // The arguments are index, start sector, end sector, type, size in bytes and name. The
        // size follows the listing's rule of end - start + 2 sectors of 528 bytes: 10 - 0 + 2 =
        // 12.
        auto s = RemoteFilesystemSession::create(42, 0, 10, 1, 12 * 528, "a");
        LogCapture log;
        fs.downloadSession(s.get());
        fs.downloadSession(s.get()); // the same index is announced again
        QCOMPARE(fs.status(), RemoteFileSystem::BusyDownloading);
        QCOMPARE(downloading.size(), 2);
        QCOMPARE(downloading.last().first().toUInt(), 42u);
        QCOMPARE(fs.sessionDownloading(), 42u);
        // No link was ever attached here, and still the cancel leads to Mounted. Cancelling a
        // download or a scan sets that status and does not go back to the one held before the
        // request.
        fs.cancelOperation();
        QCOMPARE(fs.status(), RemoteFileSystem::Mounted);
        fs.cancelOperation(); // not busy: stays
        QCOMPARE(fs.status(), RemoteFileSystem::Mounted);
        fs.beginScanningSessions();
        QCOMPARE(fs.status(), RemoteFileSystem::BusyScanning);
        fs.beginScanningSessions(); // already scanning: nothing
        fs.cancelOperation();
        QCOMPARE(fs.status(), RemoteFileSystem::Mounted);
        // The second scan request changed no status but left its line, so the log counts the calls
        // and not the scans that were started.
        QCOMPARE(log.take(),
            (QStringList {"Download session 42", "Download session 42",
                "RemoteFileSystem::beginScanningSessions()", "RemoteFileSystem::beginScanningSessions()"}));
    }

    void downloader_logsEachRequest()
    {
        RemoteFileSystem fs;
        SessionDownloader dl;
        auto s = RemoteFilesystemSession::create(9, 0, 10, 1, 12 * 528, "a");
        LogCapture log;
        // Neither a session nor a filesystem is set. The request is logged before it is dropped,
        // with -1 in place of the index and a null object.
        dl.beginDownload(nullptr);
        dl.setRemoteFileSystem(&fs);
        dl.beginDownload(s.get());
        const QStringList lines = log.take();
        // Two lines come from the downloader, one for each call. The third comes from the
        // filesystem, which only the second call reached.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("SessionDownloader::beginDownload -1 remoteFs: QObject(0x0)"));
        // The object's address differs from run to run, so only the text before it is compared.
        QVERIFY2(lines.at(1).startsWith(
                     QStringLiteral("SessionDownloader::beginDownload 9 remoteFs: RemoteFileSystem(0x")),
            qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("Download session 9"));
    }

    void linkDestroyed_leavesUnmountedWithoutWorker()
    {
        RemoteFileSystem fs;
        auto *link = new VantrelFirmware;
        fs.setVantrelFirmware(link);
        // The spy starts after the link was attached, so the single signal expected below is the
        // one caused by deleting the link.
        QSignalSpy links(&fs, &RemoteFileSystem::remoteQuorvexChanged);
        delete link;
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
        QCOMPARE(fs.remoteQuorvex(), nullptr);
        QVERIFY(!fs.hasWorker());
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().first().value<VantrelFirmware *>(), nullptr);
    }

    void rapidRebinding_neverHangs()
    {
        // Each rebinding tears the previous worker down while it may be asking the link for the
        // state; neither thread may wait for the other.
        VantrelFirmware a, b;
        // Both links outlive the loop while the filesystem is new in each pass, so a pass covers
        // two rebindings and a destruction with a link still attached.
        for (int i = 0; i < 200; ++i) {
            RemoteFileSystem fs;
            fs.setVantrelFirmware(&a);
            fs.setVantrelFirmware(&b);
            // Passes 0, 3, 6 and so on deliver pending events between two rebindings and the
            // others do not, so the teardown meets both situations.
            if (i % 3 == 0)
                QCoreApplication::processEvents();
            fs.setVantrelFirmware(&a);
            QCOMPARE(fs.status(), RemoteFileSystem::BusyMounting);
            QCOMPARE(fs.remoteQuorvex(), &a);
            QVERIFY(fs.hasWorker());
        }
    }

    void cancelWhileTheWorkerReplacesItsFilesystem_leavesOneReaderOnTheLink()
    {
        // A cancel from another thread may land while the worker swaps its filesystem object: it
        // must reach the current one (under the lock, never a freed one), and every replaced
        // filesystem must have let go of the link, so the link never collects readers. The
        // replacements run straight from this thread (the worker object lives here), not through
        // the event queue, so that ThreadSanitizer sees both sides.
        CountingLink link;
        // Taken before a worker exists; later counts are stated relative to it.
        const CountingLink::Counts none = link.counts();
        auto worker = std::make_unique<RemoteFileSystemImpl>(QThread::currentThread());
        std::atomic<bool> stop {false};
        std::atomic<int> cancels {0};
        std::thread canceller([&] {
            while (!stop) {
                worker->onCancelOperationRequested();
                ++cancels;
            }
        });
        // Odd passes attach the link and even passes detach it. The last pass, i = 299, attaches,
        // so the worker still holds a reader when it is destroyed below.
        for (int i = 0; i < 300; ++i) {
            const bool attach = i % 2;
            worker->setVantrelFirmware(attach ? &link : nullptr);
            const int readers = attach ? 1 : 0;
            // With a reader attached the expected additions are 1 sector result, 1 + 1 = 2
            // finished and 1 state result, because the mount is still waiting for the state.
            // Detached, all three are back at the baseline.
            QCOMPARE(link.counts(), none.plus(readers).waitingForState(readers));
        }
        // The other thread calls through the worker pointer, so it has to be joined before
        // worker.reset() destroys the object.
        stop = true;
        canceller.join();
        // Shows that the other thread really ran; without a single cancel the loop above would
        // have proved nothing about concurrency.
        QVERIFY(cancels > 0);
        worker.reset();
        QCOMPARE(link.counts(), none);
    }

    void cancel_endsTheBlockedReadOfThatWorkerOnly()
    {
        // Two workers on their own threads, both mounted on one link and scanning: the state's
        // previous record sits at a sector the logger never answers, so both scans wait in a read.
        LinkTest::FakeLogger logger;
        // Zero-filled first, then the mount status and the serialized state are written at their
        // own offsets, as the reader of the export expects them.
        std::array<uint8_t, ExportedState::Size> exportBytes {};
        FilesystemState state;
        state.magic = FilesystemState::Magic;
        state.version = FilesystemState::Version;
        state.sequence = 7;
        state.headSector = 5000;
        state.reservedBlocks = {0, 1, 2, 3};
        state.previousState = 4000;
        LittleEndian::writeU32(exportBytes.data() + ExportedState::MountStatusOffset, ExportedState::Mounted);
        state.write(exportBytes.data() + ExportedState::StateOffset);
        const QByteArray exported(reinterpret_cast<const char *>(exportBytes.data()), int(exportBytes.size()));
        // The hook sees each request written to the device. The state request gets the prepared
        // export under the request's own id, so that the link can match the answer; everything
        // else goes to the fake logger's standard answers.
        logger.device.onWrite = [&logger, &exported](const QByteArray &request) {
            using Network::PacketType;
            if (LinkTest::typeOf(request) == uint16_t(PacketType::C2S_FlashGetState))
                logger.device.incoming += LinkTest::packet(
                    PacketType::S2C_FlashGetStateResult, LinkTest::idOf(request), exported);
            else
                logger.device.incoming += logger.answer(request); // flash reads stay unanswered
        };
        CountingLink link;
        const CountingLink::Counts none = link.counts();
        link.setIoDevice(&logger.device);
        // The link has to be Ready before the workers mount on it, which the next check confirms.
        logger.announce();
        QCOMPARE(link.connectionState(), VantrelFirmware::ConnectionState_Ready);

        // The counters are atomic because the worker's thread raises them while the test thread
        // polls them.
        struct Worker {
            QThread thread;
            RemoteFileSystemImpl *impl = nullptr;
            std::atomic<int> mounted {0};
            std::atomic<int> scansFinished {0};
        };
        Worker w[2];
        for (Worker &x : w) {
            x.thread.start();
            x.impl = new RemoteFileSystemImpl(QThread::currentThread());
            // The move comes before the first call. From then on invokeMethod() with this object
            // as context queues the call to x.thread.
            x.impl->moveToThread(&x.thread);
            // A direct connection runs the lambda on the emitting thread, so counting needs no
            // event loop. A success adds 1 and a failure 100, so the value 1 means exactly one
            // success and no failure.
            connect(x.impl, &RemoteFileSystemImpl::mountFinished, x.impl,
                [&x](bool ok, const QString &) { x.mounted += ok ? 1 : 100; }, Qt::DirectConnection);
            connect(x.impl, &RemoteFileSystemImpl::scanFinished, x.impl,
                [&x](bool ok) { x.scansFinished += ok ? 1 : 100; }, Qt::DirectConnection);
            QMetaObject::invokeMethod(x.impl, [&x, &link] { x.impl->setVantrelFirmware(&link); });
            // The comma expression hands the device's pending answers to the link on each poll,
            // before the counter is read. Without deliver() the state answer would stay in the
            // device and the mount could not finish.
            QTRY_COMPARE((logger.device.deliver(), x.mounted.load()), 1);
            QMetaObject::invokeMethod(x.impl, &RemoteFileSystemImpl::onScanRequested);
        }
        // Plain and compressed flash reads are added up, so the test does not depend on which kind
        // the link picks.
        const auto readsOf = [&logger] { return logger.requests(Network::PacketType::C2S_FlashRead528).size()
                                              + logger.requests(Network::PacketType::C2S_FlashReadLz528).size(); };
        // One outstanding read for each worker, so both scans are now blocked.
        QTRY_COMPARE(readsOf(), 2);
        // Both mounts are over, so the extra connection to packetFinished is gone and each worker
        // adds one receiver to each signal.
        QCOMPARE(link.counts(), none.plus(2));

        // The cancel is a direct call from a third thread. A queued call would not arrive, since
        // the worker's own thread sits in the blocked read and processes no events.
        std::thread([&w] { w[0].impl->onCancelOperationRequested(); }).join();
        QTRY_COMPARE(w[0].scansFinished.load(), 1); // a cancelled scan ends as stopped, not failed
        // Gives a worker that was woken by mistake the time to report before its counter is
        // checked.
        QTest::qWait(100);
        QCOMPARE(w[1].scansFinished.load(), 0); // the other worker still waits for its answer
        std::thread([&w] { w[1].impl->onCancelOperationRequested(); }).join();
        QTRY_COMPARE(w[1].scansFinished.load(), 1);

        for (Worker &x : w) {
            delete x.impl;
            // A QThread must have finished before it is destroyed, so each loop is asked to quit
            // and then waited for.
            x.thread.quit();
            x.thread.wait();
        }
        QCOMPARE(link.counts(), none); // no reader of either worker is left on the link
    }

    void downloader_withoutSessionOrFilesystem_doesNothing()
    {
        SessionDownloader dl;
        QSignalSpy downloading(&dl, &SessionDownloader::downloadingChanged);
        auto s = RemoteFilesystemSession::create(1, 0, 10, 1, 12 * 528, "a");
        // First the filesystem is missing, further down the session; each gap alone is enough to
        // drop the request.
        dl.beginDownload(s.get());
        RemoteFileSystem fs;
        dl.setRemoteFileSystem(&fs);
        dl.beginDownload(nullptr);
        QCOMPARE(downloading.size(), 0);
        QVERIFY(!dl.downloading());
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
    }

    void downloader_takesSectorsOfRawLogSessionsOnly()
    {
        RemoteFileSystem fs;
        SessionDownloader dl;
        dl.setRemoteFileSystem(&fs);
        QSignalSpy downloading(&dl, &SessionDownloader::downloadingChanged);
        // Type 7 is not the raw log type, which is 1. The download itself still starts; only its
        // sectors are kept out of the pulse log.
        auto other = RemoteFilesystemSession::create(2, 0, 10, 7, 12 * 528, "other type");
        dl.beginDownload(other.get());
        QCOMPARE(fs.status(), RemoteFileSystem::BusyDownloading);
        QVERIFY(dl.downloading());
        // The filesystem's signals are emitted by hand in place of a worker, so no link or logger
        // is needed.
        emit fs.sessionSectorDownloaded(rawBlock());
        QVERIFY(dl.pulseLog()->rawData().isEmpty());

        auto raw = RemoteFilesystemSession::create(3, 0, 10, 1, 12 * 528, "raw");
        dl.pulseLog()->appendRawData(rawBlock());
        dl.beginDownload(raw.get()); // a new download empties the log at once
        QVERIFY(dl.pulseLog()->rawData().isEmpty());
        // The second download began while the first was still running, so downloading stayed true
        // and no second change was signalled.
        QCOMPARE(downloading.size(), 1);
        emit fs.sessionSectorDownloaded(rawBlock());
        QCOMPARE(dl.pulseLog()->rawData(), rawBlock());
        QCOMPARE(dl.pulseLog()->totalPulseCount(), 2);

        QSignalSpy finished(&dl, &SessionDownloader::sessionDownloadFinished);
        // A failed end is passed on and clears the downloading flag just like a successful one.
        emit fs.sessionDownloadFinished(false, QStringLiteral("x"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(downloading.last().first().toBool(), false);
        QCOMPARE(dl.pulseLog()->rawData(), rawBlock()); // what came stays
    }

    void downloader_filesystemDestroyed_detachesAndStops()
    {
        SessionDownloader dl;
        QSignalSpy downloading(&dl, &SessionDownloader::downloadingChanged);
        auto s = RemoteFilesystemSession::create(3, 0, 10, 1, 12 * 528, "raw");
        {
            // The inner scope destroys the filesystem while the download is running and the
            // downloader still points to it.
            RemoteFileSystem fs;
            dl.setRemoteFileSystem(&fs);
            dl.beginDownload(s.get());
            QCOMPARE(downloading.size(), 1);
        }
        QCOMPARE(dl.remoteFileSystem(), nullptr);
        // One signal came from the start and one from the destruction, the latter with false.
        QCOMPARE(downloading.size(), 2);
        QCOMPARE(downloading.last().first().toBool(), false);
        dl.cancelDownload(); // nothing attached: nothing happens
    }
};

// Builds a QCoreApplication, which the event processing and queued calls above need, without a
// GUI.
QTEST_GUILESS_MAIN(tst_RemoteFileSystem)
#include "tst_RemoteFileSystem.moc"
