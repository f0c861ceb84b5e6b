#include "fileservices/copyworker.h"

#include "fileservices/copytransfer.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fstransferqueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslError>
#include <QThread>

Q_LOGGING_CATEGORY(lcCopyWorker, "CopyWorker", QtWarningMsg)

namespace {

// The account's cookies for the transfer's requests; what the server sets in
// answers stays with this transfer.
class TransferCookieJar : public QNetworkCookieJar
{
public:
    TransferCookieJar(const QList<QNetworkCookie> &cookies, QObject *parent)
        : QNetworkCookieJar(parent)
    {
        setAllCookies(cookies);
    }
};

} // namespace

CopyWorker::CopyWorker(const QString &source, const QStringList &names, const QString &destination,
                       bool move, QByteArray *result, const FSTransferAccess &access)
    : source_(source)
    , names_(names)
    , destination_(destination)
    , move_(move)
    , result_(result)
    , access_(access)
{
    names_.removeDuplicates();
}

CopyWorker::~CopyWorker() = default;

void CopyWorker::doWork()
{
    qCDebug(lcCopyWorker) << "doWork";
    qCDebug(lcCopyWorker).noquote() << source_;
    qCDebug(lcCopyWorker).noquote() << destination_;
    qCDebug(lcCopyWorker).noquote() << (move_ ? "true" : "false");
    if (result_)
        result_->clear();
    connect(FSTransferQueue::instance(), &FSTransferQueue::cancelRequested, this,
            &CopyWorker::cancel);

    // Every file counts as active before the first starts: a local copy ends
    // inside start(), and the transfer must not end with it.
    QList<CopyTransfer *> transfers;
    if (!FSTransferQueue::isCancelled()) {
        if (usesNetwork()) {
            network_ = new QNetworkAccessManager;
            network_->setCookieJar(new TransferCookieJar(access_.cookies(), network_));
            // An upload must not follow a redirect with its body, and a download
            // must not save a sign-in page: a redirect counts as a failure.
            network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        for (const QString &name : qAsConst(names_)) {
            progress_.insert(name, 0);
            results_.insert(name, false);
            if (!FSLocalDevice::isValidName(name))
                continue;
            CopyTransfer *transfer = createTransfer(name);
            active_.insert(name, transfer);
            connect(transfer, &CopyTransfer::finished, this, &CopyWorker::fileComplete);
            connect(transfer, &CopyTransfer::progress, this, &CopyWorker::fileProgress);
            transfers.append(transfer);
        }
    }
    if (transfers.isEmpty())
        return allDone();
    for (CopyTransfer *transfer : qAsConst(transfers)) {
        qCDebug(lcCopyWorker).noquote() << transfer->fileName();
        if (FSTransferQueue::isCancelled())
            transfer->abort();
        else
            transfer->start();
    }
}

void CopyWorker::fileProgress(QString name, int percentage)
{
    qCDebug(lcCopyWorker).noquote()
        << QStringLiteral("fileProgress(%1, %2)").arg(name).arg(percentage);
    progress_.insert(name, percentage);
    emit progressUpdated(progress_);
}

void CopyWorker::fileComplete(QString name, bool result)
{
    qCDebug(lcCopyWorker).noquote()
        << QStringLiteral("fileComplete(%1, %2)").arg(name, result ? "true" : "false");
    if (completesProgress()) {
        progress_.insert(name, 100);
        if (announcesCompletion())
            emit progressUpdated(progress_);
    }
    results_.insert(name, result);
    active_.remove(name);
    if (QObject *transfer = sender())
        transfer->deleteLater();
    if (active_.isEmpty())
        allDone();
}

void CopyWorker::cancel()
{
    const QList<CopyTransfer *> transfers = active_.values();
    for (CopyTransfer *transfer : transfers)
        transfer->abort();
}

void CopyWorker::allDone()
{
    if (result_)
        *result_ = FSFileUtilities::resultsToJson(results_);
    disconnect(FSTransferQueue::instance(), nullptr, this, nullptr);
    delete network_;
    network_ = nullptr;
    // The transfer window may not have seen this worker's start yet and will
    // connect to it then: the worker outlives its thread on the application's
    // thread, where the caller's deletion comes after that start.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    QThread::currentThread()->exit(0);
}

void CopyWorker::acceptKnownCertificates(QNetworkReply *reply, const QList<QByteArray> &accepted)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, accepted](const QList<QSslError> &errors) {
                         for (const QSslError &error : errors) {
                             const QByteArray digest = QCryptographicHash::hash(
                                 error.certificate().toDer(), QCryptographicHash::Sha256);
                             if (error.certificate().isNull() || !accepted.contains(digest))
                                 return;
                         }
                         reply->ignoreSslErrors(errors);
                     });
}

bool CopyWorker::succeeded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}
