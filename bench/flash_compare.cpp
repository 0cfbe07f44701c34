// flash_compare: flashes one image through the paced virtual logger twice, side by side in one
// run: once with the utility's StmBootLoader (over SerialComm, as the program does), once with
// the public stm32flash, and prints both times and their ratio. Each run gets a fresh simulator
// that starts in its bootloader; each result is checked against the simulator's flash afterwards.
//
//   flash_compare [--vlogger PATH] [--stm32flash PATH] [--size BYTES] [--limit RATIO] [--unpaced]
//
// Exits 0 when both runs flashed correctly and ours took at most --limit (1.3) times as long.

#include "SerialComm.h"
#include "StmBootLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Size of the flash contents that each result is compared with, 262144 bytes, and so also the
// largest image accepted.
constexpr int FlashSize = 256 * 1024;

// One simulator process with its own temporary folder. The process is declared after the folder
// and is therefore destroyed first, so it has ended before its port link and flash file are
// removed.
struct Simulator {
    QTemporaryDir dir {QDir::tempPath() + QStringLiteral("/vantrel-flash-compare-XXXXXX")};
    QProcess process;

    QString port() const { return dir.filePath(QStringLiteral("tty")); }
    QString flash() const { return dir.filePath(QStringLiteral("flash.bin")); }

    // Returns true once the simulator has printed its ready line, after which port() can be
    // opened. On false, error holds the program's name and what it wrote to standard error.
    bool start(const QString &exe, bool paced, QString *error)
    {
        QStringList args {QStringLiteral("--link"), port(), QStringLiteral("--exit-on-stdin-eof"),
            QStringLiteral("--start-in-bootloader"), QStringLiteral("--bootloader-flash"), flash()};
        if (paced)
            args << QStringLiteral("--pace");
        process.start(exe, args);
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // The ready line may arrive in pieces, so output is collected until a newline. A program
        // that cannot start or exits early ends the wait at once instead of using up the five
        // seconds.
        while (!out.contains('\n') && clock.elapsed() < 5000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        if (!out.startsWith("VIRTUAL-LOGGER READY")) {
            *error = QStringLiteral("%1 did not become ready: %2")
                         .arg(exe, QString::fromUtf8(process.readAllStandardError()));
            return false;
        }
        return true;
    }
    // Stops it (the flash file is written at exit) and returns the flash.
    QByteArray stopAndReadFlash()
    {
        // End of input is the stop signal, because the simulator was started with
        // --exit-on-stdin-eof. The file must not be read before the process has ended. If it
        // cannot be opened, the empty result matches no expected image.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        QFile f(flash());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Keeps Qt events running until done() holds or the time is up; the serial port and boot loader
// signals need this. It does not report which of the two happened, so callers must test their
// condition again.
void waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    // Each tick ends exec(), so the condition and the time limit are looked at about every 2 ms
    // even when nothing else happens.
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!done() && clock.elapsed() < timeoutMs)
        loop.exec();
}

// Ours: SerialComm opens the port with the bootloader's line settings, StmBootLoader synchronises
// and runs erase-program-verify. Timed from handing over the port to the end of the operation.
double flashWithStmBootLoader(const Simulator &sim, const QByteArray &image, QString *error)
{
    SerialComm serial;
    serial.setPortCheck({});
    serial.setBaud(115200);
    serial.setParity(QxSerialPort::EvenParity);
    StmBootLoader boot;
    QElapsedTimer clock;
    // Connected before setSerialPort() so that the first device is not missed. The clock is
    // invalid until started, which makes it double as a once-only flag: later device changes
    // neither restart the timing nor hand over another port.
    QObject::connect(&serial, &IODeviceFactory::ioDeviceChanged, &boot, [&] {
        if (serial.ioDevice() && !clock.isValid()) {
            clock.start();
            boot.setIoDevice(serial.ioDevice());
        }
    });
    bool finished = false;
    StmBootLoader::Error result = StmBootLoader::Error_None;
    QObject::connect(&boot, &StmBootLoader::operationFinished, [&](StmBootLoader::Error e) {
        finished = true;
        result = e;
    });
    serial.setSerialPort(sim.port());
    waitUntil([&] { return boot.state() == StmBootLoader::State_Ready; }, 10000);
    // Covers the timeout of the wait above; beginOperation() is reached only from the ready state.
    if (boot.state() != StmBootLoader::State_Ready) {
        *error = QStringLiteral("StmBootLoader did not connect");
        return -1;
    }
    boot.beginOperation(StmBootLoader::EraseProgramVerify, 4, image);
    waitUntil([&] { return finished; }, 600000);
    // Includes synchronising as well as erase, program and verify, since the clock has run since
    // the port was handed over.
    const double seconds = clock.nsecsElapsed() * 1e-9;
    if (!finished || result != StmBootLoader::Error_None) {
        *error = QStringLiteral("StmBootLoader: %1").arg(finished ? boot.operationErrorString() : "no end");
        return -1;
    }
    // Detaches the port while serial still exists; the time has already been taken.
    boot.setIoDevice(nullptr);
    return seconds;
}

// Returns the seconds from just before the tool is launched until its exit is seen, so process
// start-up counts too. Returns -1 with a message in error on failure.
double flashWithStm32flash(
    const QString &tool, const Simulator &sim, const QString &imagePath, QString *error)
{
    QProcess p;
    // Merged so that the failure text below can quote the end of the output whichever stream it
    // went to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    // Same baud rate as the other run, but without parity, where that one sets even parity. -w
    // writes the image and -v verifies it.
    p.start(tool,
        {QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-m"), QStringLiteral("8n1"),
            QStringLiteral("-w"), imagePath, QStringLiteral("-v"), sim.port()});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        *error = QStringLiteral("stm32flash failed: %1").arg(QString::fromUtf8(p.readAll().right(400)));
        return -1;
    }
    return clock.nsecsElapsed() * 1e-9;
}

} // namespace

// Exit code 2 means the comparison could not be set up, 1 that a run failed or the ratio exceeded
// the limit.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("StmBootLoader against stm32flash through the virtual logger."));
    parser.addHelpOption();
    const QCommandLineOption vloggerOpt(QStringLiteral("vlogger"), QStringLiteral("The simulator."),
        QStringLiteral("PATH"), QStringLiteral(VANTREL_VLOGGER_PATH));
    const QCommandLineOption toolOpt(
        QStringLiteral("stm32flash"), QStringLiteral("The stm32flash program."), QStringLiteral("PATH"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"),
        QStringLiteral("Image size in bytes [258048, the most the utility programs]."),
        QStringLiteral("BYTES"), QStringLiteral("258048"));
    const QCommandLineOption limitOpt(QStringLiteral("limit"),
        QStringLiteral("Largest acceptable ratio [1.3]."), QStringLiteral("RATIO"), QStringLiteral("1.3"));
    const QCommandLineOption unpacedOpt(
        QStringLiteral("unpaced"), QStringLiteral("Run the simulator without --pace."));
    parser.addOptions({vloggerOpt, toolOpt, sizeOpt, limitOpt, unpacedOpt});
    parser.process(app);

    const QString vlogger = parser.value(vloggerOpt);
    const QString tool
        = parser.isSet(toolOpt) ? parser.value(toolOpt) : QStandardPaths::findExecutable("stm32flash");
    const int size = parser.value(sizeOpt).toInt();
    const double limit = parser.value(limitOpt).toDouble();
    const bool paced = !parser.isSet(unpacedOpt);
    // Text that is not a number converts to 0, so it is rejected here along with values out of
    // range. An empty tool means the search path had no stm32flash.
    if (tool.isEmpty() || size <= 0 || size > FlashSize || limit <= 0) {
        std::fprintf(stderr, "flash_compare: need stm32flash, a size of 1 to %d bytes and a positive limit\n",
            FlashSize);
        return 2;
    }

    // The fixed seed gives the same image for a given size on every run, which keeps timings
    // comparable.
    QRandomGenerator random(20261220);
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(random.generate() & 0xFF);
    QTemporaryDir work;
    const QString imagePath = work.filePath(QStringLiteral("image.bin"));
    {
        // The inner block closes the file, writing out buffered data, before stm32flash opens it
        // by path.
        QFile f(imagePath);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size()) {
            std::fprintf(stderr, "flash_compare: cannot write %s\n", qPrintable(imagePath));
            return 2;
        }
    }
    // Bytes past the image must read as erased, 0xFF. With the default size, 262144 - 258048 =
    // 4096 such bytes follow the image.
    const QByteArray expected = image + QByteArray(FlashSize - size, char(0xFF));
    std::printf("image %d bytes, simulator %s at 115200 baud\n", size, paced ? "paced" : "unpaced");
    std::fflush(stdout);

    QString error;
    double ours = -1, theirs = -1;
    {
        // The block ends this simulator before the next one starts, so the second run cannot
        // profit from flash already written.
        Simulator sim;
        if (!sim.start(vlogger, paced, &error)) {
            std::fprintf(stderr, "flash_compare: %s\n", qPrintable(error));
            return 1;
        }
        ours = flashWithStmBootLoader(sim, image, &error);
        // Done before looking at the time, so the simulator is stopped after a failed run too. The
        // flash must match over its full length, not just the image part.
        const bool ok = sim.stopAndReadFlash() == expected;
        if (ours < 0 || !ok) {
            std::fprintf(
                stderr, "flash_compare: %s\n", ours < 0 ? qPrintable(error) : "StmBootLoader: flash differs");
            return 1;
        }
        std::printf("StmBootLoader (erase-program-verify) %8.2f s\n", ours);
        std::fflush(stdout);
    }
    {
        Simulator sim;
        if (!sim.start(vlogger, paced, &error)) {
            std::fprintf(stderr, "flash_compare: %s\n", qPrintable(error));
            return 1;
        }
        theirs = flashWithStm32flash(tool, sim, imagePath, &error);
        const bool ok = sim.stopAndReadFlash() == expected;
        if (theirs < 0 || !ok) {
            std::fprintf(
                stderr, "flash_compare: %s\n", theirs < 0 ? qPrintable(error) : "stm32flash: flash differs");
            return 1;
        }
        std::printf("stm32flash -w -v                     %8.2f s\n", theirs);
    }
    // For example, 25 s against 20 s gives 1.25 and passes the default limit of 1.3, while 28 s
    // gives 1.4 and fails.
    const double ratio = ours / theirs;
    std::printf("ratio StmBootLoader / stm32flash      %8.3f (limit %.2f): %s\n", ratio, limit,
        ratio <= limit ? "ok" : "TOO SLOW");
    return ratio <= limit ? 0 : 1;
}
