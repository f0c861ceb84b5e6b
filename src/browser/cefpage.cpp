/*
 * Routes the engine's page callbacks to the view's CefHandler while that handler exists, and falls
 * back to fixed answers once it is gone. Navigations are decided by the handler. Popups are
 * created by it, and certificate errors are judged by it. A prompt() whose message begins with
 * BridgeMarker goes to the handler's bridge without showing a dialog, while every other prompt
 * keeps the engine's behaviour. Console messages are only logged at debug level.
 */
#include "browser/cefpage.h"

#include "browser/cefhandler.h"
#include "browser/cefrequestrules.h"
#include "platform/logging.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCefPage, "CefPage", QtWarningMsg)

const char CefPage::BridgeMarker[] = "\x01orvix-agent:";

CefPage::CefPage(QWebEngineProfile *profile, CefHandler *handler, CefPage *opener, QObject *parent)
    : QWebEnginePage(profile, parent), handler_(handler), opener_(opener), popup_(opener != nullptr)
{}

bool CefPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (handler_)
        return handler_->navigationRequested(this, url, type, isMainFrame);
    // Without a handler, a URL with the agent's scheme is refused and every other navigation
    // proceeds.
    return url.scheme() != QLatin1String(CefRequestRules::AgentScheme);
}

QWebEnginePage *CefPage::createWindow(WebWindowType type)
{
    // The window type is ignored, so every kind of new window becomes the handler's popup page, or
    // none once the handler is gone.
    Q_UNUSED(type)
    return handler_ ? handler_->createPopup(this) : nullptr;
}

bool CefPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                               const QString &defaultValue, QString *result)
{
    const QLatin1String marker(BridgeMarker);
    // The handler receives only the text after the marker, along with the prompt's default value.
    if (!msg.startsWith(marker))
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    // A call into the agent is answered here and never shows a dialog.
    result->clear();
    if (handler_)
        handler_->bridgeCall(securityOrigin, msg.mid(marker.size()), defaultValue, result);
    // True reports the prompt as answered, so the script sees an empty result when there is no
    // handler.
    return true;
}

bool CefPage::certificateError(const QWebEngineCertificateError &error)
{
    // With no handler, every certificate error is rejected.
    return handler_ && handler_->certificateError(this, error);
}

void CefPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                       int lineNumber, const QString &sourceID)
{
    // The page's messages and its address may carry a query's secrets.
    qCDebug(lcCefPage).noquote() << QStringLiteral("js(%1) %2:%3: %4")
                                        .arg(int(level))
                                        .arg(Logging::forLog(sourceID))
                                        .arg(lineNumber)
                                        .arg(Logging::withoutQueries(message));
}
