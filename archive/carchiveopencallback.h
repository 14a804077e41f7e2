#pragma once

#include "cmyunknownimp.h"
#include "sevenzipapi.h"

namespace kavro::sevenzip {

// What the library calls while it opens an archive: only the password of an
// archive with encrypted headers, which this program never has.
class CArchiveOpenCallback final
    : public CMyUnknownImp<CArchiveOpenCallback, IArchiveOpenCallback, ICryptoGetTextPassword> {
public:
    explicit CArchiveOpenCallback(const SevenZipApi &api)
        : m_api(api)
    {
    }

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    HRESULT SetTotal(const UInt64 *files, const UInt64 *bytes) override;
    HRESULT SetCompleted(const UInt64 *files, const UInt64 *bytes) override;
    HRESULT CryptoGetTextPassword(BSTR *password) override;

    // The library asked for a password: the archive is encrypted.
    bool passwordAsked() const { return m_passwordAsked; }

private:
    const SevenZipApi &m_api;
    bool m_hasPassword = false;
    bool m_passwordAsked = false;
    QString m_password;
};

} // namespace kavro::sevenzip
