#include "installer.h"

#include "cgastatistics.h"
#include "completedranges.h"
#include "channelfile.h"
#include "comapartment.h"
#include "installerevents.h"
#include "installerlog.h"
#include "installpathguard.h"
#include "packageverdict.h"
#include "programfilemove.h"
#include "processlauncher.h"
#include "processpriority.h"
#include "q7zip.h"
#include "registrystore.h"
#include "runningmarker.h"
#include "shortcut.h"
#include "stagingarea.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
const QString kInstanceMutexName = QStringLiteral("tqfic-zcgxpbgqq-076HJ0I7-S8J1-3R3P-182B-O347B6V88QP6");
const QString kAppExecutable = QStringLiteral("Kavro.exe");
const QString kDefaultFolderName = QStringLiteral("Kavro Photo Editor");
const QString kTrackingId = QStringLiteral("UA-48151623-42");

const QString kInstallLocation = QStringLiteral("InstallLocation");
const QString kUninstallString = QStringLiteral("UninstallString");
const QString kDisplayName = QStringLiteral("DisplayName");
const QString kDisplayIcon = QStringLiteral("DisplayIcon");
const QString kDisplayVersion = QStringLiteral("DisplayVersion");
const QString kPublisher = QStringLiteral("Publisher");
const QString kMachineId = QStringLiteral("MachineID");
const QString kProductName = QStringLiteral("Kavro Photo Editor");
const QString kProductVersion = QStringLiteral("4.7.0");
const QString kPublisherName = QStringLiteral("Marnivex Co., Ltd.");
const QString kPackageArchive = QStringLiteral("app.7z");
const QString kUninstallerName = QStringLiteral("uninstall.exe");
const QString kUninstallCommand = QStringLiteral("%1 --mode=uninstall");
const QString kShortcutBaseName = QStringLiteral("Kavro");
// Menus file the entry here; Photography alone would need Graphics anyway.
const QString kShortcutCategories = QStringLiteral("Graphics;Photography;");
// The application's icon, which the installer carries in its resources and
// writes beside Kavro.exe: desktops draw no icon from an executable.
const QString kAppIconResource = QStringLiteral(":/installer/kavro.png");
const QString kAppIconFileName = QStringLiteral("kavro.png");
constexpr int kInstallProgressScale = 10;

constexpr qint64 kWriteChunk = 65536;

// Both procedures report under the install action, the uninstall one too.
void sendInstallerEvent(InstallerEvents::Milestone milestone)
{
    InstallerEvents::sendMilestone(InstallerEvents::Flow::Install, milestone);
}

// Reads one value, logging the key's group and value names first when asked.
QString readRegistryValue(const QString &name, bool logKeys)
{
    const auto settings = RegistryStore::openProductKey();
    if (logKeys)
        qCDebug(lcInstaller) << settings->group() << settings->allKeys();
    return settings->value(name, QString()).toString();
}

void writeRegistryValue(const QString &name, const QString &text)
{
    const auto settings = RegistryStore::openProductKey();
    settings->setValue(name, text);
    settings->sync();
}

// "what: why", or what alone when the cause is unknown.
QString withCause(const QString &what, const QString &cause)
{
    return cause.isEmpty() ? what : what + QStringLiteral(": ") + cause;
}

QString canonicalDir(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Why a path gets no line in the residual script.
const QString kNoExactForm
    = QStringLiteral("its name has no exact form in the code page the residual script is read in");

// The form of an item of the installation that a line of the script names
// exactly; empty, and logged, when none. Such an item still goes with the
// folder whose line removes the whole tree.
QString scriptablePathOrLog(const ResidualScript &script, const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString inScript = script.scriptablePath(nativePath);
    if (inScript.isEmpty())
        qCInfo(lcInstaller).noquote() << "no line of its own for" << nativePath
                                      << QStringLiteral("- %1; it goes with its folder.").arg(kNoExactForm);
    return inScript;
}

// The same for a file about to be written: short names exist only for what
// exists, so its folder is named, and the file name joined to that.
QString scriptablePathOfNewFile(const ResidualScript &script, const QString &path)
{
    const QFileInfo file(path);
    const QString folder = script.scriptablePath(QDir::toNativeSeparators(file.absolutePath()));
    if (folder.isEmpty())
        return {};
    return script.scriptablePath(folder + QDir::separator() + file.fileName());
}

// The script's last line removes the script itself; where it cannot be named
// exactly, the script stays behind, and the log says so.
QString removeSelfLine(const ResidualScript &script, const QString &scriptPath)
{
    const QString selfInScript = scriptablePathOfNewFile(script, scriptPath);
    if (!selfInScript.isEmpty())
        return script.removeSelfLine(selfInScript);
    const QString why = QStringLiteral("stays after the uninstall - %1.").arg(kNoExactForm);
    qCWarning(lcInstaller).noquote() << QDir::toNativeSeparators(scriptPath) << why;
    return {};
}
} // namespace

// ---------------------------------------------------------------------------
// Context: lifetime, start-up, clean-up, running checks
// ---------------------------------------------------------------------------

Installer *Installer::instance()
{
    static Installer installer;
    return &installer;
}

Installer::Installer() = default;

Installer::~Installer() = default;

void Installer::init()
{
    ComApartment::enter();
    CGAStatistics::setTrackingId(kTrackingId);

    QString machineId = readMachineId();
    if (machineId.isEmpty()) {
        qCInfo(lcInstaller) << "can't find machineid in config.";
        machineId = QString::fromUtf8(QSysInfo::machineUniqueId());
        if (machineId.isEmpty()) {
            qCWarning(lcInstaller) << "get machine unique id failed.";
            machineId = QString::fromUtf8(QUuid::createUuid().toByteArray());
        }
        writeMachineId(machineId);
    }
    qCDebug(lcInstaller).noquote() << "machineId:" << machineId;
    CGAStatistics::setClientId(machineId);

    ProcessPriority::raiseProcess();
    ProcessPriority::raiseCurrentThread();
}

void Installer::cleanup()
{
    ComApartment::leave();
    instanceMutex.release();
    if (!residualScriptPath.isEmpty() && !ResidualScript::start(residualScriptPath))
        qCWarning(lcInstaller).noquote() << "start residual script:" << residualScriptPath << "failed.";
}

bool Installer::isSetupRunning()
{
    // A failure of the system call counts as "not running": the flow goes on.
    return instanceMutex.acquire(kInstanceMutexName) == SingleInstanceLock::Result::HeldElsewhere;
}

bool Installer::isAppRunning()
{
    QString reason;
    switch (RunningMarker::check(&reason)) {
    case RunningMarker::State::NotRunning:
        return false;
    case RunningMarker::State::Running:
        return true;
    case RunningMarker::State::Unknown:
        break;
    }
    // Whatever cannot be checked counts as running: removing the files of a
    // program that may be running is the worse mistake.
    qCWarning(lcInstaller).noquote() << "cannot tell whether Kavro Photo Editor runs:" << reason;
    return true;
}

bool Installer::isAppInstalled(const QString &dir) const
{
    return QFile::exists(QDir(dir).absoluteFilePath(kAppExecutable));
}

QString Installer::defaultInstallPath()
{
    const QString location = readInstallLocation();
    if (!location.isEmpty()) {
        qCDebug(lcInstaller).noquote() << "readInstallLocation return:" << location;
        return location;
    }
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (!dir.cd(kDefaultFolderName)) {
        dir.mkdir(kDefaultFolderName);
        if (!dir.cd(kDefaultFolderName))
            qCWarning(lcInstaller) << "create kavro design cn folder failed";
    }
    return QDir::toNativeSeparators(dir.absolutePath());
}

QString Installer::proposedInstallPath()
{
    const QString location = readInstallLocation();
    if (!location.isEmpty())
        return location;
    const QDir home(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    return QDir::toNativeSeparators(home.absoluteFilePath(kDefaultFolderName));
}

QString Installer::appExePath() const
{
    return exePath;
}

void Installer::launchApp()
{
    ProcessLauncher::open(exePath);
}

// ---------------------------------------------------------------------------
// Uninstall procedure
// ---------------------------------------------------------------------------

bool Installer::hasInstallation()
{
    return !readInstallLocation().isEmpty() || holdsInstallation(QCoreApplication::applicationDirPath());
}

bool Installer::holdsInstallation(const QString &dir)
{
    const QDir folder(dir);
    if (QFileInfo::exists(folder.filePath(kAppExecutable))
        || QFileInfo(folder.filePath(InstallManifest::fileName())).isFile())
        return true;
    const QString registered = readInstallLocation();
    return !registered.isEmpty()
        && QDir::cleanPath(QDir::fromNativeSeparators(registered)) == QDir::cleanPath(folder.absolutePath());
}

Installer::UninstallResult Installer::uninstall()
{
    sendInstallerEvent(InstallerEvents::Milestone::StartUninstall);
    const UninstallResult result = runUninstall();
    if (result.succeeded()) {
        sendInstallerEvent(InstallerEvents::Milestone::FinishUninstall);
    } else {
        qCWarning(lcInstaller).noquote()
            << "nothing removed from" << QDir::toNativeSeparators(result.directory) << "-" << result.reason;
    }
    for (const QString &path : result.kept)
        qCInfo(lcInstaller).noquote() << "kept (not placed by the installation):" << path;
    return result;
}

Installer::UninstallResult Installer::runUninstall()
{
    UninstallResult result;
    residualScriptPath.clear();
    const QString registered = readInstallLocation();
    installDir = registered.isEmpty() ? QCoreApplication::applicationDirPath() : registered;
    result.directory = installDir;
    if (registered.isEmpty() && !hasInstallation()) {
        result.status = UninstallResult::Status::NotInstalled;
        result.reason = QStringLiteral("not installed");
        return result;
    }
    // Nothing left to delete: what remains of the installation is its
    // shortcuts and its entry.
    if (!registered.isEmpty() && !QFileInfo::exists(installDir) && !QFileInfo(installDir).isSymLink()) {
        qCInfo(lcInstaller).noquote()
            << "the installation directory" << QDir::toNativeSeparators(installDir) << "is already gone.";
        removeShortcut();
        removeUninstallEntry();
        result.status = UninstallResult::Status::FolderGone;
        return result;
    }
    const QString displayIcon = readDisplayIcon();
    result.status = UninstallResult::Status::Refused;
    result.reason = removalRefusal(installDir, displayIcon);
    if (!result.reason.isEmpty())
        return result;

    const QString manifestFile = InstallManifest::locate(installDir, displayIcon);
    std::optional<InstallManifest> manifest;
    if (!manifestFile.isEmpty()) {
        QString why;
        manifest = InstallManifest::read(manifestFile, &why);
        if (!manifest) {
            result.reason = QStringLiteral("the record of the installation %1 cannot be read: %2")
                                .arg(QDir::toNativeSeparators(manifestFile), why);
            return result;
        }
    }
    // The script first: when it cannot be written, nothing else goes either.
    result.reason = manifest ? writeManifestScript(*manifest, &result.kept) : writeResidualScript();
    if (!result.reason.isEmpty()) {
        result.kept.clear();
        return result;
    }
    // Reads DisplayIcon, so it must run before the entry goes.
    if (manifest)
        removeRecordedShortcuts(*manifest, installDir);
    else
        removeShortcut();
    removeUninstallEntry();
    result.status = UninstallResult::Status::Removed;
    return result;
}

void Installer::removeShortcut()
{
    const QString expectedTarget = QDir::toNativeSeparators(readDisplayIcon());
    const QStringList folders{QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                              QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)};
    for (const QString &folder : folders) {
        const QFileInfoList entries
            = QDir(folder).entryInfoList(QStringList{Shortcut::fileNamePattern()}, QDir::Files);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            const QString target = resolveShortcutTarget(path);
            qCDebug(lcInstaller).noquote() << path + QStringLiteral(" ==> ") + target;
            // An unreadable shortcut (empty target) never matches, not even
            // when the registry has no DisplayIcon.
            if (target.isEmpty() || target != expectedTarget)
                continue;
            qCDebug(lcInstaller).noquote() << "remove shortcut:" << path;
            int error = 0;
            if (!Shortcut::remove(path, &error))
                qCWarning(lcInstaller).noquote() << "remove shortcut:" << path << " failed," << error;
        }
    }
}

void Installer::removeRecordedShortcuts(const InstallManifest &manifest, const QString &dir)
{
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(canonicalDir(dir)));
    const QRegularExpression pattern(
        QRegularExpression::wildcardToRegularExpression(Shortcut::fileNamePattern()));
    for (const InstallManifest::Entry &entry : manifest.entries()) {
        if (entry.kind != InstallManifest::Kind::Shortcut)
            continue;
        const QFileInfo link(entry.path);
        if (!link.isFile() || link.isSymLink())
            continue;
        // Only a shortcut that still leads into the installation: the record
        // lies in a folder the user can write, and must not become a way to
        // delete other files.
        const QString target = QDir::cleanPath(QDir::fromNativeSeparators(resolveShortcutTarget(entry.path)));
        if (!pattern.match(link.fileName()).hasMatch() || root.isEmpty()
            || !canonicalDir(target).startsWith(root + QLatin1Char('/'))) {
            qCInfo(lcInstaller).noquote() << "shortcut" << QDir::toNativeSeparators(entry.path)
                                          << "no longer leads to the installation; it stays.";
            continue;
        }
        qCDebug(lcInstaller).noquote() << "remove shortcut:" << entry.path;
        int error = 0;
        if (!Shortcut::remove(entry.path, &error))
            qCWarning(lcInstaller).noquote() << "remove shortcut:" << entry.path << " failed," << error;
    }
}

QString Installer::resolveShortcutTarget(const QString &lnkPath)
{
    return Shortcut::resolveTarget(lnkPath);
}

QString Installer::writeResidualScript()
{
    const ResidualScript script;
    const QString nativeDir = QDir::toNativeSeparators(installDir);
    if (script.scriptablePath(nativeDir).isEmpty())
        return QStringLiteral("the name of %1 %2").arg(nativeDir, kNoExactForm);
    const QString scriptPath = QDir::temp().absoluteFilePath(script.fileName());
    return writeScript(script, scriptPath, residualScriptText(installDir, scriptPath, script));
}

QString Installer::writeManifestScript(const InstallManifest &manifest, QStringList *kept)
{
    const ResidualScript script;
    const QString scriptPath = QDir::temp().absoluteFilePath(script.fileName());
    return writeScript(
        script, scriptPath, manifestScriptText(manifest, installDir, scriptPath, script, kept));
}

QString Installer::writeScript(const ResidualScript &script, const QString &scriptPath, const QString &text)
{
    const std::optional<QByteArray> bytes = script.encode(text);
    if (!bytes)
        return QStringLiteral("the residual script has no exact form in its code page");
    if (!writeFile(*bytes, scriptPath))
        return QStringLiteral("the residual script cannot be written to ")
            + QDir::toNativeSeparators(scriptPath);
    residualScriptPath = scriptPath;
    return {};
}

namespace {
// What the manifest-driven script does with the items found in the
// installation directory.
struct ManifestRemoval {
    QStringList files; // files and links to delete, relative
    QStringList dirLinks; // links to folders (removed as folders on Windows)
    QStringList folders; // recorded folders, removed only when empty
    QStringList kept; // topmost items the installation did not place, relative
};

// Folders that hold recorded items, whether or not they are recorded
// themselves (a folder that existed before the installation is not).
QSet<QString> foldersOnRecord(const InstallManifest &manifest)
{
    QSet<QString> folders;
    for (const InstallManifest::Entry &entry : manifest.entries()) {
        if (entry.kind == InstallManifest::Kind::Shortcut)
            continue;
        QString path = entry.path;
        while (path.contains(QLatin1Char('/'))) {
            path = path.section(QLatin1Char('/'), 0, -2);
            folders.insert(path);
        }
    }
    return folders;
}

// Walks dir without following links and sorts each item by the record.
void sortByRecord(const InstallManifest &manifest, const QSet<QString> &holders, const QString &root,
    const QString &relative, ManifestRemoval &removal)
{
    using Kind = InstallManifest::Kind;
    const QDir folder(relative.isEmpty() ? root : root + QLatin1Char('/') + relative);
    const QFileInfoList items = folder.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::Reversed);
    for (const QFileInfo &item : items) {
        const QString path
            = relative.isEmpty() ? item.fileName() : relative + QLatin1Char('/') + item.fileName();
        const bool recordedItem = manifest.contains(Kind::File, path) || manifest.contains(Kind::Link, path);
        if (item.isSymLink()) {
            if (!recordedItem)
                removal.kept << path;
            else if (item.isDir())
                removal.dirLinks << path;
            else
                removal.files << path;
        } else if (item.isDir()) {
            if (manifest.contains(Kind::Folder, path)) {
                removal.folders << path;
                sortByRecord(manifest, holders, root, path, removal);
            } else if (holders.contains(path)) {
                // A folder that was there before the installation put items
                // into it: those go, the folder and the rest of it stay.
                sortByRecord(manifest, holders, root, path, removal);
            } else {
                // Not the installation's (a folder where it put a file is not
                // its own either).
                removal.kept << path;
            }
        } else if (recordedItem) {
            removal.files << path;
        } else {
            removal.kept << path;
        }
    }
}
} // namespace

QString Installer::manifestScriptText(const InstallManifest &manifest, const QString &dir,
    const QString &scriptPath, const ResidualScript &script, QStringList *kept)
{
    ManifestRemoval removal;
    sortByRecord(manifest, foldersOnRecord(manifest), dir, QString(), removal);
    // Deepest first, so that a folder is empty by the time its line runs.
    std::stable_sort(removal.folders.begin(), removal.folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    const auto inScript = [&script, &dir](const QString &relative) {
        const QString nativePath
            = QDir::toNativeSeparators(relative.isEmpty() ? dir : dir + QLatin1Char('/') + relative);
        const QString path = script.scriptablePath(nativePath);
        if (path.isEmpty())
            qCWarning(lcInstaller).noquote() << nativePath << QStringLiteral("stays - %1.").arg(kNoExactForm);
        return path;
    };

    QString text = script.header();
    // Read-only folders of the package could not give up what they hold. On
    // POSIX systems only those lacking the owner's write bit are touched, so
    // a folder that stays keeps its mode; Windows keeps its read-only
    // attribute apart from the permissions Qt shows, so there every one is.
    for (const QString &folder : QStringList { QString() } + removal.folders) {
        const QFileInfo info(folder.isEmpty() ? dir : dir + QLatin1Char('/') + folder);
        if (script.form() == ResidualScript::Form::Shell && info.permissions().testFlag(QFile::WriteOwner))
            continue;
        const QString path = inScript(folder);
        if (!path.isEmpty())
            text += script.makeWritableLine(path);
    }
    for (const QString &file : removal.files) {
        const QString path = inScript(file);
        if (!path.isEmpty())
            text += script.removeAnyFileLine(path);
    }
    // A folder link goes by rmdir, which removes the link alone; del would
    // delete the files of its target on Windows.
    for (const QString &link : removal.dirLinks) {
        const QString path = inScript(link);
        if (!path.isEmpty())
            text += script.form() == ResidualScript::Form::Batch ? script.removeEmptyFolderLine(path)
                                                                 : script.removeFileLine(path);
    }
    for (const QString &folder : removal.folders + QStringList { QString() }) {
        const QString path = inScript(folder);
        if (!path.isEmpty())
            text += script.removeEmptyFolderLine(path);
    }
    text += removeSelfLine(script, scriptPath);
    if (kept) {
        for (const QString &item : removal.kept)
            *kept << QDir::toNativeSeparators(dir + QLatin1Char('/') + item);
    }
    return text;
}

QString Installer::residualScriptText(const QString &dir, const QString &scriptPath, const ResidualScript &script)
{
    QString text = script.header();
    QStringList files;
    QStringList dirs;
    collectRemoveCommands(dir, files, dirs, script);
    text += files.join(QString());
    text += dirs.join(QString());
    const QString dirInScript = script.scriptablePath(QDir::toNativeSeparators(dir));
    if (!dirInScript.isEmpty())
        text += script.removeInstallDirLine(dirInScript);
    text += removeSelfLine(script, scriptPath);
    return text;
}

void Installer::collectRemoveCommands(const QString &dir, QStringList &files, QStringList &dirs)
{
    collectRemoveCommands(dir, files, dirs, ResidualScript());
}

void Installer::collectRemoveCommands(const QString &dir, QStringList &files, QStringList &dirs,
                                      const ResidualScript &script)
{
    const QDir folder(dir);
    const QDir::SortFlags order = QDir::Name | QDir::Reversed;
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, order)) {
        const QString inScript = scriptablePathOrLog(script, file.absoluteFilePath());
        if (!inScript.isEmpty())
            files << script.removeFileLine(inScript);
    }
    for (const QFileInfo &sub : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, order)) {
        // Nothing below a folder the script cannot name can be named either.
        const QString inScript = scriptablePathOrLog(script, sub.absoluteFilePath());
        if (inScript.isEmpty())
            continue;
        dirs << script.removeSubdirLine(inScript);
        collectRemoveCommands(sub.absoluteFilePath(), files, dirs, script);
    }
}

bool Installer::writeFile(const QByteArray &data, const QString &path)
{
    const QString dirPath = QFileInfo(path).absolutePath();
    if (!QDir(dirPath).exists() && !QDir().mkpath(dirPath)) {
        qCWarning(lcInstaller).noquote() << "create dir:" << dirPath << " failed";
        return false;
    }
    // Replace by removing first and then creating anew: in a shared
    // temporary directory a file or link planted under this name by someone
    // else is never written through.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(lcInstaller).noquote() << "write file:" << path << " failed.";
        return false;
    }
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, qMin(kWriteChunk, data.size() - written));
        if (n < 0) {
            file.close();
            return false;
        }
        written += n;
    }
    file.close();
    return true;
}

QString Installer::removalRefusal(const QString &dir, const QString &displayIcon)
{
    const QString shown = QDir::toNativeSeparators(dir);
    const QString canonical = canonicalDir(dir);
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return shown + QStringLiteral(" is not a folder");
    if (QDir(canonical).isRoot())
        return shown + QStringLiteral(" is the root of a file system");
    const QString home = canonicalDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (!home.isEmpty() && (home == canonical || home.startsWith(canonical + QLatin1Char('/'))))
        return shown + QStringLiteral(" is the home folder or holds it");
    const QStandardPaths::StandardLocation userFolders[]
        = {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
           QStandardPaths::PicturesLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation};
    for (const auto location : userFolders) {
        if (canonicalDir(QStandardPaths::writableLocation(location)) == canonical)
            return shown + QStringLiteral(" is a standard user folder");
    }
    if (QFileInfo::exists(QDir(canonical).absoluteFilePath(kAppExecutable)))
        return {};
    // A package may keep its executable in a subfolder (bin/Kavro.exe); the
    // registry names it.
    const QString icon = canonicalDir(QDir::fromNativeSeparators(displayIcon));
    if (!icon.isEmpty() && QFileInfo(icon).fileName() == kAppExecutable && QFileInfo(icon).isFile()
        && icon.startsWith(canonical + QLatin1Char('/')))
        return {};
    return shown + QStringLiteral(" holds no ") + kAppExecutable;
}

// ---------------------------------------------------------------------------
// Uninstall registry entry
// ---------------------------------------------------------------------------

QString Installer::readInstallLocation()
{
    return readRegistryValue(kInstallLocation, true);
}

void Installer::writeInstallLocation(const QString &path)
{
    writeRegistryValue(kInstallLocation, QDir::toNativeSeparators(path));
    qCDebug(lcInstaller).noquote() << "writeInstallLocation:" << path;
}

void Installer::writeUninstallString(const QString &command)
{
    writeRegistryValue(kUninstallString, command);
}

void Installer::writeDisplayInfo()
{
    const QString appDir = QFileInfo(exePath).absolutePath();
    const auto settings = RegistryStore::openProductKey();
    settings->setValue(kDisplayName, kProductName);
    settings->setValue(kDisplayIcon, QDir::toNativeSeparators(QDir(appDir).absoluteFilePath(kAppExecutable)));
    settings->setValue(kDisplayVersion, kProductVersion);
    settings->setValue(kPublisher, kPublisherName);
    settings->sync();
}

QString Installer::readDisplayIcon()
{
    return readRegistryValue(kDisplayIcon, false);
}

QString Installer::readMachineId()
{
    return readRegistryValue(kMachineId, true);
}

void Installer::writeMachineId(const QString &id)
{
    writeRegistryValue(kMachineId, id);
}

void Installer::removeUninstallEntry()
{
    RegistryStore::removeProductKey();
}

// ---------------------------------------------------------------------------
// Install procedure
// ---------------------------------------------------------------------------

QString Installer::installDirectoryFor(const QString &dir)
{
    const QString target = targetDirectoryFor(dir);
    if (target != dir)
        qCWarning(lcInstaller) << "can't install to root dir, add subdir to install.";
    return target;
}

QString Installer::targetDirectoryFor(const QString &dir)
{
    return QDir(dir).isRoot() ? QDir(dir).absoluteFilePath(kDefaultFolderName) : dir;
}

int Installer::installProgressFor(quint64 completed, quint64 total)
{
    if (total == 0)
        return kInstallProgressScale;
    const double value = static_cast<double>(completed) * kInstallProgressScale / static_cast<double>(total);
    return qBound(0, static_cast<int>(value), kInstallProgressScale);
}

void Installer::startInstall(const QString &dir)
{
    sendInstallerEvent(InstallerEvents::Milestone::StartInstall);
    installDir = installDirectoryFor(dir);
    installThread = QThread::create([this] {
        const bool ok = doInstall();
        sendInstallerEvent(
            ok ? InstallerEvents::Milestone::FinishInstall : InstallerEvents::Milestone::InstallFailed);
    });
    installThread->start(QThread::InheritPriority);
}

void Installer::startInstallWhileDownloading(const QString &dir, const ArrivingPackage &package)
{
    installDir = installDirectoryFor(dir);
    installThread = QThread::create([this, package] {
        bool attempted = false;
        const bool ok = doInstallWhileDownloading(package, &attempted);
        // A package that never arrived was never being installed.
        if (attempted)
            sendInstallerEvent(
                ok ? InstallerEvents::Milestone::FinishInstall : InstallerEvents::Milestone::InstallFailed);
    });
    installThread->start(QThread::InheritPriority);
}

bool Installer::failInstall(const QString &warning, const QString &reason)
{
    // The warning keeps the log's fixed text; the reason is what the user
    // is told, and it goes with the result.
    qCWarning(lcInstaller).noquote() << warning;
    {
        QMutexLocker lock(&m_failureMutex);
        m_failureReason = reason;
    }
    emit installFinished(false);
    return false;
}

void Installer::beginInstallRun()
{
    QMutexLocker lock(&m_failureMutex);
    m_failureReason.clear();
    m_extraFiles.clear();
}

void Installer::connectExtractionReports(Q7Zip *zip, QObject *receiver)
{
    // The library calls these from its own worker threads, progress even
    // beside the item calls: they share state only under this lock and
    // touch no widget. The receiver lives for one run only, so a second
    // run does not count every report twice.
    {
        QMutexLocker lock(&m_reportMutex);
        exePath.clear();
        extractTotal = 0;
        m_lastExtractProgress = 0;
    }
    connect(zip, &Q7Zip::extract_filesize_signal, receiver, [this](qulonglong size) {
        qCDebug(lcInstaller) << "extract file size:" << size;
        QMutexLocker lock(&m_reportMutex);
        extractTotal = size;
    }, Qt::DirectConnection);
    connect(zip, &Q7Zip::extract_completeValue_signal, receiver, [this](qulonglong value) {
        // Reports from two library threads may overtake each other; emitted
        // under the lock, the value never goes back.
        QMutexLocker lock(&m_reportMutex);
        m_lastExtractProgress = qMax(m_lastExtractProgress, installProgressFor(value, extractTotal));
        emit installProgress(m_lastExtractProgress);
    }, Qt::DirectConnection);
    connect(zip, &Q7Zip::extracting_filename_signal, receiver, [this](const QString &name) {
        qCDebug(lcInstaller).noquote() << "extract file:" << name;
        if (!name.endsWith(kAppExecutable, Qt::CaseInsensitive))
            return;
        const QString path = QDir::toNativeSeparators(QDir::cleanPath(installDir + QLatin1Char('/') + name));
        QMutexLocker lock(&m_reportMutex);
        exePath = path;
        qCDebug(lcInstaller).noquote() << QStringLiteral("可执行文件路径:") << path;
    }, Qt::DirectConnection);
}

bool Installer::doInstall()
{
    beginInstallRun();
    Q7Zip *zip = Q7Zip::instance();
    if (zip->init() != 0)
        return failInstall(QStringLiteral("7z init failed"),
            withCause(QStringLiteral("the 7-Zip library cannot be loaded"), zip->lastError()));
    QObject receiver;
    connectExtractionReports(zip, &receiver);
    // An installation killed while it unpacked as the package arrived (or
    // while it moved the items into place) left its staging folder; this
    // one puts the whole package in place, so that folder has no use.
    StagingArea::removeLeftovers(installDir);

    // Read before the new files land: its entries that still exist stay on
    // record, so files this version no longer ships still go at uninstall.
    const InstallManifest earlier = earlierManifest(installDir);
    m_manifest = InstallManifest();
    m_manifestPath.clear();

    const QString archivePath = QDir(QCoreApplication::applicationDirPath()).filePath(kPackageArchive);
    if (!QFileInfo::exists(archivePath))
        return failInstall(QStringLiteral("app.7z is not exists:") + QLatin1Char(' ') + archivePath,
            QStringLiteral("the downloaded package is missing: ") + QDir::toNativeSeparators(archivePath));
    if (zip->extract(archivePath, installDir) != 0)
        return failInstall(QStringLiteral("extract file failed."), unpackFailure(zip->lastError()));
    return completeInstallation(earlier, zip->createdItems());
}

QString Installer::unpackFailure(const QString &cause) const
{
    return withCause(
        QStringLiteral("the package cannot be unpacked into ") + QDir::toNativeSeparators(installDir), cause);
}

bool Installer::doInstallWhileDownloading(const ArrivingPackage &package, bool *attempted)
{
    *attempted = false;
    beginInstallRun();
    StagingArea::removeLeftovers(installDir);
    auto staging = std::make_unique<StagingArea>(installDir);
    Q7Zip *zip = Q7Zip::instance();
    QObject receiver;
    // A failure found before the download has ended is told only once the
    // download has ended: a download that fails has its own reason, and a
    // package that never arrives leaves nothing behind, whatever happened.
    QString warning;
    QString reason;
    bool cutOff = false;
    if (zip->init() != 0) {
        warning = QStringLiteral("7z init failed");
        reason = withCause(QStringLiteral("the 7-Zip library cannot be loaded"), zip->lastError());
    } else {
        connectExtractionReports(zip, &receiver);
        Q7Zip::ExtractOptions options;
        options.archiveSize = package.ranges->total();
        options.waitForBytes = [ranges = package.ranges](qint64 offset) -> qint64 {
            return ranges->waitFor(offset, 1) ? ranges->completeFrom(offset) : 0;
        };
        options.deferFolderProperties = true;
        if (zip->extract(package.path, staging->unpackDir(), options) != 0) {
            warning = QStringLiteral("extract file failed.");
            reason = unpackFailure(zip->lastError());
            // A proven package whose first plan's ranges closed incomplete
            // was planned anew on the way: whatever this extraction met (a
            // read that ended, or the file replaced as it was opened), the
            // complete package deserves another go.
            cutOff = zip->inputEnded() || (package.ranges->isClosed() && !package.ranges->isComplete());
            staging->discard();
        }
    }

    if (package.verdict->wait() != PackageVerdict::State::Proven) {
        staging->discard();
        qCInfo(lcInstaller).noquote() << "The installation stops: the package did not arrive ("
                + package.verdict->reason() + QLatin1Char(')');
        return false;
    }
    // The session reported the start of the installation with the verdict.
    *attempted = true;
    if (cutOff) {
        // The download was planned anew on the way (the package changed
        // on the server): the complete package is unpacked once more.
        qCInfo(lcInstaller) << "The package stopped arriving while it was unpacked; unpacking the complete"
                               "package again.";
        staging = std::make_unique<StagingArea>(installDir);
        Q7Zip::ExtractOptions options;
        options.deferFolderProperties = true;
        warning.clear();
        if (zip->extract(package.path, staging->unpackDir(), options) != 0) {
            warning = QStringLiteral("extract file failed.");
            reason = unpackFailure(zip->lastError());
            staging->discard();
        }
    }
    if (!warning.isEmpty())
        return failInstall(warning, reason);
    if (exePath.isEmpty()) {
        staging->discard();
        return failInstall(QStringLiteral("Kavro.exe is not in the package."),
            QStringLiteral("the package holds no ") + kAppExecutable);
    }

    const InstallManifest earlier = earlierManifest(installDir);
    m_manifest = InstallManifest();
    m_manifestPath.clear();
    QString why;
    if (!staging->place(zip->deferredFolders(), &why)) {
        staging->discard();
        return failInstall(QStringLiteral("extract file failed."), unpackFailure(why));
    }
    const QStringList created = staging->placedItems();
    staging->commit();
    return completeInstallation(earlier, created);
}

bool Installer::completeInstallation(const InstallManifest &earlier, const QStringList &created)
{
    writeInstallLocation(installDir);

    // Without the executable the uninstaller would land outside the
    // installation and the entry would point nowhere: stop before either.
    if (exePath.isEmpty())
        return failInstall(QStringLiteral("Kavro.exe is not in the package."),
            QStringLiteral("the package holds no ") + kAppExecutable);

    const QString appDir = QFileInfo(exePath).absolutePath();
    writeAppIcon(appDir);
    const QString uninstallerPath = QDir(appDir).absoluteFilePath(kUninstallerName);
    const QString programPath = QCoreApplication::applicationFilePath();
    // A package may place links: the uninstaller is never written through one.
    if (QString why; !InstallPathGuard::isSafeFileTarget(installDir, uninstallerPath, &why))
        return failInstall(QStringLiteral("uninstall.exe not placed: ") + why,
            QStringLiteral("the uninstaller cannot be placed at ") + QDir::toNativeSeparators(uninstallerPath)
                + QStringLiteral(": ") + why);
    if (QFileInfo::exists(uninstallerPath)) {
        // When this program already is that file, removing it would leave
        // nothing to move.
        const bool isThisProgram = canonicalDir(uninstallerPath) == canonicalDir(programPath);
        if (isThisProgram || !QFile::remove(uninstallerPath))
            return failInstall(QStringLiteral("delete uninstall.exe failed."),
                QStringLiteral("the uninstaller of an earlier installation cannot be replaced: ")
                    + QDir::toNativeSeparators(uninstallerPath));
    }
    if (QString why; !moveProgramFile(programPath, uninstallerPath, &why)) {
        return failInstall(QStringLiteral("move 【") + programPath + QStringLiteral("】to【") + uninstallerPath
                + QStringLiteral("】failed!"),
            withCause(
                QStringLiteral("the installer cannot be moved to ") + QDir::toNativeSeparators(uninstallerPath),
                why));
    }
    const QString unrecorded = recordInstallation(earlier, created, uninstallerPath);
    if (!unrecorded.isEmpty())
        return failInstall(QStringLiteral("write install manifest failed: ") + unrecorded, unrecorded);
    writeUninstallString(kUninstallCommand.arg(QDir::toNativeSeparators(uninstallerPath)));
    writeDisplayInfo();
    emit installFinished(true);
    return true;
}

QString Installer::lastFailureReason() const
{
    QMutexLocker lock(&m_failureMutex);
    return m_failureReason;
}

void Installer::createShortcut()
{
    createDesktopShortcut();
    createMenuShortcut();
}

void Installer::createDesktopShortcut()
{
    if (createShortcutIn(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)))
        saveManifest();
}

void Installer::createMenuShortcut()
{
    const QString programs = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(programs);
    if (createShortcutIn(programs))
        saveManifest();
}

bool Installer::createShortcutIn(const QString &folder)
{
    const QString target = QDir::toNativeSeparators(exePath);
    const QString icon = QDir(QFileInfo(exePath).absolutePath()).absoluteFilePath(kAppIconFileName);
    const QString path = folder + QLatin1Char('/') + Shortcut::fileName(kShortcutBaseName);
    // A missing shortcut does not undo an installation; the ones made are
    // recorded, so that the uninstall removes exactly them. Without its icon
    // file the entry names the program.
    if (!Shortcut::create(path, target, kProductName,
            QFileInfo::exists(icon) ? QDir::toNativeSeparators(icon) : target, kShortcutCategories)
        || m_manifestPath.isEmpty())
        return false;
    m_manifest.addShortcut(QFileInfo(path).absoluteFilePath());
    return true;
}

QString Installer::appIconFileName()
{
    return kAppIconFileName;
}

bool Installer::writeAppIcon(const QString &appDir)
{
    const QString path = QDir(appDir).absoluteFilePath(kAppIconFileName);
    if (QString why; !InstallPathGuard::isSafeFileTarget(installDir, path, &why)) {
        qCWarning(lcInstaller).noquote() << "write application icon:" << path << "refused:" << why;
        return false;
    }
    QFile resource(kAppIconResource);
    QFile::remove(path);
    if (!resource.copy(path)) {
        // Only the shortcuts' picture is lost; the installation goes on.
        qCWarning(lcInstaller).noquote()
            << "write application icon:" << path << "failed:" << resource.errorString();
        return false;
    }
    // A copy of a resource is read-only; the uninstaller must be able to remove it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QMutexLocker lock(&m_failureMutex);
    m_extraFiles << QDir(installDir).relativeFilePath(path);
    return true;
}

QStringList Installer::extraInstalledFiles() const
{
    QMutexLocker lock(&m_failureMutex);
    return m_extraFiles;
}

bool Installer::saveManifest()
{
    if (m_manifestPath.isEmpty())
        return false;
    QString why;
    if (m_manifest.write(installDir, m_manifestPath, &why))
        return true;
    qCWarning(lcInstaller).noquote() << "write install manifest:" << QDir::toNativeSeparators(m_manifestPath)
                                     << "failed:" << why;
    return false;
}

InstallManifest Installer::earlierManifest(const QString &dir)
{
    const QString path = InstallManifest::locate(dir, readDisplayIcon());
    if (path.isEmpty())
        return {};
    QString why;
    const std::optional<InstallManifest> manifest = InstallManifest::read(path, &why);
    if (!manifest) {
        qCWarning(lcInstaller).noquote()
            << "the earlier install manifest" << QDir::toNativeSeparators(path) << "cannot be read:" << why;
        return {};
    }
    return *manifest;
}

QString Installer::recordInstallation(
    const InstallManifest &earlier, const QStringList &created, const QString &uninstallerPath)
{
    const QDir root(installDir);
    const auto relative = [&root](const QString &path) {
        return root.relativeFilePath(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    };
    const QString appDir = QFileInfo(QDir::fromNativeSeparators(exePath)).absolutePath();
    InstallManifest manifest;
    for (const QString &item : created)
        manifest.addExistingItem(installDir, item);
    manifest.addFile(relative(uninstallerPath));
    for (const QString &extra : extraInstalledFiles())
        manifest.addFile(extra);
    // The channel file follows once the installation has succeeded, with
    // its folder when the package has none.
    const QString channelFile = channelFilePath(exePath);
    const QString channelFolder = QFileInfo(channelFile).absolutePath();
    if (!QFileInfo::exists(channelFolder))
        manifest.addFolder(relative(channelFolder));
    manifest.addFile(relative(channelFile));
    const QString path = QDir(appDir).filePath(InstallManifest::fileName());
    manifest.addFile(relative(path));
    manifest.keepExisting(earlier, installDir);
    QString why;
    if (!manifest.write(installDir, path, &why))
        return QStringLiteral("the record of the installation cannot be written to %1: %2")
            .arg(QDir::toNativeSeparators(path), why);
    m_manifest = manifest;
    m_manifestPath = path;
    return {};
}
