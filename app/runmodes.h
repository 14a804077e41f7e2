#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;

// What the command line asks for. Only the exact argument "--mode=install"
// selects install mode; every other command line (none at all, unknown
// arguments, "--mode=uninstall") runs the uninstaller. "--env=develop"
// switches the analytics project and the package URL to development values.
struct CommandLine {
    bool installMode = false;
    bool develop = false;
};

// Reads arguments[1..]; arguments[0], the program path, is never examined.
// Logs each visited argument as "arg:" followed by the argument.
CommandLine parseCommandLine(const QStringList &arguments);

// Parses QCoreApplication::arguments(), hands the develop switch to the
// statistics and download back ends, and returns true for install mode.
bool parseArguments(QCoreApplication &app);

// The install mode's font: the families of the font file at path ("./font.ttf"
// beside the program's working directory) when it loads; otherwise the
// application font is left as the platform set it. True when the file's
// families were applied.
bool applyApplicationFont(const QString &path = QStringLiteral("./font.ttf"));

// The two run modes; each returns the program's exit code.
int runInstallMode(QApplication &app);
int runUninstallMode(QApplication &app);
