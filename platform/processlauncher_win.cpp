// Win32 form of the detached start: the shell's "open" verb. A script runs
// in a hidden console window.
#include "native_p.h"

#include <windows.h>
#include <shellapi.h>

namespace native {

namespace {
bool shellOpen(const String &path, const wchar_t *directory, int show)
{
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, directory, show);
    // ShellExecuteW reports success with a value greater than 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
} // namespace

bool startDetached(const String &program)
{
    return shellOpen(program, nullptr, SW_SHOW);
}

bool startScriptHidden(const String &script)
{
    // The script runs in its own folder. Inheriting ours could put its
    // working directory inside the installation it deletes, and Windows
    // keeps a folder that is some process's working directory: the final
    // rmdir would leave it behind.
    const String::size_type separator = script.find_last_of(L"\\/");
    const String folder = separator == String::npos ? String() : script.substr(0, separator + 1);
    return shellOpen(script, folder.empty() ? nullptr : folder.c_str(), SW_HIDE);
}

} // namespace native
