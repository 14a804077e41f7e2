#include "installer.h"

#include "cgastatistics.h"
#include "comapartment.h"
#include "installerevents.h"
#include "installerlog.h"
#include "processlauncher.h"
#include "processpriority.h"
#include "q7zip.h"
#include "registrystore.h"
#include "sharedmemory.h"
#include "shortcut.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSystemSemaphore>
#include <QThread>
#include <QUuid>

namespace {
const QString kInstanceMutexName = QStringLiteral("tqfic-zcgxpbgqq-076HJ0I7-S8J1-3R3P-182B-O347B6V88QP6");
const QString kAppSemaphoreKey = QStringLiteral("KavroJAMKey");
const QString kAppSharedMemoryKey = QStringLiteral("KavroSystemObject");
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
    QSystemSemaphore guard(kAppSemaphoreKey, 1, QSystemSemaphore::Open);
    guard.acquire();
    bool running;
    {
        // The application holds this segment while it runs; if we can create
        // it, nobody does. Our own segment goes again with the object.
        QSharedMemory probe(kAppSharedMemoryKey);
        bool created = probe.create(1, QSharedMemory::ReadWrite);
        // A segment nobody is attached to was left by an application that
        // crashed; it must not block the uninstall until the next reboot.
        if (!created && probe.error() == QSharedMemory::AlreadyExists
            && SharedMemory::removeAbandoned(probe.nativeKey())) {
            qCInfo(lcInstaller) << "removed the running marker of an application that has ended.";
            created = probe.create(1, QSharedMemory::ReadWrite);
        }
        running = !created;
    }
    guard.release(1);
    return running;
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

void Installer::uninstall()
{
    sendInstallerEvent(InstallerEvents::Milestone::StartUninstall);
    installDir = readInstallLocation();
    if (installDir.isEmpty())
        installDir = QCoreApplication::applicationDirPath();
    // Reads DisplayIcon, so it must run before the entry goes.
    removeShortcut();
    writeResidualScript();
    removeUninstallEntry();
    sendInstallerEvent(InstallerEvents::Milestone::FinishUninstall);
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

QString Installer::resolveShortcutTarget(const QString &lnkPath)
{
    return Shortcut::resolveTarget(lnkPath);
}

void Installer::writeResidualScript()
{
    if (!isRemovableInstallDir(installDir)) {
        qCWarning(lcInstaller).noquote() << "not removing" << QDir::toNativeSeparators(installDir)
                                         << "- it holds no" << kAppExecutable
                                         << "or is a system or user folder; no residual script written.";
        return;
    }
    const ResidualScript script;
    const QString nativeDir = QDir::toNativeSeparators(installDir);
    if (script.scriptablePath(nativeDir).isEmpty()) {
        const QString why = QStringLiteral("- %1; no residual script written.").arg(kNoExactForm);
        qCWarning(lcInstaller).noquote() << "not removing" << nativeDir << why;
        return;
    }
    const QString scriptPath = QDir::temp().absoluteFilePath(script.fileName());
    const std::optional<QByteArray> bytes = script.encode(residualScriptText(installDir, scriptPath, script));
    if (!bytes) {
        qCWarning(lcInstaller).noquote() << "not removing" << nativeDir
                                         << "- the residual script has no exact form in its code page;"
                                         << "no residual script written.";
        return;
    }
    if (writeFile(*bytes, scriptPath))
        residualScriptPath = scriptPath;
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
    const QString selfInScript = scriptablePathOfNewFile(script, scriptPath);
    if (selfInScript.isEmpty()) {
        const QString why = QStringLiteral("stays after the uninstall - %1.").arg(kNoExactForm);
        qCWarning(lcInstaller).noquote() << QDir::toNativeSeparators(scriptPath) << why;
    } else {
        text += script.removeSelfLine(selfInScript);
    }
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

bool Installer::isRemovableInstallDir(const QString &dir)
{
    const QString canonical = canonicalDir(dir);
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return false;
    if (!QFileInfo::exists(QDir(canonical).absoluteFilePath(kAppExecutable)))
        return false;
    if (QDir(canonical).isRoot())
        return false;
    const QString home = canonicalDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (!home.isEmpty() && (home == canonical || home.startsWith(canonical + QLatin1Char('/'))))
        return false;
    const QStandardPaths::StandardLocation userFolders[]
        = {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
           QStandardPaths::PicturesLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation};
    for (const auto location : userFolders) {
        if (canonicalDir(QStandardPaths::writableLocation(location)) == canonical)
            return false;
    }
    return true;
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

bool Installer::doInstall()
{
    // The warning keeps the log's fixed text; the reason is what the user
    // is told, and it goes with the result.
    const auto fail = [this](const QString &warning, const QString &reason) {
        qCWarning(lcInstaller).noquote() << warning;
        {
            QMutexLocker lock(&failureMutex);
            failureReason = reason;
        }
        emit installFinished(false);
        return false;
    };
    {
        QMutexLocker lock(&failureMutex);
        failureReason.clear();
        extraFiles.clear();
    }

    Q7Zip *zip = Q7Zip::instance();
    if (zip->init() != 0)
        return fail(QStringLiteral("7z init failed"),
            withCause(QStringLiteral("the 7-Zip library cannot be loaded"), zip->lastError()));

    // The library calls these from its own worker threads, progress even
    // beside the item calls: they share state only under this lock and
    // touch no widget. The receiver lives for this run only, so a second
    // run does not count every report twice.
    QObject receiver;
    QMutex mutex;
    exePath.clear();
    extractTotal = 0;
    connect(zip, &Q7Zip::extract_filesize_signal, &receiver, [this, &mutex](qulonglong size) {
        qCDebug(lcInstaller) << "extract file size:" << size;
        QMutexLocker lock(&mutex);
        extractTotal = size;
    }, Qt::DirectConnection);
    int lastProgress = 0;
    connect(zip, &Q7Zip::extract_completeValue_signal, &receiver,
            [this, &mutex, &lastProgress](qulonglong value) {
                // Reports from two library threads may overtake each other;
                // emitted under the lock, the value never goes back.
                QMutexLocker lock(&mutex);
                lastProgress = qMax(lastProgress, installProgressFor(value, extractTotal));
                emit installProgress(lastProgress);
            },
            Qt::DirectConnection);
    connect(zip, &Q7Zip::extracting_filename_signal, &receiver, [this, &mutex](const QString &name) {
        qCDebug(lcInstaller).noquote() << "extract file:" << name;
        if (!name.endsWith(kAppExecutable, Qt::CaseInsensitive))
            return;
        const QString path = QDir::toNativeSeparators(QDir::cleanPath(installDir + QLatin1Char('/') + name));
        QMutexLocker lock(&mutex);
        exePath = path;
        qCDebug(lcInstaller).noquote() << QStringLiteral("可执行文件路径:") << path;
    }, Qt::DirectConnection);

    const QString archivePath = QDir(QCoreApplication::applicationDirPath()).filePath(kPackageArchive);
    if (!QFileInfo::exists(archivePath))
        return fail(QStringLiteral("app.7z is not exists:") + QLatin1Char(' ') + archivePath,
            QStringLiteral("the downloaded package is missing: ") + QDir::toNativeSeparators(archivePath));
    if (zip->extract(archivePath, installDir) != 0)
        return fail(QStringLiteral("extract file failed."),
            withCause(QStringLiteral("the package cannot be unpacked into ") + QDir::toNativeSeparators(installDir),
                zip->lastError()));

    writeInstallLocation(installDir);

    // Without the executable the uninstaller would land outside the
    // installation and the entry would point nowhere: stop before either.
    if (exePath.isEmpty())
        return fail(QStringLiteral("Kavro.exe is not in the package."),
            QStringLiteral("the package holds no ") + kAppExecutable);

    const QString appDir = QFileInfo(exePath).absolutePath();
    writeAppIcon(appDir);
    const QString uninstallerPath = QDir(appDir).absoluteFilePath(kUninstallerName);
    const QString programPath = QCoreApplication::applicationFilePath();
    if (QFileInfo::exists(uninstallerPath)) {
        // When this program already is that file, removing it would leave
        // nothing to move.
        const bool isThisProgram = canonicalDir(uninstallerPath) == canonicalDir(programPath);
        if (isThisProgram || !QFile::remove(uninstallerPath))
            return fail(QStringLiteral("delete uninstall.exe failed."),
                QStringLiteral("the uninstaller of an earlier installation cannot be replaced: ")
                    + QDir::toNativeSeparators(uninstallerPath));
    }
    if (!QFile::rename(programPath, uninstallerPath)) {
        return fail(QStringLiteral("move 【") + programPath + QStringLiteral("】to【") + uninstallerPath
                + QStringLiteral("】failed!"),
            QStringLiteral("the installer cannot be moved to ") + QDir::toNativeSeparators(uninstallerPath));
    }
    writeUninstallString(kUninstallCommand.arg(QDir::toNativeSeparators(uninstallerPath)));
    writeDisplayInfo();
    emit installFinished(true);
    return true;
}

QString Installer::lastFailureReason() const
{
    QMutexLocker lock(&failureMutex);
    return failureReason;
}

void Installer::createShortcut()
{
    createDesktopShortcut();
    createMenuShortcut();
}

void Installer::createDesktopShortcut()
{
    createShortcutIn(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void Installer::createMenuShortcut()
{
    const QString programs = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(programs);
    createShortcutIn(programs);
}

void Installer::createShortcutIn(const QString &folder)
{
    const QString target = QDir::toNativeSeparators(exePath);
    const QString icon = QDir(QFileInfo(exePath).absolutePath()).absoluteFilePath(kAppIconFileName);
    // The result is not checked: a missing shortcut does not undo an
    // installation. Without its icon file the entry names the program.
    Shortcut::create(folder + QLatin1Char('/') + Shortcut::fileName(kShortcutBaseName), target, kProductName,
        QFileInfo::exists(icon) ? QDir::toNativeSeparators(icon) : target, kShortcutCategories);
}

QString Installer::appIconFileName()
{
    return kAppIconFileName;
}

bool Installer::writeAppIcon(const QString &appDir)
{
    const QString path = QDir(appDir).absoluteFilePath(kAppIconFileName);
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
    QMutexLocker lock(&failureMutex);
    extraFiles << QDir(installDir).relativeFilePath(path);
    return true;
}

QStringList Installer::extraInstalledFiles() const
{
    QMutexLocker lock(&failureMutex);
    return extraFiles;
}
