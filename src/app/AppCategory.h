#pragma once

// The log lines of the application entry (start-up, resources), in the category "vantrel.app":
// QT_LOGGING_RULES="vantrel.app=false" quiets them all, "vantrel.app.debug=false" only the debug lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
