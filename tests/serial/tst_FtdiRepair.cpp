/*
 * Exercises the repair that zeroes the latency bytes of an FTDI adapter's ConfigData and then
 * reloads the driver, and checks the log lines it leaves. Most tests build a fresh in-memory
 * platform, fill its registry and device list, run one of the repair functions or the port
 * checker, and compare the platform's record with the expected one. The elevated second process is
 * played by a callback that works on the same platform, so a whole repair runs inside one test.
 * The Linux tests use a temporary folder as a fake sys and dev tree, and the last one checks how
 * the library path is built.
 */
#include "FtdiRepair.h"
#include "LinuxFtdiPlatform.h"
#include "LogCapture.h"
#include "MemoryFtdiPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Instance = QStringLiteral("VID_0403+PID_6015+DK0AB1CDA");
const QString OtherInstance = QStringLiteral("VID_0403+PID_6001+A50285BI");

// ConfigData as the driver writes it by default: bytes 2 and 3 (latency) not zero.
QByteArray unfixedConfig()
{
    // 18 bytes, of which bytes 2 and 3 are 10 and 27 (hex). Either one being nonzero is enough to
    // make the value count as needing the fix.
    return QByteArray::fromHex("3f3f10270000881300000000000000000000");
}

QByteArray fixedConfig()
{
    // Derived from the unfixed value so that comparing against it also proves the other 16 bytes
    // were left alone: 3f3f1027... becomes 3f3f0000....
    QByteArray data = unfixedConfig();
    data[2] = 0;
    data[3] = 0;
    return data;
}

// The elevated copy: what the program does when started with "fixftdi <base64>".
std::function<int(const QString &)> elevatedCopyOf(MemoryFtdiPlatform &platform)
{
    // The platform is captured by reference and must outlive the returned function. Storing the
    // function in that same platform's elevatedChild meets this.
    return [&platform](const QString &parameters) {
        const QStringList args = parameters.split(QLatin1Char(' '));
        // Base64 text contains no spaces, so a well-formed request splits into exactly two parts.
        // Anything else ends with status 1 before the registry is touched.
        if (args.size() != 2 || args.at(0) != QLatin1String("fixftdi"))
            return 1;
        const QString key = QString::fromUtf8(QByteArray::fromBase64(args.at(1).toLatin1()));
        // Turns the success flag into a process exit status, where 0 means success.
        return applyFtdiFix(platform, key) ? 0 : 1;
    };
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Tests share no state, because each builds its own
// platform and log capture.
class tst_FtdiRepair : public QObject {
    Q_OBJECT

private slots:
    void unknownPort_logsNothingAndStartsNothing();
    void alreadyConfigured_logsAndStartsNothing();
    void configuredFirstAdapter_secondWithSameNameIsFixed();
    void unreadablePortName_adapterSkipped_data();
    void unreadablePortName_adapterSkipped();
    void declinedPrompt_isNotAskedAgain();
    void elevatedCopy_fixesValueAndLogsSuccess();
    void elevatedCopyFails_noSuccessLine();
    void applyFix_badKey_failsWithLog_data();
    void applyFix_badKey_failsWithLog();
    void applyFix_withoutD2xx_stillWritesValue();
    void applyFix_writeFails_reportsFailure();
    void applyFix_shortValue_keepsItsLength();
    void reload_cyclesEveryOpenedDevice();
    void reload_missingEntryPoint_unloadsAndFails();
    void portAdvice_isLoggedOncePerName();
    void linux_neverFindsKeyOrPrompts();
    void linuxAdvice_latencyTimer_data();
    void linuxAdvice_latencyTimer();
    void d2xxLibrary_onlyFromTheSystemFolder_data();
    void d2xxLibrary_onlyFromTheSystemFolder();
};

// The only adapter is COM3 and needs fixing, so a wrong match would show up both in the log and as
// an elevated start.
void tst_FtdiRepair::unknownPort_logsNothingAndStartsNothing()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM3"), unfixedConfig());
    platform.elevatedChild = elevatedCopyOf(platform);
    FtdiPortChecker checker(platform);

    LogCapture log;
    checker.check(QStringLiteral("COM7"));
    checker.check(QStringLiteral("com3")); // names compare exactly

    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(platform.elevatedRuns, QStringList());
    // Every key handle opened during the scan must have been closed again, also when nothing
    // matched.
    QCOMPARE(platform.openKeyCount(), 0);
}

// Finding a configured adapter is logged with its raw value, but leads to no elevated start.
void tst_FtdiRepair::alreadyConfigured_logsAndStartsNothing()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), fixedConfig());
    FtdiPortChecker checker(platform);

    LogCapture log;
    checker.check(QStringLiteral("COM7"));

    // Compares the whole log, so an extra or reordered line fails too. The path is logged from the
    // instance name on, not as the full registry key.
    QCOMPARE(log.lines(),
        QStringList({
            QStringLiteral("FixFtdi: Found ftdi settings at ") + Instance
                + QStringLiteral("\\0000\\Device Parameters"),
            QStringLiteral("FixFtdi: ConfigData hex: ") + QString::fromLatin1(fixedConfig().toHex()),
            QStringLiteral("FixFtdi: already configured"),
        }));
    QCOMPARE(platform.elevatedRuns, QStringList());
    QCOMPARE(platform.openKeyCount(), 0);
}

// Two adapters can carry the same port name. An already configured match must not end the search,
// or the one that still needs the fix would be missed.
void tst_FtdiRepair::configuredFirstAdapter_secondWithSameNameIsFixed()
{
    MemoryFtdiPlatform platform;
    // Subkeys enumerate in creation order, so adding the configured adapter first makes the scan
    // meet it first.
    platform.addAdapter(OtherInstance, QStringLiteral("COM7"), fixedConfig());
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());

    LogCapture log;
    const std::optional<QString> key = findFtdiConfigKey(platform, QStringLiteral("COM7"));

    QVERIFY(key.has_value());
    QCOMPARE(*key, MemoryFtdiPlatform::adapterKey(Instance));
    QCOMPARE(log.count(QStringLiteral("FixFtdi: already configured")), 1);
    QCOMPARE(log.count(QStringLiteral("FixFtdi: ftdi fix required")), 1);
    QCOMPARE(platform.openKeyCount(), 0);
}

// Each row is a PortName the reader must reject. The test then searches for that very name, so
// accepting it empty, cut short or with the wrong type could produce a match.
void tst_FtdiRepair::unreadablePortName_adapterSkipped_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<bool>("asBinary");
    QTest::newRow("empty") << QString() << false;
    // 16 UTF-16 characters and the terminating zero do not fit the 32-byte buffer.
    QTest::newRow("longer than the buffer") << QStringLiteral("COM7COM7COM7COM7") << false;
    // The bytes spell COM7, but they are stored as a binary value rather than a string.
    QTest::newRow("wrong type") << QStringLiteral("COM7") << true;
}

void tst_FtdiRepair::unreadablePortName_adapterSkipped()
{
    QFETCH(QString, portName);
    QFETCH(bool, asBinary);

    MemoryFtdiPlatform platform;
    const QString key = MemoryFtdiPlatform::adapterKey(OtherInstance);
    if (asBinary)
        platform.setBinary(key, QStringLiteral("PortName"), portName.toLatin1());
    else
        platform.setString(key, QStringLiteral("PortName"), portName);
    // This value needs fixing, so if the port name were accepted the search would return this
    // adapter's key and the comparison below would fail.
    platform.setBinary(key, QStringLiteral("ConfigData"), unfixedConfig());
    platform.addAdapter(Instance, QStringLiteral("COM8"), unfixedConfig());

    LogCapture log;
    QCOMPARE(findFtdiConfigKey(platform, portName), std::optional<QString>());
    // The scan went on past the unreadable adapter to the next one.
    QCOMPARE(findFtdiConfigKey(platform, QStringLiteral("COM8")),
        std::optional<QString>(MemoryFtdiPlatform::adapterKey(Instance)));
    // A matched adapter is logged by its instance name, so no mention of it means it was dropped
    // before its ConfigData was considered.
    QCOMPARE(log.count(OtherInstance), 0);
}

// The value stays unfixed after the refusal, so only the checker's memory of the name keeps the
// second check from prompting again.
void tst_FtdiRepair::declinedPrompt_isNotAskedAgain()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    FtdiPortChecker checker(platform); // no elevated child: the user declines

    LogCapture log;
    checker.check(QStringLiteral("COM7"));
    checker.check(QStringLiteral("COM7"));

    QCOMPARE(platform.elevatedRuns.size(), 1);
    QCOMPARE(log.count(QStringLiteral("FixFtdi: calling elevated fixftdi")), 1);
    // A declined start has no exit status to report, so both the exit line and the 2000 ms wait
    // that follows a real run are absent.
    QCOMPARE(log.count(QStringLiteral("FixFtdi exit")), 0);
    QCOMPARE(log.count(QStringLiteral("successfully fixed ftdi params")), 0);
    QCOMPARE(platform.sleeps, QList<int>());
    QCOMPARE(platform.binary(MemoryFtdiPlatform::adapterKey(Instance), QStringLiteral("ConfigData")),
        unfixedConfig());
}

// The full path: search, elevated start, registry write, driver reload, exit status. The second
// adapter, COM3, also needs fixing and must stay as it is, since only the requested port is
// repaired.
void tst_FtdiRepair::elevatedCopy_fixesValueAndLogsSuccess()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(OtherInstance, QStringLiteral("COM3"), unfixedConfig());
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    // An openable device whose cycle status is 0, so the reload can report success.
    platform.d2xxDevices.insert(0, {});
    platform.elevatedChild = elevatedCopyOf(platform);
    FtdiPortChecker checker(platform);

    LogCapture log;
    checker.check(QStringLiteral("COM7"));

    const QString key = MemoryFtdiPlatform::adapterKey(Instance);
    // The key travels as the Base64 of its UTF-8 text, which keeps the space in "Device
    // Parameters" from splitting the argument.
    QCOMPARE(platform.elevatedRuns,
        QStringList({QStringLiteral("fixftdi ") + QString::fromLatin1(key.toUtf8().toBase64())}));
    QCOMPARE(platform.binary(key, QStringLiteral("ConfigData")), fixedConfig());
    QCOMPARE(platform.binary(MemoryFtdiPlatform::adapterKey(OtherInstance), QStringLiteral("ConfigData")),
        unfixedConfig());
    QCOMPARE(platform.sleeps, QList<int>({2000}));
    QCOMPARE(platform.openKeyCount(), 0);
    // The callback runs while the caller waits, so its lines fall between "calling elevated" and
    // "exit 0". Its hex line shows the old bytes because the value is logged before it is changed.
    QCOMPARE(log.lines(),
        QStringList({
            QStringLiteral("FixFtdi: Found ftdi settings at ") + Instance
                + QStringLiteral("\\0000\\Device Parameters"),
            QStringLiteral("FixFtdi: ConfigData hex: ") + QString::fromLatin1(unfixedConfig().toHex()),
            QStringLiteral("FixFtdi: ftdi fix required"),
            QStringLiteral("FixFtdi: calling elevated fixftdi ") + key,
            QStringLiteral("ConfigData hex: ") + QString::fromLatin1(unfixedConfig().toHex()),
            QStringLiteral("Loaded ftd2xx.dll"),
            QStringLiteral("Successfully opened device 0"),
            QStringLiteral("FT_CycleDevicePort success for device 0"),
            QStringLiteral("Driver reload apparent success!"),
            QStringLiteral("FixFtdi exit 0"),
            QStringLiteral("successfully fixed ftdi params"),
        }));

    // Fixed now, and checked once per run anyway.
    checker.check(QStringLiteral("COM7"));
    QCOMPARE(platform.elevatedRuns.size(), 1);
}

void tst_FtdiRepair::elevatedCopyFails_noSuccessLine()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    // A child that starts but reports failure, which differs from a declined prompt: there is an
    // exit status to log, and the wait still happens.
    platform.elevatedChild = [](const QString &) { return 1; };

    LogCapture log;
    QVERIFY(!runElevatedFix(platform, MemoryFtdiPlatform::adapterKey(Instance)));
    // Counted before the checker below runs, because that run starts the child again and the log
    // is not cleared in between.
    QCOMPARE(log.count(QStringLiteral("FixFtdi exit 1")), 1);
    QCOMPARE(platform.sleeps, QList<int>({2000}));

    FtdiPortChecker checker(platform);
    checker.check(QStringLiteral("COM7"));
    QCOMPARE(log.count(QStringLiteral("successfully fixed ftdi params")), 0);
}

// Keys the elevated side must refuse: missing ones, malformed ones and ones outside the adapter
// list.
void tst_FtdiRepair::applyFix_badKey_failsWithLog_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown adapter") << MemoryFtdiPlatform::adapterKey(
        QStringLiteral("VID_0403+PID_6001+NOPE"));
    // By default Qt's decoder skips characters outside the Base64 alphabet instead of failing. The
    // nine usable characters here still yield six bytes, so the request turns into a meaningless
    // key rather than an empty one.
    QTest::newRow("undecodable request") << QString::fromUtf8(QByteArray::fromBase64("%%%not base64%%%"));
    QTest::newRow("empty") << QString();
    // Exists, but is not an adapter's key: the elevated copy writes nowhere else.
    QTest::newRow("outside the adapter list") << QStringLiteral("SYSTEM\\Other\\Device Parameters");
    // Begins with the path of the adapter list, so looking only at the start of the key would not
    // be enough to refuse it.
    QTest::newRow("climbs out of the list")
        << QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\..\\..\\Other\\Device Parameters");
}

void tst_FtdiRepair::applyFix_badKey_failsWithLog()
{
    QFETCH(QString, key);
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    // This key exists and holds a value that needs fixing, so the "outside the adapter list" row
    // can fail only because of where the key lies.
    platform.setBinary(
        QStringLiteral("SYSTEM\\Other\\Device Parameters"), QStringLiteral("ConfigData"), unfixedConfig());

    LogCapture log;
    QVERIFY(!applyFtdiFix(platform, key));
    // The refused key is repeated in the log exactly as it was received, and nothing else is
    // logged.
    QCOMPARE(log.lines(), QStringList({QStringLiteral("Failed to open reg key for writing ") + key}));
    QCOMPARE(platform.binaryWrites, 0);
    QCOMPARE(platform.d2xxLoads, 0);
}

// The registry value is what decides the result. A reload that cannot run is logged, but
// applyFtdiFix still returns true.
void tst_FtdiRepair::applyFix_withoutD2xx_stillWritesValue()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    platform.d2xxPresent = false;

    LogCapture log;
    const QString key = MemoryFtdiPlatform::adapterKey(Instance);
    QVERIFY(applyFtdiFix(platform, key));
    QCOMPARE(platform.binary(key, QStringLiteral("ConfigData")), fixedConfig());
    QCOMPARE(log.count(QStringLiteral("Unable to load ftd2xx.dll")), 1);
    QCOMPARE(log.count(QStringLiteral("Driver reload apparent success!")), 0);
    QCOMPARE(platform.openKeyCount(), 0);
}

void tst_FtdiRepair::applyFix_writeFails_reportsFailure()
{
    MemoryFtdiPlatform platform;
    platform.addAdapter(Instance, QStringLiteral("COM7"), unfixedConfig());
    platform.failWrites = true;

    LogCapture log;
    QVERIFY(!applyFtdiFix(platform, MemoryFtdiPlatform::adapterKey(Instance)));
    QCOMPARE(log.count(QStringLiteral("failed to write ConfigData")), 1);
    // The driver is reloaded only after a successful write.
    QCOMPARE(platform.d2xxLoads, 0);
    QCOMPARE(platform.openKeyCount(), 0);

    // A missing value fails silently.
    MemoryFtdiPlatform empty;
    // Storing PortName creates the key, so opening it works and the failure comes from the absent
    // ConfigData. The key must still be closed on that path.
    empty.setString(
        MemoryFtdiPlatform::adapterKey(Instance), QStringLiteral("PortName"), QStringLiteral("COM7"));
    log.clear();
    QVERIFY(!applyFtdiFix(empty, MemoryFtdiPlatform::adapterKey(Instance)));
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(empty.openKeyCount(), 0);
}

// A three-byte value has byte 2 but no byte 3. Only the existing byte is cleared, so 3f3f10
// becomes 3f3f00 and is not padded to four bytes.
void tst_FtdiRepair::applyFix_shortValue_keepsItsLength()
{
    MemoryFtdiPlatform platform;
    const QByteArray shortValue = QByteArray::fromHex("3f3f10");
    platform.addAdapter(Instance, QStringLiteral("COM7"), shortValue);

    const QString key = MemoryFtdiPlatform::adapterKey(Instance);
    QCOMPARE(findFtdiConfigKey(platform, QStringLiteral("COM7")), std::optional<QString>(key));
    QVERIFY(applyFtdiFix(platform, key));
    QCOMPARE(platform.binary(key, QStringLiteral("ConfigData")), QByteArray::fromHex("3f3f00"));
    // Bytes the value does not have count as zero: nothing left to fix.
    QCOMPARE(findFtdiConfigKey(platform, QStringLiteral("COM7")), std::optional<QString>());
}

// Indices 0 to 9 are tried and gaps are skipped. One successful cycle is enough for overall
// success, and a device is closed even when its cycle failed.
void tst_FtdiRepair::reload_cyclesEveryOpenedDevice()
{
    MemoryFtdiPlatform platform;
    platform.d2xxDevices.insert(0, {});
    // The 4 is the cycle status. Being nonzero it counts as a failure, though the device itself
    // opens.
    platform.d2xxDevices.insert(3, {4});
    platform.d2xxDevices.insert(9, {});
    platform.d2xxDevices.insert(10, {}); // beyond the indices tried

    LogCapture log;
    QVERIFY(reloadFtdiDevices(platform));
    QCOMPARE(platform.d2xxOpened, QList<int>({0, 3, 9}));
    QCOMPARE(platform.d2xxCycled, QList<int>({0, 3, 9}));
    QCOMPARE(platform.d2xxClosed, QList<int>({0, 3, 9}));
    QCOMPARE(platform.d2xxUnloads, 1);
    QCOMPARE(log.count(QStringLiteral("FT_CycleDevicePort failed for device 3")), 1);
    QCOMPARE(log.count(QStringLiteral("FT_CycleDevicePort success for device")), 2);

    // Every cycle failing is no apparent success.
    MemoryFtdiPlatform failing;
    failing.d2xxDevices.insert(1, {4});
    QVERIFY(!reloadFtdiDevices(failing));
    QCOMPARE(failing.d2xxClosed, QList<int>({1}));

    // With no device at all the library is still loaded, so it must also be unloaded, and the
    // result is failure.
    MemoryFtdiPlatform none;
    QVERIFY(!reloadFtdiDevices(none));
    QCOMPARE(none.d2xxUnloads, 1);
}

// The library loads but its functions cannot be found. That is a separate case from an absent
// library: the load is logged, no device is opened, and the library must still be released.
void tst_FtdiRepair::reload_missingEntryPoint_unloadsAndFails()
{
    MemoryFtdiPlatform platform;
    platform.d2xxDevices.insert(0, {});
    platform.d2xxEntryPointsPresent = false;

    LogCapture log;
    QVERIFY(!reloadFtdiDevices(platform));
    QCOMPARE(log.lines(), QStringList({QStringLiteral("Loaded ftd2xx.dll")}));
    QCOMPARE(platform.d2xxOpened, QList<int>());
    QCOMPARE(platform.d2xxUnloads, 1);
}

void tst_FtdiRepair::portAdvice_isLoggedOncePerName()
{
    MemoryFtdiPlatform platform;
    platform.portAdviceText = QStringLiteral("advice");
    FtdiPortChecker checker(platform);

    LogCapture log;
    checker.check(QStringLiteral("/dev/ttyUSB0"));
    checker.check(QStringLiteral("/dev/ttyUSB0"));
    checker.check(QStringLiteral("/dev/ttyUSB1"));
    // Two lines from three checks: one for ttyUSB0, whose repeat is ignored, and one for ttyUSB1.
    // The text is the same for both, so repeats are recognised by port name and not by message.
    QCOMPARE(log.lines(), QStringList({QStringLiteral("advice"), QStringLiteral("advice")}));
}

// Neither the sys nor the dev folder exists under the temporary root. Without a registry the
// search finds nothing, the elevated start is refused as if declined, and applying the fix fails
// at opening the key.
void tst_FtdiRepair::linux_neverFindsKeyOrPrompts()
{
    QTemporaryDir root;
    LinuxFtdiPlatform platform(root.path() + QStringLiteral("/sys"), root.path() + QStringLiteral("/dev"));

    LogCapture log;
    QCOMPARE(findFtdiConfigKey(platform, QStringLiteral("COM7")), std::optional<QString>());
    int status = 0;
    QVERIFY(!platform.runSelfElevated(QStringLiteral("fixftdi x"), &status));
    const QString key = MemoryFtdiPlatform::adapterKey(Instance);
    QVERIFY(!applyFtdiFix(platform, key));
    QCOMPARE(log.lines(), QStringList({QStringLiteral("Failed to open reg key for writing ") + key}));
}

void tst_FtdiRepair::linuxAdvice_latencyTimer_data()
{
    QTest::addColumn<QString>("timerValue"); // empty: the adapter has no latency timer
    QTest::addColumn<QString>("portName"); // relative to the fake root
    QTest::addColumn<bool>("advised");
    // The value ends in a newline, as sysfs files do, so parsing has to tolerate it.
    QTest::newRow("16 ms, device path") << QStringLiteral("16\n") << QStringLiteral("dev/ttyUSB0") << true;
    QTest::newRow("16 ms, bare name") << QStringLiteral("16\n") << QStringLiteral("ttyUSB0") << true;
    // The link's own name does not contain ttyUSB0, yet the advice must name ttyUSB0, so the link
    // has to be resolved first.
    QTest::newRow("16 ms, through a link")
        << QStringLiteral("16\n") << QStringLiteral("by-id/ftdi-port0") << true;
    QTest::newRow("1 ms") << QStringLiteral("1\n") << QStringLiteral("dev/ttyUSB0") << false;
    QTest::newRow("not ftdi_sio") << QString() << QStringLiteral("dev/ttyUSB0") << false;
    // Text that is not a number gives no advice rather than being treated as some latency.
    QTest::newRow("garbage") << QStringLiteral("fast\n") << QStringLiteral("dev/ttyUSB0") << false;
}

// Builds a small tree with one tty, its device node as a plain file, and a link to that node, then
// asks the platform for advice about it.
void tst_FtdiRepair::linuxAdvice_latencyTimer()
{
    QFETCH(QString, timerValue);
    QFETCH(QString, portName);
    QFETCH(bool, advised);

    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/ttyUSB0/device")));
    QVERIFY(dir.mkpath(QStringLiteral("dev")));
    QVERIFY(dir.mkpath(QStringLiteral("by-id")));
    QFile device(dir.filePath(QStringLiteral("dev/ttyUSB0")));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("dev/ttyUSB0")), dir.filePath(QStringLiteral("by-id/ftdi-port0"))));
    // The timer file object lives only in this block. Its destructor flushes and closes the file,
    // so the value is on disk before the platform reads it.
    if (!timerValue.isEmpty()) {
        QFile timer(dir.filePath(QStringLiteral("sys/class/tty/ttyUSB0/device/latency_timer")));
        QVERIFY(timer.open(QIODevice::WriteOnly));
        timer.write(timerValue.toLatin1());
    }

    LinuxFtdiPlatform platform(dir.filePath(QStringLiteral("sys")), dir.filePath(QStringLiteral("dev")));
    // Names with a slash are moved under the temporary root. A bare name is passed on unchanged,
    // leaving the platform to match it to the tty.
    const QString name = portName.contains(QLatin1Char('/')) ? dir.filePath(portName) : portName;
    const QString advice = platform.portAdvice(name);
    if (advised) {
        QVERIFY2(
            advice.startsWith(QStringLiteral("FixFtdi: ttyUSB0 latency_timer is 16 ms")), qPrintable(advice));
        // Checks only the end of the path, because the temporary root comes before it here.
        QVERIFY(advice.contains(QStringLiteral("/sys/class/tty/ttyUSB0/device/latency_timer")));
    } else {
        QCOMPARE(advice, QString());
    }
}

// The elevated reload loads the library by full path from the system folder, never by bare name
// (which would search the working folder and PATH); anything but a full path on a drive loads nothing.
void tst_FtdiRepair::d2xxLibrary_onlyFromTheSystemFolder_data()
{
    QTest::addColumn<QString>("systemFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("system32") << "C:\\Windows\\system32" << "C:\\Windows\\system32\\ftd2xx.dll";
    // The separator must not be doubled when the folder already ends in one.
    QTest::newRow("trailing separator") << "C:\\Windows\\system32\\" << "C:\\Windows\\system32\\ftd2xx.dll";
    // Forward slashes are accepted, but the result uses backslashes throughout.
    QTest::newRow("forward slashes") << "D:/WINNT/System32" << "D:\\WINNT\\System32\\ftd2xx.dll";
    QTest::newRow("empty (the call failed)") << "" << "";
    QTest::newRow("relative") << "system32" << "";
    // Without a separator after the colon, Windows resolves this against the current folder of
    // drive C, so it is not a full path.
    QTest::newRow("drive-relative") << "C:system32" << "";
    // A full path, but not one on a drive letter, so it is refused as well.
    QTest::newRow("network share") << "\\\\server\\share" << "";
}

void tst_FtdiRepair::d2xxLibrary_onlyFromTheSystemFolder()
{
    QFETCH(QString, systemFolder);
    QFETCH(QString, expected);
    QCOMPARE(d2xxLibraryPath(systemFolder), expected);
}

// Runs without a GUI application object, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_FtdiRepair)
#include "tst_FtdiRepair.moc"
