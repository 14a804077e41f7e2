#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// The mode and modification time the package gives one of its folders. They
// are applied once every item is in place: writing into a folder changes its
// time, and a read-only folder could not take its files.
struct FolderProperties {
    QString relativePath; // below the target, "/"-separated, links on the way resolved
    bool hasAttributes = false;
    std::uint32_t attributes = 0; // 7-Zip's attribute word (platform/nativefile.h)
    bool hasModifiedTime = false;
    std::uint64_t modifiedTime = 0; // 100 ns ticks since 1601 (platform::NativeFileTime)

    // Applies each entry to its folder below targetDir, deepest first,
    // through a handle reached from targetDir one real folder at a time, so
    // never through a link; a folder no longer inside targetDir is left as
    // it is. The target itself ("") is never changed: it may be a folder the
    // user had before. Problems are logged, not returned: a folder without
    // its time or mode does not undo an installation.
    static void applyAll(const QString &targetDir, QList<FolderProperties> folders);

    // Makes the folder at relative below targetDir writable for its owner for
    // the while, so that it can take its items: reached from targetDir one
    // real folder at a time, never through a link. attributesBefore receives
    // the attributes to put back once everything is in place. False when it
    // is writable already, is not a real folder (or is targetDir itself, the
    // user's), or cannot be changed.
    static bool makeWritableForTheWhile(
        const QString &targetDir, const QString &relative, std::uint32_t *attributesBefore);
};
