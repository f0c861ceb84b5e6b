/*
 * Keeps the process-wide table of local-scheme tokens. add() stores an entry under a fresh random
 * token and returns the local URL carrying it. take() hands an entry out once and removes it. Both
 * first call expire(), which sweeps stale entries.
 */
#include "browser/ceflocalrequests.h"

#include "browser/cefhandler.h"

#include <QRandomGenerator>
#include <QWebEngineProfile>

namespace {

// 128 random bits from the system's source, in hexadecimal.
QString newToken()
{
    // Four 32-bit words make 16 bytes, so toHex() yields a 32-character token.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

} // namespace

CefLocalRequests &CefLocalRequests::instance()
{
    static CefLocalRequests requests;
    return requests;
}

CefLocalRequests::CefLocalRequests()
{
    clock_.start();
}

QUrl CefLocalRequests::add(const Entry &entry)
{
    expire();
    QString token = newToken();
    // A collision would overwrite a live entry, so tokens are drawn until one is unused.
    while (entries_.contains(token))
        token = newToken();
    // The creation time comes from the monotonic clock started in the constructor, which expire()
    // measures against.
    entries_.insert(token, Record{entry, clock_.elapsed()});
    QUrl url;
    url.setScheme(QLatin1String(CefRequestRules::LocalScheme));
    url.setPath(token);
    return url;
}

bool CefLocalRequests::take(const QUrl &localUrl, Entry *entry)
{
    expire();
    if (localUrl.scheme() != QLatin1String(CefRequestRules::LocalScheme))
        return false;
    const auto found = entries_.find(localUrl.path());
    if (found == entries_.end())
        return false;
    *entry = found->entry;
    entries_.erase(found);
    return true;
}

void CefLocalRequests::expire()
{
    const qint64 now = clock_.elapsed();
    // A sweep at most once a second keeps the common case a hash lookup.
    if (now - lastExpiry_ < 1000)
        return;
    lastExpiry_ = now;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Drops tokens older than LifetimeMs and those whose view's handler has been destroyed,
        // since its QPointer is then null.
        if (now - it->created > LifetimeMs || !it->entry.handler)
            it = entries_.erase(it);
        else
            ++it;
    }
}
