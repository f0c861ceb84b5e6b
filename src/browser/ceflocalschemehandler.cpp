#include "browser/ceflocalschemehandler.h"

#include "browser/cefhandler.h"
#include "browser/ceflocalrequests.h"
#include "browser/cefrequestrules.h"

#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

Q_LOGGING_CATEGORY(lcCefLocalSchemeHandler, "CefLocalSchemeHandler", QtWarningMsg)

CefLocalSchemeHandler::CefLocalSchemeHandler(QWebEngineProfile *profile)
    : QWebEngineUrlSchemeHandler(profile), profile_(profile)
{}

void CefLocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    CefLocalRequests::Entry entry;
    if (!CefLocalRequests::instance().take(job->requestUrl(), &entry)) {
        qCWarning(lcCefLocalSchemeHandler).noquote()
            << QStringLiteral("Refused a local request without a live token (from %1)")
                   .arg(job->initiator().toString());
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (entry.profile != profile_ || !entry.handler) {
        qCWarning(lcCefLocalSchemeHandler) << "Refused a local request of another view";
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (!CefRequestRules::isSameOrigin(job->initiator(), entry.origin) ||
        job->requestMethod() != entry.method) {
        qCWarning(lcCefLocalSchemeHandler).noquote()
            << QStringLiteral("Refused a local request from %1").arg(job->initiator().toString());
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    entry.handler->serveLocalRequest(job, entry);
}
