/*
 * Sets the agent's Accept-Language on every request of one page. It blocks the local scheme's
 * failure addresses before any rule runs, and hands all other requests to the view's handler while
 * that handler exists. Once the handler is gone, only agent-scheme requests are blocked.
 */
#include "browser/cefrequestinterceptor.h"

#include "browser/cefhandler.h"
#include "browser/ceflocalschemehandler.h"
#include "browser/cefpage.h"
#include "browser/cefrequestrules.h"

CefRequestInterceptor::CefRequestInterceptor(CefHandler *handler, CefPage *page)
    : QWebEngineUrlRequestInterceptor(page), handler_(handler), page_(page)
{}

void CefRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    info.setHttpHeader(QByteArrayLiteral("Accept-Language"), CefRequestRules::acceptLanguage());
    // Failure addresses are blocked even when a handler is present.
    if (CefLocalSchemeHandler::isFailureUrl(info.requestUrl())) {
        info.block(true);
        return;
    }
    if (handler_) {
        handler_->requestIntercepted(page_, info);
        return;
    }
    // Without a handler no agent link does anything.
    if (info.requestUrl().scheme() == QLatin1String(CefRequestRules::AgentScheme))
        info.block(true);
}
