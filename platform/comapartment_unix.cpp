// There is no COM on POSIX systems; the shortcut code needs no set-up here.
#include "native_p.h"

namespace native {

void comInitialize()
{
}
void comUninitialize()
{
}

} // namespace native
