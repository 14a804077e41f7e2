#pragma once

// Entry points of the unattended (silent) run, for main.

// To be called first thing in main, before the application object exists.
// Returns true when the command line holds --silent; the process then needs
// no display (no window is ever shown) and keeps its standard output for the
// machine-readable lines alone.
bool prepareSilentRun(int argc, char *argv[]);

// Runs the silent install or uninstall, as the command line names it with
// --mode=install or --mode=uninstall, and returns the exit code.
int runSilentMode();
