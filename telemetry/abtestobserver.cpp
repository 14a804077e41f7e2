#include "abtestobserver.h"

#include <utility>

namespace telemetry_abtesting {

ABTestObserver::ABTestObserver(std::function<void()> handler)
    : m_handler(std::move(handler))
{
}

void ABTestObserver::Update()
{
    // Held while the handler runs, so Detach() cannot return under it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_handler)
        m_handler();
}

void ABTestObserver::Detach()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = nullptr;
}

} // namespace telemetry_abtesting
