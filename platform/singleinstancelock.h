#pragma once

#include <QString>

#include <cstdint>

// A named, system-wide marker that at most one process holds at a time.
// On Windows it is a named mutex; on POSIX systems an exclusive flock() on a
// lock file named after the marker in $XDG_RUNTIME_DIR (else the temporary
// directory). The system drops the marker when its holder dies, so a crashed
// holder never blocks the next start.
class SingleInstanceLock {
public:
    enum class Result {
        Acquired, // this object now holds the marker
        HeldElsewhere, // another process holds it
        Failed // the system call failed; nothing is held
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Takes the marker of this name unless another process holds it.
    Result acquire(const QString &name);
    // Gives the marker back; harmless when nothing is held.
    void release();
    bool isHeld() const { return m_handle != 0; }

private:
    std::intptr_t m_handle = 0;
};
