/*
 * Defines the logging category behind lcApp, used for the application's entry messages.
 */
#include "AppCategory.h"

Q_LOGGING_CATEGORY(lcApp, "vantrel.app")
