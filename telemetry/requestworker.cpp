#include "requestworker.h"

namespace telemetry_abtesting {

RequestWorker::RequestWorker()
    : m_thread([this] { Run(); })
{
}

RequestWorker::~RequestWorker()
{
    Stop();
}

void RequestWorker::Post(Task task)
{
    PostDelayed(std::move(task), std::chrono::milliseconds(0));
}

void RequestWorker::PostDelayed(Task task, std::chrono::milliseconds delay)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping)
            return;
        m_tasks.emplace(Clock::now() + delay, std::move(task));
    }
    m_wake.notify_all();
}

bool RequestWorker::Stop(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_stopping = true;
    m_tasks.clear();
    m_wake.notify_all();
    if (!m_thread.joinable())
        return m_runEnded;
    if (m_thread.get_id() == std::this_thread::get_id())
        return false; // a task that stops its own worker; it ends after the task
    const auto runEnded = [this] { return m_runEnded; };
    bool ended = true;
    if (deadline == Clock::time_point::max())
        m_ended.wait(guard, runEnded);
    else
        ended = m_ended.wait_until(guard, deadline, runEnded);
    guard.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach(); // stuck in a call that cannot be interrupted
    return ended;
}

void RequestWorker::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopping) {
        if (m_tasks.empty()) {
            m_wake.wait(guard);
            continue;
        }
        const auto due = m_tasks.begin()->first;
        if (Clock::now() < due) {
            m_wake.wait_until(guard, due);
            continue;
        }
        Task task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        guard.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure (a caller's callback that threw) must not end
            // the worker, nor the program.
        }
        guard.lock();
    }
    m_runEnded = true;
    m_ended.notify_all();
}

} // namespace telemetry_abtesting
