/*
 * Declares the installer's log category, named kavro.installer, for this program.
 */
#include "installerlog.h"

Q_LOGGING_CATEGORY(lcInstaller, "kavro.installer")
