// Win32 form of the priority raise; the system grants what the user's rights
// allow, and the results are ignored.
#include "native_p.h"

#include <windows.h>

namespace native {

void raiseProcessPriority()
{
    (void)::SetPriorityClass(::GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
}

void raiseCurrentThreadPriority()
{
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

} // namespace native
