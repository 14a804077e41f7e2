/*
 * Converts Qt strings to and from the library's one-UTF-16-unit-per-wchar_t form, and releases
 * PROPVARIANTs through the library's own clear function.
 */
#include "sevenzipapi.h"

#include "archivelog.h"

namespace kavro::sevenzip {

BSTR SevenZipApi::allocString(const QString &text) const
{
    const std::wstring units = toLibraryString(text);
    return sysAllocString(units.c_str());
}

void SevenZipApi::clear(PROPVARIANT *value) const
{
    // An empty value or an unresolved clear function skips the library call, but the memset below
    // still zeroes the value.
    if (value->vt != VT_EMPTY && variantClear)
        variantClear(value);
    std::memset(value, 0, sizeof(*value));
}

HRESULT answerPassword(const SevenZipApi &api, bool hasPassword, const QString &password, BSTR *out)
{
    *out = nullptr;
    if (!hasPassword) {
        logError(QStringLiteral("Password is not defined"));
        return E_ABORT;
    }
    *out = api.allocString(password);
    // A null from the library allocator means out of memory, so no S_OK is returned without a
    // password string.
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::wstring toLibraryString(const QString &text)
{
    // Widen each UTF-16 unit on its own: QString::toStdWString would give
    // UTF-32 where wchar_t has four bytes, which the library misreads.
    std::wstring units;
    units.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text)
        units.push_back(static_cast<wchar_t>(c.unicode()));
    return units;
}

QString fromLibraryString(const wchar_t *text)
{
    if (!text)
        return QString();
    QString result;
    for (const wchar_t *p = text; *p; ++p)
        result.append(QChar(static_cast<char16_t>(*p)));
    return result;
}

} // namespace kavro::sevenzip
