#pragma once

#include "cmyunknownimp.h"

#include "nativefile.h"

#include <QString>

namespace kavro::sevenzip {

// Read side of a file for the library: the archive being opened, or a file
// being compressed. Reads are capped at 4 MiB per system call.
class CInFileStream final
    : public CMyUnknownImp<CInFileStream, IInStream, IStreamGetSize, IStreamGetProps, IStreamGetProps2> {
public:
    static constexpr UInt32 kMaxChunk = 4u << 20;

    CInFileStream() = default;
    ~CInFileStream();

    // false on failure; lastError() then holds the system code.
    bool open(const QString &path);
    int lastError() const { return m_lastError; }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Read(void *data, UInt32 size, UInt32 *processedSize) override;
    HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition) override;
    HRESULT GetSize(UInt64 *size) override;
    HRESULT GetProps(
        UInt64 *size, FILETIME *cTime, FILETIME *aTime, FILETIME *mTime, UInt32 *attrib) override;
    HRESULT GetProps2(StreamFileInfo *props) override;

private:
    platform::NativeFileHandle m_file = platform::kInvalidFileHandle;
    int m_lastError = 0;
};

// Shared by both stream classes: origin 0/1/2 as the library passes it.
HRESULT seekNativeFile(platform::NativeFileHandle file, Int64 offset, UInt32 seekOrigin, UInt64 *newPosition);
FILETIME toFileTime(platform::NativeFileTime time);
platform::NativeFileTime fromFileTime(const FILETIME &time);
std::filesystem::path toNativePath(const QString &path);

} // namespace kavro::sevenzip
