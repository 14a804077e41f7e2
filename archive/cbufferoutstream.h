#pragma once

#include "cmyunknownimp.h"

#include <QByteArray>

namespace kavro::sevenzip {

// The data of an item kept in memory: the target text of a symbolic link
// read from an archive.
class CBufferOutStream final : public CMyUnknownImp<CBufferOutStream, ISequentialOutStream> {
public:
    // Link targets are short; anything longer is refused, not buffered.
    static constexpr int kMaxSize = 64 * 1024;

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Write(const void *data, UInt32 size, UInt32 *processedSize) override;
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

} // namespace kavro::sevenzip
