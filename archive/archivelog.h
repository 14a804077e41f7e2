#pragma once

#include <QLoggingCategory>
#include <QString>

// Log category of the archive code; the default message handler prints its
// lines as they are.
Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace kavro::sevenzip {

// One debug line written through "%s" (an empty text gives an empty line).
void logLine(const QString &text);
// The error block: "Error: ", an empty line, the message, an empty line,
// and the path on a line of its own when one belongs to the message.
void logError(const QString &message, const QString &path = QString());

} // namespace kavro::sevenzip
