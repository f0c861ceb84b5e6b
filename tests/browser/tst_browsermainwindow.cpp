// The browser window of an account with the real engine (offscreen) against
// corvane-devserver: which view a navigation uses, titles and toolbar, closing
// and minimizing application views, the window's place on screen, the status
// bar, the user name handed to the server's cache page, and the certificate of
// a server in TLS mode.
#include "browser/browsermainwindow.h"
#include "browser/browsertoolbar.h"
#include "browser/browserview.h"
#include "browser/cefhandler.h"
#include "browser/certificatedialog.h"
#include "browser/certificateexceptiondialog.h"
#include "accounts/corvane.h"
#include "app/thisapplication.h"
#include "support/devserverprocess.h"
#include "support/processtree.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkCookie>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Upper bound in milliseconds for `evaluate`, `waitLoaded` and every QTRY check that names it.
// Plain `QTRY_VERIFY` keeps Qt Test's own default wait.
const int Timeout = 20000;
// Every account made in `init` carries this title. The top view's window title is this alone,
// while an application view's is this plus " - " and its title, e.g. "Test Server - Mail".
const QString Title = QStringLiteral("Test Server");

// corvane-devserver with the demo fixture, recording every request.
class DevServer
{
public:
    // Stops the server when the object goes out of scope. This covers the shared member and the
    // local TLS server made in `sslButtonAndCertificateOfTlsServer`.
    ~DevServer() { stop(); }

    // Starts the server on the demo fixture under `ORVIX_SOURCE_DIR`, with `--record` so each
    // request is written to `recordPath`. Any `extra` arguments come after, such as `--tls` and
    // `--cert-out` in the TLS test. On failure it logs the process's error string and returns
    // false, which is why callers wrap it in `QVERIFY`.
    bool start(const QString &recordPath, const QStringList &extra = {})
    {
        // Kept before the start so that `requests` reads the same file the server is told to
        // write.
        recordPath_ = recordPath;
        if (!server_.start(qEnvironmentVariable("ORVIX_SOURCE_DIR") +
                               QStringLiteral("/devserver/fixtures/demo.json"),
                           QStringList{QStringLiteral("--record"), recordPath_} + extra)) {
            qWarning().noquote() << server_.errorString();
            return false;
        }
        return true;
    }

    void stop() { server_.stop(); }

    QUrl url(const QString &path = QString()) const { return server_.url(path); }

    // A page of the server that anyone may load; name tells the pages apart.
    QUrl page(const QString &name) const { return url(QStringLiteral("/login.jsp?view=") + name); }

    // How often the server was asked for path (without query), or for the
    // page(name) when query is "view=" + name.
    int requests(const QString &path, const QString &query = QString()) const
    {
        // The file is read again on each call, so a count includes every request up to now, from
        // every earlier test as well.
        QFile file(recordPath_);
        // -1 tells an unreadable record apart from zero requests. No count compared in these tests
        // is negative, so the check fails then.
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        int count = 0;
        while (!file.atEnd()) {
            // Each line is one JSON object with "path" and "query". A line that does not parse
            // gives an empty object, which matches no non-empty path.
            const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
            if (record.value("path").toString() == path &&
                (query.isNull() || record.value("query").toString() == query))
                ++count;
        }
        return count;
    }

    int pageRequests(const QString &name) const
    {
        // e.g. after the view for "app" is opened, closed and opened again, this returns 2, as
        // `closeClickedClosesApplicationView` expects.
        return requests(QStringLiteral("/login.jsp"), QStringLiteral("view=") + name);
    }

private:
    DevServerProcess server_;
    QString recordPath_;
};

QString artifactsFolder()
{
    // Screenshots go next to the test executable. `mkpath` creates the folder on first use and
    // succeeds if it already exists.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder;
}

bool sameImage(const QIcon &icon, const QString &resource)
{
    // Icons are compared by the 16-pixel image they draw. That way the icon set on a button
    // matches a fresh `QIcon` built from the same resource path.
    return icon.pixmap(16).toImage() == QIcon(resource).pixmap(16).toImage();
}

// Runs script in the view's page and returns its result (invalid after the timeout).
QVariant evaluate(BrowserView *view, const QString &script)
{
    // `runJavaScript` answers later, through the callback. `result` and `done` are captured by
    // reference so the wait loop below sees the callback's writes.
    QVariant result;
    bool done = false;
    // Reached through the view's handler and its browser. `waitLoaded` checks both for null before
    // it calls this.
    QWebEnginePage *page = view->handler()->browser()->page();
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QDeadlineTimer deadline(Timeout);
    // `qWait` runs the event loop, which is what lets the callback arrive. Without it `done` would
    // never change. If `Timeout` expires, an invalid `QVariant` is returned, and its `toString()`
    // is an empty string.
    while (!done && !deadline.hasExpired())
        QTest::qWait(20);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test function, in declaration order. `initTestCase` runs
// once first; `init` and `cleanup` run around every test function and every data row.
class TestBrowserMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void topViewIsKeptAndReused();
    void applicationViewsAreReusedByIdentifier();
    void pageWithoutIdentifierGoesToTopView();
    // Each `_data` slot adds the rows its test function reads with `QFETCH`. The test then runs
    // once per row, with its own `init` and `cleanup`.
    void relativeUrlsUseTheServer_data();
    void relativeUrlsUseTheServer();
    void closeClickedOnTopViewKeepsWindow();
    void closeClickedClosesApplicationView();
    void closeViewByIdentifier();
    void lockedSessionShowsTopView();
    void openedAndClosedViewsAreRecorded();
    void showTopViewOpensServerWhenThereIsNone();
    void geometryFromAccount_data();
    void geometryFromAccount();
    void closeEventStoresGeometryAndTellsAccountOnce();
    void closingTheWindowEndsItsPageProcesses();
    void safeModeLabel_data();
    void safeModeLabel();
    void loadProgress_data();
    void loadProgress();
    void builderDisablesWindowButtons();
    void pendingUsernameGoesToCachePageOnce();
    void sslButtonAndCertificateOfTlsServer();

private:
    // Waits until the view has loaded url.
    bool waitLoaded(BrowserView *view, const QUrl &url);
    // Creates the window, initializes it with the current account and shows it. Tests change the
    // account first where they need to, e.g. its server URL.
    void openWindow();

    // Holds the request records and the certificate written in TLS mode. It is removed with the
    // test object.
    QTemporaryDir dir_;
    // One server for the whole run, started in `initTestCase`, so its record keeps every earlier
    // test's requests. Tests that count either use page names no earlier test loads, or read a
    // count first and compare against it.
    DevServer server_;
    // `QPointer`s turn null when their object is deleted. `cleanup`'s deletes then act on null,
    // e.g. after the TLS test deletes its first window.
    QPointer<Corvane> account_;
    QPointer<BrowserMainWindow> window_;
};

void TestBrowserMainWindow::initTestCase()
{
    // Checked before anything starts, so a missing server build fails with this message rather
    // than with an error from `start`.
    QVERIFY2(QFile::exists(qEnvironmentVariable("ORVIX_DEVSERVER")),
             "ORVIX_DEVSERVER does not name the built corvane-devserver");
    QVERIFY(dir_.isValid());
    // The record file lives in the temporary folder, so each run starts counting from an empty
    // record.
    QVERIFY(server_.start(dir_.filePath("requests.jsonl")));
}

void TestBrowserMainWindow::init()
{
    // A fresh account for every test function and data row, pointed at the shared server. Windows
    // are opened only by the tests themselves.
    account_ = new Corvane(Title);
    account_->setServerUrl(server_.url());
}

void TestBrowserMainWindow::openWindow()
{
    window_ = new BrowserMainWindow;
    window_->initialize(account_);
    window_->show();
}

void TestBrowserMainWindow::cleanup()
{
    // The window goes first, while the account it was initialized with still exists.
    delete window_.data();
    delete account_.data();
    // Clears the property `safeModeLabel` sets, so later windows are built in normal mode.
    qApp->setProperty("safeMode", QVariant());
}

bool TestBrowserMainWindow::waitLoaded(BrowserView *view, const QUrl &url)
{
    // Fails at once when the view or its page is missing, e.g. when `view()` returned null for an
    // identifier.
    if (!view || !view->handler() || !view->handler()->browser())
        return false;
    QDeadlineTimer deadline(Timeout);
    while (!deadline.hasExpired()) {
        // Asked of the document itself: the view's URL changes before the new
        // document replaces the old one.
        const QString state =
            evaluate(view, QStringLiteral("document.readyState + ' ' + location.href")).toString();
        // Both must agree: the view's URL, and the document's own state and address. For
        // `page("first")` the script must return "complete " followed by that URL's string. An
        // older document that is still loading gives another state or href.
        if (view->url() == url && state == QLatin1String("complete ") + url.toString())
            return true;
        QTest::qWait(50);
    }
    // Prints the wanted and the shown URL, which tells a slow load apart from a navigation that
    // went elsewhere.
    qWarning() << "still not loaded:" << url << "showing" << view->url();
    return false;
}

void TestBrowserMainWindow::topViewIsKeptAndReused()
{
    openWindow();
    const QUrl first = server_.page("first");
    const QUrl second = server_.page("second");

    // No identifier, so the page goes to the top view. That view has an empty identifier, leaves
    // the toolbar hidden and keeps the account title as the window title.
    window_->navigateTo(first);
    BrowserView *top = window_->topView();
    QVERIFY(top);
    QCOMPARE(window_->currentView(), top);
    QVERIFY(top->identifier().isEmpty());
    QVERIFY(window_->isShowingTopView());
    QVERIFY(waitLoaded(top, first));
    QCOMPARE(window_->windowTitle(), Title);
    QVERIFY(!window_->findChild<BrowserToolbar *>()->isVisible());

    // The second navigation without identifier loads into the same view.
    window_->navigateTo(second, QString(), QStringLiteral("Ignored"));
    QCOMPARE(window_->topView(), top);
    QCOMPARE(window_->currentView(), top);
    QVERIFY(waitLoaded(top, second));
    // Still one `BrowserView` in the window: the second URL did not create a view.
    QCOMPARE(window_->findChildren<BrowserView *>().size(), 1);
    // The title passed with the second navigation is not used for the top view.
    QCOMPARE(window_->windowTitle(), Title);
    QVERIFY(!window_->findChild<BrowserToolbar *>()->isVisible());
}

void TestBrowserMainWindow::applicationViewsAreReusedByIdentifier()
{
    openWindow();
    const QUrl home = server_.page("home");
    const QUrl mail = server_.page("mail");
    const QUrl other = server_.page("other");
    window_->navigateTo(home);
    QVERIFY(waitLoaded(window_->topView(), home));

    // An identifier makes an application view. It goes on show, the toolbar appears with the given
    // title, and the top view is hidden.
    window_->navigateTo(mail, QStringLiteral("app1"), QStringLiteral("Mail"));
    BrowserView *app = window_->view(QStringLiteral("app1"));
    QVERIFY(app);
    QCOMPARE(window_->currentView(), app);
    QCOMPARE(app->identifier(), QStringLiteral("app1"));
    QVERIFY(!window_->isShowingTopView());
    QVERIFY(waitLoaded(app, mail));
    auto *toolbar = window_->findChild<BrowserToolbar *>();
    QVERIFY(toolbar->isVisible());
    QCOMPARE(toolbar->title(), QStringLiteral("Mail"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Test Server - Mail"));
    QVERIFY(!window_->topView()->isVisible());
    QVERIFY(app->isVisible());

    // Same identifier, other URL: the open view comes back as it was, the new
    // URL is not loaded.
    window_->navigateTo(other, QStringLiteral("app1"), QStringLiteral("Other"));
    QCOMPARE(window_->view(QStringLiteral("app1")), app);
    QCOMPARE(window_->currentView(), app);
    QCOMPARE(window_->findChildren<BrowserView *>().size(), 2);
    QCOMPARE(toolbar->title(), QStringLiteral("Other"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Test Server - Other"));
    // Gives a load that should not happen time to reach the server before the counts are read.
    // "mail" stays at 1 because this test is the first to load it on the shared server.
    QTest::qWait(300);
    QCOMPARE(app->url(), mail);
    QCOMPARE(server_.pageRequests("other"), 0);
    QCOMPARE(server_.pageRequests("mail"), 1);

    // A second identifier gets a view of its own.
    window_->navigateTo(other, QStringLiteral("app2"), QString());
    // "app2" is a new identifier, so a second application view is made and the first one is
    // hidden.
    BrowserView *second = window_->view(QStringLiteral("app2"));
    QVERIFY(second && second != app);
    QVERIFY(!app->isVisible());
    // With a null title the window shows only the account title, without " - ".
    QCOMPARE(window_->windowTitle(), Title);
    QVERIFY(waitLoaded(second, other));
}

void TestBrowserMainWindow::pageWithoutIdentifierGoesToTopView()
{
    openWindow();
    const QUrl home = server_.page("home");
    const QUrl mail = server_.page("mail");
    const QUrl next = server_.page("next");
    window_->navigateTo(home);
    window_->navigateTo(mail, QStringLiteral("app1"), QStringLiteral("Mail"));
    BrowserView *app = window_->view(QStringLiteral("app1"));
    QVERIFY(waitLoaded(app, mail));

    // While the application view is on show, a page without identifier (the
    // tray's Open, for one) goes to the top view, which comes to the front.
    window_->navigateTo(next);
    BrowserView *top = window_->topView();
    // The top view comes back to the front, and its URL changes to the new page.
    QCOMPARE(window_->currentView(), top);
    QVERIFY(waitLoaded(top, next));
    QVERIFY(!window_->findChild<BrowserToolbar *>()->isVisible());
    QCOMPARE(window_->windowTitle(), Title);
    // The application view keeps its page for when it is shown again.
    QCOMPARE(app->url(), mail);
    // The same identifier brings back the same view, still on its page, without loading it again.
    window_->navigateTo(mail, QStringLiteral("app1"), QStringLiteral("Mail"));
    QCOMPARE(window_->currentView(), app);
    QCOMPARE(app->url(), mail);
}

void TestBrowserMainWindow::relativeUrlsUseTheServer_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("path");
    // Both forms are completed against the server's URL. A path without a leading slash ends up
    // under "/" just like an absolute path.
    QTest::newRow("absolute path") << "/login.jsp?view=relative"
                                   << "/login.jsp?view=relative";
    QTest::newRow("path without slash") << "login.jsp?view=bare"
                                        << "/login.jsp?view=bare";
}

void TestBrowserMainWindow::relativeUrlsUseTheServer()
{
    QFETCH(QString, given);
    QFETCH(QString, path);
    openWindow();
    // Only path and query are given here. The expected URL is built by the server helper from the
    // same path, so it carries the server's scheme, host and port.
    window_->navigateTo(QUrl(given), QStringLiteral("rel"));
    const QUrl expected = server_.url(path);
    QCOMPARE(expected.port(), server_.url().port());
    QVERIFY(waitLoaded(window_->currentView(), expected));
    QCOMPARE(window_->currentView()->url(), expected);
}

void TestBrowserMainWindow::closeClickedOnTopViewKeepsWindow()
{
    openWindow();
    const QUrl home = server_.page("home");
    window_->navigateTo(home);
    BrowserView *top = window_->topView();
    QVERIFY(waitLoaded(top, home));
    QSignalSpy closed(account_.data(), &Corvane::browserClosed);

    // With the top view on show, a close click neither removes that view nor closes the window.
    // `browserClosed` stays silent.
    window_->closeClicked();
    QCOMPARE(window_->topView(), top);
    QCOMPARE(window_->currentView(), top);
    QVERIFY(window_->isVisible());
    QVERIFY(top->isVisible());
    QCOMPARE(closed.count(), 0);
}

void TestBrowserMainWindow::closeClickedClosesApplicationView()
{
    openWindow();
    const QUrl home = server_.page("home");
    window_->navigateTo(home);
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    QPointer<BrowserView> app = window_->view(QStringLiteral("app1"));
    QVERIFY(waitLoaded(app, server_.page("app")));

    // The toolbar's close button.
    auto *toolbar = window_->findChild<BrowserToolbar *>();
    QSignalSpy closed(account_.data(), &Corvane::browserClosed);
    // Emitted as the button would emit it. The view is removed from the window at once, and the
    // top view returns.
    emit toolbar->closeClicked();
    QVERIFY(!window_->view(QStringLiteral("app1")));
    QCOMPARE(window_->currentView(), window_->topView());
    QVERIFY(!toolbar->isVisible());
    QCOMPARE(window_->windowTitle(), Title);
    // The view object itself goes away only after more events, so its `QPointer` is polled until
    // it turns null.
    QTRY_VERIFY(!app);
    QVERIFY(window_->isVisible());
    QCOMPARE(closed.count(), 0);

    // Opening it again makes a new view that loads the page.
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    QVERIFY(waitLoaded(window_->view(QStringLiteral("app1")), server_.page("app")));
    // Two loads of "app": the first opening and the reopening. The closed view's page is not kept
    // for reuse.
    QCOMPARE(server_.pageRequests("app"), 2);
}

void TestBrowserMainWindow::closeViewByIdentifier()
{
    openWindow();
    window_->navigateTo(server_.page("home"));
    window_->navigateTo(server_.page("a"), QStringLiteral("a"), QStringLiteral("A"));
    // Each new identifier puts its view on show, so "b", opened last, is the current view and "a"
    // is in the background.
    window_->navigateTo(server_.page("b"), QStringLiteral("b"), QStringLiteral("B"));
    QPointer<BrowserView> a = window_->view(QStringLiteral("a"));
    QPointer<BrowserView> b = window_->view(QStringLiteral("b"));

    // A view in the background goes; the one on show stays.
    window_->closeView(QStringLiteral("a"));
    QTRY_VERIFY(!a);
    QCOMPARE(window_->currentView(), b.data());
    // Closing a background view leaves the window title set by the view on show.
    QCOMPARE(window_->windowTitle(), QStringLiteral("Test Server - B"));

    // An unknown identifier changes nothing.
    window_->closeView(QStringLiteral("unknown"));
    QCOMPARE(window_->currentView(), b.data());

    // The view on show goes and the top view comes back.
    window_->closeView(QStringLiteral("b"));
    QTRY_VERIFY(!b);
    QCOMPARE(window_->currentView(), window_->topView());
    QCOMPARE(window_->windowTitle(), Title);
}

void TestBrowserMainWindow::lockedSessionShowsTopView()
{
    openWindow();
    window_->navigateTo(server_.page("home"));
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    BrowserView *app = window_->view(QStringLiteral("app1"));
    QVERIFY(waitLoaded(app, server_.page("app")));

    // The handler reports the server's locked session.
    emit app->handler()->sessionLocked();
    QCOMPARE(window_->currentView(), window_->topView());
    QVERIFY(window_->isShowingTopView());
    QVERIFY(window_->topView()->isVisible());
    QCOMPARE(window_->view(QStringLiteral("app1")), app);
    QVERIFY(!app->isVisible());
    QVERIFY(!window_->findChild<BrowserToolbar *>()->isVisible());
    QCOMPARE(window_->windowTitle(), Title);

    // Shown again through its identifier, as it was.
    window_->navigateTo(server_.page("elsewhere"), QStringLiteral("app1"));
    QCOMPARE(window_->currentView(), app);
    QCOMPARE(app->url(), server_.page("app"));
}

void TestBrowserMainWindow::openedAndClosedViewsAreRecorded()
{
    openWindow();
    const auto cookie = [this](const char *name) {
        // Reads the cookies the account takes from its cookie manager. The lambda returns the
        // value of the named one, or a null string when there is none.
        const QList<QNetworkCookie> cookies = account_->browserCookies(account_->cookieManager());
        for (const QNetworkCookie &cookie : cookies) {
            if (cookie.name() == name)
                return QString::fromLatin1(cookie.value());
        }
        return QString();
    };
    const QUrl mail = server_.page("mail");

    // Pages the account opens for itself (profile) are not recorded.
    window_->navigateTo(server_.page("home"));
    // Opened with the default flags and no icon. No opened-windows cookie is written for it.
    window_->navigateTo(server_.page("own"), QStringLiteral("own"), QStringLiteral("Own"));
    QCOMPARE(cookie(Corvane::OpenedWindowsCookieName), QString());

    // Three explicit false flags and an icon name. The opened-windows cookie then holds
    // "identifier|title|display URL|icon", e.g. "app1|Mail|…|mail.png".
    window_->navigateTo(mail, QStringLiteral("app1"), QStringLiteral("Mail"), false, false, false,
                        QStringLiteral("mail.png"));
    QVERIFY(cookie(Corvane::OpenedWindowsCookieName)
                .contains(QStringLiteral("app1|Mail|%1|mail.png").arg(mail.toDisplayString())));
    QCOMPARE(cookie(Corvane::ClosedWindowsCookieName), QString());

    // Closed by the user: recorded; closed by the agent: not.
    window_->closeClicked();
    QVERIFY(cookie(Corvane::ClosedWindowsCookieName).contains(QStringLiteral("app1")));
    // Closing by identifier is the agent's route, and it leaves the closed-windows cookie without
    // "own".
    window_->closeView(QStringLiteral("own"));
    QVERIFY(!cookie(Corvane::ClosedWindowsCookieName).contains(QStringLiteral("own")));
}

void TestBrowserMainWindow::showTopViewOpensServerWhenThereIsNone()
{
    openWindow();
    // Only an application view exists here, so the window has no top view.
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    QVERIFY(!window_->topView());
    // A baseline for "/", since the shared server has recorded earlier tests' requests too.
    const int homeRequests = server_.requests("/");

    // With no top view to show, one is made and the server's root page is opened in it.
    window_->showTopView();
    BrowserView *top = window_->topView();
    QVERIFY(top);
    QCOMPARE(window_->currentView(), top);
    QVERIFY(!window_->view(QStringLiteral("app1"))->isVisible());
    QVERIFY(!window_->findChild<BrowserToolbar *>()->isVisible());
    QCOMPARE(window_->windowTitle(), Title);
    // The server's own page opens (it sends visitors without a session on to its sign-in page).
    QTRY_COMPARE_WITH_TIMEOUT(server_.requests("/"), homeRequests + 1, Timeout);
}

void TestBrowserMainWindow::geometryFromAccount_data()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The fallback size is 66% of the full screen, not of the available area, truncated to `int`.
    // e.g. 1920×1080 gives 1267×712, placed at (100, 100).
    const QSize fallback(int(QGuiApplication::primaryScreen()->geometry().width() * 0.66),
                         int(QGuiApplication::primaryScreen()->geometry().height() * 0.66));
    QTest::addColumn<QPoint>("location");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QPoint>("expectedPosition");
    QTest::addColumn<QSize>("expectedSize");

    // 40 by 30 pixels inside the available area, so it lies on a screen.
    const QPoint inside = screen.topLeft() + QPoint(40, 30);
    QTest::newRow("stored place on screen")
        << inside << QSize(420, 300) << false << inside << QSize(420, 300);
    // A size of (-1, -1), the origin, a point off every screen, a negative width and an empty size
    // each make the stored place unusable. All of them give the fallback place and size.
    QTest::newRow("never stored") << QPoint(0, 0) << QSize(-1, -1) << false << QPoint(100, 100)
                                  << fallback;
    QTest::newRow("at the origin")
        << QPoint(0, 0) << QSize(420, 300) << false << QPoint(100, 100) << fallback;
    QTest::newRow("off every screen") << screen.bottomRight() + QPoint(500, 500) << QSize(420, 300)
                                      << false << QPoint(100, 100) << fallback;
    QTest::newRow("negative size")
        << inside << QSize(-5, 300) << false << QPoint(100, 100) << fallback;
    QTest::newRow("empty size") << inside << QSize(0, 0) << false << QPoint(100, 100) << fallback;
    // When maximized, only the normal geometry's size is checked, so the expected position and
    // size of this row are not read.
    QTest::newRow("maximized") << inside << QSize(420, 300) << true << inside << QSize();
}

void TestBrowserMainWindow::geometryFromAccount()
{
    QFETCH(QPoint, location);
    QFETCH(QSize, size);
    QFETCH(bool, maximized);
    QFETCH(QPoint, expectedPosition);
    QFETCH(QSize, expectedSize);
    account_->setDefaultLocation(location);
    account_->setDefaultSize(size);
    account_->setDefaultMaximized(maximized);

    // Not shown: `initialize` alone sets the position, size and maximized state read below.
    window_ = new BrowserMainWindow;
    window_->initialize(account_);
    QCOMPARE(window_->isMaximized(), maximized);
    if (maximized) {
        // The stored size is kept as the normal geometry, for the window to return to when it is
        // no longer maximized.
        QCOMPARE(window_->normalGeometry().size(), QSize(420, 300));
    } else {
        QCOMPARE(window_->pos(), expectedPosition);
        QCOMPARE(window_->size(), expectedSize);
    }
}

void TestBrowserMainWindow::closeEventStoresGeometryAndTellsAccountOnce()
{
    openWindow();
    window_->navigateTo(server_.page("home"));
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    QPointer<BrowserView> app = window_->view(QStringLiteral("app1"));
    QPointer<BrowserView> top = window_->topView();
    QVERIFY(waitLoaded(app, server_.page("app")));
    // The place and size the window has when closed are what the account should store.
    window_->move(150, 120);
    window_->resize(500, 400);
    QSignalSpy closed(account_.data(), &Corvane::browserClosed);

    // Closing writes location, size and maximized state back to the account. It emits
    // `browserClosed` once and deletes both views right away, so their `QPointer`s are null
    // without waiting.
    QVERIFY(window_->close());
    QCOMPARE(account_->defaultLocation(), window_->pos());
    QCOMPARE(account_->defaultSize(), QSize(500, 400));
    QCOMPARE(account_->defaultMaximized(), false);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!app);
    QVERIFY(!top);
    QVERIFY(!window_->currentView());

    // A second close does not tell the account again.
    window_->show();
    window_->close();
    QCOMPARE(closed.count(), 1);
}

void TestBrowserMainWindow::closingTheWindowEndsItsPageProcesses()
{
    openWindow();
    window_->navigateTo(server_.page("home"));
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    QVERIFY(waitLoaded(window_->view(QStringLiteral("app1")), server_.page("app")));
    // The page processes are the ones the engine's zygote started.
    const qint64 self = QCoreApplication::applicationPid();
    // The loaded pages have started processes below the test's own children. Without any, the
    // check after the close would prove nothing.
    QVERIFY(!ProcessTree::grandchildren(self).isEmpty());

    // Closed as by the user: the agent goes on, the pages' processes do not.
    QVERIFY(window_->close());
    // The processes end some time after the close, so their absence is polled for up to `Timeout`.
    QTRY_VERIFY_WITH_TIMEOUT(ProcessTree::grandchildren(self).isEmpty(), Timeout);
}

void TestBrowserMainWindow::safeModeLabel_data()
{
    QTest::addColumn<bool>("safeMode");
    QTest::newRow("safe mode") << true;
    QTest::newRow("normal") << false;
}

void TestBrowserMainWindow::safeModeLabel()
{
    QFETCH(bool, safeMode);
    // Set before the window is built, since the label is only created in safe mode. `cleanup`
    // clears the property again.
    qApp->setProperty("safeMode", safeMode);
    openWindow();
    auto *label = window_->findChild<QLabel *>("safeModeLabel");
    QCOMPARE(label != nullptr, safeMode);
    if (safeMode) {
        QCOMPARE(label->text(), QStringLiteral("Safe Mode"));
        QCOMPARE(label->toolTip(),
                 QStringLiteral("The application is running in safe mode.\n"
                                "To disable safe mode, restart the application."));
        QVERIFY(label->isVisible());
    }
    // The downloads button is there in either case.
    auto *downloads = window_->findChild<QPushButton *>("downloadsButton");
    QVERIFY(downloads);
    QCOMPARE(downloads->text(), QStringLiteral("Downloads"));
    QVERIFY(downloads->isFlat());
}

void TestBrowserMainWindow::loadProgress_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("visible");
    // The bar shows for values from 0 to 98. It hides for 99 and up, and for negative values.
    QTest::newRow("0 shows the bar") << 0 << true;
    QTest::newRow("50") << 50 << true;
    QTest::newRow("98 still shows") << 98 << true;
    QTest::newRow("99 hides") << 99 << false;
    QTest::newRow("100 hides") << 100 << false;
    QTest::newRow("negative hides") << -1 << false;
}

void TestBrowserMainWindow::loadProgress()
{
    QFETCH(int, progress);
    QFETCH(bool, visible);
    openWindow();
    auto *bar = window_->findChild<QProgressBar *>();
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);

    // 40 shows the bar first, so the hiding rows prove a shown bar is hidden, not just that it
    // never appeared.
    window_->loadProgress(40);
    QVERIFY(bar->isVisible());
    window_->loadProgress(progress);
    QCOMPARE(bar->isVisible(), visible);
    if (visible)
        QCOMPARE(bar->value(), progress);
}

void TestBrowserMainWindow::builderDisablesWindowButtons()
{
    openWindow();
    window_->navigateTo(server_.page("app"), QStringLiteral("app1"), QStringLiteral("App"));
    BrowserView *app = window_->view(QStringLiteral("app1"));
    auto *toolbar = window_->findChild<BrowserToolbar *>();
    const auto enabled = [toolbar](const char *name) {
        // Finds a toolbar widget by object name and reports whether it is enabled.
        return toolbar->findChild<QWidget *>(name)->isEnabled();
    };

    // While the builder runs, close and minimize are disabled and back and forward stay enabled.
    emit app->handler()->builderStarted("http://127.0.0.1/a", "first", 7);
    QVERIFY(window_->builderActive());
    QVERIFY(!enabled("toolbar_close"));
    QVERIFY(!enabled("toolbar_minimize"));
    QVERIFY(enabled("back"));
    QVERIFY(enabled("forward"));
    // A second start while it runs changes nothing; one stop ends it.
    emit app->handler()->builderStarted("http://127.0.0.1/b", "second", 8);
    emit app->handler()->builderStopped();
    QVERIFY(!window_->builderActive());
    QVERIFY(enabled("toolbar_close"));
    QVERIFY(enabled("toolbar_minimize"));

    // The builder's end closes its view.
    emit app->handler()->builderDone();
    QVERIFY(!window_->view(QStringLiteral("app1")));
    QVERIFY(window_->topView());
}

void TestBrowserMainWindow::pendingUsernameGoesToCachePageOnce()
{
    openWindow();
    const QUrl cachePage = server_.url("/cacheDojo.jsp");
    // Quotes, a backslash and a line break must reach the page as written.
    const QString name = QStringLiteral("o'brien \"x\" \\ </script>\n2");
    // Set before the navigation. The check below reads the name back from the page's
    // "quillet-user" element.
    window_->setPendingUsername(name);
    window_->navigateTo(cachePage);
    BrowserView *top = window_->topView();
    QVERIFY(waitLoaded(top, cachePage));
    const QString read = QStringLiteral("document.getElementById('quillet-user').textContent");
    // The name reaches the element some time after the load, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(top, read).toString(), name, Timeout);

    // Screenshot of the page with the name, saved for inspection next to the executable.
    QVERIFY(window_->grab().save(artifactsFolder() + QStringLiteral("/browsermainwindow.png")));

    // The next load of the page does not get it again.
    window_->refreshClicked();
    // 2 is this test's first load plus the refresh: no earlier test asks for this path on the
    // shared server.
    QTRY_COMPARE_WITH_TIMEOUT(server_.requests("/cacheDojo.jsp"), 2, Timeout);
    QVERIFY(waitLoaded(top, cachePage));
    // Gives a late write of the name time to show, so the empty text below proves none came.
    QTest::qWait(300);
    QCOMPARE(evaluate(top, read).toString(), QString());
}

void TestBrowserMainWindow::sslButtonAndCertificateOfTlsServer()
{
    // Plain http: the status-bar button shows the none state.
    openWindow();
    auto *sslButton = window_->findChild<QPushButton *>("sslButton");
    QVERIFY(sslButton);
    // Before any page loads, the button shows `ssl_none`. After an http page it shows
    // `ssl_status_none`.
    QVERIFY(sameImage(sslButton->icon(), ":/images/ssl_none"));
    window_->navigateTo(server_.page("plain"));
    QTRY_VERIFY_WITH_TIMEOUT(sameImage(sslButton->icon(), ":/images/ssl_status_none"), Timeout);
    QCOMPARE(sslButton->toolTip(), QStringLiteral("Connection not secure"));
    // Without a certificate the button opens nothing.
    sslButton->click();
    // The certificate dialog exists as a child of the window but stays hidden.
    QVERIFY(!window_->findChild<CertificateDialog *>()->isVisible());
    // Deleted here, so `window_` turns null and `cleanup` skips it. The next window is made for
    // the TLS server.
    delete window_.data();

    // The same server in TLS mode, with its own certificate: the user is asked
    // once and accepts.
    DevServer tls;
    // A second server with its own record file. It writes its certificate to server.pem and is
    // stopped when `tls` goes out of scope.
    QVERIFY(tls.start(dir_.filePath("tls-requests.jsonl"),
                      {"--tls", "--cert-out", dir_.filePath("server.pem")}));
    // The account now points at the TLS server, so the new window's pages go there.
    account_->setServerUrl(tls.url());
    openWindow();
    sslButton = window_->findChild<QPushButton *>("sslButton");
    const QUrl page = tls.page("secure");
    window_->navigateTo(page);
    CertificateExceptionDialog *question = nullptr;
    // The assignment inside the check keeps the dialog found when it appears.
    QTRY_VERIFY_WITH_TIMEOUT(question = window_->findChild<CertificateExceptionDialog *>(),
                             Timeout);
    // The certificate the server wrote at start. It is compared with the fingerprint the question
    // shows.
    const QSslCertificate serverCertificate =
        QSslCertificate::fromPath(dir_.filePath("server.pem")).value(0);
    QCOMPARE(question->findChild<QLabel *>("fingerprint")->text().remove('\n'),
             CertificateExceptionDialog::fingerprint(serverCertificate).remove(47, 1));
    QVERIFY(question->grab().save(artifactsFolder() +
                                  QStringLiteral("/browsermainwindow-certificate-question.png")));
    // Accepting lets the first page load.
    question->acceptButton()->click();

    QVERIFY(waitLoaded(window_->topView(), page));
    // The status of this first page was settled before the answer; the next
    // page of the server is checked with the accepted certificate.
    const QUrl next = tls.page("next");
    window_->navigateTo(next);
    QVERIFY(waitLoaded(window_->topView(), next));
    QTRY_VERIFY_WITH_TIMEOUT(sameImage(sslButton->icon(), ":/images/toolbar_padlock"), Timeout);
    QCOMPARE(sslButton->toolTip(), QStringLiteral("Secure connection"));
    QCOMPARE(window_->topView()->handler()->sslStatus(), 2);

    sslButton->click();
    auto *details = window_->findChild<CertificateDialog *>();
    QVERIFY(details->isVisible());
    // Both labels show the host the server runs on.
    QCOMPARE(details->findChild<QLabel *>("website")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(details->findChild<QLabel *>("verified")->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(details->grab().save(artifactsFolder() +
                                 QStringLiteral("/browsermainwindow-certificate.png")));
    details->accept();

    // An insecure image on the secure page makes the state partial.
    const QString insecureImage = QStringLiteral("new Image().src = '%1'; 1")
                                      .arg(server_.url("/images/lumeo/lumeo.png").toString());
    evaluate(window_->topView(), insecureImage);
    QTRY_VERIFY_WITH_TIMEOUT(sameImage(sslButton->icon(), ":/images/ssl_status_partial"), Timeout);
    QCOMPARE(sslButton->toolTip(), QStringLiteral("Secure connection with insecure content"));

    // An application view of the same server: the toolbar shows the padlock,
    // which opens the same dialog.
    window_->navigateTo(tls.page("app"), QStringLiteral("app1"), QStringLiteral("Secure app"));
    QVERIFY(waitLoaded(window_->view(QStringLiteral("app1")), tls.page("app")));
    auto *toolbar = window_->findChild<BrowserToolbar *>();
    QTRY_VERIFY_WITH_TIMEOUT(toolbar->findChild<QWidget *>("toolbar_padlock")->isVisible(),
                             Timeout);
    QVERIFY(!toolbar->findChild<QWidget *>("ssl_none")->isVisible());
    QVERIFY(window_->grab().save(artifactsFolder() +
                                 QStringLiteral("/browsermainwindow-application-view.png")));
    // The toolbar's request opens the same details dialog that the status-bar button opened.
    emit toolbar->certificateDetails();
    QVERIFY(details->isVisible());
    details->accept();

    // Partial in the application view: the toolbar's partial button still opens
    // the certificate of the page.
    evaluate(window_->view(QStringLiteral("app1")), insecureImage);
    auto *partial = toolbar->findChild<QWidget *>("ssl_partial");
    QTRY_VERIFY_WITH_TIMEOUT(partial->isVisible(), Timeout);
    QVERIFY(!toolbar->findChild<QWidget *>("toolbar_padlock")->isVisible());
    // A real mouse click on the partial widget, at its centre.
    QTest::mouseClick(partial, Qt::LeftButton, Qt::NoModifier, partial->rect().center());
    QVERIFY(details->isVisible());
    QCOMPARE(details->findChild<QLabel *>("website")->text(), QStringLiteral("127.0.0.1"));
    details->accept();

    // A new application view starts without an SSL state of its own: the
    // toolbar does not go on showing the previous view's, and its button has
    // no certificate to show until the new page has one.
    window_->navigateTo(tls.page("app2"), QStringLiteral("app2"), QStringLiteral("Other app"));
    // Checked right after the navigation, before the new page has any SSL state.
    QVERIFY(!partial->isVisible());
    QVERIFY(!toolbar->findChild<QWidget *>("toolbar_padlock")->isVisible());
    QVERIFY(toolbar->findChild<QWidget *>("ssl_none")->isVisible());
    emit toolbar->certificateDetails();
    QVERIFY(!details->isVisible());
}

int main(int argc, char **argv)
{
    // Runs before the `QApplication` is created, the order this `main` keeps.
    ThisApplication::prepareBrowserEngine();
    QApplication app(argc, argv);
    TestBrowserMainWindow test;
    // `qExec` runs the slots in declaration order. The request counts against the shared server
    // rely on that order.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browsermainwindow.moc"
