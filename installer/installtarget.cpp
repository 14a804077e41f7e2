/*
 * Checks an installation directory before anything is downloaded. problem() refuses an empty or
 * relative path and resolves the product folder through Installer::targetDirectoryFor. It then
 * creates the missing folders one level at a time, proves writing with a probe file and removes
 * the folders it made before comparing the volume's free space with the required bytes.
 * requiredMegabytes() reads the figure from AppConfig and falls back to the default.
 * freeBytesFor() measures the nearest existing ancestor, so a path not yet created still has a
 * volume. Every failure comes back as one English line.
 */
#include "installtarget.h"

#include "appconfig.h"
#include "installer.h"
#include "installerlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

namespace {
const QString kRequiredKey = QStringLiteral("app/required_mb");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The nearest ancestor of path (path itself included) that exists.
QFileInfo nearestExisting(const QString &path)
{
    // Walks upward until something exists or the root is reached, where absolutePath() returns the
    // path itself. For /opt/x/Kavro with only /opt present the result is /opt. When even the root
    // is missing, the returned info does not exist and callers check for that.
    QFileInfo info(path);
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info;
}

// Creates the missing folders of target one by one, outermost first, and
// notes each one it made in created (so they can go again). Empty when the
// folder exists now, else why not.
QString createFolders(const QString &target, QStringList &created)
{
    const QFileInfo existing = nearestExisting(target);
    if (!existing.exists())
        return QStringLiteral("no part of %1 exists").arg(shown(target));
    if (!existing.isDir()) {
        return QStringLiteral("%1 is a file, not a folder").arg(shown(existing.absoluteFilePath()));
    }
    const QString base = existing.absoluteFilePath();
    // The path from the existing base down to the target, one name per level. Base /opt and target
    // /opt/x/Kavro give ["x", "Kavro"]; a target that already exists gives "." and creates
    // nothing.
    const QStringList missing
        = QDir(base).relativeFilePath(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = base;
    for (const QString &name : missing) {
        if (name == QLatin1String("."))
            continue;
        // mkdir, not mkpath, so that every folder made here is known and can be removed again.
        if (!QDir(current).mkdir(name)) {
            const QString writable
                = QFileInfo(current).isWritable() ? QString() : QStringLiteral(": permission denied");
            return QStringLiteral("cannot create the folder %1%2")
                .arg(shown(QDir(current).filePath(name)), writable);
        }
        current = QDir(current).filePath(name);
        // Prepended, so the list runs innermost first and rmdir() removes children before their
        // parents.
        created.prepend(current);
    }
    return {};
}

// Writes and removes a small file in folder. Empty when that worked.
QString probeWriting(const QString &folder)
{
    // The process id keeps two setups running at once apart, and NewOnly refuses an existing file,
    // so the probe never overwrites one of the user's files.
    QFile probe(QDir(folder).filePath(
        QStringLiteral(".kavro-setup-probe-%1").arg(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return QStringLiteral("cannot write in %1: %2").arg(shown(folder), probe.errorString());
    // A real block is written, not just an empty file created, and Unbuffered sends it to the file
    // at once.
    const QByteArray block(4096, '\0');
    const bool written = probe.write(block) == block.size();
    // Taken before close() and remove(), which can replace the error text.
    const QString error = probe.errorString();
    probe.close();
    // The probe goes again whether or not the write worked.
    probe.remove();
    if (!written)
        return QStringLiteral("cannot write in %1: %2").arg(shown(folder), error);
    return {};
}
} // namespace

int InstallTarget::requiredMegabytes()
{
    const QString configured = AppConfig::value(kRequiredKey).trimmed();
    if (configured.isEmpty())
        return kDefaultRequiredMegabytes;
    bool ok = false;
    const int megabytes = configured.toInt(&ok);
    // Values such as "0", "-5" or "200MB" are logged and replaced by the default of 200.
    if (!ok || megabytes < 1) {
        qCWarning(lcInstaller).noquote() << "ignoring" << kRequiredKey << "in" << AppConfig::filePath()
                                         << "- not a whole number above 0:" << configured;
        return kDefaultRequiredMegabytes;
    }
    return megabytes;
}

QString InstallTarget::problem(const QString &dir)
{
    // The product is formed in qint64: 5000 MB would be 5,000,000,000 bytes, beyond the int range.
    return problem(dir, qint64(requiredMegabytes()) * kBytesPerMegabyte);
}

QString InstallTarget::problem(const QString &dir, qint64 requiredBytes)
{
    if (dir.trimmed().isEmpty())
        return QStringLiteral("no installation directory given");
    // Tested on the forward-slash form, so native separators in dir do not matter.
    if (QDir::isRelativePath(QDir::fromNativeSeparators(dir)))
        return QStringLiteral("%1 is not an absolute path").arg(dir);
    const QString target = QDir::cleanPath(QDir::fromNativeSeparators(Installer::targetDirectoryFor(dir)));
    const QFileInfo info(target);
    // An existing file of that name is reported before any folder is created.
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is a file, not a folder").arg(shown(target));

    QStringList created;
    QString problem = createFolders(target, created);
    if (problem.isEmpty())
        problem = probeWriting(target);
    // Only the folders made here go again; whatever else failed, the
    // user's tree is left as it was.
    for (const QString &folder : std::as_const(created))
        QDir().rmdir(folder);
    if (!problem.isEmpty())
        return problem;

    // Measured after the probe folders are gone; freeBytesFor() falls back to the nearest existing
    // ancestor.
    const qint64 available = freeBytesFor(target);
    if (available < requiredBytes) {
        // The need is rounded up and the supply rounded down: 200,000,001 bytes needed shows as
        // 201 MB, 199,999,999 available as 199 MB.
        return QStringLiteral("not enough free space in %1: %2 MB needed, %3 MB available")
            .arg(shown(target))
            .arg((requiredBytes + kBytesPerMegabyte - 1) / kBytesPerMegabyte)
            .arg(available / kBytesPerMegabyte);
    }
    return {};
}

qint64 InstallTarget::freeBytesFor(const QString &dir)
{
    const QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(dir.trimmed()));
    if (candidate.isEmpty())
        return 0;
    const QFileInfo existing = nearestExisting(candidate);
    if (!existing.exists())
        return 0;
    const QStorageInfo storage(existing.absoluteFilePath());
    // An unknown volume counts as 0 free bytes, which problem() reports as too little space for
    // any positive requirement.
    return storage.isValid() ? storage.bytesAvailable() : 0;
}
