#include "silentuninstall.h"

#include "cgastatistics.h"
#include "installer.h"
#include "silentreporter.h"

namespace {
void sendMilestone(const QString &label)
{
    CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("uninstall"), label, 1);
}
}

SilentUninstall::SilentUninstall(const SilentOptions &options) : m_options(options) {}

int SilentUninstall::run()
{
    SilentReporter reporter;
    Installer *installer = Installer::instance();
    // The interactive uninstaller shows a box and ends with 0 here; a script
    // must be able to tell that nothing was removed.
    if (installer->isSetupRunning()) {
        reporter.failed(QStringLiteral("another installer or uninstaller is running"));
        return SilentAlreadyRunning;
    }
    sendMilestone(QStringLiteral("start_app_qelmarin"));
    if (installer->isAppRunning()) {
        sendMilestone(QStringLiteral("cancel_uninstall_qelmarin"));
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
