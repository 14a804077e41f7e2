/*
 * Runs desktop-file-validate on one file and reports its complaints, returning empty only when it
 * exits normally with code 0 and prints nothing.
 */
#include "desktopfileproblems.h"

#include <QProcess>

namespace kavro::test {

QString desktopFileProblems(const QString &path)
{
    QProcess validate;
    // Merging the channels lets stderr messages count as output.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), { path });
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run (desktop-file-utils, scripts/deps.sh): ")
            + validate.errorString();
    const QString output = QString::fromUtf8(validate.readAll()).trimmed();
    // Any printed text fails the check, even with exit code 0.
    if (validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0 || !output.isEmpty())
        return QStringLiteral("desktop-file-validate: ") + output;
    return {};
}

} // namespace kavro::test
