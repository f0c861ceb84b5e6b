// Drives the real corvane-devserver binary (path in ORVIX_DEVSERVER) over HTTP,
// the way the agent and the other tests use it.

#include "support/devserverprocess.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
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

// Upper bound in milliseconds for every wait in this file: process start and finish, replies,
// socket connects and reads, and filling the record file. A request that hangs fails its check
// after this time instead of stopping the run.
const int ProcessWaitMs = 15000;
// Path, relative to the server's base address, below which the agent protocol's requests live.
// agentUrl appends the request name and any query, so "ping" becomes tqCloudAgent/do/ping.
const char AgentPath[] = "tqCloudAgent/do/";

// An agent request's address on SERVER.
QUrl agentUrl(const DevServerProcess &server, const QString &request)
{
    // server.url resolves the relative path against the server's address, so a query in REQUEST
    // travels as written, for example "getMenu?type=2" stays encoded exactly as the caller gave
    // it.
    return server.url(QLatin1String(AgentPath) + request);
}

// Everything a test checks of one HTTP exchange, collected once by exchange so that the reply
// object can be released straight away and checks run on plain values.
struct Answer
{
    // HTTP status of the reply. It stays 0 when no status line arrived, as after a refused TLS
    // handshake or a timeout, so status checks fail rather than pass by accident.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // The body parsed as XML, for agent answers. For HTML or JSON bodies it may hold nothing
    // useful, which xmlParsed tells apart.
    QDomDocument xml;
    bool xmlParsed = false;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Finds the first element of that tag anywhere in the document, not only under the root. It
    // returns a null element when there is none or when the body was no XML, so the callers'
    // attribute and text reads give empty strings.
    QDomElement element(const QString &tag) const
    {
        return xml.elementsByTagName(tag).item(0).toElement();
    }
    // Empty both for a missing element and for an empty one; has tells the two apart where a test
    // needs to.
    QString text(const QString &tag) const { return element(tag).text(); }
    bool has(const QString &tag) const { return !element(tag).isNull(); }
    // The value of a header, case-insensitively; repeated headers joined by "\n".
    QByteArray header(const QByteArray &name) const
    {
        // Scans the raw header pairs rather than asking for a single header, so that repeated
        // headers such as several Set-Cookie lines are all kept.
        QList<QByteArray> values;
        for (const QNetworkReply::RawHeaderPair &pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                values.append(pair.second);
        }
        // One match gives its value, none gives an empty array. For example, Set-Cookie headers
        // "a=1" and "b=2" give "a=1\nb=2", so a contains check sees both.
        return values.join('\n');
    }
    // A body that is no JSON gives a null document, whose object and array are both empty.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Sends one request through NETWORK and blocks until it finishes or ProcessWaitMs pass, then
// copies the status, error, body, parsed XML and headers into an Answer. HEADERS are set raw and
// as given. The SSL configuration is applied only when a non-null one is passed, so plain requests
// keep the manager's defaults.
Answer exchange(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
                const QByteArray &body, const Headers &headers,
                const QSslConfiguration &ssl = QSslConfiguration())
{
    QNetworkRequest request(url);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // Every POST here carries a form body, so each one gets the form content type. Other methods
    // send no content type.
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!ssl.isNull())
        request.setSslConfiguration(ssl);
    // POST goes through post. Any other method, including GET with an empty body, goes through
    // sendCustomRequest with the method verbatim, so tests can also send methods the server must
    // refuse.
    QNetworkReply *reply = method == "POST" ? network.post(request, body)
                                            : network.sendCustomRequest(request, method, body);
    // The spy connects before the isFinished check, so a reply that finishes in between is still
    // caught. A reply that had already finished needs no wait.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(ProcessWaitMs);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    // setContent doubles as the test of whether the body was XML, and xml keeps whatever it
    // parsed.
    answer.xmlParsed = answer.xml.setContent(answer.body);
    answer.headers = reply->rawHeaderPairs();
    // deleteLater rather than delete, because the reply may still be delivering signals. The event
    // loop that later waits run frees it.
    reply->deleteLater();
    return answer;
}

// Adds the agent's session header "cvsid" when WITHSESSION holds and SESSIONID is not null. An
// empty but non-null id still sends the header with no value, which negativeAnswersWithoutSession
// uses as its "empty header" case.
Answer send(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
            const QByteArray &sessionId = QByteArray(), const QByteArray &body = QByteArray(),
            bool withSession = true)
{
    Headers headers;
    if (withSession && !sessionId.isNull())
        headers.append({"cvsid", sessionId});
    return exchange(network, method, url, body, headers);
}

// Agent GET, with the session header when SESSIONID is given.
Answer get(QNetworkAccessManager &network, const QUrl &url,
           const QByteArray &sessionId = QByteArray())
{
    return send(network, "GET", url, sessionId);
}

// Agent POST of a form BODY, with the session header when SESSIONID is given.
Answer post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &body,
            const QByteArray &sessionId = QByteArray())
{
    return send(network, "POST", url, sessionId, body);
}

// Encodes a value the way the agent does: every byte outside A-Z a-z 0-9 - . _ ~.
QByteArray encoded(const QString &value)
{
    // toPercentEncoding with no extra exclusions keeps only letters, digits and "-._~". For
    // example, "[password]" becomes "%5Bpassword%5D" and a blank becomes "%20", never "+".
    return QUrl::toPercentEncoding(value);
}

// Authenticates through the agent protocol, with the password under the key "[password]". It
// returns the text of the answer's sessionid element, or an empty array when there is none, as on
// wrong credentials, so callers test for success with isEmpty.
QByteArray signIn(QNetworkAccessManager &network, const DevServerProcess &server, const QString &cn,
                  const QString &password)
{
    // For cn "demo" and password "demo" the body is "cn=demo&%5Bpassword%5D=demo", the same shape
    // the agent posts.
    const QByteArray body =
        "cn=" + encoded(cn) + "&" + encoded(QStringLiteral("[password]")) + "=" + encoded(password);
    return post(network, agentUrl(server, QStringLiteral("authenticate")), body)
        .text(QStringLiteral("sessionid"))
        .toUtf8();
}

// Calls the server's control interface below devserver/, with no session, and returns the answer's
// JSON object, which is empty when the body is no JSON object. STATUS, when given, receives the
// HTTP status, so tests can check refusals such as 400, 404 and 405 that carry no useful body.
QJsonObject control(QNetworkAccessManager &network, const DevServerProcess &server,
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
    // A bare socket that bypasses QNetworkAccessManager, so malformed request lines, oversized
    // headers and untidied paths reach the server exactly as written.
    QTcpSocket socket;
    // Always the IPv4 loopback address, taking only the port from URL. The scheme of URL is
    // ignored, so this speaks plain HTTP even to a port given by an https address.
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
    // An unreachable server gives an empty answer, which statusOf turns into 0, failing the
    // caller's status comparison.
    if (!socket.waitForConnected(ProcessWaitMs))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    // Reads until the server closes the connection, until a read waits ProcessWaitMs without data,
    // or until one complete answer has arrived according to its Content-Length.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(ProcessWaitMs))
            break;
        answer += socket.readAll();
        // One answer is enough; the server may keep the connection open.
        const int headerEnd = answer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            // Case-insensitive, and tied to a preceding CRLF so that only a header line that
            // starts with the name matches, not the same words inside another header's value.
            const QRegularExpression lengthHeader(
                QStringLiteral("(?i)\\r\\ncontent-length: *(\\d+)"));
            const QRegularExpressionMatch match =
                lengthHeader.match(QString::fromLatin1(answer.left(headerEnd)));
            // The body starts four bytes after headerEnd, past the blank line. With headerEnd 100
            // and Content-Length 5, the loop stops once the answer holds 109 bytes. An answer
            // without Content-Length is read until the connection closes or the wait runs out.
            if (match.hasMatch() && answer.size() - headerEnd - 4 >= match.captured(1).toInt())
                break;
        }
    }
    // Collects bytes that arrived together with the close, after the last readyRead.
    answer += socket.readAll();
    return answer;
}

// Takes the second space-separated word of the first line. "HTTP/1.1 404 Not Found" gives 404,
// while an answer with fewer than two words, as when nothing came back, gives 0.
int statusOf(const QByteArray &rawAnswer)
{
    const QList<QByteArray> words = rawAnswer.left(rawAnswer.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words.at(1).toInt() : 0;
}

// Reads one JSON object per line and skips empty lines. An unreadable file gives an empty list. A
// line that is no JSON object gives an empty object in its place, so indexes still match the
// file's lines.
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

// Must match the sessionCookieName that StoreFixture writes and that the shared server reports
// through getSessionCookieName. The pages, the file services and Browser::cookie all look the
// session up under this name.
const char CookieName[] = "TestSessionCookie"; // the fixture's session cookie

// A browser without the agent: a cookie jar of its own, redirects left to the test.
class Browser
{
public:
    // Manual redirects keep each 303, 302 or 307 as the answer, so tests can read its Location and
    // Set-Cookie. Cookies from Set-Cookie still land in this browser's own jar.
    Browser() { network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

    // Sends no agent session header. Any session travels only as a cookie, from the jar or from
    // HEADERS.
    Answer get(const QUrl &url, const Headers &headers = Headers())
    {
        return exchange(network_, "GET", url, QByteArray(), headers);
    }
    // Posts a form body with the jar's cookies. The form content type comes from exchange.
    Answer post(const QUrl &url, const QByteArray &body)
    {
        return exchange(network_, "POST", url, body, Headers());
    }
    // The cookie's value as the browser would send it to the URL; null when it has none.
    QByteArray cookie(const QUrl &url, const QByteArray &name = CookieName)
    {
        // cookiesForUrl applies path, domain and the Secure flag, so this returns what a browser
        // would send to URL, not merely what was stored.
        for (const QNetworkCookie &cookie : network_.cookieJar()->cookiesForUrl(url)) {
            if (cookie.name() == name)
                return cookie.value();
        }
        return QByteArray();
    }

private:
    // One manager per Browser, hence one cookie jar each, so separate Browser objects never share
    // a sign-in.
    QNetworkAccessManager network_;
};

// Puts another cookie before the session one, so the server has to pick its cookie out of a list
// by name. For example, value ab12 gives "other=1; TestSessionCookie=ab12".
Headers withCookie(const QByteArray &value)
{
    return {{"Cookie", QByteArray("other=1; ") + CookieName + "=" + value}};
}

// True only when the file opened and every byte was written. An empty CONTENT still creates an
// empty file, as home/.hidden needs.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A fixture in a temporary folder whose user "demo" has two stores:
//   home/        A.txt, b.txt ("abc"), .hidden, docs/report.docx, docs/report (1).docx,
//                Zeta/, and two symbolic links out of the store: outside -> secret/
//                and leak.txt -> secret/s.txt
//   spare/       empty
// and whose user "other" has the store "theirs".
class StoreFixture
{
public:
    // Writes the fixture file and builds the tree described above. The chain of && stops at the
    // first failed step and returns false, leaving whatever was made so far. The two symbolic
    // links point into secret/, a folder beside the stores that no user's store names.
    bool create()
    {
        const QDir root(dir_.path());
        // Sets the session cookie name to CookieName so the Browser helpers find the cookie. Each
        // store's "folder" is relative to the folder that holds the fixture file.
        const QByteArray fixture = R"({"sessionCookieName":"TestSessionCookie","users":[
            {"cn":"demo","password":"demo","displayName":"Demo User","stores":[
                {"id":"home","name":"Home","folder":"home"},
                {"id":"spare","name":"Spare room","folder":"spare"}]},
            {"cn":"other","password":"other","stores":[
                {"id":"theirs","name":"Theirs","folder":"theirs"}]}]})";
        return dir_.isValid() &&
               writeFile(root.filePath(QStringLiteral("fixture.json")), fixture) &&
               root.mkpath(QStringLiteral("home/docs")) &&
               root.mkpath(QStringLiteral("home/Zeta")) && root.mkpath(QStringLiteral("spare")) &&
               root.mkpath(QStringLiteral("theirs")) && root.mkpath(QStringLiteral("secret")) &&
               writeFile(root.filePath(QStringLiteral("home/A.txt")), "A") &&
               writeFile(root.filePath(QStringLiteral("home/b.txt")), "abc") &&
               writeFile(root.filePath(QStringLiteral("home/.hidden")), "") &&
               writeFile(root.filePath(QStringLiteral("home/docs/report.docx")), "r") &&
               writeFile(root.filePath(QStringLiteral("home/docs/report (1).docx")), "r1") &&
               writeFile(root.filePath(QStringLiteral("secret/s.txt")), "secret") &&
               QFile::link(root.filePath(QStringLiteral("secret")),
                           root.filePath(QStringLiteral("home/outside"))) &&
               QFile::link(root.filePath(QStringLiteral("secret/s.txt")),
                           root.filePath(QStringLiteral("home/leak.txt")));
    }

    // The path handed to DevServerProcess::start.
    QString fixturePath() const { return dir_.filePath(QStringLiteral("fixture.json")); }
    // A path inside the temporary folder, used to check on disk what the server did to the stores.
    QString path(const QString &relative) const { return dir_.filePath(relative); }

private:
    // Removed with its contents when the fixture is destroyed, so each test that owns a fixture
    // starts from the same tree.
    QTemporaryDir dir_;
};

// Names of a listing, in order.
QStringList namesOf(const QJsonArray &entries)
{
    // Keeps the order the server sent, so comparisons of namesOf results also check the sort
    // order.
    QStringList names;
    for (const QJsonValue &entry : entries)
        names.append(entry[QStringLiteral("name")].toString());
    return names;
}

} // namespace

// Each test talks to a separate corvane-devserver process. server_ is shared by the tests that
// only sign in and read. Tests that change server state, such as forms, the clock, the lock
// switch, the record or files, start a process of their own, so the shared server keeps the
// fixture as written.
class tst_DevServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Start-up refusals and shutdown, run against processes of their own.
    void refusesBadStart_data();
    void refusesBadStart();
    void exitsCleanlyOnSignal_data();
    void exitsCleanlyOnSignal();

    // The agent protocol below tqCloudAgent/do/, mostly against the shared server and
    // data/fixture.json.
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

    // Request recording, and answers to broken HTTP.
    void recordsEveryRequest();
    void refusesMalformedRequests_data();
    void refusesMalformedRequests();

    // TLS with the written certificate, and the demo fixture from the source tree.
    void servesTlsWithTheWrittenCertificate();
    void demoFixtureServesItsUsers();

    // Web pages, sign-in and sign-out, and the session cookie shared with the agent protocol.
    void signsInThroughTheWebForm_data();
    void signsInThroughTheWebForm();
    void protectsPagesWithTheSessionCookie_data();
    void protectsPagesWithTheSessionCookie();
    void servesPublicPagesAndFiles_data();
    void servesPublicPagesAndFiles();
    void homePageListsTheMenu();
    void signOutEndsTheSession_data();
    void signOutEndsTheSession();
    void handsOverTheAgentSession_data();
    void handsOverTheAgentSession();
    void completesASignInThroughFinishLogin();
    void sessionStatusFollowsTheLockSwitch();
    void answersSsoChangeRequests_data();
    void answersSsoChangeRequests();

    // File services below tqFileServices/, against StoreFixture trees.
    void listsTheUsersStores();
    void refusesPathsOutsideTheStores_data();
    void refusesPathsOutsideTheStores();
    void changesStoreFiles();
    void transferModes();

    // Plain HTTP redirected to https.
    void redirectsHttpToHttps();

    // The third-party sign-on application and the lockbox release, both served from the sso.json
    // fixture in the source tree.
    void servesTheThirdPartyApplication();
    void releasesProtectedValuesThroughTheLockbox();

private:
    // Starts storeServer_ on stores_ once.
    bool ensureStoreServer();
    QByteArray signInByForm(const DevServerProcess &server, Browser &browser, const QString &cn,
                            const QString &password);

    // Path of data/fixture.json, used by server_ and by the tests that start their own process on
    // the same fixture.
    QString fixturePath_;
    // Started once in initTestCase and shared by every test that does not start its own process.
    std::unique_ptr<DevServerProcess> server_;
    // Manager for agent and control requests. Sessions go in the cvsid header through send, not in
    // cookies.
    QNetworkAccessManager network_;
    // Its files are created only when ensureStoreServer first runs.
    StoreFixture stores_;
    // Null until ensureStoreServer succeeds. It is read-only by convention: transferModes and
    // changesStoreFiles build fixtures of their own because they change files.
    std::unique_ptr<DevServerProcess> storeServer_; // serves stores_
};

void tst_DevServer::initTestCase()
{
    // Checked first so that a missing setting fails with this message rather than as an
    // unexplained failed start.
    QVERIFY2(!qEnvironmentVariableIsEmpty("ORVIX_DEVSERVER"), "ORVIX_DEVSERVER is not set");
    // QFINDTESTDATA gives an empty string when the file is found in none of the places it
    // searches.
    fixturePath_ = QFINDTESTDATA("data/fixture.json");
    QVERIFY(!fixturePath_.isEmpty());
    server_ = std::make_unique<DevServerProcess>();
    // A failure here shows errorString, and a failing initTestCase ends the run, skipping every
    // test.
    QVERIFY2(server_->start(fixturePath_), qPrintable(server_->errorString()));
}

// Rows of fixture content and extra arguments that must each stop the server at start-up, with a
// fragment of the single error line it has to print.
void tst_DevServer::refusesBadStart_data()
{
    QTest::addColumn<QByteArray>("fixture"); // null: no fixture file at all
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // A valid fixture, for rows whose problem lies in the arguments alone.
    const QByteArray good = R"({"users":[{"cn":"a","password":"b"}]})";
    // A null fixture, so refusesBadStart writes no file and the path names nothing.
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
    // Zero is refused, so the fixture's timeout has to be a positive whole number of seconds.
    QTest::newRow("session timeout of zero")
        << QByteArray(R"({"users":[],"sessionTimeoutSeconds":0})") << QStringList()
        << "sessionTimeoutSeconds: expected a whole number";
    // An address off loopback and a host name, even one that usually resolves to loopback, are
    // both refused with a message that mentions loopback.
    QTest::newRow("host not on loopback")
        << good << QStringList{QStringLiteral("--host"), QStringLiteral("192.0.2.1")} << "loopback";
    QTest::newRow("host given as a name")
        << good << QStringList{QStringLiteral("--host"), QStringLiteral("localhost")} << "loopback";
    // 70000 lies above 65535, the largest TCP port.
    QTest::newRow("port out of range")
        << good << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << "--port";
    QTest::newRow("negative session timeout")
        << good << QStringList{QStringLiteral("--session-timeout"), QStringLiteral("-5")}
        << "--session-timeout";
    // --cert-out has no effect without --tls, so the message points to --tls.
    QTest::newRow("certificate file without TLS")
        << good << QStringList{QStringLiteral("--cert-out"), QStringLiteral("x.pem")} << "--tls";
    QTest::newRow("unknown option")
        << good << QStringList{QStringLiteral("--verbose")} << "verbose";
    // The redirect needs --tls, and --http-port needs the redirect, so each is refused alone.
    QTest::newRow("redirect to https without TLS")
        << good << QStringList{QStringLiteral("--redirect-http-to-https")} << "needs --tls";
    QTest::newRow("http port without the redirect")
        << good << QStringList{QStringLiteral("--http-port"), QStringLiteral("0")}
        << "--http-port needs --redirect-http-to-https";
}

void tst_DevServer::refusesBadStart()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // A fresh folder per row, so a row without a fixture really finds no file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fixture.json"));
    // Only a non-null fixture is written. The null row keeps the path but leaves the file absent.
    if (!fixture.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture);
    }

    QProcess process;
    // Run directly rather than through DevServerProcess, so that the exit code and both output
    // streams can be checked. A row's arguments come after "--port 0", so a row's own --port is
    // the later one on the line.
    process.start(QString::fromLocal8Bit(qgetenv("ORVIX_DEVSERVER")),
                  QStringList{QStringLiteral("--fixture"), path, QStringLiteral("--port"),
                              QStringLiteral("0")} +
                      arguments);
    // A server that starts instead of refusing never exits, and this wait fails after
    // ProcessWaitMs.
    QVERIFY(process.waitForFinished(ProcessWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 2 for every refusal, whether the fault lies in the fixture or in the arguments. A
    // crash would already have failed the NormalExit check.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    // Exactly one newline on stderr, for example "users[1].cn: duplicate user" plus its line end.
    // A second line, or no line end, fails.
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
    DevServerProcess server;
    // Its own process, because this test ends the server.
    QVERIFY2(server.start(fixturePath_), qPrintable(server.errorString()));
    // A signed-in session and an open keep-alive connection must not hold it up.
    QVERIFY(!signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    // POSIX kill on the process id that QProcess reports, cast to the type kill expects.
    QCOMPARE(::kill(pid_t(server.process().processId()), signalNumber), 0);
    QVERIFY(server.process().waitForFinished(ProcessWaitMs));
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    // Exit code 0 with a normal exit. Being killed by the signal instead would show as CrashExit.
    QCOMPARE(server.process().exitCode(), 0);
}

void tst_DevServer::signsInAndServesTheSession()
{
    // Only reads and adds a session, so the shared server is enough.
    const DevServerProcess &server = *server_;

    // ping needs no session, and its body must still be XML.
    const Answer ping = get(network_, agentUrl(server, QStringLiteral("ping")));
    QCOMPARE(ping.status, 200);
    QVERIFY(ping.xmlParsed);

    // The login attributes, in the order the fixture gives them, by kind.
    const Answer attributes = get(network_, agentUrl(server, QStringLiteral("getLoginAttributes")));
    // In the fixture's order, cn comes first as the identification attribute and [password] last
    // as the authorization attribute.
    const QDomElement cloud = attributes.element(QStringLiteral("cloud"));
    QCOMPARE(cloud.firstChildElement().tagName(), QStringLiteral("identification"));
    QCOMPARE(cloud.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("cn"));
    QCOMPARE(cloud.lastChildElement().tagName(), QStringLiteral("authorization"));
    QCOMPARE(cloud.lastChildElement().attribute(QStringLiteral("name")),
             QStringLiteral("[password]"));

    // The body exactly as the agent builds it: keys sorted, every key and value encoded.
    const Answer signedIn = post(network_, agentUrl(server, QStringLiteral("authenticate")),
                                 "%5BADDomain%5D=LAB.EXAMPLE&%5Bpassword%5D=demo&cn=demo");
    const QByteArray sessionId = signedIn.text(QStringLiteral("sessionid")).toUtf8();
    // 64 lowercase hex digits, that is 256 bits. Uppercase or shorter ids fail, and the failure
    // prints the body.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                 .match(QString::fromLatin1(sessionId))
                 .hasMatch(),
             signedIn.body.constData());
    // A plain sign-in carries neither an error nor a completion page.
    QVERIFY(!signedIn.has(QStringLiteral("error")));
    QVERIFY(!signedIn.has(QStringLiteral("finalpage")));

    // The id goes back in the cvsid header, which send adds.
    QCOMPARE(get(network_, agentUrl(server, QStringLiteral("isAuthenticated")), sessionId)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("true"));

    // The menu tree as the fixture has it, names untouched (the agent decodes them).
    const Answer menu =
        get(network_, agentUrl(server, QStringLiteral("getMenu?type=2")), sessionId);
    // getMenu needs type=2; refusesMalformedRequests shows that other types and a missing type are
    // refused.
    const QDomElement root = menu.element(QStringLiteral("menu"));
    QVERIFY(!root.isNull());
    const QDomElement office = root.firstChildElement();
    QCOMPARE(office.tagName(), QStringLiteral("folder"));
    QCOMPARE(office.attribute(QStringLiteral("name")), QStringLiteral("Office"));
    const QDomElement mail = office.firstChildElement();
    QCOMPARE(mail.tagName(), QStringLiteral("link"));
    // The link's address, image name and forceBrowserWindow flag come through as the fixture gives
    // them.
    QCOMPARE(mail.attribute(QStringLiteral("url")), QStringLiteral("http://127.0.0.1:18081/mail"));
    QCOMPARE(mail.attribute(QStringLiteral("image")), QStringLiteral("mail.png"));
    QCOMPARE(mail.attribute(QStringLiteral("forceBrowserWindow")), QStringLiteral("true"));
    // Inside Office, Mail is followed by a folder, the one the home page shows as Inner.
    QCOMPARE(mail.nextSiblingElement().tagName(), QStringLiteral("folder"));
    const QDomElement odd = office.nextSiblingElement();
    QCOMPARE(odd.tagName(), QStringLiteral("link"));
    // The name keeps its %20, its comment markup, its ampersand and its quotes as raw text once
    // the XML is parsed. Decoding and cleaning are left to the agent.
    QCOMPARE(odd.attribute(QStringLiteral("name")),
             QStringLiteral("Odd%20<!-- x -->Name & \"more\""));
    QCOMPARE(odd.attribute(QStringLiteral("forceBrowserWindow")), QStringLiteral("false"));
    // Odd is the last top-level entry.
    QVERIFY(odd.nextSiblingElement().isNull());

    const Answer forms =
        get(network_, agentUrl(server, QStringLiteral("getQuilletForms")), sessionId);
    const QDomNodeList formList =
        forms.element(QStringLiteral("getQuilletForms")).elementsByTagName(QStringLiteral("form"));
    // The fixture gives demo exactly one form.
    QCOMPARE(formList.size(), 1);
    const QDomElement form = formList.item(0).toElement();
    QCOMPARE(form.attribute(QStringLiteral("cn")), QStringLiteral("sso-1"));
    // The trigger is a regular expression with escaped dots, returned exactly as stored.
    QCOMPARE(form.attribute(QStringLiteral("triggerurl")),
             QStringLiteral("http://127\\.0\\.0\\.1:18081/login.*"));
    QCOMPARE(form.attribute(QStringLiteral("loginlaunch")), QStringLiteral("true"));
    QCOMPARE(form.attribute(QStringLiteral("timevalue")), QStringLiteral("3"));
    QCOMPARE(form.attribute(QStringLiteral("modifier")), QStringLiteral("delay"));
    QCOMPARE(form.attribute(QStringLiteral("version")), QStringLiteral("1"));
    // The script's quotes and "<" come back intact after XML parsing.
    QCOMPARE(form.firstChildElement(QStringLiteral("script")).text(),
             QStringLiteral("check(\"a\" < \"b\");"));
    const QDomElement input = form.firstChildElement(QStringLiteral("input"));
    QCOMPARE(input.attribute(QStringLiteral("name")), QStringLiteral("user"));
    // Variables such as @@cn@@ are left in place. substitutesUserVariables shows them being filled
    // through parseSSOScript.
    QCOMPARE(input.attribute(QStringLiteral("value")), QStringLiteral("@@cn@@"));

    QCOMPARE(get(network_, agentUrl(server, QStringLiteral("getSessionCookieName")), sessionId)
                 .text(QStringLiteral("sessionCookieName")),
             QStringLiteral("TestSessionCookie"));

    // keepAlive reports validity and the user's restricted flag as attributes of one element.
    const QDomElement keepAlive =
        get(network_, agentUrl(server, QStringLiteral("keepAlive")), sessionId)
            .element(QStringLiteral("keepAlive"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("valid")), QStringLiteral("true"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("restricted")), QStringLiteral("false"));

    // demo may manage forms. managesSsoForms shows that alice may not.
    QCOMPARE(post(network_, agentUrl(server, QStringLiteral("canManageQuilletForms")), QByteArray(),
                  sessionId)
                 .text(QStringLiteral("canManageQuilletForms")),
             QStringLiteral("true"));

    // The domain the agent sent is kept with the session.
    bool listed = false;
    // The control listing gives each session's id, its cn, and the domain sent under the
    // [ADDomain] key of the sign-in body.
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
    // The new session has to be among the listed ones. Other sessions from earlier tests on the
    // shared server may be listed too.
    QVERIFY(listed);
}

// Rows of raw authenticate bodies, each with the expected HTTP status, whether a session id comes
// back, the class of the error element (empty for none) and whether a completion page is demanded.
void tst_DevServer::authenticateOutcomes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<bool>("completion"); // finalpage and logindata present

    QTest::newRow("right credentials")
        << QByteArray("cn=alice&%5Bpassword%5D=wonderland") << 200 << true << QString() << false;
    // The key is recognised whether or not its brackets are escaped.
    QTest::newRow("brackets left unencoded")
        << QByteArray("cn=alice&[password]=wonderland") << 200 << true << QString() << false;
    // A "+" inside the right password must not sign in; the row only checks that this variant
    // fails.
    QTest::newRow("blank as plus in a value")
        << QByteArray("cn=alice&%5Bpassword%5D=wonder+land") << 200 << false
        << "InvalidCredentialsException" << false;
    QTest::newRow("wrong password") << QByteArray("cn=alice&%5Bpassword%5D=Wonderland") << 200
                                    << false << "InvalidCredentialsException" << false;
    QTest::newRow("unknown user") << QByteArray("cn=bob&%5Bpassword%5D=wonderland") << 200 << false
                                  << "InvalidCredentialsException" << false;
    // A missing password and an empty body count as wrong credentials rather than malformed
    // requests, so they still get 200.
    QTest::newRow("password field missing")
        << QByteArray("cn=alice") << 200 << false << "InvalidCredentialsException" << false;
    QTest::newRow("empty body") << QByteArray() << 200 << false << "InvalidCredentialsException"
                                << false;
    QTest::newRow("quote and backslash in the password")
        << ("cn=quote&%5Bpassword%5D=" + encoded(QStringLiteral("pa\"ss\\word'"))) << 200 << true
        << QString() << false;
    QTest::newRow("e-mail not verified") << QByteArray("cn=pending&%5Bpassword%5D=pending") << 200
                                         << false << "UnverifiedEmailException" << false;
    // newbie gets a session together with an error and a completion page: signed in, but not
    // finished.
    QTest::newRow("sign-in to be completed") << QByteArray("cn=newbie&%5Bpassword%5D=newbie") << 200
                                             << true << "ProfileIncompleteException" << true;
    // Only a broken escape makes a malformed request, with status 400 and its own error class.
    QTest::newRow("malformed escape") << QByteArray("cn=alice&%5Bpassword%5D=%G0") << 400 << false
                                      << "InvalidRequestException" << false;
    // "%5" at the end lacks its second hex digit.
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

    // A body without a session header, exactly as the row gives it.
    const Answer answer = post(network_, agentUrl(*server_, QStringLiteral("authenticate")), body);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.xmlParsed, answer.body.constData());
    // An empty sessionid element counts as no session.
    QCOMPARE(!answer.text(QStringLiteral("sessionid")).isEmpty(), session);
    // attribute on a null element gives an empty string, which matches the empty errorClass of the
    // successful rows.
    QCOMPARE(answer.element(QStringLiteral("error")).attribute(QStringLiteral("class")),
             errorClass);
    QCOMPARE(answer.has(QStringLiteral("finalpage")), completion);
    QCOMPARE(answer.has(QStringLiteral("logindata")), completion);
    if (completion) {
        // finalpage is the absolute address of the server's completion page.
        QCOMPARE(answer.text(QStringLiteral("finalpage")),
                 server_->url(QStringLiteral("completeProfile.jsp")).toString());
        // logindata is 32 lowercase hex digits. webMenuAccess checks it later, as
        // handsOverTheAgentSession shows.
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
    // Filling a script needs the user, so without a session no value comes back.
    QTest::newRow("parseSSOScript") << QByteArray("GET") << "parseSSOScript?script=%40%40cn%40%40"
                                    << QByteArray() << "value" << QString();
    QTest::newRow("substituteVariables")
        << QByteArray("GET") << "substituteVariables?variableString=x" << QByteArray() << "value"
        << QString();
    // POST rows send a valid form body, so only the missing session makes them fail.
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
    QCOMPARE(get(network_, agentUrl(*server_, QStringLiteral("logout")), ended)
                 .text(QStringLiteral("logout")),
             QStringLiteral("true"));

    // Four ways to ask without a valid session. The null id sends no header at all, while the
    // empty one sends "cvsid" with no value.
    const QList<QPair<const char *, QByteArray>> sessions = {
        {"no header", QByteArray()},
        {"empty header", QByteArray("")},
        {"unknown id", QByteArray(64, 'a')},
        {"ended session", ended},
    };
    for (const auto &session : sessions) {
        const Answer answer = send(network_, method, agentUrl(*server_, request), session.second,
                                   body, session.second.isNull() ? false : true);
        // Still HTTP 200 with XML: the protocol reports these refusals in the body, not in the
        // status.
        QVERIFY2(answer.status == 200, session.first);
        QVERIFY2(answer.xmlParsed, session.first);
        // A null expectation requires the element to be absent and, outside logout, an error
        // element in its place. Otherwise the element's text must equal the expected one, such as
        // "false" for isAuthenticated.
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
        get(network_, agentUrl(*server_, QStringLiteral("keepAlive")), ended)
            .element(QStringLiteral("keepAlive"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("valid")), QStringLiteral("false"));
    QCOMPARE(keepAlive.attribute(QStringLiteral("restricted")), QStringLiteral("false"));
}

void tst_DevServer::sessionEndsOnLogoutExpiryAndTimeout()
{
    // Its own process, because this test moves the server's clock and expires sessions, which
    // would disturb tests sharing server_.
    DevServerProcess server;
    QVERIFY2(
        server.start(fixturePath_, {QStringLiteral("--session-timeout"), QStringLiteral("100")}),
        qPrintable(server.errorString()));
    // The --session-timeout value shows in the control listing as timeoutSeconds.
    QCOMPARE(control(network_, server, "GET", QStringLiteral("sessions"))
                 .value(QStringLiteral("timeoutSeconds"))
                 .toInt(),
             100);
    // Each call is itself a request, so besides reporting validity it restarts that session's idle
    // time. The clock steps below depend on this.
    const auto valid = [&](const QByteArray &id) {
        return get(network_, agentUrl(server, QStringLiteral("keepAlive")), id)
            .element(QStringLiteral("keepAlive"))
            .attribute(QStringLiteral("valid"));
    };
    const auto restricted = [&](const QByteArray &id) {
        return get(network_, agentUrl(server, QStringLiteral("keepAlive")), id)
            .element(QStringLiteral("keepAlive"))
            .attribute(QStringLiteral("restricted"));
    };

    // Logout ends exactly that session, once.
    const QByteArray first =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    // A second sign-in of the same user.
    const QByteArray second =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    // Two sign-ins of one user get two distinct sessions.
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    QCOMPARE(get(network_, agentUrl(server, QStringLiteral("logout")), first)
                 .text(QStringLiteral("logout")),
             QStringLiteral("true"));
    // A second logout of the same id answers false, since the session is already gone.
    QCOMPARE(get(network_, agentUrl(server, QStringLiteral("logout")), first)
                 .text(QStringLiteral("logout")),
             QStringLiteral("false"));
    QCOMPARE(valid(first), QStringLiteral("false"));
    QCOMPARE(valid(second), QStringLiteral("true"));

    // Restricted follows the user's flag while the session lives.
    int status = 0;
    // set-restricted answers with the new flag. The flag belongs to the user, so it shows at once
    // on sessions that already exist.
    QCOMPARE(control(network_, server, "POST", QStringLiteral("set-restricted?cn=demo&value=true"),
                     &status)
                 .value(QStringLiteral("restricted"))
                 .toBool(),
             true);
    QCOMPARE(status, 200);
    QCOMPARE(restricted(second), QStringLiteral("true"));
    control(network_, server, "POST", QStringLiteral("set-restricted?cn=demo&value=false"));
    QCOMPARE(restricted(second), QStringLiteral("false"));
    // An unknown user gives 404, a value other than true or false gives 400, and GET instead of
    // POST gives 405.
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
    // With cn, expire-sessions ends only that user's sessions and reports how many; alice has one
    // here.
    QCOMPARE(control(network_, server, "POST", QStringLiteral("expire-sessions?cn=alice"))
                 .value(QStringLiteral("expired"))
                 .toInt(),
             1);
    QCOMPARE(valid(alice), QStringLiteral("false"));
    QCOMPARE(valid(second), QStringLiteral("true"));

    // Idle time: each request starts the timeout again; a full timeout idle ends it.
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=99"));
    // 99 s idle since the restricted checks is below the 100 s timeout, and this keepAlive starts
    // the count again.
    QCOMPARE(valid(second), QStringLiteral("true"));
    // Another 99 s: 198 s since the sign-in but only 99 s idle, so the session is still alive, and
    // the isAuthenticated request restarts it too.
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=99"));
    QCOMPARE(get(network_, agentUrl(server, QStringLiteral("isAuthenticated")), second)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("true"));
    // 100 s idle equals the timeout, which is already enough to end the session.
    control(network_, server, "POST", QStringLiteral("advance-clock?seconds=100"));
    QCOMPARE(valid(second), QStringLiteral("false"));
    // None left: first was logged out, alice's was expired and second timed out.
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
    // Without cn every session ends. Exactly third and fourth exist at this point, hence 2.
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
    // Both the @@name@@ and the %name% form are filled from the user's entry in the fixture,
    // inside quotes as well as outside.
    QTest::newRow("both reference forms")
        << demo << demo << QString() << "u=\"@@cn@@\"; e='%email%'; n=@@displayName@@"
        << "u=\"demo\"; e='demo@example.invalid'; n=Demo User";
    QTest::newRow("password") << demo << demo << QString() << "p=@@password@@;q=%password%"
                              << "p=demo;q=demo";
    // Unknown names stay as written, and so do @@enc:...@@ markers.
    // releasesProtectedValuesThroughTheLockbox shows such markers being filled only after a
    // release.
    QTest::newRow("unknown names and protected markers stay")
        << demo << demo << QString() << "%nope% @@nope@@ @@enc:tok123@@"
        << "%nope% @@nope@@ @@enc:tok123@@";
    // With ssoID sso-1, a team value defined for that form wins over the user's own. With sso-2,
    // the user's own value Blue is used.
    QTest::newRow("per-form variable wins") << demo << demo << "sso-1"
                                            << "t=@@team@@"
                                            << "t=Red";
    QTest::newRow("user variable without form") << demo << demo << "sso-2"
                                                << "t=@@team@@"
                                                << "t=Blue";
    // A value that itself looks like a variable, here %cn%, is inserted as it is and not filled
    // again.
    QTest::newRow("value is not expanded again") << demo << demo << QString() << "x=@@tricky@@"
                                                 << "x=%cn%";
    // Percent signs that do not enclose a known name stay as they are.
    QTest::newRow("percent signs in plain text") << demo << demo << QString() << "100% sure, 50%off"
                                                 << "100% sure, 50%off";
    // In 5%x%cn%, the unknown %x% is kept, but its closing % can still open %cn%, so the result is
    // "5%x" followed by demo.
    QTest::newRow("unknown name next to a known one") << demo << demo << QString() << "5%x%cn%"
                                                      << "5%xdemo";
    // Text outside ASCII, markup, entities and CRLF pass through unchanged around a filled
    // variable.
    QTest::newRow("text outside ASCII and markup")
        << demo << demo << QString() << "Grüße <b>&amp;</b>\r\n@@cn@@"
        << "Grüße <b>&amp;</b>\r\ndemo";
    // Values are escaped for a script string literal: the quote, the apostrophe and the backslash
    // each get a backslash in front, so pa"ss\word' becomes pa\"ss\\word\'.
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

    // Each row signs in as its own user on the shared server.
    const QByteArray sessionId = signIn(network_, *server_, cn, password);
    QVERIFY(!sessionId.isEmpty());
    // The agent asks with parseSSOScript and falls back to substituteVariables;
    // both fill in the same way.
    const QString ssoQuery = ssoId.isNull() ? QString() : QStringLiteral("&ssoID=") + ssoId;
    // Both requests carry the script percent-encoded. parseSSOScript also carries version=1, and
    // both add ssoID only when the row names a form.
    const QStringList requests = {
        QStringLiteral("parseSSOScript?script=") + QString::fromLatin1(encoded(script)) +
            QStringLiteral("&version=1") + ssoQuery,
        QStringLiteral("substituteVariables?variableString=") +
            QString::fromLatin1(encoded(script)) + ssoQuery,
    };
    // Both requests must give the same value.
    for (const QString &request : requests) {
        const Answer answer = get(network_, agentUrl(*server_, request), sessionId);
        QCOMPARE(answer.status, 200);
        QVERIFY2(answer.has(QStringLiteral("value")), answer.body.constData());
        QCOMPARE(answer.text(QStringLiteral("value")), expected);
    }
}

void tst_DevServer::managesSsoForms()
{
    // Its own process, because saved and created forms stay on the server.
    DevServerProcess server;
    QVERIFY2(server.start(fixturePath_), qPrintable(server.errorString()));
    // In the fixture demo may manage forms and alice may not, so they act as administrator and
    // ordinary user.
    const QByteArray admin =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    const QByteArray user =
        signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QVERIFY(!admin.isEmpty() && !user.isEmpty());
    // Every form request is a POST that carries the session header.
    const auto call = [&](const QString &request, const QByteArray &body, const QByteArray &id) {
        return post(network_, agentUrl(server, request), body, id);
    };
    // The text of the code child of the error element, such as ObjectNotFound. It is empty when
    // there is no error or the error has no code.
    const auto code = [](const Answer &answer) {
        return answer.element(QStringLiteral("error"))
            .firstChildElement(QStringLiteral("code"))
            .text();
    };

    // An ordinary user may not manage forms.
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
    // An address that no form's trigger covers is an error with code ObjectNotFound.
    const Answer missing =
        call(QStringLiteral("getSSODefinition"),
             "url=" + encoded(QStringLiteral("http://127.0.0.1:18081/other")), user);
    QVERIFY(!missing.has(QStringLiteral("form")));
    QCOMPARE(code(missing), QStringLiteral("ObjectNotFound"));

    // A user's own form, as the builder posts it: a plain trigger address, and
    // inputs as name=type=value with only the value encoded.
    const QString trigger = QStringLiteral("http://127.0.0.1:18082/login?x=1");
    // "input=user=text=%25cn%25" splits into the name user, the type text and the value, which
    // decodes to %cn%. In the second input only the "=" inside the value is encoded, as a%3Db, so
    // the split is not confused.
    const QByteArray save =
        "name=My%20Mail&trigger=" + encoded(trigger) +
        "&startup=&login=" + encoded(QStringLiteral("http://127.0.0.1:18082/login")) +
        "&mobilelogin=&form=f1&frame=&button=go&script=" + encoded(QStringLiteral("a(\"b\");")) +
        "&triggerescaped=false&loginlaunch=true&overwrite=false"
        "&input=user=text=%25cn%25&input=pass=password=a%3Db";
    QCOMPARE(call(QStringLiteral("saveUserQuilletForm"), save, user).text(QStringLiteral("result")),
             QStringLiteral("true"));
    // Saving the same name again without overwrite is refused with ObjectExists and no result.
    const Answer again = call(QStringLiteral("saveUserQuilletForm"), save, user);
    QVERIFY(!again.has(QStringLiteral("result")));
    QCOMPARE(code(again), QStringLiteral("ObjectExists"));
    QByteArray overwrite = save;
    // overwrite=true replaces the earlier form, so alice ends up with one form of her own.
    overwrite.replace("overwrite=false", "overwrite=true");
    QCOMPARE(
        call(QStringLiteral("saveUserQuilletForm"), overwrite, user).text(QStringLiteral("result")),
        QStringLiteral("true"));

    const Answer userForms =
        get(network_, agentUrl(server, QStringLiteral("getQuilletForms")), user);
    const QDomNodeList forms = userForms.element(QStringLiteral("getQuilletForms"))
                                   .elementsByTagName(QStringLiteral("form"));
    // The fixture's sso-1 comes first, then the saved form. The overwrite added no third form.
    QCOMPARE(forms.size(), 2);
    const QDomElement saved = forms.item(1).toElement();
    QCOMPARE(saved.attribute(QStringLiteral("cn")), QStringLiteral("My Mail"));
    // With triggerescaped=false, the plain address is stored as a pattern that matches it
    // literally, its "?" and dots escaped.
    QCOMPARE(saved.attribute(QStringLiteral("triggerurl")), QRegularExpression::escape(trigger));
    QCOMPARE(saved.attribute(QStringLiteral("loginlaunch")), QStringLiteral("true"));
    // Forms saved through the protocol carry version 2, where the fixture's form carries 1.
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
    // Saved forms belong to their user, so demo does not get alice's.
    QCOMPARE(code(call(QStringLiteral("getSSODefinition"), "url=" + encoded(trigger), admin)),
             QStringLiteral("ObjectNotFound"));

    // System forms: administrators only; create refuses a clash, modify replaces.
    const QByteArray system =
        "name=sys-1&trigger=" + encoded(QStringLiteral("http://127\\.0\\.0\\.1:18083/.*")) +
        "&triggerescaped=true&loginlaunch=false&input=u=text=x";
    // createQuilletForm is for administrators. The trigger is sent with triggerescaped=true, so it
    // is taken as a pattern as it stands.
    QCOMPARE(code(call(QStringLiteral("createQuilletForm"), system, user)),
             QStringLiteral("NotAuthorized"));
    QCOMPARE(
        call(QStringLiteral("createQuilletForm"), system, admin).text(QStringLiteral("result")),
        QStringLiteral("true"));
    QCOMPARE(code(call(QStringLiteral("createQuilletForm"), system, admin)),
             QStringLiteral("ObjectExists"));
    // modifyQuilletForm replaces the form of that name, here its script. Modifying a name that
    // does not exist is ObjectNotFound.
    QCOMPARE(call(QStringLiteral("modifyQuilletForm"), system + "&script=changed", admin)
                 .text(QStringLiteral("result")),
             QStringLiteral("true"));
    QCOMPARE(code(call(QStringLiteral("modifyQuilletForm"), "name=none&trigger=nowhere", admin)),
             QStringLiteral("ObjectNotFound"));
    const QDomNodeList adminForms =
        get(network_, agentUrl(server, QStringLiteral("getQuilletForms")), admin)
            .element(QStringLiteral("getQuilletForms"))
            .elementsByTagName(QStringLiteral("form"));
    // sso-1 and sys-1 for demo. The second keeps its pattern unchanged and carries the modified
    // script.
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
    // A trigger without a name, a name without a trigger, and a trigger that is no valid pattern.
    // Each is refused as a request error with no code, unlike the conflicts above.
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
    // Its own process, so the session count below starts from zero.
    DevServerProcess server;
    QVERIFY2(server.start(fixturePath_), qPrintable(server.errorString()));
    const int count = 24;
    QList<QNetworkReply *> replies;
    // All 24 requests are issued before any is awaited, so they are in flight together. Odd i
    // signs in demo and even i signs in alice.
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(agentUrl(server, QStringLiteral("authenticate")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        replies.append(
            network_.post(request, i % 2 ? QByteArray("cn=demo&%5Bpassword%5D=demo")
                                         : QByteArray("cn=alice&%5Bpassword%5D=wonderland")));
    }
    QSet<QString> ids;
    for (QNetworkReply *reply : replies) {
        // Replies are read in order. One that finished while an earlier one was awaited needs no
        // wait.
        if (!reply->isFinished())
            QSignalSpy(reply, &QNetworkReply::finished).wait(ProcessWaitMs);
        QDomDocument document;
        QVERIFY(document.setContent(reply->readAll()));
        ids.insert(
            document.elementsByTagName(QStringLiteral("sessionid")).item(0).toElement().text());
        reply->deleteLater();
    }
    // A failed sign-in would add the empty string. Removing it makes any failure lower the count
    // below 24.
    ids.remove(QString());
    // 24 distinct ids, so no two parallel sign-ins shared a session.
    QCOMPARE(ids.size(), count);
    // The server holds exactly those 24 sessions.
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
    // The JSON-lines file passed to --record.
    const QString recordPath = dir.filePath(QStringLiteral("requests.jsonl"));
    {
        // The record is appended to, never truncated.
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This line must survive as the first line of the record.
        file.write("{\"earlier\":true}\n");
    }
    DevServerProcess server;
    QVERIFY2(server.start(fixturePath_, {QStringLiteral("--record"), recordPath}),
             qPrintable(server.errorString()));

    // A query with escapes that the record must keep raw, not decoded.
    QNetworkRequest menuRequest(agentUrl(server, QStringLiteral("getMenu?type=2&x=%2B%20%26y")));
    // An arbitrary session id. The menu call need not succeed; it only has to be recorded with its
    // headers.
    menuRequest.setRawHeader("cvsid", "abc");
    menuRequest.setRawHeader("X-Custom-Header", "Some Value");
    QNetworkReply *menuReply = network_.get(menuRequest);
    // Waits for the reply. Its content is not checked.
    QVERIFY(QSignalSpy(menuReply, &QNetworkReply::finished).wait(ProcessWaitMs));
    menuReply->deleteLater();

    // A form body with an escaped plus and bytes outside ASCII, to be recorded as sent.
    const QByteArray body = "cn=demo&%5Bpassword%5D=x%2By\xc3\xa4";
    post(network_, agentUrl(server, QStringLiteral("authenticate")), body);
    get(network_, server.url(QStringLiteral("no/such/page")));
    // A request that never reaches a handler is recorded as far as it was read.
    const QByteArray refused = rawExchange(server.url(), "NONSENSE\r\n\r\n");
    // NONSENSE is no valid request line, so the server answers 400 before any handler runs.
    QCOMPARE(statusOf(refused), 400);

    QList<QJsonObject> lines;
    // The record may be written after the answers arrive, so this polls. One earlier line plus
    // four requests makes five.
    QTRY_VERIFY_WITH_TIMEOUT((lines = readRecord(recordPath)).size() == 5, ProcessWaitMs);
    QCOMPARE(lines.at(0), QJsonObject({{QStringLiteral("earlier"), true}}));
    // QJsonObject::keys comes sorted, so each request line must have exactly these five keys and
    // no others.
    const QStringList keys = {QStringLiteral("body"), QStringLiteral("headers"),
                              QStringLiteral("method"), QStringLiteral("path"),
                              QStringLiteral("query")};
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).keys(), keys);

    const QJsonObject menu = lines.at(1);
    QCOMPARE(menu.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(menu.value(QStringLiteral("path")).toString(),
             QStringLiteral("/tqCloudAgent/do/getMenu"));
    // Path and query are recorded apart, and the query keeps %2B%20%26 as sent.
    QCOMPARE(menu.value(QStringLiteral("query")).toString(), QStringLiteral("type=2&x=%2B%20%26y"));
    QCOMPARE(menu.value(QStringLiteral("body")).toString(), QString());
    const QJsonObject headers = menu.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("cvsid")).toString(), QStringLiteral("abc"));
    QCOMPARE(headers.value(QStringLiteral("x-custom-header")).toString(),
             QStringLiteral("Some Value"));
    // Host as the client sent it, address and port.
    QCOMPARE(headers.value(QStringLiteral("host")).toString(),
             QStringLiteral("127.0.0.1:%1").arg(server.url().port()));
    // Header names are recorded in lower case whatever case was sent, so X-Custom-Header appears
    // as x-custom-header.
    for (const QString &name : headers.keys())
        QCOMPARE(name, name.toLower());
    // Only the headers the client sent appear, with no entries the server adds of its own, such as
    // the remote address.
    QVERIFY(!headers.contains(QStringLiteral("remote_addr")));

    const QJsonObject authenticate = lines.at(2);
    QCOMPARE(authenticate.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    // The body is recorded as sent: %2B stays escaped, and the bytes outside ASCII compare equal
    // after decoding as UTF-8.
    QCOMPARE(authenticate.value(QStringLiteral("body")).toString(), QString::fromUtf8(body));
    QCOMPARE(authenticate.value(QStringLiteral("headers"))
                 .toObject()
                 .value(QStringLiteral("content-type"))
                 .toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    // No session was given, so no cvsid header is present.
    QVERIFY(!authenticate.value(QStringLiteral("headers"))
                 .toObject()
                 .contains(QStringLiteral("cvsid")));

    QCOMPARE(lines.at(3).value(QStringLiteral("path")).toString(), QStringLiteral("/no/such/page"));
    QCOMPARE(lines.at(3).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    // The refused request was recorded without headers, since none was read.
    QVERIFY(lines.at(4).value(QStringLiteral("headers")).toObject().isEmpty());
}

void tst_DevServer::refusesMalformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("xmlError"); // answered by the protocol with an "error" element

    // A raw POST to an agent request, with Connection: close so that rawExchange ends when the
    // server closes, and a Content-Length that matches the body.
    const auto post = [](const QByteArray &path, const QByteArray &body) {
        return "POST /tqCloudAgent/do/" + path +
               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // A raw GET. extraHeaders must end with CRLF, and the last CRLF closes the header block.
    const auto get = [](const QByteArray &target, const QByteArray &extraHeaders = QByteArray()) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extraHeaders +
               "\r\n";
    };

    // Protocol errors come with an XML error element as well as the status.
    QTest::newRow("malformed escape in a form body")
        << post("authenticate", "cn=%zz") << 400 << true;
    QTest::newRow("malformed escape in a query")
        << get("/tqCloudAgent/do/parseSSOScript?script=%ZZ") << 400 << true;
    QTest::newRow("script missing")
        << get("/tqCloudAgent/do/parseSSOScript?version=1") << 400 << true;
    QTest::newRow("variable string missing")
        << get("/tqCloudAgent/do/substituteVariables") << 400 << true;
    QTest::newRow("definition address missing") << post("getSSODefinition", "") << 400 << true;
    // getMenu requires type=2: a missing type and type=1 are both 400.
    QTest::newRow("menu type missing") << get("/tqCloudAgent/do/getMenu") << 400 << true;
    QTest::newRow("menu of another type") << get("/tqCloudAgent/do/getMenu?type=1") << 400 << true;
    // Each agent request has one method, and the other one gets 405.
    QTest::newRow("GET of a POST request") << get("/tqCloudAgent/do/authenticate") << 405 << true;
    QTest::newRow("POST of a GET request") << post("getMenu", "type=2") << 405 << true;
    QTest::newRow("unknown request") << get("/tqCloudAgent/do/format") << 404 << true;
    // An unknown path below devserver/ gets 404 with no XML body, since it is no agent request.
    QTest::newRow("unknown control request") << get("/devserver/shutdown") << 404 << false;
    // A 5 MiB body gets 413 from the body limit, with no protocol answer.
    QTest::newRow("body over the limit")
        << post("authenticate", QByteArray(5 * 1024 * 1024, 'a')) << 413 << false;
    // A header line of 20000 bytes gets 400.
    QTest::newRow("header line over the limit")
        << get("/tqCloudAgent/do/ping", "X-Big: " + QByteArray(20000, 'b') + "\r\n") << 400
        << false;
    // A target of 9001 bytes gets 414, while one of 8001 bytes is read and merely not found, so
    // the limit lies between the two.
    QTest::newRow("request target over the limit")
        << get("/" + QByteArray(9000, 'p')) << 414 << false;
    QTest::newRow("long path within the limit") << get("/" + QByteArray(8000, 'p')) << 404 << false;
    // Control bytes where the method belongs.
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 garbage\r\n\r\n") << 400 << false;
    // A form body with non-text bytes, and an encoded zero byte as the password, is still parsed:
    // 200 with an error element, not a transport failure.
    QTest::newRow("binary form body")
        << post("authenticate", "cn=" + QByteArray("\0\xff\xfe", 3) + "&%5Bpassword%5D=%00") << 200
        << true;
}

void tst_DevServer::refusesMalformedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, xmlError);

    // Sent raw, so each malformed request reaches the server unaltered.
    const QByteArray answer = rawExchange(server_->url(), request);
    QCOMPARE(statusOf(answer), status);
    if (xmlError) {
        QDomDocument document;
        // The body starts after the first blank line. It must parse as XML and hold an error
        // element.
        QVERIFY2(document.setContent(answer.mid(answer.indexOf("\r\n\r\n") + 4)),
                 answer.constData());
        QVERIFY(!document.elementsByTagName(QStringLiteral("error")).isEmpty());
    }
    // The server goes on serving.
    QCOMPARE(get(network_, agentUrl(*server_, QStringLiteral("ping"))).status, 200);
}

void tst_DevServer::servesTlsWithTheWrittenCertificate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certificatePath = dir.filePath(QStringLiteral("server.pem"));
    DevServerProcess server;
    // --cert-out writes the certificate the server presents, so the client can accept exactly that
    // one.
    QVERIFY2(server.start(fixturePath_,
                          {QStringLiteral("--tls"), QStringLiteral("--cert-out"), certificatePath}),
             qPrintable(server.errorString()));
    // With --tls the server's address is https.
    QCOMPARE(server.url().scheme(), QStringLiteral("https"));

    // The file holds that one certificate.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    QCOMPARE(certificates.size(), 1);
    const QSslCertificate certificate = certificates.constFirst();
    QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName),
             QStringList{QStringLiteral("127.0.0.1")});
    const auto names = certificate.subjectAlternativeNames();
    QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    // Valid from now and for about a year: the expiry lies more than 364 and at most 366 days
    // ahead, which leaves room for the time between issue and check.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(certificate.effectiveDate() <= now);
    QVERIFY(certificate.expiryDate() > now.addDays(364));
    QVERIFY(certificate.expiryDate() <= now.addDays(366));

    // Trusting exactly this certificate is enough for a verified connection.
    QNetworkRequest pinned(agentUrl(server, QStringLiteral("ping")));
    // The default configuration keeps its verification, with the written certificate as its only
    // authority.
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
    // A fresh manager with the system authorities does not accept the written certificate, so the
    // handshake itself fails.
    const Answer refused = get(untrusting, agentUrl(server, QStringLiteral("ping")));
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
}

void tst_DevServer::demoFixtureServesItsUsers()
{
    // The demo fixture is read from the source tree rather than from the test data.
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("ORVIX_SOURCE_DIR"));
    QVERIFY(!sourceDir.isEmpty());
    const QString demoPath = sourceDir + QStringLiteral("/devserver/fixtures/demo.json");
    DevServerProcess server;
    QVERIFY2(server.start(demoPath), qPrintable(server.errorString()));

    // Both fixture users sign in with their passwords.
    QVERIFY(
        !signIn(network_, server, QStringLiteral("alice"), QStringLiteral("wonderland")).isEmpty());
    const QByteArray sessionId =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(!sessionId.isEmpty());

    // The menu carries what a real server sends and the agent must filter.
    const Answer menu =
        get(network_, agentUrl(server, QStringLiteral("getMenu?type=2")), sessionId);
    // Every link in the menu tree, nested or not.
    const QDomNodeList links =
        menu.element(QStringLiteral("menu")).elementsByTagName(QStringLiteral("link"));
    bool logoutLink = false;
    bool commentedName = false;
    for (int i = 0; i < links.size(); ++i) {
        const QDomElement link = links.item(i).toElement();
        // Any link whose address contains dologout, in any case, counts.
        logoutLink |= link.attribute(QStringLiteral("url"))
                          .contains(QLatin1String("dologout"), Qt::CaseInsensitive);
        const QString name = link.attribute(QStringLiteral("name"));
        // A name that is still percent-escaped and also carries an HTML comment.
        commentedName |=
            name.contains(QLatin1String("%20")) && name.contains(QLatin1String("<!--"));
    }
    QVERIFY(logoutLink);
    QVERIFY(commentedName);

    const QDomNodeList forms =
        get(network_, agentUrl(server, QStringLiteral("getQuilletForms")), sessionId)
            .element(QStringLiteral("getQuilletForms"))
            .elementsByTagName(QStringLiteral("form"));
    QCOMPARE(forms.size(), 2);
    for (int i = 0; i < forms.size(); ++i)
        QVERIFY(forms.item(i)
                    .toElement()
                    .attribute(QStringLiteral("loginurl"))
                    .startsWith(QLatin1String("http://127.0.0.1:18081/")));

    // The store folders of the demo fixture must exist in the source tree.
    for (const QString &store :
         {QStringLiteral("demo"), QStringLiteral("demo-shared"), QStringLiteral("alice")})
        QVERIFY(QDir(sourceDir + QStringLiteral("/devserver/fixtures/stores/") + store).exists());

    // The home page shows the names as people read them and leaves out the nameless folder.
    const Answer home = Browser().get(server.url(), {{"Cookie", "CTessaSessionID=" + sessionId}});
    // The session goes in the cookie CTessaSessionID rather than CookieName.
    QCOMPARE(home.status, 200);
    // Parentheses survive in the shown names, and a folder without a name adds nothing.
    QVERIFY(home.body.contains(">Time Sheets (EU)</a>"));
    QVERIFY(home.body.contains(">Monthly Report</a>"));
    QVERIFY(!home.body.contains("Hidden"));
}

bool tst_DevServer::ensureStoreServer()
{
    // Later calls return at once with the process already running.
    if (storeServer_)
        return true;
    if (!stores_.create())
        return false;
    // storeServer_ is set only after a successful start, so a failed start leaves it null and the
    // next caller tries again.
    auto server = std::make_unique<DevServerProcess>();
    if (!server->start(stores_.fixturePath())) {
        // The reason goes to the log, since callers only QVERIFY the result.
        qWarning() << server->errorString();
        return false;
    }
    storeServer_ = std::move(server);
    return true;
}

QByteArray tst_DevServer::signInByForm(const DevServerProcess &server, Browser &browser,
                                       const QString &cn, const QString &password)
{
    // Posts the sign-in form with BROWSER, whose jar keeps the session cookie from the answer. The
    // 303 is not followed, and the returned cookie is null when the sign-in set none.
    browser.post(server.url(QStringLiteral("corvaneAuth")),
                 "cn=" + encoded(cn) + "&%5Bpassword%5D=" + encoded(password));
    return browser.cookie(server.url());
}

void tst_DevServer::signsInThroughTheWebForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("signedInAs"); // empty: no session cookie

    // The body as a browser posts the sign-in form.
    QTest::newRow("right credentials, remembered")
        << "corvaneAuth" << QByteArray("cn=demo&%5Bpassword%5D=demo&%5BStoreCredentials%5D=on")
        << 303 << "/"
        << "demo";
    // The password is encoded as the form posts it, so the server must decode it back before
    // comparing.
    QTest::newRow("quote and backslash in the password")
        << "corvaneAuth" << ("cn=quote&%5Bpassword%5D=" + encoded(QStringLiteral("pa\"ss\\word'")))
        << 303 << "/"
        << "quote";
    // The capitalised path CorvaneAuth is accepted as well.
    QTest::newRow("capitalised path")
        << "CorvaneAuth" << QByteArray("cn=alice&%5Bpassword%5D=wonderland") << 303 << "/"
        << "alice";
    // Failures redirect to the sign-in page with failed=1 and set no cookie.
    QTest::newRow("wrong password") << "corvaneAuth" << QByteArray("cn=demo&%5Bpassword%5D=Demo")
                                    << 303 << "/login.jsp?failed=1" << QString();
    QTest::newRow("unknown user") << "corvaneAuth" << QByteArray("cn=bob&%5Bpassword%5D=demo")
                                  << 303 << "/login.jsp?failed=1" << QString();
    QTest::newRow("password missing")
        << "corvaneAuth" << QByteArray("cn=demo") << 303 << "/login.jsp?failed=1" << QString();
    // An unverified address goes to its own page, which names the user, without a session.
    QTest::newRow("e-mail not verified")
        << "corvaneAuth" << QByteArray("cn=pending&%5Bpassword%5D=pending") << 303
        << "/unverified.jsp?cn=pending" << QString();
    // A sign-in still to be completed does get a session and is sent to the completion page.
    QTest::newRow("sign-in to be completed")
        << "corvaneAuth" << QByteArray("cn=newbie&%5Bpassword%5D=newbie") << 303
        << "/completeProfile.jsp"
        << "newbie";
    // A broken escape gets 400 with no redirect and no cookie.
    QTest::newRow("malformed escape") << "corvaneAuth" << QByteArray("cn=demo&%5Bpassword%5D=%G0")
                                      << 400 << QString() << QString();
}

void tst_DevServer::signsInThroughTheWebForm()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, signedInAs);

    Browser browser;
    const Answer answer = browser.post(server_->url(path), body);
    QCOMPARE(answer.status, status);
    // Location as the server wrote it, a relative path. An absent header gives an empty string,
    // equal to the row's null location.
    QCOMPARE(QString::fromUtf8(answer.header("Location")), location);
    const QByteArray cookie = browser.cookie(server_->url());
    // A cookie exactly when the row names a user.
    QCOMPARE(cookie.isEmpty(), signedInAs.isEmpty());
    if (signedInAs.isEmpty())
        return;

    // A cookie for the whole site that scripts cannot read.
    const QByteArray setCookie = answer.header("Set-Cookie");
    QVERIFY2(setCookie.contains("; Path=/") && setCookie.contains("; HttpOnly"), setCookie);
    // No Secure flag over plain HTTP; redirectsHttpToHttps shows it set over https.
    QVERIFY(!setCookie.contains("Secure"));
    // Its value is a session of the agent protocol, of the user who signed in.
    QCOMPARE(get(network_, agentUrl(*server_, QStringLiteral("isAuthenticated")), cookie)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("true"));
    bool listed = false;
    // The cookie's value appears as a session id in the control listing, with the signed-in user's
    // cn.
    for (const QJsonValue &session : control(network_, *server_, "GET", QStringLiteral("sessions"))
                                         .value(QStringLiteral("sessions"))
                                         .toArray()) {
        if (session[QStringLiteral("id")].toString() == QString::fromLatin1(cookie)) {
            QCOMPARE(session[QStringLiteral("cn")].toString(), signedInAs);
            listed = true;
        }
    }
    QVERIFY(listed);
    // The next page is signed in.
    QCOMPARE(browser.get(server_->url(location)).status, 200);
}

void tst_DevServer::protectsPagesWithTheSessionCookie_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("fragment"); // shown only when signed in

    // Each fragment belongs to a page only signed-in visitors see. The same path appears in
    // several rows to check several fragments.
    QTest::newRow("home") << "/" << QByteArray("<ul id=\"menu\" class=\"menu\">");
    QTest::newRow("home as index.jsp") << "/index.jsp" << QByteArray("<ul id=\"menu\"");
    QTest::newRow("file browser") << "/files.jsp"
                                  << QByteArray("<script src=\"/static/files.js\"></script>");
    // Agent links keep the quillet scheme with its encoded target, and the & between query items
    // is escaped as &amp; in the HTML.
    QTest::newRow("agent links: quillet link")
        << "/links.jsp"
        << QByteArray("href=\"quillet://applaunch/command:FOCUS/identifier:files?url=%2Ffiles.jsp"
                      "&amp;description=File+browser\"");
    QTest::newRow("agent links: command link in a popup")
        << "/links.jsp"
        << QByteArray("target=\"_blank\" href=\"/agentCommand?&lt;application&gt;&lt;command&gt;"
                      "FOCUS&lt;/command&gt;&lt;identifier&gt;files&lt;/identifier&gt;");
    // The links page offers the sign-on buttons; answersSsoChangeRequests checks the requests
    // behind them.
    QTest::newRow("agent links: sign-on requests")
        << "/links.jsp" << QByteArray("<button id=\"sso-set\" type=\"button\">");
    // The completion page posts to FinishLogin, as completesASignInThroughFinishLogin uses.
    QTest::newRow("profile completion")
        << "/completeProfile.jsp" << QByteArray("action=\"/FinishLogin\"");
}

void tst_DevServer::protectsPagesWithTheSessionCookie()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, fragment);
    const QUrl url = server_->url(path);

    // The session id the agent got is the cookie its browser sends.
    const QByteArray session =
        signIn(network_, *server_, QStringLiteral("alice"), QStringLiteral("wonderland"));
    QVERIFY(!session.isEmpty());
    // A fresh Browser, so only the cookie from withCookie is sent.
    const Answer page = Browser().get(url, withCookie(session));
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY2(page.body.contains(fragment), page.body.constData());
    // The signed-in user's cn appears in the page header.
    QVERIFY(page.body.contains("<span id=\"user\" class=\"user\">alice</span>"));
    QVERIFY(page.body.contains("<script src=\"/static/session.js\"></script>"));

    // No cookie, a made-up one and one of an ended session lead to the sign-in page.
    const QByteArray ended =
        signIn(network_, *server_, QStringLiteral("alice"), QStringLiteral("wonderland"));
    // This second session ends before the loop, so its id stands for an ended session.
    QCOMPARE(get(network_, agentUrl(*server_, QStringLiteral("logout")), ended)
                 .text(QStringLiteral("logout")),
             QStringLiteral("true"));
    // Null means no Cookie header at all, and "0123abcd" was never issued.
    for (const QByteArray &cookie : {QByteArray(), QByteArray("0123abcd"), ended}) {
        const Answer refused = Browser().get(url, cookie.isNull() ? Headers() : withCookie(cookie));
        QCOMPARE(refused.status, 303);
        // Each refusal redirects to the sign-in page and leaves the protected fragment out.
        QCOMPARE(refused.header("Location"), QByteArray("/login.jsp"));
        QVERIFY(!refused.body.contains(fragment));
    }
}

void tst_DevServer::servesPublicPagesAndFiles_data()
{
    // Each row gives the method, the path, the status, a content type prefix, fragments the body
    // must contain, and one it must not contain (empty: no such check).
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArray>("absent");

    // The sign-in form posts cn and [password] to corvaneAuth, with a box for keeping the
    // credentials, and shows no failure notice until failed=1.
    QTest::newRow("sign-in page")
        << QByteArray("GET") << "/login.jsp" << 200 << QByteArray("text/html")
        << QByteArrayList{"<form id=\"signin\" class=\"signin\" method=\"post\" "
                          "action=\"/corvaneAuth\">",
                          "<input name=\"cn\" type=\"text\"",
                          "<input name=\"[password]\" type=\"password\"",
                          "type=\"checkbox\" name=\"[StoreCredentials]\""}
        << QByteArray("signin-failed");
    QTest::newRow("sign-in page after a failure")
        << QByteArray("GET") << "/login.jsp?failed=1" << 200 << QByteArray("text/html")
        << QByteArrayList{"id=\"signin-failed\""} << QByteArray();
    // cacheDojo.jsp holds an empty slot for the user name, the sign-in script and the sign-in
    // form.
    QTest::newRow("page that receives the user name")
        << QByteArray("GET") << "/cacheDojo.jsp" << 200 << QByteArray("text/html")
        << QByteArrayList{"<span id=\"quillet-user\"></span>",
                          "<script src=\"/static/signin.js\"></script>", "action=\"/corvaneAuth\""}
        << QByteArray();
    QTest::newRow("script of the sign-in pages")
        << QByteArray("GET") << "/static/signin.js" << 200 << QByteArray("text/javascript")
        << QByteArrayList{"function setCredentialsFromQuillet(user)"} << QByteArray();
    QTest::newRow("script of the file browser")
        << QByteArray("GET") << "/static/files.js" << 200 << QByteArray("text/javascript")
        << QByteArrayList{"'tqstore/list'", "'tqdirectory/list/'", "'tqfile/rename/'"}
        << QByteArray();
    // The cn from the query is HTML-escaped, so <b>eve&co is shown as text and never as markup.
    QTest::newRow("unverified address with markup in the name")
        << QByteArray("GET") << "/unverified.jsp?cn=%3Cb%3Eeve%26co" << 200
        << QByteArray("text/html") << QByteArrayList{"<b id=\"cn\">&lt;b&gt;eve&amp;co</b>"}
        << QByteArray("<b>eve");
    QTest::newRow("Lumeo image") << QByteArray("GET") << "/images/lumeo/close.png" << 200
                                 << QByteArray("image/png")
                                 << QByteArrayList{QByteArray("\x89PNG\r\n\x1a\n", 8)}
                                 << QByteArray();
    QTest::newRow("Lumeo image that does not exist")
        << QByteArray("GET") << "/images/lumeo/missing.png" << 404 << QByteArray("text/html")
        << QByteArrayList{"Not found"} << QByteArray();
    // Encoded ../ sequences do not leave the image folder: the answer is 404 with no "font:" text.
    QTest::newRow("Lumeo path out of its folder")
        << QByteArray("GET") << "/images/lumeo/..%2F..%2Fstatic%2Fstyle.css" << 404
        << QByteArray("text/html") << QByteArrayList() << QByteArray("font:");
    // static/style.txt gets 404 although other static files are served.
    QTest::newRow("static file of another kind")
        << QByteArray("GET") << "/static/style.txt" << 404 << QByteArray("text/html")
        << QByteArrayList() << QByteArray();
    // A command link opened in an ordinary browser gets a page saying the command is meant for the
    // desktop agent.
    QTest::newRow("command link opened without the agent")
        << QByteArray("GET")
        << "/agentCommand?%3Capplication%3E%3Ccommand%3ELOGOUT%3C/command%3E%3C/application%3E"
        << 200 << QByteArray("text/html") << QByteArrayList{"command for the desktop agent"}
        << QByteArray();
    QTest::newRow("unknown page") << QByteArray("GET") << "/nothing.jsp" << 404
                                  << QByteArray("text/html") << QByteArrayList{"Not found"}
                                  << QByteArray();
    // Pages accept GET only and corvaneAuth accepts POST only; the wrong method gets 405 in plain
    // text.
    QTest::newRow("post to a page") << QByteArray("POST") << "/login.jsp" << 405
                                    << QByteArray("text/plain") << QByteArrayList() << QByteArray();
    QTest::newRow("sign-in read instead of posted")
        << QByteArray("GET") << "/corvaneAuth" << 405 << QByteArray("text/plain")
        << QByteArrayList() << QByteArray();
}

void tst_DevServer::servesPublicPagesAndFiles()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArray, absent);

    Browser browser;
    // Each request comes from a fresh Browser with no cookie.
    const Answer answer = method == "POST" ? browser.post(server_->url(path), QByteArray())
                                           : browser.get(server_->url(path));
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.header("Content-Type").startsWith(contentType),
             answer.header("Content-Type").constData());
    for (const QByteArray &fragment : present)
        QVERIFY2(answer.body.contains(fragment), fragment.constData());
    if (!absent.isEmpty())
        QVERIFY(!answer.body.contains(absent));
    // None of these answers sets the session cookie.
    QVERIFY(browser.cookie(server_->url()).isNull());
}

void tst_DevServer::homePageListsTheMenu()
{
    const QByteArray session =
        signIn(network_, *server_, QStringLiteral("demo"), QStringLiteral("demo"));
    // Signed in through the agent protocol, then shown through the cookie.
    const Answer home = Browser().get(server_->url(QStringLiteral("/")), withCookie(session));
    QCOMPARE(home.status, 200);
    const QByteArray &html = home.body;

    // Folders hold their links, in the fixture's order; names are shown as people
    // read them, escaped; links opened outside the agent open a new window.
    const QByteArrayList inOrder = {
        "<span id=\"user\" class=\"user\">Demo User</span>",
        "<li class=\"folder\"><span>Office</span>\n<ul>\n",
        "<li class=\"link\"><a href=\"http://127.0.0.1:18081/mail\" "
        "target=\"_blank\">Mail</a></li>",
        "<li class=\"folder\"><span>Inner</span>\n<ul>\n</ul></li>\n</ul></li>",
        "<li class=\"link\"><a href=\"http://127.0.0.1:18081/odd\">Odd Name &amp; "
        "&quot;more&quot;</a></li>",
        "<a id=\"files-link\" href=\"/files.jsp\">",
        "<a id=\"logout-link\" href=\"/doLogout\">",
    };
    // Each fragment is searched from where the previous one ended, so they must appear in this
    // order without overlapping.
    int from = 0;
    for (const QByteArray &fragment : inOrder) {
        const int at = html.indexOf(fragment, from);
        QVERIFY2(at >= 0, fragment.constData());
        from = at + fragment.size();
    }
    // Names are shown decoded and without comment markup, unlike the raw names getMenu sends.
    QVERIFY(!html.contains("<!--"));
    QVERIFY(!html.contains("%20"));
}

void tst_DevServer::signOutEndsTheSession_data()
{
    QTest::addColumn<QString>("path");
    // The sign-out page, and the menu's sign-out link below the agent path.
    QTest::newRow("sign-out page") << "/doLogout";
    QTest::newRow("sign-out link of the menu") << "/tqCloudAgent/doLogout";
}

void tst_DevServer::signOutEndsTheSession()
{
    QFETCH(QString, path);
    Browser browser;
    // Signed in through the form, so the cookie sits in browser's jar.
    const QByteArray session =
        signInByForm(*server_, browser, QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(!session.isEmpty());

    const Answer out = browser.get(server_->url(path));
    QCOMPARE(out.status, 303);
    QCOMPARE(out.header("Location"), QByteArray("/login.jsp"));
    // Max-Age=0 tells the browser to drop the cookie, which the jar does, as the next line checks.
    QVERIFY2(out.header("Set-Cookie").contains("Max-Age=0"), out.header("Set-Cookie"));
    QVERIFY(browser.cookie(server_->url()).isNull());
    // The session has ended for the agent too.
    QCOMPARE(get(network_, agentUrl(*server_, QStringLiteral("isAuthenticated")), session)
                 .text(QStringLiteral("isAuthenticated")),
             QStringLiteral("false"));
    // The old id sent as a cookie no longer opens the home page.
    QCOMPARE(Browser().get(server_->url(QStringLiteral("/")), withCookie(session)).status, 303);
    // Signing out again, now without a session, ends the same way.
    QCOMPARE(browser.get(server_->url(path)).header("Location"), QByteArray("/login.jsp"));
}

void tst_DevServer::handsOverTheAgentSession_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query"); // %S: the session id, %L: the login data
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("signsIn");

    // Hand-over rows: s is the agent's session and u the target, percent-encoded. A relative
    // target stays on this server.
    QTest::newRow("to a page of the server")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=%2Ffiles.jsp&w=true" << 303 << "/files.jsp" << true;
    // The target's own query is decoded once and kept whole in Location.
    QTest::newRow("to a page with a query")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=%2Flinks.jsp%3Fa%3D1%26b%3D2&w=true" << 303 << "/links.jsp?a=1&b=2" << true;
    QTest::newRow("to another web application")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=http%3A%2F%2F127.0.0.1%3A18081%2Fmail&w=true" << 303
        << "http://127.0.0.1:18081/mail" << true;
    // webMenuAccess also answers below a further path element.
    QTest::newRow("below a server path")
        << "demo"
        << "corvane/webMenuAccess"
        << "s=%S&u=%2Ffiles.jsp&w=true" << 303 << "/files.jsp" << true;
    // Without a target, the hand-over goes to the home page.
    QTest::newRow("without a target") << "demo"
                                      << "webMenuAccess"
                                      << "s=%S" << 303 << "/" << true;
    // javascript:, data: and scheme-relative targets are refused with 400 and set no cookie.
    QTest::newRow("to a script address")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=javascript%3Aalert(1)&w=true" << 400 << QString() << false;
    QTest::newRow("to a data address")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=data%3Atext%2Fhtml%2Chi&w=true" << 400 << QString() << false;
    QTest::newRow("to a scheme-relative address")
        << "demo"
        << "webMenuAccess"
        << "s=%S&u=%2F%2Fexample.invalid%2Fx&w=true" << 400 << QString() << false;
    // An unknown or missing session leads to the sign-in page.
    QTest::newRow("with an unknown session")
        << "demo"
        << "webMenuAccess"
        << "s=00ff&u=%2Ffiles.jsp&w=true" << 303 << "/login.jsp" << false;
    QTest::newRow("without a session") << "demo"
                                       << "webMenuAccess"
                                       << "u=%2Ffiles.jsp&w=true" << 303 << "/login.jsp" << false;
    // newbie's completion needs the logindata from its own sign-in. Other login data leads to the
    // sign-in page, and so does a logindata parameter, even an empty one, for a sign-in that needs
    // no completion.
    QTest::newRow("completion with its login data")
        << "newbie"
        << "webMenuAccess"
        << "s=%S&logindata=%L" << 303 << "/completeProfile.jsp" << true;
    QTest::newRow("completion with other login data")
        << "newbie"
        << "webMenuAccess"
        << "s=%S&logindata=00000000000000000000000000000000" << 303 << "/login.jsp" << false;
    QTest::newRow("login data for a sign-in that needs no completion")
        << "demo"
        << "webMenuAccess"
        << "s=%S&logindata=" << 303 << "/login.jsp" << false;
}

void tst_DevServer::handsOverTheAgentSession()
{
    QFETCH(QString, cn);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(bool, signsIn);

    // The password equals the cn for every user the rows name, demo and newbie.
    const Answer signedIn = post(network_, agentUrl(*server_, QStringLiteral("authenticate")),
                                 "cn=" + encoded(cn) + "&%5Bpassword%5D=" + encoded(cn));
    const QString session = signedIn.text(QStringLiteral("sessionid"));
    QVERIFY(!session.isEmpty());
    // %S and %L are placeholders, not escapes; the rest of the query is sent as written.
    query.replace(QLatin1String("%S"), session)
        .replace(QLatin1String("%L"), signedIn.text(QStringLiteral("logindata")));

    Browser browser;
    const Answer answer = browser.get(server_->url(path + QLatin1Char('?') + query));
    QCOMPARE(answer.status, status);
    QCOMPARE(QString::fromUtf8(answer.header("Location")), location);
    // The browser holds the agent's own session id as its cookie exactly when the row signs in.
    QCOMPARE(QString::fromLatin1(browser.cookie(server_->url())), signsIn ? session : QString());
    // Relative targets are followed to check that the page now opens. External ones are not.
    if (signsIn && location.startsWith(QLatin1Char('/')))
        QCOMPARE(browser.get(server_->url(location)).status, 200);
}

void tst_DevServer::completesASignInThroughFinishLogin()
{
    const Answer signedIn = post(network_, agentUrl(*server_, QStringLiteral("authenticate")),
                                 "cn=newbie&%5Bpassword%5D=newbie");
    const QString session = signedIn.text(QStringLiteral("sessionid"));
    const QString handOver = QStringLiteral("webMenuAccess?s=%1&logindata=%2")
                                 .arg(session, signedIn.text(QStringLiteral("logindata")));
    // Reads pendingCompletion of this session from the control listing; it is false also when the
    // session is not listed.
    const auto pending = [&] {
        for (const QJsonValue &entry :
             control(network_, *server_, "GET", QStringLiteral("sessions"))
                 .value(QStringLiteral("sessions"))
                 .toArray()) {
            if (entry[QStringLiteral("id")].toString() == session)
                return entry[QStringLiteral("pendingCompletion")].toBool();
        }
        return false;
    };
    // A fresh newbie sign-in waits for completion.
    QVERIFY(pending());

    Browser browser;
    QCOMPARE(browser.get(server_->url(handOver)).header("Location"),
             QByteArray("/completeProfile.jsp"));
    const Answer form = browser.get(server_->url(QStringLiteral("/completeProfile.jsp")));
    QCOMPARE(form.status, 200);
    QVERIFY(form.body.contains("<form id=\"profile\" method=\"post\" action=\"/FinishLogin\">"));
    // Before FinishLogin, the completion page shows no completion marker.
    QVERIFY(!form.body.contains("id=\"complete\""));

    // Posting the profile form ends the pending state and redirects to the home page.
    const Answer finished =
        browser.post(server_->url(QStringLiteral("/FinishLogin")), "displayName=New&terms=on");
    QCOMPARE(finished.status, 303);
    QCOMPARE(finished.header("Location"), QByteArray("/"));
    QVERIFY(!pending());
    QVERIFY(browser.get(server_->url(QStringLiteral("/completeProfile.jsp")))
                .body.contains("id=\"complete\""));
    // The hand-over of a completed sign-in is spent.
    QCOMPARE(Browser().get(server_->url(handOver)).header("Location"), QByteArray("/login.jsp"));
    // Without a session there is nothing to complete.
    QCOMPARE(
        Browser().post(server_->url(QStringLiteral("/FinishLogin")), "terms=on").header("Location"),
        QByteArray("/login.jsp"));
}

void tst_DevServer::sessionStatusFollowsTheLockSwitch()
{
    // Its own process, because the lock switch is server state.
    DevServerProcess server;
    QVERIFY2(server.start(fixturePath_), qPrintable(server.errorString()));
    const QByteArray session =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("demo"));
    const QUrl statusUrl =
        server.url(QStringLiteral("/secure/ajax/SecureAjaxModel/getSessionStatus"));
    // GET goes through a fresh Browser and POST through network_ via exchange. Both carry the
    // session only as a cookie, and both must answer alike.
    const auto status = [&](const QByteArray &method, bool signedIn) {
        Browser browser;
        const Headers headers = signedIn ? withCookie(session) : Headers();
        return method == "POST" ? exchange(network_, "POST", statusUrl, QByteArray(), headers)
                                : browser.get(statusUrl, headers);
    };

    const Answer unlocked = status("GET", true);
    QCOMPARE(unlocked.status, 200);
    QVERIFY(unlocked.header("Content-Type").startsWith("application/json"));
    // Compared as parsed JSON, {"locked": false}, so spacing does not matter.
    QCOMPARE(unlocked.json().object(), QJsonObject({{QStringLiteral("locked"), false}}));
    // The agent reads ": true" anywhere in the answer as a locked session.
    QVERIFY(!unlocked.body.contains(": true"));

    int controlStatus = 0;
    // set-locked answers with the new state.
    QCOMPARE(
        control(network_, server, "POST", QStringLiteral("set-locked?value=true"), &controlStatus),
        QJsonObject({{QStringLiteral("locked"), true}}));
    QCOMPARE(controlStatus, 200);
    // Once locked, both methods report it with the exact text "locked": true that the agent looks
    // for.
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")}) {
        const Answer locked = status(method, true);
        QCOMPARE(locked.status, 200);
        QVERIFY2(locked.body.contains("\"locked\": true"), locked.body.constData());
    }
    // A visitor without a session has no session to lock.
    QVERIFY(!status("GET", false).body.contains(": true"));

    control(network_, server, "POST", QStringLiteral("set-locked?value=false"));
    QVERIFY(!status("GET", true).body.contains(": true"));

    // set-locked accepts only true or false, and only by POST. Neither refusal changes the state.
    control(network_, server, "POST", QStringLiteral("set-locked?value=yes"), &controlStatus);
    QCOMPARE(controlStatus, 400);
    control(network_, server, "GET", QStringLiteral("set-locked?value=true"), &controlStatus);
    QCOMPARE(controlStatus, 405);
    QVERIFY(!status("GET", true).body.contains(": true"));
}

void tst_DevServer::answersSsoChangeRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");

    // setSSO and removeSSO need the session cookie: 200 with result true, 401 with result false
    // without it, and 405 for GET, whose body is not checked.
    QTest::newRow("save a sign-on") << QByteArray("POST") << "setSSO" << true << 200;
    QTest::newRow("remove a sign-on") << QByteArray("POST") << "removeSSO" << true << 200;
    QTest::newRow("save without a session") << QByteArray("POST") << "setSSO" << false << 401;
    QTest::newRow("remove without a session") << QByteArray("POST") << "removeSSO" << false << 401;
    QTest::newRow("read instead of posted") << QByteArray("GET") << "setSSO" << true << 405;
}

void tst_DevServer::answersSsoChangeRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, request);
    QFETCH(bool, signedIn);
    QFETCH(int, status);

    const QByteArray session =
        signIn(network_, *server_, QStringLiteral("demo"), QStringLiteral("demo"));
    // Each row posts ssoID=sso-1, with the session as a cookie when the row is signed in.
    const Answer answer = exchange(
        network_, method, server_->url(QStringLiteral("/secure/ajax/SecureAjaxModel/") + request),
        "ssoID=sso-1", signedIn ? withCookie(session) : Headers());
    QCOMPARE(answer.status, status);
    if (status != 405)
        QCOMPARE(answer.json().object(), QJsonObject({{QStringLiteral("result"), status == 200}}));
}

void tst_DevServer::listsTheUsersStores()
{
    // Read-only use of the shared store server.
    QVERIFY(ensureStoreServer());
    const DevServerProcess &server = *storeServer_;
    Browser browser;
    QVERIFY(
        !signInByForm(server, browser, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    // Gives a null document unless the answer is 200 and JSON, so a wrong type also fails the
    // comparisons.
    const auto call = [&](const QString &path) {
        const Answer answer = browser.get(server.url(QStringLiteral("/tqFileServices/") + path));
        return answer.status == 200 && answer.header("Content-Type").startsWith("application/json")
                   ? answer.json()
                   : QJsonDocument();
    };
    // A store as the root lists it: a folder entry with an empty date and size, datestamp 0, and
    // an icon of "Folder/" plus the store id.
    const auto entry = [](int id, const QString &store, const QString &name) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("isfile"), false},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("mdate"), QString()},
                           {QStringLiteral("icon"), QStringLiteral("Folder/") + store},
                           {QStringLiteral("datestamp"), 0},
                           {QStringLiteral("size"), QString()}};
    };

    // The stores in the form the agent merges its local roots into: numbered from 1,
    // the path element in the icon, marked as the server's.
    QJsonObject home = entry(1, QStringLiteral("home"), QStringLiteral("Home"));
    QJsonObject spare = entry(2, QStringLiteral("spare"), QStringLiteral("Spare room"));
    // Listing the root with tqdirectory/list/ gives the two stores as plain folder entries.
    QCOMPARE(call(QStringLiteral("tqdirectory/list/")).array(), QJsonArray({home, spare}));
    // tqstore/list gives the same entries plus the two flags added here.
    for (QJsonObject *store : {&home, &spare}) {
        store->insert(QStringLiteral("localEditAvailable"), true);
        store->insert(QStringLiteral("isLocal"), false);
    }
    QCOMPARE(call(QStringLiteral("tqstore/list")).array(), QJsonArray({home, spare}));

    // A folder: folders first, then by name ignoring case; no hidden entries and no
    // symbolic links; numbered from 0; sizes as text.
    const QJsonArray listing = call(QStringLiteral("tqdirectory/list/home")).array();
    // Folders first (docs, Zeta), then files (A.txt, b.txt), each group ignoring case. .hidden and
    // the links outside and leak.txt are left out.
    QCOMPARE(namesOf(listing), QStringList({QStringLiteral("docs"), QStringLiteral("Zeta"),
                                            QStringLiteral("A.txt"), QStringLiteral("b.txt")}));
    for (int i = 0; i < listing.size(); ++i)
        QCOMPARE(listing.at(i)[QStringLiteral("id")].toInt(-1), i);
    const QJsonObject docs = listing.at(0).toObject();
    QCOMPARE(docs.value(QStringLiteral("isfile")), QJsonValue(false));
    QCOMPARE(docs.value(QStringLiteral("icon")).toString(), QStringLiteral("Folder/home/docs"));
    QCOMPARE(docs.value(QStringLiteral("size")), QJsonValue(QString()));
    QCOMPARE(docs.value(QStringLiteral("mdate")), QJsonValue(QString()));
    QCOMPARE(docs.value(QStringLiteral("datestamp")).toDouble(-1), 0.0);
    const QJsonObject b = listing.at(3).toObject();
    QCOMPARE(b.value(QStringLiteral("isfile")), QJsonValue(true));
    // A file's icon is its path in the store, starting with the store id.
    QCOMPARE(b.value(QStringLiteral("icon")).toString(), QStringLiteral("/home/b.txt"));
    // The size is a decimal string; b.txt holds 3 bytes.
    QCOMPARE(b.value(QStringLiteral("size")), QJsonValue(QStringLiteral("3")));
    QVERIFY(!b.value(QStringLiteral("mdate")).toString().isEmpty());
    // datestamp is the file's modification time in milliseconds since the epoch.
    QCOMPARE(b.value(QStringLiteral("datestamp")).toDouble(),
             double(QFileInfo(stores_.path(QStringLiteral("home/b.txt")))
                        .lastModified()
                        .toMSecsSinceEpoch()));

    // A trailing slash lists the same folder.
    const QJsonArray inner = call(QStringLiteral("tqdirectory/list/home/docs/")).array();
    // report (1).docx sorts before report.docx, since the blank after "report" sorts before the
    // dot.
    QCOMPARE(namesOf(inner),
             QStringList({QStringLiteral("report (1).docx"), QStringLiteral("report.docx")}));
    QCOMPARE(inner.at(1)[QStringLiteral("icon")].toString(),
             QStringLiteral("/home/docs/report.docx"));
    // An empty store lists as an empty array.
    QCOMPARE(call(QStringLiteral("tqdirectory/list/spare")).array(), QJsonArray());

    const QJsonObject options = call(QStringLiteral("tqstore/options/home")).object();
    // The store's rights as a string of letters.
    QCOMPARE(options.value(QStringLiteral("rights")).toString(), QStringLiteral("BRWCD-"));
    QVERIFY(
        options.value(QStringLiteral("zohoExtensions")).toString().contains(QLatin1String("docx")));
    QVERIFY(options.value(QStringLiteral("localEditExtensions")).isArray());

    // Another user sees only their own store.
    Browser other;
    QVERIFY(
        !signInByForm(server, other, QStringLiteral("other"), QStringLiteral("other")).isEmpty());
    // A second browser, signed in as other.
    const QJsonArray theirs =
        other.get(server.url(QStringLiteral("/tqFileServices/tqstore/list"))).json().array();
    QCOMPARE(namesOf(theirs), QStringList{QStringLiteral("Theirs")});
    // Stores are numbered per user, so Theirs is 1.
    QCOMPARE(theirs.at(0)[QStringLiteral("id")].toInt(), 1);
}

void tst_DevServer::refusesPathsOutsideTheStores_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path"); // below /tqFileServices/, sent as it stands
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");

    const QByteArray get = "GET";
    // Parent segments, plain or escaped, escaped slashes and broken escapes are refused as
    // malformed with 400.
    QTest::newRow("parent segment") << get << QByteArray("tqdirectory/list/home/..") << true << 400;
    QTest::newRow("encoded parent segment")
        << get << QByteArray("tqdirectory/list/home/%2E%2E") << true << 400;
    QTest::newRow("encoded slash inside a segment")
        << get << QByteArray("tqdirectory/list/home/docs%2F..%2F..%2Fsecret") << true << 400;
    QTest::newRow("malformed escape")
        << get << QByteArray("tqdirectory/list/home/%zz") << true << 400;
    // Symbolic links that leave the store count as missing: 404 for the link itself and for
    // anything behind it.
    QTest::newRow("folder behind a symbolic link out of the store")
        << get << QByteArray("tqdirectory/list/home/outside") << true << 404;
    QTest::newRow("file behind a symbolic link out of the store")
        << get << QByteArray("tqfile/view/home/leak.txt") << true << 404;
    QTest::newRow("file in a folder behind a symbolic link")
        << get << QByteArray("tqfile/get/home/outside/s.txt") << true << 404;
    QTest::newRow("download through parent segments")
        << get << QByteArray("tqfile/get/home/../../secret/s.txt") << true << 400;
    // Another user's store and an unknown store are both not found.
    QTest::newRow("another user's store")
        << get << QByteArray("tqdirectory/list/theirs") << true << 404;
    QTest::newRow("unknown store") << get << QByteArray("tqstore/options/nowhere") << true << 404;
    // options takes a store id and nothing after it.
    QTest::newRow("options with a further path element")
        << get << QByteArray("tqstore/options/home/docs") << true << 404;
    QTest::newRow("missing folder")
        << get << QByteArray("tqdirectory/list/home/nothing") << true << 404;
    QTest::newRow("new folder named by a parent segment")
        << get << QByteArray("tqfile/newfolder/home/%2E%2E") << true << 400;
    QTest::newRow("new file beside the store")
        << get << QByteArray("tqfile/newfile/home/../escape.txt") << true << 400;
    // A new name containing a slash, even escaped, would move the entry, so it gets 400. A rename
    // without a new name gets 400 as well.
    QTest::newRow("rename into another folder")
        << get << QByteArray("tqfile/rename/home/b.txt:docs%2Fb.txt") << true << 400;
    QTest::newRow("rename without a new name")
        << get << QByteArray("tqfile/rename/home/b.txt") << true << 400;
    // Names to delete are separated by |, escaped as %7C. One bad name refuses the whole request.
    QTest::newRow("delete with a parent name among others")
        << get << QByteArray("tqfile/delete/home/b.txt%7C..") << true << 400;
    QTest::newRow("unknown operation")
        << get << QByteArray("tqfile/format/home/b.txt") << true << 404;
    QTest::newRow("unknown request") << get << QByteArray("tqsomething/else") << true << 404;
    // File services are read with GET, except put, which must be POSTed.
    QTest::newRow("posted") << QByteArray("POST") << QByteArray("tqstore/list") << true << 405;
    QTest::newRow("upload asked for") << get << QByteArray("tqfile/put/home/b.txt") << true << 405;
    QTest::newRow("upload beside the store")
        << QByteArray("POST") << QByteArray("tqfile/put/home/../escape.txt") << true << 400;
    QTest::newRow("upload named by a parent segment")
        << QByteArray("POST") << QByteArray("tqfile/put/home/docs/%2E%2E") << true << 400;
    QTest::newRow("upload through a symbolic link")
        << QByteArray("POST") << QByteArray("tqfile/put/home/outside/s.txt") << true << 404;
    // Without the session cookie, every request gets 401.
    QTest::newRow("upload without a session")
        << QByteArray("POST") << QByteArray("tqfile/put/home/b.txt") << false << 401;
    QTest::newRow("store list without a session")
        << get << QByteArray("tqstore/list") << false << 401;
    QTest::newRow("listing without a session")
        << get << QByteArray("tqdirectory/list/home") << false << 401;
}

void tst_DevServer::refusesPathsOutsideTheStores()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(bool, signedIn);
    QFETCH(int, status);

    QVERIFY(ensureStoreServer());
    // The agent's session id serves as the cookie, as in protectsPagesWithTheSessionCookie.
    const QByteArray session =
        signIn(network_, *storeServer_, QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(!session.isEmpty());
    // Raw, so that no client library tidies the path first.
    const QByteArray answer = rawExchange(
        storeServer_->url(),
        method + " /tqFileServices/" + path +
            " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n" +
            (signedIn ? QByteArray(CookieName).prepend("Cookie: ") + "=" + session + "\r\n"
                      : QByteArray()) +
            "\r\n");
    // Every refusal here, whatever its status, still comes with a JSON body.
    QCOMPARE(statusOf(answer), status);
    // The body begins with "{" right after the headers.
    QVERIFY(answer.contains("\r\n\r\n{"));
    // The content of secret/s.txt appears nowhere in the answer.
    QVERIFY(!answer.contains("secret\n") && !answer.endsWith("secret"));

    // Nothing in or beside the store has changed.
    QCOMPARE(QDir(stores_.path(QStringLiteral("home")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDir::Name),
             QStringList({QStringLiteral(".hidden"), QStringLiteral("A.txt"),
                          QStringLiteral("Zeta"), QStringLiteral("b.txt"), QStringLiteral("docs"),
                          QStringLiteral("leak.txt"), QStringLiteral("outside")}));
    // secret/ still holds only s.txt, and no escape.txt was created beside the stores.
    QCOMPARE(QDir(stores_.path(QStringLiteral("secret")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("s.txt")});
    QVERIFY(!QFileInfo::exists(stores_.path(QStringLiteral("escape.txt"))));
}

void tst_DevServer::transferModes()
{
    // Put, get and delete as the agent's transfers meet them: only with the
    // session, and failing, slow or cut off when a test asks.
    StoreFixture fixture;
    // A fixture of its own, since this test writes files and switches transfer modes.
    QVERIFY(fixture.create());
    DevServerProcess server;
    QVERIFY2(server.start(fixture.fixturePath()), qPrintable(server.errorString()));
    Browser browser;
    QVERIFY(
        !signInByForm(server, browser, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    const QUrl put = server.url(QStringLiteral("/tqFileServices/tqfile/put/home/big.bin"));
    const QUrl get = server.url(QStringLiteral("/tqFileServices/tqfile/get/home/big.bin"));
    // 6 MiB, more than the 5 MiB body that authenticate refuses with 413.
    const QByteArray big(6 * 1024 * 1024, 'b');
    // Sets the transfer mode through the control interface and returns the status.
    const auto mode = [&](const QString &value) {
        int status = 0;
        control(network_, server, "POST", QStringLiteral("transfer-mode?value=") + value, &status);
        return status;
    };

    // Larger than any other body the server takes, and only with the session.
    QCOMPARE(send(network_, "POST", put, QByteArray(), big).status, 401);
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("home/big.bin"))));
    // With the session cookie, the whole 6 MiB are stored and read back.
    QCOMPARE(browser.post(put, big).status, 200);
    QCOMPARE(QFileInfo(fixture.path(QStringLiteral("home/big.bin"))).size(), big.size());
    QCOMPARE(browser.get(get).body, big);

    QCOMPARE(mode(QStringLiteral("sideways")), 400);
    QCOMPARE(mode(QStringLiteral("fail")), 200);
    // fail: both directions answer 500, and the stored file keeps its size.
    QCOMPARE(browser.get(get).status, 500);
    QCOMPARE(browser.post(put, "lost").status, 500);
    QCOMPARE(QFileInfo(fixture.path(QStringLiteral("home/big.bin"))).size(), big.size());
    // cutoff: the download ends early and the upload does not succeed, while the file on disk
    // stays whole.
    QCOMPARE(mode(QStringLiteral("cutoff")), 200);
    QVERIFY(browser.get(get).body.size() < big.size());
    QVERIFY(browser.post(put, big).status != 200);
    QCOMPARE(QFileInfo(fixture.path(QStringLiteral("home/big.bin"))).size(), big.size());
    // fail-delete: delete answers 500 and the file stays.
    QCOMPARE(mode(QStringLiteral("fail-delete")), 200);
    QCOMPARE(browser.get(server.url(QStringLiteral("/tqFileServices/tqfile/delete/home/big.bin")))
                 .status,
             500);
    QVERIFY(QFile::exists(fixture.path(QStringLiteral("home/big.bin"))));
    // normal restores ordinary transfers.
    QCOMPARE(mode(QStringLiteral("normal")), 200);

    // The refused and failed ones never reached the store; the cut-off ones did,
    // once or, when the client tried again after the connection closed, twice.
    const QJsonObject counts = control(network_, server, "GET", QStringLiteral("transfers"));
    // Each count is the successful transfer plus the cut-off one, which is counted once or, after
    // a retry, twice. For example, uploads = 1 + 2 = 3.
    for (const QString &count : {QStringLiteral("uploads"), QStringLiteral("downloads")}) {
        const int value = counts.value(count).toInt();
        QVERIFY2(value == 2 || value == 3, qPrintable(count + QString::number(value)));
    }
}

void tst_DevServer::changesStoreFiles()
{
    // A fixture of its own, since every step changes files.
    StoreFixture fixture;
    QVERIFY(fixture.create());
    DevServerProcess server;
    QVERIFY2(server.start(fixture.fixturePath()), qPrintable(server.errorString()));
    Browser browser;
    QVERIFY(
        !signInByForm(server, browser, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    // GET below tqfile/; every operation here is a GET except put.
    const auto call = [&](const QString &path) {
        return browser.get(server.url(QStringLiteral("/tqFileServices/tqfile/") + path));
    };
    const auto results = [&](const QString &path) {
        return call(path).json().array();
    };
    // One entry of a result array: the name acted on and whether the action succeeded.
    const auto result = [](const QString &name, bool success) {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("success"), success}};
    };
    // Reads a file of the fixture, or "(missing)" when it cannot be opened, so a missing file
    // never equals empty content.
    const auto content = [&](const QString &relative) {
        QFile file(fixture.path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };

    // %20 decodes to a blank. A second create of the same folder reports false.
    QCOMPARE(results(QStringLiteral("newfolder/home/New%20Folder")),
             QJsonArray({result(QStringLiteral("New Folder"), true)}));
    QVERIFY(QFileInfo(fixture.path(QStringLiteral("home/New Folder"))).isDir());
    QCOMPARE(results(QStringLiteral("newfolder/home/New%20Folder")),
             QJsonArray({result(QStringLiteral("New Folder"), false)}));

    // A new file is empty; an existing one is left as it is.
    QCOMPARE(results(QStringLiteral("newfile/home/New%20Folder/notes.txt")),
             QJsonArray({result(QStringLiteral("notes.txt"), true)}));
    QCOMPARE(content(QStringLiteral("home/New Folder/notes.txt")), QByteArray());
    QVERIFY(writeFile(fixture.path(QStringLiteral("home/New Folder/notes.txt")), "keep"));
    QCOMPARE(results(QStringLiteral("newfile/home/New%20Folder/notes.txt")),
             QJsonArray({result(QStringLiteral("notes.txt"), false)}));
    QCOMPARE(content(QStringLiteral("home/New Folder/notes.txt")), QByteArray("keep"));

    // Renames never replace an existing entry; a ":" inside a name comes encoded.
    QCOMPARE(results(QStringLiteral("rename/home/b.txt:c.txt")),
             QJsonArray({result(QStringLiteral("b.txt"), true)}));
    QCOMPARE(content(QStringLiteral("home/c.txt")), QByteArray("abc"));
    QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("home/b.txt"))));
    // Renaming c.txt onto the existing A.txt fails, and A.txt keeps its content.
    QCOMPARE(results(QStringLiteral("rename/home/c.txt:A.txt")),
             QJsonArray({result(QStringLiteral("c.txt"), false)}));
    QCOMPARE(content(QStringLiteral("home/A.txt")), QByteArray("A"));
    // Renaming a file onto its own name counts as success.
    QCOMPARE(results(QStringLiteral("rename/home/A.txt:A.txt")),
             QJsonArray({result(QStringLiteral("A.txt"), true)}));
    // The raw colon separates the old name from the new one, and c%3A1.txt decodes to c:1.txt
    // after that split.
    QCOMPARE(results(QStringLiteral("rename/home/c.txt:c%3A1.txt")),
             QJsonArray({result(QStringLiteral("c.txt"), true)}));
    QCOMPARE(content(QStringLiteral("home/c:1.txt")), QByteArray("abc"));

    // The free name beside an existing file, as a path in the store; one element per name.
    const QJsonArray files = call(QStringLiteral("fileinfo/home/docs/report.docx%7Cmissing.txt%7C"))
                                 .json()
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray();
    // Splitting on | gives three names, the last one empty, so three elements.
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.at(0)[QStringLiteral("exists")], QJsonValue(true));
    // report.docx and report (1).docx both exist, so the free name is report (2).docx, given both
    // as name and as newname.
    QCOMPARE(files.at(0)[QStringLiteral("name")].toString(),
             QStringLiteral("/home/docs/report (2).docx"));
    QCOMPARE(files.at(0)[QStringLiteral("newname")].toString(),
             QStringLiteral("/home/docs/report (2).docx"));
    // report.docx holds one byte, "r".
    QCOMPARE(files.at(0)[QStringLiteral("size")].toDouble(), 1.0);
    QVERIFY(!files.at(0)[QStringLiteral("mdate")].toString().isEmpty());
    QCOMPARE(files.at(1).toObject(), QJsonObject({{QStringLiteral("exists"), false}}));
    QCOMPARE(files.at(2).toObject(), QJsonObject({{QStringLiteral("exists"), false}}));

    // Results by name; a folder that is not empty stays; a missing name has no result.
    QCOMPARE(results(QStringLiteral("delete/home/c%3A1.txt%7Cnothing.txt%7CNew%20Folder")),
             QJsonArray({result(QStringLiteral("New Folder"), false),
                         result(QStringLiteral("c:1.txt"), true)}));
    // The folder that is not empty stays with its file, and c:1.txt is gone.
    QVERIFY(QFileInfo(fixture.path(QStringLiteral("home/New Folder/notes.txt"))).isFile());
    QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("home/c:1.txt"))));

    const Answer view = call(QStringLiteral("view/home/A.txt"));
    QCOMPARE(view.status, 200);
    QCOMPARE(view.body, QByteArray("A"));
    // view answers inline and get answers as an attachment.
    QVERIFY(view.header("Content-Disposition").startsWith("inline"));
    const Answer download = call(QStringLiteral("get/home/docs/report%20(1).docx"));
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, QByteArray("r1"));
    QVERIFY(download.header("Content-Disposition").startsWith("attachment"));
    QCOMPARE(call(QStringLiteral("view/home/missing.txt")).status, 404);

    // An upload creates or replaces the file whole; a folder or a link is not replaced.
    const auto upload = [&](const QString &path, const QByteArray &body) {
        return browser.post(server.url(QStringLiteral("/tqFileServices/tqfile/put/") + path), body)
            .json()
            .array();
    };
    // 11 bytes, including a zero byte, CR LF and a byte above 0x7F, to check that binary content
    // is stored unchanged.
    const QByteArray bytes("\0binary\r\n\xff", 11);
    QCOMPARE(upload(QStringLiteral("home/docs/up%20load.bin"), bytes),
             QJsonArray({result(QStringLiteral("up load.bin"), true)}));
    QCOMPARE(content(QStringLiteral("home/docs/up load.bin")), bytes);
    QCOMPARE(upload(QStringLiteral("home/A.txt"), "replaced"),
             QJsonArray({result(QStringLiteral("A.txt"), true)}));
    QCOMPARE(content(QStringLiteral("home/A.txt")), QByteArray("replaced"));
    // Uploads onto a folder or onto a symbolic link report false and change nothing.
    QCOMPARE(upload(QStringLiteral("home/docs"), "x"),
             QJsonArray({result(QStringLiteral("docs"), false)}));
    QVERIFY(QFileInfo(fixture.path(QStringLiteral("home/docs"))).isDir());
    QCOMPARE(upload(QStringLiteral("home/leak.txt"), "x"),
             QJsonArray({result(QStringLiteral("leak.txt"), false)}));

    // The final listing: b.txt was renamed away, c:1.txt deleted, New Folder added and the links
    // hidden. up load.bin lies inside docs.
    QCOMPARE(
        namesOf(browser.get(server.url(QStringLiteral("/tqFileServices/tqdirectory/list/home")))
                    .json()
                    .array()),
        QStringList({QStringLiteral("docs"), QStringLiteral("New Folder"), QStringLiteral("Zeta"),
                     QStringLiteral("A.txt")}));
}

void tst_DevServer::redirectsHttpToHttps()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certificatePath = dir.filePath(QStringLiteral("server.pem"));
    DevServerProcess server;
    QVERIFY2(
        server.start(fixturePath_, {QStringLiteral("--tls"), QStringLiteral("--cert-out"),
                                    certificatePath, QStringLiteral("--redirect-http-to-https")}),
        qPrintable(server.errorString()));
    // The server announces on one output line the plain address it listens on and where it
    // redirects to.
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^redirecting (http://127\\.0\\.0\\.1:\\d+/) to (.*)$"))
            .match(server.nextLine());
    QVERIFY(line.hasMatch());
    QCOMPARE(line.captured(2), server.url().toString());
    const QUrl http(line.captured(1));
    // The https base without its trailing slash, so paths can be appended.
    const QByteArray https = server.url().toString().toUtf8().chopped(1); // without the "/"

    // Every request goes to the same path and query over https; reads with 302,
    // anything else with 307, which keeps the method and the body.
    const auto ask = [&](const QByteArray &requestLine, const QByteArray &body) {
        // A raw request to the plain port, with a Content-Length that matches the body.
        return rawExchange(http, requestLine +
                                     " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                     "Content-Length: " +
                                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    const QByteArray page = ask("GET /files.jsp?x=%20y&z", QByteArray());
    QCOMPARE(statusOf(page), 302);
    // The Location keeps both the path and the raw query, %20 included.
    QVERIFY2(page.contains("\r\nLocation: " + https + "/files.jsp?x=%20y&z\r\n"), page.constData());
    const QByteArray agent = ask("GET /tqCloudAgent/do/ping", QByteArray());
    QVERIFY(agent.contains("\r\nLocation: " + https + "/tqCloudAgent/do/ping\r\n"));
    const QByteArray form = ask("POST /corvaneAuth", "cn=demo&%5Bpassword%5D=demo");
    // POST is redirected with 307, so the form and its body go on to https.
    QCOMPARE(statusOf(form), 307);
    QVERIFY(form.contains("\r\nLocation: " + https + "/corvaneAuth\r\n"));
    // No sign-in happens on the plain port, so no cookie is set.
    QVERIFY(!form.contains("Set-Cookie"));

    // Over https the session cookie is only sent back over https.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // The written certificate becomes the authority for the https sign-in.
    trusting.setCaCertificates(QSslCertificate::fromPath(certificatePath));
    QNetworkAccessManager browser;
    const Answer signedIn = exchange(browser, "POST", server.url(QStringLiteral("corvaneAuth")),
                                     "cn=demo&%5Bpassword%5D=demo", Headers(), trusting);
    QCOMPARE(signedIn.error, QNetworkReply::NoError);
    QCOMPARE(signedIn.status, 303);
    // Over https the cookie carries Secure, which the sign-in over plain HTTP lacks.
    QVERIFY2(signedIn.header("Set-Cookie").contains("; Secure"), signedIn.header("Set-Cookie"));
}

// No GUI is needed: the network and socket classes run on a core application.
QTEST_GUILESS_MAIN(tst_DevServer)
#include "tst_devserver.moc"

void tst_DevServer::servesTheThirdPartyApplication()
{
    // The sso.json fixture from the source tree, with --app-port 0 so the third-party application
    // runs alongside.
    DevServerProcess server;
    QVERIFY2(server.start(qEnvironmentVariable("ORVIX_SOURCE_DIR") +
                              QStringLiteral("/tests/sso/data/sso.json"),
                          {QStringLiteral("--app-port"), QStringLiteral("0")}),
             qPrintable(server.errorString()));
    const QRegularExpressionMatch line =
        QRegularExpression(
            QStringLiteral("^third-party application on (http://127\\.0\\.0\\.2:\\d+/)$"))
            .match(server.nextLine());
    QVERIFY(line.hasMatch());
    const QUrl app(line.captured(1));
    // Every login page shape must post to /session or embed a frame.
    for (const char *shape :
         {"plain", "framed", "late", "image", "remember", "two", "mail", "crm"}) {
        const Answer page =
            get(network_, app.resolved(QStringLiteral("/%1/login").arg(QLatin1String(shape))));
        QCOMPARE(page.status, 200);
        QVERIFY2(page.body.contains("/session") || page.body.contains("iframe"), shape);
    }
    // Posting a user and password to /plain/session answers with a signed-in page.
    const Answer posted =
        post(network_, app.resolved(QStringLiteral("/plain/session")), "user=u&password=p");
    QCOMPARE(posted.status, 200);
    QVERIFY(posted.body.contains("Signed in"));
    // An unknown page of the application gets 404.
    QCOMPARE(get(network_, app.resolved(QStringLiteral("/missing"))).status, 404);
    // The application is not the server: no agent protocol there.
    QCOMPARE(get(network_, app.resolved(QStringLiteral("/tqCloudAgent/do/ping"))).status, 404);
}

void tst_DevServer::releasesProtectedValuesThroughTheLockbox()
{
    DevServerProcess server;
    QVERIFY2(server.start(qEnvironmentVariable("ORVIX_SOURCE_DIR") +
                          QStringLiteral("/tests/sso/data/sso.json")),
             qPrintable(server.errorString()));
    // In this fixture demo's password contains quotes and a backslash, which show up escaped
    // below.
    const QByteArray sessionId =
        signIn(network_, server, QStringLiteral("demo"), QStringLiteral("p\"w'd\\x"));
    QVERIFY(!sessionId.isEmpty());
    // Fills "@@tok1@@|@@tok2@@" for this session.
    const auto substituted = [&] {
        return get(network_,
                   agentUrl(server,
                            QStringLiteral("parseSSOScript?script=") +
                                QString::fromLatin1(encoded(QStringLiteral("@@tok1@@|@@tok2@@")))),
                   sessionId)
            .text(QStringLiteral("value"));
    };
    // Before any release, the tokens come back as @@enc:...@@ markers.
    QCOMPARE(substituted(), QStringLiteral("@@enc:tok1@@|@@enc:tok2@@"));

    Browser browser;
    // This fixture's session cookie is named OrvixSsoSession.
    const Headers cookie = {{"Cookie", "OrvixSsoSession=" + sessionId}};
    // lockbox.jsp names the tokens to release by index and takes the page to return to,
    // URL-encoded, appended below.
    const QString lockbox =
        QStringLiteral("/apps/selfService/lockbox.jsp?index1=tok1&index2=tok2&redirect=");
    // Without a session: the sign-in page, nothing released.
    Answer answer = browser.get(server.url(lockbox + QStringLiteral("http%3A%2F%2F127.0.0.2%2F")));
    // Without a session, it redirects to the sign-in page.
    QCOMPARE(answer.status, 303);
    QVERIFY(answer.header("Location").contains("/login.jsp"));
    QCOMPARE(substituted(), QStringLiteral("@@enc:tok1@@|@@enc:tok2@@"));
    // A redirect that is no web address goes to the home page instead.
    answer = browser.get(server.url(lockbox + QStringLiteral("javascript%3Aalert(1)")), cookie);
    // A javascript: target is replaced by the home page.
    QCOMPARE(answer.status, 303);
    QCOMPARE(answer.header("Location"), QByteArray("/"));
    // Released for the session, and back to the page.
    answer = browser.get(
        server.url(lockbox +
                   QStringLiteral("http%3A%2F%2F127.0.0.2%3A9%2Fplain%2Flogin%3Fvault%3D1")),
        cookie);
    // A valid http target: the tokens are released and Location gives the target decoded.
    QCOMPARE(answer.status, 303);
    QCOMPARE(answer.header("Location"), QByteArray("http://127.0.0.2:9/plain/login?vault=1"));
    // The tokens are now filled, with the quotes escaped for a script string as in
    // substitutesUserVariables.
    QCOMPARE(substituted(), QStringLiteral("vault-user|vault \\\"pass\\\""));
}
