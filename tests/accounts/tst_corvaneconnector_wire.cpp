// The agent protocol on the wire: every request is sent to the reference server,
// which records what it received, and the parsers read its real answers.
#include "accounts/corvaneconnector.h"

#include "buildinfo.h"
#include "support/devserverprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

enum class Operation
{
    Ping,
    GetLoginAttributes,
    IsAuthenticated,
    GetMenu,
    KeepAlive,
    Logout,
    GetQuilletForms,
    GetSessionCookieName,
    ParseSSOScript,
    SubstituteVariables,
};

// The space in kUser has to be percent-encoded, so it reaches the body that authenticateOnTheWire
// expects as "wire%20user".
const char kUser[] = "wire user";
// The password holds characters that form encoding has to escape. '&' becomes %26, the space %20
// and '+' %2B, and the literal '%' before "41" becomes %25, so it arrives as %2541 and not as an
// already-encoded letter.
const char kPassword[] = "p&ss w\xc3\xb6rd+%41"; // UTF-8, as in the fixture

// A bare HTTP listener that keeps the header block of each request as it came in.
// The reference server's HTTP library drops header lines with an empty value
// before anything can record them, so an empty "cvsid" is checked here.
class RawListener : public QTcpServer
{
public:
    // For each accepted connection, incoming bytes are added to one buffer until the blank line
    // that ends the header block appears. The head is then stored and the socket gets a fixed
    // empty 200 answer and is closed.
    RawListener()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_ += socket->readAll();
                    const int end = buffer_.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // left(end + 2) keeps the CRLF of the last header line and drops the blank
                    // line. For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the stored head ends in "A:
                    // b\r\n", so a search for "\r\ncvsid: \r\n" can still match the final header.
                    heads.append(buffer_.left(end + 2));
                    buffer_.clear();
                    // Content-Length 0 and Connection: close let the client finish the reply at
                    // once instead of waiting for a body.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // Sockets stay children of the listener until deleteLater runs after the peer
                // disconnects.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Each entry is one request head in arrival order; sessionHeaderOnTheWire expects exactly one.
    QList<QByteArray> heads;

private:
    // One buffer serves every connection and is cleared once a full head is taken from it.
    QByteArray buffer_;
};

// Answers every request with an endless stream of bytes (up to a bound), with or
// without a declared length, from a thread of its own, and counts what it
// managed to send.
class FloodServer : public QTcpServer
{
public:
    // 256 MiB, that is 268435456 bytes. It is both the Content-Length sent when declareLength_ is
    // set and the cap on what feed writes.
    static const qint64 bound = 256 * 1024 * 1024;

    // Once a request head arrives, the status line is written, then the optional length and the
    // start of an XML body, and feed takes over the streaming.
    explicit FloodServer(bool declareLength) : declareLength_(declareLength)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // started_ lets the stream begin only once for this server; any later reads
                    // are ignored.
                    if (!socket->readAll().contains("\r\n\r\n") || started_)
                        return;
                    started_ = true;
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
                    if (declareLength_)
                        head += "Content-Length: " + QByteArray::number(bound) + "\r\n";
                    socket->write(head + "Connection: close\r\n\r\n<corvane>");
                    feed(socket);
                });
                // Every bytesWritten signal tops the queue up again, so the stream follows the
                // client's reading pace and never waits for it to finish.
                connect(socket, &QTcpSocket::bytesWritten, socket,
                        [this, socket] { feed(socket); });
            }
        });
    }

    // sent() is read from the test thread while the server thread writes, which is why the counter
    // is atomic.
    qint64 sent() const { return sent_; }

private:
    // Writes go on while the socket is connected, fewer than 512 KiB are queued and the bound is
    // not reached. From an empty queue, two 256 KiB chunks are written (0, then 256 KiB, then 512
    // KiB) before the loop stops.
    void feed(QTcpSocket *socket)
    {
        // A little ahead of what the client has taken, until the bound.
        static const QByteArray chunk(256 * 1024, 'x');
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 2 * chunk.size() && sent_ < bound) {
            socket->write(chunk);
            sent_ += chunk.size();
        }
        // The socket is closed only after the whole bound has drained. The test expects the client
        // to abort long before that point.
        if (sent_ >= bound && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    bool declareLength_;
    // started_ is set by the first complete request head and never reset.
    bool started_ = false;
    std::atomic<qint64> sent_{0};
};

} // namespace

// The metatype is needed so that addColumn<Operation> and QFETCH can carry the enum in data rows.
Q_DECLARE_METATYPE(Operation)

class tst_CorvaneConnectorWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestOnTheWire_data();
    void requestOnTheWire();
    void sessionHeaderOnTheWire_data();
    void sessionHeaderOnTheWire();
    void authenticateOnTheWire();
    void wrongPasswordIsRefused();
    void signedInSession();
    void oversizedAnswerCutOff_data();
    void oversizedAnswerCutOff();

private:
    QNetworkReply *send(Operation operation, const QString &sessionId, QUrl url = QUrl());
    QNetworkReply *waitFor(QNetworkReply *reply);
    // recordCount counts the lines the reference server has appended to its record file, and gives
    // 0 if the file does not exist yet.
    int recordCount() const;
    // lastRecord parses the newest line of the record file as JSON, and gives an empty object if
    // the file cannot be opened.
    QJsonObject lastRecord() const;
    // signIn returns the session id that the authenticate answer yields, or an empty string on a
    // network error.
    QString signIn(const QByteArray &password);
    QUrl configuredUrl() const;

    // dir_ holds record.jsonl for the whole test run.
    QTemporaryDir dir_;
    DevServerProcess server_;
    QUrl root_;
    QNetworkAccessManager net_;
    // connector_ is declared after net_, so it is destroyed first. cleanupTestCase also drops it
    // explicitly before stopping the server.
    std::unique_ptr<CorvaneConnector> connector_;
};

void tst_CorvaneConnectorWire::initTestCase()
{
    // The server binary comes from the environment, and every test case depends on it, so setup
    // fails early when the path does not exist.
    const QString program = QString::fromLocal8Bit(qgetenv("ORVIX_DEVSERVER"));
    QVERIFY2(QFile::exists(program), "ORVIX_DEVSERVER does not name the built corvane-devserver");
    const QString fixture = QFINDTESTDATA("data/connector-fixture.json");
    QVERIFY(!fixture.isEmpty());
    QVERIFY(dir_.isValid());

    // With --record, the server appends one JSON line per request it receives; recordCount and
    // lastRecord read these lines.
    QVERIFY2(server_.start(fixture, {"--record", dir_.filePath("record.jsonl")}),
             qPrintable(server_.errorString()));
    // root_ is the bare server URL, used where the configured path and query must not matter.
    root_ = server_.url();

    connector_ = std::make_unique<CorvaneConnector>(&net_);
}

void tst_CorvaneConnectorWire::cleanupTestCase()
{
    // The connector is released before the server stops, so no request from it is left against a
    // closed port.
    connector_.reset();
    server_.stop();
}

// The server URL as a user might configure it: with a path, a query and a fragment.
QUrl tst_CorvaneConnectorWire::configuredUrl() const
{
    // requestOnTheWire expects "/tqCloudAgent/do/<op>" with an empty query, so the path, query and
    // fragment set here must not reach GET requests. authenticateOnTheWire expects the query to
    // stay on authenticate.
    QUrl url = root_;
    url.setPath("/corvane/portal/index.jsp");
    url.setQuery("tenant=a%20b&lang=de");
    url.setFragment("top");
    return url;
}

QNetworkReply *tst_CorvaneConnectorWire::send(Operation operation, const QString &sessionId,
                                              QUrl url)
{
    // An empty URL falls back to the configured one; sessionHeaderOnTheWire passes its raw
    // listener's URL instead.
    if (url.isEmpty())
        url = configuredUrl();
    // The version and ssoId appear in the parseSSOScript query as "version=1.2&ssoID=sso-wire".
    SsoForm form;
    form.setVersion("1.2");
    form.setSsoId("sso-wire");
    switch (operation) {
    case Operation::Ping:
        return connector_->ping(url);
    case Operation::GetLoginAttributes:
        return connector_->getLoginAttributes(url);
    case Operation::IsAuthenticated:
        return connector_->isAuthenticated(url, sessionId);
    case Operation::GetMenu:
        return connector_->getMenu(url, sessionId);
    case Operation::KeepAlive:
        return connector_->keepAlive(url, sessionId);
    case Operation::Logout:
        return connector_->logout(url, sessionId);
    case Operation::GetQuilletForms:
        return connector_->getQuilletForms(url, sessionId);
    case Operation::GetSessionCookieName:
        return connector_->getSessionCookieName(url, sessionId);
    case Operation::ParseSSOScript:
        // The script mixes quotes, '%', '+', '&', a newline and a non-ASCII letter. For example,
        // '%' must become %25, '+' %2B and the newline %0A, as the expected query spells out.
        return connector_->parseSSOScript(
            url, sessionId, QString::fromUtf8("f('%cn%', \"a+b\" & 50%);\n\xc3\xa9"), form);
    case Operation::SubstituteVariables:
        return connector_->substituteVariables(url, sessionId, "%team% a+b=c&d #%41");
    }
    // This is reached only for a value outside the enum; the caller's QVERIFY(reply) then fails.
    return nullptr;
}

QNetworkReply *tst_CorvaneConnectorWire::waitFor(QNetworkReply *reply)
{
    // A reply that is already finished will not emit finished again, so the wait happens only
    // while it is pending. A null reply is passed through unchanged.
    if (reply && !reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // After a 20 s timeout the unfinished reply is returned, and callers check isFinished
        // themselves.
        finished.wait(20000);
    }
    return reply;
}

void tst_CorvaneConnectorWire::oversizedAnswerCutOff_data()
{
    QTest::addColumn<bool>("declareLength");
    QTest::newRow("declared too large") << true;
    QTest::newRow("streamed without a length") << false;
}

void tst_CorvaneConnectorWire::oversizedAnswerCutOff()
{
    QFETCH(bool, declareLength);
    // The flood runs on its own thread, so it keeps writing while this thread's event loop, inside
    // waitFor, reads through the connector.
    QThread thread;
    auto *flood = new FloodServer(declareLength);
    flood->moveToThread(&thread);
    connect(&thread, &QThread::finished, flood, &QObject::deleteLater);
    thread.start();
    // The guard stops and joins the thread on every exit, including an early return from a failed
    // check.
    const auto stop = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    bool listening = false;
    // The server belongs to the worker thread, so listen runs there. The blocking call guarantees
    // listening is set before it is checked.
    QMetaObject::invokeMethod(
        flood, [flood, &listening] { listening = flood->listen(QHostAddress::LocalHost); },
        Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(flood->serverPort()));

    // The connector's cut-off warning is declared as expected, with any byte count.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than \\d+ bytes; cut off"));
    std::unique_ptr<QNetworkReply> reply(waitFor(connector_->getMenu(url, "s")));
    QVERIFY(reply->isFinished());
    // Cut off while it came in, long before the server was done.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    // A count below the bound shows the client stopped reading before the server could finish.
    QVERIFY2(flood->sent() < FloodServer::bound, qPrintable(QString::number(flood->sent())));
}

int tst_CorvaneConnectorWire::recordCount() const
{
    QFile file(dir_.filePath("record.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Only newline-terminated lines are counted. The server writes them from another process, so
    // callers poll until the count grows.
    return file.readAll().count('\n');
}

QJsonObject tst_CorvaneConnectorWire::lastRecord() const
{
    QFile file(dir_.filePath("record.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    // trimmed drops the final newline, so last() is the newest record and not an empty piece.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

QString tst_CorvaneConnectorWire::signIn(const QByteArray &password)
{
    // The field names match the login attributes the fixture announces, as checked in
    // signedInSession.
    const QMap<QString, SecureBytes> fields{
        {"cn", SecureBytes::fromUtf8(QString::fromLatin1(kUser))},
        {"[password]", SecureBytes::fromUtf8(QString::fromUtf8(password))},
    };
    std::unique_ptr<QNetworkReply> reply(
        waitFor(connector_->authenticate(configuredUrl(), fields)));
    if (!reply || reply->error() != QNetworkReply::NoError)
        return QString();
    QString sessionId, finalPage, loginData, errorClass;
    bool needsCompletion = false;
    // The parse result is not checked; a failed parse leaves sessionId empty, as
    // wrongPasswordIsRefused shows.
    CorvaneConnector::parseAuthenticateResponse(reply.get(), sessionId, needsCompletion, finalPage,
                                                loginData, errorClass);
    return sessionId;
}

void tst_CorvaneConnectorWire::requestOnTheWire_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    // hasSession tells whether the recorded request must carry a cvsid header.
    QTest::addColumn<bool>("hasSession");

    const QString base = "/tqCloudAgent/do/";
    QTest::newRow("ping") << Operation::Ping << "" << base + "ping"
                          << "" << false;
    QTest::newRow("getLoginAttributes")
        << Operation::GetLoginAttributes << "" << base + "getLoginAttributes"
        << "" << false;
    QTest::newRow("isAuthenticated")
        << Operation::IsAuthenticated << "sid-1" << base + "isAuthenticated"
        << "" << true;
    // An empty session id on isAuthenticated must produce no cvsid header at all.
    QTest::newRow("isAuthenticated without session")
        << Operation::IsAuthenticated << "" << base + "isAuthenticated"
        << "" << false;
    // getMenu is the only GET in this table with a query of its own, "type=2".
    QTest::newRow("getMenu") << Operation::GetMenu << "sid-1" << base + "getMenu"
                             << "type=2" << true;
    QTest::newRow("keepAlive") << Operation::KeepAlive << "sid-1" << base + "keepAlive"
                               << "" << true;
    QTest::newRow("logout") << Operation::Logout << "sid-1" << base + "logout"
                            << "" << true;
    QTest::newRow("getQuilletForms")
        << Operation::GetQuilletForms << "sid-1" << base + "getQuilletForms"
        << "" << true;
    // A non-ASCII session id must come back from the record as the same string.
    QTest::newRow("getSessionCookieName")
        << Operation::GetSessionCookieName << "s\xc3\xa9ssion" << base + "getSessionCookieName"
        << "" << true;
    const QString script =
        "script=f%28%27%25cn%25%27%2C%20%22a%2Bb%22%20%26%2050%25%29%3B%0A%C3%A9";
    QTest::newRow("parseSSOScript")
        << Operation::ParseSSOScript << "sid-1" << base + "parseSSOScript"
        << script + "&version=1.2&ssoID=sso-wire" << true;
    // '#' becomes %23 so it cannot start a fragment, '=' becomes %3D and '&' %26, so the whole
    // text stays one parameter value.
    QTest::newRow("substituteVariables")
        << Operation::SubstituteVariables << "sid-1" << base + "substituteVariables"
        << "variableString=%25team%25%20a%2Bb%3Dc%26d%20%23%2541" << true;
}

void tst_CorvaneConnectorWire::requestOnTheWire()
{
    QFETCH(Operation, operation);
    QFETCH(QString, sessionId);
    QFETCH(bool, hasSession);

    const int before = recordCount();
    std::unique_ptr<QNetworkReply> reply(waitFor(send(operation, sessionId)));
    QVERIFY(reply);
    QVERIFY(reply->isFinished());
    // The record is written by the server process and may land after the reply finishes, so the
    // count is polled.
    QTRY_VERIFY_WITH_TIMEOUT(recordCount() > before, 10000);

    const QJsonObject record = lastRecord();
    const QJsonObject headers = record.value("headers").toObject();
    QCOMPARE(record.value("method").toString(), QString("GET"));
    QTEST(record.value("path").toString(), "path");
    QTEST(record.value("query").toString(), "query");
    // The header must be present exactly when hasSession is set, and then it must hold the session
    // id unchanged.
    QCOMPARE(headers.contains("cvsid"), hasSession);
    if (hasSession)
        QCOMPARE(headers.value("cvsid").toString(), sessionId);
}

void tst_CorvaneConnectorWire::sessionHeaderOnTheWire_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QByteArray>("headerLine");

    QTest::newRow("ping sends none") << Operation::Ping << "" << QByteArray();
    QTest::newRow("getLoginAttributes sends none")
        << Operation::GetLoginAttributes << "" << QByteArray();
    QTest::newRow("empty session sends none on getMenu")
        << Operation::GetMenu << "" << QByteArray();
    QTest::newRow("keepAlive with session")
        << Operation::KeepAlive << "sid-9" << QByteArray("\r\ncvsid: sid-9\r\n");
    // With an empty session, parseSSOScript and substituteVariables still send "cvsid:" with an
    // empty value, while getMenu sends none. Only raw heads can show this difference.
    QTest::newRow("parseSSOScript sends an empty one")
        << Operation::ParseSSOScript << "" << QByteArray("\r\ncvsid: \r\n");
    QTest::newRow("substituteVariables sends an empty one")
        << Operation::SubstituteVariables << "" << QByteArray("\r\ncvsid: \r\n");
}

void tst_CorvaneConnectorWire::sessionHeaderOnTheWire()
{
    QFETCH(Operation, operation);
    QFETCH(QString, sessionId);
    QFETCH(QByteArray, headerLine);

    // The listener lives on this thread and is served by the event loop running inside waitFor.
    RawListener listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QUrl url("http://127.0.0.1/");
    url.setPort(listener.serverPort());

    std::unique_ptr<QNetworkReply> reply(waitFor(send(operation, sessionId, url)));
    QVERIFY(reply);
    // Exactly one request must have reached the listener.
    QCOMPARE(listener.heads.size(), 1);
    const QByteArray head = listener.heads.first();
    // The head is lowercased so that a cvsid header in any letter case counts.
    if (headerLine.isEmpty())
        QVERIFY2(!head.toLower().contains("\r\ncvsid:"), head.constData());
    else
        QVERIFY2(head.contains(headerLine), head.constData());
}

void tst_CorvaneConnectorWire::authenticateOnTheWire()
{
    const int before = recordCount();
    // signIn has to send its request before the record count can grow, so the count is taken
    // first.
    const QString sessionId = signIn(kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(recordCount() > before, 10000);

    const QJsonObject record = lastRecord();
    const QJsonObject headers = record.value("headers").toObject();
    QCOMPARE(record.value("method").toString(), QString("POST"));
    QCOMPARE(record.value("path").toString(), QString("/tqCloudAgent/do/authenticate"));
    // The configured query stays on this one request.
    QCOMPARE(record.value("query").toString(), QString("tenant=a%20b&lang=de"));
    // No session exists yet, so authenticate must carry no cvsid header.
    QVERIFY(!headers.contains("cvsid"));
    QCOMPARE(headers.value("content-type").toString(),
             QString("application/x-www-form-urlencoded"));
    // The expected value is built by the connector's own acceptLanguage from the system locale
    // name.
    QCOMPARE(headers.value("accept-language").toString(),
             QString::fromLatin1(CorvaneConnector::acceptLanguage(QLocale::system().name())));
    QCOMPARE(headers.value("user-agent").toString(), QString("quilletVer/" ORVIX_VERSION));
    // Brackets become %5B and %5D. The expected order matches QMap key order, where '[' (0x5B)
    // sorts before 'c' (0x63).
    QCOMPARE(record.value("body").toString(),
             QString("%5Bpassword%5D=p%26ss%20w%C3%B6rd%2B%2541&cn=wire%20user"));

    // The server decoded the same credentials the fixture holds.
    QVERIFY2(!sessionId.isEmpty(), "the fixture's user was not signed in");
}

void tst_CorvaneConnectorWire::wrongPasswordIsRefused()
{
    // Only the password differs from the fixture's credentials.
    const QMap<QString, SecureBytes> fields{
        {"cn", SecureBytes::fromUtf8(QString::fromLatin1(kUser))},
        {"[password]", SecureBytes::fromUtf8("wrong")},
    };
    std::unique_ptr<QNetworkReply> reply(waitFor(connector_->authenticate(root_, fields)));
    QVERIFY(reply);
    // The outputs are preset to non-default values to show that a refused login overwrites them.
    QString sessionId = "old", finalPage, loginData, errorClass;
    bool needsCompletion = true;
    QVERIFY(!CorvaneConnector::parseAuthenticateResponse(reply.get(), sessionId, needsCompletion,
                                                         finalPage, loginData, errorClass));
    QVERIFY(sessionId.isEmpty());
    QVERIFY(!needsCompletion);
    QVERIFY(!errorClass.isEmpty());
}

// The calls share one session and run in order: sign in first, then the session calls, then
// logout, then two checks that the session is gone.
void tst_CorvaneConnectorWire::signedInSession()
{
    {
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->ping(configuredUrl())));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    {
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->getLoginAttributes(root_)));
        LoginAttributes attributes;
        QVERIFY(CorvaneConnector::parseLoginAttributesResponse(reply.get(), attributes));
        // The expected attributes are the ones the fixture declares for its two login fields.
        QCOMPARE(attributes, (LoginAttributes{{"cn", false}, {"[password]", true}}));
    }

    const QString sessionId = signIn(kPassword);
    QVERIFY(!sessionId.isEmpty());

    {
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->isAuthenticated(root_, sessionId)));
        QVERIFY(CorvaneConnector::parseIsAuthenticatedResponse(reply.get()));
    }
    {
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->getMenu(root_, sessionId)));
        QDomElement menu;
        QVERIFY(CorvaneConnector::parseGetMenuResponse(reply.get(), menu));
        QVERIFY(!menu.isNull());
        QCOMPARE(menu.tagName(), QString("menu"));
        QCOMPARE(menu.firstChildElement("folder").attribute("name"), QString("Office"));
        QCOMPARE(menu.elementsByTagName("link").count(), 2);
    }
    {
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->keepAlive(root_, sessionId)));
        bool valid = false, restricted = true;
        QVERIFY(CorvaneConnector::parseKeepAliveResponse(reply.get(), valid, restricted));
        QVERIFY(valid);
        QVERIFY(!restricted);
    }
    {
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->getQuilletForms(root_, sessionId)));
        SsoForms forms;
        QVERIFY(CorvaneConnector::parseGetQuilletFormsResponse(reply.get(), forms));
        // The forms are keyed by URL, and the fixture holds exactly one.
        QCOMPARE(forms.keys(), QStringList{"http://127.0.0.1:18081/login"});
        const SsoForm form = forms.first();
        QCOMPARE(form.ssoId(), QString("sso-wire"));
        QCOMPARE(form.formIdentifier(), QString("loginForm"));
        QCOMPARE(form.buttonIdentifier(), QString("submit"));
        QCOMPARE(form.startupUrl(), QString("http://127.0.0.1:18081/.*"));
        QCOMPARE(form.loginLaunch(), true);
        QCOMPARE(form.timeValue(), 5);
        QCOMPARE(form.script(), QString("document.loginForm.submit();"));
        QCOMPARE(form.inputs(), (QMap<QString, QString>{{"user", "%cn%"}, {"pass", "%password%"}}));
    }
    {
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->getSessionCookieName(root_, sessionId)));
        QCOMPARE(CorvaneConnector::parseSessionCookieNameResponse(reply.get()),
                 QString("OrvixWireSID"));
    }
    {
        SsoForm form;
        form.setVersion("1");
        form.setSsoId("sso-wire");
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->parseSSOScript(root_, sessionId, "u='%cn%'; t='@@team@@';", form)));
        QString value;
        QVERIFY(CorvaneConnector::parseValueResponse(reply.get(), value));
        QCOMPARE(value, QString("u='wire user'; t='blue';"));
    }
    {
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->substituteVariables(root_, sessionId, "%email% a+b")));
        QString value;
        QVERIFY(CorvaneConnector::parseValueResponse(reply.get(), value));
        QCOMPARE(value, QString("wire@example.invalid a+b"));
    }
    {
        // After logout, the next two requests must find the session invalid.
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->logout(root_, sessionId)));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    {
        std::unique_ptr<QNetworkReply> reply(
            waitFor(connector_->isAuthenticated(root_, sessionId)));
        QVERIFY(!CorvaneConnector::parseIsAuthenticatedResponse(reply.get()));
    }
    {
        std::unique_ptr<QNetworkReply> reply(waitFor(connector_->keepAlive(root_, sessionId)));
        bool valid = true, restricted = true;
        // Only the outputs are checked here; restricted is preset to true to show it gets cleared.
        CorvaneConnector::parseKeepAliveResponse(reply.get(), valid, restricted);
        QVERIFY(!valid);
        QVERIFY(!restricted);
    }
}

// No GUI is needed, but QTest's core application provides the event loop that the network replies
// and spies use.
QTEST_GUILESS_MAIN(tst_CorvaneConnectorWire)
#include "tst_corvaneconnector_wire.moc"
