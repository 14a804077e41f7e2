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
};
