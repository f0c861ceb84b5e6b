/*
 * upload() opens the file, hashes it with the salt from salt(), wraps it as the single "file" form
 * part and posts it, then connects the reply's signals. Ownership forms a chain: file to multipart
 * to reply, and replyFinished deletes the reply, so one finished exchange frees all three. Among
 * the reply slots only replyFinished emits done(); the others just log.
 */
#include "app/dumpfileuploader.h"

#include "platform/md5helper.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcDumpFileUploader, "DumpFileUploader", QtWarningMsg)

namespace {

const quint32 SaltLow = 0x7652ab19;
const quint32 SaltHigh = 0x31c4e05d;
const int TransferTimeoutMs = 30000;

} // namespace

QByteArray DumpFileUploader::salt()
{
    QByteArray bytes;
    // Each constant is split lowest byte first: 0x11223344 adds the bytes 0x44, 0x33, 0x22, 0x11,
    // and SaltLow comes before SaltHigh, giving 8 bytes.
    for (const quint32 part : {SaltLow, SaltHigh}) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((part >> (8 * i)) & 0xff));
    }
    return bytes;
}

DumpFileUploader::DumpFileUploader(const QString &path, const QString &fileName,
                                   const QUrl &endpoint, QObject *parent)
    : QObject(parent)
    , path_(path)
    , fileName_(fileName)
    , endpoint_(endpoint)
    , net_(new QNetworkAccessManager(this))
{}

void DumpFileUploader::upload()
{
    auto *file = new QFile(path_);
    // done() is emitted here inside upload(), before it returns, so callers must connect to it
    // before calling upload().
    if (!file->open(QIODevice::ReadOnly)) {
        qCDebug(lcDumpFileUploader).noquote() << QStringLiteral("Cannot open %1").arg(path_);
        delete file;
        emit done();
        return;
    }
    const QByteArray saltBytes = salt();
    // The hash is taken from the path before the opened file starts streaming the body.
    const QString hash = MD5Helper::fileHash(path_, saltBytes.constData(), saltBytes.size());

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName_));
    // The body streams from the file; the multipart object owns it.
    part.setBodyDevice(file);
    file->setParent(multiPart);
    multiPart->append(part);

    QNetworkRequest request(endpoint_);
    request.setRawHeader("productcode", "5");
    request.setRawHeader("tessaline-log-hash", hash.toLatin1());
    // When nothing moves for 30 s the reply is aborted, which still ends in finished and so in
    // done().
    request.setTransferTimeout(TransferTimeoutMs);
    reply_ = net_->post(request, multiPart);
    // Makes the multipart object, and with it the file, die together with the reply.
    multiPart->setParent(reply_);

    connect(reply_, &QNetworkReply::finished, this, &DumpFileUploader::replyFinished);
    connect(reply_, &QNetworkReply::errorOccurred, this, &DumpFileUploader::replyError);
    connect(reply_, &QNetworkReply::uploadProgress, this, &DumpFileUploader::replyUploadProgress);
    connect(reply_, &QIODevice::bytesWritten, this, &DumpFileUploader::replyBytesWritten);
    connect(reply_, &QNetworkReply::sslErrors, this, &DumpFileUploader::replySslErrors);
    connect(reply_, &QIODevice::readyRead, this, &DumpFileUploader::replyReadyRead);
}

void DumpFileUploader::replyFinished()
{
    qCDebug(lcDumpFileUploader) << "Upload finished";
    // The reply is released and reply_ cleared, so no later slot uses a freed reply.
    reply_->deleteLater();
    reply_ = nullptr;
    emit done();
}

void DumpFileUploader::replyError(QNetworkReply::NetworkError code)
{
    qCDebug(lcDumpFileUploader) << "Upload error" << code;
}

void DumpFileUploader::replyUploadProgress(qint64 sent, qint64 total)
{
    qCDebug(lcDumpFileUploader) << "Uploaded" << sent << "of" << total;
}

void DumpFileUploader::replyBytesWritten(qint64 bytes)
{
    qCDebug(lcDumpFileUploader) << "Written" << bytes;
}

void DumpFileUploader::replySslErrors(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        qCDebug(lcDumpFileUploader) << "TLS error" << error.errorString();
}

void DumpFileUploader::replyReadyRead()
{
    // Only the first 4096 bytes of what arrived are logged, so a large answer does not flood the
    // log.
    qCDebug(lcDumpFileUploader).noquote()
        << QStringLiteral("****************\n%1\n****************")
               .arg(QString::fromUtf8(reply_->readAll().left(4096)));
}
