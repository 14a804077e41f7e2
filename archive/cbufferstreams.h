#pragma once

#include "cmyunknownimp.h"

#include <QByteArray>

namespace kavro::sevenzip {

// An item whose data lives in memory: the target text of a symbolic link,
// read from an archive or handed to one.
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

class CBufferInStream final : public CMyUnknownImp<CBufferInStream, ISequentialInStream> {
public:
    explicit CBufferInStream(const QByteArray &data) : m_data(data) { }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Read(void *data, UInt32 size, UInt32 *processedSize) override;

private:
    QByteArray m_data;
    qsizetype m_position = 0;
};

} // namespace kavro::sevenzip
