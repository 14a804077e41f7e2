#include "silentmode.h"

#include "machineoutput.h"
#include "runlog.h"
#include "silentinstall.h"
#include "silentoptions.h"
#include "silentreporter.h"
#include "silentuninstall.h"

#include <QCoreApplication>
#include <QtGlobal>

bool prepareSilentRun(int argc, char *argv[])
{
    if (!SilentOptions::requested(argc, argv))
        return false;
    // A silent run shows nothing, so it must also start where there is no
    // display at all, on a server or in a container.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    MachineOutput::separate();
    return true;
}

int runSilentMode()
{
    SilentReporter reporter;
    // First, so that whatever follows can be looked up in the log.
    const QString log = RunLog::filePath();
    if (!log.isEmpty())
        reporter.logFile(log);
    const SilentOptions options = SilentOptions::parse(QCoreApplication::arguments());
    if (!options.error.isEmpty()) {
        reporter.failed(options.error);
        return SilentBadArguments;
    }
    if (options.mode == SilentOptions::Mode::Install)
        return SilentInstall(options, reporter).run();
    return SilentUninstall(options, reporter).run();
}
