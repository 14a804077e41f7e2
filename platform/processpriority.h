#pragma once

// Raises the scheduling priority of this process and of the calling thread as
// far as the user's rights allow. Best effort: nothing is reported. On
// Windows this asks for the real-time class and a time-critical thread; on
// POSIX systems it lowers the nice value and never asks for a real-time
// scheduling class, which could freeze a desktop.
class ProcessPriority {
public:
    static void raiseProcess();
    static void raiseCurrentThread();
};
