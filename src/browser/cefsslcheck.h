#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

class CefWorker;
class QSslSocket;

// The TLS check behind a view's SSL status: a separate connection to the page's
// server, whose handshake tells whether the server's certificate is good and
// which it is. The engine does not report the certificate of a page. Runs on
// the CefWorker's network thread; the answer comes back on the GUI thread.
class CefSslCheck : public QObject
{
    Q_OBJECT

public:
    // ok: the handshake succeeded with a certificate the system trusts, or
    // with one of the accepted ones (SHA-256 digests of their DER form).
    using Answer = std::function<void(bool ok, const QSslCertificate &certificate)>;

    static void start(const QString &host, int port, const QList<QByteArray> &accepted,
                      Answer answer);

    static const int TimeoutMs = 30000;

private:
    CefSslCheck(CefWorker *worker, const QString &host, int port, const QList<QByteArray> &accepted,
                Answer answer);
    void run();
    void finish(bool ok);

    CefWorker *worker_ = nullptr;
    QString host_;
    int port_ = 443;
    QList<QByteArray> accepted_;
    Answer answer_;
    QSslSocket *socket_ = nullptr;
    bool finished_ = false;
};
