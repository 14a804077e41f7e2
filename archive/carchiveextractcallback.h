#pragma once

#include "cbufferoutstream.h"
#include "cmyunknownimp.h"
#include "coutfilestream.h"
#include "extractionpathguard.h"
#include "sevenzipapi.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>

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
    // Applies the times and modes of directories, deepest first, once every
    // item is in place (writing into a directory changes its time, and a
    // read-only directory could not take its files).
    void finish();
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
    struct DeferredDirectory {
        QString path;
        bool hasModifiedTime = false;
        FILETIME modifiedTime {};
        bool hasAttributes = false;
        UInt32 attributes = 0;
    };

    HRESULT readItemProperties(UInt32 index);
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

    QList<DeferredDirectory> m_directories;
    QSet<QString> m_createdDirectories; // parents made (or found) so far
    bool m_hasPassword = false;
    QString m_password;
    std::atomic<UInt64> m_total { 0 };
    std::atomic<int> m_itemFailures { 0 };
    QString m_failureReason;
};

} // namespace kavro::sevenzip
