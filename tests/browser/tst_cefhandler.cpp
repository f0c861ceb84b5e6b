// CefHandler with the real engine against the reference server: the web
// sign-in, agent links, file services answered locally only for the server's
// own pages, the local scheme's tokens, the store-list merge, the session-status
// watch, popups, the warning page, activity, developer tools and downloads.

#include "browserfixture.h"

#include "browser/cefrelay.h"
#include "browser/downloadhandler.h"
#include "browser/downloadtargets.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace BrowserTest;

// The slots share server_, account_ and host_, and QTest runs them in declaration order. webSignIn
// therefore runs first and creates the account and host that later slots reuse, and
// signOutThroughPage runs last because it ends that session. Slots that depend on this check host_
// or signedInAccount() first, so they fail rather than crash when the sign-in did not happen.
class tst_CefHandler : public QObject
{
    Q_OBJECT

private slots:
    // Starts both servers and creates the local root used by the file-service tests: a "local"
    // folder holding hello.txt and a subfolder named folder.
    void initTestCase();
    void cleanupTestCase();

    void webSignIn();
    void webSignInPosted_data();
    void webSignInPosted();
    void signInFromAnotherSiteIgnored();
    void agentLinks_data();
    void agentLinks();
    void agentLinksFromAnotherSite();
    void fileServicesFromServerPage_data();
    void fileServicesFromServerPage();
    void fileServicesFromAnotherSite();
    void localSchemeWithoutToken();
    void storeListMerged();
    void sessionStatus();
    void signOnChange();
    void popups();
    void unknownSchemesAreRefused();
    void userActivity();
    void zoomFromScreen();
    void relayedBodies_data();
    void relayedBodies();
    void stallingServer();
    void malformedRequests();
    void imageScheme();
    void consoleMessagesLoggedWithoutQueries();
    void warningPage();
    void replacedLoadShowsNoWarning();
    void errorPagesOfTheServerShowAsSent_data();
    void errorPagesOfTheServerShowAsSent();
    void downloads();
    void redirectToAnotherHostDoesNotMoveTheAccount();
    void developerTools();
    void signOutThroughPage();

private:
    Corvane *signedInAccount();

    // The reference server. Its pages count as the server's own for the handler.
    DevServer server_;
    DevServer otherServer_;
    QTemporaryDir roots_;
    // Created by webSignIn and deleted in cleanupTestCase after host_, which was given this
    // pointer.
    Corvane *account_ = nullptr;
    std::unique_ptr<BrowserHost> host_;
};

void tst_CefHandler::initTestCase()
{
    // Keep-alive ticks quickly, and the forms come back soon after a change.
    Corvane::setTimingForTesting(300, 50, 0);
    QVERIFY(server_.start());
    // Only the host differs from server_, which makes the origin differ for the same-site checks.
    QVERIFY(otherServer_.start({QStringLiteral("--host"), QStringLiteral("127.0.0.2")}));
    QVERIFY(roots_.isValid());
    QDir(roots_.path()).mkpath(QStringLiteral("local/folder"));
    QFile file(roots_.filePath(QStringLiteral("local/hello.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    // The root's code "TR" is the one used in every /tqFileServices/.../TR/ path below. refresh()
    // makes the manager pick up the override.
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(roots_.filePath(QStringLiteral("local")), QStringLiteral("TR"),
                      QStringLiteral("Test Root"), true)});
    FSLocalDeviceManager::instance()->refresh();
}

void tst_CefHandler::cleanupTestCase()
{
    // The host is destroyed before the account it points to.
    host_.reset();
    delete account_;
    // Clears every test hook, including the relay timeout that stallingServer sets, in case that
    // slot stopped before resetting it.
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
    Corvane::setTimingForTesting(0, 0, 0);
    CefRelay::setTimeoutForTesting(0);
}

// One account signed in through the server's own sign-in page, shared by the
// tests that need a session.
Corvane *tst_CefHandler::signedInAccount()
{
    // Does not sign in itself. It gives nullptr when webSignIn failed or the session ended, and
    // the caller's QVERIFY then stops the test.
    if (account_ && account_->isAuthenticated())
        return account_;
    return nullptr;
}

void tst_CefHandler::webSignIn()
{
    account_ = Corvane::fromTitleAndUrl(QStringLiteral("Browser"), server_.url());
    QVERIFY(waitUntilReady(account_));
    host_ = std::make_unique<BrowserHost>(account_, server_.url());
    // The cloud root is the server's address as a string;
    // redirectToAnotherHostDoesNotMoveTheAccount checks that it keeps that value.
    QCOMPARE(host_->handler()->cloudRoot(), server_.url().toString());

    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    QSignalSpy authenticated(account_, &Corvane::authenticationChanged);
    // The password holds a space, a plus, a percent escape, an ampersand, an equals sign and a
    // semicolon, all characters that form encoding alters. The same value is used in every
    // webSignInPosted row.
    host_->run(QStringLiteral("document.querySelector('input[name=cn]').value = 'demo';"
                              "document.querySelector('input[name=\"[password]\"]').value = "
                              "'p a+b%41&=;x';"
                              "document.getElementById('signin-submit').click();"));
    // The account turns authenticated through the page's form post alone; no sign-in call is made
    // from the test.
    QVERIFY(waitFor([&] { return account_->isAuthenticated(); }));
    QCOMPARE(account_->userName(), QStringLiteral("demo"));
    QCOMPARE(account_->sessionCookieName(), QStringLiteral("OrvixBrowserSession"));

    // The post never reached the server: the agent signed in itself.
    QVERIFY(server_.records(QStringLiteral("/corvaneAuth")).isEmpty());
    QVERIFY(!server_.records(QStringLiteral("/tqCloudAgent/do/authenticate")).isEmpty());

    // The view that was open before the sign-in carries the session from its
    // next request on.
    QVERIFY(host_->load(server_.url(QStringLiteral("/"))));
    const QList<QJsonObject> home = server_.records(QStringLiteral("/"));
    QVERIFY(!home.isEmpty());
    // constLast() is the newest request for "/", the one sent after the sign-in.
    const QString cookies = home.constLast()
                                .value(QStringLiteral("headers"))
                                .toObject()
                                .value(QStringLiteral("cookie"))
                                .toString();
    // The cookie must carry the account's own session id under its cookie name, so the engine's
    // cookie store was handed the agent's session.
    QVERIFY2(cookies.contains(QStringLiteral("OrvixBrowserSession=") + account_->sessionId()),
             qPrintable(cookies));
    QVERIFY(host_->run(QStringLiteral("document.body.innerText"))
                .toString()
                .contains(QStringLiteral("Demo User")));
    keepScreenshot(host_->widget(), QStringLiteral("cefhandler-home"));

    // Every request carries the agent's language header.
    const QString language = home.constLast()
                                 .value(QStringLiteral("headers"))
                                 .toObject()
                                 .value(QStringLiteral("accept-language"))
                                 .toString();
    // Checked on the same recorded request, so the header reaches ordinary page loads as well.
    QCOMPARE(language, QString::fromLatin1(CefRequestRules::acceptLanguage()));
}

void tst_CefHandler::webSignInPosted_data()
{
    QTest::addColumn<QString>("script");

    // %5B and %5D are the form encoding of the brackets in "[password]"; encodeURIComponent
    // encodes the password the way a form post would.
    const QString body =
        QStringLiteral("'cn=demo&%5Bpassword%5D=' + encodeURIComponent('p a+b%41&=;x')");
    QTest::newRow("form submitted by script")
        << "document.querySelector('input[name=cn]').value = 'demo';"
           "document.querySelector('input[name=\"[password]\"]').value = 'p a+b%41&=;x';"
           "document.getElementById('signin').submit();";
    QTest::newRow("XMLHttpRequest") << "const x = new XMLHttpRequest(); x.open('POST', "
                                       "'/corvaneAuth'); x.setRequestHeader('Content-Type', "
                                       "'application/x-www-form-urlencoded'); x.send(" +
                                           body + ");";
    // The path differs in case from the form's action, and the body is URLSearchParams, so the
    // browser sends it form-encoded. The test body checks that neither spelling reached the
    // server.
    QTest::newRow("fetch") << "fetch('/CorvaneAuth', {method: 'POST', body: new URLSearchParams("
                              "{'cn': 'demo', '[password]': 'p a+b%41&=;x'})}).catch(() => {});";
}

void tst_CefHandler::webSignInPosted()
{
    QFETCH(QString, script);
    // Each way a sign-in page may post the credentials: the agent takes them.
    Corvane account(QStringLiteral("Posted %1").arg(QTest::currentDataTag()));
    account.setServerUrl(server_.url());
    account.checkAvailability();
    QVERIFY(waitUntilReady(&account));
    BrowserHost host(&account, server_.url());
    QVERIFY(host.load(server_.url(QStringLiteral("/login.jsp"))));
    host.run(script);
    QVERIFY(waitFor([&] { return account.isAuthenticated(); }));
    QVERIFY(server_.records(QStringLiteral("/corvaneAuth")).isEmpty());
    QVERIFY(server_.records(QStringLiteral("/CorvaneAuth")).isEmpty());
    // The page stays; no warning page replaced it.
    QCOMPARE(host.page()->url(), server_.url(QStringLiteral("/login.jsp")));
}

void tst_CefHandler::signInFromAnotherSiteIgnored()
{
    Corvane account(QStringLiteral("Foreign"));
    account.setServerUrl(server_.url());
    BrowserHost host(&account, server_.url());
    // The account belongs to server_ while the page comes from otherServer_.
    QVERIFY(host.load(otherServer_.url(QStringLiteral("/login.jsp"))));
    // Another site calling the agent's hand-over, or posting its own form.
    host.run(QStringLiteral("prompt('\\u0001orvix-agent:corvaneAuth', 'cn=mallory&x=1');"
                            "document.querySelector('input[name=cn]').value = 'mallory';"
                            "document.getElementById('signin-submit').click();"));
    // Waiting until the other server records the post shows that the form went out without being
    // taken, and that the prompt was handled before it. Only after that is the empty credentials
    // check meaningful.
    QVERIFY(
        waitFor([&] { return !otherServer_.records(QStringLiteral("/corvaneAuth")).isEmpty(); }));
    QVERIFY(account.credentials().isEmpty());
}

void tst_CefHandler::agentLinks_data()
{
    QTest::addColumn<QString>("script");

    // The three ways a page can load a quillet address: as a resource, as a navigation and as a
    // frame.
    QTest::newRow("resource") << "new Image().src = 'quillet:openFiles?x=1';";
    QTest::newRow("link followed") << "window.location.href = 'quillet:openFiles?x=1';";
    QTest::newRow("frame") << "const f = document.createElement('iframe');"
                              "f.src = 'quillet:openFiles?x=1'; document.body.appendChild(f);";
}

void tst_CefHandler::agentLinks()
{
    QFETCH(QString, script);
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // The spy is created after the load, so only links from the script are counted.
    QSignalSpy links(host_->handler(), &CefHandler::quilletLinkClicked);
    host_->run(script);
    QVERIFY(waitFor([&] { return !links.isEmpty(); }));
    QCOMPARE(links.constFirst().value(0).toUrl(), QUrl(QStringLiteral("quillet:openFiles?x=1")));
    // One signal, and the page stays where it was.
    host_->runAsync(QStringLiteral("await new Promise(r => setTimeout(r, 50)); return 1;"));
    QCOMPARE(links.size(), 1);
    QCOMPARE(host_->page()->url(), server_.url(QStringLiteral("/login.jsp")));
}

void tst_CefHandler::agentLinksFromAnotherSite()
{
    QVERIFY(host_);
    QVERIFY(host_->load(otherServer_.url(QStringLiteral("/login.jsp"))));
    QSignalSpy links(host_->handler(), &CefHandler::quilletLinkClicked);
    // The image fails when the rule has blocked it: after that no signal can come.
    const QString result = host_->runAsync(QStringLiteral(
        "await new Promise(r => { const i = new Image(); i.onerror = r; i.onload = r;"
        "  i.src = 'quillet:openFiles?x=1'; });"
        "window.location.href = 'quillet:openFiles?x=2';"
        "await new Promise(r => setTimeout(r, 50)); return 'done';"));
    QCOMPARE(result, QStringLiteral("done"));
    // Delivers any queued signal before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(links.size(), 0);

    // Nor is a frame of another origin inside a server page.
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // Data URLs in frames have an opaque origin, so neither the image (x=3) nor the navigation
    // (x=4) counts as the server's own page, even inside one. The 300 ms wait gives the navigation
    // frame time to run.
    const QString framed = host_->runAsync(
        QStringLiteral("const f = document.createElement('iframe');"
                       "f.src = \"data:text/html,<img src='quillet:openFiles?x=3'>\";"
                       "await new Promise(r => { f.onload = r; document.body.appendChild(f); });"
                       "const g = document.createElement('iframe');"
                       "g.src = \"data:text/html,<script>location.href='quillet:openFiles?x=4'"
                       "</script>\";"
                       "document.body.appendChild(g);"
                       "await new Promise(r => setTimeout(r, 300)); return 'loaded';"));
    QCOMPARE(framed, QStringLiteral("loaded"));
    QCoreApplication::processEvents();
    QCOMPARE(links.size(), 0);
}

void tst_CefHandler::fileServicesFromServerPage_data()
{
    QTest::addColumn<QString>("body");

    // The same listing is fetched three ways; each must be answered locally with status 200 and
    // the local root's entries.
    QTest::newRow("fetch") << "const r = await fetch('/tqFileServices/tqdirectory/list/TR/');"
                              "return r.status + ' ' + r.headers.get('content-type') + ' ' +"
                              " await r.text();";
    QTest::newRow("synchronous XMLHttpRequest")
        << "const x = new XMLHttpRequest(); x.open('GET', '/tqFileServices/tqdirectory/list/TR/', "
           "false); x.send(); return x.status + ' ' + x.getResponseHeader('content-type') + ' ' "
           "+ x.responseText;";
    QTest::newRow("posted") << "const r = await fetch('/tqFileServices/tqdirectory/list/TR/', "
                               "{method: 'POST'});"
                               "return r.status + ' ' + r.headers.get('content-type') + ' ' +"
                               " await r.text();";
}

void tst_CefHandler::fileServicesFromServerPage()
{
    QFETCH(QString, body);
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // Taken before the script, so mid(before) below holds only the requests the script could have
    // caused.
    const int before = server_.records().size();
    const QString result = host_->runAsync(body);
    QVERIFY2(result.startsWith(QStringLiteral("200 text/javascript")), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("hello.txt")), qPrintable(result));
    QVERIFY(result.contains(QStringLiteral("folder")));
    // Answered here: the server never saw it.
    const QList<QJsonObject> after = server_.records().mid(before);
    for (const QJsonObject &record : after)
        QVERIFY(!record.value(QStringLiteral("path"))
                     .toString()
                     .startsWith(QLatin1String("/tqFileServices/tqdirectory/list/TR")));
}

void tst_CefHandler::fileServicesFromAnotherSite()
{
    QVERIFY(host_);
    QVERIFY(host_->load(otherServer_.url(QStringLiteral("/login.jsp"))));
    const QString url =
        server_.url(QStringLiteral("/tqFileServices/tqdirectory/list/TR/")).toString();
    // With credentials, from another origin: whether the fetch fails or returns the server's own
    // answer, it must not contain the local file.
    const QString result = host_->runAsync(
        QStringLiteral("try { const r = await fetch('%1', {credentials: 'include'});"
                       "  return r.status + ' ' + await r.text(); }"
                       "catch (e) { return 'failed ' + e; }")
            .arg(url));
    QVERIFY2(!result.contains(QStringLiteral("hello.txt")), qPrintable(result));
    const QString opaque = host_->runAsync(
        QStringLiteral("const r = await fetch('%1', {mode: 'no-cors'}); return r.type;").arg(url));
    QCOMPARE(opaque, QStringLiteral("opaque"));
    // It went to the server, which knows no such store.
    QVERIFY(waitFor([&] {
        return !server_.records(QStringLiteral("/tqFileServices/tqdirectory/list/TR/")).isEmpty();
    }));
}

void tst_CefHandler::localSchemeWithoutToken()
{
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // A token the page learns from a local answer serves only once.
    const QString replayed = host_->runAsync(QStringLiteral(
        "const r = await fetch('/tqFileServices/tqdirectory/list/TR/');"
        "await r.text();"
        "if (!r.url.startsWith('tqlocal:')) return 'not local: ' + r.url;"
        "try { const again = await fetch(r.url); return 'replayed ' + await again.text(); }"
        "catch (e) { return 'refused'; }"));
    QCOMPARE(replayed, QStringLiteral("refused"));
    // Invented tokens, odd spellings and the bare scheme.
    const QString forged = host_->runAsync(QStringLiteral(
        "const urls = ['tqlocal:00000000000000000000000000000000', 'tqlocal:', 'tqlocal://x/y',"
        "  'tqlocal:../../etc/passwd', 'tqlocal:%00', 'TQLOCAL:abc'];"
        "const out = [];"
        "for (const u of urls) {"
        "  try { const r = await fetch(u); out.push('served ' + u + ' ' + await r.text()); }"
        "  catch (e) { out.push('refused'); } }"
        "const x = new XMLHttpRequest();"
        "try { x.open('GET', 'tqlocal:11111111111111111111111111111111', false); x.send();"
        "  out.push('served sync'); } catch (e) { out.push('refused'); }"
        "return out.join(',');"));
    QCOMPARE(forged, QStringLiteral("refused,").repeated(7).chopped(1));
    // And as a document.
    QVERIFY(!host_->load(QUrl(QStringLiteral("tqlocal:22222222222222222222222222222222"))));
}

void tst_CefHandler::storeListMerged()
{
    Corvane *account = signedInAccount();
    QVERIFY(account);
    QVERIFY(host_->load(server_.url(QStringLiteral("/"))));
    // Only the names are kept: the server's "Server Home" and the local "Test Root" must both be
    // there.
    const QString result = host_->runAsync(
        QStringLiteral("const r = await fetch('/tqFileServices/tqstore/list');"
                       "const text = await r.text();"
                       "return JSON.stringify(JSON.parse(text).map(s => s.name));"));
    QVERIFY2(result.contains(QStringLiteral("Server Home")), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("Test Root")), qPrintable(result));
    // The server answered the list; the agent merged its roots in.
    QVERIFY(!server_.records(QStringLiteral("/tqFileServices/tqstore/list")).isEmpty());

    // The root list too.
    const QString roots = host_->runAsync(
        QStringLiteral("const r = await fetch('/tqFileServices/tqdirectory/list/');"
                       "return JSON.stringify(JSON.parse(await r.text()).map(s => s.name));"));
    QVERIFY2(roots.contains(QStringLiteral("Test Root")), qPrintable(roots));
}

void tst_CefHandler::sessionStatus()
{
    QVERIFY(signedInAccount());
    QVERIFY(host_->load(server_.url(QStringLiteral("/links.jsp"))));
    QSignalSpy locked(host_->handler(), &CefHandler::sessionLocked);
    // A test control on the server that sets its lock flag. The script asks through
    // window.corvaneSession.check(), which the page has.
    QVERIFY(server_.control(QStringLiteral("set-locked?value=false")));
    QCOMPARE(host_->runAsync(
                 QStringLiteral("return JSON.stringify(await window.corvaneSession.check());")),
             QStringLiteral("{\"locked\":false}"));
    QCoreApplication::processEvents();
    // An unlocked answer must give no sessionLocked signal; processEvents delivers any queued one
    // first.
    QCOMPARE(locked.size(), 0);

    QVERIFY(server_.control(QStringLiteral("set-locked?value=true")));
    QCOMPARE(host_->runAsync(
                 QStringLiteral("return JSON.stringify(await window.corvaneSession.check());")),
             QStringLiteral("{\"locked\":true}"));
    // A locked answer gives exactly one signal.
    QVERIFY(waitFor([&] { return locked.size() == 1; }));
    // Puts the server back to unlocked, so the later slots that share it see an open session.
    QVERIFY(server_.control(QStringLiteral("set-locked?value=false")));
}

void tst_CefHandler::signOnChange()
{
    Corvane *account = signedInAccount();
    QVERIFY(account);
    QVERIFY(host_->load(server_.url(QStringLiteral("/links.jsp"))));
    // The count of form fetches before the click; the second wait needs it to grow.
    const int forms = server_.records(QStringLiteral("/tqCloudAgent/do/getQuilletForms")).size();
    host_->run(QStringLiteral("document.getElementById('sso-set').click();"));
    // The change reaches the server, and the account fetches its forms again.
    QVERIFY(waitFor([&] {
        return !server_.records(QStringLiteral("/secure/ajax/SecureAjaxModel/setSSO")).isEmpty();
    }));
    QVERIFY(waitFor([&] {
        return server_.records(QStringLiteral("/tqCloudAgent/do/getQuilletForms")).size() > forms;
    }));
}

void tst_CefHandler::popups()
{
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    QSignalSpy links(host_->handler(), &CefHandler::quilletLinkClicked);
    QSignalSpy commands(host_->handler(), &CefHandler::xmlLinkClicked);

    // A quillet address opened as a popup goes to quilletLinkClicked, the same as one loaded in
    // the page.
    host_->run(QStringLiteral("window.open('quillet:openFiles?from=popup');"));
    QVERIFY(waitFor([&] { return !links.isEmpty(); }));
    QCOMPARE(links.constFirst().value(0).toUrl(),
             QUrl(QStringLiteral("quillet:openFiles?from=popup")));

    const QString command =
        server_.url(QStringLiteral("/agent?cmd=<application>files</application>")).toString();
    host_->run(QStringLiteral("window.open('%1');").arg(command));
    QVERIFY(waitFor([&] { return !commands.isEmpty(); }));
    // The URL percent-encodes the angle brackets, so it is decoded before the tag is looked for.
    QVERIFY(QUrl::fromPercentEncoding(commands.constFirst().value(0).toUrl().toEncoded())
                .contains(QLatin1String("<application>files</application>")));

    // Command popups never show; an ordinary one does.
    auto visiblePopups = [] {
        int count = 0;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (qobject_cast<QWebEngineView *>(window) && window->isVisible())
                ++count;
        }
        return count;
    };
    QCoreApplication::processEvents();
    // Zero after the two command popups: neither one showed a window.
    QCOMPARE(visiblePopups(), 0);
    host_->run(QStringLiteral("window.open('/login.jsp?popup=1');"));
    QVERIFY(waitFor([&] { return visiblePopups() == 1; }));
    // The ordinary popup added no link or command signal.
    QCOMPARE(links.size(), 1);
    QCOMPARE(commands.size(), 1);
}

void tst_CefHandler::unknownSchemesAreRefused()
{
    // Pages and their popups never hand an address of a scheme the engine
    // does not know to the desktop's handlers.
    QVERIFY(host_);
    QCOMPARE(host_->page()->settings()->unknownUrlSchemePolicy(),
             QWebEngineSettings::DisallowUnknownUrlSchemes);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    host_->run(QStringLiteral("window.open('/login.jsp?popup=scheme');"));
    QWebEnginePage *popup = nullptr;
    QVERIFY(waitFor([&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *view = qobject_cast<QWebEngineView *>(window);
            // The popup is told apart from the host's page by its query.
            if (view && view->page() != host_->page() &&
                view->page()->url().query() == QLatin1String("popup=scheme"))
                popup = view->page();
        }
        return popup != nullptr;
    }));
    QCOMPARE(popup->settings()->unknownUrlSchemePolicy(),
             QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Closes the popup window so it does not stay open for the slots that follow.
    if (auto *window = qobject_cast<QWidget *>(popup->parent()))
        window->close();
}

void tst_CefHandler::userActivity()
{
    Corvane *account = signedInAccount();
    QVERIFY(account);
    QVERIFY(host_->load(server_.url(QStringLiteral("/"))));
    // The account's timer ticks every 300 ms here because of the timing set in initTestCase.
    auto *timer = account->findChild<QTimer *>(QStringLiteral("keepAliveTimer"));
    QVERIFY(timer && timer->isActive());
    const auto keepAlives = [this] {
        return server_.records(QStringLiteral("/tqCloudAgent/do/keepAlive")).size();
    };
    QSignalSpy ticks(timer, &QTimer::timeout);

    // Without input nothing keeps the session alive.
    QVERIFY(waitFor([&] { return ticks.size() >= 1; }));
    const int quiet = keepAlives();
    const int tick = ticks.size();
    QVERIFY(waitFor([&] { return ticks.size() >= tick + 2; }));
    QCOMPARE(keepAlives(), quiet);

    // A QWebEngineView takes input through its focus proxy when it has one, so events go to that
    // widget.
    QWidget *input = host_->view()->focusProxy() ? host_->view()->focusProxy() : host_->view();
    QTest::keyClick(input, Qt::Key_A);
    QVERIFY(waitFor([&] { return keepAlives() > quiet; }));

    const int typed = keepAlives();
    QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(waitFor([&] { return keepAlives() > typed; }));
}

void tst_CefHandler::zoomFromScreen()
{
    QVERIFY(host_);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The factor is compared within 0.01, not exactly, since it is a real number derived from the
    // DPI.
    QVERIFY(qAbs(host_->page()->zoomFactor() - CefHandler::zoomFactorForDpi(dpi)) < 0.01);
    QCOMPARE(host_->view()->contextMenuPolicy(), Qt::NoContextMenu);
}

void tst_CefHandler::relayedBodies_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");

    // Builds a complete HTTP/1.0 answer with a correct Content-Length for the body.
    const auto answer = [](const QByteArray &body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // The server's "Remote" comes first, and the local root is added after it.
    QTest::newRow("store list") << answer("[{\"id\": 1, \"name\": \"Remote\"}]")
                                << "[\"Remote\",\"Test Root\"]";
    // For these three bodies only the local root remains: a body that is not a list adds nothing.
    QTest::newRow("not JSON") << answer("<html>Internal error</html>") << "[\"Test Root\"]";
    QTest::newRow("JSON but no list") << answer("{\"name\": \"x\"}") << "[\"Test Root\"]";
    QTest::newRow("empty") << answer(QByteArray()) << "[\"Test Root\"]";
    // Past the buffer's limit the body passes unchanged.
    QByteArray large = "[";
    const QByteArray entry = "{\"id\": 1, \"name\": \"" + QByteArray(1000, 'x') + "\"},";
    // Entries of just over 1,000 bytes fill past 9 MiB, so there are over 9,000 of them. The
    // script then takes its "more than 1000" branch and checks that the last entry arrived intact.
    while (large.size() < 9 * 1024 * 1024)
        large += entry;
    large += "{\"id\": 2, \"name\": \"last\"}]";
    QTest::newRow("larger than the buffer") << answer(large) << "passed through";
    // Content-Length promises 5000 bytes but far fewer follow.
    QTest::newRow("broken off") << QByteArray(
                                       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 5000\r\n\r\n[{\"id\": 1")
                                << "failed";
    // The "failed" rows mean fetch() or text() rejected. A body that reached JSON.parse would give
    // a list instead, so a 500 or 404 is not passed on as an ordinary answer.
    QTest::newRow("server error") << QByteArray("HTTP/1.0 500 Oops\r\nContent-Length: 2\r\n\r\n[]")
                                  << "failed";
    QTest::newRow("not found") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                               << "failed";
}

void tst_CefHandler::relayedBodies()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);

    RawServer server;
    QVERIFY(server.listen());
    server.answer("/page", "text/html", "<html><body>page</body></html>");
    server.answerRaw("/tqFileServices/tqstore/list", raw);
    Corvane account(QStringLiteral("Relayed"));
    account.setServerUrl(server.url());
    BrowserHost host(&account, server.url());
    QVERIFY(host.load(server.url(QStringLiteral("/page"))));

    const QString result = host.runAsync(QStringLiteral(
        "let r;"
        "try { r = await fetch('/tqFileServices/tqstore/list'); } catch (e) { return 'failed'; }"
        "let text;"
        "try { text = await r.text(); } catch (e) { return 'failed'; }"
        "const list = JSON.parse(text);"
        "if (list.length > 1000) return list[list.length - 1].name === 'last' ? 'passed through' "
        "  : 'cut';"
        "return JSON.stringify(list.map(s => s.name));"));
    QCOMPARE(result, expected);
    // Exactly one request per row: the relay does not send the request again.
    QCOMPARE(server.requests("/tqFileServices/tqstore/list"), 1);
}

void tst_CefHandler::stallingServer()
{
    // The relay gives up after 1.5 s here, so the stalled fetch fails within the test's wait.
    CefRelay::setTimeoutForTesting(1500);
    RawServer server;
    QVERIFY(server.listen());
    server.answer("/page", "text/html", "<html><body>page</body></html>");
    server.answer("/other", "text/plain", "other");
    server.stall("/tqFileServices/tqstore/list");
    server.stall("/secure/ajax/SecureAjaxModel/getSessionStatus");
    Corvane account(QStringLiteral("Stalled"));
    account.setServerUrl(server.url());
    auto host = std::make_unique<BrowserHost>(&account, server.url());
    QVERIFY(host->load(server.url(QStringLiteral("/page"))));

    // While the server keeps a relayed request waiting, the page and the
    // application go on; the request fails when the server stays silent.
    host->run(QStringLiteral("window.stalled = fetch('/tqFileServices/tqstore/list')"
                             "  .then(r => r.text()).then(t => 'answered ' + t, e => 'failed');"));
    // Waits until the server holds the request, so the fetch of /other below runs while it is
    // still open.
    QVERIFY(waitFor([&] { return server.requests("/tqFileServices/tqstore/list") == 1; }));
    QCOMPARE(host->runAsync(QStringLiteral("return await (await fetch('/other')).text();")),
             QStringLiteral("other"));
    // The stalled fetch settles as a failure once the relay's timeout passes.
    QCOMPARE(host->runAsync(QStringLiteral("return await window.stalled;")),
             QStringLiteral("failed"));

    // A view that goes away while its requests wait leaves nothing behind.
    host->run(QStringLiteral("fetch('/secure/ajax/SecureAjaxModel/getSessionStatus');"
                             "fetch('/tqFileServices/tqstore/list');"));
    // The list count reaches 2 because the first stalled request is counted as well.
    QVERIFY(waitFor([&] {
        return server.requests("/secure/ajax/SecureAjaxModel/getSessionStatus") == 1 &&
               server.requests("/tqFileServices/tqstore/list") == 2;
    }));
    host.reset();
    // Destroying the host must close the server's waiting connections.
    QVERIFY(waitFor([&] { return server.openConnections() == 0; }));
    CefRelay::setTimeoutForTesting(0);
}

void tst_CefHandler::malformedRequests()
{
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // Odd paths under the file services: none may reach outside the local root,
    // and none may bring the agent down.
    const QString result = host_->runAsync(QStringLiteral(
        "const paths = ['/tqFileServices/tqdirectory/list/TR/../../../etc',"
        "  '/tqFileServices/tqdirectory/list/TR/%2e%2e/%2e%2e/etc',"
        "  '/tqFileServices/tqdirectory/list/TR/%00', '/tqFileServices/tqdirectory/list/TR/%ZZ',"
        "  '/tqFileServices/tqfile/fileinfo/TR/..%2f..%2fetc|passwd',"
        "  '/tqFileServices/tqdirectory/list/TR/' + 'a/'.repeat(4000),"
        "  '/tqFileServices/', '/tqFileServices/tqdirectory/list/%E2%82', '/tqFileServices//'];"
        "const out = [];"
        "for (const p of paths) {"
        "  try { const r = await fetch(p); out.push(await r.text()); }"
        "  catch (e) { out.push('failed'); } }"
        "return out.join('\\n');"));
    // Either name appearing would mean a listing from outside the local root came back.
    QVERIFY2(!result.contains(QLatin1String("passwd\"")) &&
                 !result.contains(QLatin1String("hosts")),
             qPrintable(result.left(2000)));
    QVERIFY(result != QLatin1String("timeout"));
    // The agent is still there.
    const QString after = host_->runAsync(QStringLiteral(
        "return await (await fetch('/tqFileServices/tqdirectory/list/TR/')).text();"));
    QVERIFY(after.contains(QLatin1String("hello.txt")));
}

void tst_CefHandler::imageScheme()
{
    QVERIFY(host_);
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    // The logo's bytes from the application's image table, to compare against what the page
    // receives.
    const QByteArray logo = ThisApplication::instance()->imageData("app://images/logo-do.png");
    QVERIFY(!logo.isEmpty());
    // The x-user-defined charset makes responseText one character per byte, so its length equals
    // the byte count.
    const QString result = host_->runAsync(QStringLiteral(
        "const out = [];"
        "for (const name of ['logo-do.png', 'unknown.png']) {"
        "  const x = new XMLHttpRequest(); x.open('GET', 'app://images/' + name, false);"
        "  x.overrideMimeType('text/plain; charset=x-user-defined'); x.send();"
        "  out.push(x.status + ' ' + x.responseText.length); }"
        "return out.join(',');"));
    // Status 200 either way; an image that is not registered has no body.
    QCOMPARE(result, QStringLiteral("200 %1,200 0").arg(logo.size()));
}

namespace {

QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler previousHandler = nullptr;

// Keeps each formatted line and still passes it to the handler that was installed before.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog().append(qFormatLogMessage(type, context, message));
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void tst_CefHandler::consoleMessagesLoggedWithoutQueries()
{
    QVERIFY(host_);
    capturedLog().clear();
    // Turns on the page's debug category so console messages are logged at all.
    QLoggingCategory::setFilterRules(QStringLiteral("CefPage.debug=true"));
    previousHandler = qInstallMessageHandler(captureLog);
    // Restores the handler and filter rules even when a QVERIFY returns early.
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    });

    // The page's own address and the text of its message both carry queries.
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp?ticket=QuerySecretOne"))));
    host_->run(QStringLiteral("console.log('opening ' + location.href + ' and "
                              "http://127.0.0.1:9/x?k=QuerySecretTwo#f done');"));
    QVERIFY(waitFor([] { return capturedLog().filter(QStringLiteral("opening")).size() > 0; }));
    const QString logged = capturedLog().filter(QStringLiteral("opening")).constFirst();
    QVERIFY2(logged.contains(QStringLiteral("/login.jsp")), qPrintable(logged));
    // The second address must come through without its query and fragment, with the surrounding
    // text left in place.
    QVERIFY2(logged.contains(QStringLiteral("http://127.0.0.1:9/x done")), qPrintable(logged));
    // Checked over the whole captured log, not just the matching line, so the page's own address
    // must also appear without its query.
    QVERIFY2(!capturedLog().join(QLatin1Char('\n')).contains(QStringLiteral("QuerySecret")),
             qPrintable(capturedLog().join(QLatin1Char('\n'))));
}

void tst_CefHandler::warningPage()
{
    // Listening and then closing yields a local port that nothing answers on.
    RawServer closed;
    QVERIFY(closed.listen());
    const QUrl url = closed.url(QStringLiteral("/start"));
    closed.close();

    Corvane account(QStringLiteral("Offline"));
    account.setServerUrl(closed.url());
    BrowserHost host(&account, closed.url());
    QSignalSpy ends(host.handler(), &CefHandler::loadEnd);
    // load() may report either result for the failed address; either way the warning page must
    // follow.
    QVERIFY(host.load(url) ||
            waitFor([&] { return host.page()->title() == QLatin1String("Korvel Orvix"); }));
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Korvel Orvix"); }));
    QVERIFY(!ends.isEmpty());
    // The first loadEnd carries the failed address and false.
    QCOMPARE(ends.constFirst().value(0).toUrl(), url);
    QCOMPARE(ends.constFirst().value(1).toBool(), false);

    // Waits until every image has loaded or failed, then reports the page text and each image's
    // natural width.
    const QString page = host.runAsync(
        QStringLiteral("const images = Array.from(document.images);"
                       "await Promise.all(images.map(i => i.complete ? 1 :"
                       "  new Promise(r => { i.onload = r; i.onerror = r; })));"
                       "return document.body.innerText.replace(/\\s+/g, ' ').trim() + ' | ' +"
                       "  images.map(i => i.naturalWidth).join(',');"));
    QVERIFY2(page.contains(QLatin1String("Please connect to the Internet and try again.")),
             qPrintable(page));
    QVERIFY(page.contains(QLatin1String("Retry")));
    // Both images came from the agent's image table.
    QVERIFY2(page.endsWith(QLatin1String("| 220,96")), qPrintable(page));
    keepScreenshot(host.widget(), QStringLiteral("cefhandler-warning"));

    // Retry loads the address that failed, now that it answers.
    RawServer back;
    // Listens again on the same port, so Retry reaches a server at the failed address.
    QVERIFY(back.listen(url.port()));
    back.answer("/start", "text/html",
                "<html><head><title>Back</title></head><body>back</body></html>");
    host.run(QStringLiteral("document.getElementById('retry').click();"));
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Back"); }));
    QCOMPARE(back.requests("/start"), 1);

    // A view that shows a page gets the warning too when the next load fails,
    // and its Retry is for the address that failed.
    back.close();
    // Another address on the now closed port. The warning page's base address must be that one, so
    // its Retry targets it.
    const QUrl next = url.resolved(QUrl(QStringLiteral("/next")));
    host.view()->setUrl(next);
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Korvel Orvix"); }));
    QCOMPARE(host.run(QStringLiteral("document.baseURI")).toString(), next.toString());
}

void tst_CefHandler::replacedLoadShowsNoWarning()
{
    RawServer server;
    QVERIFY(server.listen());
    server.stall("/slow");
    server.answer("/fast", "text/html",
                  "<html><head><title>Fast</title></head><body>fast</body></html>");
    Corvane account(QStringLiteral("Replaced"));
    account.setServerUrl(server.url());
    BrowserHost host(&account, server.url());
    QSignalSpy finished(host.page(), &QWebEnginePage::loadFinished);
    // The server holds /slow open, so the load is still running when /fast replaces it.
    host.view()->setUrl(server.url(QStringLiteral("/slow")));
    QVERIFY(waitFor([&] { return server.requests("/slow") == 1; }));
    host.view()->setUrl(server.url(QStringLiteral("/fast")));
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Fast"); }));
    // Whatever the engine reports for the replaced load, the page stays.
    QVERIFY(waitFor([&] { return !finished.isEmpty() && finished.constLast().value(0).toBool(); }));
    QCOMPARE(host.page()->title(), QStringLiteral("Fast"));
    // No retry element means no warning page took its place.
    QCOMPARE(host.run(QStringLiteral("document.getElementById('retry') === null")).toBool(), true);
}

void tst_CefHandler::errorPagesOfTheServerShowAsSent_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("not found") << QByteArray("404 Not Found");
    QTest::newRow("server error") << QByteArray("500 Internal Server Error");
    QTest::newRow("unavailable") << QByteArray("503 Service Unavailable");
}

void tst_CefHandler::errorPagesOfTheServerShowAsSent()
{
    // The server answered, with a page of its own: that is no connection
    // problem, and the user sees what the server says.
    QFETCH(QByteArray, status);
    RawServer server;
    QVERIFY(server.listen());
    const QByteArray body =
        "<html><head><title>Server says</title></head><body>" + status + "</body></html>";
    // Connection: close, with a correct length, so the page is complete and the connection then
    // ends.
    server.answerRaw("/missing",
                     "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    Corvane account(QStringLiteral("Errors"));
    account.setServerUrl(server.url());
    BrowserHost host(&account, server.url());
    QSignalSpy ends(host.handler(), &CefHandler::loadEnd);
    host.view()->setUrl(server.url(QStringLiteral("/missing")));
    QVERIFY(waitFor([&] { return !ends.isEmpty(); }));
    // Time for a warning page to replace it, were one coming.
    QTest::qWait(300);
    QCOMPARE(host.page()->title(), QStringLiteral("Server says"));
    // The body shown is exactly the status text the server sent.
    QCOMPARE(host.run(QStringLiteral("document.body.innerText")).toString(),
             QString::fromLatin1(status));
    QCOMPARE(host.page()->url(), server.url(QStringLiteral("/missing")));
}

void tst_CefHandler::downloads()
{
    RawServer server;
    QVERIFY(server.listen());
    server.answer("/page", "text/html", "<html><body>page</body></html>");
    // The attachment disposition makes the engine treat the answer as a download.
    server.answer("/file.bin", "application/octet-stream", QByteArray(4096, 'd'),
                  "Content-Disposition: attachment; filename=\"file.bin\"\r\n");
    Corvane account(QStringLiteral("Downloads"));
    account.setServerUrl(server.url());
    BrowserHost host(&account, server.url());
    QVERIFY(host.load(server.url(QStringLiteral("/page"))));
    QSignalSpy offered(host.handler(), &CefHandler::newDownload);
    QSignalSpy last(host.handler(), &CefHandler::lastDownloadComplete);

    // A target that cannot be written refuses the download: nothing offered,
    // nothing counted.
    DownloadTargets::instance().registerTarget(server.url(QStringLiteral("/page")).toString(),
                                               QStringLiteral("/nonexistent-folder/file.bin"));
    host.view()->setUrl(server.url(QStringLiteral("/file.bin")));
    QVERIFY(waitFor([&] { return server.requests("/file.bin") == 1; }));
    // Gives a refused download time to show up as an offer, were one coming.
    QTest::qWait(300);
    QCOMPARE(offered.size(), 0);
    QCOMPARE(host.handler()->activeDownloads(), 0);

    // Into the download folder: counted until it completes.
    host.handler()->setClosing();
    host.view()->setUrl(server.url(QStringLiteral("/file.bin")));
    QVERIFY(waitFor([&] { return offered.size() == 1; }));
    auto *download = offered.constFirst().value(0).value<DownloadHandler *>();
    QVERIFY(download);
    // With no target registered for the second download, it goes into the download folder under
    // its own name.
    QCOMPARE(download->filePath(), DownloadHandler::downloadFolder() + QStringLiteral("/file.bin"));
    QVERIFY(waitFor([&] { return last.size() == 1; }));
    QCOMPARE(host.handler()->activeDownloads(), 0);
    // All 4096 bytes were written.
    QCOMPARE(QFileInfo(download->filePath()).size(), qint64(4096));
    // The view was closed meanwhile: the browser closes with its last download.
    QVERIFY(!host.view()->isVisible());
}

void tst_CefHandler::redirectToAnotherHostDoesNotMoveTheAccount()
{
    // Before the first sign-in the account follows its server to https or
    // another port, never to another host.
    RawServer server;
    QVERIFY(server.listen());
    const QUrl elsewhere = otherServer_.url(QStringLiteral("/login.jsp"));
    // The redirect points to otherServer_, which is on another host.
    server.answerRaw("/login.jsp", "HTTP/1.0 302 Found\r\nLocation: " + elsewhere.toEncoded() +
                                       "\r\nContent-Length: 0\r\n\r\n");
    Corvane account(QStringLiteral("Moved"));
    account.setServerUrl(server.url());
    BrowserHost host(&account, server.url());
    QVERIFY(host.load(server.url(QStringLiteral("/login.jsp"))));
    // The page itself follows the redirect; only the account stays put.
    QCOMPARE(host.page()->url(), elsewhere);
    QCOMPARE(account.serverUrl(), server.url());
    QCOMPARE(host.handler()->cloudRoot(), server.url().toString());
}

void tst_CefHandler::developerTools()
{
    // Developer tools work without an account.
    BrowserHost host(nullptr, server_.url());
    QVERIFY(host.load(server_.url(QStringLiteral("/login.jsp"))));
    QWidget *input = host.view()->focusProxy() ? host.view()->focusProxy() : host.view();
    const auto tools = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->windowTitle() == QLatin1String("Developer Tools") && window->isVisible())
                return window;
        }
        return static_cast<QWidget *>(nullptr);
    };
    // F12 with Alt must not open the tools; F12 alone must.
    QTest::keyClick(input, Qt::Key_F12, Qt::AltModifier);
    QVERIFY(!tools());
    QTest::keyClick(input, Qt::Key_F12);
    QVERIFY(waitFor([&] { return tools() != nullptr; }));
    // QPointer turns null when the window is deleted, which shows that uninitialize() destroyed
    // it.
    QPointer<QWidget> window = tools();
    host.handler()->uninitialize();
    QVERIFY(waitFor([&] { return window.isNull(); }));
}

void tst_CefHandler::signOutThroughPage()
{
    Corvane *account = signedInAccount();
    QVERIFY(account);
    QVERIFY(host_->load(server_.url(QStringLiteral("/"))));
    // The server's own sign-out link ends the account's session too.
    host_->run(QStringLiteral("Array.from(document.querySelectorAll('a')).find(a => "
                              "a.href.includes('doLogout')).click();"));
    QVERIFY(waitFor([&] { return !account->isAuthenticated(); }));
}

ORVIX_BROWSER_TEST_MAIN(tst_CefHandler)
#include "tst_cefhandler.moc"
