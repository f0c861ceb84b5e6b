#include "browser/cefrequestrules.h"

#include <QLocale>

const char CefRequestRules::LocalScheme[] = "tqlocal";
const char CefRequestRules::AgentScheme[] = "quillet";
const char CefRequestRules::FileServicesPrefix[] = "/tqFileServices/";
const char CefRequestRules::SessionStatusPath[] = "/secure/ajax/SecureAjaxModel/getSessionStatus";

namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

// The path, with a trailing "/" so that a prefix test stops at a segment.
QString directoryPath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool startsWith(const QString &path, const char *prefix)
{
    return path.startsWith(QLatin1String(prefix));
}

} // namespace

void CefRequestRules::setRoot(const QUrl &root)
{
    root_ = root;
    rootScheme_ = root.scheme().toLower();
    rootHost_ = root.host().toLower();
    rootPort_ = root.port(defaultPort(rootScheme_));
    rootPath_ = directoryPath(root);
}

bool CefRequestRules::isSameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

bool CefRequestRules::isUnderRoot(const QUrl &root, const QUrl &url)
{
    if (!isSameOrigin(root, url))
        return false;
    const QString rootPath = directoryPath(root);
    const QString path = url.path(QUrl::FullyEncoded);
    return path.startsWith(rootPath) || path + QLatin1Char('/') == rootPath;
}

QString CefRequestRules::forLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QByteArray CefRequestRules::acceptLanguage()
{
    static const QByteArray value = [] {
        const QString name = QLocale::system().name();
        const QString lang = name.section(QLatin1Char('_'), 0, 0);
        QString tag = name;
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        return QStringLiteral("%1,%2,en-US;q=0.8,en;q=0.7").arg(tag, lang).toLatin1();
    }();
    return value;
}

CefRequestRules::Decision CefRequestRules::evaluate(const Request &request, int sslStatus) const
{
    Decision decision;
    const QUrl &url = request.url;
    const QString scheme = url.scheme();

    // The agent's own answers come back through the interceptor: let them pass.
    if (scheme == QLatin1String(LocalScheme))
        return decision;

    if (scheme == QLatin1String(AgentScheme)) {
        // An agent link counts only on a page of the server, and only when that
        // page (not a frame of another origin inside it, nor one without an
        // origin of its own) asked for it. The address of the page itself is
        // decided before it gets here.
        decision.quilletLink =
            isUnderRoot(root_, request.mainFrameUrl) && isSameOrigin(request.initiator, root_);
        decision.action = Action::Block;
        return decision;
    }

    if (hasAccount_ && scheme.compare(rootScheme_, Qt::CaseInsensitive) == 0 &&
        url.host().compare(rootHost_, Qt::CaseInsensitive) == 0 &&
        url.port(defaultPort(rootScheme_)) == rootPort_) {
        const QString encodedPath = url.path(QUrl::FullyEncoded);
        if (encodedPath.startsWith(rootPath_) || encodedPath + QLatin1Char('/') == rootPath_) {
            // Escapes are decoded, so that a spelling the server would decode
            // to the same path is matched too.
            const QString path = url.path(QUrl::FullyDecoded);
            if (startsWith(path, "/secure/ajax/SecureAjaxModel/setSSO") ||
                startsWith(path, "/secure/ajax/SecureAjaxModel/removeSSO")) {
                decision.ssoRefresh = true;
            } else if (startsWith(path, "/corvaneAuth") || startsWith(path, "/CorvaneAuth")) {
                decision.webSignIn = true;
                decision.action = Action::Block;
                return decision;
            } else if (startsWith(path, FileServicesPrefix) && !request.isDocument &&
                       isSameOrigin(request.initiator, root_)) {
                // Only the server's own pages reach the local files.
                decision.action = Action::Redirect;
                decision.local = Local::FileServices;
                return decision;
            } else {
                decision.checkPath = true;
                if (startsWith(path, SessionStatusPath) && !request.isDocument &&
                    request.method == "GET" && isSameOrigin(request.initiator, root_)) {
                    decision.action = Action::Redirect;
                    decision.local = Local::SessionStatus;
                }
            }
        }
    }

    if (sslStatus == 2 && scheme == QLatin1String("http"))
        decision.insecureResource = true;
    return decision;
}
