#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>

class Corvane;
class QWebEngineProfile;

// What a transfer needs of its account to reach the server on its own: a copy
// of the session cookies and of the server certificates the user accepted. The
// account keeps both on the GUI thread; a copy is taken there and travels with
// the request, so transfer threads never touch the account.
class FSTransferAccess
{
public:
    FSTransferAccess() = default;
    FSTransferAccess(const QList<QNetworkCookie> &cookies,
                     const QList<QByteArray> &acceptedCertificates);

    // The account's cookies as the pages of profile see them (the account's
    // current profile when profile is null) and its accepted certificates. Only
    // on the GUI thread.
    static FSTransferAccess fromAccount(Corvane *account, QWebEngineProfile *profile);

    QList<QNetworkCookie> cookies() const { return cookies_; }
    // SHA-256 digests of the DER form.
    QList<QByteArray> acceptedCertificates() const { return acceptedCertificates_; }

private:
    QList<QNetworkCookie> cookies_;
    QList<QByteArray> acceptedCertificates_;
};
