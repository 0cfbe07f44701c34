// recording decide: learning and detection over a sample recording, as fast as the CPU allows.

#include "CommandLineTool.h"
#include "Console.h"
#include "FileRecording.h"
#include "OptionValues.h"
#include "WrappedEllipticalDecider.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>

#include <vector>

namespace Cli {

namespace {

// Validates the options, loads the recording, passes its samples one by one through the detector
// while collecting pulses and the moment learning ends, then prints the result as JSON or text.
// Everything runs synchronously in this call, and the output is written only after the last
// sample.
int runDecide(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    // Stays empty unless --rate is given, which is how a forced rate is told apart from the
    // default further down.
    std::optional<double> rate;
    if (ctx.isSet(QStringLiteral("rate"))) {
        rate = parseNumber(ctx.value(QStringLiteral("rate")));
        // The limits also keep the step computed below usable: from 1e9 ns at 1 Hz down to 100000
        // ns at 10000 Hz, so it is never zero.
        if (!rate || *rate < 1.0 || *rate > 10000.0)
            return ctx.usage(QStringLiteral("--rate: a sample rate from 1 to 10000 Hz expected"));
    }
    // Tested separately so that a missing file gets its own message, distinct from one that exists
    // but yields no samples.
    if (!QFileInfo::exists(file))
        return ctx.fail(QStringLiteral("%1: no such file").arg(file));

    FileRecording recording;
    if (!recording.load(file))
        return ctx.fail(QStringLiteral("%1: no samples (not a recording, or unreadable)").arg(file));

    // Times as playback would give them: the recorded ones when the file has usable times and no
    // rate is forced, else evenly spaced at the rate (400 Hz, the logger's stream, by default).
    const bool recordedPace = recording.timestamped() && !rate;
    const double hz = rate.value_or(400.0);
    // At 400 Hz the step is 2500000 ns. Fractions of a nanosecond are cut, and the duration below
    // uses this same step so that it agrees with the time stamps.
    const int64_t step = int64_t(1e9 / hz);

    WrappedEllipticalDecider decider;
    // Without a logger the detector learns by itself, as the desktop program does for recordings.
    decider.setAutoCalibrate(true);
    std::vector<int64_t> pulses;
    // A lambda connected without a context object is called directly by the emitting thread, so
    // pulses are collected without an event loop. The connection must exist before the first
    // sample is added.
    QObject::connect(&decider, &WrappedDecider::pulsed,
        [&pulses](TimeTypes::Epoch1970::NanosI64 t) { pulses.push_back(t.nanos); });
    WrappedDecider::DeciderStatus lastStatus = decider.status();
    int64_t firstRunningAt = -1;

    const QVector<XyzSampleTimestamped> &samples = recording.samples();
    for (int i = 0; i < samples.size(); ++i) {
        // A copy, because the time may be replaced while the recording's own samples stay
        // unchanged.
        XyzSampleTimestamped s = samples[i];
        if (!recordedPace)
            s.time = TimeTypes::Epoch1970::NanosI64(int64_t(i) * step);
        decider.addSample(s);
        // The status is polled after each sample, so a change is dated with the sample that
        // brought it about. Only the first change to Running is kept as the calibration time; if
        // the detector leaves that state and returns, the first time stands.
        const WrappedDecider::DeciderStatus status = decider.status();
        if (status != lastStatus) {
            if (firstRunningAt < 0 && status == WrappedDecider::DeciderStatus_Running)
                firstRunningAt = s.time.nanos;
            lastStatus = status;
        }
    }

    const char *statusKey = QMetaEnum::fromType<WrappedDecider::DeciderStatus>().valueToKey(int(lastStatus));
    // With recorded times the last time stamp is taken as the duration, counting from zero. With
    // even spacing, n samples span n - 1 steps: 401 samples at 400 Hz last 400 * 2.5 ms = 1 s. The
    // empty case is handled first because last() requires an element.
    const double duration = samples.isEmpty() ? 0.0
        : recordedPace                        ? double(samples.last().time.nanos) / 1e9
                                              : double(samples.size() - 1) * double(step) / 1e9;
    if (ctx.json()) {
        QJsonArray times;
        // Written as JSON numbers, which are exact up to 2^53 ns, about 104 days from the start of
        // the recording.
        for (int64_t t : pulses)
            times.append(double(t));
        QJsonObject object {{QStringLiteral("file"), file}, {QStringLiteral("samples"), samples.size()},
            {QStringLiteral("timestamped"), recording.timestamped()},
            {QStringLiteral("pace"), recordedPace ? QStringLiteral("recorded") : QStringLiteral("fixed")},
            {QStringLiteral("rateHz"), recordedPace ? recording.sourceRate() : hz},
            {QStringLiteral("durationSeconds"), duration},
            {QStringLiteral("revolutions"), int(pulses.size())}, {QStringLiteral("timestampsNanos"), times},
            {QStringLiteral("finalStatus"), QString::fromLatin1(statusKey ? statusKey : "")}};
        // The key is absent when learning did not finish, so -1 never appears in the output.
        if (firstRunningAt >= 0)
            object.insert(QStringLiteral("calibratedAtNanos"), double(firstRunningAt));
        ctx.console.printJson(object);
        return ExitSuccess;
    }
    Console &out = ctx.console;
    out.print(
        QStringLiteral("Samples:     %1 (%2)")
            .arg(samples.size())
            .arg(recordedPace ? QStringLiteral("recorded pace, %1 Hz").arg(recording.sourceRate(), 0, 'f', 1)
                              : QStringLiteral("%1 Hz").arg(hz, 0, 'f', 1)));
    out.print(QStringLiteral("Duration:    %1 s").arg(duration, 0, 'f', 3));
    out.print(firstRunningAt >= 0
            ? QStringLiteral("Calibrated:  at %1 s").arg(double(firstRunningAt) / 1e9, 0, 'f', 3)
            : QStringLiteral("Calibrated:  no (learning did not finish)"));
    out.print(QStringLiteral("Status:      %1").arg(QString::fromLatin1(statusKey ? statusKey : "")));
    out.print(QStringLiteral("Revolutions: %1").arg(pulses.size()));
    // Revolutions are numbered from 1 and printed in seconds with six decimals, that is, to the
    // microsecond.
    for (size_t i = 0; i < pulses.size(); ++i)
        out.print(QStringLiteral("%1 %2").arg(i + 1).arg(double(pulses[i]) / 1e9, 0, 'f', 6));
    return ExitSuccess;
}

} // namespace

void addRecordingCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition decide;
    decide.name = QStringLiteral("recording decide");
    decide.synopsis = QStringLiteral("FILE.csv");
    decide.summary = QStringLiteral("Run learning and detection over a recording; print the revolutions");
    decide.details = QStringLiteral(
        "Feeds every sample of the recording to the pulse detector (with automatic calibration, as for\n"
        "playback) as fast as the CPU allows, and prints each revolution's time stamp in seconds from\n"
        "the start of the recording. Samples keep their recorded times unless --rate is given or the\n"
        "recording has none (then 400 Hz).");
    // Exactly one argument is declared, the file that runDecide() reads as argument 0.
    decide.minArguments = decide.maxArguments = 1;
    decide.json = true;
    decide.options = [](QCommandLineParser &p) {
        // The option name must match the "rate" that runDecide() asks for; the range is checked
        // there, not by the parser.
        p.addOption({QStringLiteral("rate"), QStringLiteral("Space the samples evenly at this rate."),
            QStringLiteral("HZ")});
    };
    decide.run = runDecide;
    commands << decide;
}

} // namespace Cli
