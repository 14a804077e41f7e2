#pragma once

#include "cmyunknownimp.h"
#include "compressitem.h"
#include "sevenzipapi.h"

#include <QList>
#include <QStringList>

#include <mutex>

class Q7Zip;

namespace kavro::sevenzip {

// What the library calls while it writes a new archive: the properties and
// data of each item, and progress. GetStream and SetOperationResult run on
// the library's workers.
class CArchiveUpdateCallback final
    : public CMyUnknownImp<CArchiveUpdateCallback, IArchiveUpdateCallback2, ICryptoGetTextPassword2> {
public:
    CArchiveUpdateCallback(const SevenZipApi &api, Q7Zip *reporter);

    void initialize(const QList<CompressItem> *items);
    // Ends the last open log line.
    void finalize();
    QStringList unopenedFiles() const;

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT SetTotal(UInt64 total) override;
    HRESULT SetCompleted(const UInt64 *completeValue) override;
    HRESULT GetUpdateItemInfo(UInt32 index, Int32 *newData, Int32 *newProps, UInt32 *indexInArchive) override;
    HRESULT GetProperty(UInt32 index, PROPID propID, PROPVARIANT *value) override;
    HRESULT GetStream(UInt32 index, ISequentialInStream **inStream) override;
    HRESULT SetOperationResult(Int32 operationResult) override;
    HRESULT GetVolumeSize(UInt32 index, UInt64 *size) override;
    HRESULT GetVolumeStream(UInt32 index, ISequentialOutStream **volumeStream) override;
    HRESULT CryptoGetTextPassword2(Int32 *passwordIsDefined, BSTR *password) override;

private:
    void endOpenLine();

    const SevenZipApi &m_api;
    Q7Zip *m_reporter;
    const QList<CompressItem> *m_items = nullptr;
    QList<UInt64> m_volumeSizes;
    QString m_volumeName;
    QString m_volumeExtension;
    QString m_directoryPrefix;
    bool m_hasPassword = false;
    bool m_requirePassword = false;
    QString m_password;
    mutable std::mutex m_mutex; // guards the two lists and the line flag
    bool m_lineOpen = false;
    QStringList m_unopenedFiles;
    QList<int> m_unopenedErrors;
    UInt64 m_total = 0;
};

} // namespace kavro::sevenzip
