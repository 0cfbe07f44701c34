#pragma once

// The log lines of the pulse decider, its learner and the signal sources, in the category "vantrel.decider":
// QT_LOGGING_RULES="vantrel.decider=false" quiets them all, "vantrel.decider.debug=false" only the debug
// lines.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDecider)
