#include "browser/cefworker.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcCefWorker, "CefWorker", QtWarningMsg)

namespace {

// Relayed requests belong to different accounts and carry their cookies
// themselves; the shared manager must not collect any.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QPointer<CefWorker> &current()
{
    static QPointer<CefWorker> worker;
    return worker;
}

} // namespace

CefWorker *CefWorker::instance()
{
    QPointer<CefWorker> &worker = current();
    if (!worker)
        worker = new CefWorker(QCoreApplication::instance());
    return worker;
}

CefWorker::CefWorker(QObject *parent) : QObject(parent)
{
    // File operations wait on the disk or on transfers of their own; a few may
    // run side by side without holding up the rest.
    pool_.setMaxThreadCount(4);

    networkThread_ = new QThread(this);
    networkThread_->setObjectName(QStringLiteral("CefWorker network"));
    networkContext_ = new QObject;
    networkContext_->moveToThread(networkThread_);
    // Objects of the network thread go with its event loop.
    connect(networkThread_, &QThread::finished, networkContext_, &QObject::deleteLater);
    networkThread_->start();
    qCDebug(lcCefWorker) << "CefWorker started";
}

CefWorker::~CefWorker()
{
    pool_.waitForDone();
    networkThread_->quit();
    networkThread_->wait();
    qCDebug(lcCefWorker) << "CefWorker stopped";
}

void CefWorker::runBlocking(std::function<void()> work)
{
    pool_.start(std::move(work));
}

void CefWorker::runOnNetwork(std::function<void()> call)
{
    QMetaObject::invokeMethod(networkContext_, std::move(call), Qt::QueuedConnection);
}

void CefWorker::runOnGui(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

QNetworkAccessManager *CefWorker::network()
{
    Q_ASSERT(QThread::currentThread() == networkThread_);
    if (!network_) {
        network_ = new QNetworkAccessManager(networkContext_);
        network_->setCookieJar(new NoCookieJar(network_));
        network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return network_;
}
