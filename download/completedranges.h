#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QWaitCondition>
#include <QtGlobal>

#include <functional>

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
    // ranges are closed or the deadline passes without it (false). A wait
    // that has to block first tells the wait listener where it waits.
    bool waitFor(
        qint64 start, qint64 length, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Called with the offset of the first missing byte whenever a reader
    // has to wait for it (so that the writer can fetch it sooner), on the
    // reader's thread and under the ranges' lock: it must return at once and
    // must not call back into this object. Cleared by an empty function and
    // by close(); once cleared it is never called again.
    using WaitListener = std::function<void(qint64 offset)>;
    void setWaitListener(WaitListener listener);
    // The download these ranges describe has stopped or failed (or was
    // planned anew): no range is added any more, and a waiter for bytes that
    // are missing returns. (A complete download does not close them.)
    void close();
    bool isClosed() const;

private:
    bool containsLocked(qint64 start, qint64 length) const;
    qint64 firstMissingLocked(qint64 offset) const;

    const qint64 m_total;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QMap<qint64, qint64> m_ranges; // start -> end (exclusive), disjoint and not adjacent
    qint64 m_completeBytes = 0;
    bool m_closed = false;
    WaitListener m_waitListener;
};
