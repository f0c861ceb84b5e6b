#pragma once

#include <QWebEngineUrlSchemeHandler>

// Serves "app://images/..." from the application's image table: status 200
// always, an empty body for an image that is not registered. The images are
// the agent's own artwork, shown on the pages it makes and on server pages.
class CefAppSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The bytes of an "app://images/" URL (empty when unknown); any thread.
    static QByteArray imageData(const QString &url);

    static const char Scheme[];
};
