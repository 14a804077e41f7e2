#pragma once

#include "cmyunknownimp.h"
#include "nativefile.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

namespace kavro::sevenzip {

// Read side of an archive that is still being written: the package while it
// downloads, pre-sized and filled in segments in any order. A read of bytes
// that have not landed yet blocks until they have; when they never will (the
// download stopped or failed) the read fails with E_ABORT and ended() says
// so. The library may seek anywhere and reads whatever is there from that
// point on, at most up to the next missing byte.
//
// Counts what the library asked of it (reads, waits, jumps) for the log.
class CGrowingFileStream final : public CMyUnknownImp<CGrowingFileStream, IInStream, IStreamGetSize> {
public:
    static constexpr UInt32 kMaxChunk = 4u << 20;

    // Blocks until the byte at offset is in the file and returns how many
    // bytes from offset on are, without a gap; 0 when they never will be.
    using WaitForBytes = std::function<qint64(qint64 offset)>;

    CGrowingFileStream(WaitForBytes waitForBytes, UInt64 size);
    ~CGrowingFileStream();

    // false on failure; lastError() then holds the system code.
    bool open(const QString &path);
    int lastError() const { return m_lastError; }
    // A read needed bytes that will never arrive.
    bool ended() const { return m_ended.load(); }

    struct Statistics {
        qint64 reads = 0;
        qint64 bytes = 0;
        qint64 waits = 0; // reads that had to wait for their bytes
        qint64 waitedMs = 0;
        qint64 jumps = 0; // reads not at the end of the previous one
        qint64 backwardJumps = 0;
    };
    Statistics statistics() const;

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT Read(void *data, UInt32 size, UInt32 *processedSize) override;
    HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition) override;
    HRESULT GetSize(UInt64 *size) override;

private:
    const WaitForBytes m_waitForBytes;
    const UInt64 m_size;
    platform::NativeFileHandle m_file = platform::kInvalidFileHandle;
    int m_lastError = 0;
    std::atomic<bool> m_ended { false };

    mutable QMutex m_mutex; // the position, the handle's offset and the counts
    UInt64 m_position = 0;
    UInt64 m_lastReadEnd = 0;
    Statistics m_statistics;
};

} // namespace kavro::sevenzip
