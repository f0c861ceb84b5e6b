#pragma once

#include "fileservices/fstransferaccess.h"
#include "support/devserverprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslError>
#include <QTemporaryDir>
#include <QTimer>

// A reference server whose user "demo" (password "demo") has the store "home"
// in a temporary folder, signed in: access() carries the session cookie as the
// account would give it to a transfer.
class TransferServer
{
public:
    // With tls, over https with a self-signed certificate, whose digest
    // access() carries as the user's accepted one.
    bool start(bool tls = false)
    {
        const QByteArray fixture = R"({"sessionCookieName":"TestSession","users":[
            {"cn":"demo","password":"demo","displayName":"Demo","stores":[
                {"id":"home","name":"Home","folder":"home"}]}]})";
        QFile file(dir_.filePath(QStringLiteral("fixture.json")));
        if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("home/docs")) ||
            !file.open(QIODevice::WriteOnly) || file.write(fixture) != fixture.size())
            return false;
        file.close();
        const QString certificate = dir_.filePath(QStringLiteral("certificate.pem"));
        if (!server_.start(file.fileName(),
                           tls ? QStringList{QStringLiteral("--tls"), QStringLiteral("--cert-out"),
                                             certificate}
                               : QStringList()))
            return false;
        QList<QByteArray> accepted;
        if (tls) {
            const QList<QSslCertificate> pem = QSslCertificate::fromPath(certificate);
            if (pem.isEmpty())
                return false;
            accepted.append(
                QCryptographicHash::hash(pem.constFirst().toDer(), QCryptographicHash::Sha256));
        }
        const QByteArray answer = send("POST", QStringLiteral("tqCloudAgent/do/authenticate"),
                                       "cn=demo&%5Bpassword%5D=demo");
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("<sessionid>([^<]+)</sessionid>"))
                .match(QString::fromUtf8(answer));
        if (!id.hasMatch())
            return false;
        QNetworkCookie cookie("TestSession", id.captured(1).toUtf8());
        cookie.setDomain(QStringLiteral("127.0.0.1"));
        cookie.setPath(QStringLiteral("/"));
        access_ = FSTransferAccess({cookie}, accepted);
        return true;
    }

    DevServerProcess &process() { return server_; }
    QUrl url(const QString &path = QString()) const { return server_.url(path); }
    FSTransferAccess access() const { return access_; }
    // The store's folder on the server's disk.
    QString store(const QString &relative = QString()) const
    {
        return dir_.filePath(QStringLiteral("home/") + relative);
    }

    // Sends a request to the server (without the session) and returns the body.
    QByteArray send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(server_.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = network_.sendCustomRequest(request, method, body);
        // The test's own requests trust the test's own server.
        QObject::connect(
            reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError> &errors) { reply->ignoreSslErrors(errors); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray answer = reply->readAll();
        delete reply;
        return answer;
    }

    bool setMode(const QString &mode)
    {
        return send("POST", QStringLiteral("devserver/transfer-mode?value=") + mode)
            .contains(mode.toUtf8());
    }
    // How many puts, gets or deletes ("uploads", "downloads", "deletes") reached the store.
    int count(const QString &what)
    {
        return QJsonDocument::fromJson(send("GET", QStringLiteral("devserver/transfers")))
            .object()
            .value(what)
            .toInt();
    }

    static bool write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir dir_;
    DevServerProcess server_;
    QNetworkAccessManager network_;
    FSTransferAccess access_;
};
