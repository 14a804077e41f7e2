#include "transferrate.h"

#include <algorithm>

TransferRate::TransferRate(qint64 windowMs, qint64 settleMs)
    : m_windowMs(windowMs)
    , m_settleMs(settleMs)
{
}

void TransferRate::reset()
{
    m_firstMs = -1;
    m_samples.clear();
}

void TransferRate::addSample(qint64 atMs, qint64 bytes)
{
    if (!m_samples.isEmpty()) {
        const Sample &last = m_samples.constLast();
        if (atMs < last.atMs)
            return;
        // A restarted segment gives back bytes for a moment; the download
        // has not really lost them.
        bytes = std::max(bytes, last.bytes);
    } else {
        m_firstMs = atMs;
    }
    m_samples.append({ atMs, bytes });
    // Keep one sample at or before the start of the window, so that the
    // average always spans the whole window once there is one.
    while (m_samples.size() > 2 && m_samples.at(1).atMs <= atMs - m_windowMs)
        m_samples.removeFirst();
}

double TransferRate::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return -1;
    const Sample &first = m_samples.constFirst();
    const Sample &last = m_samples.constLast();
    if (last.atMs - m_firstMs < m_settleMs || last.atMs <= first.atMs)
        return -1;
    return double(last.bytes - first.bytes) * 1000.0 / double(last.atMs - first.atMs);
}
