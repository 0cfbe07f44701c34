// The remote filesystem end to end: SerialComm on the virtual logger's pseudo-terminal, the real
// link engine, RemoteFileSystem and SessionDownloader, against flashes the firmware's writer laid
// down (so what the logger wrote is known block for block).

#include "FlashFilesystemWriter.h"
#include "FlashHistory.h"
#include "LittleEndian.h"
#include "LogCapture.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"
#include "RemoteFilesystemSession.h"
#include "RemoteFsMetaTypes.h"
#include "RlogBlockReader.h"
#include "SessionDownloader.h"
#include "SimulatedLogger.h"
#include "VirtualFlash.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Time = TimeTypes::Epoch1970::NanosI64;
using Journal = std::map<uint32_t, FlashFilesystemWriter::SessionRecord>;
// Nanoseconds in a second, the unit of the writer's times.
constexpr int64_t Second = 1000000000;

// A flash image with a small history (and optionally one long session), and what was written.
Journal writeImage(const QString &path, int sessions, uint32_t longSessionBlocks = 0)
{
    VirtualFlash flash;
    FlashFilesystemWriter w(flash);
    // Switched on before anything is written, so that the journal holds every session's blocks for
    // the later comparison.
    w.setJournalEnabled(true);
    w.create();
    FlashHistoryOptions h;
    h.sessions = sessions;
    h.days = 2;
    h.rpm = 3;
    h.end = Time(1710000000LL * Second); // 2024-03-09 16:00 UTC
    prepareFlashHistory(w, h);
    // The long session comes after the history, so with one history session it has index 2, which
    // the cancel and disconnect tests ask for.
    if (longSessionBlocks) {
        const uint32_t idx = w.openSession(QStringLiteral("Long run"));
        // One hour after the end of the history, so the long session is also the newest by time.
        int64_t t = 1710003600LL * Second;
        // Counts blocks in the journal instead of revolutions, as the tests care about how many
        // sectors a download has to read. Each step adds one revolution 700 ms after the last.
        while (w.journal().at(idx).blocks.size() < longSessionBlocks) {
            w.logRevolutions(idx, Time(t), 1);
            t += 700000000;
        }
        w.closeSession(idx);
    }
    // Saved after the session is closed, so the image and the returned journal describe the same
    // finished state.
    flash.saveImage(path);
    return w.journal();
}

// Converts to local time, so a session's date can depend on the time zone of the machine that runs
// the test.
QString dateOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("MMM dd yyyy"));
}

// Works the dates out from the written blocks, not from the listing. Both times become
// milliseconds: a base time of 17100000000 tenths gives 1710000000000, and the last timestamp's
// nanoseconds are divided by 1000000. The record must have at least one block, as front() and
// back() are taken unchecked.
QString expectedDateString(const FlashFilesystemWriter::SessionRecord &rec)
{
    const QByteArray &first = rec.blocks.front();
    const QByteArray &last = rec.blocks.back();
    RlogBlockReader a(first), b(last);
    const QString start = dateOf(a.baseTimeTenths() * 100);
    const QString end = dateOf(b.lastTimestamp().nanos / 1000000);
    // A session within one day shows a single date, otherwise both joined by a hyphen.
    return start == end ? start : start + "-" + end;
}

// Waits with qWait so that events, and with them queued signals from workers, are handled between
// checks. The condition is tested once more at the end, so one met just at the deadline still
// counts.
template <typename Pred> bool waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return pred();
}

class Service {
public:
    // Declared before the downloader, which keeps a pointer to it, and so destroyed after it.
    RemoteFileSystem fs;
    SessionDownloader dl;

    Service() { dl.setRemoteFileSystem(&fs); }

    bool mount(VantrelFirmware *link)
    {
        // Setting the link is enough to start the mount; there is no separate call.
        fs.setVantrelFirmware(link);
        return waitFor([this] { return fs.status() == RemoteFileSystem::Mounted; }, 20000);
    }
    bool scan()
    {
        // The spy must exist before the scan starts, or an early signal would be missed.
        QSignalSpy indexed(&fs, &RemoteFileSystem::sessionIndexingFinished);
        fs.beginScanningSessions();
        if (!indexed.wait(60000) || !indexed.first().first().toBool())
            return false;
        // The finished signal and the return to Mounted need not come together, and a download
        // started by the caller expects the second.
        return waitFor([this] { return fs.status() == RemoteFileSystem::Mounted; }, 5000);
    }
    // Returns a pointer owned by the listing, or null for an index not listed. Later scans replace
    // the listing, so don't keep the pointer across them.
    RemoteFilesystemSession *session(uint32_t index) const
    {
        for (const auto &s : fs.sessionList())
            if (s->sessionIndex() == index)
                return s.get();
        return nullptr;
    }
    // Downloads and returns the finished signal's arguments.
    QList<QVariant> download(RemoteFilesystemSession *s, int timeoutMs = 120000)
    {
        // On a timeout the result is an empty list, which equals no expected argument list, so the
        // caller's comparison fails without a check of its own.
        QSignalSpy finished(&dl, &SessionDownloader::sessionDownloadFinished);
        dl.beginDownload(s);
        if (!finished.wait(timeoutMs))
            return {};
        return finished.first();
    }
};

// Feeds the written blocks through a second PulseLog and compares raw bytes, entries, readings and
// pulse count. Sizes go first because their mismatch prints numbers. A failed check leaves only
// this helper; the test is marked as failed but goes on.
void comparePulseLog(const PulseLog &got, const std::vector<QByteArray> &blocks)
{
    PulseLog expected;
    QByteArray raw;
    for (const QByteArray &b : blocks) {
        expected.appendRawData(b);
        raw += b;
    }
    QCOMPARE(got.rawData().size(), raw.size());
    QVERIFY(got.rawData() == raw);
    QCOMPARE(got.entries().size(), expected.entries().size());
    QVERIFY(got.entries() == expected.entries());
    QVERIFY(got.readings() == expected.readings());
    QCOMPARE(got.totalPulseCount(), expected.totalPulseCount());
}

// The virtual logger on a flash image, its writes and sample stream stopped, and the service
// mounted on it. Members go in reverse order: the service before the logger, the image last.
struct Rig {
    QTemporaryDir dir;
    Journal journal;
    SimulatedLogger logger;
    Service s;
    QString error;

    // With `sessions` > 0 the image is written here first (and `journal` says what it holds);
    // otherwise the flags make the logger lay it down. The logger is started and quietened.
    bool start(const QStringList &flags, int sessions, uint32_t longSessionBlocks = 0)
    {
        const QString image = dir.filePath("flash.img");
        // Must come before the logger starts, since the logger is given this file as its flash.
        if (sessions > 0)
            journal = writeImage(image, sessions, longSessionBlocks);
        if (!logger.start(flags + QStringList {"--flash-image", image}))
            return fail(logger.lastError);
        // Without this the logger would go on writing sessions of its own, and the flash would no
        // longer match the journal.
        if (!logger.quiet())
            return fail(QStringLiteral("the logger's writes were not stopped"));
        return true;
    }
    // Started and mounted.
    bool up(const QStringList &flags, int sessions, uint32_t longSessionBlocks = 0)
    {
        if (!start(flags, sessions, longSessionBlocks))
            return false;
        if (!s.mount(logger.link.get()))
            return fail(QStringLiteral("not mounted"));
        return true;
    }

    // Started, mounted and scanned once.
    bool scanned(const QStringList &flags, int sessions, uint32_t longSessionBlocks = 0)
    {
        if (!up(flags, sessions, longSessionBlocks))
            return false;
        if (!s.scan())
            return fail(QStringLiteral("the scan failed"));
        return true;
    }

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
};

} // namespace

class tst_RemoteFsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; the spies and queued signals need the service's own types
    // registered.
    void initTestCase() { registerRemoteFsMetaTypes(); }

    void mountScanDownload_matchesWhatTheLoggerWrote_data()
    {
        QTest::addColumn<QStringList>("flags");
        // This patch level lies below the one that brings compressed reads, which forces the plain
        // sector request.
        QTest::newRow("plain reads") << QStringList {"--patch-level", "4161"};
        QTest::newRow("compressed reads") << QStringList {};
        // Corrected sectors still carry right data, so the downloads must be as exact as without
        // corrections.
        QTest::newRow("compressed, corrected reads") << QStringList {"--ecc-rate", "0.2"};
    }
    void mountScanDownload_matchesWhatTheLoggerWrote()
    {
        QFETCH(QStringList, flags);
        Rig rig;
        QVERIFY2(rig.up(flags, 3), qPrintable(rig.error));
        // Makes sure that the row takes the read path it is named for; otherwise all rows could
        // pass over the same one.
        QCOMPARE(rig.logger.link->patchLevelVersion() < VantrelFirmware::CompressedReadPatchLevel,
            flags.contains("4161"));
        Service &s = rig.s;
        QVERIFY(s.scan());
        QCOMPARE(s.fs.sessionList().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const RemoteFilesystemSession &listed = *s.fs.sessionList()[i];
            // The listing runs from the newest while journal indices count up from 1, so list
            // entry 0 is session 3.
            const auto &rec = rig.journal.at(uint32_t(3 - i)); // newest first
            QCOMPARE(listed.sessionIndex(), rec.sessionIndex);
            QCOMPARE(listed.filename(), rec.name);
            QCOMPARE(listed.startAddress(), rec.startSector);
            QCOMPARE(listed.endAddress(), rec.endSector);
            // Counted in whole sectors of 528 bytes: a start of 1024 and an end of 1030 give 8
            // sectors, or 4224 bytes.
            QCOMPARE(listed.filesize(), quint64(rec.endSector - rec.startSector + 2) * 528);
            QCOMPARE(listed.dateString(), expectedDateString(rec));
            // The variant list and the shared pointer list must show the same objects in the same
            // order.
            QCOMPARE(s.fs.sessions().at(i).value<QObject *>(),
                static_cast<QObject *>(s.fs.sessionList()[i].get()));
        }
        for (const auto &e : rig.journal) {
            const QList<QVariant> done = s.download(s.session(e.first));
            QCOMPARE(done, (QList<QVariant> {true, QString()}));
            // Back to Mounted after each download, or the next one in the loop could not be
            // started the same way.
            QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
            comparePulseLog(*s.dl.pulseLog(), e.second.blocks);
        }
    }

    void historyFlags_layDownListedSessions()
    {
        Rig rig;
        // Zero sessions means that no image is written here: the logger makes the history from its
        // flags, and there is no journal to compare with.
        QVERIFY2(rig.scanned({"--sessions", "3", "--days", "7", "--seed", "5"}, 0), qPrintable(rig.error));
        Service &s = rig.s;
        QCOMPARE(s.fs.sessionList().size(), 3);
        QStringList names;
        const QRegularExpression twoDates("^[A-Z][a-z]{2} \\d\\d \\d{4}-[A-Z][a-z]{2} \\d\\d \\d{4}$");
        for (const auto &listed : s.fs.sessionList()) {
            names << listed->filename();
            QVERIFY2(twoDates.match(listed->dateString()).hasMatch(), qPrintable(listed->dateString()));
            // Eight days for a history of seven leaves a day of slack at the edge.
            QVERIFY(listed->startTime() > QDateTime::currentDateTime().addDays(-8));
            QVERIFY(listed->endTime() < QDateTime::currentDateTime());
        }
        QCOMPARE(names, (QStringList {"Session 3", "Session 2", "Session 1"}));

        // Session 1 against the image the logger saved, read sector by sector with the firmware's
        // own stepping.
        RemoteFilesystemSession *first = s.session(1);
        QVERIFY(first);
        QCOMPARE(s.download(first), (QList<QVariant> {true, QString()}));
        VirtualFlash flash;
        QVERIFY(flash.loadImage(rig.dir.filePath("flash.img")));
        FlashFilesystemWriter w(flash);
        // Mounted only to borrow nextSector(), which knows how to step from one sector to the next
        // on this flash.
        QVERIFY(w.mount());
        std::vector<QByteArray> blocks;
        QByteArray sector(528, '\0');
        for (uint32_t at = first->startAddress(); at != first->endAddress(); at = w.nextSector(at)) {
            flash.readSector(at, reinterpret_cast<uint8_t *>(sector.data()));
            // Bytes 520 to 523 hold the owner. Sectors on the way that belong to something other
            // than session 1 are passed over, and the payload is the 520 bytes before the owner.
            if (LittleEndian::readU32(reinterpret_cast<const uint8_t *>(sector.constData()) + 520) == 1)
                blocks.push_back(sector.left(520));
        }
        // Guards the comparison below, which two empty logs would also pass.
        QVERIFY(blocks.size() > 20);
        comparePulseLog(*s.dl.pulseLog(), blocks);
    }

    void cancelDuringBlockedRead_endsCancelled()
    {
        Rig rig;
        // Paced and 400 blocks long, so that the download is still running when it is cancelled.
        QVERIFY2(rig.scanned({"--pace"}, 1, 400), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy sectors(&s.fs, &RemoteFileSystem::sessionSectorDownloaded);
        QSignalSpy finished(&s.fs, &RemoteFileSystem::sessionDownloadFinished);
        QSignalSpy statuses(&s.fs, &RemoteFileSystem::statusChanged);
        LogCapture log;
        s.dl.beginDownload(s.session(2));
        QVERIFY(sectors.wait(10000));
        rig.logger.pause(); // every read now waits
        // Gives answers already on their way time to arrive, so that the worker is really blocked
        // in a read when the cancel comes.
        QTest::qWait(300);
        s.fs.cancelOperation();
        // The cancel sets Mounted at once, before the worker has reported. Its report, handled in
        // the wait below, then moves the status to Unmounted.
        QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
        rig.logger.resume();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first(), (QList<QVariant> {false, QStringLiteral("Session download cancelled")}));
        QCOMPARE(log.count(QStringLiteral("Session download error: Session download cancelled")), 1);
        QCOMPARE(s.fs.status(), RemoteFileSystem::Unmounted);
        QCOMPARE(statuses.last().first().value<RemoteFileSystem::Status>(), RemoteFileSystem::Unmounted);
        // Fewer sectors than the session has: the cancel cut the download short rather than
        // arriving after its end.
        QVERIFY(sectors.size() < int(rig.journal.at(2).blocks.size()));
        QVERIFY(!s.dl.downloading());
    }

    // An unplugged logger takes its link away mid-download: that is said, not a cancel.
    void linkDetachedMidDownload_saysTheConnectionWasLost()
    {
        Rig rig;
        QVERIFY2(rig.scanned({"--pace"}, 1, 400), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy sectors(&s.fs, &RemoteFileSystem::sessionSectorDownloaded);
        QSignalSpy finished(&s.fs, &RemoteFileSystem::sessionDownloadFinished);
        LogCapture log;
        s.dl.beginDownload(s.session(2));
        QVERIFY(sectors.wait(10000));
        s.fs.setVantrelFirmware(nullptr);
        // The signal may already have come during the call above. QSignalSpy::wait() only sees
        // signals that arrive after it starts, so the count is checked first.
        QVERIFY(finished.count() > 0 || finished.wait(10000));
        const QString lost = QStringLiteral("Session download stopped: the connection to the logger was lost");
        QCOMPARE(finished.first(), (QList<QVariant> {false, lost}));
        QCOMPARE(log.count(QStringLiteral("Session download error: ") + lost), 1);
        // Taking the link away must not be reported in the words of a user's cancel.
        QCOMPARE(log.count(QStringLiteral("Session download error: Session download cancelled")), 0);
    }

    void cancelDuringScanRead_endsWithSuccessAndStaysMounted()
    {
        // The scan's first read (the newest state record on the flash) waits on a stopped logger
        // when the user cancels; a cancelled scan is not a failed one.
        Rig rig;
        // Mounted but not scanned, so that the scan below is the first to read the flash.
        QVERIFY2(rig.up({}, 2), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy indexed(&s.fs, &RemoteFileSystem::sessionIndexingFinished);
        rig.logger.pause();
        s.fs.beginScanningSessions();
        QCOMPARE(s.fs.status(), RemoteFileSystem::BusyScanning);
        QTest::qWait(300);
        s.fs.cancelOperation();
        QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
        // The logger is still stopped here, so it was the cancel that freed the blocked read and
        // not a late answer.
        QVERIFY(indexed.wait(10000));
        QCOMPARE(indexed.first().first().toBool(), true);
        QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
        rig.logger.resume();
        // Still mounted, so the next scan lists everything.
        QVERIFY(s.scan());
        QCOMPARE(s.fs.sessionList().size(), 2);
    }

    void mountFailure_isErroredWithTheImportMessage_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("blankImage");
        QTest::addColumn<QString>("message");
        QTest::newRow("flash without filesystem")
            << QStringList {} << true << "Filesystem could not be found.";
        QTest::newRow("no flash") << QStringList {"--no-flash"} << false
                                  << "Filesystem state import failed (old version?)";
    }
    void mountFailure_isErroredWithTheImportMessage()
    {
        QFETCH(QStringList, flags);
        QFETCH(bool, blankImage);
        QFETCH(QString, message);
        Rig rig;
        // A saved flash with nothing written on it. It has to be in place before start(), which is
        // given 0 sessions and so writes no image.
        if (blankImage)
            QVERIFY(VirtualFlash().saveImage(rig.dir.filePath("flash.img")));
        QVERIFY2(rig.start(flags, 0), qPrintable(rig.error));
        LogCapture log;
        // Set directly, because Service::mount() waits for Mounted and this mount must end in
        // Errored.
        rig.s.fs.setVantrelFirmware(rig.logger.link.get());
        QCOMPARE(rig.s.fs.status(), RemoteFileSystem::BusyMounting);
        QTRY_COMPARE_WITH_TIMEOUT(rig.s.fs.status(), RemoteFileSystem::Errored, 20000);
        QCOMPARE(log.count(QStringLiteral("Mount finished false \"%1\"").arg(message)), 1);
        rig.s.fs.beginScanningSessions(); // only a mounted filesystem scans
        QCOMPARE(rig.s.fs.status(), RemoteFileSystem::Errored);
    }

    void stateRequestUnanswered_mountEndsErrored()
    {
        Rig rig;
        QVERIFY2(rig.start({}, 0), qPrintable(rig.error));
        LogCapture log;
        // Stopped after start(), which needs a working logger to get the link ready and to quieten
        // it.
        rig.logger.pause(); // the state request is sent but never answered
        rig.s.fs.setVantrelFirmware(rig.logger.link.get());
        QCOMPARE(rig.s.fs.status(), RemoteFileSystem::BusyMounting);
        // The request has to run out by itself, as nothing else ends this mount; 20 seconds is the
        // outer limit.
        QTRY_COMPARE_WITH_TIMEOUT(rig.s.fs.status(), RemoteFileSystem::Errored, 20000);
        rig.logger.resume();
        QCOMPARE(log.count(QStringLiteral(
                     "Mount finished false \"The logger did not answer the filesystem state request\"")),
            1);
    }

    void linkLostMidDownload_endsWithConnectionError()
    {
        Rig rig;
        QVERIFY2(rig.scanned({"--pace"}, 1, 400), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy sectors(&s.fs, &RemoteFileSystem::sessionSectorDownloaded);
        QSignalSpy finished(&s.dl, &SessionDownloader::sessionDownloadFinished);
        s.dl.beginDownload(s.session(2));
        QVERIFY(sectors.wait(10000));
        // Unlike pause(), this ends the process for good, so reads fail instead of only waiting.
        rig.logger.killProcess();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first(),
            (QList<QVariant> {false, QStringLiteral("Hardware/Connection error during session download")}));
        QCOMPARE(s.fs.status(), RemoteFileSystem::Unmounted);
        // 520 bytes are the payload of one sector, and at least one had arrived before the process
        // was killed.
        QVERIFY(s.dl.pulseLog()->rawData().size() >= 520); // what came before the loss stays
    }

    void secondDownload_supersedesTheFirst()
    {
        Rig rig;
        QVERIFY2(rig.scanned({"--pace"}, 1, 400), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy sectors(&s.fs, &RemoteFileSystem::sessionSectorDownloaded);
        QSignalSpy finished(&s.dl, &SessionDownloader::sessionDownloadFinished);
        s.dl.beginDownload(s.session(2)); // the long one
        QVERIFY(sectors.wait(10000));
        // Started while the long download is still running, without a cancel in between.
        s.dl.beginDownload(s.session(1));
        // The log is emptied inside the call, so nothing of the first session can end up in the
        // second.
        QVERIFY(s.dl.pulseLog()->rawData().isEmpty());
        QVERIFY(finished.wait(60000));
        // The first finish reported is already the second download's; the superseded one must not
        // report its own end as a failure.
        QCOMPARE(finished.first(), (QList<QVariant> {true, QString()}));
        QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
        comparePulseLog(*s.dl.pulseLog(), rig.journal.at(1).blocks);
        // Leaves time for a late report of the first download, which would raise the count to 2.
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
    }

    void twoScans_keepThePreviousListingAlive()
    {
        Rig rig;
        QVERIFY2(rig.scanned({}, 2), qPrintable(rig.error));
        Service &s = rig.s;
        // A weak pointer watches the object's lifetime without extending it.
        const std::weak_ptr<RemoteFilesystemSession> firstListing = s.fs.sessionList().first();
        QVERIFY(s.scan());
        QVERIFY(!firstListing.expired()); // kept as the previous listing
        // A scan builds new session objects even when the flash has not changed.
        QVERIFY(s.fs.sessionList().first().get() != firstListing.lock().get());
        s.fs.beginScanningSessions(); // a third scan releases the first listing at once
        QTRY_VERIFY(firstListing.expired());
        // Lets the third scan finish before the service is taken down.
        QTRY_COMPARE_WITH_TIMEOUT(s.fs.status(), RemoteFileSystem::Mounted, 20000);
    }

    // The log screen binds the service to the link while it is ready. A cable pulled during a
    // scan takes the link and the worker away; what that scan still reports belongs to the lost
    // mount: it neither marks the service mounted nor the scan finished, so once the logger is
    // back, the new mount is scanned and lists the sessions.
    void unpluggedWhileScanning_listsTheSessionsOnceBack()
    {
        // Declared first and so removed last, after the logger that uses the image and the cable
        // path in it.
        QTemporaryDir dir;
        const QString image = dir.filePath("flash.img");
        const Journal journal = writeImage(image, 8);
        const QString cable = dir.filePath("tty");
        SimulatedLogger logger;
        QVERIFY2(logger.start({"--flash-image", image, "--link", cable, "--replug-after", "0.5", "--pace",
                     "--stall-ms", "20"}),
            qPrintable(logger.lastError));
        VantrelFirmware *link = logger.link.get();
        logger.comm->setWatchdogIntervals(300, 5000);
        logger.comm->setSerialPort(cable); // the path the replugged cable comes back behind
        QTRY_COMPARE_WITH_TIMEOUT(link->connectionState(), VantrelFirmware::ConnectionState_Ready, 15000);

        RemoteFileSystem fs;
        // Acts only when the wanted link differs from the current one, so repeated state changes
        // neither restart a mount nor detach twice.
        auto bind = [&] {
            VantrelFirmware *wanted
                = link->connectionState() == VantrelFirmware::ConnectionState_Ready ? link : nullptr;
            if (fs.remoteQuorvex() != wanted)
                fs.setVantrelFirmware(wanted);
        };
        QObject::connect(link, &VantrelFirmware::connectionStateChanged, &fs, bind);
        // The link is already ready and will not announce it again, so the first binding is made
        // by hand.
        bind();
        QTRY_COMPARE_WITH_TIMEOUT(fs.status(), RemoteFileSystem::Mounted, 20000);

        QSignalSpy indexed(&fs, &RemoteFileSystem::sessionIndexingFinished);
        QSignalSpy sectors(link, &VantrelFirmware::recvFlashRead528Result);
        fs.beginScanningSessions();
        // Three sector answers show that the scan is in the middle of its reads when the cable
        // goes.
        QTRY_VERIFY_WITH_TIMEOUT(sectors.size() >= 3, 10000);
        QCOMPARE(fs.status(), RemoteFileSystem::BusyScanning);
        logger.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(fs.remoteQuorvex() == nullptr, 10000);
        QTest::qWait(300); // room for what the old worker still had on its way
        QCOMPARE(fs.status(), RemoteFileSystem::Unmounted);
        // The broken scan reports no end at all, neither success nor failure.
        QCOMPARE(indexed.size(), 0);

        // Nobody calls mount here: bind() sets the link again once it is ready, and that starts
        // the new mount.
        QTRY_COMPARE_WITH_TIMEOUT(fs.status(), RemoteFileSystem::Mounted, 30000);
        fs.beginScanningSessions();
        // The count is 1 only if the scan on the new mount is the one that reported.
        QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 60000);
        QCOMPARE(indexed.first().first().toBool(), true);
        QCOMPARE(fs.sessionList().size(), int(journal.size()));
        QTRY_COMPARE_WITH_TIMEOUT(fs.status(), RemoteFileSystem::Mounted, 5000);
    }

    // A session opened as soon as the list shows it, while the scan still reads the others: the
    // download waits for the scan and completes, and the scan's end does not end it.
    void downloadAskedWhileScanning_completesAfterTheScan()
    {
        Rig rig;
        // Slowed down so that the list shows a session well before the scan is over.
        QVERIFY2(rig.up({"--pace", "--stall-ms", "20"}, 3), qPrintable(rig.error));
        Service &s = rig.s;
        QSignalSpy indexed(&s.fs, &RemoteFileSystem::sessionIndexingFinished);
        s.fs.beginScanningSessions();
        QTRY_VERIFY_WITH_TIMEOUT(!s.fs.sessionList().isEmpty(), 30000);
        // If the scan were already over, the rest would pass without testing the overlap, so that
        // counts as a failure.
        QVERIFY2(indexed.isEmpty(), "the scan ended before a download could be asked for during it");
        RemoteFilesystemSession *first = s.fs.sessionList().first().get();
        // Copied now for the journal lookup at the end, so that the listed object is not needed
        // after the download.
        const uint32_t index = first->sessionIndex();
        QSignalSpy finished(&s.dl, &SessionDownloader::sessionDownloadFinished);
        s.dl.beginDownload(first);
        QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 60000);
        // As the scan ends, the waiting download takes over directly; the status goes to
        // BusyDownloading and does not rest at Mounted.
        QCOMPARE(s.fs.status(), RemoteFileSystem::BusyDownloading);
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first(), (QList<QVariant> {true, QString()}));
        comparePulseLog(*s.dl.pulseLog(), rig.journal.at(index).blocks);
        QCOMPARE(s.fs.status(), RemoteFileSystem::Mounted);
    }

    void faultyLine_everySessionStillDownloadsIdentical()
    {
        Rig rig;
        // Bytes get lost and damaged on the line, with a fixed seed for the faults. The
        // comparisons ask for identical blocks, so the link and the reader have to make up for
        // each fault instead of passing it on.
        QVERIFY2(rig.scanned({"--drop", "0.0001", "--corrupt", "0.0001", "--seed", "11"}, 3),
            qPrintable(rig.error));
        Service &s = rig.s;
        QCOMPARE(s.fs.sessionList().size(), 3);
        for (const auto &e : rig.journal) {
            QCOMPARE(s.download(s.session(e.first)), (QList<QVariant> {true, QString()}));
            comparePulseLog(*s.dl.pulseLog(), e.second.blocks);
        }
    }
};

// No GUI is needed, but the application object is: the serial link, the workers' signals and each
// wait here rely on its event loop.
QTEST_GUILESS_MAIN(tst_RemoteFsEndToEnd)
#include "tst_RemoteFsEndToEnd.moc"
