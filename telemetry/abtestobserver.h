#pragma once

#include "useralterationobserver.h"

#include <functional>
#include <mutex>

namespace telemetry_abtesting {

// Tells the A/B client that the analytics identity changed. The SDK keeps a
// plain pointer to its observers for as long as it runs, which may be longer
// than the client lives; so the client detaches its handler when it stops,
// and the observer object itself is kept until the process ends.
class ABTestObserver : public telemetry_analytics::UserAlterationObserver {
public:
    explicit ABTestObserver(std::function<void()> handler);

    void Update() override;
    // After this returns the handler has finished and never runs again.
    void Detach();

private:
    std::mutex m_lock;
    std::function<void()> m_handler;
};

} // namespace telemetry_abtesting
