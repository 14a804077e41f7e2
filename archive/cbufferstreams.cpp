/*
 * Pairs two in-memory streams. The output one appends what the library writes, up to a size limit.
 * The input one hands back a fixed byte array from a position that only moves forward. Each
 * answers to IUnknown and to its own sequential interface, and to nothing else.
 */
#include "cbufferstreams.h"

#include <algorithm>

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
    // A write that would exceed the limit is refused whole, so the buffer never grows past
    // kMaxSize and a failed write leaves it unchanged.
    if (m_data.size() + static_cast<qsizetype>(size) > kMaxSize)
        return E_FAIL;
    m_data.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    if (processedSize)
        *processedSize = size;
    return S_OK;
}

HRESULT CBufferInStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream)
        return answer(static_cast<ISequentialInStream *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CBufferInStream::Read(void *data, UInt32 size, UInt32 *processedSize)
{
    // The bytes left, size minus position, bound the copy. At the end this is 0 and the read
    // succeeds empty.
    const qsizetype n = std::min<qsizetype>(size, m_data.size() - m_position);
    std::copy_n(m_data.constData() + m_position, n, static_cast<char *>(data));
    m_position += n;
    if (processedSize)
        *processedSize = static_cast<UInt32>(n);
    return S_OK;
}

} // namespace kavro::sevenzip
