/*
 * Drives SerialComm through its setters, against a path that cannot be opened or a
 * pseudo-terminal, and checks what comes out as signals, log lines and port state. An open starts
 * with the signal slaveDestroyCreateInBackground, which carries the port to be closed, the
 * location, the baud rate and the parity, so a spy on it counts the jobs and shows what each was
 * asked to do. Results reach the test through the event loop: the QTRY macros wait for something
 * to happen, and a plain qWait followed by a count shows that nothing more did. Where a test must
 * act in the middle of an open, a RecordingCheck holds the worker inside the port check until
 * release().
 */
#include "LogCapture.h"
#include "PtyPair.h"
#include "SerialComm.h"
#include "SerialCommTestSupport.h"

#include <QPointer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The directory does not exist either, so the open fails. Tests that need to tell two attempts
// apart append "-a" and "-b".
const QString MissingPort = QStringLiteral("/nonexistent/vantrel-port");

// A spied port argument may name a port that no longer exists: look at the pointer only.
bool holdsPort(const QVariant &argument)
{
    // The variant must hold a port pointer. constData() points at that stored pointer, so one
    // dereference yields the address without touching the port, whereas value<QxSerialPort *>()
    // may go through qobject_cast and read an object already destroyed.
    return *static_cast<QxSerialPort *const *>(argument.constData()) != nullptr;
}

QString failureText(const QString &location)
{
    return QStringLiteral("Failure opening serial port: \"%1\"").arg(location);
}

// The threads on which a port was closed and destroyed.
struct DestructionWatch {
    // Atomic because the worker thread writes them while the test's thread polls. Null means it
    // has not happened yet.
    std::atomic<QThread *> closedOn {nullptr};
    std::atomic<QThread *> thread {nullptr};

    // The lambdas keep a pointer to this watch, so it must outlive the port or at least its last
    // signal.
    void watch(QxSerialPort *port)
    {
        // A direct connection runs the lambda in the thread that emits, so currentThread() is the
        // thread doing the closing.
        QObject::connect(
            port, &QIODevice::aboutToClose, port, [this] { closedOn.store(QThread::currentThread()); },
            Qt::DirectConnection);
        // destroyed() comes from the QObject destructor, when the port can still serve as context.
        // A queued call would be discarded together with its receiver and never record anything.
        QObject::connect(
            port, &QObject::destroyed, port, [this] { thread.store(QThread::currentThread()); },
            Qt::DirectConnection);
    }
};

} // namespace

// Qt Test calls the private slots in the order declared, initTestCase() first. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row. The tests
// build their own SerialComm and do not depend on one another, only on the type names registered
// at the start.
class tst_SerialComm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults_nothingOpensWithoutName();
    void aliasTypeNames_resolveToPortTypes();
    void parametersInOnePass_causeOneJobWithFinalValues();
    void failedOpen_reportsLocationWithoutPrefix_data();
    void failedOpen_reportsLocationWithoutPrefix();
    void failedOpen_isRetriedOnReopenSchedule();
    void parameterChangeDuringOpen_staleErrorsIgnored();
    void portCheckReplacedDuringOpen_runningJobKeepsItsCheck();
    void reinitDuringOpen_staleResultClosedAndOneNewJob_data();
    void reinitDuringOpen_staleResultClosedAndOneNewJob();
    void adoptedPort_movesWithOwnershipBetweenThreads();
    void emptyName_leavesOpenPortOfferedAndIdle();
    void silentPort_isReopenedAndOfferedAnew();
    void arrivingData_keepsPortOpen();
    void rtsUnsupported_loggedOncePortKept();
    void vanishedDevice_endsPortOnceAndReopens();
    void portError_isLoggedAndReopensPerKind_data();
    void portError_isLoggedAndReopensPerKind();
    void destruction_waitsForWorkerAndClosesPorts_data();
    void destruction_waitsForWorkerAndClosesPorts();
};

void tst_SerialComm::initTestCase()
{
    // Has to come before the tests: the alias test looks the names up as strings, and handleError
    // is later invoked with an argument identified by its type name.
    registerSerialTypeNames();
}

void tst_SerialComm::defaults_nothingOpensWithoutName()
{
    SerialComm comm;
    QCOMPARE(comm.serialPort(), QString());
    QCOMPARE(comm.baud(), 115200);
    QCOMPARE(comm.parity(), QxSerialPort::NoParity);
    QCOMPARE(comm.assertRts(), false);
    QCOMPARE(comm.opening(), false);
    QCOMPARE(comm.reopenIntervalMs(), 5000);
    QCOMPARE(comm.silenceIntervalMs(), 5000);

    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    QSignalSpy rts(&comm, &SerialComm::assertRtsChanged);
    comm.setAssertRts(true); // stored only: no port, no re-open
    comm.reinit();
    // Runs the event loop, so a job that was merely deferred by reinit() would show up in the
    // count.
    QTest::qWait(50);
    QCOMPARE(jobs.count(), 0);
    QCOMPARE(rts.count(), 1);
    QCOMPARE(comm.ioDevice(), nullptr);
    QCOMPARE(comm.serialPortObject(), nullptr);
}

void tst_SerialComm::aliasTypeNames_resolveToPortTypes()
{
    // Meta-object data keeps type names as they are spelled in the source. The alias spelling must
    // therefore lead to the same type id as the QSerialPort one, or lookups by name would fail.
    QCOMPARE(QMetaType::type("QxSerialPort*"), qMetaTypeId<QSerialPort *>());
    QCOMPARE(QMetaType::type("QxSerialPort::Parity"), qMetaTypeId<QSerialPort::Parity>());
    QCOMPARE(QMetaType::type("QxSerialPort::SerialPortError"), qMetaTypeId<QSerialPort::SerialPortError>());

    // The UI writes enumerators as numbers; the property takes them.
    SerialComm comm;
    const QMetaProperty parity = comm.metaObject()->property(comm.metaObject()->indexOfProperty("parity"));
    QCOMPARE(parity.userType(), qMetaTypeId<QSerialPort::Parity>());
    QVERIFY(parity.isEnumType()); // so the UI reads a number, comparable with QxSerialPort.EvenParity
    // setProperty() returns false if the number cannot be converted to the property's enum type.
    QVERIFY(comm.setProperty("parity", static_cast<int>(QxSerialPort::EvenParity)));
    QCOMPARE(comm.parity(), QxSerialPort::EvenParity);
}

void tst_SerialComm::parametersInOnePass_causeOneJobWithFinalValues()
{
    RecordingCheck check;
    SerialComm comm;
    comm.setPortCheck(check.hook());
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    QSignalSpy baudChanged(&comm, &SerialComm::baudChanged);
    QSignalSpy opening(&comm, &SerialComm::openingChanged);
    LogCapture log;

    // The calls up to the QTRY below do not return to the event loop, so they fall into one pass.
    // A job started straight from the first setter would still carry 115200 baud and no parity.
    comm.setSerialPort(MissingPort);
    comm.setBaud(9600);
    comm.setParity(QxSerialPort::EvenParity);
    comm.setBaud(19200);
    comm.setBaud(19200); // unchanged: nothing

    QTRY_COMPARE(comm.lastError(), failureText(MissingPort));
    // Time for a surplus job to appear. The default reopen interval of 5000 ms keeps the regular
    // retry out of the count.
    QTest::qWait(100);
    QCOMPARE(jobs.count(), 1);
    const QList<QVariant> job = jobs.at(0);
    QCOMPARE(job.at(0).value<SerialComm *>(), &comm);
    // Nothing has been opened before, so the first job has no old port to close.
    QVERIFY(!holdsPort(job.at(1)));
    QCOMPARE(job.at(2).toString(), MissingPort);
    QCOMPARE(job.at(3).toInt(), 19200);
    QCOMPARE(job.at(4).value<QxSerialPort::Parity>(), QxSerialPort::EvenParity);
    // 115200 to 9600 and 9600 to 19200 are the two changes; the repeated 19200 adds none.
    QCOMPARE(baudChanged.count(), 2);
    QCOMPARE(check.names(), QStringList({MissingPort}));
    QCOMPARE(opening.count(), 2);
    QCOMPARE(opening.at(0).at(0).toBool(), true);
    QCOMPARE(opening.at(1).at(0).toBool(), false);
    QVERIFY(!comm.lastPortError().isEmpty());
    QCOMPARE(log.count(QStringLiteral("SerialComm error: ") + failureText(MissingPort)), 1);
}

void tst_SerialComm::failedOpen_reportsLocationWithoutPrefix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    QTest::newRow("path") << MissingPort << MissingPort;
    QTest::newRow("syspath prefix") << QStringLiteral("syspath://") + MissingPort << MissingPort;
}

void tst_SerialComm::failedOpen_reportsLocationWithoutPrefix()
{
    QFETCH(QString, name);
    QFETCH(QString, location);

    RecordingCheck check;
    SerialComm comm;
    comm.setPortCheck(check.hook());
    QSignalSpy portError(&comm, &SerialComm::lastPortErrorChanged);
    comm.setSerialPort(name);

    QTRY_COMPARE(comm.lastError(), failureText(location));
    QCOMPARE(portError.count(), 1);
    QVERIFY(!comm.lastPortError().isEmpty());
    QCOMPARE(check.names(), QStringList({location}));
    QCOMPARE(comm.ioDevice(), nullptr);
    QCOMPARE(comm.opening(), false);
}

void tst_SerialComm::failedOpen_isRetriedOnReopenSchedule()
{
    SerialComm comm;
    comm.setWatchdogIntervals(100, 5000);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    QSignalSpy lastError(&comm, &SerialComm::lastErrorChanged);
    LogCapture log;
    comm.setSerialPort(MissingPort);

    // The first attempt plus three retries at 100 ms. Later failures carry the same text, which is
    // what the two counts below rely on.
    QTRY_VERIFY_WITH_TIMEOUT(jobs.count() >= 4, 5000);
    // The same failure each time: one change, one log line.
    QCOMPARE(lastError.count(), 1);
    QCOMPARE(log.count(QStringLiteral("SerialComm error:")), 1);

    // Clearing the name ends the retries.
    comm.setSerialPort(QString());
    // Lets a job that was already under way finish before the count is taken; the 300 ms after it
    // cover three reopen intervals.
    QTest::qWait(50);
    const int settled = jobs.count();
    QTest::qWait(300);
    QCOMPARE(jobs.count(), settled);
}

void tst_SerialComm::parameterChangeDuringOpen_staleErrorsIgnored()
{
    RecordingCheck check(1);
    SerialComm comm;
    comm.setPortCheck(check.hook());
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    QSignalSpy lastError(&comm, &SerialComm::lastErrorChanged);
    QSignalSpy lastPortError(&comm, &SerialComm::lastPortErrorChanged);

    // Different names make the error text tell which attempt it came from.
    const QString first = MissingPort + QStringLiteral("-a");
    const QString second = MissingPort + QStringLiteral("-b");
    comm.setSerialPort(first);
    // Wait until the worker is really inside the check. Changing the name earlier could merge both
    // names into one job, and there would be no stale result to ignore.
    QTRY_VERIFY(check.entered.available() > 0);
    comm.setSerialPort(second);
    comm.reinit(); // already pending: no further job
    QTest::qWait(50);
    QCOMPARE(jobs.count(), 1); // the new parameters wait for the running job
    check.release();

    QTRY_COMPARE(comm.lastError(), failureText(second));
    QCOMPARE(jobs.count(), 2);
    QCOMPARE(jobs.at(1).at(2).toString(), second);
    // One change, from empty straight to the second location's text. A count of 2 would mean the
    // outdated failure had been shown in between.
    QCOMPARE(lastError.count(), 1); // the first attempt's failure never showed
    QCOMPARE(lastPortError.count(), 1);
    QCOMPARE(check.names(), QStringList({first, second}));
}

void tst_SerialComm::portCheckReplacedDuringOpen_runningJobKeepsItsCheck()
{
    // The worker is inside the first check while the owner's thread replaces it; the running job
    // must keep calling its own copy (ThreadSanitizer sees any shared access) and the next job
    // takes the new one.
    RecordingCheck first(1);
    RecordingCheck second;
    SerialComm comm;
    comm.setPortCheck(first.hook());
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);

    const QString a = MissingPort + QStringLiteral("-a");
    const QString b = MissingPort + QStringLiteral("-b");
    comm.setSerialPort(a);
    QTRY_VERIFY(first.entered.available() > 0);
    comm.setPortCheck(second.hook());
    comm.setSerialPort(b);
    // Gives the new name a chance to start a job too early; the job count at the end would reveal
    // it.
    QTest::qWait(20);
    QVERIFY(!first.finished.load()); // still held: the replacement happened during the call
    first.release();

    QTRY_COMPARE(comm.lastError(), failureText(b));
    QCOMPARE(jobs.count(), 2);
    // Each check saw one location: the held job stayed with the first, the job after it used the
    // second.
    QCOMPARE(first.names(), QStringList({a}));
    QCOMPARE(second.names(), QStringList({b}));
    QVERIFY(first.finished.load());
}

void tst_SerialComm::reinitDuringOpen_staleResultClosedAndOneNewJob_data()
{
    QTest::addColumn<bool>("byTimer");
    QTest::newRow("reinit calls") << false;
    // The reopen timer runs while a job is in progress and fires when the job takes longer.
    QTest::newRow("reopen timer") << true;
}

void tst_SerialComm::reinitDuringOpen_staleResultClosedAndOneNewJob()
{
    QFETCH(bool, byTimer);
    PtyPair pty;
    // The slave path can be opened, so the outdated result is an open port that someone has to
    // close, not just an error to drop.
    QVERIFY(pty.isValid());

    RecordingCheck check(1);
    SerialComm comm;
    comm.setPortCheck(check.hook());
    // In the timer row the interval is 100 ms and the job is held for 400 ms, so the timer comes
    // due during the open. In the other row 5000 ms keeps it out of the way.
    comm.setWatchdogIntervals(byTimer ? 100 : 5000, 5000);
    OfferRecorder offers(comm);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);

    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY(check.entered.available() > 0);
    if (byTimer) {
        QTest::qWait(400);
    } else {
        // Two requests in one pass and a third after the event loop has run: all three must end in
        // a single follow-up job.
        comm.reinit();
        comm.reinit();
        QTest::qWait(20);
        comm.reinit();
    }
    QCOMPARE(jobs.count(), 1);
    // Must precede release(): with 100 ms still set, the timer could come due during the second
    // open and cause a third job.
    comm.setWatchdogIntervals(5000, 5000); // the next job may take its time
    check.release();

    QTRY_VERIFY(comm.ioDevice());
    QTest::qWait(200);
    QCOMPARE(jobs.count(), 2);
    QVERIFY(holdsPort(jobs.at(1).at(1))); // the stale port went back to be closed
    QCOMPARE(offers.offers(), 1); // and was never offered
    QVERIFY(comm.serialPortObject()->isOpen());
}

void tst_SerialComm::adoptedPort_movesWithOwnershipBetweenThreads()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialComm comm;
    comm.setBaud(57600);
    comm.setParity(QxSerialPort::OddParity);

    // A consumer that attaches when the device appears still hears about earlier bytes.
    std::unique_ptr<QSignalSpy> consumerReadyRead;
    // Attaches inside the ioDeviceChanged handler, the earliest moment a consumer can know the
    // device. The null test keeps the first spy until it is reset.
    connect(&comm, &SerialComm::ioDeviceChanged, this, [&] {
        if (comm.ioDevice() && !consumerReadyRead)
            consumerReadyRead = std::make_unique<QSignalSpy>(comm.ioDevice(), &QIODevice::readyRead);
    });

    const QString name = QStringLiteral("syspath://") + pty.slavePath();
    comm.setSerialPort(name);
    QTRY_VERIFY(comm.ioDevice());

    QxSerialPort *port = comm.serialPortObject();
    QCOMPARE(static_cast<QIODevice *>(port), comm.ioDevice());
    QCOMPARE(port->thread(), QThread::currentThread());
    // moveToThread() refuses an object that has a parent, so a port handed between threads must
    // have none.
    QCOMPARE(port->parent(), nullptr);
    // Without explicit C++ ownership, the QML engine may garbage-collect a parentless object that
    // an invokable method returned to it.
    QCOMPARE(QQmlEngine::objectOwnership(port), QQmlEngine::CppOwnership);
    // The name as it was set, prefix included, although the device is opened by the bare path.
    QCOMPARE(port->property("originalPortName").toString(), name);
    QVERIFY(port->isOpen());
    QCOMPARE(port->openMode(), QIODevice::ReadWrite);
    QCOMPARE(port->baudRate(), 57600);
    QCOMPARE(port->parity(), QxSerialPort::OddParity);
    QCOMPARE(port->flowControl(), QxSerialPort::NoFlowControl);
    // Read from the terminal itself, so it shows that the rate reached the line and not just the
    // port object.
    QCOMPARE(pty.speed(), speed_t(B57600));
    QVERIFY(consumerReadyRead);
    // The pseudo-terminal has sent nothing yet, so this one readyRead was raised after the offer
    // without new bytes.
    QCOMPARE(consumerReadyRead->count(), 1);
    QCOMPARE(comm.lastError(), QString());

    // Bytes flow both ways.
    QVERIFY(pty.write("ping"));
    QTRY_COMPARE(port->bytesAvailable(), qint64(4));
    QCOMPARE(port->readAll(), QByteArray("ping"));
    port->write("pong");
    QVERIFY(port->flush());
    QCOMPARE(pty.read(4, 2000), QByteArray("pong"));

    // Re-opening hands the old port back to the worker, which closes and destroys it there.
    DestructionWatch watch;
    watch.watch(port);
    // The old port is about to go; an empty pointer also lets the lambda above attach to the next
    // device.
    consumerReadyRead.reset();
    comm.reinit();
    // From here on port may dangle, so only the watch is consulted.
    QTRY_VERIFY(watch.thread.load());
    QVERIFY(watch.thread.load() != QThread::currentThread());
    QCOMPARE(watch.closedOn.load(), watch.thread.load());
    QTRY_VERIFY(comm.ioDevice());
    QCOMPARE(comm.serialPortObject()->thread(), QThread::currentThread());
}

void tst_SerialComm::emptyName_leavesOpenPortOfferedAndIdle()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialComm comm;
    comm.setWatchdogIntervals(100, 100);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY(comm.ioDevice());
    QIODevice *port = comm.ioDevice();
    // Sampled, not assumed to be 1: at 100 ms intervals another job may already have run.
    const int before = jobs.count();

    comm.setSerialPort(QString());
    QTest::qWait(400); // several silence intervals
    QCOMPARE(comm.ioDevice(), port);
    QVERIFY(port->isOpen());
    QCOMPARE(jobs.count(), before);
}

void tst_SerialComm::silentPort_isReopenedAndOfferedAnew()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialComm comm;
    // A short silence interval with a long reopen interval leaves the silence watchdog as the
    // cause of the re-opens.
    comm.setWatchdogIntervals(5000, 200);
    OfferRecorder offers(comm);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setSerialPort(pty.slavePath());

    // The first offer plus two re-opens. Between three offers the device must have vanished twice.
    QTRY_VERIFY_WITH_TIMEOUT(offers.offers() >= 3, 5000);
    QVERIFY(offers.vanishes() >= 2); // consumers see the device go and come back
    QVERIFY(jobs.count() >= 3);
    // Starts at 1 because the first job has no previous port.
    for (int i = 1; i < jobs.count(); ++i)
        QVERIFY(holdsPort(jobs.at(i).at(1))); // each time the previous port is closed
}

void tst_SerialComm::arrivingData_keepsPortOpen()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialComm comm;
    comm.setWatchdogIntervals(5000, 500);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY(comm.ioDevice());
    QIODevice *port = comm.ioDevice();

    QTimer device;
    connect(&device, &QTimer::timeout, this, [&] { pty.write("x"); });
    // One byte every 50 ms against a silence limit of 500 ms. The 1000 ms run spans two limits, so
    // a watchdog that ignored data would have re-opened.
    device.start(50);
    QTest::qWait(1000);
    device.stop();
    QCOMPARE(jobs.count(), 1);
    QCOMPARE(comm.ioDevice(), port);

    // Once the bytes stop, the silence watchdog re-opens.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 2, 3000);
}

void tst_SerialComm::rtsUnsupported_loggedOncePortKept()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    LogCapture log;
    SerialComm comm;
    OfferRecorder offers(comm);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    QSignalSpy portError(&comm, &SerialComm::lastPortErrorChanged);
    // Set before the open, so the unsupported request is already made while the port is being
    // taken over. A pseudo-terminal has no RTS line.
    comm.setAssertRts(true);
    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY(comm.ioDevice());
    QIODevice *port = comm.ioDevice();

    const QString note
        = QStringLiteral("Serial port operation unsupported, port kept [port:") + pty.slavePath();
    QCOMPARE(log.count(note), 1);
    comm.setAssertRts(false);
    comm.setAssertRts(true);
    comm.setAssertRts(false);
    QTest::qWait(200);
    QCOMPARE(log.count(note), 1);
    QCOMPARE(log.count(QStringLiteral("Serial port error")), 0);
    QCOMPARE(comm.ioDevice(), port);
    QVERIFY(port->isOpen());
    QCOMPARE(jobs.count(), 1);
    QCOMPARE(portError.count(), 0);

    // A re-open of the same port does not repeat it.
    // (Counted by offers: the new port may reuse the old one's address.)
    comm.reinit();
    QTRY_COMPARE(offers.offers(), 2);
    QVERIFY(comm.ioDevice());
    QCOMPARE(jobs.count(), 2);
    QCOMPARE(log.count(note), 1);
}

void tst_SerialComm::vanishedDevice_endsPortOnceAndReopens()
{
    QTemporaryDir dir;
    // The link keeps the configured name constant while the device behind it is exchanged.
    const QString link = dir.filePath(QStringLiteral("logger"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(first->isValid());
    QVERIFY(QFile::link(first->slavePath(), link));

    SerialComm comm;
    // One second leaves room to check that no second job has started yet and to swap the link
    // before the re-open.
    comm.setWatchdogIntervals(1000, 5000);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setSerialPort(link);
    QTRY_VERIFY(comm.ioDevice());
    DestructionWatch watch;
    watch.watch(comm.serialPortObject());

    LogCapture log;
    first->closeMaster();
    QTRY_COMPARE(comm.ioDevice(), nullptr);
    QTRY_VERIFY(watch.thread.load());
    QVERIFY(watch.thread.load() != QThread::currentThread());
    QCOMPARE(log.count(QStringLiteral("Serial port error")), 1);
    // Together with the total above: one line in all, and it names ReadError.
    QCOMPARE(log.count(QStringLiteral("Serial port error ReadError")), 1);
    QVERIFY(!comm.lastPortError().isEmpty());
    QCOMPARE(jobs.count(), 1);

    // A new device appears at the same place and is picked up by the scheduled re-open.
    PtyPair second;
    QVERIFY(second.isValid());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.slavePath(), link));
    QTRY_VERIFY(comm.ioDevice());
    // At least 2, because a re-open that comes before the link is replaced fails and needs another
    // one.
    QVERIFY(jobs.count() >= 2);
    QCOMPARE(log.count(QStringLiteral("Serial port error")), 1);
    QVERIFY(second.write("ok"));
    QTRY_COMPARE(comm.ioDevice()->bytesAvailable(), qint64(2));
}

void tst_SerialComm::portError_isLoggedAndReopensPerKind_data()
{
    QTest::addColumn<QxSerialPort::SerialPortError>("error");
    QTest::addColumn<bool>("logged"); // "Serial port error" line, lastPortError taken from the port
    QTest::addColumn<bool>("droppedAtOnce");
    QTest::addColumn<bool>("reopened");
    // The columns separate three outcomes. A write error, for example, is logged and leads to a
    // re-open, but the port stays offered until then; a resource error takes the device away
    // immediately.
    QTest::newRow("no error") << QxSerialPort::NoError << false << false << false;
    QTest::newRow("write error: kept until the reopen") << QxSerialPort::WriteError << true << false << true;
    QTest::newRow("timeout: kept until the reopen") << QxSerialPort::TimeoutError << true << false << true;
    QTest::newRow("resource error: let go at once") << QxSerialPort::ResourceError << true << true << true;
    QTest::newRow("unsupported operation: kept")
        << QxSerialPort::UnsupportedOperationError << false << false << false;
}

void tst_SerialComm::portError_isLoggedAndReopensPerKind()
{
    QFETCH(QxSerialPort::SerialPortError, error);
    QFETCH(bool, logged);
    QFETCH(bool, droppedAtOnce);
    QFETCH(bool, reopened);
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialComm comm;
    comm.setWatchdogIntervals(300, 5000);
    OfferRecorder offers(comm);
    QSignalSpy jobs(&comm, &SerialComm::slaveDestroyCreateInBackground);
    comm.setSerialPort(pty.slavePath());
    QTRY_VERIFY(comm.ioDevice());
    // Taken before the error is raised, since a resource error lets the port go and there would be
    // nothing left to ask.
    const QString portText = comm.serialPortObject()->errorString();
    QCOMPARE(comm.lastPortError(), QString());

    LogCapture log;
    // As the port itself reports it.
    QVERIFY(QMetaObject::invokeMethod(&comm, "handleError", Q_ARG(QxSerialPort::SerialPortError, error)));
    // WriteError, for example, gives "Serial port error WriteError".
    const QString line = QStringLiteral("Serial port error ")
        + QMetaEnum::fromType<QxSerialPort::SerialPortError>().valueToKey(error);
    QCOMPARE(log.count(QStringLiteral("Serial port error")), logged ? 1 : 0);
    QCOMPARE(log.count(line), logged ? 1 : 0);
    QCOMPARE(comm.lastPortError(), logged ? portText : QString());
    QCOMPARE(comm.ioDevice() == nullptr, droppedAtOnce);

    if (reopened) {
        QTRY_COMPARE(offers.offers(), 2);
        QCOMPARE(jobs.count(), 2);
    } else {
        QTest::qWait(600); // two reopen intervals
        QCOMPARE(jobs.count(), 1);
        QCOMPARE(offers.offers(), 1);
        QVERIFY(comm.ioDevice() && comm.ioDevice()->isOpen());
    }
}

void tst_SerialComm::destruction_waitsForWorkerAndClosesPorts_data()
{
    QTest::addColumn<bool>("jobRunning");
    QTest::newRow("job running") << true;
    QTest::newRow("port offered") << false;
}

void tst_SerialComm::destruction_waitsForWorkerAndClosesPorts()
{
    QFETCH(bool, jobRunning);
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Establishes the starting state, so that the same test at the end says something about the
    // ports opened in between.
    QVERIFY(pty.slaveClosed());

    // No release() follows: this thread will be blocked in the destructor, so the held call has to
    // end by itself.
    RecordingCheck check(jobRunning ? 1 : 0, 300);
    auto comm = std::make_unique<SerialComm>();
    comm->setPortCheck(check.hook());
    comm->setSerialPort(pty.slavePath());
    if (jobRunning) {
        QTRY_VERIFY(check.entered.available() > 0);
    } else {
        QTRY_VERIFY(comm->ioDevice());
        QVERIFY(!pty.slaveClosed());
    }

    comm.reset();
    if (jobRunning)
        QVERIFY(check.finished.load()); // the destructor waited for the job
    // Carries out deleteLater() calls pending in this thread, in case a port was let go that way
    // and still holds the device open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(pty.slaveClosed()); // no port of it stays open
}

QTEST_GUILESS_MAIN(tst_SerialComm)
#include "tst_SerialComm.moc"
