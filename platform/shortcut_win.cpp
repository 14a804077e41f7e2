// Win32 form of shortcuts: shell links through IShellLinkW and IPersistFile.
// The calling thread must have entered a COM apartment (ComApartment).
#include "native_p.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace native {

namespace {

// Releases a COM interface when the scope ends.
template <typename T> struct ComPtr {
    T *p = nullptr;
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
};

// A shell link takes its picture from an icon resource of a program, a
// library or an .ico file; for any other picture it shows the target's own.
bool holdsIconResource(const String &path)
{
    const auto endsWith = [&path](const wchar_t *suffix) {
        const std::size_t length = std::wcslen(suffix);
        return path.size() >= length && ::_wcsicmp(path.c_str() + path.size() - length, suffix) == 0;
    };
    return endsWith(L".exe") || endsWith(L".dll") || endsWith(L".ico");
}

} // namespace

const char *shortcutExtension()
{
    return ".lnk";
}

bool createShortcut(const String &linkPath, const String &target, const String &name, const String &icon,
    const String &categories)
{
    (void)categories; // the Start menu files shortcuts by folder, not by category
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void **>(&link.p))))
        return false;
    link.p->SetPath(target.c_str());
    link.p->SetDescription(name.c_str());
    link.p->SetIconLocation(holdsIconResource(icon) ? icon.c_str() : target.c_str(), 0);
    ComPtr<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file.p))))
        return false;
    return SUCCEEDED(file.p->Save(linkPath.c_str(), TRUE));
}

String shortcutTarget(const String &linkPath)
{
    wchar_t buffer[MAX_PATH] = {};
    {
        ComPtr<IShellLinkW> link;
        if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                reinterpret_cast<void **>(&link.p))))
            return {};
        ComPtr<IPersistFile> file;
        if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file.p))))
            return {};
        if (FAILED(file.p->Load(linkPath.c_str(), STGM_READ)))
            return {};
        link.p->GetPath(buffer, MAX_PATH, nullptr, SLGP_SHORTPATH);
    }
    String target(buffer);
    // A short 8.3 name is turned into the long form the registry holds.
    if (target.find(L'~') != String::npos) {
        wchar_t longPath[MAX_PATH] = {};
        if (::GetLongPathNameW(target.c_str(), longPath, MAX_PATH) > 0)
            target = longPath;
    }
    return target;
}

bool deleteFile(const String &path, int *errorCode)
{
    if (::DeleteFileW(path.c_str())) {
        *errorCode = 0;
        return true;
    }
    *errorCode = static_cast<int>(::GetLastError());
    return false;
}

} // namespace native
