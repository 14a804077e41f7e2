#include "carchiveopencallback.h"

#include "archivelog.h"

namespace kavro::sevenzip {

HRESULT CArchiveOpenCallback::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback)
        return answer(static_cast<IArchiveOpenCallback *>(this), out);
    if (iid == IID_ICryptoGetTextPassword)
        return answer(static_cast<ICryptoGetTextPassword *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CArchiveOpenCallback::SetTotal(const UInt64 *, const UInt64 *)
{
    return S_OK;
}

HRESULT CArchiveOpenCallback::SetCompleted(const UInt64 *, const UInt64 *)
{
    return S_OK;
}

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR *password)
{
    *password = nullptr;
    if (!m_hasPassword) {
        logError(QStringLiteral("Password is not defined"));
        return E_ABORT;
    }
    *password = m_api.allocString(m_password);
    return *password ? S_OK : E_OUTOFMEMORY;
}

} // namespace kavro::sevenzip
