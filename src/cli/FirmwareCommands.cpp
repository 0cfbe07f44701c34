// firmware info, firmware make (FirmwareMeta) and firmware flash (the operating mode controller
// and its bootloader engine).

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "FirmwareMeta.h"
#include "Listening.h"
#include "OptionValues.h"
#include "ProgressMeter.h"
#include "StmBootLoader.h"
#include "VantrelLogger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace Cli {

namespace {

// Prints, builds and writes firmware images, one run function for each of the three commands. A
// run function takes its input from the CommandContext and returns an exit code; a helper that
// fails has already reported the cause, so its caller only passes the code on. Printing and
// flashing both start at loadImage, which lets through only an image that loaded with success.
// Flashing then holds the logger in its bootloader from before the port opens, runs one bootloader
// operation and, once that has finished, hands the logger back to its firmware before it reports
// the outcome. addFirmwareCommands, the one function outside the unnamed namespace, ties the run
// functions to their command names and options.
QString versionText(const FirmwareMeta &meta)
{
    return QStringLiteral("%1.%2.%3").arg(meta.major()).arg(meta.minor()).arg(meta.patchlevel());
}

// Loads an image file; on failure reports the cause and returns false.
bool loadImage(CommandContext &ctx, const QString &file, FirmwareMeta &meta)
{
    // A missing file is told apart here because the load status has no value of its own for it. A
    // folder passes this check and is left to the load below.
    if (!QFileInfo::exists(file)) {
        ctx.fail(QStringLiteral("%1: no such file").arg(file));
        return false;
    }
    meta.load(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
    switch (meta.loadStatus()) {
    case FirmwareMeta::LoadStatus_Success:
        return true;
    // One status covers two causes, and a non-empty loadError() marks the oversized one. The
    // message is about the payload, so the size of the metadata block is taken off the file size.
    case FirmwareMeta::LoadStatus_IOError:
        if (!meta.loadError().isEmpty()) // too large, refused unread: in the tool's own words
            ctx.fail(FirmwareMeta::oversizedPayloadMessage(file, QFileInfo(file).size() - FirmwareMeta::MetaSize));
        else
            ctx.fail(QStringLiteral("%1: cannot be read (permission denied or not a file)").arg(file));
        return false;
    case FirmwareMeta::LoadStatus_BadMetaHeader:
        ctx.fail(QStringLiteral("%1: not a firmware image (no valid metadata block at its end)").arg(file));
        return false;
    // Flashing stops here too on a digest mismatch, before a port is opened, because runFlash
    // loads the image first.
    case FirmwareMeta::LoadStatus_ChecksumFailure:
        ctx.fail(
            QStringLiteral("%1: checksum failure (the SHA-256 digest does not match; the image is damaged)")
                .arg(file));
        return false;
    // Leaves the switch for the general message below, which also catches a value not listed. With
    // no default label, a compiler that warns about unhandled enumerators points at a status added
    // later.
    case FirmwareMeta::LoadStatus_NoLoadAttempted:
        break;
    }
    ctx.fail(QStringLiteral("%1: could not be loaded").arg(file));
    return false;
}

// A payload larger than the bootloader's program flash would fail only after the erase began;
// refuse it up front, naming the limit.
bool payloadFits(CommandContext &ctx, const QString &file, qint64 size)
{
    // Rounds up to whole blocks in integer arithmetic. If a block were 256 bytes, 1000 bytes would
    // give (1000 + 255) / 256 * 256 = 1024, while 1024 would stay 1024 and 0 would stay 0.
    const qint64 padded = (size + StmBootLoader::BlockSize - 1) / StmBootLoader::BlockSize * StmBootLoader::BlockSize;
    if (padded <= FirmwareMeta::MaxPayloadSize)
        return true;
    // The message gets the real size, not the padded one, so it matches what the user sees on the
    // file.
    ctx.fail(FirmwareMeta::oversizedPayloadMessage(file, size));
    return false;
}

// Loads the image completely, then describes it either as one JSON object or as text lines, never
// both. An image with a bad digest has already been refused by loadImage, which is why both forms
// can state the checksum as a fixed "ok".
int runInfo(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    FirmwareMeta meta;
    if (!loadImage(ctx, file, meta))
        return ExitFailure;
    const QByteArray payload = meta.payload();
    const bool debug = (meta.flags() & FirmwareMeta::MetaFlag_Debug) != 0;
    // Computed here over the payload bytes alone, so it can be compared with a digest taken of a
    // program binary.
    const QString sha
        = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    if (ctx.json()) {
        // The flags go in as a double because QJsonValue has no constructor for unsigned integers;
        // a double holds every 32-bit value exactly.
        ctx.console.printJson(QJsonObject {{QStringLiteral("file"), file},
            {QStringLiteral("version"), versionText(meta)}, {QStringLiteral("major"), meta.major()},
            {QStringLiteral("minor"), meta.minor()}, {QStringLiteral("patchLevel"), meta.patchlevel()},
            {QStringLiteral("flags"), double(meta.flags())}, {QStringLiteral("debug"), debug},
            {QStringLiteral("description"), meta.strings()}, {QStringLiteral("payloadBytes"), payload.size()},
            {QStringLiteral("payloadSha256"), sha}, {QStringLiteral("checksum"), QStringLiteral("ok")}});
        return ExitSuccess;
    }
    Console &out = ctx.console;
    out.print(QStringLiteral("File:        %1").arg(file));
    out.print(QStringLiteral("Version:     %1%2")
                  .arg(versionText(meta), debug ? QStringLiteral(" (debug build)") : QString()));
    // Eight hexadecimal digits padded with zeros: a flags value of 1 prints as 0x00000001.
    out.print(QStringLiteral("Flags:       0x%1").arg(meta.flags(), 8, 16, QLatin1Char('0')));
    out.print(QStringLiteral("Description: %1").arg(meta.strings()));
    out.print(QStringLiteral("Payload:     %1 bytes, SHA-256 %2").arg(payload.size()).arg(sha));
    out.print(QStringLiteral("Checksum:    ok"));
    return ExitSuccess;
}

// Checks the options first, then the payload's size, and only then reads it. The output path is
// not touched before save(), so a refusal up to that point leaves an existing image as it was.
int runMake(CommandContext &ctx)
{
    const QString payloadFile = ctx.value(QStringLiteral("payload"));
    const QString versionArg = ctx.value(QStringLiteral("version"));
    const QString out = ctx.value(QStringLiteral("out"));
    // An empty value counts as missing, so an option given as "" is refused as well.
    if (payloadFile.isEmpty())
        return ctx.usage(QStringLiteral("--payload is required"));
    if (versionArg.isEmpty())
        return ctx.usage(QStringLiteral("--version is required"));
    if (out.isEmpty())
        return ctx.usage(QStringLiteral("--out is required"));
    // Needs exactly three runs of digits: 1.2.3 matches, 1.2 and v1.2.3 do not. The pattern does
    // not limit the size of a part; the loop below does.
    static const QRegularExpression versionPattern(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch match = versionPattern.match(versionArg);
    uint16_t parts[3] = {0, 0, 0};
    // Without a match the loop is skipped and the format message after it applies. So 1.70000.0 is
    // refused for its range and 1.2 for its form.
    for (int i = 0; i < 3 && match.hasMatch(); ++i) {
        const auto v = parseInteger(match.captured(i + 1), 0, 65535);
        if (!v)
            return ctx.usage(QStringLiteral("--version: each part must be 0 to 65535"));
        // The range check above makes this narrowing lossless.
        parts[i] = uint16_t(*v);
    }
    if (!match.hasMatch())
        return ctx.usage(QStringLiteral("--version: MAJOR.MINOR.PATCH expected, not '%1'").arg(versionArg));
    const QString description = ctx.value(QStringLiteral("description"));
    // The limit counts encoded bytes, not characters: 100 letters "ü" take 200 bytes.
    if (description.toUtf8().size() > FirmwareMeta::StringsSize)
        return ctx.usage(
            QStringLiteral("--description: at most %1 bytes of UTF-8").arg(FirmwareMeta::StringsSize));

    QFile payload(payloadFile);
    if (!payload.exists())
        return ctx.fail(QStringLiteral("%1: no such file").arg(payloadFile));
    if (!payload.open(QIODevice::ReadOnly))
        return ctx.fail(QStringLiteral("%1: cannot be read (%2)").arg(payloadFile, payload.errorString()));
    if (!payloadFits(ctx, payloadFile, payload.size())) // before reading: it may be gigabytes
        return ExitFailure;
    const QByteArray bytes = payload.readAll();

    FirmwareMeta meta;
    meta.clear(true);
    meta.setPayload(bytes);
    meta.setMajor(parts[0]);
    meta.setMinor(parts[1]);
    meta.setPatchLevel(parts[2]);
    meta.setFlags(ctx.isSet(QStringLiteral("debug")) ? uint32_t(FirmwareMeta::MetaFlag_Debug) : 0u);
    meta.setStrings(description);
    // Comes after the last setter, so that whatever the digest covers is already in place. A field
    // set later would not be reflected in it.
    meta.generateChecksum();
    const QString path = QFileInfo(out).absoluteFilePath();
    if (!meta.save(QUrl::fromLocalFile(path).toString())) {
        // The cause is looked for only once the save has failed. A folder that does not exist
        // fails isDir() and gets the folder message; a read-only file in a writable folder gets
        // the general one.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (!folder.isDir() || !folder.isWritable())
            return ctx.fail(QStringLiteral("cannot write to folder %1 (unwritable folder)")
                                .arg(folder.absoluteFilePath()));
        return ctx.fail(QStringLiteral("cannot write %1").arg(out));
    }
    if (ctx.json()) {
        ctx.console.printJson(QJsonObject {{QStringLiteral("path"), path},
            {QStringLiteral("version"), versionText(meta)}, {QStringLiteral("payloadBytes"), bytes.size()}});
    } else {
        ctx.console.print(path);
    }
    return ExitSuccess;
}

// The number of blocks that may fail their read-back before the operation fails, as the firmware
// update screen allows.
constexpr uint32_t MaxVerifyFailures = 4;

// The version the logger's firmware announced, as "major.minor.patch".
QString firmwareVersion(const VantrelFirmware &f)
{
    return QStringLiteral("%1.%2.%3").arg(f.majorVersion()).arg(f.minorVersion()).arg(f.patchLevelVersion());
}

// Lets the bootloader go and waits until the firmware answers again.
WaitResult returnToFirmware(DeviceConnection &c, int switchTimeout)
{
    // The target is set first, because the wait below runs the event loop in which the controller
    // can complete the switch.
    c.logger().setTargetOperatingMode(VantrelLogger::OperatingMode_Firmware);
    // Not interruptible, since this also runs as clean-up after Ctrl+C; the request already raised
    // would otherwise end the wait at once.
    return c.waitUntil(
        [&c] { return c.firmware().connectionState() == VantrelFirmware::ConnectionState_Ready; },
        switchTimeout, false);
}

// The cause of a bootloader that did not come up; a logger that answered at all is given back to
// its firmware.
int failEnteringBootloader(CommandContext &ctx, DeviceConnection &c, WaitResult r, int switchTimeout)
{
    // Nothing answered within the whole period, so no return to the firmware is tried; that could
    // only add a second wait of the same length. A switchTimeout of 12500 prints as 12.5 s.
    if (r == WaitResult::TimedOut)
        return ctx.fail(QStringLiteral("logger not answering on %1 (neither its firmware nor its bootloader "
                                       "within %2 s)")
                            .arg(c.portName())
                            .arg(switchTimeout / 1000.0));
    // The result is not used: the message names the first failure, r, whether or not the firmware
    // comes back.
    returnToFirmware(c, switchTimeout);
    return ctx.fail(c.waitFailure(r, QStringLiteral("entering the bootloader")));
}

// Erases, programs and verifies the image's payload (or only verifies it) and waits for the end,
// showing the progress. *error is the bootloader's outcome once it has finished.
WaitResult runBootloaderOperation(CommandContext &ctx, DeviceConnection &c, const FirmwareMeta &meta,
    bool verifyOnly, std::optional<StmBootLoader::Error> *error, QString *errorText)
{
    StmBootLoader &b = c.bootloader();
    ProgressMeter meter(ctx.console, verifyOnly ? QStringLiteral("Verifying") : QStringLiteral("Flashing"));
    const qint64 total = meta.payload().size();
    qint64 progressSteps = 0;
    // Declared after the meter and the counter that its lambdas capture, so it is destroyed, and
    // disconnected, before them on every way out.
    Listening listening;
    // Connected before the operation begins, so that an outcome signalled early is not missed.
    // Filling *error is what ends the wait below.
    listening.on(&b, &StmBootLoader::operationFinished, [&](StmBootLoader::Error e) {
        *error = e;
        *errorText = b.operationErrorString();
    });
    listening.on(&b, &StmBootLoader::operationProgressChanged, [&](float fraction) {
        // Counts signals instead of comparing fractions, so each report resets the stall time even
        // when the byte count shown stays the same. A fraction of 0.5 with 100000 bytes shows
        // 50000.
        ++progressSteps;
        meter.update(qint64(double(fraction) * double(total)), total);
    });
    b.beginOperation(verifyOnly ? StmBootLoader::VerifyOnly : StmBootLoader::EraseProgramVerify,
        MaxVerifyFailures, meta.payload());
    // An erase and program of the whole flash takes about a minute at the bootloader's speed; every
    // erased page and verified block is progress.
    const WaitResult r = c.waitWhileProgressing([error] { return error->has_value(); },
        [&progressSteps] { return progressSteps; }, timeoutMs(ctx), false);
    // Disconnects before the meter is finished, so a late progress signal cannot draw over its
    // final state.
    listening.stop();
    // After a stall or a lost port *error is still empty; testing it first keeps the second
    // dereference valid, and the meter ends as not successful.
    meter.finish(*error && **error == StmBootLoader::Error_None);
    return r;
}

// The outcome of a finished operation, with the firmware versions before and after.
int reportFlash(CommandContext &ctx, DeviceConnection &c, const QString &file, const FirmwareMeta &meta,
    bool verifyOnly, StmBootLoader::Error error, const QString &errorText, const QString &before,
    WaitResult started)
{
    // Empty means the firmware did not come back, so no version is claimed for it.
    const QString after = started == WaitResult::Done ? firmwareVersion(c.firmware()) : QString();
    // A bootloader error comes before a firmware that does not answer, and then no success text or
    // JSON object is printed.
    if (error != StmBootLoader::Error_None) {
        return ctx.fail(QStringLiteral("%1 failed: %2")
                            .arg(verifyOnly ? QStringLiteral("verify") : QStringLiteral("flash"),
                                errorText.isEmpty() ? QStringLiteral("bootloader error") : errorText));
    }
    if (ctx.json()) {
        QJsonObject object {{QStringLiteral("file"), file}, {QStringLiteral("image"), versionText(meta)},
            {QStringLiteral("operation"), verifyOnly ? QStringLiteral("verify") : QStringLiteral("flash")},
            {QStringLiteral("result"), QStringLiteral("ok")}};
        // Empty when no identity was seen, as with a logger that already sat in its bootloader.
        // The key is then left out instead of being written empty.
        if (!before.isEmpty())
            object.insert(QStringLiteral("firmwareBefore"), before);
        if (!after.isEmpty())
            object.insert(QStringLiteral("firmwareAfter"), after);
        ctx.console.printJson(object);
    } else {
        ctx.console.print(
            verifyOnly ? QStringLiteral("Verify Successful") : QStringLiteral("Flash Successful"));
    }
    // The operation has succeeded and been reported by now, but a silent firmware still makes the
    // command fail. In JSON this case shows as a missing firmwareAfter.
    if (started != WaitResult::Done)
        return ctx.fail(
            QStringLiteral("the logger's firmware did not answer after %1 on %2")
                .arg(verifyOnly ? QStringLiteral("the verify") : QStringLiteral("flashing"), c.portName()));
    if (!ctx.json())
        ctx.console.note(QStringLiteral("Logger firmware now: %1").arg(after));
    return ExitSuccess;
}

int runFlash(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    FirmwareMeta meta;
    // The order matters: the payload may be measured only after a successful load. Both checks
    // come before the connection, so an unusable image leaves the logger alone.
    if (!loadImage(ctx, file, meta) || !payloadFits(ctx, file, meta.payload().size()))
        return ExitFailure;
    const bool verifyOnly = ctx.isSet(QStringLiteral("verify-only"));

    DeviceConnection c;
    int code = ExitFailure;
    // The logger is held in its bootloader from the start, as the firmware update screen does; the
    // controller takes a running firmware there, or finds a logger that already sits in it.
    c.logger().setTargetOperatingMode(VantrelLogger::OperatingMode_Bootloader);
    VantrelFirmware &f = c.firmware();
    StmBootLoader &b = c.bootloader();
    QString before;
    // The identity arrives before the controller takes the firmware to the bootloader.
    Listening versionWatch;
    // The check for an empty id keeps a change signal without an identity from overwriting a
    // version already recorded.
    versionWatch.on(&f, &VantrelFirmware::getIdInfoChanged, [&] {
        if (!f.uniqueId().isEmpty())
            before = firmwareVersion(f);
    });
    // Opens the port only. Waiting for the firmware link would wait for the very state that the
    // controller has been told to leave.
    if (!openDevice(ctx, c, &code, true))
        return code;

    // Each switch between firmware and bootloader takes up to a mode-change period.
    const int switchTimeout = timeoutMs(ctx) + 3 * VantrelLogger::ModeChangeIntervalMs;
    // Interruptible, unlike the later waits, because nothing has been erased or written yet.
    WaitResult r = c.waitUntil([&b] { return b.state() == StmBootLoader::State_Ready; }, switchTimeout);
    // Must stop before the flash: the new firmware's identity would otherwise replace the old
    // version held in before.
    versionWatch.stop();
    if (r != WaitResult::Done)
        return failEnteringBootloader(ctx, c, r, switchTimeout);
    if (!before.isEmpty() && !ctx.json())
        ctx.console.note(QStringLiteral("Logger firmware before: %1").arg(before));

    std::optional<StmBootLoader::Error> error;
    QString errorText;
    r = runBootloaderOperation(ctx, c, meta, verifyOnly, &error, &errorText);
    if (r != WaitResult::Done)
        return ctx.fail(
            c.waitFailure(r, verifyOnly ? QStringLiteral("verifying") : QStringLiteral("flashing")));

    // Start the (new) firmware and see it answer.
    const WaitResult started = returnToFirmware(c, switchTimeout);
    // *error is filled here, because Done means that the wait's condition, has_value(), was met.
    return reportFlash(ctx, c, file, meta, verifyOnly, *error, errorText, before, started);
}

} // namespace

void addFirmwareCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition info;
    info.name = QStringLiteral("firmware info");
    info.synopsis = QStringLiteral("FILE.fw");
    info.summary = QStringLiteral("Version, flags, description and checksum of a firmware image");
    info.minArguments = info.maxArguments = 1;
    info.json = true;
    info.run = runInfo;
    commands << info;

    CommandDefinition make;
    // Takes all its input through options, so the argument counts stay at the defaults of
    // CommandDefinition.
    make.name = QStringLiteral("firmware make");
    make.summary = QStringLiteral("Build a firmware image from a program binary");
    make.details = QStringLiteral("Appends the metadata block (version, flags, description, SHA-256) to the\n"
                                  "payload and writes the image; the path written is printed.");
    make.json = true;
    make.options = [](QCommandLineParser &p) {
        p.addOption(
            {QStringLiteral("payload"), QStringLiteral("The program binary."), QStringLiteral("BIN")});
        p.addOption({QStringLiteral("version"), QStringLiteral("The firmware version."),
            QStringLiteral("MAJOR.MINOR.PATCH")});
        p.addOption({QStringLiteral("debug"), QStringLiteral("Mark the image as a debug build.")});
        p.addOption({QStringLiteral("description"), QStringLiteral("Description, up to 128 bytes of UTF-8."),
            QStringLiteral("TEXT")});
        p.addOption(
            {QStringLiteral("out"), QStringLiteral("The image file to write."), QStringLiteral("FILE.fw")});
    };
    make.run = runMake;
    commands << make;

    CommandDefinition flash;
    flash.name = QStringLiteral("firmware flash");
    flash.synopsis = QStringLiteral("FILE.fw");
    flash.summary = QStringLiteral("Write a firmware image to the logger through its bootloader");
    flash.details = QStringLiteral(
        "Checks the image's digest, switches the logger to its serial bootloader, erases, programs and\n"
        "reads back every block (--verify-only only compares), then starts the firmware again.\n"
        "Once programming has begun, Ctrl+C waits for it to finish, so the logger is never left with\n"
        "half an image.");
    flash.minArguments = flash.maxArguments = 1;
    flash.json = true;
    flash.options = [](QCommandLineParser &p) {
        // Defines the options that openDevice and timeoutMs read later; the command's own option
        // is added beside them.
        addDeviceOptions(p);
        p.addOption({QStringLiteral("verify-only"),
            QStringLiteral("Only compare the logger's flash with the image.")});
    };
    flash.run = runFlash;
    commands << flash;
}

} // namespace Cli
