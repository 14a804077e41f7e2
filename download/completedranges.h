#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QWaitCondition>
#include <QtGlobal>

// Which byte ranges of the package are written to the file, for whoever
// reads the package while it is still downloading: the checksum now, the
// extraction later. A reader asks what is complete, or waits until the bytes
// it needs have landed; every segment the downloader writes is added here
// right after the write. Safe from any thread.
class CompletedRanges {
public:
    explicit CompletedRanges(qint64 total);

    qint64 total() const { return m_total; }

    // Adds [start, start + length); overlapping and adjacent ranges merge.
    void add(qint64 start, qint64 length);
    // True when every byte of [start, start + length) is complete.
    bool contains(qint64 start, qint64 length) const;
    // How many bytes from offset on are complete without a gap (0 when the
    // byte at offset is missing).
    qint64 completeFrom(qint64 offset) const;
    qint64 completeBytes() const;
    bool isComplete() const { return completeBytes() == m_total; }
    // The complete ranges as (start, length), in order, merged.
    QList<QPair<qint64, qint64>> ranges() const;

    // Blocks until [start, start + length) is complete (true), or until the
    // ranges are closed or the deadline passes without it (false).
    bool waitFor(
        qint64 start, qint64 length, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The download these ranges describe has stopped or failed (or was
    // planned anew): no range is added any more, and a waiter for bytes that
    // are missing returns. (A complete download does not close them.)
    void close();
    bool isClosed() const;

private:
    bool containsLocked(qint64 start, qint64 length) const;

    const qint64 m_total;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QMap<qint64, qint64> m_ranges; // start -> end (exclusive), disjoint and not adjacent
    qint64 m_completeBytes = 0;
    bool m_closed = false;
};
