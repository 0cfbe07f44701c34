#pragma once

// The log lines of the flash filesystem service and session downloads, in the category "vantrel.remotefs":
// QT_LOGGING_RULES="vantrel.remotefs=false" quiets them all, "vantrel.remotefs.debug=false" only the debug
// lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRemoteFs)
