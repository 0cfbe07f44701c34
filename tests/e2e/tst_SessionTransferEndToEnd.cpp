// The session transfer workflow against the virtual logger: whichever way the workflow ends, the
// logger is read back with its sample stream on and its flash writes allowed again; a download cut
// by a lost port is reported incomplete. The desktop program closed by SIGTERM on its Device Logs
// screen is one of the ways.

#include "DownloadLedger.h"
#include "LittleEndian.h"
#include "FlashDamage.h"
#include "TransferProgress.h"
#include "PacketAssembler.h"
#include "PacketRequests.h"
#include "PacketResponses.h"
#include "SessionTransfer.h"
#include "UtilityLink.h"
#include "VirtualLoggerProcess.h"

#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using Network::TemporaryName16;

namespace {

// -1 means not answered. The tests expect 0 or 1, so a failed read can never pass for a right
// value.
struct Temporaries {
    int rawOutput = -1;
    int inhibitWrites = -1;
};

// The logger's two temporaries, asked for over the link (its answer replaces the model's copy).
Temporaries readBack(VantrelFirmware &f)
{
    // Six temporaries in one read, starting at the raw output switch, which covers the inhibit
    // switch as well. Both values then come from the same answer.
    const uint16_t id = f.sendReadTemporaries16(TemporaryName16::RawXyzOutput_Enable, 6);
    bool done = false;
    const QMetaObject::Connection c = QObject::connect(&f, &VantrelFirmware::packetFinished,
        [&](uint16_t requestId, VantrelFirmware::PacketOutcome) { done = done || requestId == id; });
    // A request that could not be sent has id 0 and is not waited for.
    const bool answered = id != 0 && QTest::qWaitFor([&done] { return done; }, 5000);
    // Disconnected on both paths, since the lambda refers to locals of this function.
    QObject::disconnect(c);
    if (!answered)
        return {};
    const QVariantList t = f.temporaries16();
    return {int(t[int(TemporaryName16::RawXyzOutput_Enable)].toUInt()),
        int(t[int(TemporaryName16::FlashLogging_InhibitStorageWrites)].toUInt())};
}

// The same, straight over the port without a link (whose connection would switch the stream on
// itself): one multi read, framed by hand.
Temporaries probe(const QString &port)
{
    // QSerialPort is used here with its blocking calls, so no event loop is needed. The port must
    // be free: whoever held it before has to be gone.
    QSerialPort serial;
    serial.setPortName(port);
    if (!serial.open(QIODevice::ReadWrite))
        return {};
    serial.setBaudRate(115200);
    const Network::OutgoingPacket request
        = Network::Requests::readVariables(uint16_t(0x7001), TemporaryName16::RawXyzOutput_Enable, 6);
    Temporaries found;
    // Called for each whole packet found in the bytes. Samples and announcements of the logger
    // pass through here too, so only the answer with this request's type and id is taken.
    Network::PacketAssembler assembler([&](const Network::PacketView &packet) {
        if (packet.type() != Network::PacketType::S2C_ReadTemporaries16Result || packet.requestId() != 0x7001)
            return;
        // The values are counted from the first variable of the answer: 0 is the raw output and 4
        // the write inhibit. An answer with fewer than five values is passed over, because
        // value(4) would not be in it.
        const auto r = Network::MultiRead16Result::read(packet);
        if (r && r->first == 0 && r->count() >= 5)
            found = {r->value(0), r->value(4)};
    });
    QElapsedTimer clock;
    clock.start();
    // Set in the past so that the first pass sends at once: 0 - (-1000) is over 500. After that
    // the request is repeated every 500 ms until an answer is found or 5 s are over.
    qint64 lastSent = -1000;
    while (found.rawOutput < 0 && clock.elapsed() < 5000) {
        if (clock.elapsed() - lastSent >= 500) { // the logger may be announcing itself: ask again
            serial.write(request.toByteArray());
            lastSent = clock.elapsed();
        }
        // Waits at most 50 ms, so the resend and the time limit are looked at often. What was read
        // may be nothing or part of a packet; the assembler is fed in either case.
        serial.waitForReadyRead(50);
        const QByteArray bytes = serial.readAll();
        assembler.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    return found;
}

// A flash image holding `sessions` sessions of `days` days each, written by a virtual logger.
bool recordHistory(const QString &image, int sessions, int days, QString *error)
{
    VirtualLoggerProcess history;
    if (!history.start({"--sessions", QString::number(sessions), "--days", QString::number(days), "--flash-image", image})) {
        *error = history.lastError();
        return false;
    }
    // The process must have ended before the image is copied, altered or given to another logger,
    // so that two programs do not work on one file.
    history.stop();
    return true;
}

} // namespace

class tst_SessionTransferEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualLoggerProcess> m_logger;
    // Declared after the logger, so it is also destroyed first if the test object goes away with
    // both set.
    std::unique_ptr<UtilityLink> m_link;

    bool connectTo(const QStringList &flags)
    {
        // The old link goes before the old logger, which the next line ends by replacing it. A
        // test can call this twice to change to another logger, provided nothing still uses the
        // old link's firmware.
        m_link.reset();
        m_logger = std::make_unique<VirtualLoggerProcess>();
        if (!m_logger->start(flags))
            return false;
        m_link = std::make_unique<UtilityLink>();
        m_link->open(m_logger->portPath());
        // False also when the logger started but the link did not get ready in time; lastError()
        // then need not say anything about it.
        return QTest::qWaitFor(
            [this] { return m_link->firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; },
            10000);
    }

    // Both conditions are needed before sessionList() is used: the scan has ended, and it ended
    // with a mounted file system. A failed mount runs into the 20 s limit.
    static bool listed(SessionTransfer &t)
    {
        return QTest::qWaitFor(
            [&t] { return t.scanFinished() && t.fileSystem()->status() == RemoteFileSystem::Mounted; }, 20000);
    }

private slots:
    void initTestCase()
    {
        // The transfer keeps the logger's download ledger in the data folder: a test one.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Runs after every test function and every table row, failed ones too, so no virtual logger
    // outlives its test. Transfers local to a test are already gone by then.
    void cleanup()
    {
        m_link.reset();
        m_logger.reset();
    }

    void everyWayOut_givesTheLoggerBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("flags");
        // Paced at the line's rate, six days take a few seconds to download; the long keep-alive
        // keeps the logger from resetting its temporaries by itself while the test runs.
        const QStringList flags {"--sessions", "1", "--days", "6", "--pace", "--keepalive", "120"};
        QTest::newRow("screen left") << "release" << flags;
        QTest::newRow("destroyed while downloading") << "destroy" << flags;
        QTest::newRow("cancelled while downloading") << "cancel" << flags;
        // One day and no pacing: here the download only has to finish, since it is the saving that
        // must fail.
        QTest::newRow("file not writable") << "saveFails" << QStringList {"--sessions", "1", "--days", "1", "--keepalive", "120"};
        QTest::newRow("program quitting while downloading") << "quit" << flags;
        // The four seconds count from the logger's start, so the cut has to fall after the listing
        // and the first five sectors but before the paced download ends.
        QTest::newRow("port lost while downloading")
            << "unplug" << flags + QStringList {"--unplug-after", "4", "--replug-after", "1"};
    }
    void everyWayOut_givesTheLoggerBack()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, flags);
        QVERIFY2(connectTo(flags), qPrintable(m_logger->lastError()));
        VantrelFirmware &f = m_link->firmware();
        // Held by pointer so that one of the ways can destroy it in the middle of a download. `t`
        // is only a reference to it and is not used after that.
        auto transfer = std::make_unique<SessionTransfer>();
        SessionTransfer &t = *transfer;
        // The spies come before setFirmware, because the quieting starts there.
        QSignalSpy quieted(&t, &SessionTransfer::loggerQuieted);
        QSignalSpy finished(&t, &SessionTransfer::downloadFinished);
        t.setFirmware(&f);
        QVERIFY(listed(t));
        QCOMPARE(quieted.count(), 1);
        QCOMPARE(quieted.first().first().toBool(), true);
        // The logger itself is quiet while its flash is read.
        Temporaries quiet = readBack(f);
        QCOMPARE(quiet.rawOutput, 0);
        QCOMPARE(quiet.inhibitWrites, 1);
        QCOMPARE(t.fileSystem()->sessionList().size(), 1);
        // The pointer is borrowed from the file system's list. After a reconnect the sessions are
        // listed anew, so the unplug way fetches the session again instead of using this one.
        RemoteFilesystemSession *session = t.fileSystem()->sessionList().first().get();

        QTemporaryDir dir;
        if (way == QLatin1String("saveFails")) {
            // A folder that cannot be made: its parent is a file.
            QFile blocker(dir.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // The download itself is accepted and runs to its end; the bad path shows only in the
            // outcome.
            QVERIFY(t.download(session, dir.filePath(QStringLiteral("file/sub/x.rlog"))));
            QVERIFY(finished.wait(20000));
            QCOMPARE(finished.first().at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_SaveFailed);
            QCOMPARE(finished.first().at(1).toInt(), -1);
            QVERIFY(finished.first().at(2).toString().startsWith(QLatin1String("Error writing log file to disk! (")));
            t.release();
        } else if (way != QLatin1String("release")) {
            QVERIFY(t.download(session, dir.filePath(QStringLiteral("x.rlog"))));
            // Five sectors prove that data is flowing, and the next check that the download has
            // not ended yet; without both, the ways below would not be tested in mid-download.
            QVERIFY(QTest::qWaitFor([&t] { return t.sectorsDone() >= 5; }, 10000));
            QVERIFY(t.downloading());
            if (way == QLatin1String("destroy")) {
                // No release() here: the destructor alone has to give the logger back.
                transfer.reset();
            } else if (way == QLatin1String("cancel")) {
                t.cancel();
                // Counts the signals rather than calling wait(), which would miss one emitted
                // inside cancel() itself.
                QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 10000));
                QCOMPARE(finished.first().at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Cancelled);
                QVERIFY(finished.first().at(3).toString().isEmpty());
                t.release();
            } else if (way == QLatin1String("quit")) {
                // The event loop ends as when the window is closed; the logger is given back
                // before it returns.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                // The timer fires as soon as the loop runs, so exec() returns almost at once. The
                // link stays usable afterwards, because the waits in readBack process events
                // themselves.
                qApp->exec();
                QVERIFY(t.released());
            } else if (way == QLatin1String("unplug")) {
                QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 10000));
                QCOMPARE(finished.first().at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Incomplete);
                const QString message = finished.first().at(2).toString();
                QVERIFY2(message.startsWith(QLatin1String("Session 1 download incomplete: the connection to the logger "
                                                          "was lost after ")),
                    qPrintable(message));
                QVERIFY(finished.first().at(3).toString().isEmpty()); // nothing saved
                // What arrived is kept beside the file, and the viewer can say how much.
                QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                    (QStringList {"x.rlog.part", "x.rlog.part.json"}));
                // A kept sector takes 520 bytes in the .part file, so 2600 bytes would be five
                // sectors. The count comes from the file's size and is later compared with what
                // the transfer says it continued from.
                const qint64 kept = QFileInfo(dir.filePath(QStringLiteral("x.rlog.part"))).size() / 520;
                QVERIFY(kept >= 5);
                // The total shown is never below the number kept, even if the transfer's own total
                // is smaller.
                QCOMPARE(t.incompleteText(),
                    QStringLiteral("Incomplete: %1 of %2 sectors")
                        .arg(kept)
                        .arg(std::max(kept, t.sectorsTotal())));
                // Back: quieted and listed again; the same session continues where it stopped.
                QVERIFY(QTest::qWaitFor([&quieted] { return quieted.count() == 2; }, 30000));
                QVERIFY(listed(t));
                quiet = readBack(f);
                QCOMPARE(quiet.rawOutput, 0);
                QCOMPARE(quiet.inhibitWrites, 1);
                finished.clear();
                // The same path as before, since the kept part is found beside the file it belongs
                // to.
                QVERIFY(t.download(
                    t.fileSystem()->sessionList().first().get(), dir.filePath(QStringLiteral("x.rlog"))));
                QCOMPARE(t.sectorsKeptAtStart(), kept);
                QVERIFY(finished.wait(60000));
                QCOMPARE(
                    finished.first().at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Saved);
                // Once the file is saved, both .part files must be gone.
                QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"x.rlog"});
                QVERIFY(t.incompleteText().isEmpty());
                t.release();
            }
        } else {
            t.release();
        }
        // Read over the link that was there all along. A new connection would switch the stream on
        // by itself and hide a transfer that had not done so.
        const Temporaries after = readBack(f);
        QCOMPARE(after.rawOutput, 1);
        QCOMPARE(after.inhibitWrites, 0);
    }

    void downloadNew_fetchesEverySessionNotSaved_andTheListShowsWhere()
    {
        QVERIFY2(connectTo({"--sessions", "3", "--days", "3", "--keepalive", "120"}),
            qPrintable(m_logger->lastError()));
        QTemporaryDir data;
        QTemporaryDir dir;
        SessionTransfer t;
        // Set before the firmware, so that the ledger in use from the first listing on is the one
        // in this test's empty folder.
        t.setLedgerFolder(data.path());
        t.setFirmware(&m_link->firmware());
        QVERIFY(listed(t));
        // A copy of the list, whose shared pointers keep the sessions valid for the checks after
        // the downloads.
        const QList<RemoteFilesystemSessionPtr> sessions = t.fileSystem()->sessionList();
        QCOMPARE(sessions.size(), 3);
        for (const RemoteFilesystemSessionPtr &s : sessions) {
            // Before a download the size is an estimate, marked with "~", and -1 stands for
            // revolutions not known yet.
            const QVariantMap marks = t.sessionMarks(s.get());
            QVERIFY(marks.value("savedAs").toString().isEmpty());
            QCOMPARE(
                marks.value("sizeText").toString(), "~" + TransferProgress::sizeText(double(s->filesize())));
            QVERIFY2(marks.value("sizeText").toString().endsWith(QLatin1String(" KiB")),
                qPrintable(marks.value("sizeText").toString()));
            QCOMPARE(marks.value("revolutions").toDouble(), -1.0);
        }

        QSignalSpy saved(&t, &SessionTransfer::newSessionSaved);
        QSignalSpy done(&t, &SessionTransfer::newSessionsFinished);
        QVERIFY(t.downloadNew(dir.path()));
        QVERIFY(t.downloadingNew());
        QVERIFY(done.wait(60000));
        QVERIFY(!t.downloadingNew());
        // The first argument lists what was saved and the second what failed.
        QCOMPARE(done.first().at(0).toStringList().size(), 3);
        QVERIFY(done.first().at(1).toStringList().isEmpty());
        QCOMPARE(done.first().at(2).toBool(), true);
        QCOMPARE(saved.count(), 3);

        // Each is marked with the file it went to, its exact size and its revolutions, from the
        // ledger the tool keeps for this logger.
        DownloadLedger toolLedger(SessionTransfer::ledgerName(m_link->firmware()), data.path());
        // A second ledger object reads the folder again, so the checks below are about what was
        // written to disk and not about what the transfer remembers.
        QVERIFY(toolLedger.load());
        for (const RemoteFilesystemSessionPtr &s : sessions) {
            const QVariantMap marks = t.sessionMarks(s.get());
            const QString path = QDir(dir.path()).absoluteFilePath(t.sessionFileName(s.get()));
            QCOMPARE(marks.value("savedAs").toString(), path);
            // The size now comes from the saved file, so the "~" is gone.
            QCOMPARE(
                marks.value("sizeText").toString(), TransferProgress::sizeText(double(QFileInfo(path).size())));
            PulseLog log;
            // The file is loaded and its pulses counted independently, to compare with the number
            // in the list.
            QVERIFY(log.load(path));
            QVERIFY(log.totalPulseCount() > 0);
            QCOMPARE(marks.value("revolutions").toDouble(), double(log.totalPulseCount()));
            QVERIFY(toolLedger.contains(SessionTransfer::ledgerKey(*s)));
        }

        // Nothing new: the next run ends at once, with nothing saved.
        done.clear();
        QVERIFY(t.downloadNew(dir.path()));
        // With nothing to fetch, the signal is emitted inside the call. It is therefore counted
        // right away; a wait() here would run into its limit.
        QCOMPARE(done.count(), 1);
        QVERIFY(done.first().at(0).toStringList().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        t.release();
    }

    void downloadNew_unplugAndReplug_continuesTheCutSessionToTheSameBytes()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("flash.img"));
        QString error;
        QVERIFY2(recordHistory(image, 2, 4, &error), qPrintable(error));
        // Each run gets its own copy with the same content, so nothing the first logger does to
        // its image can reach the second run.
        QVERIFY(QFile::copy(image, dir.filePath(QStringLiteral("reference.img"))));

        // The sessions downloaded without a cut.
        const QString reference = dir.filePath(QStringLiteral("reference"));
        {
            // The reference run has its own ledger folder. With a shared one the second run would
            // find both sessions recorded as saved and fetch nothing.
            QTemporaryDir data;
            QVERIFY2(connectTo({"--flash-image", dir.filePath(QStringLiteral("reference.img")), "--keepalive", "120"}),
                qPrintable(m_logger->lastError()));
            // Lives only in this block, so it is gone before connectTo replaces the link whose
            // firmware it uses.
            SessionTransfer t;
            t.setLedgerFolder(data.path());
            t.setFirmware(&m_link->firmware());
            QVERIFY(listed(t));
            QSignalSpy done(&t, &SessionTransfer::newSessionsFinished);
            QVERIFY(t.downloadNew(reference));
            QVERIFY(done.wait(60000));
            QCOMPARE(done.first().at(0).toStringList().size(), 2);
            t.release();
        }

        // Paced, the adapter out for a second 4 s after the logger started (a few seconds into the
        // first download): the run waits, continues the cut session from what it kept, and goes on
        // with the other. Its folder does not exist before the first save.
        QTemporaryDir data;
        QVERIFY2(connectTo({"--flash-image", image, "--pace", "--keepalive", "120", "--unplug-after", "4",
                     "--replug-after", "1"}),
            qPrintable(m_logger->lastError()));
        const QString out = dir.filePath(QStringLiteral("out"));
        SessionTransfer t;
        t.setLedgerFolder(data.path());
        t.setFirmware(&m_link->firmware());
        QVERIFY(listed(t));
        QSignalSpy failed(&t, &SessionTransfer::newSessionFailed);
        QSignalSpy finished(&t, &SessionTransfer::downloadFinished);
        QSignalSpy done(&t, &SessionTransfer::newSessionsFinished);
        QList<qint64> keptAtStart; // of each download, as it ends
        // Read inside the signal, before the next download of the run can replace the number.
        connect(&t, &SessionTransfer::downloadFinished, this, [&] { keptAtStart << t.sectorsKeptAtStart(); });
        QVERIFY(t.downloadNew(out));
        QVERIFY(done.wait(90000));
        // The cut is announced as a failure when it happens, but the final list of failures is
        // empty, because the session was completed in the same run.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Incomplete);
        QVERIFY(done.first().at(1).toStringList().isEmpty());
        QCOMPARE(done.first().at(0).toStringList().size(), 2);
        QCOMPARE(done.first().at(2).toBool(), true);
        // Continued, not started again: the download after the cut began with what was kept.
        QCOMPARE(finished.count(), 3);
        // Three downloads ended for two sessions: the one cut, the same session continued, and the
        // other one.
        QCOMPARE(finished.at(0).at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Incomplete);
        QCOMPARE(finished.at(1).at(0).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Saved);
        QCOMPARE(keptAtStart.size(), 3);
        QVERIFY2(keptAtStart[1] > 0, "the cut session was downloaded from its start again");
        // entryList sorts by name, so the two folders can be compared as lists whatever order the
        // files were saved in.
        const QStringList names = QDir(reference).entryList(QDir::Files);
        QCOMPARE(names.size(), 2);
        QCOMPARE(QDir(out).entryList(QDir::Files), names); // no .part left over
        for (const QString &name : names) {
            QFile a(QDir(reference).filePath(name));
            QFile b(QDir(out).filePath(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            // Byte for byte: a sector repeated or left out at the joint would show here even if
            // the file still loaded.
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        t.release();
    }

    void downloadNew_oneBadSession_theOthersAreSavedAndItIsNotRecorded()
    {
        QTemporaryDir data;
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("flash.img"));
        QString error;
        QVERIFY2(recordHistory(image, 3, 2, &error), qPrintable(error));
        // The image is changed after the recording logger has stopped and before the next one
        // starts from it.
        QVERIFY(putSessionEndInReservedBlock(image, 2));
        QVERIFY2(connectTo({"--flash-image", image, "--keepalive", "120"}), qPrintable(m_logger->lastError()));
        const QString out = dir.filePath(QStringLiteral("out"));
        SessionTransfer t;
        t.setLedgerFolder(data.path());
        t.setFirmware(&m_link->firmware());
        QVERIFY(listed(t));
        QSignalSpy failed(&t, &SessionTransfer::newSessionFailed);
        QSignalSpy done(&t, &SessionTransfer::newSessionsFinished);
        QVERIFY(t.downloadNew(out));
        QVERIFY(done.wait(60000));
        // Session 2 is named with its cause, and sessions 3 and 1 (newest first) are saved.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toUInt(), 2u);
        QCOMPARE(failed.first().at(1).value<SessionTransfer::Outcome>(), SessionTransfer::Outcome_Failed);
        const QStringList failures = done.first().at(1).toStringList();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith(QLatin1String("session 2: Session end (sector ")), qPrintable(failures.first()));
        QCOMPARE(done.first().at(0).toStringList().size(), 2);
        // True although one session failed, so this flag cannot be read as "everything was saved";
        // the failures are in the second argument.
        QCOMPARE(done.first().at(2).toBool(), true);
        // Sorted by name, so session 1 stands before session 3 although 3 was fetched first.
        QCOMPARE(QDir(out).entryList(QDir::Files),
            (QStringList {"Virtual_logger_0001_Session 1.rlog", "Virtual_logger_0003_Session 3.rlog"}));
        // Not recorded as saved: the list does not mark it, and the next run tries it, and only it.
        for (const RemoteFilesystemSessionPtr &s : t.fileSystem()->sessionList())
            QCOMPARE(t.sessionMarks(s.get()).value("savedAs").toString().isEmpty(), s->sessionIndex() == 2);
        // The next run needs a finished listing again, so this waits for one in case the list was
        // renewed.
        QVERIFY(listed(t));
        failed.clear();
        done.clear();
        QVERIFY(t.downloadNew(out));
        QVERIFY(done.wait(60000));
        // The same session fails again and nothing is saved, which shows that the other two were
        // skipped as already recorded.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toUInt(), 2u);
        QVERIFY(done.first().at(0).toStringList().isEmpty());
        t.release();
    }

    void desktopProgram_terminatedOnDeviceLogs_givesTheLoggerBack()
    {
        QTemporaryDir home;
        // Started without connectTo, because the port must be left to the program; m_link stays
        // empty in this test.
        m_logger = std::make_unique<VirtualLoggerProcess>();
        QVERIFY2(m_logger->start({"--sessions", "2", "--days", "2", "--keepalive", "120"}),
            qPrintable(m_logger->lastError()));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each variable gets a folder named after it in lower case, such as xdg_data_home, and the
        // run log's path below depends on that. HOME is replaced just after by the temporary
        // folder itself.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name).toLower()));
        env.insert(QStringLiteral("HOME"), home.path());
        // Together these let the program show its screen without a display or a graphics driver.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        // The path is a macro that has to be a string literal, set by the build; without it this
        // source does not compile.
        program.start(QStringLiteral(VANTREL_UTILITY_PATH),
            {QStringLiteral("--port"), m_logger->portPath(), QStringLiteral("--screen"), QStringLiteral("logs")});
        QVERIFY(program.waitForStarted(10000));
        // On the screen, with the logger's sessions listed: the run log says so.
        const QString runLog = home.filePath(QStringLiteral("xdg_data_home/Kestrune/Vantrel Utility/runlog.txt"));
        // Opens the file anew on each try. While the program has not created it yet, the answer is
        // simply false and the wait goes on.
        const auto logHas = [&runLog](const char *text) {
            QFile file(runLog);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        };
        QVERIFY2(QTest::qWaitFor([&] { return logHas("Mount finished true"); }, 30000), qPrintable(runLog));
        QTest::qWait(300);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(15000));
        // A process killed by the signal would be reported as CrashExit. NormalExit therefore
        // means that the program caught SIGTERM and left by its own way out.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Asked only after the program has ended and freed the port, and by probe() because a link
        // would switch the stream on itself. The long keep-alive keeps the logger from putting the
        // values back on its own first.
        const Temporaries after = probe(m_logger->portPath());
        QCOMPARE(after.rawOutput, 1);
        QCOMPARE(after.inhibitWrites, 0);
    }
};

// A QCoreApplication is enough even for the last test, as the desktop program runs in a process of
// its own.
QTEST_GUILESS_MAIN(tst_SessionTransferEndToEnd)
#include "tst_SessionTransferEndToEnd.moc"
