#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

// An exclusive advisory lock on a file that several processes read and
// write, held for the lifetime of the object: the analytics SDK takes it
// around every read and write of its staging file, so that two instances of
// the program never lose or repeat each other's records. The file is created
// when missing. POSIX: flock() on the file. Windows: LockFileEx() on a byte
// far beyond the end of the file, since Windows locks are mandatory and must
// not block the reads and writes made through other handles.
//
// Its face uses standard types only, because the SDK is written in standard
// C++; the path is the system's own (UTF-16 on Windows).
class SharedFileLock {
public:
    // Waits at most timeout for the lock. Where the file cannot be opened
    // (a folder that cannot be written, a directory in its place) nothing is
    // held and failed() is true; where another process holds the lock all
    // along, timedOut() is true.
    SharedFileLock(const std::filesystem::path &path, std::chrono::milliseconds timeout);
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock &) = delete;
    SharedFileLock &operator=(const SharedFileLock &) = delete;

    bool isLocked() const { return m_handle != 0; }
    bool timedOut() const { return m_timedOut; }
    bool failed() const { return !isLocked() && !m_timedOut; }

private:
    std::intptr_t m_handle = 0;
    bool m_timedOut = false;
};
