#pragma once

// The log lines of revolution logs: loading, saving, exports, in the category "vantrel.pulselog":
// QT_LOGGING_RULES="vantrel.pulselog=false" quiets them all, "vantrel.pulselog.debug=false" only the debug
// lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPulseLog)
