#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace telemetry_abtesting {

// The one thread on which the client's experiment requests run, one after
// another, in the order they were posted (or when their delay has passed).
// Posting never blocks the caller. Stop() drops what has not started yet and
// waits (up to a deadline) for the task that runs; tasks see IsStopping() and
// the abort flag of their HTTP request turns true at the same moment.
class RequestWorker {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    RequestWorker();
    ~RequestWorker();
    RequestWorker(const RequestWorker &) = delete;
    RequestWorker &operator=(const RequestWorker &) = delete;

    void Post(Task task);
    void PostDelayed(Task task, std::chrono::milliseconds delay);

    // Idempotent. Waits until the deadline at the latest for the worker
    // thread to end; true when it has. Otherwise the thread is left running
    // (detached) and this object must stay alive until the process ends.
    bool Stop(Clock::time_point deadline = Clock::time_point::max());
    bool IsStopping() const { return m_stopping.load(); }
    // Turns true when Stop() begins; handed to HTTP requests so that one in
    // flight is abandoned instead of running into its time-out.
    const std::atomic<bool> *StopFlag() const { return &m_stopping; }

private:
    void Run();

    std::atomic<bool> m_stopping {false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    bool m_runEnded = false; // under m_lock
    // Ordered by due time; equal times keep their posting order.
    std::multimap<Clock::time_point, Task> m_tasks;
    std::thread m_thread;
};

} // namespace telemetry_abtesting
