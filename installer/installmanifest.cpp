/*
 * Keeps an ordered, duplicate-free list of kind and path entries and converts it to and from
 * line-based UTF-8 text. Every entry goes through add, whether it is recorded directly, rebuilt
 * from the disk by addExistingItem or parsed by fromText. add checks the path and uses a set of
 * "kind path" keys to drop repeats, while the list keeps the order of first insertion. read limits
 * the file size before parsing, write goes through InstallPathGuard and an atomic save, and locate
 * chooses which file to read.
 */
#include "installmanifest.h"

#include "installerlog.h"
#include "installpathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
// toText writes this as the first line; fromText skips it as a comment because it starts with '#'.
const char kHeader[] = "# Kavro Photo Editor install manifest: the items the installation placed.\n";
// A manifest is a few hundred lines; anything near this is not one of ours.
constexpr qint64 kMaxManifestBytes = 64 * 1024 * 1024;

QString kindWord(InstallManifest::Kind kind)
{
    switch (kind) {
    case InstallManifest::Kind::File:
        return QStringLiteral("file");
    case InstallManifest::Kind::Link:
        return QStringLiteral("link");
    case InstallManifest::Kind::Folder:
        return QStringLiteral("folder");
    case InstallManifest::Kind::Shortcut:
        return QStringLiteral("shortcut");
    }
    return {};
}

// Reverses kindWord by trying each kind in turn, so the two never disagree; any other word gives
// nothing.
std::optional<InstallManifest::Kind> kindOf(const QString &word)
{
    for (const auto kind : { InstallManifest::Kind::File, InstallManifest::Kind::Link,
             InstallManifest::Kind::Folder, InstallManifest::Kind::Shortcut }) {
        if (word == kindWord(kind))
            return kind;
    }
    return std::nullopt;
}

// The backslash is doubled in the same pass as the line breaks are escaped, so a real line feed
// becomes backslash-n and a literal backslash-n in a name becomes two backslashes and n, which
// unescaped can tell apart.
QString escaped(const QString &path)
{
    QString text;
    text.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('\\'))
            text += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            text += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            text += QLatin1String("\\r");
        else
            text += c;
    }
    return text;
}

// A backslash must be followed by another backslash, n or r; a lone backslash at the end, or a
// pair such as "\t", gives nothing, so fromText rejects the line.
std::optional<QString> unescaped(const QString &text)
{
    QString path;
    path.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            path += c;
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        const QChar next = text.at(i);
        if (next == QLatin1Char('\\'))
            path += QLatin1Char('\\');
        else if (next == QLatin1Char('n'))
            path += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            path += QLatin1Char('\r');
        else
            return std::nullopt;
    }
    return path;
}

// Because the kind is part of the key, one path may be recorded once as a file and once as a
// folder, but never twice with the same kind.
QString keyOf(InstallManifest::Kind kind, const QString &path)
{
    return kindWord(kind) + QLatin1Char(' ') + path;
}

// Compares cleaned paths as text and never looks at the disk. The appended '/' keeps "C:/App2/x"
// from counting as inside "C:/App", and the directory does not count as inside itself.
bool isInside(const QString &dir, const QString &path)
{
    const QString root = QDir::cleanPath(dir);
    const QString candidate = QDir::cleanPath(path);
    return candidate.startsWith(root + QLatin1Char('/'));
}
} // namespace

QString InstallManifest::fileName()
{
    return QStringLiteral("install.manifest");
}

// Refuses a leading slash or backslash, a NUL, a drive prefix, an empty component such as in
// "a//b" or a trailing "/", and any "." or ".." component.
bool InstallManifest::isRecordablePath(const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.startsWith(QLatin1Char('\\')) || relativePath.contains(QChar(u'\0')))
        return false;
    // A drive ("C:") would make the path absolute, or drive-relative, on
    // Windows.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(relativePath).hasMatch())
        return false;
    for (const QString &part : relativePath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    // On Windows a backslash separates too: a ".." behind one would lead out.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // This second pass splits on either separator to catch a path such as "a\..\b"; empty parts
    // were already checked in the '/' pass.
    for (const QString &part : relativePath.split(separators)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool InstallManifest::add(Kind kind, const QString &path)
{
    // Only shortcuts may be absolute, because they lie outside the installation; every other kind
    // must pass isRecordablePath.
    const bool valid = kind == Kind::Shortcut ? QDir::isAbsolutePath(path) : isRecordablePath(path);
    if (!valid) {
        qCWarning(lcInstaller).noquote() << "not recorded in the install manifest:" << kindWord(kind) << path;
        return false;
    }
    const QString key = keyOf(kind, path);
    // A repeat still returns true and leaves the list unchanged, so the entry keeps its first
    // position.
    if (m_keys.contains(key))
        return true;
    m_keys.insert(key);
    m_entries.append({ kind, path });
    return true;
}

bool InstallManifest::addFile(const QString &relativePath)
{
    return add(Kind::File, relativePath);
}

bool InstallManifest::addLink(const QString &relativePath)
{
    return add(Kind::Link, relativePath);
}

bool InstallManifest::addFolder(const QString &relativePath)
{
    return add(Kind::Folder, relativePath);
}

bool InstallManifest::addShortcut(const QString &absolutePath)
{
    return add(Kind::Shortcut, absolutePath);
}

bool InstallManifest::addExistingItem(const QString &installDir, const QString &relativePath)
{
    // An unrecordable path is still passed to add, so it logs the usual warning and returns false.
    if (!isRecordablePath(relativePath))
        return add(Kind::File, relativePath); // refused, with the warning
    const QFileInfo item(QDir(installDir).filePath(relativePath));
    // The link test comes before exists because exists follows the link and reports false for a
    // broken one, which still has to be recorded.
    if (item.isSymLink())
        return addLink(relativePath);
    if (!item.exists())
        return false;
    return item.isDir() ? addFolder(relativePath) : addFile(relativePath);
}

// Keeps the earlier order. A shortcut is kept only while a file lies at its absolute path. Any
// other entry is classified again, so an item that became a folder is recorded as a folder and one
// that has vanished is dropped.
void InstallManifest::keepExisting(const InstallManifest &earlier, const QString &installDir)
{
    for (const Entry &entry : earlier.entries()) {
        if (entry.kind == Kind::Shortcut) {
            if (QFileInfo(entry.path).isFile())
                addShortcut(entry.path);
        } else {
            addExistingItem(installDir, entry.path);
        }
    }
}

bool InstallManifest::contains(Kind kind, const QString &path) const
{
    return m_keys.contains(keyOf(kind, path));
}

QByteArray InstallManifest::toText() const
{
    QString text = QString::fromLatin1(kHeader);
    for (const Entry &entry : m_entries)
        text += kindWord(entry.kind) + QLatin1Char(' ') + escaped(entry.path) + QLatin1Char('\n');
    return text.toUtf8();
}

// Every line is added again through add, so duplicates collapse and a single refused path fails
// the whole text. When error is given, it receives "line N" followed by the reason, counted from
// 1.
std::optional<InstallManifest> InstallManifest::fromText(const QByteArray &text, QString *error)
{
    const auto fail = [error](int number, const QString &why) -> std::optional<InstallManifest> {
        if (error)
            *error = QStringLiteral("line %1 %2").arg(number).arg(why);
        return std::nullopt;
    };
    InstallManifest manifest;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &bytes = lines.at(i);
        // Skips empty lines, including the one after the final line feed that toText writes.
        if (bytes.isEmpty() || bytes.startsWith('#'))
            continue;
        const QString line = QString::fromUtf8(bytes);
        // fromUtf8 replaces bad bytes, so re-encoding differs from the input exactly when the
        // bytes were not valid UTF-8.
        if (line.toUtf8() != bytes)
            return fail(i + 1, QStringLiteral("is not UTF-8"));
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const std::optional<Kind> kind = kindOf(line.left(blank));
        // When there is no space, indexOf gives -1 and left(-1) returns the whole line; blank <= 0
        // then rejects both that case and a line that starts with a space.
        if (blank <= 0 || !kind)
            return fail(i + 1, QStringLiteral("names no kind of item"));
        const std::optional<QString> path = unescaped(line.mid(blank + 1));
        if (!path)
            return fail(i + 1, QStringLiteral("holds an unknown escape"));
        if (!manifest.add(*kind, *path))
            return fail(i + 1, QStringLiteral("names a path outside the installation"));
    }
    return manifest;
}

std::optional<InstallManifest> InstallManifest::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // The file is opened first and then its size is checked, so an oversized file is rejected
    // before readAll loads it.
    if (file.size() > kMaxManifestBytes) {
        if (error)
            *error = QStringLiteral("it is too large");
        return std::nullopt;
    }
    return fromText(file.readAll(), error);
}

bool InstallManifest::write(const QString &installDir, const QString &path, QString *error) const
{
    QString why;
    if (!InstallPathGuard::isSafeFileTarget(installDir, path, &why)) {
        if (error)
            *error = why;
        return false;
    }
    QSaveFile file(path);
    // Never written in place: a reader sees the old manifest or the new one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray text = toText();
    // On a short write or a failed commit the old file stays in place; QSaveFile discards its
    // temporary file when it is destroyed without a commit.
    if (file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// For example, with installDir C:/App and the icon at C:/App/bin/app.exe,
// C:/App/bin/install.manifest is tried before C:/App/install.manifest. A candidate wins only if it
// is a regular file that passes InstallPathGuard.
QString InstallManifest::locate(const QString &installDir, const QString &displayIcon)
{
    if (installDir.isEmpty())
        return {};
    QStringList candidates;
    const QString iconPath = QDir::fromNativeSeparators(displayIcon);
    if (!iconPath.isEmpty() && isInside(installDir, iconPath))
        candidates << QFileInfo(iconPath).absolutePath() + QLatin1Char('/') + fileName();
    candidates << QDir(installDir).filePath(fileName());
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && InstallPathGuard::isSafeFileTarget(installDir, candidate))
            return candidate;
    }
    return {};
}
