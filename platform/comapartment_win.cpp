/*
 * Win32 COM apartment: CoInitialize's result is dropped, so a failure goes unreported.
 */
#include "native_p.h"

#include <objbase.h>

namespace native {

void comInitialize()
{
    (void)::CoInitialize(nullptr);
}

void comUninitialize()
{
    ::CoUninitialize();
}

} // namespace native
