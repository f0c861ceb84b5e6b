#pragma once

#include "browser/cefrequestrules.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

class CefHandler;
class QWebEngineProfile;

// The requests a view's interceptor has sent to the agent's local scheme, each
// under a random single-use token: the redirect URL carries nothing but the
// token, and the local scheme's handler serves a request only when the token is
// live, belongs to its profile and the request comes from the account's server.
// So no page can reach local files by naming a local URL itself, and no token
// can be used twice. GUI thread only (interceptor and scheme handler both run there).
class CefLocalRequests
{
public:
    struct Entry
    {
        QPointer<CefHandler> handler;
        QPointer<QWebEngineProfile> profile;
        // The request as the page made it.
        QUrl url;
        QByteArray method;
        CefRequestRules::Local kind = CefRequestRules::Local::None;
        // The origin that alone may use the token: the account's server.
        QUrl origin;
    };

    static CefLocalRequests &instance();

    // Registers the request and returns the local URL to redirect it to.
    QUrl add(const Entry &entry);
    // The entry of the token in a local URL, removed so that it cannot serve
    // again; false when there is none (never issued, used or expired).
    bool take(const QUrl &localUrl, Entry *entry);

    int size() const { return entries_.size(); }

    // A token not used within this time is dropped: its request was cancelled
    // before it reached the local scheme.
    static const int LifetimeMs = 60000;

private:
    struct Record
    {
        Entry entry;
        qint64 created = 0;
    };

    CefLocalRequests();
    void expire();

    QHash<QString, Record> entries_;
    QElapsedTimer clock_;
    qint64 lastExpiry_ = 0;
};
