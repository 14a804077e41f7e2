#pragma once

#include <atomic>
#include <chrono>

namespace telemetry_analytics {

// When the uploads of a program that is ending have to stop: from one moment
// on no further batch starts, from a later one the batch in flight is given
// up (its records stay queued, to be staged). Until Set() both moments lie in
// the unending future. One thread sets them, the flushing thread reads them;
// the flush keeps to them by itself, so nobody has to be awake at the moment
// they pass.
class FlushDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    void Set(Clock::time_point noNewBatchFrom, Clock::time_point abandonFrom);

    bool NoNewBatch() const;
    bool AbandonInFlight() const;

private:
    std::atomic<Clock::rep> m_noNewBatchFrom { Clock::time_point::max().time_since_epoch().count() };
    std::atomic<Clock::rep> m_abandonFrom { Clock::time_point::max().time_since_epoch().count() };
};

} // namespace telemetry_analytics
