#pragma once

// Shared by the browser tests: the reference server as a child process, a view
// with its CefHandler, and waits that keep the event loop running. The tests run
// the real engine offscreen (tests/run-isolated.sh sets the platform).

#include "accounts/corvane.h"
#include "app/thisapplication.h"
#include "browser/browserview.h"
#include "browser/cefhandler.h"
#include "support/devserverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

namespace BrowserTest {

const int Timeout = 20000;

inline QString sourceDir()
{
    return qEnvironmentVariable("ORVIX_SOURCE_DIR");
}

inline QString fixturePath(const QString &name = QStringLiteral("browser.json"))
{
    return sourceDir() + QStringLiteral("/tests/browser/data/") + name;
}

// Screenshots for a person to look at, beside the test programs.
inline void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    // The engine paints the page a few frames after its load ends.
    QTest::qWait(300);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// corvane-devserver with a fixture, recording every request.
class DevServer
{
public:
    ~DevServer() { stop(); }

    bool start(const QStringList &extra = {}, const QString &fixture = fixturePath())
    {
        if (!dir_.isValid())
            return false;
        recordPath_ = dir_.filePath(QStringLiteral("record.jsonl"));
        if (!server_.start(fixture, QStringList{QStringLiteral("--record"), recordPath_} + extra)) {
            qWarning().noquote() << server_.errorString();
            return false;
        }
        url_ = server_.url();
        // With the redirect listener the server names it on its next line.
        if (extra.contains(QStringLiteral("--redirect-http-to-https"))) {
            const QString line = server_.nextLine();
            if (!line.startsWith(QLatin1String("redirecting ")))
                return false;
            httpUrl_ = QUrl(line.split(QLatin1Char(' ')).value(1));
        }
        return true;
    }

    void stop() { server_.stop(); }

    QUrl url() const { return url_; }
    QUrl url(const QString &path) const { return url_.resolved(QUrl(path)); }
    // The plain http listener that redirects to url(), with --redirect-http-to-https.
    QUrl httpUrl() const { return httpUrl_; }

    // Every request received so far, as recorded.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> result;
        QFile file(recordPath_);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        while (!file.atEnd())
            result.append(QJsonDocument::fromJson(file.readLine()).object());
        return result;
    }

    QList<QJsonObject> records(const QString &path) const
    {
        QList<QJsonObject> result;
        const QList<QJsonObject> all = records();
        for (const QJsonObject &record : all) {
            if (record.value(QStringLiteral("path")).toString() == path)
                result.append(record);
        }
        return result;
    }

    bool control(const QString &pathAndQuery)
    {
        QNetworkAccessManager net;
        QNetworkReply *reply = net.post(
            QNetworkRequest(url_.resolved(QUrl(QStringLiteral("/devserver/") + pathAndQuery))),
            QByteArray());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        const bool ok = finished.wait(Timeout) && reply->error() == QNetworkReply::NoError;
        delete reply;
        return ok;
    }

private:
    QTemporaryDir dir_;
    DevServerProcess server_;
    QUrl url_;
    QUrl httpUrl_;
    QString recordPath_;
};

// A small HTTP/1.0 server on 127.0.0.1 for what the reference server does not
// do: fixed raw answers per path (query included), and paths that never answer.
class RawServer : public QObject
{
public:
    bool listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
    void close() { server_.close(); }
    quint16 port() const { return server_.serverPort(); }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    RawServer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    void answer(const QByteArray &path, const QByteArray &type, const QByteArray &body,
                const QByteArray &extraHeaders = QByteArray())
    {
        answers_.insert(path, "HTTP/1.0 200 OK\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\n" + extraHeaders + "\r\n" + body);
    }
    void answerRaw(const QByteArray &path, const QByteArray &raw) { answers_.insert(path, raw); }
    // The server takes the request and never answers it.
    void stall(const QByteArray &path) { answers_.insert(path, QByteArray()); }

    int requests(const QByteArray &path) const { return requests_.value(path); }
    int openConnections() const { return open_; }

private:
    void serve(QTcpSocket *socket)
    {
        ++open_;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --open_;
            socket->deleteLater();
        });
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            const QByteArray path = received->split(' ').value(1);
            received->clear();
            requests_[path] += 1;
            const auto found = answers_.constFind(path);
            if (found == answers_.constEnd()) {
                socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            } else if (!found->isEmpty()) {
                socket->write(*found);
                socket->disconnectFromHost();
            }
        });
    }

    QTcpServer server_;
    QHash<QByteArray, QByteArray> answers_;
    QHash<QByteArray, int> requests_;
    int open_ = 0;
};

// A widget with one browser, as a view of the browser window holds it.
class BrowserHost
{
public:
    BrowserHost(Corvane *account, const QUrl &root) : handler_(new CefHandler(account, &widget_))
    {
        widget_.resize(1024, 768);
        handler_->initialize(&widget_, root.toString());
        widget_.show();
    }

    QWidget *widget() { return &widget_; }
    CefHandler *handler() const { return handler_; }
    QWebEngineView *view() const { return handler_->browser(); }
    QWebEnginePage *page() const { return handler_->browser()->page(); }

    // Loads url and waits for the end of the load; the result of the load.
    bool load(const QUrl &url)
    {
        QSignalSpy finished(page(), &QWebEnginePage::loadFinished);
        view()->setUrl(url);
        if (!finished.wait(Timeout))
            return false;
        return finished.constLast().value(0).toBool();
    }

    // Runs script in the page and waits for its value. A script ending in a
    // promise gives the promise's value through the document title, see runAsync().
    QVariant run(const QString &script)
    {
        QVariant result;
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        QDeadlineTimer deadline(Timeout);
        while (!done && !deadline.hasExpired())
            QTest::qWait(10);
        return result;
    }

    // Runs an async function body in the page; its returned text comes back.
    QString runAsync(const QString &body)
    {
        const QString marker = QStringLiteral("orvix-result:");
        run(QStringLiteral("document.title = 'orvix-pending';"
                           "(async () => { %1 })().then("
                           "  v => { document.title = '%2' + String(v); },"
                           "  e => { document.title = '%2error ' + String(e); });")
                .arg(body, marker));
        QDeadlineTimer deadline(Timeout);
        while (!page()->title().startsWith(marker) && !deadline.hasExpired())
            QTest::qWait(10);
        const QString title = page()->title();
        return title.startsWith(marker) ? title.mid(marker.size()) : QStringLiteral("timeout");
    }

private:
    QWidget widget_;
    CefHandler *handler_;
};

// Waits until the account has its login attributes, so that it can sign in.
inline bool waitUntilReady(Corvane *account)
{
    QDeadlineTimer deadline(Timeout);
    while (!(account->isAvailable() && !account->loginAttributes().isEmpty()) &&
           !deadline.hasExpired())
        QTest::qWait(10);
    return account->isAvailable();
}

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = Timeout)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Runs script in the view's page and returns its value (invalid after the timeout).
inline QVariant evaluate(BrowserView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->handler()->browser()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

// Images the pages get as "app://images/...", as the application registers them.
inline void registerPageImages(ThisApplication &app)
{
    const char *const names[] = {"background_error.png", "logo-do.png", "icon-for-no-internet.png",
                                 "button-normal.png", "button-pressed.png"};
    for (const char *name : names)
        app.registerImage(QStringLiteral(":/images/") + QLatin1String(name),
                          std::string("app://images/") + name);
}

} // namespace BrowserTest

// The engine needs its schemes before the application object exists.
#define ORVIX_BROWSER_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ThisApplication::prepareBrowserEngine();                                                   \
        ThisApplication app(argc, argv);                                                           \
        BrowserTest::registerPageImages(app);                                                      \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
