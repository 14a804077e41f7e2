// Win32 form: a file mapping disappears with its last handle, so a crashed
// holder leaves nothing behind.
#include "native_p.h"

namespace native {

bool removeAbandonedSharedMemory(const String &)
{
    return false;
}

} // namespace native
