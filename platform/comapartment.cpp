/*
 * Forwards enter() and leave() to the native COM calls, which do nothing on POSIX.
 */
#include "comapartment.h"

#include "native_p.h"

void ComApartment::enter()
{
    native::comInitialize();
}

void ComApartment::leave()
{
    native::comUninitialize();
}
