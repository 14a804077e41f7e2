/*
 * Empty keys remove nothing; others go to the native removal routine.
 */
#include "sharedmemory.h"

#include "nativestring_p.h"

bool SharedMemory::removeAbandoned(const QString &nativeKey)
{
    return !nativeKey.isEmpty() && native::removeAbandonedSharedMemory(native::fromQString(nativeKey));
}
