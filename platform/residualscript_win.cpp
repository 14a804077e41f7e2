// Win32 form of the residual-removal script's system facts.
#include "native_p.h"

#include <windows.h>

namespace native {

bool residualScriptIsBatch()
{
    return true;
}

bool batchFileBytes(const std::wstring &text, std::string *bytes)
{
    if (text.empty()) {
        bytes->clear();
        return true;
    }
    // cmd reads a batch file in the console's code page, which is the OEM
    // one (437, 850, ...) unless someone changed it, not the ANSI one.
    // Best-fit mapping would turn a character the code page lacks into a
    // look-alike ("Tomā" into "Toma"), and the default character "?" is a
    // wildcard to del: either way a line would name other files. A UTF-8
    // code page takes neither that flag nor the used-default query.
    const UINT codePage = ::GetOEMCP();
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *usedDefaultQuery = utf8 ? nullptr : &usedDefault;
    const int size = static_cast<int>(text.size());
    const int length
        = ::WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultQuery);
    if (length <= 0 || usedDefault)
        return false;
    std::string encoded(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(
            codePage, flags, text.data(), size, encoded.data(), length, nullptr, usedDefaultQuery)
            != length
        || usedDefault)
        return false;
    // What cmd will read: the bytes decoded again must be the text itself.
    std::wstring decoded(text.size(), L'\0');
    const int decodedLength
        = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, encoded.data(), length, decoded.data(), size);
    if (decodedLength != size || decoded != text)
        return false;
    *bytes = std::move(encoded);
    return true;
}

std::wstring shortPathName(const std::wstring &path)
{
    const DWORD needed = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), needed);
    if (length == 0 || length >= needed)
        return {};
    shortPath.resize(length);
    return shortPath;
}

} // namespace native
