/*
 * Moves a file with std::filesystem::rename. Only when the two paths are on different file systems
 * does it fall back to copying through QSaveFile. The copy takes the source's nine mode bits, is
 * checked both before and after it is committed, and only then is the source removed. Failures
 * reach the optional reason pointer through fail(), which always returns false, so each failure
 * path is a single return.
 */
#include "programfilemove.h"

#include "installerlog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

// Reads in 1 MiB chunks, so memory stays bounded whatever the file's size.
constexpr qint64 kCopyChunk = 1 << 20;

// The permission bits a file carries, without the ones Qt derives for the
// current user.
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

std::filesystem::path toPath(const QString &path)
{
    // toStdString() yields UTF-8 and u8path() decodes it, so non-ASCII names survive.
    return std::filesystem::u8path(QDir::toNativeSeparators(path).toStdString());
}

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

QString permissionText(QFileDevice::Permissions permissions)
{
    int mode = 0;
    const QFileDevice::Permission bits[] = { QFileDevice::ReadOwner, QFileDevice::WriteOwner,
        QFileDevice::ExeOwner, QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup,
        QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther };
    for (const QFileDevice::Permission bit : bits)
        mode = (mode << 1) | (permissions.testFlag(bit) ? 1 : 0);
    return QStringLiteral("%1").arg(mode, 3, 8, QLatin1Char('0'));
}

bool copyWithPermissions(const QString &source, const QString &destination, QString *reason)
{
    const QString shown = QDir::toNativeSeparators(destination);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(reason, QStringLiteral("cannot read the installer: %1").arg(in.errorString()));
    const QFileDevice::Permissions wanted = in.permissions() & kModeBits;
    // Written under another name and renamed into place only when complete,
    // so a failure never leaves a partial uninstaller behind.
    QSaveFile out(destination);
    // With the fallback off, QSaveFile fails instead of writing the destination in place when it
    // cannot use a temporary file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(reason, QStringLiteral("cannot create %1: %2").arg(shown, out.errorString()));
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(kCopyChunk);
        // An empty chunk without an error simply ends the loop at the next atEnd() check.
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
            return fail(reason, QStringLiteral("cannot read the installer: %1").arg(in.errorString()));
        // A full disk shows as a short write first and as the error after.
        for (qint64 done = 0; done < buffer.size();) {
            const qint64 written = out.write(buffer.constData() + done, buffer.size() - done);
            if (written <= 0)
                return fail(reason, QStringLiteral("cannot write %1: %2").arg(shown, out.errorString()));
            done += written;
        }
    }
    // Set on the temporary file and read back, because a file system may accept setPermissions()
    // without keeping every bit.
    if (!out.setPermissions(wanted) || (out.permissions() & kModeBits) != wanted)
        return fail(reason,
            QStringLiteral("cannot give %1 the installer's permissions %2")
                .arg(shown, permissionText(wanted)));
    if (!out.commit())
        return fail(reason, QStringLiteral("cannot write %1: %2").arg(shown, out.errorString()));
    // Checked again after the rename. A mismatch removes the destination, so no copy without its
    // execute bits remains.
    const QFileDevice::Permissions arrived = QFile::permissions(destination) & kModeBits;
    if (arrived != wanted) {
        QFile::remove(destination);
        return fail(reason,
            QStringLiteral("%1 has the permissions %2 instead of the installer's %3")
                .arg(shown, permissionText(arrived), permissionText(wanted)));
    }
    return true;
}

} // namespace

bool moveProgramFile(const QString &source, const QString &destination, QString *reason)
{
    std::error_code error;
    // On one file system the rename is atomic and keeps the file's permissions.
    std::filesystem::rename(toPath(source), toPath(destination), error);
    if (!error)
        return true;
    // Any other error, such as a refused permission, fails at once without trying a copy.
    if (error != std::errc::cross_device_link)
        return fail(reason, QString::fromStdString(error.message()));
    qCInfo(lcInstaller).noquote() << "the installer and" << QDir::toNativeSeparators(destination)
                                  << "are on different file systems: copying.";
    if (!copyWithPermissions(source, destination, reason))
        return false;
    // The source is removed only once the copy has been committed and checked.
    if (!QFile::remove(source))
        qCWarning(lcInstaller).noquote() << "the installer stays at" << QDir::toNativeSeparators(source)
                                         << "- it cannot be removed there.";
    return true;
}
