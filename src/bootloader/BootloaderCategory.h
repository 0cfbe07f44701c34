#pragma once

// The log lines of the firmware image file and the bootloader engine, in the category "vantrel.bootloader":
// QT_LOGGING_RULES="vantrel.bootloader=false" quiets them all, "vantrel.bootloader.debug=false" only the
// debug lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBootloader)
