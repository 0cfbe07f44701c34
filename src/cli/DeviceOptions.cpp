/*
 * Declares the options shared by commands that use a logger and turns their values into an open
 * connection. openDevice checks the port and timeout first, so nothing is opened on bad input, and
 * passes the result of timeoutMs on as the limit for opening or connecting.
 */
#include "DeviceOptions.h"

#include "Console.h"
#include "DeviceConnection.h"
#include "LibraryLog.h"
#include "OptionValues.h"

#include <QCommandLineParser>

namespace Cli {

void addDeviceOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("port"),
        QStringLiteral("The logger's serial port (a name such as ttyUSB0, or a path)."),
        QStringLiteral("P")});
    parser.addOption({QStringLiteral("timeout"),
        QStringLiteral("Seconds to wait for the logger to answer [10]."), QStringLiteral("SECONDS")});
    parser.addOption({QStringLiteral("verbose"),
        QStringLiteral("Also print the link's log (every response of the logger) on standard error.")});
}

int timeoutMs(const CommandContext &ctx)
{
    if (!ctx.isSet(QStringLiteral("timeout")))
        return DeviceConnection::DefaultTimeoutMs;
    const auto seconds = parseNumber(ctx.value(QStringLiteral("timeout")));
    // Fractions are allowed: 2.5 gives 2500 ms. Text that is not a number falls back to the
    // default here; openDevice is what reports it as a usage error.
    return seconds ? int(*seconds * 1000.0) : DeviceConnection::DefaultTimeoutMs;
}

bool openDevice(CommandContext &ctx, DeviceConnection &connection, int *exitCode, bool portOnly)
{
    const QString port = ctx.value(QStringLiteral("port"));
    if (port.isEmpty()) {
        *exitCode = ctx.usage(QStringLiteral("--port is required"));
        return false;
    }
    if (ctx.isSet(QStringLiteral("timeout"))) {
        const auto seconds = parseNumber(ctx.value(QStringLiteral("timeout")));
        // Zero is refused and 3600 accepted; the largest value, 3600000 ms, fits easily in an int.
        if (!seconds || *seconds <= 0.0 || *seconds > 3600.0) {
            *exitCode = ctx.usage(QStringLiteral("--timeout: seconds from 0 to 3600 expected"));
            return false;
        }
    }
    // Set before connecting, so that messages from the opening itself are covered too.
    LibraryLog::setVisible(ctx.isSet(QStringLiteral("verbose")));
    const bool connected
        = portOnly ? connection.openPort(port, timeoutMs(ctx)) : connection.connectTo(port, timeoutMs(ctx));
    if (!connected) {
        *exitCode = ctx.fail(connection.errorMessage());
        return false;
    }
    return true;
}

} // namespace Cli
