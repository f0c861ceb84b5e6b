/*
 * Answers requests on the agent's local scheme. requestStarted() first ends a failure URL built by
 * failLater() with the error it carries. Otherwise it takes the request's token from
 * CefLocalRequests, checks the view, profile, initiator and method, and passes the job to the
 * view's CefHandler. Every refusal goes through failLater().
 */
#include "browser/ceflocalschemehandler.h"

#include "browser/cefhandler.h"
#include "browser/ceflocalrequests.h"
#include "browser/cefrequestrules.h"

#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

Q_LOGGING_CATEGORY(lcCefLocalSchemeHandler, "CefLocalSchemeHandler", QtWarningMsg)

namespace {

const char failurePrefix[] = "failure-";

} // namespace

void CefLocalSchemeHandler::failLater(QWebEngineUrlRequestJob *job, int error)
{
    if (!job)
        return;
    QUrl url;
    url.setScheme(QLatin1String(CefRequestRules::LocalScheme));
    // The error rides in the path, e.g. error 5 becomes "failure-5", which requestStarted()
    // decodes.
    url.setPath(QLatin1String(failurePrefix) + QString::number(error));
    job->redirect(url);
}

bool CefLocalSchemeHandler::isFailureUrl(const QUrl &url)
{
    return url.scheme() == QLatin1String(CefRequestRules::LocalScheme) &&
           url.path().startsWith(QLatin1String(failurePrefix));
}

CefLocalSchemeHandler::CefLocalSchemeHandler(QWebEngineProfile *profile)
    : QWebEngineUrlSchemeHandler(profile), profile_(profile)
{}

void CefLocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QString path = job->requestUrl().path();
    if (path.startsWith(QLatin1String(failurePrefix))) {
        // sizeof counts the terminating NUL, so subtracting one skips exactly the prefix:
        // "failure-5" gives "5" and thus 5, while a non-number gives 0.
        const int error = path.mid(int(sizeof(failurePrefix)) - 1).toInt();
        // Codes outside 1..RequestFailed, including the 0 of an unreadable number, fall back to
        // RequestFailed.
        job->fail(error > 0 && error <= QWebEngineUrlRequestJob::RequestFailed
                      ? QWebEngineUrlRequestJob::Error(error)
                      : QWebEngineUrlRequestJob::RequestFailed);
        return;
    }

    CefLocalRequests::Entry entry;
    // take() removes the token even when a check below refuses the request, so a refused token
    // cannot be retried.
    if (!CefLocalRequests::instance().take(job->requestUrl(), &entry)) {
        qCWarning(lcCefLocalSchemeHandler).noquote()
            << QStringLiteral("Refused a local request without a live token (from %1)")
                   .arg(job->initiator().toString());
        failLater(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The view's handler was destroyed after its token was issued.
    if (!entry.handler) {
        qCDebug(lcCefLocalSchemeHandler) << "Local request of a closed view dropped";
        failLater(job, QWebEngineUrlRequestJob::RequestAborted);
        return;
    }
    if (entry.profile != profile_) {
        qCWarning(lcCefLocalSchemeHandler) << "Refused a local request of another profile";
        failLater(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The initiator must be the server origin recorded when the token was issued, and the method
    // must match, so a token issued for one method cannot serve another.
    if (!CefRequestRules::isSameOrigin(job->initiator(), entry.origin) ||
        job->requestMethod() != entry.method) {
        qCWarning(lcCefLocalSchemeHandler).noquote()
            << QStringLiteral("Refused a local request from %1").arg(job->initiator().toString());
        failLater(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    entry.handler->serveLocalRequest(job, entry);
}
