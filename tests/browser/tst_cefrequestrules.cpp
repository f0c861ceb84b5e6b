// The request rules of a browser view, the tokens of its local answers, the
// sign-in body decoding, the session-status watch and the relay's body device:
// the parts of the engine plumbing that work without the engine.

#include "accounts/corvane.h"
#include "browser/cefhandler.h"
#include "browser/ceflocalrequests.h"
#include "browser/cefrelaydevice.h"
#include "browser/cefrequestrules.h"
#include "browser/sessionstatusfilter.h"

#include <QSignalSpy>
#include <QTest>

using Action = CefRequestRules::Action;
using Local = CefRequestRules::Local;

// Q_DECLARE_METATYPE lets QTest::addColumn and QTEST hold these enum values. Without it, the data
// columns for action and local will not compile.
Q_DECLARE_METATYPE(CefRequestRules::Action)
Q_DECLARE_METATYPE(CefRequestRules::Local)

namespace {

// Root is the server root handed to the rules in rules(). Page is a page below it and serves as
// the main frame in most rows.
const char Root[] = "http://cloud.example.com:8080/";
const char Page[] = "http://cloud.example.com:8080/index.jsp";

// What a browser sends for a form field: application/x-www-form-urlencoded.
QByteArray formEncoded(const QString &text)
{
    QByteArray out;
    // The loop walks UTF-8 bytes, so one non-ASCII character gives one escape per byte, e.g. ü
    // gives %C3%BC. The uchar cast keeps bytes of 0x80 and above from printing as negative
    // numbers.
    for (const char c : text.toUtf8()) {
        // Letters, digits and * - . _ pass unchanged and a blank becomes '+'. Every other byte
        // becomes % plus two upper-case hex digits. rightJustified pads single digits, so a tab
        // gives %09 and '&' gives %26.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_')
            out += c;
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

} // namespace

// Tests the engine-free parts through data-driven slots. Each slot builds its own objects, except
// tokens(), which uses the shared CefLocalRequests instance.
class tst_CefRequestRules : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void underRoot_data();
    void underRoot();
    void acceptLanguage();
    void signInBody_data();
    void signInBody();
    void tokens();
    void sessionStatusWatch_data();
    void sessionStatusWatch();
    void relayDevice();
    void cookieDomain_data();
    void cookieDomain();
    void zoomFactor_data();
    void zoomFactor();
};

// Each row is one request: target URL, the initiator's origin, the main frame URL, method, whether
// it loads a document, and the page's SSL status. It expects the action, the local answer kind,
// and the effect letters in the fixed order q s a c i.
void tst_CefRequestRules::rules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("initiator");
    QTest::addColumn<QString>("mainFrame");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("document");
    QTest::addColumn<int>("sslStatus");
    QTest::addColumn<Action>("action");
    QTest::addColumn<Local>("local");
    // Which of: q(uillet link), s(so refresh), a(uth), c(heck path), i(nsecure).
    QTest::addColumn<QString>("effects");

    // The origin has no trailing slash, as an initiator origin does. The other host stands for a
    // foreign site.
    const QString origin = QStringLiteral("http://cloud.example.com:8080");
    const QString other = QStringLiteral("http://127.0.0.2:8080");
    QTest::newRow("outside the server")
        << "http://www.example.org/x.png" << origin << Page << QByteArray("GET") << false << 0
        << Action::Load << Local::None << "";
    // Agent links are blocked in every row. The q effect appears only when the initiator is the
    // server's origin and the main frame lies under the root.
    QTest::newRow("agent link from a server page")
        << "quillet:openFiles" << origin << Page << QByteArray("GET") << false << 0 << Action::Block
        << Local::None << "q";
    QTest::newRow("agent link from the root page itself")
        << "quillet:openFiles" << origin << Root << QByteArray("GET") << false << 0 << Action::Block
        << Local::None << "q";
    QTest::newRow("agent link from another site's page")
        << "quillet:openFiles" << other << "http://127.0.0.2:8080/" << QByteArray("GET") << false
        << 0 << Action::Block << Local::None << "";
    QTest::newRow("agent link from a foreign frame in a server page")
        << "quillet:openFiles" << other << Page << QByteArray("GET") << false << 0 << Action::Block
        << Local::None << "";
    QTest::newRow("agent link from a frame without origin")
        << "quillet:openFiles" << QString() << Page << QByteArray("GET") << false << 0
        << Action::Block << Local::None << "";
    QTest::newRow("agent link as the address of a frame without origin")
        << "quillet:openFiles" << QString() << Page << QByteArray("GET") << true << 0
        << Action::Block << Local::None << "";
    QTest::newRow("agent link as the address of a server page's frame")
        << "quillet:openFiles" << origin << Page << QByteArray("GET") << true << 0 << Action::Block
        << Local::None << "q";
    // Another port puts the main frame outside the root, so the link is blocked without the q
    // effect.
    QTest::newRow("agent link on another port of the server")
        << "quillet:openFiles" << origin << "http://cloud.example.com:9090/" << QByteArray("GET")
        << false << 0 << Action::Block << Local::None << "";
    // Both sign-on paths ask for an SSO refresh and still load. The query string on removeSSO does
    // not change the match.
    QTest::newRow("sign-on saved")
        << "http://cloud.example.com:8080/secure/ajax/SecureAjaxModel/setSSO" << origin << Page
        << QByteArray("POST") << false << 0 << Action::Load << Local::None << "s";
    QTest::newRow("sign-on removed")
        << "http://cloud.example.com:8080/secure/ajax/SecureAjaxModel/removeSSO?id=1" << origin
        << Page << QByteArray("POST") << false << 0 << Action::Load << Local::None << "s";
    // The sign-in post is blocked as a document load and reported with the a effect.
    QTest::newRow("web sign-in") << "http://cloud.example.com:8080/corvaneAuth" << origin << Page
                                 << QByteArray("POST") << true << 0 << Action::Block << Local::None
                                 << "a";
    // The match ignores the case of the path and is made after percent-decoding, since %41 is 'A'.
    // So all three spellings reach the a effect.
    QTest::newRow("web sign-in, capital C")
        << "http://cloud.example.com:8080/CorvaneAuth/x" << origin << Page << QByteArray("POST")
        << true << 0 << Action::Block << Local::None << "a";
    QTest::newRow("web sign-in spelled with an escape")
        << "http://cloud.example.com:8080/corvane%41uth" << origin << Page << QByteArray("POST")
        << true << 0 << Action::Block << Local::None << "a";
    // The same path on a host outside the root is loaded with no effect.
    QTest::newRow("web sign-in on another server")
        << "http://www.example.org/corvaneAuth" << origin << Page << QByteArray("POST") << true << 0
        << Action::Load << Local::None << "";
    // A file services request from a server page is redirected to a local answer for GET and POST
    // alike.
    QTest::newRow("file services from a server page")
        << "http://cloud.example.com:8080/tqFileServices/tqdirectory/list/Root/" << origin << Page
        << QByteArray("GET") << false << 0 << Action::Redirect << Local::FileServices << "";
    QTest::newRow("file services posted from a server page")
        << "http://cloud.example.com:8080/tqFileServices/tqfile/delete/Root/a|b" << origin << Page
        << QByteArray("POST") << false << 0 << Action::Redirect << Local::FileServices << "";
    // A foreign initiator, a missing initiator, or a document load gets no local answer. The
    // request loads and is only marked for a path check.
    QTest::newRow("file services from a foreign frame")
        << "http://cloud.example.com:8080/tqFileServices/tqdirectory/list/Root/" << other << Page
        << QByteArray("GET") << false << 0 << Action::Load << Local::None << "c";
    QTest::newRow("file services without initiator")
        << "http://cloud.example.com:8080/tqFileServices/tqdirectory/list/Root/" << QString()
        << Page << QByteArray("GET") << false << 0 << Action::Load << Local::None << "c";
    QTest::newRow("file services as a document")
        << "http://cloud.example.com:8080/tqFileServices/tqfile/view/Root/a.txt" << origin << Page
        << QByteArray("GET") << true << 0 << Action::Load << Local::None << "c";
    // https is not under an http root, so nothing applies, not even the path check.
    QTest::newRow("file services over https on an http server")
        << "https://cloud.example.com:8080/tqFileServices/tqdirectory/list/Root/" << origin << Page
        << QByteArray("GET") << false << 0 << Action::Load << Local::None << "";
    // Session status is redirected to its local answer only for GET. The POST row below loads with
    // a path check.
    QTest::newRow("session status")
        << "http://cloud.example.com:8080/secure/ajax/SecureAjaxModel/getSessionStatus" << origin
        << Page << QByteArray("GET") << false << 0 << Action::Redirect << Local::SessionStatus
        << "c";
    QTest::newRow("session status posted")
        << "http://cloud.example.com:8080/secure/ajax/SecureAjaxModel/getSessionStatus" << origin
        << Page << QByteArray("POST") << false << 0 << Action::Load << Local::None << "c";
    // Any other path under the root loads with the c effect alone.
    QTest::newRow("other server path")
        << "http://cloud.example.com:8080/tqCloudAgent/doLogout" << origin << Page
        << QByteArray("GET") << true << 0 << Action::Load << Local::None << "c";
    // A local answer URL is left alone and not flagged as insecure, even on a page with SSL status
    // 2.
    QTest::newRow("our own local answer")
        << "tqlocal:0123456789abcdef" << origin << Page << QByteArray("GET") << false << 2
        << Action::Load << Local::None << "";
    // Only status 2 (the secure page) flags a plain http resource. Status 1 (the partly secure
    // page) and https resources give no i.
    QTest::newRow("insecure resource on a secure page")
        << "http://www.example.org/x.png" << origin << Page << QByteArray("GET") << false << 2
        << Action::Load << Local::None << "i";
    QTest::newRow("secure resource on a secure page")
        << "https://www.example.org/x.png" << origin << Page << QByteArray("GET") << false << 2
        << Action::Load << Local::None << "";
    QTest::newRow("insecure resource on a partly secure page")
        << "http://www.example.org/x.png" << origin << Page << QByteArray("GET") << false << 1
        << Action::Load << Local::None << "";
}

// Runs each rules_data row twice: first with an account, then without. The second pass checks that
// only the account-free parts of the decision remain.
void tst_CefRequestRules::rules()
{
    QFETCH(QString, url);
    QFETCH(QString, initiator);
    QFETCH(QString, mainFrame);
    QFETCH(QByteArray, method);
    QFETCH(bool, document);
    QFETCH(int, sslStatus);

    CefRequestRules rules;
    rules.setRoot(QUrl(QString::fromLatin1(Root)));
    // With an account set, the s, a and c effects and the local answers can apply.
    rules.setHasAccount(true);
    CefRequestRules::Request request;
    request.url = QUrl(url);
    request.initiator = QUrl(initiator);
    request.mainFrameUrl = QUrl(mainFrame);
    request.method = method;
    request.isDocument = document;
    const CefRequestRules::Decision decision = rules.evaluate(request, sslStatus);

    // The letters are appended in the same order as the effects column, so one string compare
    // covers all five flags.
    QString effects;
    if (decision.quilletLink)
        effects += QLatin1Char('q');
    if (decision.ssoRefresh)
        effects += QLatin1Char('s');
    if (decision.webSignIn)
        effects += QLatin1Char('a');
    if (decision.checkPath)
        effects += QLatin1Char('c');
    if (decision.insecureResource)
        effects += QLatin1Char('i');
    QTEST(decision.action, "action");
    QTEST(decision.local, "local");
    QTEST(effects, "effects");

    // Without an account only the agent links and the SSL state remain.
    rules.setHasAccount(false);
    // The second evaluation reuses the same request and status. It differs from the first only in
    // that no account is set.
    const CefRequestRules::Decision bare = rules.evaluate(request, sslStatus);
    QCOMPARE(bare.local, Local::None);
    QVERIFY(!bare.ssoRefresh && !bare.webSignIn && !bare.checkPath);
    // The action is not compared here; only the agent-link flag must match the first pass.
    QCOMPARE(bare.quilletLink, decision.quilletLink);
}

// Rows give a root, a URL, and whether the URL counts as under the root. The rows cover default
// ports, host case, path boundaries, user info, a malformed URL and an empty URL.
void tst_CefRequestRules::underRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("under");

    QTest::newRow("the root itself") << "http://h/"
                                     << "http://h/" << true;
    QTest::newRow("below") << "http://h/"
                           << "http://h/a/b" << true;
    // Writing the scheme's default port 80 still matches a root that has no port.
    QTest::newRow("default port written") << "http://h/"
                                          << "http://h:80/a" << true;
    QTest::newRow("host case") << "http://H.example/"
                               << "http://h.EXAMPLE/a" << true;
    QTest::newRow("other port") << "http://h/"
                                << "http://h:81/a" << false;
    QTest::newRow("other scheme") << "http://h/"
                                  << "https://h/a" << false;
    QTest::newRow("other host") << "http://h/"
                                << "http://h2/a" << false;
    // A root path counts with or without its trailing slash. It matches only whole segments, so
    // cloud covers cloud/x but not cloudy/x.
    QTest::newRow("root with a path, below") << "http://h/cloud"
                                             << "http://h/cloud/x" << true;
    QTest::newRow("root with a path, itself") << "http://h/cloud/"
                                              << "http://h/cloud" << true;
    QTest::newRow("root with a path, sibling") << "http://h/cloud"
                                               << "http://h/cloudy/x" << false;
    // Here h is user info and the host is another name, so the URL is not under the root.
    QTest::newRow("user info trick") << "http://h/"
                                     << "http://h@evil.example/" << false;
    QTest::newRow("malformed") << "http://h/"
                               << "http://[::1/x" << false;
    QTest::newRow("empty") << "http://h/"
                           << "" << false;
}

void tst_CefRequestRules::underRoot()
{
    QFETCH(QString, root);
    QFETCH(QString, url);
    QTEST(CefRequestRules::isUnderRoot(QUrl(root), QUrl(url)), "under");
}

// The value is built from the system locale. For a de_DE system it reads
// de-DE,de,en-US;q=0.8,en;q=0.7: full tag, then language alone, then the fixed English tail.
void tst_CefRequestRules::acceptLanguage()
{
    const QString name = QLocale::system().name();
    const QByteArray value = CefRequestRules::acceptLanguage();
    QVERIFY(value.endsWith(",en-US;q=0.8,en;q=0.7"));
    QVERIFY(value.startsWith(name.toLatin1().replace('_', '-') + ','));
    // The second comma-separated entry is the language part before the underscore.
    QCOMPARE(value.split(',').value(1), name.section(QLatin1Char('_'), 0, 0).toLatin1());
}

// Pairs of user name and password, each run through the whole sign-in decoding path.
void tst_CefRequestRules::signInBody_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << "demo"
                           << "demo";
    QTest::newRow("blank and plus") << "a b"
                                    << "x+y z";
    QTest::newRow("query delimiters") << "a&b=c"
                                      << "p&=;#?x";
    // A literal percent sign must survive both decoding steps and must not be read as an escape.
    QTest::newRow("a text that looks escaped") << "u%41"
                                               << "100%25%";
    QTest::newRow("non-ASCII") << QStringLiteral("J\u00fcrgen") << QStringLiteral("p\u00e4ss");
    // An empty password must still give a third pair and an empty credential.
    QTest::newRow("empty password") << "demo"
                                    << "";
}

void tst_CefRequestRules::signInBody()
{
    QFETCH(QString, user);
    QFETCH(QString, password);

    // The browser's encoding of the form, decoded by the handler and then by
    // the account, gives exactly what the user typed.
    const QByteArray body = "cn=" + formEncoded(user) + "&%5Bpassword%5D=" + formEncoded(password) +
                            "&%5BStoreCredentials%5D=on";
    // The handler splits the body into three pairs and decodes the names, so
    // %5BStoreCredentials%5D comes out as [StoreCredentials].
    const Corvane::NameValuePairs pairs = CefHandler::decodeAuthBody(body);
    QCOMPARE(pairs.size(), 3);
    QCOMPARE(pairs.at(2).first, QStringLiteral("[StoreCredentials]"));

    Corvane account(QStringLiteral("Decoding"));
    // The account decodes the values a second time and stores them as credentials. The on value of
    // [StoreCredentials] turns on saving.
    account.webviewAuthenticate(pairs);
    QCOMPARE(account.credentials().value(QStringLiteral("cn")).toUtf8String(), user);
    QCOMPARE(account.credentials().value(QStringLiteral("[password]")).toUtf8String(), password);
    QVERIFY(account.flags()->saveCredentials());

    // The example of the request rules: user=a+b&x=1.
    const Corvane::NameValuePairs simple = CefHandler::decodeAuthBody("user=a+b&x=1");
    // In the handler's own decoding, '+' becomes a blank, and pairs keep their body order.
    QCOMPARE(simple.size(), 2);
    QCOMPARE(simple.at(0), qMakePair(QStringLiteral("user"), QStringLiteral("a b")));
    QCOMPARE(simple.at(1), qMakePair(QStringLiteral("x"), QStringLiteral("1")));
    // An empty body gives no pairs.
    QVERIFY(CefHandler::decodeAuthBody(QByteArray()).isEmpty());
}

// Checks that local answer URLs are opaque and valid once. A taken entry comes back intact, and a
// refused take leaves the other tokens usable.
void tst_CefRequestRules::tokens()
{
    CefLocalRequests &requests = CefLocalRequests::instance();
    CefHandler handler(nullptr);
    CefLocalRequests::Entry entry;
    entry.handler = &handler;
    entry.url = QUrl(QStringLiteral("http://h/tqFileServices/tqstore/list"));
    entry.method = "GET";
    entry.kind = Local::FileServices;
    entry.origin = QUrl(QStringLiteral("http://h/"));

    // Two identical entries still get distinct tokens, so a token says nothing about the request.
    const QUrl first = requests.add(entry);
    const QUrl second = requests.add(entry);
    QCOMPARE(first.scheme(), QStringLiteral("tqlocal"));
    QVERIFY(first != second);
    // Nothing of the request shows in the local URL.
    QVERIFY(!first.toString().contains(QLatin1String("tqstore")));
    // The token is the whole path of the tlocal URL and is 32 characters long.
    QCOMPARE(first.path().size(), 32);

    CefLocalRequests::Entry taken;
    // take hands back the stored entry, with its URL and handler pointer unchanged.
    QVERIFY(requests.take(first, &taken));
    QCOMPARE(taken.url, entry.url);
    QCOMPARE(taken.handler.data(), &handler);
    // Single use.
    QVERIFY(!requests.take(first, &taken));
    // Forged, altered or of another scheme.
    QVERIFY(
        !requests.take(QUrl(QStringLiteral("tqlocal:00000000000000000000000000000000")), &taken));
    QUrl altered = second;
    altered.setPath(second.path().toUpper());
    // If upper-casing leaves the path unchanged, the altered URL is the real token, and the check
    // passes without a take. Otherwise the changed token must be refused.
    QVERIFY(altered == second || !requests.take(altered, &taken));
    QUrl otherScheme = second;
    otherScheme.setScheme(QStringLiteral("http"));
    // The same token under another scheme is refused.
    QVERIFY(!requests.take(otherScheme, &taken));
    // The failed takes above did not use up the second token, which is still taken once here.
    QVERIFY(requests.take(second, &taken));
}

// Each row feeds chunks to the watch in order and expects whether it reports a locked session.
void tst_CefRequestRules::sessionStatusWatch_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("locked");

    QTest::newRow("locked") << QByteArrayList{"{\"locked\": true}"} << true;
    QTest::newRow("not locked") << QByteArrayList{"{\"locked\": false}"} << false;
    // A match needs a blank after the colon. Without it, the status is not locked.
    QTest::newRow("no blank") << QByteArrayList{"{\"locked\":true}"} << false;
    // The buffer keeps earlier chunks, so a match may span two writes.
    QTest::newRow("split over chunks") << QByteArrayList{"{\"locked\":", " true}"} << true;
    // Text after a NUL byte is not searched, so the true behind it does not count.
    QTest::newRow("after a NUL") << QByteArrayList{QByteArray("x\0{\"a\": true}", 13)} << false;
    // A chunk that does not fit is dropped whole: 1000 blanks plus the second chunk of 38 bytes
    // would need 1038. The true inside it is never seen.
    QTest::newRow("chunk that would fill the buffer is dropped")
        << QByteArrayList{QByteArray(1000, ' '), "{\"locked\": true}                      "}
        << false;
    // The 100-blank chunk is dropped, since 1000 plus 100 does not fit. The 11-byte chunk after it
    // still fits at 1011, and its true counts. The key name does not matter.
    QTest::newRow("a later small chunk still counts")
        << QByteArrayList{QByteArray(1000, ' '), QByteArray(100, ' '), "{\"l\": true}"} << true;
    // 1012 blanks plus 11 bytes make 1023, which is kept in full.
    QTest::newRow("1023 bytes are kept")
        << QByteArrayList{QByteArray(1012, ' '), "{\"l\": true}"} << true;
}

void tst_CefRequestRules::sessionStatusWatch()
{
    QFETCH(QByteArrayList, chunks);
    SessionStatusFilter watch;
    for (const QByteArray &chunk : chunks)
        watch.write(chunk);
    // Whatever was written, the buffer stays below BufferSize.
    QVERIFY(watch.size() < SessionStatusFilter::BufferSize);
    QTEST(watch.isLocked(), "locked");
}

// The device is the reader and the shared Pipe is the writer. The checks cover waiting, partial
// reads, the end after finish, failure after fail, and abandonment once the device is gone.
void tst_CefRequestRules::relayDevice()
{
    // It is held by unique_ptr so the test can destroy the reader midway and watch the pipe
    // notice.
    auto device = std::make_unique<CefRelayDevice>();
    // The pipe is shared, so the writer keeps it after the device is destroyed.
    std::shared_ptr<CefRelayDevice::Pipe> pipe = device->pipe();
    QSignalSpy readyRead(device.get(), &QIODevice::readyRead);
    char buffer[8];

    // Nothing yet is not the end: the engine waits for readyRead.
    QVERIFY(!device->atEnd());
    // An empty pipe reads 0 bytes without being at the end; the reader must wait for readyRead.
    QCOMPARE(device->read(buffer, sizeof(buffer)), qint64(0));

    pipe->write("0123456789");
    // readyRead may arrive through the event loop, so the spy waits up to one second for it.
    QVERIFY(readyRead.wait(1000));
    QCOMPARE(device->bytesAvailable(), qint64(10));
    QCOMPARE(device->read(buffer, sizeof(buffer)), qint64(8));
    QVERIFY(!device->atEnd());
    pipe->finish();
    // finish alone does not end the device while bytes remain: two of the ten are still unread.
    QVERIFY(!device->atEnd());
    QCOMPARE(device->read(buffer, sizeof(buffer)), qint64(2));
    QCOMPARE(QByteArray(buffer, 2), QByteArray("89"));
    QVERIFY(device->atEnd());
    // Written after the end: ignored.
    pipe->write("late");
    // After the end, further writes add nothing to read.
    QCOMPARE(device->bytesAvailable(), qint64(0));

    // A body that broke off fails the read once the rest is taken.
    auto broken = std::make_unique<CefRelayDevice>();
    broken->pipe()->write("ab");
    broken->pipe()->fail();
    QCOMPARE(broken->read(buffer, sizeof(buffer)), qint64(2));
    // fail lets the buffered bytes be read first. Only the next read returns -1.
    QCOMPARE(broken->read(buffer, sizeof(buffer)), qint64(-1));

    // A writer whose reader went away stops.
    QVERIFY(!pipe->abandoned());
    device.reset();
    // Destroying the device marks the pipe abandoned.
    QVERIFY(pipe->abandoned());
    pipe->write("nobody reads this");
    // qWait(0) runs pending events, so anything the late write queued is handled while the test
    // still runs.
    QTest::qWait(0);
}

// Rows give a server URL and the cookie domain the account derives from it.
void tst_CefRequestRules::cookieDomain_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("domain");

    // An IP address and a single-label host are used as they stand, without a leading dot.
    QTest::newRow("IPv4 address") << "http://127.0.0.1:8080/"
                                  << "127.0.0.1";
    QTest::newRow("labels before the registrable name") << "https://cloud.eu.example.com/"
                                                        << ".example.com";
    QTest::newRow("one label before it") << "https://cloud.example.com/"
                                         << ".example.com";
    QTest::newRow("two-label host") << "http://example.com/"
                                    << ".example.com";
    // The registrable name is found with the suffix in mind, so co.uk keeps example as well.
    QTest::newRow("two-part suffix") << "http://cloud.example.co.uk/"
                                     << ".example.co.uk";
    QTest::newRow("single-label host") << "http://intranet:8080/"
                                       << "intranet";
    // For a top-level name the list does not know, the whole host gets a leading dot.
    QTest::newRow("unknown top-level name") << "http://cloud.corp/"
                                            << ".cloud.corp";
    QTest::newRow("deeper under an unknown one") << "http://a.cloud.corp/"
                                                 << ".a.cloud.corp";
}

void tst_CefRequestRules::cookieDomain()
{
    QFETCH(QString, url);
    Corvane account(QStringLiteral("Domains"));
    account.setServerUrl(QUrl(url));
    QTEST(account.cookieDomain(), "domain");
}

// The rows fit 1.2 raised to (dpi − 96) / 24. For 144 that is 1.2² = 1.44, and for 72 it is 1 /
// 1.2.
void tst_CefRequestRules::zoomFactor_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("factor");

    QTest::newRow("96 DPI") << 96.0 << 1.0;
    QTest::newRow("120 DPI") << 120.0 << 1.2;
    QTest::newRow("144 DPI") << 144.0 << 1.44;
    QTest::newRow("72 DPI") << 72.0 << 1.0 / 1.2;
}

void tst_CefRequestRules::zoomFactor()
{
    QFETCH(qreal, dpi);
    QFETCH(qreal, factor);
    // The tolerance absorbs floating-point rounding, since values like 1.44 are not exact in
    // binary.
    QVERIFY(qAbs(CefHandler::zoomFactorForDpi(dpi) - factor) < 1e-9);
}

// QTEST_MAIN supplies main with an application object. The moc include is needed because the
// Q_OBJECT class sits in this .cpp file.
QTEST_MAIN(tst_CefRequestRules)
#include "tst_cefrequestrules.moc"
