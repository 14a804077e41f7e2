#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// One byte range of the package; start and end are inclusive offsets.
struct SegmentInfo {
    int index = 0;
    qint64 start = 0;
    qint64 end = -1;

    qint64 length() const { return end - start + 1; }
};

// Cuts a package of fileSize bytes into segments of at least unitBytes each:
// count = fileSize / unitBytes (at least one), every segment fileSize / count
// bytes long, and the last one absorbs the remainder of the division. So a
// segment is one to two units long, and a package below one unit is one segment.
QList<SegmentInfo> planSegments(qint64 fileSize, qint64 unitBytes);

// The value of the Range header that asks for exactly this segment.
QByteArray rangeHeaderValue(const SegmentInfo &segment);
