/*
 * Keeps the completed byte ranges of a download as a map from start to exclusive end, merged so no
 * two touch, together with a running byte count, all under one mutex. add() merges a range and
 * wakes waiters. waitFor() blocks on the condition until its range is covered and reports each new
 * first missing offset to the listener. close() stops further adds, drops the listener and wakes
 * waiters so they return.
 */
#include "completedranges.h"

CompletedRanges::CompletedRanges(qint64 total)
    : m_total(qMax<qint64>(0, total))
{
}

void CompletedRanges::add(qint64 start, qint64 length)
{
    if (length <= 0)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_closed)
        return;
    // Clamps to [0, total), so bytes outside the package are never counted.
    qint64 begin = qMax<qint64>(0, start);
    qint64 end = qMin(m_total, start + length);
    if (end <= begin)
        return;
    // Swallow every range that touches [begin, end).
    auto it = m_ranges.upperBound(begin);
    // The range before upperBound(begin) is swallowed too when its end reaches begin, since
    // adjacent ranges merge. With {0→100, 200→300}, add(100, 100) takes 0→100 (end 100 ≥ 100),
    // then 200→300 (key 200 ≤ 200), leaving 0→300 with 300 bytes.
    if (it != m_ranges.begin()) {
        auto before = std::prev(it);
        if (before.value() >= begin)
            it = before;
    }
    while (it != m_ranges.end() && it.key() <= end) {
        begin = qMin(begin, it.key());
        end = qMax(end, it.value());
        // Each swallowed range is subtracted before the merged one is added, so the count stays
        // the sum of the map's lengths.
        m_completeBytes -= it.value() - it.key();
        it = m_ranges.erase(it);
    }
    m_ranges.insert(begin, end);
    m_completeBytes += end - begin;
    m_changed.wakeAll();
}

bool CompletedRanges::containsLocked(qint64 start, qint64 length) const
{
    // An empty range counts as contained.
    if (length <= 0)
        return true;
    auto it = m_ranges.upperBound(start);
    if (it == m_ranges.begin())
        return false;
    --it;
    // Because ranges never touch, only the range starting at or before start can cover the whole
    // span.
    return it.key() <= start && it.value() >= start + length;
}

bool CompletedRanges::contains(qint64 start, qint64 length) const
{
    QMutexLocker lock(&m_mutex);
    return containsLocked(start, length);
}

qint64 CompletedRanges::completeFrom(qint64 offset) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_ranges.upperBound(offset);
    if (it == m_ranges.begin())
        return 0;
    --it;
    // With 0→300, offset 250 gives 50 and offset 300 gives 0.
    return it.value() > offset ? it.value() - offset : 0;
}

qint64 CompletedRanges::completeBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_completeBytes;
}

QList<QPair<qint64, qint64>> CompletedRanges::ranges() const
{
    QMutexLocker lock(&m_mutex);
    QList<QPair<qint64, qint64>> result;
    for (auto it = m_ranges.cbegin(); it != m_ranges.cend(); ++it)
        result.append({ it.key(), it.value() - it.key() });
    return result;
}

bool CompletedRanges::waitFor(qint64 start, qint64 length, QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_mutex);
    // told remembers the last reported offset, so the listener hears of each gap once.
    qint64 told = -1;
    for (;;) {
        if (containsLocked(start, length))
            return true;
        if (m_closed)
            return false;
        // Once per gap: a range landing elsewhere wakes this loop too.
        if (const qint64 missing = firstMissingLocked(start); m_waitListener && missing != told) {
            m_waitListener(missing);
            told = missing;
        }
        if (!m_changed.wait(&m_mutex, deadline))
            return containsLocked(start, length);
    }
}

qint64 CompletedRanges::firstMissingLocked(qint64 offset) const
{
    auto it = m_ranges.upperBound(offset);
    if (it == m_ranges.begin())
        return offset;
    --it;
    // With 0→300, offset 100 gives 300; an offset whose byte is missing is returned as it is.
    return it.value() > offset ? it.value() : offset;
}

void CompletedRanges::setWaitListener(WaitListener listener)
{
    QMutexLocker lock(&m_mutex);
    // A listener set after close() is dropped.
    m_waitListener = m_closed ? WaitListener() : std::move(listener);
}

void CompletedRanges::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
    m_waitListener = WaitListener();
    m_changed.wakeAll();
}

bool CompletedRanges::isClosed() const
{
    QMutexLocker lock(&m_mutex);
    return m_closed;
}
