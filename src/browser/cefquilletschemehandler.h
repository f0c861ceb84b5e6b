#pragma once

#include <QWebEngineUrlSchemeHandler>

// The agent's link scheme: its links are commands for the agent, taken by the
// view's handler before they load; anything that still reaches the scheme fails.
class CefQuilletSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override;
};
