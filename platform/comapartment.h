#pragma once

// The COM apartment of the calling thread, which the Windows shell-link
// operations need. Where there is no COM (POSIX systems) both calls do
// nothing.
class ComApartment {
public:
    static void enter();
    static void leave();
};
