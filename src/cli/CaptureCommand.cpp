// capture: the logger's live magnetometer samples, saved as a recording.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "FileRecording.h"
#include "OptionValues.h"
#include "ProgressMeter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>

namespace Cli {

namespace {

// Writes the samples from time zero; on failure reports the cause and returns false.
bool saveRecording(CommandContext &ctx, FileRecording &recording, const QString &out)
{
    // Done before the save because it changes the recording itself; saved first, the file would
    // keep the times the samples arrived with.
    recording.shiftToTimeZero();
    if (recording.save(out))
        return true;
    const QFileInfo folder(QFileInfo(out).absolutePath());
    // The hint appears only for a folder that exists but refuses writes; a missing folder or a
    // full disk gives the plain message. Both texts go in with one arg() call, so a path that
    // contains "%2" is not substituted a second time.
    ctx.fail(QStringLiteral("cannot write %1%2")
                 .arg(out,
                     folder.exists() && !folder.isWritable() ? QStringLiteral(" (unwritable folder)")
                                                             : QString()));
    return false;
}

// In text mode a lost port leaves out the sample count here, because runCapture() puts it in the
// error line that follows. JSON output carries both flags, so a script can tell a shortened
// recording from a full one.
void printSaved(CommandContext &ctx, const FileRecording &recording, const QString &out, bool interrupted,
    bool portLost)
{
    const QString path = QFileInfo(out).absoluteFilePath();
    if (ctx.json()) {
        ctx.console.printJson(
            QJsonObject {{QStringLiteral("path"), path}, {QStringLiteral("samples"), recording.sampleCount()},
                {QStringLiteral("interrupted"), interrupted}, {QStringLiteral("portLost"), portLost}});
        return;
    }
    ctx.console.print(path);
    if (!portLost)
        ctx.console.note(QStringLiteral("%1 samples%2")
                             .arg(recording.sampleCount())
                             .arg(interrupted ? QStringLiteral(" (stopped early)") : QString()));
}

// Checks its options before it opens the port, so a usage error never touches the logger. A
// recording with at least one sample is saved whether the time ran out, Ctrl+C came or the port
// was lost; only the lost port then turns the exit status into a failure.
int runCapture(CommandContext &ctx)
{
    const auto seconds = parseNumber(ctx.value(QStringLiteral("seconds")));
    // Zero itself is refused and 86400 is accepted. The upper bound also keeps the millisecond
    // arithmetic below inside an int: 86400 s is 86,400,000 ms.
    if (!ctx.isSet(QStringLiteral("seconds")) || !seconds || *seconds <= 0.0 || *seconds > 86400.0)
        return ctx.usage(QStringLiteral("--seconds: a duration from 0 to 86400 seconds is required"));
    const QString out = ctx.value(QStringLiteral("out"));
    if (out.isEmpty())
        return ctx.usage(QStringLiteral("--out is required"));

    DeviceConnection c;
    int code = ExitFailure;
    if (!openDevice(ctx, c, &code))
        return code;
    VantrelFirmware &f = c.firmware();

    // Declared after the connection and so destroyed before it; Qt drops the signal connection
    // with the receiver, which covers the early return below.
    FileRecording recording;
    // Connected before the stream is switched on, so that any samples arriving during that write
    // are recorded too.
    QObject::connect(&f, &VantrelFirmware::sampleAvailable, &recording, &FileRecording::addSample);
    // The link switches the stream on when it connects; make sure it is on in case it was turned off.
    if (f.temporaries16().value(int(Network::TemporaryName16::RawXyzOutput_Enable)).toUInt() != 1
        && !c.writeTemporary(Network::TemporaryName16::RawXyzOutput_Enable, 1))
        return ctx.fail(c.errorMessage());

    // The fraction of a millisecond is cut off: 0.5 gives 500, and 0.0004 gives 0, which ends the
    // wait at the first test of its condition.
    const int durationMs = int(*seconds * 1000.0);
    ProgressMeter meter(ctx.console, QStringLiteral("Capturing"), false);
    QElapsedTimer clock;
    clock.start();
    // The condition also draws the progress, so it has to be cheap. The limit passed last is one
    // second longer than the capture (10 s gives 10000 and 11000), which leaves the clock test
    // room to end the wait first.
    const WaitResult result = c.waitUntil(
        [&] {
            meter.update(clock.elapsed(), durationMs);
            return clock.elapsed() >= durationMs;
        },
        durationMs + 1000);
    meter.finish(result == WaitResult::Done);
    // Nothing is added after this point, so the count reported later matches what was saved.
    QObject::disconnect(&f, &VantrelFirmware::sampleAvailable, &recording, &FileRecording::addSample);
    const bool portLost = result == WaitResult::PortLost;
    const QString lost = portLost ? c.waitFailure(result, QStringLiteral("capturing")) : QString();
    // An empty recording is not written, so no file is left behind. Ctrl+C before the first sample
    // ends here as well, with exit status 1.
    if (recording.sampleCount() == 0)
        return ctx.fail(portLost ? lost
                                 : QStringLiteral("no samples arrived from the logger on %1").arg(c.portName()));

    // What arrived before the port was lost is kept, as after Ctrl+C.
    if (!saveRecording(ctx, recording, out))
        return ExitFailure;
    printSaved(ctx, recording, out, result == WaitResult::Interrupted, portLost);
    if (portLost)
        return ctx.fail(QStringLiteral("%1; %2 samples saved").arg(lost).arg(recording.sampleCount()));
    return ExitSuccess;
}

} // namespace

void addCaptureCommands(QList<CommandDefinition> &commands)
{
    // The argument limits keep their default of 0, so a file name given without --out is refused
    // as an unexpected argument.
    CommandDefinition capture;
    capture.name = QStringLiteral("capture");
    capture.summary = QStringLiteral("Record the logger's live magnetometer samples to a CSV recording");
    capture.details
        = QStringLiteral("The recording (\"x,y,z,time\", times from 0) plays back in the desktop program\n"
                         "and feeds 'vantrel recording decide'. Ctrl+C stops early and saves what came; so does a\n"
                         "lost port, which then ends with exit status 1.");
    capture.json = true;
    // The parser has no notion of a required option; that both of these must be given is checked
    // in runCapture().
    capture.options = [](QCommandLineParser &p) {
        addDeviceOptions(p);
        p.addOption({QStringLiteral("seconds"), QStringLiteral("How long to capture."), QStringLiteral("S")});
        p.addOption(
            {QStringLiteral("out"), QStringLiteral("The CSV file to write."), QStringLiteral("FILE.csv")});
    };
    capture.run = runCapture;
    commands << capture;
}

} // namespace Cli
