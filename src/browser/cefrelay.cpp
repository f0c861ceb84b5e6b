/*
 * Carries one page request to the server on CefWorker's network thread and streams the answer into
 * a relay pipe. start() posts the construction and run() to that thread. The relay is parented to
 * the network context and deletes itself either in done() or right away in run() when the pipe is
 * already abandoned. Each body chunk is written unchanged to the session-status watch when asked,
 * and to the pipe, passing through the response filter when one is set. The started callback fires
 * at most once with the status and type, and finished fires once at the end; both are posted to
 * the GUI thread.
 */
#include "browser/cefrelay.h"

#include "browser/cefrequestrules.h"
#include "browser/cefworker.h"
#include "fileservices/fscontentfilter.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>

#include <atomic>

Q_LOGGING_CATEGORY(lcCefRelay, "CefRelay", QtWarningMsg)

namespace {

const int DefaultTimeoutMs = 30000;
// Atomic, so the testing setter and timeoutMs() can run on different threads without a data race.
std::atomic<int> relayTimeoutMs{DefaultTimeoutMs};

} // namespace

void CefRelay::setTimeoutForTesting(int timeoutMs)
{
    // Zero or a negative value restores the 30000 ms default.
    relayTimeoutMs = timeoutMs > 0 ? timeoutMs : DefaultTimeoutMs;
}

int CefRelay::timeoutMs()
{
    return relayTimeoutMs;
}

void CefRelay::start(const Request &request, std::shared_ptr<CefRelayDevice::Pipe> pipe,
                     Callbacks callbacks)
{
    CefWorker *worker = CefWorker::instance();
    // The lambda holds copies of the request, pipe and callbacks, so the caller's objects may go
    // away as soon as start() returns.
    worker->runOnNetwork([worker, request, pipe, callbacks] {
        auto *relay = new CefRelay(worker, request, pipe, callbacks);
        relay->run();
    });
}

CefRelay::CefRelay(CefWorker *worker, const Request &request,
                   std::shared_ptr<CefRelayDevice::Pipe> pipe, Callbacks callbacks)
    : QObject(worker->networkContext())
    , worker_(worker)
    , request_(request)
    , pipe_(std::move(pipe))
    , callbacks_(std::move(callbacks))
{}

void CefRelay::run()
{
    qCDebug(lcCefRelay).noquote() << QStringLiteral("%1 %2").arg(
        QString::fromLatin1(request_.method), CefRequestRules::forLog(request_.url));
    // When the page dropped the body before the request was sent, nothing goes to the network.
    if (pipe_->abandoned()) {
        deleteLater();
        return;
    }
    QNetworkRequest request(request_.url);
    for (const auto &header : qAsConst(request_.headers))
        request.setRawHeader(header.first, header.second);
    request.setTransferTimeout(request_.timeoutMs);
    // The request carries the account's cookies as a header: it must not
    // follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkAccessManager *network = worker_->network();
    // Any other method is sent as a custom verb with no body.
    reply_ = request_.method == "GET" ? network->get(request)
                                      : network->sendCustomRequest(request, request_.method);
    // A server certificate the user accepted for this account is good here too.
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        // The errors are ignored only when every error has a non-null certificate whose SHA-256
        // digest is in acceptedCertificates; a single unknown certificate keeps them all, and the
        // reply fails.
        for (const QSslError &error : errors) {
            const QByteArray digest =
                QCryptographicHash::hash(error.certificate().toDer(), QCryptographicHash::Sha256);
            if (error.certificate().isNull() || !request_.acceptedCertificates.contains(digest))
                return;
        }
        reply_->ignoreSslErrors(errors);
    });
    connect(reply_, &QNetworkReply::readyRead, this, &CefRelay::readAvailable);
    connect(reply_, &QNetworkReply::finished, this, &CefRelay::done);
}

void CefRelay::announce()
{
    // Status and type are read from the first data or the end, so started fires at most once.
    if (announced_)
        return;
    announced_ = true;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray type = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The callback is copied so the posted lambda never touches this relay, which may already be
    // deleted when the GUI thread runs it.
    auto started = callbacks_.started;
    worker_->runOnGui([started, status, type] {
        if (started)
            started(status, type);
    });
}

void CefRelay::readAvailable()
{
    // reply_ is a QPointer and becomes null once the reply is destroyed.
    if (!reply_ || !reply_->isOpen())
        return;
    // Aborting makes the reply finish with an error, so done() fails the pipe and reports
    // finished(false).
    if (pipe_->abandoned()) {
        // The page no longer waits for this body.
        reply_->abort();
        return;
    }
    announce();
    const QByteArray chunk = reply_->readAll();
    // The watch sees the server's bytes before the filter rewrites them.
    if (request_.watchSessionStatus)
        statusWatch_.write(chunk);
    pipe_->write(request_.filter ? request_.filter->write(chunk) : chunk);
}

void CefRelay::done()
{
    if (!reply_)
        return;
    const bool ok = reply_->error() == QNetworkReply::NoError;
    if (!ok)
        qCDebug(lcCefRelay).noquote() << QStringLiteral("%1 failed: %2")
                                             .arg(CefRequestRules::forLog(request_.url))
                                             .arg(int(reply_->error()));
    // Status 0 means no HTTP answer came at all, so started receives (0, empty type) and the later
    // announce() is skipped.
    if (!announced_ && !ok &&
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        // No answer at all (refused, timed out, aborted).
        announced_ = true;
        auto started = callbacks_.started;
        worker_->runOnGui([started] {
            if (started)
                started(0, QByteArray());
        });
    }
    // An answer with an empty body still reports its status before finished.
    if (!reply_->bytesAvailable() && !announced_)
        announce();
    // Delivers whatever arrived after the last readyRead.
    readAvailable();
    // The filter's finish() flushes anything it held back; on failure it is not called.
    if (ok && request_.filter)
        pipe_->write(request_.filter->finish());
    if (ok)
        pipe_->finish();
    else
        pipe_->fail();

    // The locked verdict is false whenever no watch was asked for.
    const bool locked = request_.watchSessionStatus && statusWatch_.isLocked();
    const QList<QNetworkCookie> cookies =
        reply_->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    auto finished = callbacks_.finished;
    worker_->runOnGui([finished, ok, locked, cookies] {
        if (finished)
            finished(ok, locked, cookies);
    });
    reply_->deleteLater();
    deleteLater();
}
