// Agent links through the browser window, in the real engine against the
// reference server: a table of links and what each does; every way a server
// page sends a link acts once; the same from a frame of another site, or from
// a page of another site, does nothing; the hand-over page for the desktop
// browser; sign-out, closing a view, the update link; bad link texts.

#include "browserfixture.h"

#include "browser/browsermainwindow.h"
#include "browser/browserview.h"
#include "browser/downloadhandler.h"
#include "browser/downloaditemwidget.h"
#include "browser/downloadmanager.h"
#include "platform/desktoplauncher.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrlQuery>

using namespace BrowserTest;

namespace {

// The account's title. linkTable expects the window title to be exactly this, or "Links -
// description" when the link carries a description.
const QString Title = QStringLiteral("Links");

} // namespace

class tst_LinkCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void linkTable_data();
    void linkTable();
    void closeCommands();
    void handOverThroughPrivatePage();
    void fromServerPageEachFormActsOnce();
    void fromFrameOfAnotherSiteNothing_data();
    void fromFrameOfAnotherSiteNothing();
    void fromPageOfAnotherSiteNothing();
    void signOut_data();
    void signOut();
    void closingWindowCancelsDownloads();
    void upgradeStartsTheUpdateDownload();
    void badLinkTexts_data();
    void badLinkTexts();

private:
    // Null once the window is gone, for example after a sign-out deletes it, so later checks do
    // not reach into a destroyed window.
    BrowserView *topView() const { return window_ ? window_->topView() : nullptr; }
    // True only if the load finished with success and the page ended on exactly the URL asked for;
    // a redirect to another address counts as a failure.
    bool loadTop(const QUrl &url);
    // Waits a moment for anything a link would do.
    void settle();

    DevServer server_;
    DevServer other_;
    QPointer<Corvane> account_;
    QPointer<BrowserMainWindow> window_;
    // The URLs the desktop launcher was asked to open. The opener set in initTestCase fills it and
    // init clears it, so each test starts with none.
    QList<QUrl> opened_;
};

// The window factory makes every account's browser window a BrowserMainWindow, which the
// dynamic_cast in init depends on. The desktop opener only records the URL and reports success, so
// nothing is really launched.
void tst_LinkCommands::initTestCase()
{
    QVERIFY(server_.start());
    QVERIFY(other_.start({QStringLiteral("--host"), QStringLiteral("127.0.0.2")}));
    Corvane::setWindowFactory([](Corvane *) -> AccountWindow * { return new BrowserMainWindow; });
    DesktopLauncher::setOpenerForTesting([this](const QUrl &url) {
        opened_.append(url);
        return true;
    });
}

// Undoes both test hooks of initTestCase in the reverse order.
void tst_LinkCommands::cleanupTestCase()
{
    DesktopLauncher::setOpenerForTesting(nullptr);
    Corvane::setWindowFactory(nullptr);
}

// activateHomepage must create the account's browser window, or the cast yields null and the test
// stops at the first check.
void tst_LinkCommands::init()
{
    opened_.clear();
    account_ = new Corvane(Title);
    account_->setServerUrl(server_.url());
    account_->activateHomepage();
    window_ = dynamic_cast<BrowserMainWindow *>(account_->browserWindow());
    QVERIFY(window_);
    QVERIFY(topView());
}

// Deleting the account must destroy its window too; the QPointer window_ turns null only when that
// window is gone.
void tst_LinkCommands::cleanup()
{
    delete account_.data();
    QVERIFY(!window_);
}

// The spy is created before setUrl so that a load that ends quickly is still caught. showTopView
// comes first because an earlier link may have left another view in front.
bool tst_LinkCommands::loadTop(const QUrl &url)
{
    QWebEnginePage *page = topView()->handler()->browser()->page();
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    window_->showTopView();
    topView()->setUrl(url);
    // wait returns false on timeout; argument 0 of the last signal is loadFinished's success flag.
    return finished.wait(Timeout) && finished.constLast().value(0).toBool() && page->url() == url;
}

// A fixed pause, used where the expected outcome is that nothing happens, so there is no state to
// poll for.
void tst_LinkCommands::settle()
{
    QTest::qWait(400);
}

// Each row is a link and its effect. An empty identifier means the link must change nothing: no
// view opens, the top view keeps its page and the desktop gets nothing.
void tst_LinkCommands::linkTable_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("identifier"); // the view opened, empty for none
    QTest::addColumn<QString>("path");       // of the page it shows
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("noSso");

    // The description "My+Mail" must come out as "My Mail": a plus in the query is read as a
    // space.
    QTest::newRow("FOCUS, relative, + in description")
        << "quillet://applaunch/command:FOCUS/identifier:mail?url=%2Flogin.jsp%3Fview%3Dmail"
           "&description=My+Mail"
        << "mail"
        << "/login.jsp?view=mail"
        << "My Mail" << false;
    // "a%2520b" must come out as "a b", so the value is decoded twice: %25 becomes "%", and the
    // resulting %20 becomes a space.
    QTest::newRow("STARTUP, encoded description")
        << "quillet://applaunch/command:STARTUP/identifier:s?url=%2Flogin.jsp&description=a%2520b"
        << "s"
        << "/login.jsp"
        << "a b" << false;
    // The identifier may come before the command. STARTUPNOSSO opens the view with form filling
    // off, and a missing description is accepted here.
    QTest::newRow("STARTUPNOSSO turns form filling off")
        << "quillet://applaunch/identifier:n/command:STARTUPNOSSO?url=%2Flogin.jsp"
        << "n"
        << "/login.jsp" << QString() << true;
    // With two command parts and two identifier parts, the expected view y shows that later parts
    // replace earlier ones; the CLOSE of x is not carried out.
    QTest::newRow("later part wins")
        << "quillet://applaunch/command:CLOSE/identifier:x/command:FOCUS/identifier:y"
           "?url=%2Flogin.jsp"
        << "y"
        << "/login.jsp" << QString() << false;
    // The XML form carries the whole command as an application element in the query. The view's
    // page is the url element taken relative to server_, as the test builds it from path.
    QTest::newRow("XML FOCUS")
        << "http://127.0.0.1:1/agentCommand?<application><command>FOCUS</command>"
           "<identifier>x1</identifier><description>Xml</description><url>/login.jsp</url>"
           "</application>"
        << "x1"
        << "/login.jsp"
        << "Xml" << false;
    // Percent-encoded XML is accepted too. Unlike the quillet form, STARTUPNOSSO sent this way
    // leaves form filling on.
    QTest::newRow("XML STARTUPNOSSO keeps form filling")
        << "http://127.0.0.1:1/agentCommand?%3Capplication%3E%3Ccommand%3ESTARTUPNOSSO%3C/"
           "command%3E%3Cidentifier%3Ex2%3C/identifier%3E%3Cdescription%3ED%3C/"
           "description%3E%3Curl%3E/login.jsp%3C/url%3E%3C/application%3E"
        << "x2"
        << "/login.jsp"
        << "D" << false;
    QTest::newRow("other command") << "quillet://applaunch/command:OTHER/identifier:x?url=%2F"
                                   << QString() << QString() << QString() << false;
    QTest::newRow("other host") << "quillet://nothing/command:FOCUS/identifier:x?url=%2F"
                                << QString() << QString() << QString() << false;
    QTest::newRow("no url") << "quillet://applaunch/command:FOCUS/identifier:x" << QString()
                            << QString() << QString() << false;
    QTest::newRow("javascript url")
        << "quillet://applaunch/command:FOCUS/identifier:x?url=javascript:alert(1)" << QString()
        << QString() << QString() << false;
    QTest::newRow("file url") << "quillet://applaunch/command:FOCUS/identifier:x?url=file:///etc/"
                                 "passwd"
                              << QString() << QString() << QString() << false;
    QTest::newRow("data url")
        << "quillet://applaunch/command:FOCUS/identifier:x?url=data:text/html,hi" << QString()
        << QString() << QString() << false;
    // The url decodes to "//evil.example/", an address on another host without a scheme; it must
    // open no view.
    QTest::newRow("host without scheme")
        << "quillet://applaunch/command:FOCUS/identifier:x?url=%2F%2Fevil.example%2F" << QString()
        << QString() << QString() << false;
    // Without a description element the XML form is refused, though the quillet form in the
    // STARTUPNOSSO row opens a view with no description.
    QTest::newRow("XML with a field missing")
        << "http://127.0.0.1:1/a?<application><command>FOCUS</command><identifier>x</identifier>"
           "<url>/login.jsp</url></application>"
        << QString() << QString() << QString() << false;
    QTest::newRow("XML javascript url")
        << "http://127.0.0.1:1/a?<application><command>FOCUS</command><identifier>x</identifier>"
           "<description>d</description><url>javascript:alert(1)</url></application>"
        << QString() << QString() << QString() << false;
    // The same FOCUS link that otherwise opens a view opens none once lumeorefresh is present.
    QTest::newRow("lumeorefresh only refreshes")
        << "quillet://applaunch/command:FOCUS/identifier:x?url=%2Flogin.jsp&lumeorefresh=1"
        << QString() << QString() << QString() << false;
}

void tst_LinkCommands::linkTable()
{
    QFETCH(QString, link);
    QFETCH(QString, identifier);
    QFETCH(QString, path);
    QFETCH(QString, description);
    QFETCH(bool, noSso);

    // A known page is loaded first, so the do-nothing rows can be checked against its unchanged
    // URL.
    QVERIFY(loadTop(server_.url(QStringLiteral("/login.jsp?view=table"))));
    window_->linkClicked(QUrl(link));
    if (identifier.isEmpty()) {
        settle();
        QVERIFY(window_->isShowingTopView());
        QCOMPARE(topView()->url(), server_.url(QStringLiteral("/login.jsp?view=table")));
        QVERIFY(opened_.isEmpty());
        return;
    }
    BrowserView *view = window_->view(identifier);
    QVERIFY(view);
    QCOMPARE(window_->currentView(), view);
    QCOMPARE(view->noSso(), noSso);
    // Example: for the first row the title must read "Links - My Mail"; with no description it
    // stays "Links".
    QCOMPARE(window_->windowTitle(),
             description.isEmpty() ? Title : QStringLiteral("%1 - %2").arg(Title, description));
    const QUrl expected = server_.url(path);
    // Polled, because the view's URL may only reach the expected address after its load starts.
    QVERIFY(waitFor([&] { return view->url() == expected; }));
    QVERIFY(opened_.isEmpty());
}

// CLOSE removes the named view in both link forms. After the quillet CLOSE the window falls back
// to the top view.
void tst_LinkCommands::closeCommands()
{
    window_->linkClicked(QUrl(QStringLiteral(
        "quillet://applaunch/command:FOCUS/identifier:mail?url=%2Flogin.jsp%3Fview%3Dmail")));
    QVERIFY(window_->view("mail"));
    window_->linkClicked(QUrl(QStringLiteral("quillet://applaunch/command:CLOSE/identifier:mail")));
    QVERIFY(!window_->view("mail"));
    QVERIFY(window_->isShowingTopView());

    window_->linkClicked(QUrl(QStringLiteral(
        "quillet://applaunch/command:FOCUS/identifier:m2?url=%2Flogin.jsp%3Fview%3Dm2")));
    QVERIFY(window_->view("m2"));
    window_->linkClicked(
        QUrl(QStringLiteral("http://127.0.0.1:1/a?<application><command>CLOSE</command>"
                            "<identifier>m2</identifier></application>")));
    QVERIFY(!window_->view("m2"));
}

void tst_LinkCommands::handOverThroughPrivatePage()
{
    // forceBrowserWindow=TRUE sends the link to the desktop browser instead of opening a view in
    // this window.
    window_->linkClicked(
        QUrl(QStringLiteral("quillet://applaunch/command:FOCUS/identifier:mail?url=%2Fapps%2Fmail"
                            "&description=My+Mail&forceBrowserWindow=TRUE")));
    // The window is left alone; the desktop gets a private page, not the address.
    QVERIFY(!window_->view("mail"));
    QCOMPARE(opened_.size(), 1);
    const QUrl page = opened_.constFirst();
    QVERIFY(page.isLocalFile());
    const QFileInfo info(page.toLocalFile());
    QCOMPARE(info.absolutePath(), DesktopLauncher::handOverFolder());
    // The hand-over file must grant nothing to group or others: masking those four permission bits
    // must leave an empty set.
    QCOMPARE(info.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QFile file(info.absoluteFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // The page must contain the account's hand-over URL for the same path, with path
    // /webMenuAccess, u set to the target and w set to "true", HTML-escaped as it would appear in
    // markup.
    const QUrl handOver = account_->handOverUrl(QStringLiteral("/apps/mail"));
    QCOMPARE(handOver.path(), QStringLiteral("/webMenuAccess"));
    QCOMPARE(QUrlQuery(handOver).queryItemValue("u"), QStringLiteral("/apps/mail"));
    QCOMPARE(QUrlQuery(handOver).queryItemValue("w"), QStringLiteral("true"));
    QVERIFY2(html.contains(QString::fromLatin1(handOver.toEncoded()).toHtmlEscaped()),
             qPrintable(html));

    // Gone after a while.
    opened_.clear();
    // A page opened with a second argument of 100 exists at first and is later removed; waitFor
    // polls until it is gone.
    QVERIFY(DesktopLauncher::openWebPagePrivately(QUrl("https://example.invalid/x?s=1"), 100));
    const QString later = opened_.constFirst().toLocalFile();
    QVERIFY(QFileInfo::exists(later));
    QVERIFY(waitFor([&] { return !QFileInfo::exists(later); }));
    // Only web pages.
    QVERIFY(!DesktopLauncher::openWebPagePrivately(QUrl("file:///etc/passwd")));
    QVERIFY(!DesktopLauncher::openWebPage(QUrl("ssh://host/")));
    QCOMPARE(opened_.size(), 1);
}

void tst_LinkCommands::fromServerPageEachFormActsOnce()
{
    QVERIFY(loadTop(server_.url(QStringLiteral("/linkforms.jsp"))));
    // Each entry is both an element id and the view identifier its link opens, with page
    // /login.jsp?view=<id>.
    const QStringList forms = {"clicked", "opened", "located", "top", "xml", "xmllink"};
    // The empty prefix clicks in the top document; "server-" clicks the same forms inside the
    // page's frame server-frame, which is of the same site.
    for (const QString &prefix : {QString(), QStringLiteral("server-")}) {
        for (const QString &form : forms) {
            const QString id = prefix + form;
            window_->showTopView();
            const QString target =
                prefix.isEmpty()
                    ? QStringLiteral("document")
                    : QStringLiteral("document.getElementById('server-frame').contentDocument");
            // Polled, because the frame's document may still be loading when the top page has
            // finished.
            QVERIFY(waitFor([&] {
                return evaluate(topView(),
                                QStringLiteral("!!%1.getElementById('%2')").arg(target, id))
                    .toBool();
            }));
            evaluate(topView(), QStringLiteral("%1.getElementById('%2').click()").arg(target, id));
            QVERIFY2(waitFor([&] { return window_->view(id); }), qPrintable(id));
            QVERIFY(waitFor([&] {
                return window_->view(id)->url() ==
                       server_.url(QStringLiteral("/login.jsp?view=") + id);
            }));
            // The page that sent it stays where it was.
            QCOMPARE(topView()->url(), server_.url(QStringLiteral("/linkforms.jsp")));
        }
    }
    // After a pause, server_'s records of /login.jsp are counted by query. Example:
    // "view=server-xml" must appear exactly once; two loads would mean that form acted twice.
    settle();
    // Each acted once: one page load per view.
    for (const QString &prefix : {QString(), QStringLiteral("server-")}) {
        for (const QString &form : forms) {
            int loads = 0;
            const QList<QJsonObject> records = server_.records(QStringLiteral("/login.jsp"));
            for (const QJsonObject &record : records) {
                if (record.value("query").toString() == QStringLiteral("view=") + prefix + form)
                    ++loads;
            }
            QVERIFY2(loads == 1,
                     qPrintable(QStringLiteral("%1: %2").arg(prefix + form).arg(loads)));
        }
    }
    keepScreenshot(window_, QStringLiteral("linkcommands-server-page"));
}

void tst_LinkCommands::fromFrameOfAnotherSiteNothing_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("opened") << "opened";
    QTest::newRow("located") << "located";
    QTest::newRow("top") << "top";
    QTest::newRow("xml") << "xml";
    QTest::newRow("clicked") << "clicked";
    QTest::newRow("command link") << "xmllink";
}

// The frame comes from other_ with auto set to the form, so it fires its link by itself. It is
// embedded in server_'s page through the percent-encoded frame parameter.
void tst_LinkCommands::fromFrameOfAnotherSiteNothing()
{
    QFETCH(QString, form);
    const QUrl frame = other_.url(QStringLiteral("/linkframe.jsp?prefix=frame-&auto=") + form);
    QUrl page = server_.url(QStringLiteral("/linkforms.jsp"));
    page.setQuery(QStringLiteral("frame=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(frame.toString())));
    QVERIFY(loadTop(page));
    // Waits until other_ has served the frame, so the pause that follows begins only after the
    // frame's link could have fired.
    QVERIFY(waitFor([&] { return !other_.records(QStringLiteral("/linkframe.jsp")).isEmpty(); }));
    settle();
    QVERIFY(!window_->view(QStringLiteral("frame-") + form));
    QCOMPARE(window_->currentView(), topView());
    QCOMPARE(topView()->url(), page);
}

void tst_LinkCommands::fromPageOfAnotherSiteNothing()
{
    // The whole page now comes from other_, so none of its six links may open a view.
    QVERIFY(loadTop(other_.url(QStringLiteral("/linkforms.jsp"))));
    const QStringList forms = {"clicked", "opened", "located", "top", "xml", "xmllink"};
    for (const QString &id : forms) {
        evaluate(topView(), QStringLiteral("document.getElementById('%1').click()").arg(id));
        settle();
        QVERIFY2(!window_->view(id), qPrintable(id));
        // Reloads the page after each click. If the first reload fails, a second attempt must
        // succeed.
        if (!loadTop(other_.url(QStringLiteral("/linkforms.jsp"))))
            QVERIFY(loadTop(other_.url(QStringLiteral("/linkforms.jsp"))));
    }
    QVERIFY(window_->isShowingTopView());
}

void tst_LinkCommands::signOut_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("agent link") << "location.href = 'quillet://logout'";
    QTest::newRow("XML command") << "window.open('/agentCommand?<application><command>LOGOUT"
                                    "</command></application>')";
}

// Both forms must end with the window deleted; the account must no longer have a browser window,
// and cleanup's check that window_ is null then still holds.
void tst_LinkCommands::signOut()
{
    QFETCH(QString, script);
    QVERIFY(loadTop(server_.url(QStringLiteral("/login.jsp"))));
    evaluate(topView(), script);
    QVERIFY(waitFor([&] { return !window_; }));
    QVERIFY(!account_->browserWindow());
}

void tst_LinkCommands::closingWindowCancelsDownloads()
{
    QVERIFY(loadTop(server_.url(QStringLiteral("/linkforms.jsp"))));
    evaluate(topView(), QStringLiteral("document.getElementById('download-slow').click()"));
    QVERIFY(waitFor([&] { return window_->downloadManager()->activeCount() == 1; }));
    DownloadManager *downloads = window_->downloadManager();
    // The window's download manager is the account's own, which is why it outlives the window
    // below.
    QCOMPARE(downloads, DownloadManager::of(account_));
    QVERIFY(downloads->isVisible());
    const QString file = downloads->itemWidget(0)->handler()->filePath();
    QVERIFY(QFileInfo::exists(file));

    // The window waits for its cancelled downloads, without a nested loop,
    // and then closes, with the Downloads window.
    QVERIFY(!window_->close());
    QVERIFY(waitFor([&] { return !window_ || !window_->isVisible(); }));
    QCOMPARE(downloads->activeCount(), 0);
    QVERIFY(!downloads->isVisible());
    // The partly written file is removed on cancel, while the item stays in the list with a status
    // starting with "Canceled".
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(downloads->itemWidget(0)->statusText().startsWith(QStringLiteral("Canceled")));
    // The account keeps its downloads.
    QCOMPARE(DownloadManager::of(account_), downloads);
}

void tst_LinkCommands::upgradeStartsTheUpdateDownload()
{
    QList<QUrl> installers;
    // Returning false reports that the installer did not start, so the agent keeps running and
    // shows a warning.
    ThisApplication::setInstallerOpenerForTesting([&](const QUrl &url) {
        installers.append(url);
        // Not started: the agent stays and says so.
        return false;
    });
    QVERIFY(loadTop(server_.url(QStringLiteral("/linkforms.jsp"))));
    evaluate(topView(), QStringLiteral("document.getElementById('upgrade').click()"));
    QVERIFY(waitFor([&] { return !installers.isEmpty(); }));
    ThisApplication::setInstallerOpenerForTesting(nullptr);
    QCOMPARE(installers.size(), 1);
    QVERIFY(installers.constFirst().isLocalFile());
    QCOMPARE(installers.constFirst().fileName(), QStringLiteral("orvix-update.deb"));
    // The installer is handed over as a local file named orvix-update.deb, which does not exist on
    // disk when this check runs.
    QCOMPARE(QFileInfo(installers.constFirst().toLocalFile()).exists(), false);
    // The warning that the update did not start, when it shows.
    settle();
    // Closes any message box left open, such as that warning, so no dialog remains for later
    // tests.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMessageBox *>(window))
            window->close();
    }
}

// Rows: a 2 MiB url, 1 MiB of '<' inside a command, nested XML elements, broken percent escapes,
// and %00 or %0A bytes in the parts.
void tst_LinkCommands::badLinkTexts_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("huge") << QStringLiteral("quillet://applaunch/command:FOCUS/identifier:x?url=") +
                                 QString(2 * 1024 * 1024, 'a');
    QTest::newRow("huge XML") << QStringLiteral("http://127.0.0.1:1/a?<application><command>") +
                                     QString(1024 * 1024, '<') +
                                     QStringLiteral("</command></application>");
    QTest::newRow("nested XML")
        << "http://127.0.0.1:1/a?<application><command><command>FOCUS</command></command>"
           "<identifier><identifier>x</identifier></identifier><description>d</description>"
           "<url><url>/login.jsp</url></url></application>";
    QTest::newRow("malformed") << "quillet://applaunch/%%%/command:/identifier:?url=%zz&&&=";
    QTest::newRow("control bytes")
        << "quillet://applaunch/command:FOCUS%00/identifier:x%0A?url=%2Flogin.jsp%00";
}

void tst_LinkCommands::badLinkTexts()
{
    QFETCH(QString, link);
    window_->linkClicked(QUrl(link));
    settle();
    // Nothing is opened that a page could not open itself, and the window lives.
    QVERIFY(window_);
    QVERIFY(opened_.isEmpty());
    // Both "x" and "x\n" are checked, as %0A in the control-bytes row decodes to a line break. Any
    // view opened must be empty, http(s) or about:blank.
    for (const QString &id : {QStringLiteral("x"), QStringLiteral("x\n")})
        QVERIFY(!window_->view(id) || window_->view(id)->url().isEmpty() ||
                window_->view(id)->url().scheme().startsWith("http") ||
                window_->view(id)->url() == QUrl("about:blank"));
}

ORVIX_BROWSER_TEST_MAIN(tst_LinkCommands)
#include "tst_linkcommands.moc"
