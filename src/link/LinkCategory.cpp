/*
 * Defines the logging category function that calls to lcLink() resolve to.
 */
#include "LinkCategory.h"

Q_LOGGING_CATEGORY(lcLink, "vantrel.link")
