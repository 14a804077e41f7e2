// Win32 form of the residual-removal script's system facts.
#include "native_p.h"

#include <windows.h>

namespace native {

bool residualScriptIsBatch()
{
    return true;
}

std::string batchFileBytes(const std::wstring &text)
{
    if (text.empty())
        return {};
    // Best-fit mapping would turn a character the code page lacks into a
    // look-alike ("Tomā" into "Toma"), and a line of the script would then
    // name, and delete, a different folder. A UTF-8 code page takes no flags.
    const DWORD flags = ::GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

} // namespace native
