#include "filedownloader.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcFileDownloader, "FileDownloader", QtWarningMsg)

namespace {

const int defaultTransferTimeout = 30000;
int transferTimeout = defaultTransferTimeout;

// What log lines show of a URL: no user information, query or fragment, which
// may carry credentials or tokens.
QString loggable(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

FileDownloader::FileDownloader(const QUrl &url, const QString &targetPath, QObject *parent)
    : QObject(parent)
    , url_(url)
    , targetPath_(targetPath)
    , file_(nullptr)
    , network_(new QNetworkAccessManager(this))
    , started_(false)
    , bytesWritten_(0)
    , writeFailed_(false)
    , succeeded_(false)
{}

void FileDownloader::setTransferTimeoutForTesting(int milliseconds)
{
    transferTimeout = milliseconds > 0 ? milliseconds : defaultTransferTimeout;
}

void FileDownloader::start()
{
    if (started_)
        return;
    // The network access manager would also read local files, resources and
    // inline data; a download is only ever fetched from a web server.
    const QString scheme = url_.scheme();
    if (!url_.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcFileDownloader)
            << "Refusing to download" << loggable(url_) << "(only http and https)";
        emit error();
        return;
    }
    file_ = new QFile(targetPath_, this);
    if (targetPath_.isEmpty() || !file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFileDownloader) << "Cannot create" << targetPath_ << file_->errorString();
        emit error();
        return;
    }
    qCDebug(lcFileDownloader) << "Downloading" << loggable(url_) << "to" << targetPath_;
    QNetworkRequest request(url_);
    // Follow the server's redirects to the real file, but never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that accepts the connection and then says nothing would otherwise
    // keep the download, and the progress dialog, open forever.
    request.setTransferTimeout(transferTimeout);
    reply_ = network_->get(request);
    started_ = true;
    emit started();
    connect(reply_, &QNetworkReply::finished, this, &FileDownloader::downloadFinished);
    connect(reply_, &QIODevice::readyRead, this, &FileDownloader::downloadReadReady);
    connect(reply_, &QNetworkReply::downloadProgress, this, &FileDownloader::downloadProgress);
}

void FileDownloader::downloadReadReady()
{
    // An aborted reply (timeout, failed write) is closed and has nothing to read.
    if (!reply_ || !reply_->isOpen())
        return;
    const QByteArray bytes = reply_->readAll();
    if (writeFailed_)
        return;
    if (file_->write(bytes) == bytes.size()) {
        bytesWritten_ += bytes.size();
    } else {
        qCWarning(lcFileDownloader) << "Cannot write" << targetPath_ << file_->errorString();
        writeFailed_ = true;
        reply_->abort();
    }
}

void FileDownloader::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // A server that sends no length reports -1; both mean "size unknown".
    if (bytesTotal <= 0) {
        emit progress(0, 0);
        return;
    }
    emit progress(static_cast<int>(bytesReceived * 100 / bytesTotal), 100);
}

void FileDownloader::downloadFinished()
{
    if (!reply_)
        return;
    downloadReadReady();
    if (!file_->flush())
        writeFailed_ = true;
    // A connection that closes early can end without an error; the announced
    // length tells a cut-off file from a whole one (an encoded body is
    // measured before decoding, so it is left out).
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    const bool truncated = length.isValid() && !reply_->hasRawHeader("Content-Encoding") &&
                           bytesWritten_ < length.toLongLong();
    if (reply_->error() != QNetworkReply::NoError || writeFailed_ || truncated) {
        QString reason = reply_->errorString();
        if (truncated)
            reason = QStringLiteral("the body is incomplete");
        else if (reply_->error() == QNetworkReply::OperationCanceledError && !writeFailed_)
            reason = QStringLiteral("nothing received for %1 ms").arg(transferTimeout);
        qCWarning(lcFileDownloader) << "Download of" << loggable(url_) << "failed:" << reason;
        emit error();
    } else {
        succeeded_ = true;
    }
    reply_->deleteLater();
    reply_ = nullptr;
    file_->close();
    // A partial file is of no use to anyone.
    if (!succeeded_)
        file_->remove();
    emit finished();
}
