#pragma once

// The options every command that talks to a logger shares (--port, --timeout, --verbose), and
// opening the connection from them.

#include "CommandLineTool.h"

class QCommandLineParser;

namespace Cli {

class DeviceConnection;

void addDeviceOptions(QCommandLineParser &parser);
// Connects as the options say (waiting for the firmware link unless portOnly); on failure reports
// the cause, sets *exitCode (ExitFailure, or ExitUsage for bad options) and returns false.
bool openDevice(CommandContext &ctx, DeviceConnection &connection, int *exitCode, bool portOnly = false);
// The --timeout value in milliseconds (the default when not given).
int timeoutMs(const CommandContext &ctx);

} // namespace Cli
