#pragma once

#include <QString>

// Starts programs and scripts that outlive this process.
class ProcessLauncher {
public:
    // Opens a program as the desktop does when a user starts it: no
    // arguments, no working directory of ours. False when it could not start.
    static bool open(const QString &program);
    // Runs a residual-removal script hidden and detached from this process,
    // in its own session, so it goes on after we exit.
    static bool runScriptHidden(const QString &script);
};
