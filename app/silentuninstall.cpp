/*
 * Runs the unattended uninstall as a chain of checks: the instance lock, an existing installation,
 * a running application, and then Installer::uninstall(). Each check that stops the run gives its
 * own exit code and reporter lines. Once past the lock check, the run sends the StartApp
 * milestone, and it sends CancelUninstall whenever it stops early. On success every kept item is
 * listed, followed by "state done" and "result ok" with the removed directory.
 */
#include "silentuninstall.h"

#include "installer.h"
#include "installerevents.h"
#include "silentreporter.h"

namespace {
// Every milestone here belongs to the uninstall flow.
void sendMilestone(InstallerEvents::Milestone milestone)
{
    InstallerEvents::sendMilestone(InstallerEvents::Flow::Uninstall, milestone);
}
} // namespace

SilentUninstall::SilentUninstall(const SilentOptions &options, SilentReporter &reporter)
    : m_options(options)
    , m_reporter(reporter)
{
}

int SilentUninstall::run()
{
    SilentReporter &reporter = m_reporter;
    Installer *installer = Installer::instance();
    // The interactive uninstaller shows a box and ends with 0 here; a script
    // must be able to tell that nothing was removed.
    if (installer->isSetupRunning()) {
        reporter.failed(QStringLiteral("another installer or uninstaller is running"));
        return SilentAlreadyRunning;
    }
    sendMilestone(InstallerEvents::Milestone::StartApp);
    // When nothing is installed, only the failure line is written and no state line.
    if (!installer->hasInstallation()) {
        sendMilestone(InstallerEvents::Milestone::CancelUninstall);
        reporter.failed(QStringLiteral("not installed"));
        return SilentNothingRemoved;
    }
    if (installer->isAppRunning()) {
        sendMilestone(InstallerEvents::Milestone::CancelUninstall);
        reporter.state(QStringLiteral("failed"));
        reporter.failed(QStringLiteral("Kavro Photo Editor is running"));
        return SilentAppRunning;
    }
    reporter.state(QStringLiteral("uninstalling"));
    const Installer::UninstallResult result = installer->uninstall();
    // A failed uninstall exits with the same code as "not installed": a script learns only that
    // nothing was removed, and result.reason says why.
    if (!result.succeeded()) {
        sendMilestone(InstallerEvents::Milestone::CancelUninstall);
        reporter.state(QStringLiteral("failed"));
        reporter.failed(result.reason);
        return SilentNothingRemoved;
    }
    // Kept items are listed before "state done", as the reporter's line order requires.
    for (const QString &path : result.kept)
        reporter.kept(path);
    reporter.state(QStringLiteral("done"));
    reporter.succeeded(result.directory);
    return SilentOk;
}
