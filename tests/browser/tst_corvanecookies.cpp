// The browser cookies of an account with the real engine: the profile in
// memory before sign-in and on disk after it, the session cookie in every
// profile that has pages and in the account's jar, the agent's copy of the
// cookies, sign-out and sign-in again, and the window records.

#include "browserfixture.h"

#include "platform/apppaths.h"

#include <QCryptographicHash>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QWebEngineProfile>

using namespace BrowserTest;

namespace {

const char Password[] = "p a+b%41&=;x";

QNetworkCookie findCookie(const QList<QNetworkCookie> &cookies, const QByteArray &name)
{
    for (const QNetworkCookie &cookie : cookies) {
        if (cookie.name() == name)
            return cookie;
    }
    return QNetworkCookie(QByteArray(), QByteArray());
}

// The Cookie header of a request the server recorded.
QString cookieHeader(const QJsonObject &record)
{
    return record.value(QStringLiteral("headers"))
        .toObject()
        .value(QStringLiteral("cookie"))
        .toString();
}

} // namespace

class tst_CorvaneCookies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void storagePath();
    void signInMovesToDisk();
    void unusedProfileReleased();
    void signOutAndInAgain();
    void nextUserLeavesThePreviousUsersPages();
    void windowRecords();
    void secureServer();
    void serverNamedWithoutDots();

private:
    bool signIn(Corvane *account, const QString &user = QStringLiteral("demo"));

    DevServer server_;
    std::unique_ptr<Corvane> account_;
    std::unique_ptr<BrowserHost> early_;
    QPointer<QWebEngineProfile> memory_;
    QPointer<QWebEngineProfile> disk_;
};

void tst_CorvaneCookies::initTestCase()
{
    QVERIFY(server_.start());
}

void tst_CorvaneCookies::cleanupTestCase()
{
    early_.reset();
    account_.reset();
}

bool tst_CorvaneCookies::signIn(Corvane *account, const QString &user)
{
    // As the sign-in page hands them over: the account decodes the values.
    account->webviewAuthenticate(
        {{QStringLiteral("cn"), user},
         {QStringLiteral("[password]"), QString::fromLatin1(QUrl::toPercentEncoding(Password))}});
    return waitFor([account] { return account->isAuthenticated(); });
}

void tst_CorvaneCookies::storagePath()
{
    Corvane account(QStringLiteral("Storage"));
    account.setUserName(QStringLiteral("demo"));
    const QByteArray digest =
        QCryptographicHash::hash("Storage-demo", QCryptographicHash::Md5).toHex();
    QCOMPARE(account.cookieStoragePath(),
             AppPaths::appDataPath() + QStringLiteral("cache/") + QString::fromLatin1(digest));
    // Before any sign-in the store lives in memory.
    QVERIFY(account.cookieManager()->isOffTheRecord());
}

void tst_CorvaneCookies::signInMovesToDisk()
{
    account_.reset(Corvane::fromTitleAndUrl(QStringLiteral("Cookies"), server_.url()));
    QVERIFY(waitUntilReady(account_.get()));
    // A view open before the sign-in, on the profile in memory.
    early_ = std::make_unique<BrowserHost>(account_.get(), server_.url());
    memory_ = account_->cookieManager();
    QVERIFY(memory_->isOffTheRecord());
    QCOMPARE(early_->page()->profile(), memory_.data());

    QVERIFY(signIn(account_.get()));
    const QByteArray name = "OrvixBrowserSession";
    const QByteArray session = account_->sessionId().toLatin1();

    // The agent's own requests carry it.
    const QNetworkCookie jar = findCookie(
        account_->networkAccessManager()->cookieJar()->cookiesForUrl(server_.url()), name);
    QCOMPARE(jar.value(), session);
    QVERIFY(!jar.isSecure());

    // New pages get a profile on disk under the account's folder.
    disk_ = account_->cookieManager();
    QVERIFY(disk_ != memory_);
    QVERIFY(!disk_->isOffTheRecord());
    QCOMPARE(QDir(disk_->persistentStoragePath()).absolutePath(),
             QDir(account_->cookieStoragePath()).absolutePath());
    QVERIFY(waitFor(
        [&] { return findCookie(account_->browserCookies(disk_), name).value() == session; }));
    // The first page made on it is signed in from its first request on.
    {
        BrowserHost first(account_.get(), server_.url());
        QCOMPARE(first.page()->profile(), disk_.data());
        QVERIFY(first.load(server_.url(QStringLiteral("/index.jsp"))));
        const QString sent =
            cookieHeader(server_.records(QStringLiteral("/index.jsp")).constFirst());
        QVERIFY2(sent.contains(QLatin1String(name + '=' + session)), qPrintable(sent));
    }

    // The page that was open keeps its profile, which has the cookie too.
    QVERIFY(memory_);
    QVERIFY(waitFor(
        [&] { return findCookie(account_->browserCookies(memory_), name).value() == session; }));
    const QNetworkCookie engine = findCookie(account_->browserCookies(memory_), name);
    QCOMPARE(engine.domain(), QStringLiteral("127.0.0.1"));
    QCOMPARE(engine.path(), QStringLiteral("/"));
    QVERIFY(engine.isSessionCookie());
}

void tst_CorvaneCookies::unusedProfileReleased()
{
    // A profile in memory that no page used goes when the sign-in replaces it.
    Corvane account(QStringLiteral("Released"));
    account.setServerUrl(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QPointer<QWebEngineProfile> unused = account.cookieManager();
    QVERIFY(unused);
    account.setCookies(QStringLiteral("Session"));
    QVERIFY(waitFor([&] { return unused.isNull(); }));
    QVERIFY(!account.cookieManager()->isOffTheRecord());
}

void tst_CorvaneCookies::signOutAndInAgain()
{
    QVERIFY(account_ && disk_);
    // A page on the disk profile keeps it alive across the sign-out.
    BrowserHost onDisk(account_.get(), server_.url());
    QCOMPARE(onDisk.page()->profile(), disk_.data());

    account_->logout(false);
    QVERIFY(waitFor([&] { return !account_->isAuthenticated(); }));
    QWebEngineProfile *fresh = account_->cookieManager();
    QVERIFY(fresh->isOffTheRecord());
    QVERIFY(fresh != disk_ && fresh != memory_);
    QVERIFY(findCookie(account_->browserCookies(fresh), "OrvixBrowserSession").name().isEmpty());

    // The same user again: the same folder, and the very profile of before.
    QVERIFY(signIn(account_.get()));
    QCOMPARE(account_->cookieManager(), disk_.data());
    const QByteArray session = account_->sessionId().toLatin1();
    QVERIFY(waitFor([&] {
        return findCookie(account_->browserCookies(disk_), "OrvixBrowserSession").value() ==
               session;
    }));
    // The page on it signs in with the new session.
    QVERIFY(onDisk.load(server_.url(QStringLiteral("/"))));
    const QString cookies = cookieHeader(server_.records(QStringLiteral("/")).constLast());
    QVERIFY2(
        cookies.contains(QStringLiteral("OrvixBrowserSession=") + QString::fromLatin1(session)),
        qPrintable(cookies));
}

void tst_CorvaneCookies::nextUserLeavesThePreviousUsersPages()
{
    QVERIFY(account_ && account_->isAuthenticated());
    // A page of the signed-in user stays open across the sign-out.
    QPointer<QWebEngineProfile> previous = account_->cookieManager();
    BrowserHost previousPage(account_.get(), server_.url());
    QCOMPARE(previousPage.page()->profile(), previous.data());
    const QByteArray previousSession = account_->sessionId().toLatin1();

    account_->logout(false);
    QVERIFY(waitFor([&] { return !account_->isAuthenticated(); }));
    QVERIFY(signIn(account_.get(), QStringLiteral("alice")));
    const QByteArray session = account_->sessionId().toLatin1();
    QVERIFY(session != previousSession);
    QWebEngineProfile *current = account_->cookieManager();
    QVERIFY(current != previous);
    QVERIFY(waitFor([&] {
        return findCookie(account_->browserCookies(current), "OrvixBrowserSession").value() ==
               session;
    }));

    // The previous user's page never sees the next user's session.
    QVERIFY(previous);
    QVERIFY(findCookie(account_->browserCookies(previous), "OrvixBrowserSession").value() !=
            session);
    QVERIFY(previousPage.load(server_.url(QStringLiteral("/index.jsp?previous"))));
    const QString sent = cookieHeader(server_.records(QStringLiteral("/index.jsp")).constLast());
    QVERIFY2(!sent.contains(QString::fromLatin1(session)), qPrintable(sent));

    // Back to the first user for the tests that follow.
    account_->logout(false);
    QVERIFY(waitFor([&] { return !account_->isAuthenticated(); }));
    QVERIFY(signIn(account_.get()));
}

void tst_CorvaneCookies::windowRecords()
{
    QVERIFY(account_ && account_->isAuthenticated());
    QWebEngineProfile *profile = account_->cookieManager();
    const auto value = [&](const QByteArray &name) {
        return findCookie(account_->browserCookies(profile), name).value();
    };
    account_->addClosedWindowRecord(QStringLiteral("files"));
    QCOMPARE(value(Corvane::ClosedWindowsCookieName), QByteArray(",files"));
    // The same record again changes nothing.
    account_->addClosedWindowRecord(QStringLiteral("files"));
    QCOMPARE(value(Corvane::ClosedWindowsCookieName), QByteArray(",files"));
    account_->addClosedWindowRecord(QStringLiteral("mail"));
    QCOMPARE(value(Corvane::ClosedWindowsCookieName), QByteArray(",files,mail"));
    account_->addOpenedWindowRecord(QStringLiteral("files|Files|http://127.0.0.1/files.jsp|"));
    QCOMPARE(value(Corvane::OpenedWindowsCookieName),
             QByteArray(",files|Files|http://127.0.0.1/files.jsp|"));

    // The engine holds the records as the copy does, and sends them to the server.
    BrowserHost host(account_.get(), server_.url());
    QVERIFY(host.load(server_.url(QStringLiteral("/login.jsp"))));
    const QString cookies = cookieHeader(server_.records(QStringLiteral("/login.jsp")).constLast());
    QVERIFY2(cookies.contains(QStringLiteral("ZarezidedUzadaza_ClosedWindows=,files,mail")),
             qPrintable(cookies));
    QVERIFY2(cookies.contains(QStringLiteral(
                 "ZarezidedUzadaza_OpenedWindows=,files|Files|http://127.0.0.1/files.jsp|")),
             qPrintable(cookies));
    // One cookie per name, however often it was written.
    QCOMPARE(cookies.count(QStringLiteral("ZarezidedUzadaza_ClosedWindows=")), 1);
}

void tst_CorvaneCookies::serverNamedWithoutDots()
{
    // An intranet server known by a name without dots (here "localhost"): the
    // browser takes the session cookie for that host only.
    QUrl url = server_.url();
    url.setHost(QStringLiteral("localhost"));
    std::unique_ptr<Corvane> account(Corvane::fromTitleAndUrl(QStringLiteral("Intranet"), url));
    QVERIFY(waitUntilReady(account.get()));
    QVERIFY(signIn(account.get()));
    const QByteArray session = account->sessionId().toLatin1();
    BrowserHost host(account.get(), url);
    QVERIFY(host.load(url.resolved(QUrl(QStringLiteral("/index.jsp?intranet")))));
    const QList<QJsonObject> records = server_.records(QStringLiteral("/index.jsp"));
    QVERIFY(!records.isEmpty());
    const QString sent = cookieHeader(records.constLast());
    QVERIFY2(sent.contains(QLatin1String("OrvixBrowserSession=" + session)), qPrintable(sent));
}

void tst_CorvaneCookies::secureServer()
{
    Corvane account(QStringLiteral("Secure"));
    account.setServerUrl(QUrl(QStringLiteral("https://cloud.example.com/")));
    QWebEngineProfile *before = account.cookieManager();
    BrowserHost host(&account, account.serverUrl());
    QCOMPARE(host.page()->profile(), before);
    account.setCookies(QStringLiteral("Session"));

    // Both the agent's jar and the engine send it only over https.
    const QList<QNetworkCookie> jar = account.networkAccessManager()->cookieJar()->cookiesForUrl(
        QUrl(QStringLiteral("https://cloud.example.com/")));
    const QNetworkCookie agent = findCookie(jar, "Session");
    QVERIFY(agent.isSecure());
    QCOMPARE(agent.domain(), QStringLiteral(".example.com"));
    QVERIFY(waitFor(
        [&] { return !findCookie(account.browserCookies(before), "Session").name().isEmpty(); }));
    const QNetworkCookie engine = findCookie(account.browserCookies(before), "Session");
    QVERIFY(engine.isSecure());
    QCOMPARE(engine.domain(), QStringLiteral(".example.com"));
}

ORVIX_BROWSER_TEST_MAIN(tst_CorvaneCookies)
#include "tst_corvanecookies.moc"
