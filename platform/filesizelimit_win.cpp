// Win32 form of the file-size limit: Windows limits no process's file sizes
// and has no signal for it, so there is nothing to ignore.
#include "native_p.h"

namespace native {

void ignoreFileSizeLimitSignal()
{
}

} // namespace native
