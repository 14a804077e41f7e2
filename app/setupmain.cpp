#include "setupmain.h"

#include "cgastatistics.h"
#include "filesizelimit.h"
#include "installer.h"
#include "runlog.h"
#include "runmodes.h"
#include "silentmode.h"
#include "systemproxy.h"
#include "telemetrystatistics.h"

#include <QApplication>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
// The last milestones of a flow (a refused confirmation, the end of an
// uninstall) are sent just before the program ends; they get this long, in
// all, to reach the collector.
constexpr int kLastEventsWaitMs = 2000;
} // namespace

int setupMain(int argc, char *argv[])
{
    // The program's own code logs under categories (kavro.app, kavro.ui,
    // kavro.installer, kavro.download, kavro.archive, kavro.statistics and
    // kavro.config) so that their debug output can be switched on and off,
    // but the lines themselves stay exactly as the tools reading our logs
    // expect them, without a category prefix. QT_MESSAGE_PATTERN still
    // overrides this. The analytics SDK and the A/B client write to standard
    // output and error themselves.
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Before any thread: a file-size limit reached while the package is
    // written or unpacked is reported as the write error it is.
    FileSizeLimit::ignoreSignal();
    // Everything printed from here on also lands in this run's log file.
    RunLog::start();
    qCDebug(lcApp) << "kavro browser installer qt start.";
    // Before any thread or request: the package and the analytics go
    // through the same proxy, by the same rules.
    SystemProxy::apply();
    const bool silent = prepareSilentRun(argc, argv);
    QApplication app(argc, argv);
    Installer::instance()->init();
    const bool installMode = parseArguments(app);
    // After parseArguments(), which has set the development switch.
    TelemetryStatistics::instance()->init();
    const int exitCode = silent ? runSilentMode() : installMode ? runInstallMode(app) : runUninstallMode(app);
    // The analytics threads stop while the program still runs normally, not
    // among the exit handlers, where libcurl and OpenSSL may already be torn
    // down under a request in flight. Their final flush runs while the last
    // milestones are delivered; what was not sent is staged for the next
    // start. (The facade's destructor would do the same, later.)
    TelemetryStatistics::instance()->requestShutdown();
    // Before cleanup(): the residual script must not start while we still
    // wait, since it deletes the directory this program runs from.
    CGAStatistics::instance()->flush(kLastEventsWaitMs);
    TelemetryStatistics::instance()->shutdown();
    Installer::instance()->cleanup();
    RunLog::stop();
    return exitCode;
}
