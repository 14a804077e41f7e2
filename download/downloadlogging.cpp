/*
 * Defines the logging category that the download code writes to.
 */
#include "downloadlogging.h"

Q_LOGGING_CATEGORY(lcDownload, "kavro.download")
