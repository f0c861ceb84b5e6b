#pragma once

#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>

class CefHandler;
class CefPage;

// Every resource request of one page passes here, on the GUI thread: it gets
// the agent's "Accept-Language" and is given to the view's handler for the
// request rules. Owned by the page, so it lives as long as the page's requests.
class CefRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    CefRequestInterceptor(CefHandler *handler, CefPage *page);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QPointer<CefHandler> handler_;
    CefPage *page_ = nullptr;
};
