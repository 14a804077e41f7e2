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

void RequestWorker::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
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
        task();
        guard.lock();
    }
}

} // namespace telemetry_abtesting
