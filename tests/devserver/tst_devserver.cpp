// Drives the real corvane-devserver binary (path in ORVIX_DEVSERVER) over HTTP,
// the way the agent and the other tests use it.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

const int ProcessWaitMs = 15000;
const char AgentPath[] = "tqCloudAgent/do/";

// One running server process; stopped with SIGTERM when it goes out of scope.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(ProcessWaitMs))
                process_.kill();
        }
    }

    // Starts the server and waits for its "listening on" line; false when it
    // ended or printed something else first.
    bool start(const QStringList &arguments)
    {
        process_.setProgram(QString::fromLocal8Bit(qgetenv("ORVIX_DEVSERVER")));
        process_.setArguments(arguments);
        process_.start();
        if (!process_.waitForStarted(ProcessWaitMs))
            return false;
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(ProcessWaitMs))
                return false;
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        const QRegularExpression ready(
            QStringLiteral("^listening on (https?://127\\.0\\.0\\.1:\\d+/)$"));
        const QRegularExpressionMatch match = ready.match(line);
        if (!match.hasMatch()) {
            qWarning() << "unexpected first line" << line << process_.readAllStandardError();
            return false;
        }
        url_ = QUrl(match.captured(1));
        return true;
    }

    QUrl url(const QString &path = QString()) const { return url_.resolved(QUrl(path)); }
    QUrl agentUrl(const QString &request) const { return url(QLatin1String(AgentPath) + request); }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    QUrl url_;
};

struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QDomDocument xml;
    bool xmlParsed = false;

    QDomElement element(const QString &tag) const
    {
        return xml.elementsByTagName(tag).item(0).toElement();
    }
    QString text(const QString &tag) const { return element(tag).text(); }
    bool has(const QString &tag) const { return !element(tag).isNull(); }
};

Answer send(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
            const QByteArray &sessionId = QByteArray(), const QByteArray &body = QByteArray(),
            bool withSession = true)
{
    QNetworkRequest request(url);
    if (withSession && !sessionId.isNull())
        request.setRawHeader("cvsid", sessionId);
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = method == "POST" ? network.post(request, body)
                                            : network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(ProcessWaitMs);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    answer.xmlParsed = answer.xml.setContent(answer.body);
    reply->deleteLater();
    return answer;
}

Answer get(QNetworkAccessManager &network, const QUrl &url,
           const QByteArray &sessionId = QByteArray())
{
    return send(network, "GET", url, sessionId);
}

Answer post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &body,
            const QByteArray &sessionId = QByteArray())
{
    return send(network, "POST", url, sessionId, body);
}

// Encodes a value the way the agent does: every byte outside A-Z a-z 0-9 - . _ ~.
QByteArray encoded(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

QByteArray signIn(QNetworkAccessManager &network, const ServerProcess &server, const QString &cn,
                  const QString &password)
{
    const QByteArray body =
        "cn=" + encoded(cn) + "&" + encoded(QStringLiteral("[password]")) + "=" + encoded(password);
    return post(network, server.agentUrl(QStringLiteral("authenticate")), body)
        .text(QStringLiteral("sessionid"))
        .toUtf8();
}

QJsonObject control(QNetworkAccessManager &network, const ServerProcess &server,
                    const QByteArray &method, const QString &pathAndQuery, int *status = nullptr)
{
    const Answer answer =
        send(network, method, server.url(QStringLiteral("devserver/") + pathAndQuery));
    if (status)
        *status = answer.status;
    return QJsonDocument::fromJson(answer.body).object();
}

// Sends bytes as they are and returns everything the server answers until it
// closes the connection.
QByteArray rawExchange(const QUrl &url, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
    if (!socket.waitForConnected(ProcessWaitMs))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(ProcessWaitMs))
            break;
        answer += socket.readAll();
        // One answer is enough; the server may keep the connection open.
        const int headerEnd = answer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const QRegularExpression lengthHeader(
                QStringLiteral("(?i)\\r\\ncontent-length: *(\\d+)"));
            const QRegularExpressionMatch match =
                lengthHeader.match(QString::fromLatin1(answer.left(headerEnd)));
            if (match.hasMatch() && answer.size() - headerEnd - 4 >= match.captured(1).toInt())
                break;
        }
    }
    answer += socket.readAll();
    return answer;
}

int statusOf(const QByteArray &rawAnswer)
{
    const QList<QByteArray> words = rawAnswer.left(rawAnswer.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words.at(1).toInt() : 0;
}

QList<QJsonObject> readRecord(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

} // namespace

class tst_DevServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusesBadStart_data();
    void refusesBadStart();
    void exitsCleanlyOnSignal_data();
    void exitsCleanlyOnSignal();

    void signsInAndServesTheSession();
    void authenticateOutcomes_data();
    void authenticateOutcomes();
    void negativeAnswersWithoutSession_data();
    void negativeAnswersWithoutSession();
    void sessionEndsOnLogoutExpiryAndTimeout();
    void substitutesUserVariables_data();
    void substitutesUserVariables();
    void managesSsoForms();
    void handlesParallelSignIns();

    void recordsEveryRequest();
    void refusesMalformedRequests_data();
    void refusesMalformedRequests();

    void servesTlsWithTheWrittenCertificate();
    void demoFixtureServesItsUsers();

private:
    QString fixturePath_;
    std::unique_ptr<ServerProcess> server_;
    QNetworkAccessManager network_;
};

void tst_DevServer::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("ORVIX_DEVSERVER"), "ORVIX_DEVSERVER is not set");
    fixturePath_ = QFINDTESTDATA("data/fixture.json");
    QVERIFY(!fixturePath_.isEmpty());
    server_ = std::make_unique<ServerProcess>();
    QVERIFY(server_->start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                            QStringLiteral("0")}));
}

void tst_DevServer::refusesBadStart_data()
{
    QTest::addColumn<QByteArray>("fixture"); // null: no fixture file at all
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QByteArray good = R"({"users":[{"cn":"a","password":"b"}]})";
    QTest::newRow("fixture file missing") << QByteArray() << QStringList() << "cannot read";
    QTest::newRow("not JSON") << QByteArray("{\"users\": [") << QStringList() << "not valid JSON";
    QTest::newRow("top level is an array")
        << QByteArray("[]") << QStringList() << "top level must be a JSON object";
    QTest::newRow("users missing")
        << QByteArray("{}") << QStringList() << "users: missing required member";
    QTest::newRow("users not an array")
        << QByteArray(R"({"users":{"cn":"a"}})") << QStringList() << "users: expected an array";
    QTest::newRow("user without cn") << QByteArray(R"({"users":[{"password":"b"}]})")
                                     << QStringList() << "users[0].cn: missing required member";
    QTest::newRow("password is a number")
        << QByteArray(R"({"users":[{"cn":"a","password":1}]})") << QStringList()
        << "users[0].password: expected a string";
    QTest::newRow("duplicate user")
        << QByteArray(R"({"users":[{"cn":"a","password":"b"},{"cn":"a","password":"c"}]})")
        << QStringList() << "users[1].cn: duplicate user";
    QTest::newRow("flag is a string")
        << QByteArray(R"({"users":[{"cn":"a","password":"b","restricted":"yes"}]})")
        << QStringList() << "users[0].restricted: expected true or false";
    QTest::newRow("menu item of unknown type")
        << QByteArray(R"({"users":[{"cn":"a","password":"b","menu":[{"type":"separator"}]}]})")
        << QStringList() << "users[0].menu[0].type";
    QTest::newRow("nested link without url")
        << QByteArray(R"({"users":[{"cn":"a","password":"b","menu":[{"type":"folder","name":"F",)"
                      R"("items":[{"type":"link","name":"L"}]}]}]})")
        << QStringList() << "users[0].menu[0].items[0].url: missing required member";
    QTest::newRow("form without trigger")
        << QByteArray(R"({"users":[],"ssoForms":[{"cn":"f"}]})") << QStringList()
        << "ssoForms[0].triggerurl: missing required member";
    QTest::newRow("login attribute of unknown type")
        << QByteArray(R"({"users":[],"loginAttributes":[{"name":"cn","type":"secret"}]})")
        << QStringList() << "loginAttributes[0].type";
    QTest::newRow("session timeout of zero")
        << QByteArray(R"({"users":[],"sessionTimeoutSeconds":0})") << QStringList()
        << "sessionTimeoutSeconds: expected a whole number";
    QTest::newRow("host not on loopback")
        << good << QStringList{QStringLiteral("--host"), QStringLiteral("192.0.2.1")} << "loopback";
    QTest::newRow("host given as a name")
        << good << QStringList{QStringLiteral("--host"), QStringLiteral("localhost")} << "loopback";
    QTest::newRow("port out of range")
        << good << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << "--port";
    QTest::newRow("negative session timeout")
        << good << QStringList{QStringLiteral("--session-timeout"), QStringLiteral("-5")}
        << "--session-timeout";
    QTest::newRow("certificate file without TLS")
        << good << QStringList{QStringLiteral("--cert-out"), QStringLiteral("x.pem")} << "--tls";
    QTest::newRow("unknown option")
        << good << QStringList{QStringLiteral("--verbose")} << "verbose";
}

void tst_DevServer::refusesBadStart()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fixture.json"));
    if (!fixture.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture);
    }

    QProcess process;
    process.start(QString::fromLocal8Bit(qgetenv("ORVIX_DEVSERVER")),
                  QStringList{QStringLiteral("--fixture"), path, QStringLiteral("--port"),
                              QStringLiteral("0")} +
                      arguments);
    QVERIFY(process.waitForFinished(ProcessWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(error.count(QLatin1Char('\n')), 1);
    QVERIFY2(error.contains(message), qPrintable(error));
}

void tst_DevServer::exitsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_DevServer::exitsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0")}));
    // A signed-in session and an open keep-alive connection must not hold it up.
    QVERIFY(!signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    QCOMPARE(::kill(pid_t(server.process().processId()), signalNumber), 0);
    QVERIFY(server.process().waitForFinished(ProcessWaitMs));
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
}

void tst_DevServer::signsInAndServesTheSession()
{
    const ServerProcess &server = *server_;

    const Answer ping = get(network_, server.agentUrl(QStringLiteral("ping")));
    QCOMPARE(ping.status, 200);
    QVERIFY(ping.xmlParsed);

    // The login attributes, in the order the fixture gives them, by kind.
    const Answer attributes = get(network_, server.agentUrl(QStringLiteral("getLoginAttributes")));
    const QDomElement cloud = attributes.element(QStringLiteral("cloud"));
    QCOMPARE(cloud.firstChildElement().tagName(), QStringLiteral("identification"));
    QCOMPARE(cloud.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("cn"));
    QCOMPARE(cloud.lastChildElement().tagName(), QStringLiteral("authorization"));
    QCOMPARE(cloud.lastChildElement().attribute(QStringLiteral("name")),
             QStringLiteral("[password]"));

    // The body exactly as the agent builds it: keys sorted, every key and value encoded.
    const Answer signedIn = post(network_, server.agentUrl(QStringLiteral("authenticate")),
                                 "%5BADDomain%5D=LAB.EXAMPLE&%5Bpassword%5D=demo&cn=demo");
    const QByteArray sessionId = signedIn.text(QStringLiteral("sessionid")).toUtf8();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                 .match(QString::fromLatin1(sessionId))
                 .hasMatch(),
             signedIn.body.constData());
    QVERIFY(!signedIn.has(QStringLiteral("error")));
    QVERIFY(!signedIn.has(QStringLiteral("finalpage")));

    QCOMPARE(get(network_, server.agentUrl(QStringLiteral("isAuthenticated")), sessionId)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("true"));

    // The menu tree as the fixture has it, names untouched (the agent decodes them).
    const Answer menu = get(network_, server.agentUrl(QStringLiteral("getMenu?type=2")), sessionId);
    const QDomElement root = menu.element(QStringLiteral("menu"));
    QVERIFY(!root.isNull());
    const QDomElement office = root.firstChildElement();
    QCOMPARE(office.tagName(), QStringLiteral("folder"));
    QCOMPARE(office.attribute(QStringLiteral("name")), QStringLiteral("Office"));
    const QDomElement mail = office.firstChildElement();
    QCOMPARE(mail.tagName(), QStringLiteral("link"));
    QCOMPARE(mail.attribute(QStringLiteral("url")), QStringLiteral("http://127.0.0.1:18081/mail"));
    QCOMPARE(mail.attribute(QStringLiteral("image")), QStringLiteral("mail.png"));
    QCOMPARE(mail.attribute(QStringLiteral("forceBrowserWindow")), QStringLiteral("true"));
    QCOMPARE(mail.nextSiblingElement().tagName(), QStringLiteral("folder"));
    const QDomElement odd = office.nextSiblingElement();
    QCOMPARE(odd.tagName(), QStringLiteral("link"));
    QCOMPARE(odd.attribute(QStringLiteral("name")),
             QStringLiteral("Odd%20<!-- x -->Name & \"more\""));
    QCOMPARE(odd.attribute(QStringLiteral("forceBrowserWindow")), QStringLiteral("false"));
    QVERIFY(odd.nextSiblingElement().isNull());

    const Answer forms =
        get(network_, server.agentUrl(QStringLiteral("getQuilletForms")), sessionId);
    const QDomNodeList formList =
        forms.element(QStringLiteral("getQuilletForms")).elementsByTagName(QStringLiteral("form"));
    QCOMPARE(formList.size(), 1);
    const QDomElement form = formList.item(0).toElement();
    QCOMPARE(form.attribute(QStringLiteral("cn")), QStringLiteral("sso-1"));
    QCOMPARE(form.attribute(QStringLiteral("triggerurl")),
             QStringLiteral("http://127\\.0\\.0\\.1:18081/login.*"));
    QCOMPARE(form.attribute(QStringLiteral("loginlaunch")), QStringLiteral("true"));
    QCOMPARE(form.attribute(QStringLiteral("timevalue")), QStringLiteral("3"));
    QCOMPARE(form.attribute(QStringLiteral("modifier")), QStringLiteral("delay"));
    QCOMPARE(form.attribute(QStringLiteral("version")), QStringLiteral("1"));
    QCOMPARE(form.firstChildElement(QStringLiteral("script")).text(),
             QStringLiteral("check(\"a\" < \"b\");"));
    const QDomElement input = form.firstChildElement(QStringLiteral("input"));
    QCOMPARE(input.attribute(QStringLiteral("name")), QStringLiteral("user"));
    QCOMPARE(input.attribute(QStringLiteral("value")), QStringLiteral("@@cn@@"));

    QCOMPARE(get(network_, server.agentUrl(QStringLiteral("getSessionCookieName")), sessionId)
                 .text(QStringLiteral("sessionCookieName")),
             QStringLiteral("TestSessionCookie"));

    const QDomElement keepAlive =
        get(network_, server.agentUrl(QStringLiteral("keepAlive")), sessionId)
            .element(QStringLiteral("keepAlive"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("valid")), QStringLiteral("true"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("restricted")), QStringLiteral("false"));

    QCOMPARE(post(network_, server.agentUrl(QStringLiteral("canManageQuilletForms")), QByteArray(),
                  sessionId)
                 .text(QStringLiteral("canManageQuilletForms")),
             QStringLiteral("true"));

    // The domain the agent sent is kept with the session.
    bool listed = false;
    const QJsonArray sessions = control(network_, server, "GET", QStringLiteral("sessions"))
                                    .value(QStringLiteral("sessions"))
                                    .toArray();
    for (const QJsonValue &session : sessions) {
        if (session[QStringLiteral("id")].toString() == QString::fromLatin1(sessionId)) {
            QCOMPARE(session[QStringLiteral("cn")].toString(), QStringLiteral("demo"));
            QCOMPARE(session[QStringLiteral("adDomain")].toString(), QStringLiteral("LAB.EXAMPLE"));
            listed = true;
        }
    }
    QVERIFY(listed);
}

void tst_DevServer::authenticateOutcomes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<bool>("completion"); // finalpage and logindata present

    QTest::newRow("right credentials")
        << QByteArray("cn=alice&%5Bpassword%5D=wonderland") << 200 << true << QString() << false;
    QTest::newRow("brackets left unencoded")
        << QByteArray("cn=alice&[password]=wonderland") << 200 << true << QString() << false;
    QTest::newRow("blank as plus in a value")
        << QByteArray("cn=alice&%5Bpassword%5D=wonder+land") << 200 << false
        << "InvalidCredentialsException" << false;
    QTest::newRow("wrong password") << QByteArray("cn=alice&%5Bpassword%5D=Wonderland") << 200
                                    << false << "InvalidCredentialsException" << false;
    QTest::newRow("unknown user") << QByteArray("cn=bob&%5Bpassword%5D=wonderland") << 200 << false
                                  << "InvalidCredentialsException" << false;
    QTest::newRow("password field missing")
        << QByteArray("cn=alice") << 200 << false << "InvalidCredentialsException" << false;
    QTest::newRow("empty body") << QByteArray() << 200 << false << "InvalidCredentialsException"
                                << false;
    QTest::newRow("quote and backslash in the password")
        << ("cn=quote&%5Bpassword%5D=" + encoded(QStringLiteral("pa\"ss\\word'"))) << 200 << true
        << QString() << false;
    QTest::newRow("e-mail not verified") << QByteArray("cn=pending&%5Bpassword%5D=pending") << 200
                                         << false << "UnverifiedEmailException" << false;
    QTest::newRow("sign-in to be completed") << QByteArray("cn=newbie&%5Bpassword%5D=newbie") << 200
                                             << true << "ProfileIncompleteException" << true;
    QTest::newRow("malformed escape") << QByteArray("cn=alice&%5Bpassword%5D=%G0") << 400 << false
                                      << "InvalidRequestException" << false;
    QTest::newRow("escape cut short")
        << QByteArray("cn=alice%5") << 400 << false << "InvalidRequestException" << false;
}

void tst_DevServer::authenticateOutcomes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, session);
    QFETCH(QString, errorClass);
    QFETCH(bool, completion);

    const Answer answer = post(network_, server_->agentUrl(QStringLiteral("authenticate")), body);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.xmlParsed, answer.body.constData());
    QCOMPARE(!answer.text(QStringLiteral("sessionid")).isEmpty(), session);
    QCOMPARE(answer.element(QStringLiteral("error")).attribute(QStringLiteral("class")),
             errorClass);
    QCOMPARE(answer.has(QStringLiteral("finalpage")), completion);
    QCOMPARE(answer.has(QStringLiteral("logindata")), completion);
    if (completion) {
        QCOMPARE(answer.text(QStringLiteral("finalpage")),
                 server_->url(QStringLiteral("completeProfile.jsp")).toString());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(answer.text(QStringLiteral("logindata")))
                    .hasMatch());
    }
}

void tst_DevServer::negativeAnswersWithoutSession_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("element");  // element of the answer checked
    QTest::addColumn<QString>("expected"); // its text; null: the element must be absent

    QTest::newRow("isAuthenticated")
        << QByteArray("GET") << "isAuthenticated" << QByteArray() << "isAuthenticated"
        << "false";
    QTest::newRow("getMenu") << QByteArray("GET") << "getMenu?type=2" << QByteArray() << "menu"
                             << QString();
    QTest::newRow("getQuilletForms")
        << QByteArray("GET") << "getQuilletForms" << QByteArray() << "getQuilletForms" << QString();
    QTest::newRow("getSessionCookieName") << QByteArray("GET") << "getSessionCookieName"
                                          << QByteArray() << "sessionCookieName" << QString();
    QTest::newRow("logout") << QByteArray("GET") << "logout" << QByteArray() << "logout"
                            << "false";
    QTest::newRow("parseSSOScript") << QByteArray("GET") << "parseSSOScript?script=%40%40cn%40%40"
                                    << QByteArray() << "value" << QString();
    QTest::newRow("substituteVariables")
        << QByteArray("GET") << "substituteVariables?variableString=x" << QByteArray() << "value"
        << QString();
    QTest::newRow("getSSODefinition")
        << QByteArray("POST") << "getSSODefinition"
        << QByteArray("url=http%3A%2F%2F127.0.0.1%3A18081%2Flogin") << "form" << QString();
    QTest::newRow("canManageQuilletForms") << QByteArray("POST") << "canManageQuilletForms"
                                           << QByteArray() << "canManageQuilletForms" << QString();
    QTest::newRow("saveUserQuilletForm") << QByteArray("POST") << "saveUserQuilletForm"
                                         << QByteArray("name=x&trigger=y") << "result" << QString();
}

void tst_DevServer::negativeAnswersWithoutSession()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, request);
    QFETCH(QByteArray, body);
    QFETCH(QString, element);
    QFETCH(QString, expected);

    // A session that existed once and ended counts as no session at all.
    const QByteArray ended =
        signIn(network_, *server_, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QVERIFY(!ended.isEmpty());
    QCOMPARE(get(network_, server_->agentUrl(QStringLiteral("logout")), ended)
                 .text(QStringLiteral("logout")),
             QStringLiteral("true"));

    const QList<QPair<const char *, QByteArray>> sessions = {
        {"no header", QByteArray()},
        {"empty header", QByteArray("")},
        {"unknown id", QByteArray(64, 'a')},
        {"ended session", ended},
    };
    for (const auto &session : sessions) {
        const Answer answer = send(network_, method, server_->agentUrl(request), session.second,
                                   body, session.second.isNull() ? false : true);
        QVERIFY2(answer.status == 200, session.first);
        QVERIFY2(answer.xmlParsed, session.first);
        if (expected.isNull()) {
            QVERIFY2(!answer.has(element), session.first);
            if (element != QLatin1String("logout"))
                QVERIFY2(answer.has(QStringLiteral("error")), session.first);
        } else {
            QVERIFY2(answer.text(element) == expected, session.first);
        }
    }
    // keepAlive answers, but not valid and never restricted.
    const QDomElement keepAlive =
        get(network_, server_->agentUrl(QStringLiteral("keepAlive")), ended)
            .element(QStringLiteral("keepAlive"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("valid")), QStringLiteral("false"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("restricted")), QStringLiteral("false"));
}

void tst_DevServer::sessionEndsOnLogoutExpiryAndTimeout()
{
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--session-timeout"),
                          QStringLiteral("100")}));
    QCOMPARE(control(network_, server, "GET", QStringLiteral("sessions"))
                 .value(QStringLiteral("timeoutSeconds"))
                 .toInt(),
             100);
    const auto valid = [&](const QByteArray &id) {
        return get(network_, server.agentUrl(QStringLiteral("keepAlive")), id)
            .element(QStringLiteral("keepAlive"))
            .attribute(QStringLiteral("valid"));
    };
    const auto restricted = [&](const QByteArray &id) {
        return get(network_, server.agentUrl(QStringLiteral("keepAlive")), id)
            .element(QStringLiteral("keepAlive"))
            .attribute(QStringLiteral("restricted"));
    };

    // Logout ends exactly that session, once.
    const QByteArray first =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    const QByteArray second =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    QCOMPARE(get(network_, server.agentUrl(QStringLiteral("logout")), first)
                 .text(QStringLiteral("logout")),
             QStringLiteral("true"));
    QCOMPARE(get(network_, server.agentUrl(QStringLiteral("logout")), first)
                 .text(QStringLiteral("logout")),
             QStringLiteral("false"));
    QCOMPARE(valid(first), QStringLiteral("false"));
    QCOMPARE(valid(second), QStringLiteral("true"));

    // Restricted follows the user's flag while the session lives.
    int status = 0;
    QCOMPARE(control(network_, server, "POST", QStringLiteral("set-restricted?cn=demo&value=true"),
                     &status)
                 .value(QStringLiteral("restricted"))
                 .toBool(),
             true);
    QCOMPARE(status, 200);
    QCOMPARE(restricted(second), QStringLiteral("true"));
    control(network_, server, "POST", QStringLiteral("set-restricted?cn=demo&value=false"));
    QCOMPARE(restricted(second), QStringLiteral("false"));
    control(network_, server, "POST", QStringLiteral("set-restricted?cn=nobody&value=true"),
            &status);
    QCOMPARE(status, 404);
    control(network_, server, "POST", QStringLiteral("set-restricted?cn=demo&value=maybe"),
            &status);
    QCOMPARE(status, 400);
    control(network_, server, "GET", QStringLiteral("set-restricted?cn=demo&value=true"), &status);
    QCOMPARE(status, 405);

    // Expiring one user's sessions leaves the others alone.
    const QByteArray alice =
        signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QCOMPARE(control(network_, server, "POST", QStringLiteral("expire-sessions?cn=alice"))
                 .value(QStringLiteral("expired"))
                 .toInt(),
             1);
    QCOMPARE(valid(alice), QStringLiteral("false"));
    QCOMPARE(valid(second), QStringLiteral("true"));

    // Idle time: each request starts the timeout again; a full timeout idle ends it.
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=99"));
    QCOMPARE(valid(second), QStringLiteral("true"));
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=99"));
    QCOMPARE(get(network_, server.agentUrl(QStringLiteral("isAuthenticated")), second)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("true"));
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=100"));
    QCOMPARE(valid(second), QStringLiteral("false"));
    QCOMPARE(control(network_, server, "GET", QStringLiteral("sessions"))
                 .value(QStringLiteral("sessions"))
                 .toArray()
                 .size(),
             0);

    // Expiring all sessions.
    const QByteArray third =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    const QByteArray fourth =
        signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QCOMPARE(control(network_, server, "POST", QStringLiteral("expire-sessions"))
                 .value(QStringLiteral("expired"))
                 .toInt(),
             2);
    QCOMPARE(valid(third), QStringLiteral("false"));
    QCOMPARE(valid(fourth), QStringLiteral("false"));
}

void tst_DevServer::substitutesUserVariables_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ssoId");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    const QString demo = QStringLiteral("demo");
    QTest::newRow("both reference forms")
        << demo << demo << QString() << "u=\"@@cn@@\"; e='%email%'; n=@@displayName@@"
        << "u=\"demo\"; e='demo@example.invalid'; n=Demo User";
    QTest::newRow("password") << demo << demo << QString() << "p=@@password@@;q=%password%"
                              << "p=demo;q=demo";
    QTest::newRow("unknown names and protected markers stay")
        << demo << demo << QString() << "%nope% @@nope@@ @@enc:tok123@@"
        << "%nope% @@nope@@ @@enc:tok123@@";
    QTest::newRow("per-form variable wins") << demo << demo << "sso-1"
                                            << "t=@@team@@"
                                            << "t=Red";
    QTest::newRow("user variable without form") << demo << demo << "sso-2"
                                                << "t=@@team@@"
                                                << "t=Blue";
    QTest::newRow("value is not expanded again") << demo << demo << QString() << "x=@@tricky@@"
                                                 << "x=%cn%";
    QTest::newRow("percent signs in plain text") << demo << demo << QString() << "100% sure, 50%off"
                                                 << "100% sure, 50%off";
    QTest::newRow("unknown name next to a known one") << demo << demo << QString() << "5%x%cn%"
                                                      << "5%xdemo";
    QTest::newRow("text outside ASCII and markup")
        << demo << demo << QString() << "Grüße <b>&amp;</b>\r\n@@cn@@"
        << "Grüße <b>&amp;</b>\r\ndemo";
    QTest::newRow("quotes and backslash escaped for a script string")
        << "quote"
        << "pa\"ss\\word'" << QString() << "p=\"@@password@@\""
        << "p=\"pa\\\"ss\\\\word\\'\"";
}

void tst_DevServer::substitutesUserVariables()
{
    QFETCH(QString, cn);
    QFETCH(QString, password);
    QFETCH(QString, ssoId);
    QFETCH(QString, script);
    QFETCH(QString, expected);

    const QByteArray sessionId = signIn(network_, *server_, cn, password);
    QVERIFY(!sessionId.isEmpty());
    // The agent asks with parseSSOScript and falls back to substituteVariables;
    // both fill in the same way.
    const QString ssoQuery = ssoId.isNull() ? QString() : QStringLiteral("&ssoID=") + ssoId;
    const QStringList requests = {
        QStringLiteral("parseSSOScript?script=") + QString::fromLatin1(encoded(script)) +
            QStringLiteral("&version=1") + ssoQuery,
        QStringLiteral("substituteVariables?variableString=") +
            QString::fromLatin1(encoded(script)) + ssoQuery,
    };
    for (const QString &request : requests) {
        const Answer answer = get(network_, server_->agentUrl(request), sessionId);
        QCOMPARE(answer.status, 200);
        QVERIFY2(answer.has(QStringLiteral("value")), answer.body.constData());
        QCOMPARE(answer.text(QStringLiteral("value")), expected);
    }
}

void tst_DevServer::managesSsoForms()
{
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0")}));
    const QByteArray admin =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    const QByteArray user =
        signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QVERIFY(!admin.isEmpty() && !user.isEmpty());
    const auto call = [&](const QString &request, const QByteArray &body, const QByteArray &id) {
        return post(network_, server.agentUrl(request), body, id);
    };
    const auto code = [](const Answer &answer) {
        return answer.element(QStringLiteral("error"))
            .firstChildElement(QStringLiteral("code"))
            .text();
    };

    QCOMPARE(call(QStringLiteral("canManageQuilletForms"), QByteArray(), user)
                 .text(QStringLiteral("canManageQuilletForms")),
             QStringLiteral("false"));

    // A definition by exact trigger or by the trigger as a pattern over the whole address.
    const Answer byPattern =
        call(QStringLiteral("getSSODefinition"),
             "url=" + encoded(QStringLiteral("http://127.0.0.1:18081/login?next=1")), user);
    QCOMPARE(byPattern.element(QStringLiteral("form")).attribute(QStringLiteral("cn")),
             QStringLiteral("sso-1"));
    QVERIFY(!byPattern.has(QStringLiteral("error")));
    const Answer missing =
        call(QStringLiteral("getSSODefinition"),
             "url=" + encoded(QStringLiteral("http://127.0.0.1:18081/other")), user);
    QVERIFY(!missing.has(QStringLiteral("form")));
    QCOMPARE(code(missing), QStringLiteral("ObjectNotFound"));

    // A user's own form, as the builder posts it: a plain trigger address, and
    // inputs as name=type=value with only the value encoded.
    const QString trigger = QStringLiteral("http://127.0.0.1:18082/login?x=1");
    const QByteArray save =
        "name=My%20Mail&trigger=" + encoded(trigger) +
        "&startup=&login=" + encoded(QStringLiteral("http://127.0.0.1:18082/login")) +
        "&mobilelogin=&form=f1&frame=&button=go&script=" + encoded(QStringLiteral("a(\"b\");")) +
        "&triggerescaped=false&loginlaunch=true&overwrite=false"
        "&input=user=text=%25cn%25&input=pass=password=a%3Db";
    QCOMPARE(call(QStringLiteral("saveUserQuilletForm"), save, user).text(QStringLiteral("result")),
             QStringLiteral("true"));
    const Answer again = call(QStringLiteral("saveUserQuilletForm"), save, user);
    QVERIFY(!again.has(QStringLiteral("result")));
    QCOMPARE(code(again), QStringLiteral("ObjectExists"));
    QByteArray overwrite = save;
    overwrite.replace("overwrite=false", "overwrite=true");
    QCOMPARE(
        call(QStringLiteral("saveUserQuilletForm"), overwrite, user).text(QStringLiteral("result")),
        QStringLiteral("true"));

    const Answer userForms =
        get(network_, server.agentUrl(QStringLiteral("getQuilletForms")), user);
    const QDomNodeList forms = userForms.element(QStringLiteral("getQuilletForms"))
                                   .elementsByTagName(QStringLiteral("form"));
    QCOMPARE(forms.size(), 2);
    const QDomElement saved = forms.item(1).toElement();
    QCOMPARE(saved.attribute(QStringLiteral("cn")), QStringLiteral("My Mail"));
    QCOMPARE(saved.attribute(QStringLiteral("triggerurl")), QRegularExpression::escape(trigger));
    QCOMPARE(saved.attribute(QStringLiteral("loginlaunch")), QStringLiteral("true"));
    QCOMPARE(saved.attribute(QStringLiteral("version")), QStringLiteral("2"));
    QCOMPARE(saved.firstChildElement(QStringLiteral("script")).text(), QStringLiteral("a(\"b\");"));
    const QDomNodeList inputs = saved.elementsByTagName(QStringLiteral("input"));
    QCOMPARE(inputs.size(), 2);
    QCOMPARE(inputs.item(0).toElement().attribute(QStringLiteral("value")), QStringLiteral("%cn%"));
    QCOMPARE(inputs.item(1).toElement().attribute(QStringLiteral("type")),
             QStringLiteral("password"));
    QCOMPARE(inputs.item(1).toElement().attribute(QStringLiteral("value")), QStringLiteral("a=b"));
    // The escaped trigger matches the address it was built on; other users do not see it.
    QCOMPARE(call(QStringLiteral("getSSODefinition"), "url=" + encoded(trigger), user)
                 .element(QStringLiteral("form"))
                 .attribute(QStringLiteral("cn")),
             QStringLiteral("My Mail"));
    QCOMPARE(code(call(QStringLiteral("getSSODefinition"), "url=" + encoded(trigger), admin)),
             QStringLiteral("ObjectNotFound"));

    // System forms: administrators only; create refuses a clash, modify replaces.
    const QByteArray system =
        "name=sys-1&trigger=" + encoded(QStringLiteral("http://127\\.0\\.0\\.1:18083/.*")) +
        "&triggerescaped=true&loginlaunch=false&input=u=text=x";
    QCOMPARE(code(call(QStringLiteral("createQuilletForm"), system, user)),
             QStringLiteral("NotAuthorized"));
    QCOMPARE(
        call(QStringLiteral("createQuilletForm"), system, admin).text(QStringLiteral("result")),
        QStringLiteral("true"));
    QCOMPARE(code(call(QStringLiteral("createQuilletForm"), system, admin)),
             QStringLiteral("ObjectExists"));
    QCOMPARE(call(QStringLiteral("modifyQuilletForm"), system + "&script=changed", admin)
                 .text(QStringLiteral("result")),
             QStringLiteral("true"));
    QCOMPARE(code(call(QStringLiteral("modifyQuilletForm"), "name=none&trigger=nowhere", admin)),
             QStringLiteral("ObjectNotFound"));
    const QDomNodeList adminForms =
        get(network_, server.agentUrl(QStringLiteral("getQuilletForms")), admin)
            .element(QStringLiteral("getQuilletForms"))
            .elementsByTagName(QStringLiteral("form"));
    QCOMPARE(adminForms.size(), 2);
    QCOMPARE(adminForms.item(1).toElement().attribute(QStringLiteral("triggerurl")),
             QStringLiteral("http://127\\.0\\.0\\.1:18083/.*"));
    QCOMPARE(adminForms.item(1).toElement().attribute(QStringLiteral("version")),
             QStringLiteral("2"));
    QCOMPARE(adminForms.item(1).toElement().firstChildElement(QStringLiteral("script")).text(),
             QStringLiteral("changed"));

    // Saves the server cannot store are errors without a conflict code.
    const QList<QByteArray> invalid = {"trigger=x", "name=x",
                                       "name=x&trigger=(&triggerescaped=true"};
    for (const QByteArray &body : invalid) {
        const Answer answer = call(QStringLiteral("saveUserQuilletForm"), body, user);
        QVERIFY2(answer.element(QStringLiteral("error")).attribute(QStringLiteral("class")) ==
                     QLatin1String("InvalidRequestException"),
                 body.constData());
        QVERIFY(code(answer).isEmpty());
    }
}

void tst_DevServer::handlesParallelSignIns()
{
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0")}));
    const int count = 24;
    QList<QNetworkReply *> replies;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(server.agentUrl(QStringLiteral("authenticate")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        replies.append(
            network_.post(request, i % 2 ? QByteArray("cn=demo&%5Bpassword%5D=demo")
                                         : QByteArray("cn=alice&%5Bpassword%5D=wonderland")));
    }
    QSet<QString> ids;
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            QSignalSpy(reply, &QNetworkReply::finished).wait(ProcessWaitMs);
        QDomDocument document;
        QVERIFY(document.setContent(reply->readAll()));
        ids.insert(
            document.elementsByTagName(QStringLiteral("sessionid")).item(0).toElement().text());
        reply->deleteLater();
    }
    ids.remove(QString());
    QCOMPARE(ids.size(), count);
    QCOMPARE(control(network_, server, "GET", QStringLiteral("sessions"))
                 .value(QStringLiteral("sessions"))
                 .toArray()
                 .size(),
             count);
}

void tst_DevServer::recordsEveryRequest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recordPath = dir.filePath(QStringLiteral("requests.jsonl"));
    {
        // The record is appended to, never truncated.
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"earlier\":true}\n");
    }
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--record"), recordPath}));

    QNetworkRequest menuRequest(server.agentUrl(QStringLiteral("getMenu?type=2&x=%2B%20%26y")));
    menuRequest.setRawHeader("cvsid", "abc");
    menuRequest.setRawHeader("X-Custom-Header", "Some Value");
    QNetworkReply *menuReply = network_.get(menuRequest);
    QVERIFY(QSignalSpy(menuReply, &QNetworkReply::finished).wait(ProcessWaitMs));
    menuReply->deleteLater();

    const QByteArray body = "cn=demo&%5Bpassword%5D=x%2By\xc3\xa4";
    post(network_, server.agentUrl(QStringLiteral("authenticate")), body);
    get(network_, server.url(QStringLiteral("no/such/page")));
    // A request that never reaches a handler is recorded as far as it was read.
    const QByteArray refused = rawExchange(server.url(), "NONSENSE\r\n\r\n");
    QCOMPARE(statusOf(refused), 400);

    QList<QJsonObject> lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines = readRecord(recordPath)).size() == 5, ProcessWaitMs);
    QCOMPARE(lines.at(0), QJsonObject({{QStringLiteral("earlier"), true}}));
    const QStringList keys = {QStringLiteral("body"), QStringLiteral("headers"),
                              QStringLiteral("method"), QStringLiteral("path"),
                              QStringLiteral("query")};
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).keys(), keys);

    const QJsonObject menu = lines.at(1);
    QCOMPARE(menu.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(menu.value(QStringLiteral("path")).toString(),
             QStringLiteral("/tqCloudAgent/do/getMenu"));
    QCOMPARE(menu.value(QStringLiteral("query")).toString(), QStringLiteral("type=2&x=%2B%20%26y"));
    QCOMPARE(menu.value(QStringLiteral("body")).toString(), QString());
    const QJsonObject headers = menu.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("cvsid")).toString(), QStringLiteral("abc"));
    QCOMPARE(headers.value(QStringLiteral("x-custom-header")).toString(),
             QStringLiteral("Some Value"));
    QCOMPARE(headers.value(QStringLiteral("host")).toString(),
             QStringLiteral("127.0.0.1:%1").arg(server.url().port()));
    for (const QString &name : headers.keys())
        QCOMPARE(name, name.toLower());
    QVERIFY(!headers.contains(QStringLiteral("remote_addr")));

    const QJsonObject authenticate = lines.at(2);
    QCOMPARE(authenticate.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(authenticate.value(QStringLiteral("body")).toString(), QString::fromUtf8(body));
    QCOMPARE(authenticate.value(QStringLiteral("headers"))
                 .toObject()
                 .value(QStringLiteral("content-type"))
                 .toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    QVERIFY(!authenticate.value(QStringLiteral("headers"))
                 .toObject()
                 .contains(QStringLiteral("cvsid")));

    QCOMPARE(lines.at(3).value(QStringLiteral("path")).toString(), QStringLiteral("/no/such/page"));
    QCOMPARE(lines.at(3).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QVERIFY(lines.at(4).value(QStringLiteral("headers")).toObject().isEmpty());
}

void tst_DevServer::refusesMalformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("xmlError"); // answered by the protocol with an "error" element

    const auto post = [](const QByteArray &path, const QByteArray &body) {
        return "POST /tqCloudAgent/do/" + path +
               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const auto get = [](const QByteArray &target, const QByteArray &extraHeaders = QByteArray()) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extraHeaders +
               "\r\n";
    };

    QTest::newRow("malformed escape in a form body")
        << post("authenticate", "cn=%zz") << 400 << true;
    QTest::newRow("malformed escape in a query")
        << get("/tqCloudAgent/do/parseSSOScript?script=%ZZ") << 400 << true;
    QTest::newRow("script missing")
        << get("/tqCloudAgent/do/parseSSOScript?version=1") << 400 << true;
    QTest::newRow("variable string missing")
        << get("/tqCloudAgent/do/substituteVariables") << 400 << true;
    QTest::newRow("definition address missing") << post("getSSODefinition", "") << 400 << true;
    QTest::newRow("menu type missing") << get("/tqCloudAgent/do/getMenu") << 400 << true;
    QTest::newRow("menu of another type") << get("/tqCloudAgent/do/getMenu?type=1") << 400 << true;
    QTest::newRow("GET of a POST request") << get("/tqCloudAgent/do/authenticate") << 405 << true;
    QTest::newRow("POST of a GET request") << post("getMenu", "type=2") << 405 << true;
    QTest::newRow("unknown request") << get("/tqCloudAgent/do/format") << 404 << true;
    QTest::newRow("unknown control request") << get("/devserver/shutdown") << 404 << false;
    QTest::newRow("body over the limit")
        << post("authenticate", QByteArray(5 * 1024 * 1024, 'a')) << 413 << false;
    QTest::newRow("header line over the limit")
        << get("/tqCloudAgent/do/ping", "X-Big: " + QByteArray(20000, 'b') + "\r\n") << 400
        << false;
    QTest::newRow("request target over the limit")
        << get("/" + QByteArray(9000, 'p')) << 414 << false;
    QTest::newRow("long path within the limit") << get("/" + QByteArray(8000, 'p')) << 404 << false;
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 garbage\r\n\r\n") << 400 << false;
    QTest::newRow("binary form body")
        << post("authenticate", "cn=" + QByteArray("\0\xff\xfe", 3) + "&%5Bpassword%5D=%00") << 200
        << true;
}

void tst_DevServer::refusesMalformedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, xmlError);

    const QByteArray answer = rawExchange(server_->url(), request);
    QCOMPARE(statusOf(answer), status);
    if (xmlError) {
        QDomDocument document;
        QVERIFY2(document.setContent(answer.mid(answer.indexOf("\r\n\r\n") + 4)),
                 answer.constData());
        QVERIFY(!document.elementsByTagName(QStringLiteral("error")).isEmpty());
    }
    // The server goes on serving.
    QCOMPARE(get(network_, server_->agentUrl(QStringLiteral("ping"))).status, 200);
}

void tst_DevServer::servesTlsWithTheWrittenCertificate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certificatePath = dir.filePath(QStringLiteral("server.pem"));
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--fixture"), fixturePath_, QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--tls"),
                          QStringLiteral("--cert-out"), certificatePath}));
    QCOMPARE(server.url().scheme(), QStringLiteral("https"));

    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    QCOMPARE(certificates.size(), 1);
    const QSslCertificate certificate = certificates.constFirst();
    QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName),
             QStringList{QStringLiteral("127.0.0.1")});
    const auto names = certificate.subjectAlternativeNames();
    QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(certificate.effectiveDate() <= now);
    QVERIFY(certificate.expiryDate() > now.addDays(364));
    QVERIFY(certificate.expiryDate() <= now.addDays(366));

    // Trusting exactly this certificate is enough for a verified connection.
    QNetworkRequest pinned(server.agentUrl(QStringLiteral("ping")));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate});
    pinned.setSslConfiguration(configuration);
    QNetworkReply *reply = network_.get(pinned);
    QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(ProcessWaitMs));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QDomDocument document;
    QVERIFY(document.setContent(reply->readAll()));
    QCOMPARE(document.elementsByTagName(QStringLiteral("ping")).item(0).toElement().text(),
             QStringLiteral("OK"));
    reply->deleteLater();

    // Without it the handshake fails.
    QNetworkAccessManager untrusting;
    const Answer refused = get(untrusting, server.agentUrl(QStringLiteral("ping")));
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
}

void tst_DevServer::demoFixtureServesItsUsers()
{
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("ORVIX_SOURCE_DIR"));
    QVERIFY(!sourceDir.isEmpty());
    const QString demoPath = sourceDir + QStringLiteral("/devserver/fixtures/demo.json");
    ServerProcess server;
    QVERIFY(server.start(
        {QStringLiteral("--fixture"), demoPath, QStringLiteral("--port"), QStringLiteral("0")}));

    QVERIFY(
        !signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland")).isEmpty());
    const QByteArray sessionId =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(!sessionId.isEmpty());

    // The menu carries what a real server sends and the agent must filter.
    const Answer menu = get(network_, server.agentUrl(QStringLiteral("getMenu?type=2")), sessionId);
    const QDomNodeList links =
        menu.element(QStringLiteral("menu")).elementsByTagName(QStringLiteral("link"));
    bool logoutLink = false;
    bool commentedName = false;
    for (int i = 0; i < links.size(); ++i) {
        const QDomElement link = links.item(i).toElement();
        logoutLink |= link.attribute(QStringLiteral("url"))
                          .contains(QLatin1String("dologout"), Qt::CaseInsensitive);
        const QString name = link.attribute(QStringLiteral("name"));
        commentedName |=
            name.contains(QLatin1String("%20")) && name.contains(QLatin1String("<!--"));
    }
    QVERIFY(logoutLink);
    QVERIFY(commentedName);

    const QDomNodeList forms =
        get(network_, server.agentUrl(QStringLiteral("getQuilletForms")), sessionId)
            .element(QStringLiteral("getQuilletForms"))
            .elementsByTagName(QStringLiteral("form"));
    QCOMPARE(forms.size(), 2);
    for (int i = 0; i < forms.size(); ++i)
        QVERIFY(forms.item(i)
                    .toElement()
                    .attribute(QStringLiteral("loginurl"))
                    .startsWith(QLatin1String("http://127.0.0.1:18081/")));

    for (const QString &store :
         {QStringLiteral("demo"), QStringLiteral("demo-shared"), QStringLiteral("alice")})
        QVERIFY(QDir(sourceDir + QStringLiteral("/devserver/fixtures/stores/") + store).exists());
}

QTEST_GUILESS_MAIN(tst_DevServer)
#include "tst_devserver.moc"
