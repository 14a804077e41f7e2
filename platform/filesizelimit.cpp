/*
 * Forwards ignoreSignal() to the system form: an empty SIGXFSZ handler, or nothing.
 */
#include "filesizelimit.h"

#include "native_p.h"

void FileSizeLimit::ignoreSignal()
{
    native::ignoreFileSizeLimitSignal();
}
