#pragma once

#include "sevenzipabi.h"

#include <QString>

namespace kavro::sevenzip {

// The functions resolved from the loaded 7-Zip library. Strings handed to
// the library must come from its own allocator, and strings it hands out
// must go back to it, so the callbacks and helpers share this table.
struct SevenZipApi {
    CreateObjectFunc createObject = nullptr;
    SysAllocStringFunc sysAllocString = nullptr;
    SysFreeStringFunc sysFreeString = nullptr;
    VariantClearFunc variantClear = nullptr;

    bool isComplete() const { return createObject && sysAllocString && sysFreeString && variantClear; }

    // A new library string holding the text as UTF-16 units; null when the
    // library is out of memory.
    BSTR allocString(const QString &text) const;
    // Releases what a PROPVARIANT holds and leaves it empty.
    void clear(PROPVARIANT *value) const;
};

// The open and extract callbacks' answer to the library's password question:
// the password as a library string, or E_ABORT (logged) when none was given.
HRESULT answerPassword(const SevenZipApi &api, bool hasPassword, const QString &password, BSTR *out);

// UTF-16 units, one per wchar_t, NUL-terminated: the library's string form.
std::wstring toLibraryString(const QString &text);
QString fromLibraryString(const wchar_t *text);

// A PROPVARIANT that the library fills and that is cleared through the
// library when it goes out of scope.
class PropVariantHolder {
public:
    explicit PropVariantHolder(const SevenZipApi &api)
        : m_api(api)
    {
        std::memset(&m_value, 0, sizeof(m_value));
    }
    ~PropVariantHolder() { m_api.clear(&m_value); }
    PropVariantHolder(const PropVariantHolder &) = delete;
    PropVariantHolder &operator=(const PropVariantHolder &) = delete;

    PROPVARIANT *get() { return &m_value; }
    const PROPVARIANT &value() const { return m_value; }

private:
    const SevenZipApi &m_api;
    PROPVARIANT m_value;
};

} // namespace kavro::sevenzip
