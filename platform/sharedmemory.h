#pragma once

#include <QString>

// Shared-memory segments that mark a running program. On POSIX systems Qt
// uses System V segments, which outlive a creator that crashes: its marker
// would say "running" until the next reboot. This finds and removes such an
// abandoned segment. On Windows the kernel drops the section with its last
// handle, so there is never one to remove.
class SharedMemory {
public:
    // For a QSharedMemory::nativeKey(): removes the segment when no process
    // is attached to it; true when one was removed. Call it while holding the
    // semaphore that guards the segment.
    static bool removeAbandoned(const QString &nativeKey);
};
