/*
 * Collects what the library writes into a growing byte array. It answers only to IUnknown and the
 * sequential-output interface, and refuses any write that would push it past kMaxSize.
 */
#include "cbufferoutstream.h"

namespace kavro::sevenzip {

HRESULT CBufferOutStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ISequentialOutStream)
        return answer(static_cast<ISequentialOutStream *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CBufferOutStream::Write(const void *data, UInt32 size, UInt32 *processedSize)
{
    if (processedSize)
        *processedSize = 0;
    // All or nothing: with 60 KiB held, an 8 KiB write fails, appends no byte and leaves the
    // reported count at 0.
    if (m_data.size() + static_cast<qsizetype>(size) > kMaxSize)
        return E_FAIL;
    m_data.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    if (processedSize)
        *processedSize = size;
    return S_OK;
}

} // namespace kavro::sevenzip
