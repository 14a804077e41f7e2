/*
 * Writes the archive code's log lines under the kavro.archive category, one qCDebug call for each
 * line.
 */
#include "archivelog.h"

Q_LOGGING_CATEGORY(lcArchive, "kavro.archive")

namespace kavro::sevenzip {

void logLine(const QString &text)
{
    // Passed as the argument of "%s", so a '%' in the text is printed as it is.
    qCDebug(lcArchive, "%s", text.toLocal8Bit().constData());
}

void logError(const QString &message, const QString &path)
{
    logLine(QStringLiteral("Error: "));
    logLine(QString());
    logLine(message);
    logLine(QString());
    if (!path.isEmpty())
        logLine(path);
}

} // namespace kavro::sevenzip
