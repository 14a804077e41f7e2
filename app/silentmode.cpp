#include "silentmode.h"

#include "machineoutput.h"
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

int runSilentMode(bool installMode)
{
    const SilentOptions options = SilentOptions::parse(QCoreApplication::arguments());
    if (!options.error.isEmpty()) {
        SilentReporter reporter;
        reporter.failed(options.error);
        return SilentBadArguments;
    }
    if (installMode)
        return SilentInstall(options).run();
    return SilentUninstall(options).run();
}
