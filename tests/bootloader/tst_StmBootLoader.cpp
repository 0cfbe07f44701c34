/*
 * Runs StmBootLoader against a modelled STM32 bootloader and checks the exact frames it writes,
 * the flash contents it leaves and the signals it raises. Rig joins the two ends: a write by the
 * engine reaches the model at once, while the answer arrives as readyRead on a later event-loop
 * turn, so a test has to let the loop run before anything advances. The usual order is to wait for
 * the ready state, clear the recorded writes, attach spies, begin an operation and wait for
 * operationFinished. Faults are injected on the peer or its model: silence, held answers, NACKs
 * and corrupted reads.
 */
#include "BootloaderMetaTypes.h"
#include "Stm32PeerDevice.h"
#include "StmBootLoader.h"

#include <QtTest>

#include <memory>

namespace {

using Model = Stm32BootloaderModel;

// fromHex() skips characters that are not hex digits, so frames may be written with spaces between
// their bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The term i >> 8 makes each 256-byte block differ from its neighbour by one in every byte, so
// blocks written to the wrong address are noticed. Different seeds tell two images apart.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// The offset counts from the start of flash, not from address 0, and the range must lie within the
// modelled flash because it is not checked. The result is a copy, so it does not follow later
// writes to the model.
QByteArray flashAt(const Model &model, int offset, int size)
{
    return QByteArray(reinterpret_cast<const char *>(model.flash().data()) + offset, size);
}

// Builds the data frame of Write Memory: the count minus one, the data, then the XOR of all of
// these. The count byte is fixed at 0xFF, so the block must hold exactly 256 bytes. The sum starts
// at 0xFF because it includes the count: for 256 zero bytes the checksum is 0xFF and the frame has
// 258 bytes.
QByteArray writeDataFrame(const QByteArray &block)
{
    char sum = char(0xFF);
    for (char c : block)
        sum ^= c;
    return QByteArray(1, char(0xFF)) + block + QByteArray(1, sum);
}

// Lists one value for each accepted transaction of the given command, in log order. The callback
// selects the value: true takes the address, false the count. Refused transactions are left out,
// so retries after a NACK do not appear.
std::vector<uint32_t> transactions(
    const Model &model, uint8_t command, bool field(const Model::Transaction &))
{
    std::vector<uint32_t> out;
    for (const auto &t : model.transactions()) {
        if (t.command == command && t.accepted)
            out.push_back(field(t) ? t.address : t.count);
    }
    return out;
}

// For Extended Erase the address field of a transaction holds the page number, not a flash
// address.
std::vector<uint32_t> addresses(const Model &model, uint8_t command)
{
    return transactions(model, command, [](const Model::Transaction &) { return true; });
}

// The engine on a line to a modelled bootloader.
struct Rig {
    // Declared before the engine, so it is destroyed after it and the engine never outlives its
    // device here.
    Stm32PeerDevice peer;
    StmBootLoader engine;

    // Attaching starts the synchronisation, but no answer can arrive until a test runs the event
    // loop.
    Rig() { engine.setIoDevice(&peer); }

    // Runs the event loop until the engine is ready and returns false when the time is up. It is
    // also needed after an operation, since the engine synchronises again before it takes the next
    // request.
    bool waitReady(int ms = 3000)
    {
        return QTest::qWaitFor([this] { return engine.state() == StmBootLoader::State_Ready; }, ms);
    }
    // The frames written, without the keep-alive probes that idle time may add.
    QList<QByteArray> frames() const
    {
        QList<QByteArray> out;
        for (const QByteArray &w : peer.writes()) {
            if (w != hex("7f7f"))
                out << w;
        }
        return out;
    }
};

} // namespace

class tst_StmBootLoader : public QObject {
    Q_OBJECT
private slots:
    // The spies store signal arguments as QVariant; registration lets State and Error be taken out
    // of them again.
    void initTestCase() { registerBootloaderMetaTypes(); }

    void attach_syncsAndGets_reachesReady()
    {
        Rig rig;
        QSignalSpy states(&rig.engine, &StmBootLoader::stateChanged);
        // The constructor of Rig has already moved the engine to Connecting, before the spy
        // existed, so the only change recorded below is the one to Ready.
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Connecting);
        QTest::ignoreMessage(QtDebugMsg, "StmBootLoader device version: 1");
        QTest::ignoreMessage(QtDebugMsg, "StmBootLoader device commands: 0x00 0x01 0x02 0x11 0x21 0x31 0x44");
        QVERIFY(rig.waitReady());
        // First the synchronisation byte, then Get: command 00 with its complement ff.
        QCOMPARE(rig.peer.writes().mid(0, 2), (QList<QByteArray> {hex("7f"), hex("00ff")}));
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.at(0).at(0).value<StmBootLoader::State>(), StmBootLoader::State_Ready);

        // Idle: the keep-alive probe goes out as one write and its NACK keeps the engine ready.
        QTRY_VERIFY_WITH_TIMEOUT(rig.peer.countWrites(hex("7f7f")) >= 2, 2000);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Ready);
        QCOMPARE(states.count(), 1);
    }

    void program_twoBlocks_exactFrames()
    {
        Rig rig;
        QVERIFY(rig.waitReady());
        const QByteArray image = pattern(512);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.peer.clearWrites();
        // The second argument limits verification mismatches; 0 means no limit.
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, image);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Busy);
        // Waiting after the call cannot miss the signal here, as finishing needs answers that
        // arrive only while the loop runs.
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_None);
        QCOMPARE(rig.engine.operationError(), StmBootLoader::Error_None);
        QCOMPARE(rig.engine.operationErrorString(), QString());
        QCOMPARE(rig.engine.operationProgress(), 1.0f);

        // The last block first, each frame in one write; then the re-synchronisation.
        const QList<QByteArray> expected {
            hex("44bb"),
            hex("00 00 00 00 00"), // erase page 0
            hex("31ce"),
            hex("08 00 01 00 09"),
            writeDataFrame(image.mid(256)), // write 0x08000100
            hex("11ee"),
            hex("08 00 01 00 09"),
            hex("ff00"), // read it back
            hex("31ce"),
            hex("08 00 00 00 08"),
            writeDataFrame(image.left(256)), // write 0x08000000
            hex("11ee"),
            hex("08 00 00 00 08"),
            hex("ff00"), // read it back
            hex("7f"),
            hex("7f"),
        };
        // Only the leading sixteen frames are compared; what follows the two synchronisation bytes
        // is left open. In an address frame the last byte is the XOR of the four before it, so 08
        // 00 01 00 gives 09. In ff00 the first byte asks for 256 bytes as count minus one, and the
        // second is its complement. Since the block at 0x08000000 is written last, a run cut short
        // before that leaves the start of flash erased.
        QCOMPARE(rig.frames().mid(0, expected.size()), expected);
        QCOMPARE(flashAt(rig.peer.model(), 0, 512), image);
        QVERIFY(rig.waitReady());
    }

    void program_erasesPagesThenWritesFromTheEnd_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<std::vector<uint32_t>>("pages");
        QTest::addColumn<std::vector<uint32_t>>("blocks");
        // Padding fills whole 256-byte blocks, while erasing works on pages of 2048 bytes: 1000
        // bytes become four blocks on a single page.
        QTest::newRow("1000 bytes: padded to 1024, page 0 only")
            << 1000 << std::vector<uint32_t> {0}
            << std::vector<uint32_t> {0x08000300, 0x08000200, 0x08000100, 0x08000000};
        std::vector<uint32_t> blocks;
        // Lists only the eight blocks of the last page, 0x08001f00 down to 0x08001800. That is
        // enough to prove the order, and the test compares just as many writes as are listed.
        for (uint32_t a = 0x08000000 + 8192 - 256; a >= 0x08000000 + 6144; a -= 256)
            blocks.push_back(a);
        QTest::newRow("8 KB: pages 0 to 3") << 8192 << std::vector<uint32_t> {0, 1, 2, 3} << blocks;
    }
    void program_erasesPagesThenWritesFromTheEnd()
    {
        QFETCH(int, size);
        QFETCH(std::vector<uint32_t>, pages);
        QFETCH(std::vector<uint32_t>, blocks);
        Rig rig;
        // Flash that was in use before: everything must be erased to take the image.
        const QByteArray old(4 * 2048 + 2048, '\x5a');
        // Covers one page more than the largest image. Without old contents, a missing erase would
        // go unnoticed on blank flash.
        rig.peer.model().setFlashContents(
            0, reinterpret_cast<const uint8_t *>(old.constData()), size_t(old.size()));
        QVERIFY(rig.waitReady());
        // Drops what the synchronisation logged, so the log holds the operation alone.
        rig.peer.model().clearTransactions();
        rig.peer.clearWrites();
        const QByteArray image = pattern(size, 3);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, image);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_None);

        // Every erase comes before the first write, one page per command.
        const auto &log = rig.peer.model().transactions();
        std::vector<uint32_t> erased;
        // The size of the log stands for no write seen yet. Once a write is found, firstWrite is
        // fixed and any later erase fails the check in the loop.
        size_t firstWrite = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].command == Model::ExtendedErase) {
                QVERIFY(i < firstWrite);
                QCOMPARE(log[i].count, 1u);
                erased.push_back(log[i].address);
            } else if (log[i].command == Model::WriteMemory && firstWrite == log.size()) {
                firstWrite = i;
            }
        }
        QCOMPARE(erased, pages);
        const std::vector<uint32_t> written = addresses(rig.peer.model(), Model::WriteMemory);
        // Only the beginning is compared, as the 8 KB row lists a quarter of its 32 blocks.
        QCOMPARE(std::vector<uint32_t>(written.begin(), written.begin() + int(blocks.size())), blocks);
        // Each block is read back once and in the order of writing, which holds only because no
        // fault is injected here.
        QCOMPARE(addresses(rig.peer.model(), Model::ReadMemory), written);

        // Rounds up to whole blocks: (1000 + 255) / 256 is 4, so 1024 bytes. The 24 bytes after
        // the image must read 0xFF.
        const int padded = (size + 255) / 256 * 256;
        QCOMPARE(flashAt(rig.peer.model(), 0, padded), image + QByteArray(padded - size, char(0xFF)));
        // The rest of the last erased page must be blank and not hold the old 0x5a bytes. For 1000
        // bytes that is 1024 to 2047; for 8192 bytes nothing is left to check.
        QCOMPARE(flashAt(rig.peer.model(), padded, 2048 * int(pages.size()) - padded),
            QByteArray(2048 * int(pages.size()) - padded, char(0xFF)));
        // The erase frame for the last page: count minus one as 00 00, page number 00 03, then the
        // XOR 03.
        if (size == 8192)
            QCOMPARE(rig.peer.countWrites(hex("00 00 00 03 03")), 1);
    }

    void program_sizeLimits_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<StmBootLoader::Error>("error");
        QTest::addColumn<QString>("text");
        // The largest image covers 1008 blocks on 126 pages.
        QTest::newRow("258048 bytes: ends at 0x0803F000") << 258048 << StmBootLoader::Error_None << QString();
        QTest::newRow("258049 bytes: padded to 258304")
            << 258049 << StmBootLoader::Error_Protocol << QStringLiteral("Bad end flash address");
        QTest::newRow("empty") << 0 << StmBootLoader::Error_Protocol
                               << QStringLiteral("Zero size flash program");
    }
    void program_sizeLimits()
    {
        QFETCH(int, size);
        QFETCH(StmBootLoader::Error, error);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        const QByteArray image = pattern(size, 5);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        QSignalSpy errorSpy(&rig.engine, &StmBootLoader::operationErrorChanged);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, image);
        // A refused size may finish inside beginOperation() itself. wait() sees only signals
        // raised after it is called, so the count is looked at first; the long limit is for the
        // largest image.
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), error);
        // One change signal is expected in each row, also when the result is Error_None.
        QCOMPARE(errorSpy.count(), 1);
        QCOMPARE(rig.engine.operationError(), error);
        QCOMPARE(rig.engine.operationErrorString(), text);
        // Progress ends at 1 after a failure too, so it says that the operation is over, not that
        // it succeeded.
        QCOMPARE(rig.engine.operationProgress(), 1.0f);
        if (error == StmBootLoader::Error_None) {
            QCOMPARE(flashAt(rig.peer.model(), 0, size), image);
            QCOMPARE(rig.peer.countWrites(hex("44bb")), 126);
        } else {
            // A bad size has to be found before the first erase command, so the old firmware is
            // still in flash.
            QCOMPARE(rig.peer.countWrites(hex("44bb")), 0);
        }
        // Re-synchronised and ready for the next attempt either way.
        QVERIFY(rig.waitReady());
    }

    void verifyMismatches_redoBlockUntilLimit_data()
    {
        QTest::addColumn<int>("corruptions");
        QTest::addColumn<uint32_t>("limit");
        QTest::addColumn<StmBootLoader::Error>("error");
        QTest::addColumn<int>("writeCommands");
        // Three bad reads cause three repeats, so the good fourth write is the last one. With a
        // fourth bad read the limit is reached and the count of writes is the same, but the
        // operation fails.
        QTest::newRow("three mismatches, limit 4") << 3 << 4u << StmBootLoader::Error_None << 4;
        QTest::newRow("fourth mismatch, limit 4") << 4 << 4u << StmBootLoader::Error_Checksum << 4;
        QTest::newRow("limit 0 never gives up") << 7 << 0u << StmBootLoader::Error_None << 8;
    }
    void verifyMismatches_redoBlockUntilLimit()
    {
        QFETCH(int, corruptions);
        QFETCH(uint32_t, limit);
        QFETCH(StmBootLoader::Error, error);
        QFETCH(int, writeCommands);
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        rig.peer.model().corruptReads(corruptions);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        // The number of mismatches that really occur: all of them without a limit, otherwise no
        // more than the limit. For the three rows this gives 3, 4 and 7, and each prints one
        // message.
        const int mismatches = qMin<int>(corruptions, limit ? int(limit) : corruptions);
        for (int i = 0; i < mismatches; ++i)
            QTest::ignoreMessage(QtDebugMsg, "Verify failed");
        // A single block, so each write counted below belongs to the same address.
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, limit, pattern(256));
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), error);
        QCOMPARE(rig.engine.operationErrorString(),
            error == StmBootLoader::Error_None ? QString()
                                               : QStringLiteral("Too many verification failures"));
        QCOMPARE(rig.peer.countWrites(hex("31ce")), writeCommands);
        // A mismatch repeats the write as well as the read, so both commands are sent equally
        // often.
        QCOMPARE(rig.peer.countWrites(hex("11ee")), writeCommands);
    }

    void verifyOnly_readsWithoutWriting_data()
    {
        QTest::addColumn<bool>("flashHoldsImage");
        QTest::addColumn<StmBootLoader::Error>("error");
        QTest::addColumn<int>("reads");
        // 2048 bytes make eight blocks, each read once.
        QTest::newRow("matching flash") << true << StmBootLoader::Error_None << 8;
        // Without writing there is nothing to repeat but the read, so the first block is read
        // three times until the limit ends the operation.
        QTest::newRow("blank flash, limit 3") << false << StmBootLoader::Error_Checksum << 3;
    }
    void verifyOnly_readsWithoutWriting()
    {
        QFETCH(bool, flashHoldsImage);
        QFETCH(StmBootLoader::Error, error);
        QFETCH(int, reads);
        const QByteArray image = pattern(2048, 9);
        Rig rig;
        // The image is placed straight into the model, so the engine has to find it there without
        // programming it.
        if (flashHoldsImage)
            rig.peer.model().setFlashContents(0, reinterpret_cast<const uint8_t *>(image.constData()), 2048);
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        QSignalSpy progress(&rig.engine, &StmBootLoader::operationProgressChanged);
        rig.engine.beginOperation(StmBootLoader::VerifyOnly, 3, image);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), error);
        QCOMPARE(rig.peer.countWrites(hex("11ee")), reads);
        QCOMPARE(rig.peer.countWrites(hex("31ce")), 0);
        QCOMPARE(rig.peer.countWrites(hex("44bb")), 0);
        if (flashHoldsImage) {
            // Verify-only progress is the verified share alone: 1/8 after the first block.
            QCOMPARE(progress.at(0).at(0).toFloat(), 0.125f);
        }
    }

    // A NACK to a command is a transmission failure and the command is sent again, until the tenth.
    void nackedCommand_isRetried_tenthFailureEnds_data()
    {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<int>("nacks");
        QTest::addColumn<StmBootLoader::Error>("error");
        QTest::addColumn<int>("commands");
        // 512 bytes: one page to erase, two blocks to write and read back.
        QTest::newRow("Write Memory: nine NACKs are retried")
            << int(Model::WriteMemory) << 9 << StmBootLoader::Error_None << 9 + 2;
        QTest::newRow("Write Memory: the tenth is not")
            << int(Model::WriteMemory) << 10 << StmBootLoader::Error_Protocol << 10;
        QTest::newRow("Extended Erase: nine NACKs are retried")
            << int(Model::ExtendedErase) << 9 << StmBootLoader::Error_None << 9 + 1;
        QTest::newRow("Extended Erase: the tenth is not")
            << int(Model::ExtendedErase) << 10 << StmBootLoader::Error_Protocol << 10;
        QTest::newRow("Read Memory: nine NACKs are retried")
            << int(Model::ReadMemory) << 9 << StmBootLoader::Error_None << 9 + 2;
        QTest::newRow("Read Memory: the tenth is not")
            << int(Model::ReadMemory) << 10 << StmBootLoader::Error_Protocol << 10;
    }
    // Loads the model with a number of refusals for one command and counts how often the engine
    // sends it. For Write Memory nine refused commands plus one accepted command for each of the
    // two blocks make 11; ten refusals end the operation before any is accepted.
    void nackedCommand_isRetried_tenthFailureEnds()
    {
        QFETCH(int, opcode);
        QFETCH(int, nacks);
        QFETCH(StmBootLoader::Error, error);
        QFETCH(int, commands);
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        rig.peer.model().nackCommands(uint8_t(opcode), nacks);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(512));
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), error);
        QCOMPARE(rig.engine.operationErrorString(),
            error == StmBootLoader::Error_None ? QString()
                                               : QStringLiteral("BootLoader communication error"));
        // A command goes out as the opcode and its complement, so 0x31 gives 31 ce.
        const QByteArray command = QByteArray(1, char(opcode)) + char(opcode ^ 0xFF);
        QCOMPARE(rig.peer.countWrites(command), commands);
        if (error == StmBootLoader::Error_None)
            QCOMPARE(flashAt(rig.peer.model(), 0, 512), pattern(512));
        // The engine must get ready again after a failed operation as well, without being attached
        // anew.
        QVERIFY(rig.waitReady());
    }

    // The failure count starts again after every 2048 verified bytes, not only per operation.
    void failureCount_isZeroedEvery2048VerifiedBytes_data()
    {
        QTest::addColumn<int>("blocksBeforeSecondBurst");
        QTest::addColumn<StmBootLoader::Error>("error");
        QTest::newRow("5 + 5 NACKs across a 2 KB boundary") << 8 << StmBootLoader::Error_None;
        QTest::newRow("5 + 5 NACKs within 2 KB") << 1 << StmBootLoader::Error_Protocol;
    }
    void failureCount_isZeroedEvery2048VerifiedBytes()
    {
        QFETCH(int, blocksBeforeSecondBurst);
        QFETCH(StmBootLoader::Error, error);
        Rig rig;
        QVERIFY(rig.waitReady());
        // The first burst meets the first write commands. Five failures stay below the ten that
        // end an operation, so the outcome depends on whether they are still counted when the
        // second burst comes.
        rig.peer.model().nackCommands(Model::WriteMemory, 5);
        // 4096 bytes: progress is 0.03 after erasing plus 0.97/16 per verified block.
        const float trigger = 0.03f + 0.97f * float(blocksBeforeSecondBurst) / 16.0f;
        // Lets the listener load the second burst once only, although progress goes on rising past
        // the trigger.
        bool armed = true;
        connect(&rig.engine, &StmBootLoader::operationProgressChanged, &rig.engine, [&](float p) {
            // The tolerance absorbs float rounding. One block moves progress by about 0.06, so
            // 0.0001 cannot make it fire a block early. The triggers are 0.515 after eight blocks
            // and about 0.091 after one.
            if (armed && p >= trigger - 1e-4f) {
                armed = false;
                rig.peer.model().nackCommands(Model::WriteMemory, 5);
            }
        });
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(4096));
        QVERIFY(finished.wait(3000));
        // Without this check the first row would also pass if the second burst had never been
        // loaded.
        QVERIFY(!armed);
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), error);
    }

    void silentPeer_timeoutsRetryThenEndInCommunicationError()
    {
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        // The line is cut after the engine is ready and before the operation begins, so the very
        // first command stays unanswered.
        rig.peer.setSilent(true);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(256));
        // Allows for ten timeouts in a row plus a margin.
        QVERIFY(finished.wait(10 * StmBootLoader::TimeoutMs + 3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_Protocol);
        QCOMPARE(rig.engine.operationErrorString(), QStringLiteral("BootLoader communication error"));
        // Nine timeouts resent the command; the tenth raised the error instead.
        QCOMPARE(rig.peer.countWrites(hex("44bb")), 10);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Connecting);

        // The line comes back: the synchronisation byte is repeated until answered.
        rig.peer.setSilent(false);
        QVERIFY(rig.waitReady(2000));
    }

    void idlePeerSilent_missedProbesEndInCommunicationError()
    {
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.setSilent(true);
        rig.peer.clearWrites();
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        // operationFinished is raised although no operation was begun, so a listener must be ready
        // for it while the engine is idle.
        QVERIFY(finished.wait(11 * StmBootLoader::TimeoutMs + 3000));
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_Protocol);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Connecting);
        // The first probe, then one per timeout until the tenth missed answer.
        QCOMPARE(rig.peer.countWrites(hex("7f7f")), 11);
    }

    void requestWhileProbing_runsWhenTheProbeIsAnswered_data()
    {
        QTest::addColumn<bool>("go");
        QTest::newRow("operation") << false;
        QTest::newRow("go") << true;
    }
    // A request made while a probe is unanswered is kept and not refused: nothing is written and
    // the state stays Ready until the answer is in. Then the request must be the very next frame.
    void requestWhileProbing_runsWhenTheProbeIsAnswered()
    {
        QFETCH(bool, go);
        Rig rig;
        QVERIFY(rig.waitReady());
        // Holding keeps the probe's answer back, so the engine stays in the waiting state for as
        // long as the request takes.
        rig.peer.setHolding(true);
        rig.peer.clearWrites();
        QTRY_COMPARE_WITH_TIMEOUT(rig.peer.countWrites(hex("7f7f")), 1, 2000);

        if (go)
            rig.engine.sendGo();
        else
            rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(300));
        // The one write is the probe itself; a request sent now would mix with its answer.
        QCOMPARE(rig.peer.writes().size(), 1);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Ready);

        QSignalSpy deviceSpy(&rig.engine, &StmBootLoader::ioDeviceChanged);
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.peer.release();
        QTRY_VERIFY_WITH_TIMEOUT(rig.peer.writes().size() >= 2, 1000);
        // Go is one frame made of command 21, its complement de, the address 08000000 and the
        // address checksum 08. An operation starts with its first erase command.
        QCOMPARE(rig.peer.writes().at(1), go ? hex("21de 08000000 08") : hex("44bb"));
        if (go) {
            // Go raises no operationFinished to wait for here; its end shows in the engine giving
            // up the device.
            QTRY_COMPARE_WITH_TIMEOUT(deviceSpy.count(), 1, 1000);
            QCOMPARE(rig.peer.model().startAddress(), Model::FlashBase);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 3000);
            QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_None);
            QCOMPARE(flashAt(rig.peer.model(), 0, 300), pattern(300));
        }
    }

    void sendGo_oneFrame_thenReleasesDevice()
    {
        Rig rig;
        QVERIFY(rig.waitReady());
        rig.peer.clearWrites();
        QSignalSpy deviceSpy(&rig.engine, &StmBootLoader::ioDeviceChanged);
        QSignalSpy states(&rig.engine, &StmBootLoader::stateChanged);
        rig.engine.sendGo();
        // Checked before the loop runs, so the frame has to leave within sendGo() and not on a
        // later turn.
        QCOMPARE(rig.frames(), QList<QByteArray> {hex("21de 08000000 08")});
        QCOMPARE(rig.engine.state(), StmBootLoader::State_Busy);

        QTRY_COMPARE_WITH_TIMEOUT(deviceSpy.count(), 1, 1000);
        QCOMPARE(rig.engine.ioDevice(), nullptr);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_NoDevice);
        QCOMPARE(states.last().at(0).value<StmBootLoader::State>(), StmBootLoader::State_NoDevice);
        QVERIFY(rig.peer.model().started());
        // Nothing more goes out once the firmware has the line, not even on a timer.
        QTest::qWait(StmBootLoader::TimeoutMs + 100);
        // Counts all writes and not frames(), so that a keep-alive probe would be noticed too.
        QCOMPARE(rig.peer.writes().size(), 1);
    }

    // Requests made while connecting or busy are dropped with a message and are not made up for
    // later, unlike those made during a probe. The caller has to wait for the ready state and ask
    // again.
    void requestsWhileNotIdle_areIgnored()
    {
        Rig rig;
        QTest::ignoreMessage(QtDebugMsg, "StmBootLoader::eraseAndFlash() while not idle!");
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(256)); // still connecting
        QTest::ignoreMessage(QtDebugMsg, "StmBootLoader::sendGo() while not idle!");
        rig.engine.sendGo();
        QVERIFY(rig.waitReady());

        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(1024));
        QTest::ignoreMessage(QtDebugMsg, "StmBootLoader::eraseAndFlash() while not idle!");
        // Seed 1 gives other bytes, so the comparison below would fail if this image had replaced
        // or followed the first.
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(256, 1)); // busy
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(flashAt(rig.peer.model(), 0, 1024), pattern(1024));
        // The Go asked for while connecting must not be sent once the engine is ready.
        QCOMPARE(rig.peer.countWrites(hex("21de 08000000 08")), 0);
    }

    void progress_erasingIsThreePercent_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<float>("afterErase");
        QTest::newRow("4096 bytes") << 4096 << 0.03f;
        // The single page reaches past the 1024-byte image; erasing still counts as 3%.
        QTest::newRow("1000 bytes") << 1000 << 0.03f;
    }
    void progress_erasingIsThreePercent()
    {
        QFETCH(int, size);
        QFETCH(float, afterErase);
        Rig rig;
        QVERIFY(rig.waitReady());
        QList<float> values;
        QList<size_t> writesSeen;
        // Runs directly inside the engine's signal, so each progress value is paired with the
        // number of writes the model had accepted at that moment.
        connect(&rig.engine, &StmBootLoader::operationProgressChanged, &rig.engine, [&](float p) {
            values << p;
            writesSeen << addresses(rig.peer.model(), Model::WriteMemory).size();
        });
        rig.peer.model().clearTransactions();
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(size));
        QVERIFY(finished.wait(3000));

        // One value is due per erased page and one per verified block: 2 + 16 for 4096 bytes, 1 +
        // 4 for 1000 bytes.
        const int pages = (size + 2047) / 2048;
        const int blocks = (size + 255) / 256;
        QCOMPARE(values.size(), pages + blocks);
        QCOMPARE(values.at(pages - 1), afterErase);
        // Progress reaches the end of the erase share before anything is written.
        QCOMPARE(writesSeen.at(pages - 1), size_t(0));
        // The blocks share the remaining 97 percent equally. With four blocks the first ends at
        // 0.03 + 0.2425 = 0.2725.
        QCOMPARE(values.at(pages), 0.03f + 0.97f / float(blocks));
        // Strictly rising, so no value may be sent twice, not even at the end.
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values.at(i) > values.at(i - 1));
        QCOMPARE(values.last(), 1.0f);
    }

    // The stage and its bytes as the screen shows them: every erased page, then every written and
    // read-back block, of the padded image; none once finished. Verifying alone has its own stage.
    void stages_countThePaddedImage_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("steps");
        // 4500 bytes are padded to 18 blocks, 4608 bytes. Three pages are erased, but the third
        // step is capped at the padded size and shows 4608 instead of 6144. The last step leaves
        // the stage while the byte count keeps its final value.
        QTest::newRow("erase, write, verify 4500 bytes") << int(StmBootLoader::EraseProgramVerify) << 4500
                                                         << QStringList {"E0", "E2048", "E4096", "E4608", "W0",
                                                                "W256", "W512", "W768", "W1024", "W1280",
                                                                "W1536", "W1792", "W2048", "W2304", "W2560",
                                                                "W2816", "W3072", "W3328", "W3584", "W3840",
                                                                "W4096", "W4352", "W4608", "N4608"};
        QTest::newRow("verify 600 bytes")
            << int(StmBootLoader::VerifyOnly) << 600 << QStringList {"V0", "V256", "V512", "V768", "N768"};
    }
    void stages_countThePaddedImage()
    {
        QFETCH(int, operation);
        QFETCH(int, size);
        QFETCH(QStringList, steps);
        Rig rig;
        QVERIFY(rig.waitReady());
        // Verifying needs matching flash, so the image is programmed first. The second wait
        // matters because a request made during the new synchronisation would be dropped.
        if (operation == StmBootLoader::VerifyOnly) {
            QSignalSpy programmed(&rig.engine, &StmBootLoader::operationFinished);
            rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(size));
            QVERIFY(programmed.wait(3000));
            QVERIFY(rig.waitReady());
        }
        QStringList seen;
        // Indexed by the numeric value of the stage, so the letters must keep the order of the
        // enum: none, erasing, writing, verifying.
        const char letters[] = {'N', 'E', 'W', 'V'};
        // Connected after the preparatory programming, so its steps are not recorded.
        connect(&rig.engine, &StmBootLoader::operationStepChanged, &rig.engine, [&] {
            seen << QStringLiteral("%1%2")
                        .arg(QLatin1Char(letters[rig.engine.operationStage()]))
                        .arg(rig.engine.operationBytesDone());
        });
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        rig.engine.beginOperation(StmBootLoader::Operation(operation), 4, pattern(size));
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().first().value<StmBootLoader::Error>(), StmBootLoader::Error_None);
        QCOMPARE(seen, steps);
        QCOMPARE(rig.engine.operationBytesTotal(), (size + 255) / 256 * 256);
    }

    void deviceLostDuringOperation_finishesWithError_data()
    {
        QTest::addColumn<bool>("fromListener");
        QTest::newRow("port lost between replies") << false;
        QTest::newRow("detached by a progress listener") << true;
    }
    // Losing the device has to end a running operation with exactly one operationFinished, whether
    // the loss comes from outside or from a slot called by the engine itself. In the second case
    // the engine continues after its own signal with the device gone and must not go on with the
    // next block.
    void deviceLostDuringOperation_finishesWithError()
    {
        QFETCH(bool, fromListener);
        Rig rig;
        QVERIFY(rig.waitReady());
        QSignalSpy finished(&rig.engine, &StmBootLoader::operationFinished);
        bool cut = false;
        connect(&rig.engine, &StmBootLoader::operationProgressChanged, &rig.engine, [&](float p) {
            // 8192 bytes make 32 blocks, so progress passes 0.1 with the third verified block
            // (about 0.121), well after erasing and well before the end. The flag is set before
            // detaching, because setIoDevice() may raise progress again and call this listener a
            // second time.
            if (cut || p < 0.1f)
                return;
            cut = true;
            if (fromListener)
                rig.engine.setIoDevice(nullptr);
            else
                rig.peer.setHolding(true); // the answers stop coming for now
        });
        rig.engine.beginOperation(StmBootLoader::EraseProgramVerify, 4, pattern(8192));
        QTRY_VERIFY_WITH_TIMEOUT(cut, 2000);
        // Detaching in the listener has already finished the operation. In the other row the
        // engine is still waiting for a held answer, and the next line ends it; for the first case
        // that line must add nothing.
        QCOMPARE(finished.count(), fromListener ? 1 : 0);
        rig.engine.setIoDevice(nullptr);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<StmBootLoader::Error>(), StmBootLoader::Error_Protocol);
        QCOMPARE(rig.engine.operationErrorString(), QStringLiteral("BootLoader communication error"));
        QCOMPARE(rig.engine.state(), StmBootLoader::State_NoDevice);

        // Detached, the engine stays quiet and raises nothing more, even when late answers arrive.
        rig.peer.clearWrites();
        rig.peer.release();
        // Longer than one timeout, so a timer left running would have fired by then.
        QTest::qWait(StmBootLoader::TimeoutMs + 150);
        QCOMPARE(rig.peer.writes().size(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.engine.state(), StmBootLoader::State_NoDevice);
    }

    // A device that is not open is treated as no device: the engine keeps a null pointer and does
    // not start synchronising. ioDeviceChanged is still raised once, although the pointer was null
    // before.
    void closedDevice_countsAsNone()
    {
        Stm32PeerDevice peer;
        peer.close();
        StmBootLoader engine;
        QSignalSpy deviceSpy(&engine, &StmBootLoader::ioDeviceChanged);
        engine.setIoDevice(&peer);
        QCOMPARE(deviceSpy.count(), 1);
        QCOMPARE(engine.ioDevice(), nullptr);
        QCOMPARE(engine.state(), StmBootLoader::State_NoDevice);
    }

    void deviceDestroyed_detaches()
    {
        // Owned here and not by a Rig, so that it can be destroyed while the engine is still
        // attached.
        auto peer = std::make_unique<Stm32PeerDevice>();
        StmBootLoader engine;
        engine.setIoDevice(peer.get());
        QVERIFY(QTest::qWaitFor([&] { return engine.state() == StmBootLoader::State_Ready; }, 3000));
        peer.reset();
        // Checked without running the event loop, so the engine has to detach during the
        // destruction itself.
        QCOMPARE(engine.ioDevice(), nullptr);
        QCOMPARE(engine.state(), StmBootLoader::State_NoDevice);
        QTest::qWait(StmBootLoader::TimeoutMs + 100); // no timer touches the vanished device
        QCOMPARE(engine.state(), StmBootLoader::State_NoDevice);
    }
};

// A core application is enough, but one is required: answers and timeouts are delivered by its
// event loop.
QTEST_GUILESS_MAIN(tst_StmBootLoader)
#include "tst_StmBootLoader.moc"
