#pragma once

// The log lines of the serial transport (ports opened, errors, adapter checks), in the category
// "vantrel.serial": QT_LOGGING_RULES="vantrel.serial=false" quiets them all,
// "vantrel.serial.debug=false" only the debug lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)
