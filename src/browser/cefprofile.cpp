/*
 * Prepares a web engine profile for the agent's views, doing the work only once per profile
 * because a dynamic property marks it as done. It installs a scheme handler for the local, agent
 * and app schemes, but only where that scheme has none yet. It copies the default profile's user
 * agent. It sends each download to the handler of the CefPage that started it, and cancels the
 * download when there is none.
 */
#include "browser/cefprofile.h"

#include "browser/cefappschemehandler.h"
#include "browser/cefhandler.h"
#include "browser/ceflocalschemehandler.h"
#include "browser/cefpage.h"
#include "browser/cefquilletschemehandler.h"
#include "browser/cefrequestrules.h"

#include <QLoggingCategory>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

Q_LOGGING_CATEGORY(lcCefProfile, "CefProfile", QtWarningMsg)

namespace {

const char preparedProperty[] = "orvixPrepared";

} // namespace

void CefProfile::prepare(QWebEngineProfile *profile)
{
    // A null profile, or one already marked, returns at once, so repeated calls add no second
    // download connection.
    if (!profile || profile->property(preparedProperty).toBool())
        return;
    profile->setProperty(preparedProperty, true);

    const QByteArray local(CefRequestRules::LocalScheme);
    const QByteArray agent(CefRequestRules::AgentScheme);
    const QByteArray app(CefAppSchemeHandler::Scheme);
    // A handler already installed for a scheme on this profile is left in place.
    if (!profile->urlSchemeHandler(local))
        profile->installUrlSchemeHandler(local, new CefLocalSchemeHandler(profile));
    if (!profile->urlSchemeHandler(agent))
        profile->installUrlSchemeHandler(agent, new CefQuilletSchemeHandler(profile));
    if (!profile->urlSchemeHandler(app))
        profile->installUrlSchemeHandler(app, new CefAppSchemeHandler(profile));

    // The application sets the agent's user agent on the default profile.
    QWebEngineProfile *defaults = QWebEngineProfile::defaultProfile();
    // The default profile is skipped because it is the source of the value.
    if (profile != defaults)
        profile->setHttpUserAgent(defaults->httpUserAgent());

    // The profile is the connection's context, so the lambda is dropped together with the profile.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadItem *item) {
                         // The page is null when it is not a CefPage, and the handler is null once
                         // the view's handler is destroyed.
                         auto *page = qobject_cast<CefPage *>(item->page());
                         CefHandler *handler = page ? page->handler() : nullptr;
                         if (handler) {
                             handler->downloadRequested(item);
                             return;
                         }
                         qCDebug(lcCefProfile) << "Download without a view refused";
                         // A download with no handler to take it is cancelled rather than left
                         // pending.
                         item->cancel();
                     });
}
