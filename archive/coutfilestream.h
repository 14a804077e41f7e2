#pragma once

#include "cmyunknownimp.h"

#include "nativefile.h"

#include <QString>

namespace kavro::sevenzip {

// Write side of a file for the library: an extracted item, or a new archive.
class COutFileStream final : public CMyUnknownImp<COutFileStream, IOutStream> {
public:
    static constexpr UInt32 kMaxChunk = 4u << 20;

    COutFileStream() = default;
    ~COutFileStream();

    // false on failure; lastError() then holds the system code.
    bool open(const QString &path, platform::CreateDisposition disposition);
    bool create(const QString &path, bool replaceExisting);
    int lastError() const { return m_lastError; }

    // Sets only the last-write time of the open file.
    bool setModificationTime(const FILETIME &time);
    // Applies an attribute word (see platform/nativefile.h) to the open file.
    bool setAttributes(UInt32 attributes);
    // S_OK, or the system error when closing failed.
    HRESULT close();
    UInt64 processedSize() const { return m_processedSize; }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Write(const void *data, UInt32 size, UInt32 *processedSize) override;
    HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition) override;
    HRESULT SetSize(UInt64 newSize) override;

private:
    platform::NativeFileHandle m_file = platform::kInvalidFileHandle;
    UInt64 m_processedSize = 0;
    int m_lastError = 0;
};

} // namespace kavro::sevenzip
