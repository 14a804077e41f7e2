#pragma once

#include <QString>
#include <QStringList>

// Exit codes of the silent flows. Scripts that deploy the application at
// scale branch on them, so the numbers never change.
enum SilentExitCode {
    SilentOk = 0,
    SilentBadArguments = 1, // a silent option with an unusable value
    SilentAlreadyRunning = 2, // another installer or uninstaller holds the instance lock
    SilentDownloadFailed = 3, // the package did not arrive (any failure, the time-out included)
    SilentInstallFailed = 4, // the package arrived but could not be installed
    SilentAppRunning = 5, // uninstall refused: the application is running
    SilentDirectoryUnusable = 6, // the installation directory cannot be used; nothing was downloaded
    SilentNothingRemoved = 7, // uninstall: nothing installed, or the guard refused; nothing was removed
};

// The command-line options of the unattended install and uninstall.
// `--silent` turns them on; without it every other option here is ignored
// and the program behaves as the interactive installer.
struct SilentOptions {
    static constexpr int kDefaultTimeoutSeconds = 3600;
    // The longest time-out the program's timers can keep (in milliseconds
    // it must fit an int).
    static constexpr int kMaxTimeoutSeconds = 2147483;

    enum class Mode { Install, Uninstall };

    bool enabled = false;          // --silent
    Mode mode = Mode::Install; // --mode=install or --mode=uninstall (one of them is required)
    QString installDir;            // --dir=PATH, absolute; empty = the usual proposal
    bool createShortcut = true;    // cleared by --no-shortcut
    bool launch = false;           // --launch
    int timeoutSeconds = kDefaultTimeoutSeconds; // --timeout=SECONDS, the limit for the download
    QString error;                 // why the options are unusable; empty when they are fine

    // Reads the options from the program's arguments (index 0, the program
    // path, is skipped). Unknown arguments are left to the normal parser. A
    // silent run must name its mode: without exactly one of --mode=install
    // and --mode=uninstall, or with an install option (--dir, --launch,
    // --no-shortcut, --timeout) beside --mode=uninstall, error is set.
    static SilentOptions parse(const QStringList &arguments);
    // True when the raw command line asks for a silent run; usable before the
    // application object exists.
    static bool requested(int argc, char *argv[]);
};
