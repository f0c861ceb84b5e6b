#pragma once

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// Serves the agent's local scheme for one profile: requests that a view's
// interceptor redirected there under a single-use token (CefLocalRequests). A
// request without a live token, with a token of another profile, or whose
// initiator is not the account's server is refused. The view's handler then
// answers it (file services, relayed responses).
class CefLocalSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit CefLocalSchemeHandler(QWebEngineProfile *profile);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QWebEngineProfile *profile_ = nullptr;
};
