#pragma once

namespace telemetry_analytics {

// Told after every change of the SDK's distinct id or login flag. It runs on
// the thread that made the change; read the new identity through
// DistinctID() and IsLoginId().
class UserAlterationObserver {
public:
    virtual void Update() = 0;
    virtual ~UserAlterationObserver() = default;
};

} // namespace telemetry_analytics
