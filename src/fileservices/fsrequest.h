#pragma once

#include "fileservices/fstransferaccess.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>

class QWebEngineProfile;

// A resource request of a server page as the file-services handlers see it.
struct FSRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    // The account's cookies and accepted certificates, copied on the GUI thread
    // when the request arrived, for handlers that talk to the server themselves.
    FSTransferAccess access;
    // The account's identifier, which names its local-edit folders.
    QString accountId;
    // The profile of the page that asked, for a later fresh copy of its cookies
    // (on the GUI thread only).
    QPointer<QWebEngineProfile> profile;
};
