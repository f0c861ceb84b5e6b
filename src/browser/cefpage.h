#pragma once

#include <QPointer>
#include <QWebEnginePage>

class CefHandler;

// The page of a browser view, and of the popups it opens: hands navigations,
// new windows, the agent's script calls and certificate errors to the view's
// handler. A page whose handler is gone refuses agent links and untrusted
// certificates and opens no popups.
class CefPage : public QWebEnginePage
{
    Q_OBJECT

public:
    CefPage(QWebEngineProfile *profile, CefHandler *handler, CefPage *opener, QObject *parent);

    CefHandler *handler() const { return handler_; }
    // The page that opened this popup; null for a view's own page.
    CefPage *opener() const { return opener_; }
    bool isPopup() const { return popup_; }

    // A popup decides once, on its first real navigation, whether it is a
    // command for the agent or a window to show.
    bool isPopupDecided() const { return popupDecided_; }
    void setPopupDecided() { popupDecided_ = true; }
    // A popup whose first navigation is an agent link or an XML command: its
    // request decides, on who asked for it, whether the agent acts; the popup
    // never shows.
    bool isCommandPopup() const { return commandPopup_; }
    void setCommandPopup() { commandPopup_ = true; }

    // The text a page's prompt() starts with when it calls the agent.
    static const char BridgeMarker[];

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    bool certificateError(const QWebEngineCertificateError &error) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    QPointer<CefHandler> handler_;
    QPointer<CefPage> opener_;
    bool popup_ = false;
    bool popupDecided_ = false;
    bool commandPopup_ = false;
};
