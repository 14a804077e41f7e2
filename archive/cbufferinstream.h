#pragma once

#include "cmyunknownimp.h"

#include <QByteArray>

namespace kavro::sevenzip {

// Data handed to the library from memory: the target text of a symbolic
// link being put into an archive.
class CBufferInStream final : public CMyUnknownImp<CBufferInStream, ISequentialInStream> {
public:
    explicit CBufferInStream(const QByteArray &data)
        : m_data(data)
    {
    }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Read(void *data, UInt32 size, UInt32 *processedSize) override;

private:
    QByteArray m_data;
    qsizetype m_position = 0;
};

} // namespace kavro::sevenzip
