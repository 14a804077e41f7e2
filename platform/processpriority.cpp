/*
 * Forwards both raises to the native functions; neither reports a result.
 */
#include "processpriority.h"

#include "native_p.h"

void ProcessPriority::raiseProcess()
{
    native::raiseProcessPriority();
}

void ProcessPriority::raiseCurrentThread()
{
    native::raiseCurrentThreadPriority();
}
