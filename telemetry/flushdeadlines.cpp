/*
 * Keeps both deadlines as steady-clock tick counts in atomics; each query compares one with the
 * current time.
 */
#include "flushdeadlines.h"

namespace telemetry_analytics {

namespace {

bool Passed(const std::atomic<FlushDeadlines::Clock::rep> &moment)
{
    return FlushDeadlines::Clock::now().time_since_epoch().count() >= moment.load();
}

} // namespace

void FlushDeadlines::Set(Clock::time_point noNewBatchFrom, Clock::time_point abandonFrom)
{
    // The abandon moment is stored first, so a reader that sees the new no-new-batch moment sees
    // it too.
    m_abandonFrom = abandonFrom.time_since_epoch().count();
    m_noNewBatchFrom = noNewBatchFrom.time_since_epoch().count();
}

bool FlushDeadlines::NoNewBatch() const
{
    return Passed(m_noNewBatchFrom);
}

bool FlushDeadlines::AbandonInFlight() const
{
    return Passed(m_abandonFrom);
}

} // namespace telemetry_analytics
