// POSIX form of the residual-removal script's system facts.
#include "native_p.h"

namespace native {

bool residualScriptIsBatch()
{
    return false;
}

bool batchFileBytes(const std::wstring &text, std::string *bytes)
{
    // wchar_t holds whole code points here (UTF-32); a lone surrogate or a
    // value beyond Unicode has no UTF-8 form.
    std::string encoded;
    encoded.reserve(text.size());
    for (const wchar_t character : text) {
        const auto c = static_cast<std::uint32_t>(character);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x80) {
            encoded += static_cast<char>(c);
        } else if (c < 0x800) {
            encoded += static_cast<char>(0xC0 | (c >> 6));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded += static_cast<char>(0xE0 | (c >> 12));
            encoded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            encoded += static_cast<char>(0xF0 | (c >> 18));
            encoded += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            encoded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *bytes = std::move(encoded);
    return true;
}

std::wstring shortPathName(const std::wstring &)
{
    return {};
}

} // namespace native
