#pragma once

// The command line of vantrel-virtual-logger.

#include "BootloaderMode.h"
#include "FilesystemFlash.h"
#include "Firmware.h"
#include "MagnetModel.h"
#include "PtyTransport.h"

#include <QString>
#include <QStringList>

struct Options {
    PtyTransport::Config transport;
    FirmwareConfig firmware;
    MagnetConfig magnet;
    FlashConfig flash;
    QString statePath;
    double clockOffsetSeconds = 0.0;
    double ppm = 0.0;
    double bootloaderTimeoutSeconds = -1.0; // negative: the STM32 bootloader answers
    BootloaderConfig bootloader;
    bool exitOnStdinEof = false;
};

enum class ParseOutcome { Run, Help, UsageError };

// Fills `options` from the arguments (the first is the program). On Help, `message` is the help
// text; on UsageError, the reason.
ParseOutcome parseOptions(const QStringList &arguments, Options *options, QString *message);
