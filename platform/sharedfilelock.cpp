/*
 * Polls the native non-blocking lock every 5 ms until it is taken, fails outright or the timeout
 * passes; the destructor gives back whatever handle is held.
 */
#include "sharedfilelock.h"

#include "native_p.h"

#include <thread>

namespace {
// The holders keep the lock for a file operation of a few milliseconds.
constexpr std::chrono::milliseconds kRetryInterval { 5 };
} // namespace

SharedFileLock::SharedFileLock(const std::filesystem::path &path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        switch (native::tryLockFile(path.native(), &m_handle)) {
        case native::LockResult::Acquired:
            return;
        case native::LockResult::Failed:
            // Zero marks nothing held; with m_timedOut still false, failed() then reads true.
            m_handle = 0;
            return;
        case native::LockResult::HeldElsewhere:
            m_handle = 0;
            break;
        }
        // A zero timeout still makes one attempt before this check ends the wait.
        if (std::chrono::steady_clock::now() >= deadline) {
            m_timedOut = true;
            return;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

SharedFileLock::~SharedFileLock()
{
    if (m_handle != 0)
        native::unlockFile(m_handle);
}
