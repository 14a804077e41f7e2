// Win32 form of the detached start: the shell's "open" verb. A script runs
// in a hidden console window.
#include "native_p.h"

#include <shellapi.h>
#include <windows.h>

namespace native {

namespace {
bool shellOpen(const String &path, int show)
{
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, show);
    // ShellExecuteW reports success with a value greater than 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
} // namespace

bool startDetached(const String &program)
{
    return shellOpen(program, SW_SHOW);
}

bool startScriptHidden(const String &script)
{
    return shellOpen(script, SW_HIDE);
}

} // namespace native
