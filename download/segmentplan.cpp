/*
 * Cuts a package into adjacent inclusive byte ranges, indexed from zero and covering every byte
 * once, and formats one range as an HTTP Range value.
 */
#include "segmentplan.h"

QList<SegmentInfo> planSegments(qint64 fileSize, qint64 unitBytes)
{
    QList<SegmentInfo> segments;
    if (fileSize < 1 || unitBytes < 1)
        return segments;
    int count = static_cast<int>(fileSize / unitBytes);
    if (count == 0)
        count = 1;
    const qint64 length = fileSize / count;
    segments.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 start = i * length;
        // For fileSize 10 and unitBytes 3, count and length are both 3, giving 0-2, 3-5 and 6-9.
        const qint64 end = (i == count - 1) ? fileSize - 1 : (i + 1) * length - 1;
        segments.append(SegmentInfo{i, start, end});
    }
    return segments;
}

QByteArray rangeHeaderValue(const SegmentInfo &segment)
{
    return QStringLiteral("bytes=%1-%2").arg(segment.start).arg(segment.end).toLatin1();
}
