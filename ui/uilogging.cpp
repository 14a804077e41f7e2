/*
 * Defines the lcUi logging category, named kavro.ui, declared in uilogging.h.
 */
#include "uilogging.h"

Q_LOGGING_CATEGORY(lcUi, "kavro.ui")
