#pragma once

#include "cbufferoutstream.h"
#include "cmyunknownimp.h"
#include "coutfilestream.h"
#include "extractionpathguard.h"
#include "folderproperties.h"
#include "sevenzipapi.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class Q7Zip;

namespace kavro::sevenzip {

// What the library calls while it extracts: where each item lands, that
// directories are made and existing files replaced, that times and modes are
// applied, how damaged items are reported, and the progress signals.
//
// The library may call this object from its worker threads; the calls for
// one item never overlap, but progress may run beside them.
class CArchiveExtractCallback final : public CMyUnknownImp<CArchiveExtractCallback, IArchiveExtractCallback,
                                          IArchiveExtractCallbackMessage2, ICryptoGetTextPassword> {
public:
    CArchiveExtractCallback(const SevenZipApi &api, Q7Zip *reporter);
    ~CArchiveExtractCallback();

    void initialize(IInArchive *archive, const QString &targetDir);
    // Leaves the folders' modes and times to whoever moves the tree into its
    // final place (deferredFolders()) instead of applying them in finish().
    void setDeferFolderProperties(bool defer) { m_deferFolderProperties = defer; }
    // Asked while the library works: true ends the extraction (E_ABORT) at
    // the next progress report or item.
    void setStopCheck(std::function<bool()> shouldStop) { m_shouldStop = std::move(shouldStop); }
    // Once the library has returned: checks every link made again, now that
    // all items are in place (a later item can redirect a link checked
    // while a part of its path did not exist yet), removes the links that
    // lead outside and counts them as refused; then applies the times and
    // modes of directories, deepest first (writing into a directory changes
    // its time, and a read-only directory could not take its files),
    // through handles that never pass a link (unless they are deferred).
    void finish();
    // The folders' modes and times that finish() left alone.
    QList<FolderProperties> deferredFolders() const { return m_deferredFolders; }
    // Every item this extraction created in the target, relative and
    // "/"-separated, in the order of creation: files (also ones that
    // replaced a file), links, and folders that did not exist before. A link
    // removed again by finish() is not listed.
    QStringList createdItems() const { return m_createdItems; }
    // True when any item was damaged, refused or could not be finished.
    bool hasItemFailures() const { return m_itemFailures.load() != 0; }
    // The first failure as one readable line, or empty; read it once the
    // library has returned.
    QString failureReason() const { return m_failureReason; }
    UInt64 total() const { return m_total.load(); }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT SetTotal(UInt64 total) override;
    HRESULT SetCompleted(const UInt64 *completeValue) override;
    HRESULT GetStream(UInt32 index, ISequentialOutStream **outStream, Int32 askExtractMode) override;
    HRESULT PrepareOperation(Int32 askExtractMode) override;
    HRESULT SetOperationResult(Int32 opRes) override;
    HRESULT ReportExtractResult(UInt32 indexType, UInt32 index, Int32 opRes) override;
    HRESULT CryptoGetTextPassword(BSTR *password) override;

private:
    struct CreatedLink {
        QString itemPath; // as the archive names it
        QString relativePath; // where it lies, links on the way resolved
    };

    HRESULT readItemProperties(UInt32 index);
    // Creates the folder targetDir + itemDir with its missing parents and
    // records the ones it made.
    bool makeDirectories(const QString &itemDir, int *error);
    // Where the existing folder lies below the target, links on the way
    // resolved: "" for the target itself, null when it is not inside.
    QString physicalRelativeDir(const QString &directory);
    // The same for an item about to be made in an existing folder.
    QString physicalRelativePath(const QString &itemPath);
    void noteCreated(const QString &relativePath);
    // Makes an existing folder of the target (not the target itself, never
    // through a link) writable for its owner when it is not, so that an item
    // can be written into it: a read-only folder of an earlier installation
    // of the package. True when it was changed and the write may be tried
    // again. The folder gets its mode back at the end (the package's own
    // folders then get the package's mode).
    bool unlockFolder(const QString &directory);
    void relockFolders();
    void recheckLinks();
    bool stopRequested() const { return m_shouldStop && m_shouldStop(); }
    HRESULT openItemOutput(ISequentialOutStream **outStream);
    void refuseItem(const QString &reason, const QString &why);
    void noteFailure(const QString &reason);
    HRESULT failItem(const QString &message, const QString &path, int systemError, const QString &reason);
    HRESULT finishFile();
    void finishSymbolicLink();
    bool isSymbolicLinkItem() const;
    void logOperationResult(Int32 opRes);

    const SevenZipApi &m_api;
    Q7Zip *m_reporter;
    ComPtr<IInArchive> m_archive;
    QString m_targetDir;
    ExtractionPathGuard m_guard;

    // State of the current item.
    QString m_itemPath;
    QString m_outputPath;
    bool m_extracting = false;
    bool m_refused = false;
    FILETIME m_modifiedTime {};
    UInt32 m_attributes = 0;
    bool m_isDirectory = false;
    bool m_hasAttributes = false;
    bool m_hasModifiedTime = false;
    ComPtr<COutFileStream> m_output;
    ComPtr<CBufferOutStream> m_linkOutput;

    QList<FolderProperties> m_directories;
    QList<FolderProperties> m_deferredFolders;
    bool m_deferFolderProperties = false;
    std::function<bool()> m_shouldStop;
    QList<CreatedLink> m_links;
    QStringList m_createdItems;
    QSet<QString> m_createdItemSet;
    QSet<QString> m_createdDirectories; // parents made (or found) so far
    QHash<QString, QString> m_physicalDirectories; // resolved since links last changed
    QHash<QString, UInt32> m_unlockedFolders; // relative path -> attributes before
    QString m_canonicalTarget;
    bool m_hasPassword = false;
    QString m_password;
    std::atomic<UInt64> m_total { 0 };
    std::atomic<int> m_itemFailures { 0 };
    QString m_failureReason;
};

} // namespace kavro::sevenzip
