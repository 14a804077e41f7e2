#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace telemetry_abtesting {

// A repeating timer on a thread of its own: after every interval it runs its
// task, until Stop(). Stop() wakes the sleeping thread and joins it, so the
// timer never outlives the object whose task it runs.
class RefreshTimer {
public:
    RefreshTimer() = default;
    ~RefreshTimer();
    RefreshTimer(const RefreshTimer &) = delete;
    RefreshTimer &operator=(const RefreshTimer &) = delete;

    // Starts the thread unless it already runs.
    void Start(std::chrono::milliseconds interval, std::function<void()> task);
    // Must not be called from the task itself.
    void Stop();
    bool IsRunning() const;

private:
    void Run(std::chrono::milliseconds interval, std::function<void()> task);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace telemetry_abtesting
