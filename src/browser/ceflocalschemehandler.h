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

    // Fails a job after requestStarted() has returned, or one that a page's
    // interceptor redirected here. The engine (5.15) leaves a fetch() waiting
    // forever for such a job when it fails; redirected once more to a failure
    // URL, which the interceptor blocks (isFailureUrl()), it ends properly.
    static void failLater(QWebEngineUrlRequestJob *job, int error);
    static bool isFailureUrl(const QUrl &url);

private:
    QWebEngineProfile *profile_ = nullptr;
};
