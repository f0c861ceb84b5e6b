/*
 * Uploads one local file to an http or https URL over a plain socket, writing the POST request by
 * hand and parsing the answer itself. start opens the file and the socket; sendHead writes the
 * headers once connected, sendMore keeps the socket fed from bytesWritten, and answerArrived and
 * connectionEnded read the status. Success, failure, stall and abort all end in done, which acts
 * only once, detaches the socket and calls finish; a move removes the local file only after a 2xx
 * answer to a fully queued body.
 */
#include "fileservices/copylocalremote.h"

#include "fileservices/fstransferfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcCopyLocalRemote, "CopyLocalRemote", QtWarningMsg)

const char CopyLocalRemote::ContentType[] = "application/x-tqfile-put";

namespace {

// A transfer that moves no byte for this long has stalled.
const int StallTimeoutMs = 60 * 1000;
// What is read from the disk at a time, and how much may wait in the socket.
const qint64 PieceBytes = 1024 * 1024;
const qint64 QueuedBytes = 4 * 1024 * 1024;

QString forLog(const QUrl &url)
{
    // Query, user info and fragment are left out of the log.
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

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
    if (socket_)
        socket_->abort();
    delete file_;
}

void CopyLocalRemote::start()
{
    // Fills size_, which becomes the Content-Length.
    const int fd = FSTransferFile::openRegularFile(localPath_, &size_);
    if (fd >= 0) {
        file_ = new QFile;
        // AutoCloseHandle makes the QFile close the descriptor; if opening fails, it is closed by
        // hand.
        if (!file_->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            delete file_;
            file_ = nullptr;
        }
    }
    if (!file_)
        return done(false, QStringLiteral("cannot read the file"));
    const bool tls = uploadUrl_.scheme() == QLatin1String("https");
    if (!tls && uploadUrl_.scheme() != QLatin1String("http"))
        return done(false, QStringLiteral("not an http URL"));

    // Restarted on every byte written or read, so it fires after 60 s without traffic, the
    // connection phase included.
    stallTimer_ = new QTimer(this);
    stallTimer_->setSingleShot(true);
    stallTimer_->setInterval(StallTimeoutMs);
    connect(stallTimer_, &QTimer::timeout, this,
            [this] { done(false, QStringLiteral("the server stopped answering")); });
    stallTimer_->start();

    qCDebug(lcCopyLocalRemote).noquote()
        << QStringLiteral("Starting %1 to %2").arg(fileName(), forLog(uploadUrl_));
    if (tls) {
        auto *socket = new QSslSocket(this);
        socket_ = socket;
        // A server certificate the user accepted for this account is good here too.
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this, socket](const QList<QSslError> &errors) {
                    // Every error must carry a certificate whose SHA-256 of its DER form is in
                    // acceptedCertificates_; a single other error leaves them all unignored and
                    // the handshake fails.
                    for (const QSslError &error : errors) {
                        const QByteArray digest = QCryptographicHash::hash(
                            error.certificate().toDer(), QCryptographicHash::Sha256);
                        if (error.certificate().isNull() || !acceptedCertificates_.contains(digest))
                            return;
                    }
                    socket->ignoreSslErrors(errors);
                });
        connect(socket, &QSslSocket::encrypted, this, &CopyLocalRemote::sendHead);
        socket->connectToHostEncrypted(uploadUrl_.host(), quint16(uploadUrl_.port(443)));
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QAbstractSocket::connected, this, &CopyLocalRemote::sendHead);
        socket_->connectToHost(uploadUrl_.host(), quint16(uploadUrl_.port(80)));
    }
    // written_ includes the headers, so progress subtracts them and stays at zero while they go;
    // with 200 header bytes, written_ 1 048 776 reports 1 048 576.
    connect(socket_, &QAbstractSocket::bytesWritten, this, [this](qint64 bytes) {
        stallTimer_->start();
        written_ += bytes;
        reportProgress(qMax<qint64>(0, written_ - headBytes_), size_);
        sendMore();
    });
    connect(socket_, &QAbstractSocket::readyRead, this, &CopyLocalRemote::answerArrived);
    connect(socket_, &QAbstractSocket::disconnected, this, &CopyLocalRemote::connectionEnded);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &CopyLocalRemote::connectionEnded);
}

void CopyLocalRemote::sendHead()
{
    // The account's cookies for this URL, as a browser would send them.
    QByteArray cookies;
    // Without a network manager or cookie jar no Cookie header is sent.
    if (QNetworkCookieJar *jar = network_ ? network_->cookieJar() : nullptr) {
        for (const QNetworkCookie &cookie : jar->cookiesForUrl(uploadUrl_)) {
            if (!cookies.isEmpty())
                cookies += "; ";
            cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
    }
    const bool defaultPort = uploadUrl_.port() < 0;
    QByteArray head = "POST " + uploadUrl_.path(QUrl::FullyEncoded).toLatin1() +
                      " HTTP/1.1\r\nHost: " + uploadUrl_.host(QUrl::FullyEncoded).toLatin1() +
                      (defaultPort ? QByteArray() : ':' + QByteArray::number(uploadUrl_.port())) +
                      "\r\nContent-Type: " + ContentType +
                      "\r\nContent-Length: " + QByteArray::number(size_) +
                      "\r\nConnection: close\r\n";
    if (!cookies.isEmpty())
        head += "Cookie: " + cookies + "\r\n";
    head += "\r\n";
    // A nonzero headBytes_ marks the head as sent; sendMore does nothing until then.
    headBytes_ = head.size();
    // queued_ counts header and file bytes handed to the socket; queued_ - headBytes_ is the file
    // part.
    queued_ = head.size();
    socket_->write(head);
    sendMore();
}

void CopyLocalRemote::sendMore()
{
    if (finished_ || !file_ || headBytes_ == 0)
        return;
    // The file goes out in large pieces while little waits in the socket.
    while (queued_ - headBytes_ < size_ && socket_->bytesToWrite() < QueuedBytes) {
        const QByteArray piece = file_->read(qMin(PieceBytes, size_ - (queued_ - headBytes_)));
        // An empty read before size_ bytes means the file shrank or failed to read.
        if (piece.isEmpty())
            return done(false, QStringLiteral("the file could not be read to its end"));
        queued_ += piece.size();
        socket_->write(piece);
    }
}

void CopyLocalRemote::answerArrived()
{
    stallTimer_->start();
    answer_ += socket_->readAll();
    if (answerBodyStart_ < 0) {
        const int end = answer_.indexOf("\r\n\r\n");
        if (end < 0) {
            // 64 KiB without the end of the headers is taken as a malformed answer.
            if (answer_.size() > 64 * 1024)
                done(false, QStringLiteral("a malformed answer"));
            return;
        }
        const QList<QByteArray> lines = answer_.left(end).split('\n');
        // The second word of the status line: "HTTP/1.1 201 Created" gives 201, and a missing one
        // gives 0.
        status_ = lines.value(0).split(' ').value(1).toInt();
        for (const QByteArray &line : lines) {
            const int colon = line.indexOf(':');
            // Matched in any case; a negative answerLength_ stands for an answer without a length.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                answerLength_ = line.mid(colon + 1).trimmed().toLongLong();
        }
        answerBodyStart_ = end + 4;
    }
    // The server's answer is whole: the upload is decided, whether or not the
    // server waited for the whole file.
    if (answerLength_ >= 0 && answer_.size() - answerBodyStart_ >= answerLength_)
        done(status_ >= 200 && status_ < 300 && queued_ - headBytes_ == size_,
             QStringLiteral("server replied %1").arg(status_));
}

void CopyLocalRemote::connectionEnded()
{
    if (finished_)
        return;
    // Bytes can still be unread when the socket closes, so they are parsed first.
    if (socket_->bytesAvailable() > 0)
        answerArrived();
    if (finished_)
        return;
    // Closed before a whole answer: only an answer without a length ends so.
    const bool answered = answerBodyStart_ >= 0 && answerLength_ < 0;
    done(answered && status_ >= 200 && status_ < 300 && queued_ - headBytes_ == size_,
         answered ? QStringLiteral("server replied %1").arg(status_) : socket_->errorString());
}

void CopyLocalRemote::abort()
{
    done(false, QStringLiteral("cancelled"));
}

void CopyLocalRemote::done(bool uploaded, const QString &why)
{
    if (finished_)
        return;
    finished_ = true;
    if (stallTimer_)
        stallTimer_->stop();
    if (socket_) {
        // Drops every connection from the socket to this, so the disconnect and error signals that
        // abort raises do not call back in.
        socket_->disconnect(this);
        socket_->abort();
    }
    if (file_)
        file_->close();
    bool outcome = uploaded;
    if (!uploaded) {
        qCWarning(lcCopyLocalRemote).noquote()
            << QStringLiteral("Upload of %1 failed: %2").arg(fileName(), why);
    } else if (move_) {
        // For a move, the outcome is whether the local file could be removed.
        outcome = QFile::remove(localPath_);
    }
    finish(outcome);
    qCDebug(lcCopyLocalRemote).noquote()
        << QStringLiteral("Finished %1 to %2").arg(fileName(), forLog(uploadUrl_));
}
