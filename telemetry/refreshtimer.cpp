/*
 * Runs a task every interval on a thread of its own until Stop. Start, Stop and the thread's loop
 * share m_lock, which guards the stop request, the running flag and the thread handle; m_wake lets
 * Stop cut a wait short.
 */
#include "refreshtimer.h"

namespace telemetry_abtesting {

RefreshTimer::~RefreshTimer()
{
    Stop();
}

void RefreshTimer::Start(std::chrono::milliseconds interval, std::function<void()> task)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return;
    if (m_thread.joinable())
        m_thread.join();   // a stopped thread that has already left its loop
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this, interval, task = std::move(task)] { Run(interval, task); });
}

void RefreshTimer::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopRequested = true;
        // The handle is taken under the lock but joined outside it, because Run needs m_lock to
        // see the request and leave its loop.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool RefreshTimer::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

void RefreshTimer::Run(std::chrono::milliseconds interval, std::function<void()> task)
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopRequested) {
        if (m_wake.wait_for(guard, interval, [this] { return m_stopRequested; }))
            break;
        // The lock is released while the task runs, so Stop can post its request meanwhile; the
        // first run comes one full interval after Start.
        guard.unlock();
        task();
        guard.lock();
    }
    m_running = false;
}

} // namespace telemetry_abtesting
