#pragma once

#include "installmanifest.h"
#include "residualscript.h"
#include "singleinstancelock.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CompletedRanges;
class PackageVerdict;
class Q7Zip;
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

    // A package that is still downloading, for an installation that unpacks
    // it as it arrives: its file, which of its bytes have landed (closed
    // when the download stops or fails), and the verdict on the download.
    struct ArrivingPackage {
        QString path;
        std::shared_ptr<CompletedRanges> ranges;
        std::shared_ptr<PackageVerdict> verdict;
    };
    // Starts the installation into dir while the package still downloads,
    // on a worker thread of its own, and returns at once. The worker unpacks
    // the package as its bytes land into a staging folder inside the
    // installation directory (StagingArea) and then waits for the verdict:
    // only for a proven package are the items moved into place and the
    // procedure completed as startInstall() does (with installFinished and
    // the outcome's milestone; the start milestone is the caller's, sent
    // with the verdict). For a refused one the staging folder goes, with the
    // folders made for it, and nothing is reported: the download's failure
    // is the result. Every failure before the verdict waits for it.
    void startInstallWhileDownloading(const QString &dir, const ArrivingPackage &package);
    // That procedure on the calling thread; attempted is false when the
    // package was refused (nothing was installed or reported).
    bool doInstallWhileDownloading(const ArrivingPackage &package, bool *attempted);
    // Why the last installation failed, in one short English line for the
    // user (the log has the details); empty after a success. Read it once
    // installFinished(false) has arrived.
    QString lastFailureReason() const;
    // Desktop and application-menu shortcuts to the installed Kavro.exe,
    // recorded in the install manifest.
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
    // The record of the last successful installation, and where it lies.
    // Anything the installation places later is added here and saved with
    // saveManifest(), e.g. manifest().addFile(relativePath).
    InstallManifest &manifest() { return m_manifest; }
    QString manifestPath() const { return m_manifestPath; }
    // Writes the manifest again (after the install procedure has written it
    // once); false, logged, when it cannot be written.
    bool saveManifest();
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
    // What an uninstall did. Nothing is removed, and the registry entry
    // stays, unless it succeeded.
    struct UninstallResult {
        enum class Status {
            Removed, // shortcuts and entry gone, the residual script written
            FolderGone, // the registered folder no longer exists: shortcuts and entry gone
            NotInstalled, // no registered installation, none in the program's own folder
            Refused, // the guard or the record of the installation said no; see reason
        };
        Status status = Status::NotInstalled;
        QString directory; // the installation directory
        QString reason; // why nothing was removed, in one short English line
        QStringList kept; // what the user added that stays (native paths)
        bool succeeded() const { return status == Status::Removed || status == Status::FolderGone; }
    };

    // True when there is something to uninstall: a registered installation,
    // or one in the program's own folder (Kavro.exe or an install manifest).
    bool hasInstallation();
    // True when dir holds an installation: Kavro.exe or an install manifest
    // at its top, or it is the registered installation directory.
    bool holdsInstallation(const QString &dir);
    // Removes the installation: the shortcuts it made, the residual script
    // that deletes its items once the program has ended, and the registry
    // entry. With an install manifest only the recorded items go (whatever
    // the user added stays, with the folders that hold it); without one, the
    // whole directory, behind the guard (see removalRefusal).
    UninstallResult uninstall();
    // Shortcuts whose target is the registered DisplayIcon (an installation
    // without a manifest).
    void removeShortcut();
    // The shortcuts recorded in the manifest that still lead into installDir.
    void removeRecordedShortcuts(const InstallManifest &manifest, const QString &dir);
    QString resolveShortcutTarget(const QString &lnkPath);
    // Writes the residual script of an installation without a manifest;
    // empty on success, else why no script was written.
    QString writeResidualScript();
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
    // The script for an installation with a manifest: makes the recorded
    // folders writable, deletes each recorded file and link that is still
    // there, removes each recorded folder and then dir itself only when empty
    // (deepest first), then the script. Items that are not recorded are
    // appended to kept (the topmost one of each tree, native paths).
    QString manifestScriptText(const InstallManifest &manifest, const QString &dir, const QString &scriptPath,
        const ResidualScript &script, QStringList *kept = nullptr);
    // Replaces path with data, creating its folder when needed.
    bool writeFile(const QByteArray &data, const QString &path);
    // Why the uninstaller must not remove dir, in one short English line;
    // empty when it may: dir exists, holds "Kavro.exe" (or displayIcon, the
    // registered executable, lies inside it), and is neither a file-system
    // root, nor the home directory or one of its ancestors, nor a standard
    // user folder (Desktop, Documents, Downloads, Pictures, Music, Videos).
    static QString removalRefusal(const QString &dir, const QString &displayIcon = QString());
    static bool isRemovableInstallDir(const QString &dir, const QString &displayIcon = QString())
    {
        return removalRefusal(dir, displayIcon).isEmpty();
    }
    // Directory of the last installation (as installed into, after the root
    // rule) or uninstall.
    QString installDirectory() const { return installDir; }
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
    UninstallResult runUninstall();
    // Builds and writes the residual script of the manifest at path; empty on
    // success, else why not.
    QString writeManifestScript(const InstallManifest &manifest, QStringList *kept);
    // Writes script text to the temporary folder; empty on success.
    QString writeScript(const ResidualScript &script, const QString &scriptPath, const QString &text);
    // The manifest of the installation about to be replaced in dir, if any.
    InstallManifest earlierManifest(const QString &dir);
    // The parts of the install procedure.
    void beginInstallRun();
    void connectExtractionReports(Q7Zip *zip, QObject *receiver);
    // From the package's items in place to the registry entry.
    bool completeInstallation(const InstallManifest &earlier, const QStringList &created);
    bool failInstall(const QString &warning, const QString &reason);
    QString unpackFailure(const QString &cause) const;
    // Records what this installation placed and writes the manifest beside
    // the uninstaller; empty on success, else why not.
    QString recordInstallation(
        const InstallManifest &earlier, const QStringList &created, const QString &uninstallerPath);

    // Creates the shortcut in folder and records it in the manifest.
    bool createShortcutIn(const QString &folder);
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
    // Guards exePath, extractTotal and the progress last reported while the
    // library reports from its threads.
    QMutex m_reportMutex;
    int m_lastExtractProgress = 0;
    // The named single-instance marker, held from isSetupRunning() to cleanup().
    SingleInstanceLock instanceMutex;
    // Residual-removal script written by the uninstall procedure.
    QString residualScriptPath;
    // The record of what the installation placed, and its file.
    InstallManifest m_manifest;
    QString m_manifestPath;
    // Reason of the last failed installation and the files it added to the
    // package's; written on the worker thread.
    mutable QMutex m_failureMutex;
    QString m_failureReason;
    QStringList m_extraFiles;
};
