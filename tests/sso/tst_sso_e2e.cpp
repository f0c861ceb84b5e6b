// Single sign-on end to end: the browser window of a signed-in account opens
// pages of the reference server's third-party application (on 127.0.0.2), the
// agent fills and submits each login form from the server's definitions, and
// the application's request record shows exactly what was posted. Also the
// lockbox detour, the rules on who may use the native functions, and the Lumeo
// builder driven through its panes until the server holds the definition.

#include "../browser/browserfixture.h"

#include "browser/browsermainwindow.h"
#include "browser/browserview.h"
#include "sso/myv8handler.h"
#include "sso/ssofillscript.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QPointer>
#include <QSettings>
#include <QUrlQuery>

#include <algorithm>

using namespace BrowserTest;

namespace {

// Holds a double quote, a single quote and a backslash, so every step that fills, escapes and
// encodes the password must keep it intact; the posted field is compared with it character for
// character.
const char Password[] = "p\"w'd\\x";

// Decodes an application/x-www-form-urlencoded request body into a name-to-value map. For example,
// "user=demo.app&password=p%22w" gives user "demo.app" and password p"w. When a name appears
// twice, QMap::insert keeps only the last value.
QMap<QString, QString> formFields(const QString &body)
{
    QString text = body;
    // QUrlQuery does not turn '+' into a space, so this is done first, while the text is still
    // encoded. A literal plus sent as %2B is not touched here and decodes back to '+'.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    QMap<QString, QString> fields;
    const auto items = QUrlQuery(text).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        fields.insert(item.first, item.second);
    return fields;
}

} // namespace

// One server, one signed-in account and one browser window are made in initTestCase and shared by
// every test. Each test opens its own application views, and cleanup closes the current one. The
// server's records keep growing across tests, so checks compare counts taken before and after each
// action.
class tst_SsoE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void loginShapes_data();
    void loginShapes();
    void smallerTriggerWins();
    void partialMatchDoesNothing();
    void lockboxReleasesProtectedValues();
    void scriptForAnotherOriginIsDropped();
    void twoViewsEachGetTheirOwnScript();
    void debugLibraryReplacesTheLibrary();
    void thirdPartyPageReachesNoServerFunction();
    void agentLinksOnlyFromServerFrames();
    void imageUrlsFromTheApplication();
    void builderRecordsADefinition();
    void figures();

private:
    QUrl app(const QString &path) const { return QUrl(appBase_ + path.mid(1)); }
    // Opens url in a new application view and returns it.
    BrowserView *open(const QUrl &url, bool nosso = false);
    // Runs script in the view's page and returns its value. If nothing answers within Timeout, it
    // returns an invalid QVariant, which compares as an empty string or 0.
    QVariant run(BrowserView *view, const QString &script);
    // Both the host's idea of the URL and the page's own readyState and location must agree before
    // the load counts as finished.
    bool waitLoaded(BrowserView *view, const QUrl &url);
    // The posts that reached path of the third-party application so far.
    QList<QJsonObject> posts(const QString &path) const;
    // Gives the builder's current pane from the data-pane attribute of its host element, or an
    // empty string when no builder host is in the page.
    QString pane(BrowserView *view);
    bool waitPane(BrowserView *view, const QString &name);
    // The label is turned into a JavaScript string literal by SsoFillScript::quoted. The first
    // footer button whose text equals the label exactly is clicked, so "Save" never matches "Admin
    // Save".
    void clickPaneButton(BrowserView *view, const QString &label);

    // Started once in initTestCase with the application's port, and never restarted between tests.
    DevServer server_;
    QString appBase_;
    // Holds the fixture copy with the patched port, plus the debug library files written by
    // debugLibraryReplacesTheLibrary.
    QTemporaryDir dir_;
    // QPointer goes null if the object is deleted elsewhere, so the delete in cleanupTestCase then
    // does nothing.
    QPointer<Corvane> account_;
    QPointer<BrowserMainWindow> window_;
    // Only counts up and is never reset, so view identifiers app1, app2 and so on stay unique for
    // the whole run.
    int views_ = 0;
};

// The order matters: the port is found first, the fixture is patched with it, the server starts,
// the account signs in and gets its definitions, and only then is the window made on that account.
void tst_SsoE2E::initTestCase()
{
    QVERIFY(dir_.isValid());
    qobject_cast<ThisApplication *>(qApp)->registerImage(QStringLiteral(":/images/lumeo/close.png"),
                                                         "app://images/lumeo/close.png");
    // The application's port goes into the definitions' trigger patterns.
    QTcpServer probe;
    // Port 0 lets the system pick a free port on 127.0.0.2. The probe is closed right away so the
    // server can bind that port for the application.
    QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const int port = probe.serverPort();
    probe.close();
    QFile source(sourceDir() + QStringLiteral("/tests/sso/data/sso.json"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray fixture = source.readAll();
    fixture.replace("APP_PATTERN", "http://127\\\\.0\\\\.0\\\\.2:" + QByteArray::number(port));
    QFile copy(dir_.filePath(QStringLiteral("sso.json")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(fixture);
    copy.close();
    QVERIFY(server_.start({QStringLiteral("--app-port"), QString::number(port)}, copy.fileName()));
    appBase_ = QStringLiteral("http://127.0.0.2:%1/").arg(port);

    account_ = Corvane::fromTitleAndUrl(QStringLiteral("SSO"), server_.url());
    QVERIFY(waitUntilReady(account_));
    // The password is passed percent-encoded, so its quote and backslash characters travel as %XX
    // escapes.
    account_->webviewAuthenticate(
        {{QStringLiteral("cn"), QStringLiteral("demo")},
         {QStringLiteral("[password]"), QString::fromLatin1(QUrl::toPercentEncoding(Password))}});
    QVERIFY(waitFor([this] { return account_->isAuthenticated(); }));
    // The tests below need the server's definitions, so setup waits until the account holds them
    // and not just until sign-in is done.
    QVERIFY(waitFor([this] { return account_->ssoForms().size() >= 10; }));

    window_ = new BrowserMainWindow;
    window_->initialize(account_);
    window_->resize(1100, 760);
    window_->show();
    window_->navigateTo(server_.url());
    QVERIFY(window_->topView());
    // The top view shows the server's own page. Later tests run scripts in it and read the
    // callbacks it gets.
    QVERIFY(waitLoaded(window_->topView(), server_.url()));
}

void tst_SsoE2E::cleanupTestCase()
{
    delete window_.data();
    delete account_.data();
}

// Stops a builder that a failed test left running. It also closes the current view when it has an
// identifier, so a view with an empty identifier is never closed here.
void tst_SsoE2E::cleanup()
{
    if (window_ && window_->builderActive())
        window_->builderStopped();
    if (window_ && window_->currentView() && !window_->currentView()->identifier().isEmpty())
        window_->closeView(window_->currentView()->identifier());
}

// With nosso set to true the view is opened so the test can drive the sign-on itself, or check
// that it stays off.
BrowserView *tst_SsoE2E::open(const QUrl &url, bool nosso)
{
    const QString identifier = QStringLiteral("app%1").arg(++views_);
    window_->navigateTo(url, identifier, QStringLiteral("Application"), false, nosso);
    return window_->view(identifier);
}

QVariant tst_SsoE2E::run(BrowserView *view, const QString &script)
{
    // An event loop of its own rather than the sleeping waits: every native
    // call of the script is answered on this thread at once.
    QVariant result;
    QEventLoop loop;
    QTimer::singleShot(Timeout, &loop, &QEventLoop::quit);
    view->handler()->browser()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        loop.quit();
    });
    // If the timer fires first, loop.exec returns with result still invalid.
    loop.exec();
    return result;
}

bool tst_SsoE2E::waitLoaded(BrowserView *view, const QUrl &url)
{
    return waitFor([&] {
        return view->url() == url &&
               run(view, QStringLiteral("document.readyState + ' ' + location.href")).toString() ==
                   QLatin1String("complete ") + url.toString();
    });
}

// Keeps only POST records, so the GET that loads a page at the same path is never counted as a
// submitted form.
QList<QJsonObject> tst_SsoE2E::posts(const QString &path) const
{
    QList<QJsonObject> result;
    const QList<QJsonObject> records = server_.records(path);
    for (const QJsonObject &record : records) {
        if (record.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            result.append(record);
    }
    return result;
}

QString tst_SsoE2E::pane(BrowserView *view)
{
    return run(view,
               QStringLiteral("(function () { var h = document.getElementById('_cvLumeoHost');"
                              " return h ? h.getAttribute('data-pane') : ''; })()"))
        .toString();
}

bool tst_SsoE2E::waitPane(BrowserView *view, const QString &name)
{
    // On a timeout it logs the pane actually showing, for diagnosis.
    const bool reached = waitFor([&] { return pane(view) == name; });
    if (!reached)
        qWarning() << "pane is" << pane(view) << "not" << name;
    return reached;
}

void tst_SsoE2E::clickPaneButton(BrowserView *view, const QString &label)
{
    run(view, QStringLiteral(
                  "(function () { var root = document.getElementById('_cvLumeoHost').shadowRoot;"
                  " Array.prototype.slice.call(root.querySelectorAll('.foot button'))"
                  "   .filter(function (b) { return b.textContent === %1; })[0].click(); })()")
                  .arg(SsoFillScript::quoted(label)));
}

// Each row gives the login page, the path its form posts to, and one more field with its expected
// value. An empty field name skips that extra check.
void tst_SsoE2E::loginShapes_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("post");
    QTest::addColumn<QString>("extraField");
    QTest::addColumn<QString>("extraValue");
    QTest::newRow("plain form") << "/plain/login"
                                << "/plain/session"
                                << "submit"
                                << "Sign in";
    QTest::newRow("form inside a frame") << "/framed/login"
                                         << "/framed/session"
                                         << "submit"
                                         << "Sign in";
    QTest::newRow("form built late, filled after a delay (quotes escaped)") << "/late/login"
                                                                            << "/late/session"
                                                                            << "submit"
                                                                            << "Go";
    QTest::newRow("image button by its alt text") << "/image/login"
                                                  << "/image/session"
                                                  << ""
                                                  << "";
    QTest::newRow("remember-me checkbox, loop with 0 runs at once") << "/remember/login"
                                                                    << "/remember/session"
                                                                    << "remember"
                                                                    << "yes";
    QTest::newRow("second of two forms, by alternatives") << "/two/login"
                                                          << "/two/session"
                                                          << ""
                                                          << "";
    QTest::newRow("second of two forms, by index") << "/two/login?second=1"
                                                   << "/two/session"
                                                   << ""
                                                   << "";
}

void tst_SsoE2E::loginShapes()
{
    QFETCH(QString, page);
    QFETCH(QString, post);
    QFETCH(QString, extraField);
    QFETCH(QString, extraValue);
    // Earlier rows and tests post to the same paths, so only posts beyond this count belong to
    // this row.
    const int before = posts(post).size();
    BrowserView *view = open(app(page));
    QVERIFY(view);
    QVERIFY(waitFor([&] { return posts(post).size() > before; }));
    // constLast is the newest post, the one this row caused.
    const QMap<QString, QString> fields =
        formFields(posts(post).constLast().value(QStringLiteral("body")).toString());
    QCOMPARE(fields.value(QStringLiteral("user")), QStringLiteral("demo.app"));
    QCOMPARE(fields.value(QStringLiteral("password")), QString::fromLatin1(Password));
    if (!extraField.isEmpty())
        QCOMPARE(fields.value(extraField), extraValue);
    // Signed in once: the view's sign-on is done.
    QVERIFY(waitFor([&] { return view->noSso(); }));
    // After noSso is set, a short pause lets a second, unwanted submission arrive. The exact count
    // of before + 1 then shows the form was posted only once.
    QTest::qWait(200);
    QCOMPARE(posts(post).size(), before + 1);
    if (page == QLatin1String("/late/login"))
        keepScreenshot(window_, QStringLiteral("sso-late-signed-in"));
}

// The pick=1 page is matched by more than one definition. The test expects the posted user
// "smaller" from the definition it names as the winner.
void tst_SsoE2E::smallerTriggerWins()
{
    const int before = posts(QStringLiteral("/plain/session")).size();
    open(app(QStringLiteral("/plain/login?pick=1")));
    QVERIFY(waitFor([&] { return posts(QStringLiteral("/plain/session")).size() > before; }));
    QCOMPARE(formFields(posts(QStringLiteral("/plain/session"))
                            .constLast()
                            .value(QStringLiteral("body"))
                            .toString())
                 .value(QStringLiteral("user")),
             QStringLiteral("smaller"));
}

void tst_SsoE2E::partialMatchDoesNothing()
{
    const int before = posts(QStringLiteral("/plain/session")).size();
    // Each substitution request of the agent leaves a parseSSOScript record. An unchanged count
    // shows no substitution was even asked for.
    const int substitutions =
        server_.records(QStringLiteral("/tqCloudAgent/do/parseSSOScript")).size();
    BrowserView *view = open(app(QStringLiteral("/plain/login?partial=1")));
    QVERIFY(waitLoaded(view, app(QStringLiteral("/plain/login?partial=1"))));
    // Nothing signals that nothing happened, so a fixed pause gives a wrong fill time to show up.
    QTest::qWait(1000);
    QCOMPARE(posts(QStringLiteral("/plain/session")).size(), before);
    QCOMPARE(server_.records(QStringLiteral("/tqCloudAgent/do/parseSSOScript")).size(),
             substitutions);
    // The view's sign-on was never marked done, unlike the loginShapes views.
    QVERIFY(!view->noSso());
}

void tst_SsoE2E::lockboxReleasesProtectedValues()
{
    const int before = posts(QStringLiteral("/plain/session")).size();
    const QUrl page = app(QStringLiteral("/plain/login?vault=1"));
    open(page);
    QVERIFY(waitFor([&] { return posts(QStringLiteral("/plain/session")).size() > before; }));
    const QList<QJsonObject> lockbox =
        server_.records(QStringLiteral("/apps/selfService/lockbox.jsp"));
    // Only this test opens a vault page, so the running total of lockbox requests is exactly one.
    QCOMPARE(lockbox.size(), 1);
    const QUrlQuery query(lockbox.constFirst().value(QStringLiteral("query")).toString());
    // queryItems keeps its order, so the list compare also checks the order: index1 before index2
    // before redirect. The redirect is the login page itself.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{QStringLiteral("index1"), QStringLiteral("tok2")},
                                             {QStringLiteral("index2"), QStringLiteral("tok1")},
                                             {QStringLiteral("redirect"), page.toString()}}));
    const QMap<QString, QString> fields = formFields(posts(QStringLiteral("/plain/session"))
                                                         .constLast()
                                                         .value(QStringLiteral("body"))
                                                         .toString());
    // The values posted are the ones the lockbox released, not the account's demo.app user and
    // password.
    QCOMPARE(fields.value(QStringLiteral("user")), QStringLiteral("vault-user"));
    QCOMPARE(fields.value(QStringLiteral("password")), QStringLiteral("vault \"pass\""));
}

void tst_SsoE2E::scriptForAnotherOriginIsDropped()
{
    // Another site with the same form, on the server's address: it must never
    // see the credentials substituted for the application.
    RawServer other;
    QVERIFY(other.listen());
    other.answer(
        "/plain/login", "text/html",
        "<form id=\"loginForm\" method=\"post\" action=\"/plain/session\"><input name=\"user\">"
        "<input name=\"password\"><input type=\"submit\" name=\"submit\"></form>");
    const QUrl page = app(QStringLiteral("/plain/login?late-answer=1"));
    // The view is opened with nosso set to true, so the sign-on starts only when handleSSO is
    // called below. The answer is then known to belong to this request.
    BrowserView *view = open(page, true);
    QVERIFY(waitLoaded(view, page));
    const int substitutions =
        server_.records(QStringLiteral("/tqCloudAgent/do/parseSSOScript")).size();
    QSignalSpy answered(view, &BrowserView::ssoAnswered);
    window_->handleSSO();
    // The user moves on before the server's answer is back.
    view->setUrl(other.url(QStringLiteral("/plain/login")));
    // The answer does arrive, and the substitution is made on the server, but only after the view
    // has left the application.
    QVERIFY(answered.wait(Timeout));
    QVERIFY(waitFor([&] {
        return server_.records(QStringLiteral("/tqCloudAgent/do/parseSSOScript")).size() >
               substitutions;
    }));
    QVERIFY(waitLoaded(view, other.url(QStringLiteral("/plain/login"))));
    QTest::qWait(500);
    // The other site never got a post, and its form fields are still empty.
    QCOMPARE(other.requests("/plain/session"), 0);
    QCOMPARE(
        run(view, QStringLiteral("document.forms[0].user.value + document.forms[0].password.value"))
            .toString(),
        QString());
}

void tst_SsoE2E::twoViewsEachGetTheirOwnScript()
{
    // Two views ask one after the other; the account answers through one
    // signal, so the second waits for the first answer and then asks itself.
    const QUrl first = app(QStringLiteral("/plain/login?pick=2"));
    const QUrl second = app(QStringLiteral("/two/login"));
    BrowserView *a = open(first, true);
    QVERIFY(waitLoaded(a, first));
    BrowserView *b = open(second, true);
    QVERIFY(waitLoaded(b, second));
    const int plainBefore = posts(QStringLiteral("/plain/session")).size();
    const int twoBefore = posts(QStringLiteral("/two/session")).size();
    // Navigating to an existing identifier reuses that view and makes it current, which handleSSO
    // then acts on.
    window_->navigateTo(first, a->identifier());
    QCOMPARE(window_->currentView(), a);
    // Both views were opened with nosso set to true, so their sign-on is switched back on before
    // each request.
    a->setNoSso(false);
    window_->handleSSO();
    window_->navigateTo(second, b->identifier());
    QCOMPARE(window_->currentView(), b);
    b->setNoSso(false);
    window_->handleSSO();
    QVERIFY(waitFor([&] {
        return posts(QStringLiteral("/plain/session")).size() > plainBefore &&
               posts(QStringLiteral("/two/session")).size() > twoBefore;
    }));
    // Each view got the script for its own page. The pick=2 page gets the "smaller" user, while
    // the two-form page gets the account's credentials.
    QCOMPARE(formFields(posts(QStringLiteral("/plain/session"))
                            .constLast()
                            .value(QStringLiteral("body"))
                            .toString())
                 .value(QStringLiteral("user")),
             QStringLiteral("smaller"));
    const QMap<QString, QString> fields = formFields(
        posts(QStringLiteral("/two/session")).constLast().value(QStringLiteral("body")).toString());
    QCOMPARE(fields.value(QStringLiteral("user")), QStringLiteral("demo.app"));
    QCOMPARE(fields.value(QStringLiteral("password")), QString::fromLatin1(Password));
    // cleanup closes only the current view, b, so view a is closed here.
    window_->closeView(a->identifier());
}

void tst_SsoE2E::debugLibraryReplacesTheLibrary()
{
    QFile debug(dir_.filePath(QStringLiteral("debug-library.js")));
    QVERIFY(debug.open(QIODevice::WriteOnly));
    debug.write("window.__debugLibrary = 'yes';");
    debug.close();
    // While DEBUG_CVSSO names a file, getSSOScript returns that file's contents in place of the
    // built-in library.
    QSettings().setValue(QStringLiteral("DEBUG_CVSSO"), debug.fileName());
    QCOMPARE(QString::fromStdString(window_->getSSOScript()),
             QStringLiteral("window.__debugLibrary = 'yes';"));
    QSettings().setValue(QStringLiteral("DEBUG_CVSSO"),
                         dir_.filePath(QStringLiteral("missing.js")));
    // A setting that names a file which does not exist gives an empty script, not the built-in
    // library.
    QVERIFY(window_->getSSOScript().empty());
    // The setting is removed before the test ends, so later tests fill with the built-in library
    // again.
    QSettings().remove(QStringLiteral("DEBUG_CVSSO"));
    QCOMPARE(QString::fromStdString(window_->getSSOScript()), BrowserMainWindow::ssoLibrary());
    // Checks only the start of the built-in library's header comment.
    QVERIFY(BrowserMainWindow::ssoLibrary().startsWith(
        QLatin1String("// Korvel Orvix single sign-on page library, Version 1.0.6")));
}

void tst_SsoE2E::thirdPartyPageReachesNoServerFunction()
{
    const QUrl page = app(QStringLiteral("/other"));
    BrowserView *view = open(page, true);
    QVERIFY(waitLoaded(view, page));
    // The agent requests that the native functions could cause. Their record counts are summed
    // before and after, to show the page reached none of them.
    const QStringList agentPaths = {
        QStringLiteral("getSSODefinition"), QStringLiteral("canManageQuilletForms"),
        QStringLiteral("saveUserQuilletForm"), QStringLiteral("createQuilletForm"),
        QStringLiteral("modifyQuilletForm")};
    int before = 0;
    for (const QString &path : agentPaths)
        before += server_.records(QStringLiteral("/tqCloudAgent/do/") + path).size();
    // Nine calls each return false. _cvNotifyBuilderStarted returns undefined, which join turns
    // into an empty entry, and typeof _windows_agent_execute gives "undefined".
    const QString results =
        run(view, QStringLiteral(
                      "var r = {name: 'x', trigger: 'http://evil/', inputs: []};"
                      "[_cvGetSSODefinition('http://evil/'), _setSSONamePaneValues(), "
                      "_cvSaveSSOAdmin('x'),"
                      " _cvSaveSSOUser('x'), _cvOverwriteSSOAdmin('x'), _cvOverwriteSSOUser('x'),"
                      " _cvSaveSSOUser_phase2(r, 'saveUserQuilletForm'), _cvSaveSSOUser_phase2(r, "
                      "'logout'),"
                      " _cvRefreshQuilletForms(), _cvNotifyBuilderStarted('u', 'n'),"
                      " typeof _windows_agent_execute].join(',')"))
            .toString();
    QCOMPARE(results,
             QStringLiteral("false,false,false,false,false,false,false,false,false,,undefined"));
    // A pause lets any request that had slipped out reach the server before the counts are taken
    // again.
    QTest::qWait(300);
    int after = 0;
    for (const QString &path : agentPaths)
        after += server_.records(QStringLiteral("/tqCloudAgent/do/") + path).size();
    QCOMPARE(after, before);
    QVERIFY(!window_->builderActive());
    // Thousands of calls in a row and a huge argument leave the page working.
    QCOMPARE(run(view, QStringLiteral("var n = 0; for (var i = 0; i < 3000; i++)"
                                      " if (getMessage('navigate_yes') === 'Yes') n++; n"))
                 .toInt(),
             3000);
    // The 3,000,000-character argument gets undefined back instead of a message, and the next call
    // still works.
    QCOMPARE(run(view, QStringLiteral(
                           "String(getParamMessage('label_connected_to', 'x'.repeat(3000000)))"))
                 .toString(),
             QStringLiteral("undefined"));
    // Messages and images are for anyone.
    QCOMPARE(run(view, QStringLiteral("getParamMessage('label_connected_to', 'x')")).toString(),
             QStringLiteral("Connected to x"));
}

void tst_SsoE2E::agentLinksOnlyFromServerFrames()
{
    BrowserView *top = window_->topView();
    window_->showTopView();
    // Counts the links that reach the host through _windows_agent_execute. None may come from the
    // application's frame.
    QSignalSpy links(top->handler(), &CefHandler::quilletLinkClicked);
    // Loads the application's probe page in a frame inside the server's page. The probe reports
    // back by postMessage, and __probe stores the last message.
    run(top,
        QStringLiteral(
            "window.__probe = ''; window.addEventListener('message', function (e) {"
            " window.__probe = String(e.data); });"
            "var f = document.createElement('iframe'); f.src = %1; document.body.appendChild(f);"
            "'ok'")
            .arg(SsoFillScript::quoted(app(QStringLiteral("/probe")).toString())));
    QVERIFY(waitFor([&] {
        return run(top, QStringLiteral("window.__probe"))
            .toString()
            .startsWith(QLatin1String("probe:"));
    }));
    // The report "probe:undefined" means the function is not present in the application's frame,
    // even though its parent is the server's page.
    QCOMPARE(run(top, QStringLiteral("window.__probe")).toString(),
             QStringLiteral("probe:undefined"));
    QTest::qWait(200);
    QCOMPARE(links.count(), 0);
    // The server's own page has the function, and its call arrives.
    QCOMPARE(run(top, QStringLiteral("typeof _windows_agent_execute")).toString(),
             QStringLiteral("function"));
    // The argument carries "&amp;", and the URL in the signal has a plain '&', so the entity is
    // decoded before the signal is sent.
    run(top, QStringLiteral("_windows_agent_execute('quillet://applaunch/command:FOCUS/"
                            "identifier:x?a=1&amp;b=2')"));
    QVERIFY(waitFor([&] { return links.count() == 1; }));
    QCOMPARE(links.at(0).at(0).toUrl(),
             QUrl(QStringLiteral("quillet://applaunch/command:FOCUS/identifier:x?a=1&b=2")));
}

void tst_SsoE2E::imageUrlsFromTheApplication()
{
    BrowserView *top = window_->topView();
    window_->showTopView();
    QCOMPARE(run(top, QStringLiteral("_cvImageURL('close.png')")).toString(),
             QStringLiteral("app://images/lumeo/close.png"));
    // An image that was never registered falls back to the server's images/lumeo/ path.
    QCOMPARE(run(top, QStringLiteral("_cvImageURL('nothing.png')")).toString(),
             server_.url().toString() + QStringLiteral("images/lumeo/nothing.png"));
}

void tst_SsoE2E::builderRecordsADefinition()
{
    // The server's page learns of saved definitions through lumeoCallback.
    BrowserView *top = window_->topView();
    // Records every lumeoCallback call on the server's page, with its arguments copied into an
    // array.
    run(top, QStringLiteral("window.__callbacks = []; window.lumeoCallback = function () {"
                            " __callbacks.push(Array.prototype.slice.call(arguments)); };"));
    const QUrl page = app(QStringLiteral("/plain/login?builder=1"));
    const QString saved = QStringLiteral("/tqCloudAgent/do/saveUserQuilletForm");
    // Round 0 saves a new definition named builder-site. Round 1 saves the same name again, so it
    // goes through the overwrite question and sends overwrite=true.
    for (int round = 0; round < 2; ++round) {
        BrowserView *view = open(page, true);
        QVERIFY(waitLoaded(view, page));
        window_->lumeoClicked();
        QVERIFY(waitPane(view, QStringLiteral("welcome")));
        QVERIFY(waitFor([&] { return window_->builderActive(); }));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-1-welcome"));
        clickPaneButton(view, QStringLiteral("Next"));
        QVERIFY(waitPane(view, QStringLiteral("userid")));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-2-userid"));
        // Clicking a page field while a pane is showing picks that field, and the builder moves to
        // the next pane.
        run(view, QStringLiteral("document.forms[0].user.click()"));
        QVERIFY(waitPane(view, QStringLiteral("password")));
        run(view, QStringLiteral("document.forms[0].password.click()"));
        QVERIFY(waitPane(view, QStringLiteral("button")));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-3-button"));
        run(view, QStringLiteral("document.forms[0].submit.click()"));
        QVERIFY(waitPane(view, QStringLiteral("credentials")));
        run(view,
            QStringLiteral(
                "(function () { var root = document.getElementById('_cvLumeoHost').shadowRoot;"
                " root.querySelector('input[name=user]').value = 'typed user';"
                " root.querySelector('input[name=password]').value = 'typed \"pw\"'; })()"));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-4-credentials"));
        clickPaneButton(view, QStringLiteral("Continue"));
        QVERIFY(waitPane(view, QStringLiteral("name")));
        // The demo user may save for everyone: the Admin Save button comes.
        QVERIFY(waitFor([&] {
            return run(view, QStringLiteral("document.getElementById('_cvLumeoHost').shadowRoot"
                                            ".querySelectorAll('.foot button').length"))
                       .toInt() == 2;
        }));
        // Without the right to manage the system's definitions only Save stays.
        if (round == 0) {
            // Only round 0 checks this, and round 1 goes on with both buttons, since the pane is
            // shown anew in each round.
            run(view, QStringLiteral("_cvUpdateSSONamePane(false)"));
            QCOMPARE(run(view, QStringLiteral("document.getElementById('_cvLumeoHost').shadowRoot"
                                              ".querySelectorAll('.foot button').length"))
                         .toInt(),
                     1);
        }
        // A page script sets a trigger holding quotes and script.
        run(view,
            QStringLiteral(
                "_cvConstructionForm.setTriggerURL(\"http://x/');document.title='pwned';//\");"
                "document.getElementById('_cvLumeoHost').shadowRoot"
                ".querySelector('input[name=ssoname]').value = 'bad name!';"));
        // "bad name!" has a space and '!', so Save only shows the error and the pane stays. The
        // valid name below is then saved.
        clickPaneButton(view, QStringLiteral("Save"));
        QCOMPARE(
            run(view, QStringLiteral("document.getElementById('_cvLumeoHost').shadowRoot"
                                     ".querySelector('.error').textContent"))
                .toString(),
            QStringLiteral("Please do not use any special characters except - and _ in the name."));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-5-name-invalid"));
        run(view, QStringLiteral("document.getElementById('_cvLumeoHost').shadowRoot"
                                 ".querySelector('input[name=ssoname]').value = 'builder-site';"));
        const int before = posts(saved).size();
        clickPaneButton(view, QStringLiteral("Save"));
        if (round == 1) {
            // The name is taken now: the overwrite question, then Yes.
            QVERIFY(waitPane(view, QStringLiteral("overwrite")));
            keepScreenshot(window_, QStringLiteral("lumeo-7-overwrite"));
            clickPaneButton(view, QStringLiteral("Yes"));
        }
        QVERIFY(waitPane(view, QStringLiteral("success")));
        if (round == 0)
            keepScreenshot(window_, QStringLiteral("lumeo-6-success"));
        const QByteArray body =
            posts(saved).constLast().value(QStringLiteral("body")).toString().toUtf8();
        // Round 1 counts two posts: the first save meets the taken name, and the last one carries
        // overwrite=true.
        QCOMPARE(posts(saved).size(), before + (round == 0 ? 1 : 2));
        // The trigger is sent percent-encoded exactly as it was set. The inputs are in
        // name=type=value form, and the button entry uses %7C to join the button's text and its
        // marker.
        const QByteArray expected =
            "name=builder-site&trigger=http%3A%2F%2Fx%2F%27%29%3Bdocument.title%3D%27pwned%27%3B%"
            "2F%2F"
            "&startup=" +
            QUrl::toPercentEncoding(page.toString()) +
            "&login=" + QUrl::toPercentEncoding(page.toString()) +
            "&mobilelogin=&form=loginForm&frame=&button=Sign%20in%7C%40%40submitbutton%40%40&"
            "script="
            "&triggerescaped=false&loginlaunch=false&overwrite=" +
            QByteArray(round == 0 ? "false" : "true") +
            "&input=user=text=typed%20user&input=password=password=typed%20%22pw%22";
        QCOMPARE(body, expected);
        QVERIFY(waitFor(
            [&] { return run(top, QStringLiteral("__callbacks.length")).toInt() == round + 1; }));
        // The server's page is told "ssoadded" for a new definition and "ssoupdated" for an
        // overwrite, along with the trigger, the page URL twice, an empty value and false.
        QCOMPARE(run(top, QStringLiteral("JSON.stringify(__callbacks[%1])").arg(round)).toString(),
                 QStringLiteral(
                     "[\"%1\",\"http://x/');document.title='pwned';//\",\"%2\",\"%2\",\"\",false]")
                     .arg(round == 0 ? QStringLiteral("ssoadded") : QStringLiteral("ssoupdated"),
                          page.toString()));
        // The trigger's script text did not run in the server's page.
        QVERIFY(run(top, QStringLiteral("document.title")).toString() != QLatin1String("pwned"));
        clickPaneButton(view, QStringLiteral("Done"));
        QVERIFY(waitFor([&] { return !window_->builderActive(); }));
        window_->closeView(view->identifier());
    }
    // The builder's new definition signs the page on from now on.
    QVERIFY(waitFor([this] {
        const SsoForms forms = account_->ssoForms();
        return std::any_of(forms.cbegin(), forms.cend(), [](const SsoForm &form) {
            return form.triggerUrl().contains(QLatin1String("pwned"));
        });
    }));
}

void tst_SsoE2E::figures()
{
    // The timing figures run only when the environment variable is set, because they measure and
    // do not check.
    if (qEnvironmentVariableIsEmpty("ORVIX_SSO_FIGURES"))
        QSKIP("figures only with ORVIX_SSO_FIGURES=1");
    // From the load end of the page to the form's post arriving at the
    // application, with the server's substitution; median of 20.
    QList<qint64> times;
    for (int i = 0; i < 20; ++i) {
        const int before = posts(QStringLiteral("/plain/session")).size();
        BrowserView *view = open(app(QStringLiteral("/plain/login")));
        QElapsedTimer timer;
        bool started = false;
        // Timing starts at the first load end of the login page, so later loads in the view do not
        // restart it.
        connect(view->handler(), &CefHandler::loadEnd, this, [&](const QUrl &url, bool) {
            if (!started && url == app(QStringLiteral("/plain/login"))) {
                started = true;
                timer.start();
            }
        });
        QVERIFY(waitFor([&] { return posts(QStringLiteral("/plain/session")).size() > before; },
                        Timeout));
        // nsecsElapsed divided by 1000 gives microseconds.
        times.append(timer.nsecsElapsed() / 1000);
        window_->closeView(view->identifier());
    }
    std::sort(times.begin(), times.end());
    // After sorting the 20 times, index 10 is the upper of the two middle values.
    qInfo("load end to form post: median %lld us (of 20)", times.at(10));

    BrowserView *top = window_->topView();
    window_->showTopView();
    // Averages 2000 bridge calls in milliseconds. Multiplying by 1000 below gives microseconds per
    // call.
    const double perCall =
        run(top, QStringLiteral(
                     "(function () { var t = performance.now(); for (var i = 0; i < 2000; i++)"
                     " getMessage('navigate_yes'); return (performance.now() - t) / 2000; })()"))
            .toDouble();
    qInfo("one bridge call: %.1f us", perCall * 1000.0);
}

ORVIX_BROWSER_TEST_MAIN(tst_SsoE2E)
#include "tst_sso_e2e.moc"
