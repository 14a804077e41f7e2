/*
 * Passes each Qt path, converted to the system string form, to the native detached start.
 */
#include "processlauncher.h"

#include "nativestring_p.h"

bool ProcessLauncher::open(const QString &program)
{
    return native::startDetached(native::fromQString(program));
}

bool ProcessLauncher::runScriptHidden(const QString &script)
{
    return native::startScriptHidden(native::fromQString(script));
}
