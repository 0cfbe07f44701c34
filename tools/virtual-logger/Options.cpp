#include "Options.h"

#include <QCommandLineParser>
#include <cmath>

namespace {

const char *const Description
    = "A byte-exact Vantrel logger on a pseudo-terminal, for trying, training and testing the utility\n"
      "without hardware. It prints one line \"VIRTUAL-LOGGER READY <pty path>\" on standard output once\n"
      "the port can be opened, then runs until it is killed (or standard input closes, with\n"
      "--exit-on-stdin-eof). Open the printed path (or --link) in the utility at 115200 baud.";

const char *const Epilogue = R"(
Device behaviour (what this firmware chooses where the protocol leaves it open):
  Error codes of results: 0 success, 1 unknown name (beyond the class's count), 2 value out of
    range, 3 storage failure (the --state file could not be written), 4 unsupported algorithm.
  Writes that are checked: LedMode_Green/LedMode_Orange at most 7; Algorithm only 0 (Elliptical);
    PulseOutput_Enable and FlashLogging_Enable 0 or 1; PulseOutput_Divider 1 to 100.
  Multi reads return only the names that exist (a first name beyond the class gives length 0);
    they exist from patch level 4040, compressed flash reads from 4162 (older firmware ignores them).
  Network_Keepalive_Seconds 0 means the factory keep-alive (--keepalive). RawXyzOutput_ForceHz
    snaps down to 50, 100, 200 or 400 Hz (0 = 400 Hz).
  C2S_ClearPersistents zeroes the persistents and erases the saved copy: the next boot starts
    from the factory values. Unsaved persistents are lost by C2S_Restart.
  Pulling another algorithm than Elliptical returns a block with that algorithm and state 0.
  Learning is immediate and is kept (like pushed parameters) in the --state file.
  C2S_RtcCalibrate computes the STM32 smooth calibration (CALM/CALP) that cancels --ppm, stores it
    in the permanents and applies it.
  Flash: a formatted filesystem (blocks 0 and 1 reserved, bitmap in blocks 2 and 3, the log from
    block 4 on), empty unless --sessions lays down a history or --flash-image holds one. Revolutions
    are logged into a session opened at the first one ("Live <UTC date>"), committed every
    FlashLogging_CommitMinutes (0: an hour) and on C2S_FlashCommitNow;
    FlashLogging_InhibitStorageWrites holds the writes back. Compressed
    reads answer plain when compression would not make the sector shorter. With --no-flash:
    flashStatus 0, reads answer NotMounted, the state says not mounted, create answers status 1.
  Bootloader: after C2S_EnterBootloader (or with --start-in-bootloader) the STM32 system
    bootloader answers: sync 0x7F, Get, Get Version, Get ID (--bootloader-id), Read and Write
    Memory, Extended Erase (page lists, mass erase 0xFFFF), Go, over 256 KB of flash at
    0x08000000 in 2 KB pages that programming can only clear. Erasing takes 22 ms a page,
    programming 82 us per 64-bit word. Go starts the firmware. Through a pseudo-terminal use
    stm32flash with -m 8n1 (parity is dropped), e.g. stm32flash -b 115200 -m 8n1 -w FILE -v PORT.
)";

bool toDouble(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace

ParseOutcome parseOptions(const QStringList &arguments, Options *o, QString *message)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(Description));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    p.addOption(help);

    struct Opt {
        const char *name;
        const char *value; // nullptr for a switch
        const char *text;
    };
    const Opt opts[] = {
        {"link", "PATH",
            "Also place a symbolic link to the pseudo-terminal at PATH (kept across --unplug-after)."},
        {"exit-on-stdin-eof", nullptr, "Exit when standard input closes (lets a test own the process)."},
        {"state", "FILE", "Keep saved persistents, permanents and the calibration in FILE across runs."},
        {"unique-id", "TEXT", "Identity: unique id, Latin-1, up to 32 bytes [0041003C3138510B38363631]."},
        {"major", "N", "Identity: major firmware version [0]."},
        {"minor", "N", "Identity: minor firmware version [1]."},
        {"patch-level", "N",
            "Identity: patch level [4215]; below 4040 no multi reads, below 4162 no compressed reads."},
        {"build-type", "TEXT", "Identity: build type, UTF-8, up to 12 bytes [release]."},
        {"model-revision", "N", "Permanent ModelRevision, also in the identity [3]."},
        {"serial", "TEXT", "Permanent SerialNumber, up to 32 bytes [VL000001]."},
        {"name", "TEXT",
            "Factory device name (persistent DeviceName_UserString), up to 32 bytes [Virtual logger]."},
        {"keepalive", "SECONDS", "Factory Network_Keepalive_Seconds, 1 to 65535 [5]."},
        {"clock-offset", "SECONDS", "Logger clock minus host clock at start, may be negative [0]."},
        {"ppm", "PPM", "Logger crystal error in parts per million, -500 to 500; positive runs fast [0]."},
        {"rpm", "RPM", "Magnet revolutions per minute; negative turns the other way [30]."},
        {"noise", "COUNTS", "Standard deviation of the Gaussian noise on each axis, in sensor counts [4]."},
        {"drift", "COUNTS", "Amplitude of the slow wander of the field offset (periods of 10-15 min) [20]."},
        {"seed", "N", "Seed of every random choice (noise, drift, faults, start angle) [1]."},
        {"battery-mv", "MV", "Backup battery voltage reported in vbatMilliVolts [3050]."},
        {"input-mv", "MV", "Supply voltage reported in vinputMilliVolts (sags while streaming) [3600]."},
        {"temperature", "CELSIUS", "Board temperature (warms a little while streaming) [21.5]."},
        {"bootloader-timeout", "SECONDS",
            "A logger whose bootloader never answers: after C2S_EnterBootloader stay silent this long, "
            "then restart the firmware (without it the STM32 bootloader answers)."},
        {"pace", nullptr, "Send no faster than the baud rate set on the pseudo-terminal (10 bits per byte)."},
        {"drop", "P", "Lose each byte, in both directions, with probability P [0]."},
        {"corrupt", "P", "Flip one bit of each byte, in both directions, with probability P [0]."},
        {"stall-ms", "MS", "Handle every request MS milliseconds late [0]."},
        {"unplug-after", "SECONDS",
            "Close the pseudo-terminal (and remove --link) SECONDS after start, once."},
        {"replug-after", "SECONDS",
            "After unplugging, open a new pseudo-terminal behind --link after SECONDS [2]."},
        {"sessions", "N",
            "Lay down N recorded sessions (0 to 1000) on a fresh flash, spread over --days and ending now [0]."},
        {"days", "D", "The span of the --sessions history, in days (0.01 to 3650) [7]."},
        {"flash-image", "FILE",
            "Keep the flash in FILE: loaded at start when it exists (then --sessions is not applied), "
            "written after each commit, create and at exit."},
        {"ecc-rate", "P", "Report each sector read as EccCorrected with probability P (the data are right) [0]."},
        {"no-flash", nullptr, "Run without a flash filesystem (not mounted; reads answer NotMounted)."},
        {"verbose", nullptr, "Log every packet and port event on standard error."},
    };
    for (const Opt &opt : opts) {
        if (opt.value)
            p.addOption(QCommandLineOption(QString::fromLatin1(opt.name), QString::fromLatin1(opt.text),
                QString::fromLatin1(opt.value)));
        else
            p.addOption(QCommandLineOption(QString::fromLatin1(opt.name), QString::fromLatin1(opt.text)));
    }
    addBootloaderOptions(p);

    if (!p.parse(arguments)) {
        *message = p.errorText();
        return ParseOutcome::UsageError;
    }
    if (p.isSet(help)) {
        *message = p.helpText() + QString::fromLatin1(Epilogue);
        return ParseOutcome::Help;
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        return ParseOutcome::UsageError;
    }

    QString error;
    auto number = [&](const char *name, double lo, double hi, double *out) {
        if (!p.isSet(QString::fromLatin1(name)))
            return true;
        const QString text = p.value(QString::fromLatin1(name));
        double v = 0;
        if (!toDouble(text, &v) || v < lo || v > hi) {
            error = QStringLiteral("--%1: expected a number from %2 to %3, got \"%4\"")
                        .arg(QLatin1String(name))
                        .arg(lo, 0, 'g', 12)
                        .arg(hi, 0, 'g', 12)
                        .arg(text);
            return false;
        }
        *out = v;
        return true;
    };
    auto integer = [&](const char *name, double lo, double hi, double *out) {
        double v = *out;
        if (!number(name, lo, hi, &v))
            return false;
        if (v != std::floor(v)) {
            error = QStringLiteral("--%1: expected a whole number").arg(QLatin1String(name));
            return false;
        }
        *out = v;
        return true;
    };
    auto text = [&](const char *name, int maxBytes, bool latin1, QByteArray *out) {
        if (!p.isSet(QString::fromLatin1(name)))
            return true;
        const QString value = p.value(QString::fromLatin1(name));
        const QByteArray bytes = latin1 ? value.toLatin1() : value.toUtf8();
        if (bytes.size() > maxBytes || (latin1 && QString::fromLatin1(bytes) != value)) {
            error = QStringLiteral("--%1: at most %2 %3 bytes")
                        .arg(QLatin1String(name))
                        .arg(maxBytes)
                        .arg(latin1 ? QStringLiteral("Latin-1") : QStringLiteral("UTF-8"));
            return false;
        }
        *out = bytes;
        return true;
    };

    FirmwareConfig &f = o->firmware;
    double major = f.majorVersion, minor = f.minorVersion, patch = f.patchLevelVersion;
    double revision = f.modelRevision, keepAlive = f.keepAliveSeconds, seed = double(o->magnet.seed);
    double battery = f.batteryMilliVolts, input = f.inputMilliVolts, temperature = f.temperatureCelsius;
    double drop = 0, corrupt = 0, stallMs = 0, unplug = -1, replug = 2;
    double sessions = o->flash.sessions, days = o->flash.days, eccRate = o->flash.eccRate;
    const bool ok = integer("major", 0, 65535, &major) && integer("minor", 0, 65535, &minor)
        && integer("patch-level", 0, 4294967295.0, &patch) && integer("model-revision", 0, 65535, &revision)
        && integer("keepalive", 1, 65535, &keepAlive) && integer("seed", 0, 9007199254740992.0, &seed)
        && integer("battery-mv", 0, 65535, &battery) && integer("input-mv", 0, 65535, &input)
        && number("temperature", -40, 125, &temperature)
        && number("clock-offset", -1e9, 1e9, &o->clockOffsetSeconds) && number("ppm", -500, 500, &o->ppm)
        && number("rpm", -6000, 6000, &o->magnet.rpm) && number("noise", 0, 5000, &o->magnet.noiseCounts)
        && number("drift", 0, 5000, &o->magnet.driftCounts)
        && number("bootloader-timeout", 0, 1e6, &o->bootloaderTimeoutSeconds) && number("drop", 0, 1, &drop)
        && number("corrupt", 0, 1, &corrupt) && number("stall-ms", 0, 600000, &stallMs)
        && number("unplug-after", 0, 1e6, &unplug) && number("replug-after", 0, 1e6, &replug)
        && integer("sessions", 0, 1000, &sessions) && number("days", 0.01, 3650, &days)
        && number("ecc-rate", 0, 1, &eccRate)
        && text("unique-id", 32, true, &f.uniqueId) && text("build-type", 12, false, &f.buildType)
        && text("serial", 32, false, &f.serialNumber) && text("name", 32, false, &f.deviceName);
    if (!ok) {
        *message = error;
        return ParseOutcome::UsageError;
    }
    f.majorVersion = uint16_t(major);
    f.minorVersion = uint16_t(minor);
    f.patchLevelVersion = uint32_t(patch);
    f.modelRevision = uint16_t(revision);
    f.modelRevisionGiven = p.isSet("model-revision");
    f.serialNumberGiven = p.isSet("serial");
    f.keepAliveSeconds = uint16_t(keepAlive);
    f.batteryMilliVolts = uint16_t(battery);
    f.inputMilliVolts = uint16_t(input);
    f.temperatureCelsius = temperature;
    f.stallNanos = int64_t(std::llround(stallMs * 1e6));
    f.verbose = p.isSet("verbose");
    f.seed = uint64_t(seed);
    o->magnet.seed = uint64_t(seed);

    PtyTransport::Config &t = o->transport;
    t.linkPath = p.value("link");
    t.pace = p.isSet("pace");
    t.drop = drop;
    t.corrupt = corrupt;
    t.seed = uint64_t(seed);
    t.unplugAfterNanos = p.isSet("unplug-after") ? int64_t(std::llround(unplug * 1e9)) : -1;
    t.replugAfterNanos = int64_t(std::llround(replug * 1e9));
    t.verbose = f.verbose;

    FlashConfig &fl = o->flash;
    fl.enabled = !p.isSet("no-flash");
    fl.sessions = int(sessions);
    fl.days = days;
    fl.eccRate = eccRate;
    fl.imagePath = p.value("flash-image");
    fl.historyRpm = o->magnet.rpm;
    fl.seed = uint64_t(seed);

    o->statePath = p.value("state");
    o->exitOnStdinEof = p.isSet("exit-on-stdin-eof");
    if (!readBootloaderOptions(p, &o->bootloader, message))
        return ParseOutcome::UsageError;
    return ParseOutcome::Run;
}
