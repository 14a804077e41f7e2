#pragma once

#include <QSet>
#include <QString>

namespace kavro::sevenzip {

// Keeps every extracted item inside the target directory: item paths that
// are absolute or climb with "..", directories reached through a symbolic
// link that leads elsewhere, and links whose target leaves the directory.
class ExtractionPathGuard {
public:
    // The target must exist when the first check runs.
    explicit ExtractionPathGuard(const QString &targetDir);

    // True for a relative path without ".." components ("/" or "\" separated).
    static bool isSafeItemPath(const QString &itemPath);
    // True when the existing directory, with every link in it resolved, is
    // the target or lies below it.
    bool isDirectoryInside(const QString &directory);
    // True when a link at linkPath (inside the target) holding target would
    // resolve, through the links already on disk, to a place inside.
    bool linkStaysInside(const QString &linkPath, const QString &target);
    // Links on disk changed: the directories checked so far are checked anew.
    void forgetCheckedDirectories();

private:
    bool isInsideCanonicalTarget(const QString &canonicalPath);
    QString canonicalTarget();

    QString m_targetDir;
    QString m_canonicalTarget;
    QSet<QString> m_insideDirectories; // checked since links last changed
};

} // namespace kavro::sevenzip
