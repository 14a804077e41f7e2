#include "transferrate.h"

#include <algorithm>

TransferRate::TransferRate(qint64 windowMs, qint64 settleMs)
    : windowMs(windowMs)
    , settleMs(settleMs)
{
}

void TransferRate::reset()
{
    firstMs = -1;
    samples.clear();
}

void TransferRate::addSample(qint64 atMs, qint64 bytes)
{
    if (!samples.isEmpty()) {
        const Sample &last = samples.constLast();
        if (atMs < last.atMs)
            return;
        // A restarted segment gives back bytes for a moment; the download
        // has not really lost them.
        bytes = std::max(bytes, last.bytes);
    } else {
        firstMs = atMs;
    }
    samples.append({ atMs, bytes });
    // Keep one sample at or before the start of the window, so that the
    // average always spans the whole window once there is one.
    while (samples.size() > 2 && samples.at(1).atMs <= atMs - windowMs)
        samples.removeFirst();
}

double TransferRate::bytesPerSecond() const
{
    if (samples.size() < 2)
        return -1;
    const Sample &first = samples.constFirst();
    const Sample &last = samples.constLast();
    if (last.atMs - firstMs < settleMs || last.atMs <= first.atMs)
        return -1;
    return double(last.bytes - first.bytes) * 1000.0 / double(last.atMs - first.atMs);
}
