/*
 * Serves a byte array held in memory to the library as a sequential stream, read forward from a
 * position that starts at zero and never moves back.
 */
#include "cbufferinstream.h"

#include <algorithm>

namespace kavro::sevenzip {

HRESULT CBufferInStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream)
        return answer(static_cast<ISequentialInStream *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CBufferInStream::Read(void *data, UInt32 size, UInt32 *processedSize)
{
    // The bytes left, size minus position, bound the copy. At the end this is 0, so later reads
    // succeed with nothing copied.
    const qsizetype n = std::min<qsizetype>(size, m_data.size() - m_position);
    std::copy_n(m_data.constData() + m_position, n, static_cast<char *>(data));
    m_position += n;
    if (processedSize)
        *processedSize = static_cast<UInt32>(n);
    return S_OK;
}

} // namespace kavro::sevenzip
