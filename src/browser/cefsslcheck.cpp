/*
 * Opens a TLS connection to host and port on the network thread to learn whether the server is
 * reachable securely. It posts the verdict and the server's certificate to the GUI thread.
 * Certificate errors are ignored only when the peer certificate's SHA-256 digest is among the
 * accepted ones. Encryption, a socket error, a disconnect or the TimeoutMs timer each call
 * finish(), and its flag lets only the first of them report; finish() then aborts the socket and
 * deletes the check.
 */
#include "browser/cefsslcheck.h"

#include "browser/cefworker.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCefSslCheck, "CefSslCheck", QtWarningMsg)

void CefSslCheck::start(const QString &host, int port, const QList<QByteArray> &accepted,
                        Answer answer)
{
    CefWorker *worker = CefWorker::instance();
    worker->runOnNetwork([worker, host, port, accepted, answer] {
        auto *check = new CefSslCheck(worker, host, port, accepted, answer);
        check->run();
    });
}

CefSslCheck::CefSslCheck(CefWorker *worker, const QString &host, int port,
                         const QList<QByteArray> &accepted, Answer answer)
    : QObject(worker->networkContext())
    , worker_(worker)
    , host_(host)
    , port_(port)
    , accepted_(accepted)
    , answer_(std::move(answer))
{}

void CefSslCheck::run()
{
    socket_ = new QSslSocket(this);
    connect(socket_, &QSslSocket::encrypted, this, [this] { finish(true); });
    connect(socket_, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) {
                const QSslCertificate peer = socket_->peerCertificate();
                const QByteArray digest =
                    QCryptographicHash::hash(peer.toDer(), QCryptographicHash::Sha256);
                // Only the peer certificate is compared, not the certificate attached to each
                // error.
                if (!peer.isNull() && accepted_.contains(digest))
                    socket_->ignoreSslErrors(errors);
            });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { finish(false); });
    // A disconnect before encryption counts as a failure.
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { finish(false); });
    QTimer::singleShot(TimeoutMs, this, [this] { finish(false); });
    socket_->connectToHostEncrypted(host_, quint16(port_), QIODevice::ReadWrite,
                                    QAbstractSocket::AnyIPProtocol);
}

void CefSslCheck::finish(bool ok)
{
    if (finished_)
        return;
    finished_ = true;
    // The certificate is passed only on success; a failure reports a null certificate.
    const QSslCertificate certificate = ok ? socket_->peerCertificate() : QSslCertificate();
    qCDebug(lcCefSslCheck).noquote() << QStringLiteral("%1:%2 %3")
                                            .arg(host_)
                                            .arg(port_)
                                            .arg(QLatin1String(ok ? "secure" : "failed"));
    // Copied so the posted lambda does not reach into this object after deleteLater.
    Answer answer = answer_;
    worker_->runOnGui([answer, ok, certificate] { answer(ok, certificate); });
    // finished_ is already set, so any error or disconnect signal raised by the abort returns
    // early.
    socket_->abort();
    deleteLater();
}
