/*
 * Builds the copy of cookies and accepted certificates that a transfer carries, taking both from
 * the account when one is given.
 */
#include "fileservices/fstransferaccess.h"

#include "accounts/corvane.h"

FSTransferAccess::FSTransferAccess(const QList<QNetworkCookie> &cookies,
                                   const QList<QByteArray> &acceptedCertificates)
    : cookies_(cookies), acceptedCertificates_(acceptedCertificates)
{}

FSTransferAccess FSTransferAccess::fromAccount(Corvane *account, QWebEngineProfile *profile)
{
    // Without an account the access is empty: no cookies and no certificates.
    if (!account)
        return FSTransferAccess();
    // A null profile falls back to the account's cookieManager().
    if (!profile)
        profile = account->cookieManager();
    return FSTransferAccess(account->browserCookies(profile), account->acceptedCertificates());
}
