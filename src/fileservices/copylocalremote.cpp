#include "fileservices/copylocalremote.h"

#include "fileservices/copyworker.h"
#include "fileservices/fstransferfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcCopyLocalRemote, "CopyLocalRemote", QtWarningMsg)

const char CopyLocalRemote::ContentType[] = "application/x-tqfile-put";

namespace {

// A transfer that moves no byte for this long has stalled.
const int StallTimeoutMs = 60 * 1000;

} // namespace

CopyLocalRemote::CopyLocalRemote(const QString &localDir, const QString &fileName,
                                 const QUrl &uploadUrl, bool move, QNetworkAccessManager *network,
                                 const QList<QByteArray> &acceptedCertificates, QObject *parent)
    : CopyTransfer(fileName, parent)
    , localPath_(localDir.endsWith(QLatin1Char('/')) ? localDir + fileName
                                                     : localDir + QLatin1Char('/') + fileName)
    , uploadUrl_(uploadUrl)
    , move_(move)
    , network_(network)
    , acceptedCertificates_(acceptedCertificates)
{}

CopyLocalRemote::~CopyLocalRemote()
{
    if (reply_)
        reply_->abort();
    delete file_;
}

void CopyLocalRemote::start()
{
    const int fd = FSTransferFile::openRegularFile(localPath_);
    if (fd >= 0) {
        file_ = new QFile;
        if (!file_->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            delete file_;
            file_ = nullptr;
        }
    }
    if (!file_) {
        qCWarning(lcCopyLocalRemote).noquote()
            << QStringLiteral("Cannot read %1: not uploaded").arg(fileName());
        return finish(false);
    }
    QNetworkRequest request(uploadUrl_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(ContentType));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file_->size());
    request.setTransferTimeout(StallTimeoutMs);
    reply_ = network_->post(request, file_);
    CopyWorker::acceptKnownCertificates(reply_, acceptedCertificates_);
    connect(reply_, &QNetworkReply::uploadProgress, this, &CopyLocalRemote::uploadProgress);
    connect(reply_, &QNetworkReply::finished, this, &CopyLocalRemote::replyFinished);
    qCDebug(lcCopyLocalRemote).noquote()
        << QStringLiteral("Starting %1 to %2")
               .arg(fileName(), uploadUrl_.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

void CopyLocalRemote::abort()
{
    if (reply_)
        reply_->abort();
    else
        finish(false);
}

void CopyLocalRemote::uploadProgress(qint64 sent, qint64 total)
{
    qCDebug(lcCopyLocalRemote).noquote()
        << QStringLiteral("Progress %1 (%2 / %3)").arg(fileName()).arg(sent).arg(total);
    reportProgress(sent, total);
}

void CopyLocalRemote::replyFinished()
{
    QNetworkReply *reply = reply_;
    reply->disconnect(this);
    file_->close();
    bool outcome = CopyWorker::succeeded(reply);
    if (!outcome) {
        qCWarning(lcCopyLocalRemote).noquote()
            << QStringLiteral("Upload of %1 failed: %2").arg(fileName(), reply->errorString());
    } else if (move_) {
        outcome = QFile::remove(localPath_);
    }
    delete file_;
    file_ = nullptr;
    reply_ = nullptr;
    reply->deleteLater();
    finish(outcome);
    qCDebug(lcCopyLocalRemote).noquote()
        << QStringLiteral("Finished %1 to %2")
               .arg(fileName(), uploadUrl_.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}
