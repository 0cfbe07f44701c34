/*
 * Turns the command line into an Options structure by way of one table, OptionTable, whose rows
 * hold each flag's name, kind, range, help text and the functions that show its default and store
 * its value. parseOptions registers the rows with QCommandLineParser, then visits them again:
 * readValue converts and checks the typed text into a Value, and the row's apply function writes
 * it into Options. helpText builds its range and default from the same rows, so a new flag
 * normally needs one new row and nothing else. After the loop, settings that several parts share,
 * such as the seed, are copied from the one place where their flag stored them.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cmath>

namespace {

// Handed to the parser as the application description, so it appears above the option list in the
// help.
const char *const Description
    = "A byte-exact Vantrel logger on a pseudo-terminal, for trying, training and testing the utility\n"
      "without hardware. It prints one line \"VIRTUAL-LOGGER READY <pty path>\" on standard output once\n"
      "the port can be opened, then runs until it is killed (or standard input closes, with\n"
      "--exit-on-stdin-eof). Open the printed path (or --link) in the utility at 115200 baud.";

// Appended by parseOptions after the generated option list, for --help only. Unlike the ranges and
// defaults in that list, nothing here is derived from the table or from the code that implements
// the behaviour, so a change in one of these rules needs a matching edit of this text.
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
  Learning is immediate and is kept (like pushed parameters) in the --state file. --calibrated
    boots with the learned parameters when the --state file holds none.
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

// Strict conversion for the numeric kinds: the whole text must be a number, so "12ms" fails. On
// failure *out keeps its old value.
bool toDouble(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// How an option's value is read and checked.
enum class Kind {
    // The kind decides three things at once: which member of Value readValue fills, which check it
    // makes, and what range helpText prints. A new kind needs a case in both switches.
    Switch, // no value
    Path, // any text
    Number, // a finite number within [lo, hi]
    // Read as a double like Number, then refused if it has a fraction. Texts such as "1e3" are
    // therefore accepted, as 1000.
    Integer, // a whole number within [lo, hi]
    Id, // a whole number, decimal or 0x hexadecimal, within [lo, hi]
    // For the two text kinds hi is a length in encoded bytes, not in characters, and lo is not
    // looked at.
    Latin1, // text of at most hi Latin-1 bytes
    Utf8, // text of at most hi UTF-8 bytes
};

// A given option's value, as its kind reads it.
struct Value {
    // Filled for Number, Integer and Id. A double holds each whole number up to 2^53 exactly,
    // which covers the limits used in the table.
    double number = 0;
    // The text as typed, set for each kind; the Path rows store this member.
    QString text;
    // The encoded text, filled for Latin1 and Utf8 only.
    QByteArray bytes;
};

// One flag: its name, how it is read, its accepted range, what it does, the default shown in the
// help (read from a default Options, so help and behaviour cannot disagree) and where it goes.
// The help line is the text followed by the range and the default, both made from this table.
struct OptionRow {
    // Written without the leading dashes. parseOptions uses it both to register the option and to
    // look it up again, and readValue puts the dashes back in its messages.
    const char *name;
    // This pointer alone decides whether the parser expects a value after the flag, so it has to
    // agree with kind: nullptr goes with Switch, a name with the others.
    const char *valueName; // nullptr for a switch
    Kind kind;
    // Both bounds are inclusive. Rows whose kind has no range, Switch and Path, carry 0 and 0,
    // which are never compared.
    double lo;
    double hi;
    const char *help;
    // A plain function pointer, so the lambdas in the table must not capture anything; the same
    // holds for apply and reject.
    QString (*shown)(const Options &); // nullptr: no default to show
    // Runs only after readValue has accepted the value, so it can cast to the narrower target type
    // without checking again, provided that the row's lo and hi fit that type.
    void (*apply)(Options &, const Value &); // called when the option is given
    // Runs last in readValue, after the checks of the kind. It gets the text as typed and returns
    // the complete error message. Rows that leave it out get nullptr, which skips the step.
    QString (*reject)(const QString &value) = nullptr; // a further check; empty when accepted
};

// Twelve significant digits without trailing zeros: 0.01 gives "0.01" and 4294967295 gives
// "4294967295". Longer numbers turn to exponent form, 9007199254740992 to "9.00719925474e+15",
// which is why helpText prints Integer bounds another way.
QString num(double v)
{
    return QString::number(v, 'g', 12);
}

// Rounds to the nearest nanosecond instead of cutting off, so 1.5 gives 1500000000 even if the
// product lands a hair below it. The rows that use it stop at 1e6 seconds, or 1e15 ns, far inside
// the range of int64_t.
int64_t nanos(double seconds)
{
    return int64_t(std::llround(seconds * 1e9));
}

// The order of the rows is the order of the option list in the help and also the order in which
// values are checked and applied. Integer bounds match the field that receives the value, for
// example 65535 for a uint16_t, so the casts cannot wrap. The limit of --seed is 2^53, up to which
// a double represents each whole number exactly. A row with nullptr for shown prints no default;
// --bootloader-timeout is one, since its default is a negative marker that the accepted range
// cannot express.
const OptionRow OptionTable[] = {
    {"link", "PATH", Kind::Path, 0, 0,
        "Also place a symbolic link to the pseudo-terminal at PATH (kept across --unplug-after)", nullptr,
        [](Options &o, const Value &v) { o.transport.linkPath = v.text; }},
    {"exit-on-stdin-eof", nullptr, Kind::Switch, 0, 0,
        "Exit when standard input closes (lets a test own the process)", nullptr,
        [](Options &o, const Value &) { o.exitOnStdinEof = true; }},
    {"state", "FILE", Kind::Path, 0, 0,
        "Keep saved persistents, permanents and the calibration in FILE across runs", nullptr,
        [](Options &o, const Value &v) { o.statePath = v.text; }},
    {"unique-id", "TEXT", Kind::Latin1, 0, 32, "Identity: unique id",
        [](const Options &o) { return QString::fromLatin1(o.firmware.uniqueId); },
        [](Options &o, const Value &v) { o.firmware.uniqueId = v.bytes; }},
    {"major", "N", Kind::Integer, 0, 65535, "Identity: major firmware version",
        [](const Options &o) { return num(o.firmware.majorVersion); },
        [](Options &o, const Value &v) { o.firmware.majorVersion = uint16_t(v.number); }},
    {"minor", "N", Kind::Integer, 0, 65535, "Identity: minor firmware version",
        [](const Options &o) { return num(o.firmware.minorVersion); },
        [](Options &o, const Value &v) { o.firmware.minorVersion = uint16_t(v.number); }},
    {"patch-level", "N", Kind::Integer, 0, 4294967295.0,
        "Identity: patch level; below 4040 no multi reads, below 4162 no compressed reads",
        [](const Options &o) { return num(o.firmware.patchLevelVersion); },
        [](Options &o, const Value &v) { o.firmware.patchLevelVersion = uint32_t(v.number); }},
    {"build-type", "TEXT", Kind::Utf8, 0, 12, "Identity: build type",
        [](const Options &o) { return QString::fromUtf8(o.firmware.buildType); },
        [](Options &o, const Value &v) { o.firmware.buildType = v.bytes; }},
    {"model-revision", "N", Kind::Integer, 0, 65535, "Permanent ModelRevision, also in the identity",
        [](const Options &o) { return num(o.firmware.modelRevision); },
        [](Options &o, const Value &v) {
            o.firmware.modelRevision = uint16_t(v.number);
            // Records that the option was present. The number alone could not tell this when the
            // user types the same value as the default.
            o.firmware.modelRevisionGiven = true;
        }},
    {"serial", "TEXT", Kind::Utf8, 0, 32, "Permanent SerialNumber",
        [](const Options &o) { return QString::fromUtf8(o.firmware.serialNumber); },
        [](Options &o, const Value &v) {
            o.firmware.serialNumber = v.bytes;
            // Kept apart from the text for the same reason as with --model-revision: a typed
            // serial number may equal the default one.
            o.firmware.serialNumberGiven = true;
        }},
    {"name", "TEXT", Kind::Utf8, 0, 32, "Factory device name (persistent DeviceName_UserString)",
        [](const Options &o) { return QString::fromUtf8(o.firmware.deviceName); },
        [](Options &o, const Value &v) { o.firmware.deviceName = v.bytes; }},
    {"keepalive", "SECONDS", Kind::Integer, 1, 65535, "Factory Network_Keepalive_Seconds",
        [](const Options &o) { return num(o.firmware.keepAliveSeconds); },
        [](Options &o, const Value &v) { o.firmware.keepAliveSeconds = uint16_t(v.number); }},
    {"clock-offset", "SECONDS", Kind::Number, -1e9, 1e9,
        "Logger clock minus host clock at start, may be negative",
        [](const Options &o) { return num(o.clockOffsetSeconds); },
        [](Options &o, const Value &v) { o.clockOffsetSeconds = v.number; }},
    {"ppm", "PPM", Kind::Number, -500, 500, "Logger crystal error in parts per million; positive runs fast",
        [](const Options &o) { return num(o.ppm); }, [](Options &o, const Value &v) { o.ppm = v.number; }},
    {"rpm", "RPM", Kind::Number, -6000, 6000, "Magnet revolutions per minute; negative turns the other way",
        [](const Options &o) { return num(o.magnet.rpm); },
        [](Options &o, const Value &v) { o.magnet.rpm = v.number; }},
    {"noise", "COUNTS", Kind::Number, 0, 5000,
        "Standard deviation of the Gaussian noise on each axis, in sensor counts",
        [](const Options &o) { return num(o.magnet.noiseCounts); },
        [](Options &o, const Value &v) { o.magnet.noiseCounts = v.number; }},
    {"drift", "COUNTS", Kind::Number, 0, 5000,
        "Amplitude of the slow wander of the field offset (periods of 10-15 min)",
        [](const Options &o) { return num(o.magnet.driftCounts); },
        [](Options &o, const Value &v) { o.magnet.driftCounts = v.number; }},
    {"seed", "N", Kind::Integer, 0, 9007199254740992.0,
        "Seed of every random choice (noise, drift, faults, start angle)",
        [](const Options &o) { return num(double(o.magnet.seed)); },
        [](Options &o, const Value &v) { o.magnet.seed = uint64_t(v.number); }},
    {"battery-mv", "MV", Kind::Integer, 0, 65535, "Backup battery voltage reported in vbatMilliVolts",
        [](const Options &o) { return num(o.firmware.batteryMilliVolts); },
        [](Options &o, const Value &v) { o.firmware.batteryMilliVolts = uint16_t(v.number); }},
    {"input-mv", "MV", Kind::Integer, 0, 65535,
        "Supply voltage reported in vinputMilliVolts (sags while streaming)",
        [](const Options &o) { return num(o.firmware.inputMilliVolts); },
        [](Options &o, const Value &v) { o.firmware.inputMilliVolts = uint16_t(v.number); }},
    {"temperature", "CELSIUS", Kind::Number, -40, 125, "Board temperature (warms a little while streaming)",
        [](const Options &o) { return num(o.firmware.temperatureCelsius); },
        [](Options &o, const Value &v) { o.firmware.temperatureCelsius = v.number; }},
    {"bootloader-timeout", "SECONDS", Kind::Number, 0, 1e6,
        "A logger whose bootloader never answers: after C2S_EnterBootloader stay silent this long, "
        "then restart the firmware (without it the STM32 bootloader answers)",
        nullptr, [](Options &o, const Value &v) { o.bootloaderTimeoutSeconds = v.number; }},
    {"pace", nullptr, Kind::Switch, 0, 0,
        "Send no faster than the baud rate set on the pseudo-terminal (10 bits per byte)", nullptr,
        [](Options &o, const Value &) { o.transport.pace = true; }},
    {"drop", "P", Kind::Number, 0, 1, "Lose each byte, in both directions, with probability P",
        [](const Options &o) { return num(o.transport.drop); },
        [](Options &o, const Value &v) { o.transport.drop = v.number; }},
    {"corrupt", "P", Kind::Number, 0, 1, "Flip one bit of each byte, in both directions, with probability P",
        [](const Options &o) { return num(o.transport.corrupt); },
        [](Options &o, const Value &v) { o.transport.corrupt = v.number; }},
    {"stall-ms", "MS", Kind::Number, 0, 600000, "Handle every request MS milliseconds late",
        [](const Options &o) { return num(double(o.firmware.stallNanos) / 1e6); },
        [](Options &o, const Value &v) { o.firmware.stallNanos = int64_t(std::llround(v.number * 1e6)); }},
    {"unplug-after", "SECONDS", Kind::Number, 0, 1e6,
        "Close the pseudo-terminal (and remove --link) SECONDS after start, once (SIGUSR1 does it at "
        "once, each time)",
        nullptr, [](Options &o, const Value &v) { o.transport.unplugAfterNanos = nanos(v.number); }},
    {"replug-after", "SECONDS", Kind::Number, 0, 1e6,
        "After unplugging, open a new pseudo-terminal behind --link after SECONDS",
        [](const Options &o) { return num(double(o.transport.replugAfterNanos) / 1e9); },
        [](Options &o, const Value &v) { o.transport.replugAfterNanos = nanos(v.number); }},
    {"sessions", "N", Kind::Integer, 0, 1000,
        "Lay down N recorded sessions on a fresh flash, spread over --days and ending now",
        [](const Options &o) { return num(o.flash.sessions); },
        [](Options &o, const Value &v) { o.flash.sessions = int(v.number); }},
    {"days", "D", Kind::Number, 0.01, 3650, "The span of the --sessions history, in days",
        [](const Options &o) { return num(o.flash.days); },
        [](Options &o, const Value &v) { o.flash.days = v.number; }},
    {"flash-image", "FILE", Kind::Path, 0, 0,
        "Keep the flash in FILE: loaded at start when it exists (then --sessions is not applied), "
        "written after each commit, create and at exit",
        nullptr, [](Options &o, const Value &v) { o.flash.imagePath = v.text; }},
    {"ecc-rate", "P", Kind::Number, 0, 1,
        "Report each sector read as EccCorrected with probability P (the data are right)",
        [](const Options &o) { return num(o.flash.eccRate); },
        [](Options &o, const Value &v) { o.flash.eccRate = v.number; }},
    {"calibrated", nullptr, Kind::Switch, 0, 0,
        "Start with the pulse detector's parameters learned, as an installed logger has them (unless the --state file holds a calibration)",
        nullptr, [](Options &o, const Value &) { o.firmware.calibrated = true; }},
    {"no-flash", nullptr, Kind::Switch, 0, 0,
        "Run without a flash filesystem (not mounted; reads answer NotMounted)", nullptr,
        [](Options &o, const Value &) { o.flash.enabled = false; }},
    {"verbose", nullptr, Kind::Switch, 0, 0, "Log every packet and port event on standard error", nullptr,
        [](Options &o, const Value &) { o.firmware.verbose = true; }},
    {"bootloader-id", "ID", Kind::Id, 0, 0xFFFF,
        "Device ID the STM32 bootloader reports to Get ID, decimal or 0x hexadecimal; the flash stays "
        "256 KB in 2 KB pages",
        [](const Options &o) { return QStringLiteral("0x%1").arg(o.bootloader.productId, 0, 16); },
        [](Options &o, const Value &v) { o.bootloader.productId = uint16_t(v.number); }},
    {"bootloader-flash", "FILE", Kind::Path, 0, 0,
        "Keep the bootloader's 256 KB program flash in FILE (raw image of 0x08000000 upwards): loaded at "
        "start if it exists, written when Go starts the firmware and at exit",
        nullptr, [](Options &o, const Value &v) { o.bootloader.flashPath = v.text; },
        [](const QString &path) {
            const QFileInfo info(path);
            // A path that does not exist yet is accepted, since the file is then created later.
            // What does exist must be a regular file of exactly FlashSize bytes, so a directory or
            // a shorter or longer file is refused while the command line is being read, before
            // anything could load it or write over it.
            if (info.exists() && (!info.isFile() || info.size() != qint64(Stm32BootloaderModel::FlashSize)))
                return QStringLiteral("--bootloader-flash: %1 is not a %2-byte flash image")
                    .arg(path)
                    .arg(Stm32BootloaderModel::FlashSize);
            // The empty string is the sign of acceptance that readValue tests for.
            return QString();
        }},
    {"start-in-bootloader", nullptr, Kind::Switch, 0, 0,
        "Start in the STM32 bootloader instead of the firmware, as with BOOT0 held high; Go starts the "
        "firmware",
        nullptr, [](Options &o, const Value &) { o.bootloader.startInBootloader = true; }},
};

// The help line of an option: its text, then the range and the default this table holds.
QString helpText(const OptionRow &row, const Options &defaults)
{
    // The help texts in the table end without a full stop because the range and the default are
    // added behind them. A row becomes, for example, "The span of the --sessions history, in days
    // (0.01 to 3650) [default]."
    QString text = QString::fromLatin1(row.help);
    switch (row.kind) {
    case Kind::Number:
        text += QStringLiteral(" (%1 to %2)").arg(num(row.lo), num(row.hi));
        break;
    case Kind::Integer:
        // Goes through qlonglong to print every digit; num() would show the upper bound of --seed
        // in exponent form.
        text += QStringLiteral(" (%1 to %2)").arg(qlonglong(row.lo)).arg(qlonglong(row.hi));
        break;
    case Kind::Id:
        // Only the upper bound is in hexadecimal, so a row with 0 and 0xFFFF reads "(0 to
        // 0xFFFF)". The digits alone are put in upper case, which keeps the "0x" small.
        text += QStringLiteral(" (%1 to 0x%2)")
                    .arg(num(row.lo), QString::number(qulonglong(row.hi), 16).toUpper());
        break;
    case Kind::Latin1:
    case Kind::Utf8:
        text += QStringLiteral(" (%1, up to %2 bytes)")
                    .arg(row.kind == Kind::Latin1 ? QStringLiteral("Latin-1") : QStringLiteral("UTF-8"))
                    .arg(int(row.hi));
        break;
    case Kind::Switch:
    case Kind::Path:
        break;
    }
    // Receives a default-constructed Options, not the one being filled, so the help shows the
    // built-in defaults whatever else is on the command line.
    if (row.shown)
        text += QStringLiteral(" [%1]").arg(row.shown(defaults));
    // Closes the sentence after the optional parts, whichever of them were added.
    return text + QLatin1Char('.');
}

// Reads the given value of one option into `value`; false with the reason when it is refused.
bool readValue(const OptionRow &row, const QString &given, Value *value, QString *error)
{
    const QLatin1String name(row.name);
    // Set before the switch because Path has no conversion of its own. For a switch the text is
    // empty.
    value->text = given;
    switch (row.kind) {
    case Kind::Switch:
    case Kind::Path:
        break;
    case Kind::Number:
    case Kind::Integer:
        if (!toDouble(given, &value->number) || value->number < row.lo || value->number > row.hi) {
            *error = QStringLiteral("--%1: expected a number from %2 to %3, got \"%4\"")
                         .arg(name)
                         .arg(row.lo, 0, 'g', 12)
                         .arg(row.hi, 0, 'g', 12)
                         .arg(given);
            return false;
        }
        // Comes after the range check, so 2.5 is called "not whole" only where 2.5 lies in the
        // range. floor(2.5) is 2 and differs, while 3.0 equals its floor and passes.
        if (row.kind == Kind::Integer && value->number != std::floor(value->number)) {
            *error = QStringLiteral("--%1: expected a whole number").arg(name);
            return false;
        }
        break;
    case Kind::Id: {
        bool ok = false;
        // Base 0 lets the prefix choose the base: "0x410" gives 1040 and "410" gives 410. A minus
        // sign, trailing text or a value beyond 32 bits clears ok.
        const uint id = given.toUInt(&ok, 0);
        if (!ok || id < row.lo || id > row.hi) {
            *error = QStringLiteral("--%1: expected a number from %2 to 0x%3, got \"%4\"")
                         .arg(name)
                         .arg(num(row.lo))
                         .arg(QString::number(qulonglong(row.hi), 16).toUpper())
                         .arg(given);
            return false;
        }
        value->number = id;
        break;
    }
    case Kind::Latin1:
    case Kind::Utf8: {
        const bool latin1 = row.kind == Kind::Latin1;
        // The limit applies to these bytes. An "é" takes one byte in Latin-1 and two in UTF-8, so
        // a limit of 32 bytes admits 32 of them in one encoding and 16 in the other.
        value->bytes = latin1 ? given.toLatin1() : given.toUtf8();
        // Latin-1 cannot carry characters above U+00FF, such as the euro sign, and toLatin1
        // reports no error for them. Converting back and comparing with the typed text exposes the
        // loss. UTF-8 needs no such test.
        if (value->bytes.size() > int(row.hi) || (latin1 && QString::fromLatin1(value->bytes) != given)) {
            *error = QStringLiteral("--%1: at most %2 %3 bytes")
                         .arg(name)
                         .arg(int(row.hi))
                         .arg(latin1 ? QStringLiteral("Latin-1") : QStringLiteral("UTF-8"));
            return false;
        }
        break;
    }
    }
    if (row.reject) {
        *error = row.reject(given);
        return error->isEmpty();
    }
    return true;
}

} // namespace

// Only options that were given are written, so the other fields of *o keep what the caller put
// there, apart from the shared settings copied at the end. After UsageError *o may be partly
// filled: with "--rpm 60 --drop 2" the rpm row is applied before the drop row is refused.
ParseOutcome parseOptions(const QStringList &arguments, Options *o, QString *message)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(Description));
    // Makes "-link" mean the same as "--link". By default the parser would read it as the four
    // short options l, i, n and k.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An ordinary option instead of the parser's built-in one, so that the Epilogue can be added
    // and the caller decides how to print and exit.
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    p.addOption(help);
    const Options defaults;
    for (const OptionRow &row : OptionTable) {
        const QString name = QString::fromLatin1(row.name);
        if (row.valueName)
            p.addOption(
                QCommandLineOption(name, helpText(row, defaults), QString::fromLatin1(row.valueName)));
        else
            p.addOption(QCommandLineOption(name, helpText(row, defaults)));
    }

    // parse() reports a failure to us, whereas process() would end the program itself. It catches
    // unknown options and missing values; ranges are checked further down.
    if (!p.parse(arguments)) {
        *message = p.errorText();
        return ParseOutcome::UsageError;
    }
    // Tested before positional arguments and values, so "--help --drop 9" still shows the help. An
    // unknown option next to --help has already failed above.
    if (p.isSet(help)) {
        *message = p.helpText() + QString::fromLatin1(Epilogue);
        return ParseOutcome::Help;
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        return ParseOutcome::UsageError;
    }

    // Goes by table order, not by the order typed, so with several bad values the reported one is
    // that of the earliest row.
    for (const OptionRow &row : OptionTable) {
        const QString name = QString::fromLatin1(row.name);
        if (!p.isSet(name))
            continue;
        Value value;
        // value() returns the last occurrence when an option is repeated: "--rpm 10 --rpm 20"
        // gives 20, and the 10 is not checked.
        if (!readValue(row, row.valueName ? p.value(name) : QString(), &value, message))
            return ParseOutcome::UsageError;
        row.apply(*o, value);
    }

    // One seed drives every random choice; the history turns at the magnet's speed.
    o->firmware.seed = o->magnet.seed;
    // Copied after the loop, when --seed has been applied if it was given. Inside the loop the
    // result would depend on the position of the row. The copies replace whatever the caller had
    // set in these fields.
    o->transport.seed = o->magnet.seed;
    o->flash.seed = o->magnet.seed;
    o->flash.historyRpm = o->magnet.rpm;
    // The --verbose row sets only the firmware's flag; this passes it on, so that one switch also
    // turns on the port messages.
    o->transport.verbose = o->firmware.verbose;
    return ParseOutcome::Run;
}
