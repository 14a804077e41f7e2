#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The record of what an installation placed: every file, link and folder it
// created, relative to the installation directory with '/' separators, and
// the shortcuts it made (absolute paths). It is kept in one UTF-8 text file
// beside uninstall.exe, so that the uninstaller removes exactly these items
// and leaves whatever the user added.
//
// The file holds one entry per line, "file PATH", "link PATH", "folder PATH"
// or "shortcut PATH"; a backslash, a line feed and a carriage return in a
// path are written as "\\", "\n" and "\r". Lines starting with "#" are
// comments.
class InstallManifest {
public:
    enum class Kind { File, Link, Folder, Shortcut };
    struct Entry {
        Kind kind;
        QString path;
        bool operator==(const Entry &other) const { return kind == other.kind && path == other.path; }
    };

    // "install.manifest".
    static QString fileName();

    // Recording: relative paths for the items of the installation, an
    // absolute path for a shortcut. An entry recorded twice is kept once; a
    // path that cannot name an item inside the installation (absolute, with
    // "." or ".." components, empty) is refused with a warning.
    bool addFile(const QString &relativePath);
    bool addLink(const QString &relativePath);
    bool addFolder(const QString &relativePath);
    bool addShortcut(const QString &absolutePath);
    // Records an item by what lies at installDir/relativePath now: a link, a
    // folder, else a file. False when nothing lies there.
    bool addExistingItem(const QString &installDir, const QString &relativePath);
    // Adds the entries of an earlier installation's manifest whose items
    // still exist (classified again by what lies there now), so that files
    // a new version no longer ships are still removed at uninstall.
    void keepExisting(const InstallManifest &earlier, const QString &installDir);

    QList<Entry> entries() const { return m_entries; }
    bool contains(Kind kind, const QString &path) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

    QByteArray toText() const;
    // Nothing (with the reason) when a line cannot be read or names a path
    // outside the installation.
    static std::optional<InstallManifest> fromText(const QByteArray &text, QString *error = nullptr);
    static std::optional<InstallManifest> read(const QString &path, QString *error = nullptr);
    // Replaces the file at path atomically (a temporary file beside it, then
    // a rename), only when path lies inside installDir and neither it nor a
    // folder between is a link. False with the reason otherwise.
    bool write(const QString &installDir, const QString &path, QString *error = nullptr) const;

    // The manifest of an installation in installDir: beside the application
    // named by displayIcon when that lies inside installDir, else at the top
    // of installDir; empty when there is none.
    static QString locate(const QString &installDir, const QString &displayIcon = QString());

    // True when path can name an item inside an installation directory.
    static bool isRecordablePath(const QString &relativePath);

private:
    bool add(Kind kind, const QString &path);

    QList<Entry> m_entries;
    QSet<QString> m_keys;
};
