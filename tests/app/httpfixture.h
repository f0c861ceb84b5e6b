#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// A minimal HTTP/1.0 server on 127.0.0.1 for the download tests: each path is
// answered with fixed raw bytes (status line, headers and body as given), then
// the connection is closed. Unknown paths get 404; a silent path is never
// answered and its connection stays open.
class HttpFixture : public QObject
{
public:
    HttpFixture()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    // With pauseAt > 0 the answer stops after that many bytes for a moment, so the
    // client sees the body arrive in parts.
    void setAnswer(const QByteArray &path, const QByteArray &raw, int pauseAt = 0)
    {
        answers_.insert(path, raw);
        pauses_.insert(path, pauseAt);
    }
    void setSilent(const QByteArray &path) { silent_.insert(path, true); }
    int requestCount() const { return requests_; }
    int requestCount(const QByteArray &path) const { return requestsByPath_.value(path); }

    static QByteArray answer(const QByteArray &status, const QByteArray &headers,
                             const QByteArray &body)
    {
        return "HTTP/1.0 " + status + "\r\n" + headers + "\r\n" + body;
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto *request = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [request] { delete request; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            ++requests_;
            const QByteArray path = request->split(' ').value(1);
            requestsByPath_[path] += 1;
            request->clear();
            if (silent_.contains(path))
                return;
            const QByteArray raw = answers_.value(
                path, answer("404 Not Found", "Content-Length: 0\r\n", QByteArray()));
            const int pauseAt = pauses_.value(path);
            if (pauseAt <= 0) {
                socket->write(raw);
                socket->disconnectFromHost();
                return;
            }
            socket->write(raw.left(pauseAt));
            QTimer::singleShot(100, socket, [socket, raw, pauseAt] {
                socket->write(raw.mid(pauseAt));
                socket->disconnectFromHost();
            });
        });
    }

    QTcpServer server_;
    QHash<QByteArray, QByteArray> answers_;
    QHash<QByteArray, int> pauses_;
    QHash<QByteArray, bool> silent_;
    int requests_ = 0;
    QHash<QByteArray, int> requestsByPath_;
};
