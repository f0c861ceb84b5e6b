#pragma once

#include "browser/cefrelaydevice.h"
#include "browser/sessionstatusfilter.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class CefWorker;
class FSContentFilter;
class QNetworkReply;

// One page request that the agent makes to the server on the page's behalf:
// the answer's body streams into a CefRelayDevice that the engine reads, passing
// through a response filter (which merges the local roots into the server's
// lists) and the session-status watch on the way. Used where the agent must see
// or rewrite a body, which the engine does not offer. Lives on the CefWorker's
// network thread for the length of one request; its callbacks run on the GUI thread.
class CefRelay : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QUrl url;
        QByteArray method = QByteArrayLiteral("GET");
        // The page's request headers to send along, with the account's cookies.
        QList<QPair<QByteArray, QByteArray>> headers;
        std::shared_ptr<FSContentFilter> filter;
        bool watchSessionStatus = false;
        // SHA-256 digests of server certificates the user accepted for the account.
        QList<QByteArray> acceptedCertificates;
        // How long the server may stay silent before the request fails.
        int timeoutMs = 30000;
    };

    struct Callbacks
    {
        // The answer's status and type are known (status 0: no answer at all).
        std::function<void(int status, const QByteArray &contentType)> started;
        // The body has ended (ok false: it broke off); locked is the watch's
        // verdict; cookies the server set on the way.
        std::function<void(bool ok, bool locked, const QList<QNetworkCookie> &cookies)> finished;
    };

    // Starts the request on the network thread; callable from the GUI thread.
    static void start(const Request &request, std::shared_ptr<CefRelayDevice::Pipe> pipe,
                      Callbacks callbacks);

    static void setTimeoutForTesting(int timeoutMs);
    static int timeoutMs();

private:
    CefRelay(CefWorker *worker, const Request &request, std::shared_ptr<CefRelayDevice::Pipe> pipe,
             Callbacks callbacks);
    void run();
    void readAvailable();
    void announce();
    void done();

    CefWorker *worker_ = nullptr;
    Request request_;
    std::shared_ptr<CefRelayDevice::Pipe> pipe_;
    Callbacks callbacks_;
    QPointer<QNetworkReply> reply_;
    bool announced_ = false;
    SessionStatusFilter statusWatch_;
};
