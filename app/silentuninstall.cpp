#include "silentuninstall.h"

#include "installer.h"
#include "installerevents.h"
#include "silentreporter.h"

namespace {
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
    if (installer->isAppRunning()) {
        sendMilestone(InstallerEvents::Milestone::CancelUninstall);
        reporter.state(QStringLiteral("failed"));
        reporter.failed(QStringLiteral("Kavro Photo Editor is running"));
        return SilentAppRunning;
    }
    reporter.state(QStringLiteral("uninstalling"));
    installer->uninstall();
    reporter.state(QStringLiteral("done"));
    reporter.succeeded(installer->uninstallDirectory());
    return SilentOk;
}
