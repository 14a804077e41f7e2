// kavro-pack DIR ARCHIVE: packs the whole tree below DIR (hidden entries
// included, links left out) into a new 7z archive with the installer's own
// 7-Zip code, names relative to DIR. Used to build the demo package. On
// success standard output carries the archive's SHA-256 and size as lines
// for the [app] section of config.ini (the 7-Zip code logs to standard
// error).
#include "q7zip.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
int fail(const QString &message)
{
    std::fprintf(stderr, "kavro-pack: %s\n", qPrintable(message));
    return 1;
}

// Every directory and file below root, parents before their children.
QStringList collectEntries(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink())
            entries << info.absoluteFilePath();
    }
    entries.sort();
    return entries;
}
} // namespace

// The lines that make the installer check this very archive.
int printChecks(const QString &archive)
{
    QFile file(archive);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return fail(QStringLiteral("cannot read back ") + archive);
    std::printf(
        "; %s: paste into the [app] section of config.ini\n", qPrintable(QFileInfo(archive).fileName()));
    std::printf(
        "sha256=%s\nsize=%lld\n", hash.result().toHex().constData(), static_cast<long long>(file.size()));
    std::fflush(stdout);
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: kavro-pack DIR ARCHIVE"));
    const QFileInfo root(args.at(1));
    if (!root.isDir())
        return fail(root.filePath() + QStringLiteral(" is no directory"));
    const QString archive = QFileInfo(args.at(2)).absoluteFilePath();
    if (QFileInfo::exists(archive) && !QFile::remove(archive))
        return fail(QStringLiteral("cannot replace ") + archive);

    const QStringList entries = collectEntries(root.absoluteFilePath());
    if (entries.isEmpty())
        return fail(root.filePath() + QStringLiteral(" is empty"));
    Q7Zip *zip = Q7Zip::instance();
    if (zip->init() != 0)
        return fail(QStringLiteral("the 7-Zip library cannot be loaded"));
    if (zip->compress(archive, entries, root.absoluteFilePath()) != 0) {
        QFile::remove(archive);
        return fail(QStringLiteral("packing into ") + archive + QStringLiteral(" failed"));
    }
    return printChecks(archive);
}
