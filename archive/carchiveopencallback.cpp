/*
 * Answers the library's interface queries while it opens an archive, ignores progress, and notes
 * any password request before passing it to answerPassword.
 */
#include "carchiveopencallback.h"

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
    // Set before answering, so passwordAsked() reports an encrypted archive even when the answer
    // itself fails.
    m_passwordAsked = true;
    return answerPassword(m_api, m_hasPassword, m_password, password);
}

} // namespace kavro::sevenzip
