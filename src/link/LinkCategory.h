#pragma once

// The log lines of the link to the firmware (packets, resends, time-outs, connections), in the category
// "vantrel.link": QT_LOGGING_RULES="vantrel.link=false" quiets them all, "vantrel.link.debug=false" only the
// debug lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
