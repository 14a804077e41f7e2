#pragma once

#include "silentoptions.h"

class SilentReporter;

// The unattended uninstallation: no confirmation and no message box. When
// the application runs it refuses at once and touches nothing (no Retry
// loop); otherwise it runs the same uninstall procedure as the interactive
// flow, and the removal script starts when the program ends.
class SilentUninstall {
public:
    SilentUninstall(const SilentOptions &options, SilentReporter &reporter);

    // Returns the process exit code (SilentExitCode).
    int run();

private:
    SilentOptions m_options;
    SilentReporter &m_reporter;
};
