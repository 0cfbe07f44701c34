// device info, device get, device set, device sync-clock.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "DeviceOptions.h"
#include "LoggerVariable.h"
#include "LoggerVariables.h"
#include "Listening.h"
#include "NetworkEnums.h"
#include "OptionValues.h"
#include "Uint256.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>

#include <cstdlib>

namespace Cli {

namespace {

using Network::uint256_t;

QString firmwareVersion(const VantrelFirmware &f)
{
    return QStringLiteral("%1.%2.%3").arg(f.majorVersion()).arg(f.minorVersion()).arg(f.patchLevelVersion());
}

QString latestVersion(const VantrelFirmware &f)
{
    return QStringLiteral("%1.%2.%3")
        .arg(f.latestMajorVersion())
        .arg(f.latestMinorVersion())
        .arg(f.latestPatchLevelVersion());
}

// Tests the bits in a fixed order, so the names come out in the same order each time. A value of 0
// gives an empty list, which runInfo uses to leave out the "Faults" line.
QStringList errorFlagNames(qint64 flags)
{
    QStringList names;
    if (flags & Network::ErrorFlag_RtcFault)
        names << QStringLiteral("RTC Fault");
    if (flags & Network::ErrorFlag_FlashFault)
        names << QStringLiteral("Flash Fault");
    if (flags & Network::ErrorFlag_MagnetometerFault)
        names << QStringLiteral("Magnetometer Fault");
    if (flags & Network::ErrorFlag_RtcNotCalibrated)
        names << QStringLiteral("RTC Uncalibrated");
    return names;
}

// A statistics entry as the statistics list shows it.
QString statText(const QString &name, qint64 value)
{
    // The logger counts in nanoseconds and formatDuration takes seconds: 90000000000 becomes 90.0.
    if (name == QLatin1String("uptimeNanos"))
        return formatDuration(double(value) / 1e9, 0);
    // A zero stands for no sync at all and must not be formatted as a time.
    if (name == QLatin1String("lastClockSyncNanos"))
        return value == 0 ? QStringLiteral("never") : formatLocalNanos(value);
    if (name == QLatin1String("flashStatus")) {
        // The position in this table is the status value, so the order matters: 0 is "Not mounted"
        // and 4 is "Inconsistent". The range check comes before the lookup because the value is
        // the logger's own; 5 or -1 gives "Unknown" instead of reading outside the array.
        static const char *const names[] = {"Not mounted", "Mounted", "NotFound", "HwError", "Inconsistent"};
        return value >= 0 && value <= 4 ? QString::fromLatin1(names[value]) : QStringLiteral("Unknown");
    }
    // The raw value is a fraction of 65535, so 65535 prints as 1.000 and 16384 as 0.250.
    if (name == QLatin1String("flashPercentUsed"))
        return QString::number(double(value) / 65535.0, 'f', 3);
    // The raw value counts tenths: 1680 prints as "168.0 mhz".
    if (name == QLatin1String("cpuFrequency"))
        return QStringLiteral("%1 mhz").arg(double(value) / 10.0, 0, 'f', 1);
    if (name == QLatin1String("errorFlags")) {
        const QStringList names = errorFlagNames(value);
        return names.isEmpty()
            ? QStringLiteral("0")
            : QStringLiteral("0x%1 (%2)").arg(value, 0, 16).arg(names.join(QStringLiteral(", ")));
    }
    return QString::number(value);
}

// Takes the sign off first and formats only the magnitude, so both branches show it the same way.
// Below one minute the result is plain seconds: -1500 gives "-1.5 s" and 0 gives "+0.0 s". From
// 60000 ms on, formatDuration takes over: 90000 becomes "+" followed by its text for 90.0 seconds.
QString skewText(qint64 skewMs)
{
    const QString sign = skewMs < 0 ? QStringLiteral("-") : QStringLiteral("+");
    if (std::llabs(skewMs) < 60000)
        return sign + QString::number(std::llabs(skewMs) / 1000.0, 'f', 1) + QStringLiteral(" s");
    return sign + formatDuration(std::llabs(skewMs) / 1000.0, 1);
}

// Fresh statistics and clock: the link polls them every second, but a command asks once itself.
bool refreshStatsAndClock(CommandContext &ctx, DeviceConnection &c)
{
    // The two requests run one after the other, and the clock is not asked for when the statistics
    // request gives no outcome. The lambdas may hold f by reference because request() waits for
    // the outcome before it returns. A failure is reported here, so the caller only has to return
    // its exit code.
    VantrelFirmware &f = c.firmware();
    if (!c.request(
            [&f] { return f.sendGetStats(); }, QStringLiteral("reading the statistics"), timeoutMs(ctx))
        || !c.request(
            [&f] { return f.sendGetDateTime(); }, QStringLiteral("reading the clock"), timeoutMs(ctx))) {
        ctx.fail(c.errorMessage());
        return false;
    }
    return true;
}

// Connects, refreshes the statistics and the clock, then builds the whole report from what the
// link's model holds. The variables are not read again here; they are the values the model has
// after connecting. JSON and text are two views of the same model, so a field added to one usually
// belongs in the other too.
int runInfo(CommandContext &ctx)
{
    DeviceConnection c;
    int code = ExitFailure;
    // openDevice puts the exit code for its failure into code, so it is returned as it is.
    if (!openDevice(ctx, c, &code))
        return code;
    if (!refreshStatsAndClock(ctx, c))
        return ExitFailure;
    const VantrelFirmware &f = c.firmware();
    const QVariantMap stats = f.stats();
    const QList<LoggerVariable> variables = LoggerVariable::all();
    const qint64 skewMs = f.skewMs();

    if (ctx.json()) {
        QJsonObject statsJson;
        // A JSON number is stored as a double, which is exact for whole numbers only up to 2^53,
        // about 9.0e15. A present-day clock time in nanoseconds is near 1.7e18, so that entry goes
        // through nanosJson while the others are written as plain numbers.
        for (auto it = stats.begin(); it != stats.end(); ++it)
            statsJson.insert(it.key(),
                it.key() == QLatin1String("lastClockSyncNanos")
                    ? nanosJson(it.value().toLongLong())
                    : QJsonValue(double(it.value().toLongLong())));
        QJsonObject variablesJson;
        for (const LoggerVariable &v : variables)
            variablesJson.insert(v.name, v.value(f));
        // valueToKey returns null for a number that has no enumerator, for instance a model newer
        // than this enum. The null must not reach QString::fromLatin1 as a name, so the JSON gets
        // an empty string instead.
        const char *model = QMetaEnum::fromType<Network::ModelType>().valueToKey(int(f.modelType()));
        // The logger's texts go in without Console::oneLine, unlike in the text report below, so a
        // script gets them unaltered. Times in milliseconds, near 1.7e12 today, fit a double
        // exactly.
        ctx.console.printJson(QJsonObject {{QStringLiteral("port"), c.portName()},
            {QStringLiteral("serialNumber"), serialNumberText(f)}, {QStringLiteral("uniqueId"), f.uniqueId()},
            {QStringLiteral("model"), QString::fromLatin1(model ? model : "")},
            {QStringLiteral("modelRevision"), f.modelRevision()},
            {QStringLiteral("deviceName"), f.deviceName()},
            {QStringLiteral("firmware"),
                QJsonObject {{QStringLiteral("version"), firmwareVersion(f)},
                    {QStringLiteral("buildType"), f.buildType()},
                    {QStringLiteral("outdated"), f.firmwareOutdated()},
                    {QStringLiteral("latest"), latestVersion(f)}}},
            {QStringLiteral("clock"),
                QJsonObject {{QStringLiteral("local"), formatLocal(f.dateTime())},
                    {QStringLiteral("msecsSinceEpoch"), double(f.dateTime().toMSecsSinceEpoch())},
                    {QStringLiteral("skewMs"), double(skewMs)}}},
            {QStringLiteral("stats"), statsJson}, {QStringLiteral("variables"), variablesJson}});
        return ExitSuccess;
    }

    Console &out = ctx.console;
    out.print(QStringLiteral("Port:        %1").arg(c.portName()));
    // Console::print keeps line breaks, so each text that comes from the logger goes through
    // oneLine first. Otherwise a break inside a device name would start a new line that reads like
    // another field of the report. An empty serial number drops the " #" as well.
    const QString serial = Console::oneLine(serialNumberText(f));
    out.print(QStringLiteral("Logger:      Vantrel 3X%1 (revision %2)")
                  .arg(serial.isEmpty() ? QString() : QStringLiteral(" #") + serial)
                  .arg(f.modelRevision()));
    out.print(QStringLiteral("Unique ID:   %1").arg(Console::oneLine(f.uniqueId())));
    out.print(QStringLiteral("Device name: %1").arg(Console::oneLine(f.deviceName())));
    // Built up in steps because the build type is optional: "1.2.3 (dev) - up to date" with one,
    // "1.2.3 - up to date" without.
    QString firmware = firmwareVersion(f);
    if (!f.buildType().isEmpty())
        firmware += QStringLiteral(" (%1)").arg(Console::oneLine(f.buildType()));
    firmware += f.firmwareOutdated()
        ? QStringLiteral(" - outdated, firmware %1 is available").arg(latestVersion(f))
        : QStringLiteral(" - up to date");
    out.print(QStringLiteral("Firmware:    %1").arg(firmware));
    // The skew is the logger's clock minus this computer's: positive when the logger is ahead.
    out.print(QStringLiteral("Clock:       %1 (skew %2)").arg(formatLocal(f.dateTime()), skewText(skewMs)));
    // If the statistics hold no errorFlags entry, value() gives an invalid QVariant that converts
    // to 0, and no faults are listed.
    const QStringList flags = errorFlagNames(stats.value(QStringLiteral("errorFlags")).toLongLong());
    if (!flags.isEmpty())
        out.print(QStringLiteral("Faults:      %1").arg(flags.join(QStringLiteral(", "))));
    out.print(QStringLiteral("Statistics:"));
    // A QVariantMap iterates in key order, so the list is alphabetical and stays the same from run
    // to run.
    for (auto it = stats.begin(); it != stats.end(); ++it)
        out.print(QStringLiteral("  %1: %2").arg(it.key(), statText(it.key(), it.value().toLongLong())));
    out.print(QStringLiteral("Variables:"));
    for (const LoggerVariable &v : variables)
        out.print(QStringLiteral("  %1 (%2): %3").arg(v.name, v.className(), Console::oneLine(v.valueText(f))));
    return ExitSuccess;
}

// Reads one variable fresh from the logger into the link's model.
bool readVariable(DeviceConnection &c, const LoggerVariable &v, int timeout)
{
    VantrelFirmware &f = c.firmware();
    // Each variable class has its own request and its own name enum, so the switch picks the
    // sender and casts the index to match. A class without a case would leave send empty, and
    // calling an empty std::function throws; a new class needs a case here.
    std::function<uint16_t()> send;
    switch (v.cls) {
    case LoggerVariable::Temporary16:
        send = [&f, v] { return f.sendReadTemporary16(Network::TemporaryName16(v.index)); };
        break;
    case LoggerVariable::Persistent16:
        send = [&f, v] { return f.sendReadPersistent16(Network::PersistentName16(v.index)); };
        break;
    case LoggerVariable::Persistent256:
        send = [&f, v] { return f.sendReadPersistent256(Network::PersistentName256(v.index)); };
        break;
    case LoggerVariable::Permanent16:
        send = [&f, v] { return f.sendReadPermanent16(Network::PermanentName16(v.index)); };
        break;
    case LoggerVariable::Permanent256:
        send = [&f, v] { return f.sendReadPermanent256(Network::PermanentName256(v.index)); };
        break;
    }
    // An outcome alone is not success: request() also returns one when the packet expired, was
    // cancelled or failed. Only a handled packet counts, and the caller then takes the value from
    // the link's model with value() or valueText().
    const auto outcome = c.request(send, QStringLiteral("reading %1").arg(v.name), timeout);
    return outcome && *outcome == VantrelFirmware::PacketOutcome_Handled;
}

// Looks up the command's first argument. For an unknown name it reports the usage error, stores
// the exit code in *code and returns nothing; for a known one *code is left alone. Deprecated
// names are only left out of the suggestions, they are not turned away here.
std::optional<LoggerVariable> variableArgument(CommandContext &ctx, int *code)
{
    const QString name = ctx.arguments().value(0);
    const auto v = LoggerVariable::find(name);
    if (!v) {
        QStringList names;
        for (const LoggerVariable &each : LoggerVariable::all()) {
            if (!each.name.startsWith(QLatin1String("Deprecated")))
                names << each.name;
        }
        *code = ctx.usage(
            QStringLiteral("unknown variable '%1'; known: %2").arg(name, names.join(QStringLiteral(", "))));
    }
    return v;
}

// Checks the name before opening the port, so a mistyped one fails at once and without a logger
// attached.
int runGet(CommandContext &ctx)
{
    int code = ExitFailure;
    const auto v = variableArgument(ctx, &code);
    if (!v)
        return code;
    DeviceConnection c;
    if (!openDevice(ctx, c, &code))
        return code;
    // request() sets a message for the failures it knows but can leave it empty for another
    // unhandled outcome, hence the fallback text.
    if (!readVariable(c, *v, timeoutMs(ctx)))
        return ctx.fail(
            c.errorMessage().isEmpty() ? QStringLiteral("reading %1 failed").arg(v->name) : c.errorMessage());
    if (ctx.json()) {
        ctx.console.printJson(QJsonObject {{QStringLiteral("name"), v->name},
            {QStringLiteral("class"), v->className()}, {QStringLiteral("value"), v->value(c.firmware())}});
    } else {
        ctx.console.print(Console::oneLine(v->valueText(c.firmware())));
    }
    return ExitSuccess;
}

// Checks the name, the class and the value before the port is opened, so wrong usage never touches
// the logger. A temporary is then written and read back directly, while a persistent goes through
// LoggerVariables. Both ways end by comparing the logger's value with the expected text, because a
// finished write does not prove that the logger took the value.
int runSet(CommandContext &ctx)
{
    int code = ExitFailure;
    const auto v = variableArgument(ctx, &code);
    if (!v)
        return code;
    if (!v->isWritable())
        return ctx.usage(
            QStringLiteral("%1 is a permanent value; the logger keeps it read-only").arg(v->name));
    if (v->name.startsWith(QLatin1String("Deprecated")))
        return ctx.usage(
            QStringLiteral("%1 is no longer used by the logger's firmware and is not set").arg(v->name));
    const QString valueArg = ctx.arguments().value(1);
    uint16_t value16 = 0;
    uint256_t value256;
    if (v->isText()) {
        // The limit is in bytes, not characters, since 32 bytes fill the 256 bits. Sixteen "é"
        // take two bytes each and just fit; seventeen make 34 bytes and are refused here, before
        // fromText.
        if (valueArg.toUtf8().size() > 32)
            return ctx.usage(QStringLiteral("%1 holds at most 32 bytes of UTF-8").arg(v->name));
        value256 = uint256_t::fromText(valueArg);
    } else {
        // The bounds are those of uint16_t, so the cast below cannot cut the number: 65535 passes
        // and 65536 is a usage error.
        const auto parsed = parseInteger(valueArg, 0, 65535);
        if (!parsed)
            return ctx.usage(
                QStringLiteral("%1 takes a whole number from 0 to 65535, not '%2'").arg(v->name, valueArg));
        value16 = uint16_t(*parsed);
    }

    DeviceConnection c;
    if (!openDevice(ctx, c, &code))
        return code;
    VantrelFirmware &f = c.firmware();
    const int timeout = timeoutMs(ctx);
    // A text is taken back out of its 256-bit form rather than from the argument, so that it is
    // compared in the same form as the value read from the logger. For numbers this also evens out
    // the spelling, since value16 is printed anew.
    const QString expected = v->isText() ? value256.toText() : QString::number(value16);
    // Reports what the model holds at the moment of the call, so it must be called only after the
    // value has been read back. The three texts are filled in by one arg() call, which leaves a
    // "%3" typed by the user as it is.
    const auto refusedFailure = [&] {
        return ctx.fail(QStringLiteral("the logger refused %1 = %2 (it keeps %3)")
                            .arg(v->name, valueArg, Console::oneLine(v->valueText(f))));
    };
    // Stays false for temporaries; the output uses it to tell a saved value from one that will be
    // cleared.
    bool saved = false;
    if (v->cls == LoggerVariable::Temporary16) {
        const auto outcome = c.request(
            [&f, &v, value16] { return f.sendWriteTemporary16(Network::TemporaryName16(v->index), value16); },
            QStringLiteral("writing %1").arg(v->name), timeout);
        if (!outcome || *outcome != VantrelFirmware::PacketOutcome_Handled)
            return ctx.fail(c.errorMessage());
        // The write result carries the logger's verdict only as an error number; reading the value
        // back tells whether it took it.
        if (!readVariable(c, *v, timeout))
            return ctx.fail(c.errorMessage());
        // The packet was handled, yet the logger may have kept its old value; only this comparison
        // shows it.
        if (v->valueText(f) != expected)
            return refusedFailure();
    } else {
        // Persistents go the variables screen's way: written when they differ, saved, read back.
        LoggerVariables variables;
        variables.setFirmware(&f);
        // Puts the new value in as an edit; nothing is waited for until the commit below.
        if (!variables.setEdited(v->name, v->isText() ? QVariant(value256.toText()) : QVariant(value16)))
            return ctx.usage(QStringLiteral("%1 cannot be set").arg(v->name));
        // The handler writes to these three through references. They are declared before listening
        // and so are destroyed after it.
        bool finished = false;
        bool reached = false;
        QStringList refused;
        Listening listening;
        listening.on(&variables, &LoggerVariables::commitFinished, [&](bool ok, const QStringList &names) {
            finished = true;
            reached = ok;
            refused = names;
        });
        // Started only after the handler is attached, so a commit that finishes at once is not
        // missed: waitUntil tests finished before it first waits.
        variables.commit();
        // The timeout covers the commit as a whole, with its writing, saving and reading back, not
        // each packet by itself.
        const WaitResult r = c.waitUntil([&finished] { return finished; }, timeout);
        if (r != WaitResult::Done)
            return ctx.fail(c.waitFailure(r, QStringLiteral("writing %1").arg(v->name)));
        if (!reached)
            return ctx.fail(QStringLiteral("Commit did not reach the logger on %1 (not answering, or the port was "
                                           "lost while writing %2)")
                                .arg(c.portName(), v->name));
        // Reaching the logger is not enough. The commit may name the variable as refused, or the
        // value read back may differ from the expected one; either counts as a refusal.
        if (refused.contains(v->name) || v->valueText(f) != expected)
            return refusedFailure();
        saved = true;
    }
    if (ctx.json()) {
        ctx.console.printJson(
            QJsonObject {{QStringLiteral("name"), v->name}, {QStringLiteral("class"), v->className()},
                {QStringLiteral("value"), v->value(f)}, {QStringLiteral("saved"), saved}});
    } else {
        ctx.console.print(
            QStringLiteral("%1 = %2%3")
                .arg(v->name, Console::oneLine(v->valueText(f)),
                    saved ? QStringLiteral(" (saved)")
                          : QStringLiteral(" (temporary: cleared when the logger's keep-alive runs out)")));
    }
    return ExitSuccess;
}

// Reads the clock, sets it, and reads it again. The skew comes from the last reading, so without
// the first request the "before" figure would be stale, and without the last one the "after"
// figure would not show what the logger really did.
int runSyncClock(CommandContext &ctx)
{
    DeviceConnection c;
    int code = ExitFailure;
    if (!openDevice(ctx, c, &code))
        return code;
    VantrelFirmware &f = c.firmware();
    const int timeout = timeoutMs(ctx);
    if (!c.request([&f] { return f.sendGetDateTime(); }, QStringLiteral("reading the clock"), timeout))
        return ctx.fail(c.errorMessage());
    // Copied now, because the later reading replaces the value skewMs() works from.
    const qint64 before = f.skewMs();
    const auto set
        = c.request([&f] { return f.sendSetDateTime(); }, QStringLiteral("setting the clock"), timeout);
    if (!set || *set != VantrelFirmware::PacketOutcome_Handled)
        return ctx.fail(c.errorMessage());
    if (!c.request([&f] { return f.sendGetDateTime(); }, QStringLiteral("reading the clock"), timeout))
        return ctx.fail(c.errorMessage());
    const qint64 after = f.skewMs();
    if (ctx.json()) {
        ctx.console.printJson(QJsonObject {{QStringLiteral("skewBeforeMs"), double(before)},
            {QStringLiteral("skewAfterMs"), double(after)},
            {QStringLiteral("clock"), formatLocal(f.dateTime())}});
    } else {
        ctx.console.print(QStringLiteral("Clock set: %1 (skew was %2 ms, now %3 ms)")
                              .arg(formatLocal(f.dateTime()))
                              .arg(before)
                              .arg(after));
    }
    return ExitSuccess;
}

// Fills in what the device commands share: the connection options and an exact argument count.
// With args at 2, "device set" takes a name and one value, so a value with spaces has to be quoted
// in the shell.
CommandDefinition deviceCommand(const QString &name, const QString &synopsis, const QString &summary,
    int args, bool json, int (*run)(CommandContext &))
{
    CommandDefinition definition;
    definition.name = name;
    definition.synopsis = synopsis;
    definition.summary = summary;
    definition.minArguments = definition.maxArguments = args;
    definition.json = json;
    definition.options = addDeviceOptions;
    definition.run = run;
    return definition;
}

} // namespace

// Adds the four commands to the tool's list. The run functions are local to this file and are
// reached only through the pointers stored here.
void addDeviceCommands(QList<CommandDefinition> &commands)
{
    commands << deviceCommand(QStringLiteral("device info"), QString(),
        QStringLiteral("Identity, firmware (outdated?), clock and skew, statistics, variables"), 0, true,
        runInfo);
    CommandDefinition get = deviceCommand(QStringLiteral("device get"), QStringLiteral("NAME"),
        QStringLiteral("Read one variable by its name (PulseOutput_Divider, DeviceName_UserString, ...)"), 1,
        true, runGet);
    // Set before the definition is appended, because the list takes a copy and would not see a
    // later change.
    get.details
        = QStringLiteral("NAME is the variable's enumerator name; 'vantrel device info' lists them all.");
    commands << get;
    CommandDefinition set = deviceCommand(QStringLiteral("device set"), QStringLiteral("NAME VALUE"),
        QStringLiteral("Write one variable; persistents are then saved"), 2, true, runSet);
    set.details
        = QStringLiteral("The value is read back to check that the logger took it. Temporaries are\n"
                         "cleared by the logger when its keep-alive runs out; permanents cannot be set.");
    commands << set;
    commands << deviceCommand(QStringLiteral("device sync-clock"), QString(),
        QStringLiteral("Set the logger's clock to this computer's"), 0, true, runSyncClock);
}

} // namespace Cli
