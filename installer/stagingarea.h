#pragma once

#include "folderproperties.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

// A hidden folder in the installation directory that the package is unpacked
// into while it still downloads, and from which its items are moved into
// place once the package is proven: renames on the installation's own file
// system. Until then the installation directory is as it was, an earlier
// installation in it included. The move is all or nothing: when it cannot be
// finished (an item of another kind in the way, a link that would lead
// outside, a rename the system refuses) everything moved or replaced so far
// is put back.
//
// The placed items follow the extraction's rules: nothing lands through a
// link that leads out of the installation directory, every link is checked
// again once all items are in place, a read-only folder already there is
// made writable for the while, and the package's folder modes and times are
// applied last, never through a link.
//
// Used on one thread (the install worker).
class StagingArea {
public:
    // Names a staging folder in installDir; nothing is made yet (the
    // extraction makes unpackDir() with the folders on the way).
    explicit StagingArea(const QString &installDir);
    // discard() unless committed.
    ~StagingArea();
    StagingArea(const StagingArea &) = delete;
    StagingArea &operator=(const StagingArea &) = delete;

    QString installDir() const { return m_installDir; }
    // The staging folder itself, and the folder in it the package goes to.
    QString path() const { return m_path; }
    QString unpackDir() const;

    // Moves every unpacked item into the installation directory, then
    // applies folders (the modes and times the extraction left, relative to
    // unpackDir()). False, with the reason in one short English line, when
    // that cannot be done; the installation directory is then as it was.
    bool place(const QList<FolderProperties> &folders, QString *why);
    // What place() created in the installation directory, relative to it
    // with "/" separators, as Q7Zip::createdItems() lists them: files (also
    // ones that replaced a file), links, and folders that were not there.
    QStringList placedItems() const { return m_placed; }

    // After place(): removes the staging folder with what is left in it (the
    // files of an earlier installation that were replaced).
    void commit();
    // Removes the staging folder with everything in it, and the folders made
    // on the way to it that are empty again, so that the installation
    // directory (or its parent, when the installation made it) is as before.
    void discard();

    // Removes staging folders that an installation killed on the way left in
    // installDir (only folders of this class's own naming).
    static void removeLeftovers(const QString &installDir);

private:
    bool placeFolderContents(const QString &relative, QString *why);
    bool moveEntry(const QString &from, const QString &to, const QString &unlockable, QString *why);
    void noteMovedTree(const QString &physical, const QString &targetPath);
    bool linksStayInside(QString *why);
    QString physicalRelative(const QString &path) const;
    bool unlockFolder(const QString &physical);
    void relockFolders();
    void rollBack();
    void restoreAnchorTime();

    QString m_installDir;
    QString m_path;
    QString m_canonicalInstallDir;
    // The deepest folder that existed on the way to the staging folder, with
    // its time, and the folders made below it (deepest first).
    QString m_anchor;
    bool m_anchorHasTime = false;
    std::uint64_t m_anchorTime = 0;
    QStringList m_madeFolders;
    bool m_finished = false; // committed or discarded

    QList<QPair<QString, QString>> m_moves; // (from, to), in order; undone backwards
    QList<QPair<QString, std::uint32_t>> m_unlocked; // physical relative path, attributes before
    QStringList m_placed;
    QStringList m_links; // physical relative paths of placed links
    int m_replacedCount = 0;
};
