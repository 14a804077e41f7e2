#pragma once

#include "residualscript.h"
#include "singleinstancelock.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

// The process-wide object that holds the state of an installation or an
// uninstallation and performs every change on the machine: start-up and
// clean-up of the process, the single-instance rule shared by installer and
// uninstaller, the tests whether the application runs, the proposed
// installation directory, the uninstall procedure and the uninstall registry
// entry. Every operating-system call goes through platform/.
class Installer : public QObject {
    Q_OBJECT
public:
    // The single Installer, created on first use, destroyed at process exit.
    static Installer *instance();
    ~Installer() override;

    // Process start-up: COM, measurement-protocol ids, machine id, priority.
    void init();
    // Process clean-up: COM, the single-instance marker, and the start of the
    // residual-removal script when the uninstall procedure wrote one.
    void cleanup();

    // True when another installer or uninstaller holds the single-instance
    // marker. Otherwise this process now holds it until cleanup().
    bool isSetupRunning();
    // True while the installed application marks itself as running (or the
    // marker cannot be probed).
    bool isAppRunning();
    bool isAppInstalled(const QString &dir) const;
    // The registered installation directory, else "Kavro Photo Editor" under
    // the home directory (created on the way); native separators.
    QString defaultInstallPath();
    // The same proposal without creating anything: the folder is made by
    // the installation itself.
    QString proposedInstallPath();
    QString appExePath() const;
    void launchApp();

    // --- Install procedure -----------------------------------------------
    // Starts the installation into dir (a drive or file-system root gets
    // "Kavro Photo Editor" appended) on a worker thread of its own and
    // returns at once. The worker unpacks app.7z from the program's own
    // directory, registers the installation, moves this program beside
    // Kavro.exe as uninstall.exe, and ends with installFinished.
    void startInstall(const QString &dir);
    // The procedure itself, on the calling thread; emits installProgress
    // (0..10) from the archive library's threads and installFinished once.
    // A failure leaves its reason in lastFailureReason() before
    // installFinished(false) goes out.
    bool doInstall();
    // Why the last installation failed, in one short English line for the
    // user (the log has the details); empty after a success. Read it once
    // installFinished(false) has arrived.
    QString lastFailureReason() const;
    // Desktop and application-menu shortcuts to the installed Kavro.exe.
    void createShortcut();
    void createDesktopShortcut();
    void createMenuShortcut();
    // The application's icon, written beside Kavro.exe by the installation
    // from the installer's resources; shortcuts show it.
    static QString appIconFileName();
    // Files the installation wrote besides those of the package (the
    // application icon), relative to the installation directory with "/"
    // separators; for the record of what an uninstall may remove. Valid
    // after a successful installFinished.
    QStringList extraInstalledFiles() const;
    // The worker of the last startInstall (null before the first).
    QThread *installWorker() const { return installThread; }

    // Where startInstall installs when given dir (logs the root rule).
    static QString installDirectoryFor(const QString &dir);
    // The same without a log line, for checks made before installing.
    static QString targetDirectoryFor(const QString &dir);
    // installProgress for completed of total unpacked bytes: 0..10,
    // truncated; 10 when the total is 0.
    static int installProgressFor(quint64 completed, quint64 total);

    // --- Uninstall procedure ---------------------------------------------
    // Removes the shortcuts to the application, writes the residual-removal
    // script (only for a directory that is safe to remove, see
    // isRemovableInstallDir, and that the script can name exactly) and
    // removes the registry entry.
    void uninstall();
    void removeShortcut();
    QString resolveShortcutTarget(const QString &lnkPath);
    void writeResidualScript();
    // Appends, depth first, a removal line per plain file to files and per
    // subdirectory to dirs (descending by name; links are neither listed nor
    // followed), in this system's script form or the one given. Each line
    // names its path as ResidualScript::scriptablePath gives it; a path the
    // script cannot name exactly gets no line (logged) and goes with its
    // folder, and a folder without a line is not walked.
    void collectRemoveCommands(const QString &dir, QStringList &files, QStringList &dirs);
    void collectRemoveCommands(const QString &dir, QStringList &files, QStringList &dirs,
                               const ResidualScript &script);
    // The complete script that removes dir and then the script at scriptPath;
    // either line is left out when the script cannot name its path exactly.
    QString residualScriptText(const QString &dir, const QString &scriptPath, const ResidualScript &script);
    // Replaces path with data, creating its folder when needed.
    bool writeFile(const QByteArray &data, const QString &path);
    // A directory the residual script may delete as a whole: it exists, holds
    // "Kavro.exe", and is neither a file-system root, nor the home directory
    // or one of its ancestors, nor a standard user folder (Desktop,
    // Documents, Downloads, Pictures, Music, Videos).
    static bool isRemovableInstallDir(const QString &dir);
    // Directory of the last uninstall and the script it wrote (empty when none).
    QString uninstallDirectory() const { return installDir; }
    QString residualScript() const { return residualScriptPath; }

    // --- Uninstall registry entry ----------------------------------------
    QString readInstallLocation();
    void writeInstallLocation(const QString &path);
    void writeUninstallString(const QString &command);
    void writeDisplayInfo();
    QString readDisplayIcon();
    QString readMachineId();
    void writeMachineId(const QString &id);
    void removeUninstallEntry();

signals:
    void installFinished(bool ok);
    void installProgress(int value);

private:
    Installer();

    void createShortcutIn(const QString &folder);
    bool writeAppIcon(const QString &appDir);

    // Worker thread of the install procedure; set on each start, never
    // deleted here.
    QThread *installThread = nullptr;
    // Target directory of the install or uninstall procedure.
    QString installDir;
    // Full path, native separators, of the extracted Kavro.exe.
    QString exePath;
    // Total unpacked size in bytes announced by the archive library.
    quint64 extractTotal = 0;
    // The named single-instance marker, held from isSetupRunning() to cleanup().
    SingleInstanceLock instanceMutex;
    // Residual-removal script written by the uninstall procedure.
    QString residualScriptPath;
    // Reason of the last failed installation and the files it added to the
    // package's; written on the worker thread.
    mutable QMutex failureMutex;
    QString failureReason;
    QStringList extraFiles;
};
