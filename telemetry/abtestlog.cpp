#include "abtestlog.h"

#include "analytics.h"

#include <iostream>
#include <mutex>

namespace telemetry_abtesting {

namespace {

// Messages come from the caller's thread and from the request worker; one
// lock keeps their lines whole. Never destroyed: the worker may still log
// while static objects are torn down at exit.
std::mutex &logLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

void write(std::ostream &stream, const std::string &message, bool always = false)
{
    if (!always && !telemetry_analytics::IsEnableLog())
        return;
    const std::string text = FormatLogMessage(message, std::time(nullptr));
    std::lock_guard<std::mutex> guard(logLock());
    stream << text << std::flush;
}

} // namespace

std::string FormatLogMessage(const std::string &message, std::time_t when)
{
    char stamp[32] = {};
    {
        // std::localtime shares one buffer between threads; the lock
        // makes its use safe without a platform-specific variant.
        std::lock_guard<std::mutex> guard(logLock());
        if (const std::tm *local = std::localtime(&when))
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
    }
    return "\n[" + std::string(stamp) + "] [Telemetry A/B Testing CPP SDK]: " + message + "\n";
}

void LogInfo(const std::string &message)
{
    write(std::cout, message);
}

void LogError(const std::string &message)
{
    write(std::cerr, message);
}

void LogStartError(const std::string &message)
{
    write(std::cerr, message, true);
}

} // namespace telemetry_abtesting
