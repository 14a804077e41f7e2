/*
 * Builds each batch line as the command, the path in double quotes with "%" doubled, the switches,
 * then a blank and CR LF. scriptablePath() tries the path itself and then its short form, each
 * through native::batchFileBytes. When it returns empty, the caller must write no line for that
 * path.
 */
#include "batchscript.h"

#include "native_p.h"

namespace {
std::wstring quotedLine(const wchar_t *command, const std::wstring &path, const wchar_t *switches)
{
    // Example: removeFileLine(L"C:\a b") gives del "C:\a b" /q /f followed by a blank and CR LF.
    return std::wstring(command) + L" \"" + BatchScript::escape(path) + L"\"" + switches + L" \r\n";
}
} // namespace

std::wstring BatchScript::header()
{
    return L"TIMEOUT /T 1 \r\n";
}

std::wstring BatchScript::removeFileLine(const std::wstring &path)
{
    return quotedLine(L"del", path, L" /q /f");
}

std::wstring BatchScript::removeSubdirLine(const std::wstring &path)
{
    return quotedLine(L"rmdir", path, L"  /s /q");
}

std::wstring BatchScript::removeInstallDirLine(const std::wstring &path)
{
    return quotedLine(L"rmdir", path, L" /s /q");
}

std::wstring BatchScript::removeAnyFileLine(const std::wstring &path)
{
    return quotedLine(L"del", path, L" /a /q /f");
}

std::wstring BatchScript::removeEmptyFolderLine(const std::wstring &path)
{
    return quotedLine(L"rmdir", path, L"");
}

std::wstring BatchScript::makeWritableLine(const std::wstring &path)
{
    return quotedLine(L"attrib -r", path, L"");
}

std::wstring BatchScript::escape(const std::wstring &path)
{
    std::wstring escaped;
    escaped.reserve(path.size());
    for (const wchar_t c : path) {
        escaped += c;
        // Each character is copied first and a "%" is then doubled, so "50%" becomes "50%%", which
        // cmd reads back as "50%".
        if (c == L'%')
            escaped += L'%';
    }
    return escaped;
}

std::wstring BatchScript::scriptablePath(const std::wstring &path)
{
    return scriptablePath(path, &native::shortPathName);
}

std::wstring BatchScript::scriptablePath(const std::wstring &path, ShortPathLookup shortPathOf)
{
    // The short form is looked up only when the path itself cannot be encoded.
    if (encode(path))
        return path;
    const std::wstring shortPath = shortPathOf(path);
    // An empty short form means there is none; it is never encoded and never returned.
    if (!shortPath.empty() && encode(shortPath))
        return shortPath;
    return {};
}

std::optional<std::string> BatchScript::encode(const std::wstring &text)
{
    std::string bytes;
    if (!native::batchFileBytes(text, &bytes))
        return std::nullopt;
    return bytes;
}
