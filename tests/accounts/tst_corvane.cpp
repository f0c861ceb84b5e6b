// An account session driven against the reference server (and, for the broken
// servers, against small local stand-ins): sign-in, keep-alive, sign-out, pages,
// menu items, script substitution and what is saved.
#include "accounts/accountwindow.h"
#include "accounts/configuredhost.h"
#include "accounts/corvane.h"
#include "accounts/corvanefolderitem.h"
#include "accounts/corvanelinkitem.h"
#include "accounts/securesettings.h"
#include "platform/desktoplauncher.h"
#include "platform/uistrings.h"
#include "support/devserverprocess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWidget>
#include <QtTest>

#include <functional>

namespace {

// Upper bound, in milliseconds, for each wait on the session or a server; a passing wait returns
// as soon as its condition holds.
const int Timeout = 15000;
// Both servers strip this prefix, so requests are compared by bare name: "/tqCloudAgent/do/ping"
// becomes "ping".
const QString AgentPrefix = QStringLiteral("/tqCloudAgent/do/");

// The browser window as the session sees it: records what it is asked to do and
// reports its closing like the real window.
class TestWindow : public QWidget, public AccountWindow
{
public:
    // One navigateTo call; the three flags and the final string are not recorded.
    struct Navigation
    {
        QUrl url;
        QString identifier;
        QString description;
    };

    // Every window the factory in init made, in creation order. QPointer turns a window that was
    // deleted later, for example on sign-out, into null instead of a dangling pointer.
    static QList<QPointer<TestWindow>> &created()
    {
        static QList<QPointer<TestWindow>> windows;
        return windows;
    }

    QWidget *widget() override { return this; }
    void initialize(Corvane *account) override { account_ = account; }
    void setPendingUsername(const QString &username) override { pendingUsername_ = username; }
    // Only records the request; nothing is loaded, so tests inspect navigations_ to see where the
    // account sent its window.
    void navigateTo(const QUrl &url, const QString &identifier, const QString &description, bool,
                    bool, bool, const QString &) override
    {
        navigations_.append({url, identifier, description});
    }
    // true means the server's own page is showing; keepAliveFollowsActivity sets false to stand
    // for an application view.
    bool isShowingTopView() const override { return topView_; }

    QPointer<Corvane> account_;
    QString pendingUsername_;
    QList<Navigation> navigations_;
    bool topView_ = true;

protected:
    // Reports the close to the account as the real window does; closingWindowSignsOut depends on
    // this call to start the sign-out.
    void closeEvent(QCloseEvent *event) override
    {
        if (account_)
            account_->browserWindowClosed();
        event->accept();
    }
};

// Receives what the session hands to the desktop's web browser.
class DesktopBrowser : public QObject
{
    Q_OBJECT

public:
    // Filled by openUrl because initTestCase makes this object the handler for http, https and
    // file URLs, so QDesktopServices never starts a real browser.
    QList<QUrl> opened_;

public slots:
    void openUrl(const QUrl &url) { opened_.append(url); }
};

// corvane-devserver with the session fixture, recording every request.
class DevServer
{
public:
    // The fixture is found through ORVIX_SOURCE_DIR; the server appends each request it receives
    // to recordPath as one JSON object per line.
    bool start(const QString &recordPath)
    {
        recordPath_ = recordPath;
        const QString fixture =
            qEnvironmentVariable("ORVIX_SOURCE_DIR") + "/tests/accounts/data/corvane-session.json";
        return process_.start(fixture, {"--record", recordPath_});
    }

    QString errorString() const { return process_.errorString(); }
    void stop() { process_.stop(); }
    QUrl url() const { return process_.url(); }

    // Reads the whole record file again on every call and keeps only agent requests; a missing
    // file yields an empty list.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> result;
        QFile file(recordPath_);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        while (!file.atEnd()) {
            const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
            if (record.value("path").toString().startsWith(AgentPrefix))
                result.append(record);
        }
        return result;
    }

    // The agent requests received so far, by name, in order.
    QStringList requests() const
    {
        QStringList names;
        const QList<QJsonObject> all = records();
        for (const QJsonObject &record : all)
            names << record.value("path").toString().mid(AgentPrefix.size());
        return names;
    }

    // Counts exact names only, so "getMenu" does not count "getMenuItems".
    int count(const QString &name) const { return requests().count(name); }

    // Sends a command to the server's control path, for example "expire-sessions". Returns true
    // only if the reply finished within Timeout without a network error. A separate
    // QNetworkAccessManager leaves the account's connections untouched.
    bool control(const QString &pathAndQuery)
    {
        QNetworkAccessManager net;
        QNetworkReply *reply =
            net.post(QNetworkRequest(process_.url("/devserver/" + pathAndQuery)), QByteArray());
        // The spy is attached before the event loop runs again, so the finished signal, which
        // arrives from the event loop, cannot be missed.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        const bool ok = finished.wait(Timeout) && reply->error() == QNetworkReply::NoError;
        delete reply;
        return ok;
    }

private:
    DevServerProcess process_;
    QString recordPath_;
};

// A local server that misbehaves on purpose, or answers agent requests from a
// table of canned answers.
class FakeServer : public QObject
{
    Q_OBJECT

public:
    enum Mode
    {
        // Answers by name from routes_; names without a route get fallback_.
        Answer,  // the routes below, the fallback answer for anything else
        Garbage, // bytes that are not HTTP, then the connection closes
        Silent,  // reads the request and never answers
    };

    // Answers each connection on its own; listen() must still be called before url() holds a port.
    explicit FakeServer(Mode mode) : mode_(mode)
    {
        connect(&server_, &QTcpServer::newConnection, this, &FakeServer::accept);
    }

    // Listens on any free local port; false if the socket could not be bound.
    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()));
    }
    // A second route for the same name replaces the first.
    void route(const QString &name, int status, const QByteArray &body)
    {
        routes_.insert(name, {status, body});
    }
    void setFallback(int status, const QByteArray &body) { fallback_ = {status, body}; }
    QStringList requests() const { return requests_; }
    // Requests of that name are taken and answered only by release().
    void hold(const QString &name) { held_.insert(name); }
    // held_ is cleared first, so nothing is held any more. waiting_ is copied and emptied before
    // answering, so the list cannot change while it is being walked. Sockets that are gone by then
    // are null through QPointer and are skipped.
    void release()
    {
        held_.clear();
        const auto waiting = waiting_;
        waiting_.clear();
        for (const auto &request : waiting) {
            if (request.first)
                answer(request.first, request.second);
        }
    }

private:
    void accept()
    {
        // Sockets from nextPendingConnection are children of the QTcpServer and go when it is
        // destroyed.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    // Collects bytes for each socket until the header and the body announced by Content-Length
    // have both arrived. Example: the blank line at offset 100 and Content-Length 20 mean 124
    // bytes are needed. Then it records the request name and answers.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        int contentLength = 0;
        for (const QByteArray &line : lines) {
            // Header names compare in lower case; a header without Content-Length counts as an
            // empty body.
            if (line.toLower().startsWith("content-length:"))
                contentLength = line.mid(15).trimmed().toInt();
        }
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        // The request line reads like "POST /tqCloudAgent/do/ping HTTP/1.1", so its second field
        // is the path.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QString path = QString::fromLatin1(requestLine.value(1));
        // Drops the query: "/x?a=1" becomes "/x", so routes match by path alone.
        path = path.left(path.indexOf(QLatin1Char('?')) < 0 ? path.size()
                                                            : path.indexOf(QLatin1Char('?')));
        requests_ << (path.startsWith(AgentPrefix) ? path.mid(AgentPrefix.size()) : path);
        // Each answer closes the connection, so a connection carries one request and its buffer
        // can be emptied here.
        buffer.clear();

        // A silent server has recorded the request but never writes, so the client has to give up
        // through its own timeout.
        if (mode_ == Silent)
            return;
        // A held request waits with its socket in waiting_ until release().
        if (held_.contains(requests_.last())) {
            waiting_.append({QPointer<QTcpSocket>(socket), requests_.last()});
            return;
        }
        answer(socket, requests_.last());
    }

    void answer(QTcpSocket *socket, const QString &name)
    {
        if (mode_ == Garbage) {
            // A fixed 36-byte sequence that is not an HTTP status line, so the client's HTTP
            // parser fails.
            socket->write("\x16\x03\x01 certainly not an answer\r\n\r\n\x00\xff", 36);
        } else {
            // The status and body from the route, or the fallback when the name has no route;
            // Content-Length is the body's size in bytes.
            const QPair<int, QByteArray> answer = routes_.value(name, fallback_);
            socket->write(QStringLiteral("HTTP/1.1 %1 Canned\r\nContent-Type: text/xml\r\n"
                                         "Content-Length: %2\r\nConnection: close\r\n\r\n")
                              .arg(answer.first)
                              .arg(answer.second.size())
                              .toLatin1());
            socket->write(answer.second);
        }
        // Closing after each answer is what "Connection: close" promises, and read() relies on it
        // to handle one request per connection.
        socket->disconnectFromHost();
    }

    Mode mode_;
    QTcpServer server_;
    QMap<QString, QPair<int, QByteArray>> routes_;
    // Unrouted requests get 404 with a small XML body unless setFallback changes it.
    QPair<int, QByteArray> fallback_{404, QByteArray("<corvane/>")};
    QStringList requests_;
    // The entries stay after a request; the key is the socket pointer.
    QHash<QTcpSocket *, QByteArray> buffers_;
    QSet<QString> held_;
    QList<QPair<QPointer<QTcpSocket>, QString>> waiting_;
};

// Depth-first, in menu order, returning the first match. Folders are searched but never matched by
// their own name. A matching item that is not a CorvaneLinkItem yields null through qobject_cast.
CorvaneLinkItem *linkNamed(const CorvaneFolderItem *folder, const QString &name)
{
    const QList<CorvaneItem *> items = folder->items();
    for (CorvaneItem *item : items) {
        if (item->isFolder()) {
            if (CorvaneLinkItem *found = linkNamed(static_cast<CorvaneFolderItem *>(item), name))
                return found;
        } else if (item->name() == name) {
            return qobject_cast<CorvaneLinkItem *>(item);
        }
    }
    return nullptr;
}

// The first visible top-level QMessageBox, or null. failedSignIn uses it to tell whether the
// account showed a dialog; cleanup closes it so the next test starts without one.
QMessageBox *visibleMessageBox()
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Found by object name among the account's children; null if the account has no child by that
// name.
QTimer *keepAliveTimer(Corvane *account)
{
    return account->findChild<QTimer *>(QStringLiteral("keepAliveTimer"));
}

} // namespace

class tst_Corvane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signIn_data();
    void signIn();
    void storedSession_data();
    void storedSession();
    void configuredHostAccount();
    void signInAgainAfterOutage();
    void keepAliveFollowsActivity();
    void keepAliveInvalidSignsOut();
    void serverGoneWhileSignedIn();
    void withoutCredentialsOpensHomePage();
    void withoutWindowFactory();
    void failedSignIn_data();
    void failedSignIn();
    void needsCompletion();
    void signOut();
    void closingWindowSignsOut();
    void checkNavigatedUrl();
    void webviewAuthenticate_data();
    void webviewAuthenticate();
    void nonAsciiCredentials_data();
    void nonAsciiCredentials();
    void bringToFront_data();
    void bringToFront();
    void windowRecordValue_data();
    void windowRecordValue();
    void guestProducesNewAccount();
    void activate_data();
    void activate();
    void substituteVariables_data();
    void substituteVariables();
    void substitutionFallsBackAndCookieNameDefaults();
    void cookieNameAwaitedWithoutNestedLoop_data();
    void cookieNameAwaitedWithoutNestedLoop();
    void saveSettings_data();
    void saveSettings();
    void removeDestroysStore();
    void badServer_data();
    void badServer();

private:
    Corvane *newAccount(const QString &title = QStringLiteral("Demo"));
    // A fresh account signed in with the given credentials, or nullptr.
    Corvane *signedIn(const QString &user = QStringLiteral("demo"),
                      const QString &password = QStringLiteral("demo pass"));
    TestWindow *lastWindow() const;

    // Holds one request record file per test.
    QTemporaryDir dir_;
    DevServer *server_ = nullptr;
    // Parent of every account a test makes, so cleanup deletes them all by deleting it.
    QObject *holder_ = nullptr;
    DesktopBrowser desktop_;
    // Numbers the record files, so each test reads only the requests made during that test.
    int recordCount_ = 0;
};

// The organisation and application names decide where QSettings writes; the application name is
// also the message box title that failedSignIn checks.
void tst_Corvane::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Orvix"));
    UiStrings::init();
    QVERIFY2(QFile::exists(qEnvironmentVariable("ORVIX_DEVSERVER")),
             "ORVIX_DEVSERVER does not name the built corvane-devserver");
    QVERIFY(dir_.isValid());
    // From here on, QDesktopServices::openUrl for these schemes only records the URL in desktop_.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop_, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop_, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop_, "openUrl");
}

void tst_Corvane::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void tst_Corvane::init()
{
    // Resets the test timings before every test, because some tests set their own.
    Corvane::setTimingForTesting(0, 0, 0);
    // Every window an account asks for is a TestWindow, and it is recorded in created() for
    // lastWindow and the checks.
    Corvane::setWindowFactory([](Corvane *) {
        auto *window = new TestWindow;
        TestWindow::created().append(window);
        return window;
    });
    TestWindow::created().clear();
    desktop_.opened_.clear();
    holder_ = new QObject;
    server_ = new DevServer;
    // A fresh server per test, recording into its own file requests-N.jsonl.
    QVERIFY2(server_->start(dir_.filePath(QStringLiteral("requests-%1.jsonl").arg(++recordCount_))),
             qPrintable(server_->errorString()));
}

void tst_Corvane::cleanup()
{
    // Deleting the holder deletes every account of the test before its server goes.
    delete holder_;
    holder_ = nullptr;
    delete server_;
    server_ = nullptr;
    if (QMessageBox *box = visibleMessageBox())
        box->close();
    // Runs pending deleteLater calls, so windows and accounts removed by this test are gone before
    // the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Corvane *tst_Corvane::newAccount(const QString &title)
{
    auto *account = new Corvane(title, QString(), holder_);
    account->setServerUrl(server_->url());
    return account;
}

// Waits for authentication, then for both the menu and the forms to arrive. Returns null on
// timeout, which the callers turn into a failure with QVERIFY.
Corvane *tst_Corvane::signedIn(const QString &user, const QString &password)
{
    Corvane *account = newAccount();
    account->setUserName(user);
    account->setPassword(SecureBytes::fromUtf8(password));
    account->loginWithStoredCredentials();
    if (!QTest::qWaitFor([account] { return account->isAuthenticated(); }, Timeout))
        return nullptr;
    // The sign-in is complete once the menu and the forms have arrived.
    if (!QTest::qWaitFor(
            [account] {
                return !account->ssoForms().isEmpty() && !account->rootFolder()->items().isEmpty();
            },
            Timeout))
        return nullptr;
    return account;
}

TestWindow *tst_Corvane::lastWindow() const
{
    // Null when no window was made or the last one has been deleted.
    return TestWindow::created().isEmpty() ? nullptr : TestWindow::created().last().data();
}

void tst_Corvane::signIn_data()
{
    // The two flags decide whether a window opens after sign-in; the first row opens none.
    QTest::addColumn<bool>("launchHomePage");
    QTest::addColumn<bool>("openAfterLogin");

    QTest::newRow("no page opened") << false << false;
    QTest::newRow("open after login") << false << true;
    QTest::newRow("launch home page") << true << false;
}

void tst_Corvane::signIn()
{
    QFETCH(bool, launchHomePage);
    QFETCH(bool, openAfterLogin);

    Corvane *account = newAccount();
    account->flags()->setLaunchHomePage(launchHomePage);
    account->setOpenAfterLogin(openAfterLogin);
    account->setUserName(QStringLiteral("demo"));
    account->setPassword(SecureBytes::fromUtf8(QStringLiteral("demo pass")));
    QSignalSpy available(account, &Corvane::availabilityChanged);
    QSignalSpy complete(account, &Corvane::loginComplete);
    QSignalSpy cookie(account, &Corvane::sessionCookieReady);
    QSignalSpy menu(account, &Corvane::getMenuComplete);
    QSignalSpy forms(account, &Corvane::getSsoFormsComplete);
    QSignalSpy saveUsername(account, &Corvane::saveUsername);
    QSignalSpy items(account, &Corvane::currentItemsChanged);

    // Never probed: ping, then the login attributes, then authenticate.
    account->loginWithStoredCredentials();
    // loginComplete carries the account, whether the sign-in succeeded, and the user name.
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QCOMPARE(complete.at(0).at(0).value<Corvane *>(), account);
    QCOMPARE(complete.at(0).at(1).toBool(), true);
    QCOMPARE(complete.at(0).at(2).toString(), QStringLiteral("demo"));
    QVERIFY(account->isAvailable());
    QVERIFY(account->isAuthenticated());
    QVERIFY(account->signedInMark());
    QVERIFY(!account->sessionId().isEmpty());
    QCOMPARE(available.count(), 1);
    QVERIFY(!saveUsername.isEmpty());
    QCOMPARE(saveUsername.last().at(0).toString(), QStringLiteral("demo"));

    const QStringList requests = server_->requests();
    // The record at index 2 is therefore the authenticate request.
    QCOMPARE(requests.mid(0, 3), (QStringList{"ping", "getLoginAttributes", "authenticate"}));
    QCOMPARE(requests.count("authenticate"), 1);
    const QJsonObject authenticate = server_->records().at(2);
    QCOMPARE(authenticate.value("method").toString(), QStringLiteral("POST"));
    QVERIFY(authenticate.value("body").toString().contains("cn=demo"));
    // The field name [password] is percent-encoded and the space becomes %20.
    QVERIFY(authenticate.value("body").toString().contains("%5Bpassword%5D=demo%20pass"));

    // Signed in: menu, forms and the session cookie follow; the keep-alive runs.
    QTRY_COMPARE_WITH_TIMEOUT(menu.count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(forms.count(), 1, Timeout);
    QVERIFY(linkNamed(account->rootFolder(), QStringLiteral("Mail")));
    // One announcement of the new menu.
    QCOMPARE(items.count(), 1);
    // The fixture provides two forms and the cookie name OrvixTestSession.
    QCOMPARE(account->ssoForms().size(), 2);
    QCOMPARE(account->sessionCookieName(), QStringLiteral("OrvixTestSession"));
    QCOMPARE(cookie.count(), 1);
    QCOMPARE(cookie.at(0).at(0).toString(), QStringLiteral("OrvixTestSession"));
    QCOMPARE(cookie.at(0).at(1).toString(), account->sessionId());
    QVERIFY(server_->requests().contains("getSessionCookieName"));
    QVERIFY(keepAliveTimer(account) && keepAliveTimer(account)->isActive());

    // Either flag opens exactly one window, on the server's root with no item identifier.
    if (launchHomePage || openAfterLogin) {
        QCOMPARE(TestWindow::created().size(), 1);
        TestWindow *window = lastWindow();
        QCOMPARE(window->account_.data(), account);
        QVERIFY(window->isVisible());
        QCOMPARE(window->navigations_.size(), 1);
        QCOMPARE(window->navigations_.at(0).url, server_->url());
        QVERIFY(window->navigations_.at(0).identifier.isEmpty());
    } else {
        QVERIFY(TestWindow::created().isEmpty());
    }
}

void tst_Corvane::storedSession_data()
{
    // The second row makes the server refuse the restored session id.
    QTest::addColumn<bool>("expire");
    QTest::newRow("stored session still valid") << false;
    QTest::newRow("stored session refused by the server") << true;
}

void tst_Corvane::storedSession()
{
    QFETCH(bool, expire);

    Corvane *first = signedIn();
    QVERIFY(first);
    first->flags()->setSaveCredentials(true);
    const QString oldSession = first->sessionId();
    const QString id = first->saveSettings();
    // The store is written here, so fromSecureStore below reads what saveSettings prepared.
    delete first; // the store is written when its owner goes

    if (expire)
        QVERIFY(server_->control(QStringLiteral("expire-sessions")));

    Corvane *account = Corvane::fromSecureStore(id, holder_);
    QVERIFY(account);
    QCOMPARE(account->sessionId(), oldSession);
    QSignalSpy complete(account, &Corvane::loginComplete);
    // Only requests made by the login below are examined.
    const int before = server_->records().size();

    account->login();
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QCOMPARE(complete.at(0).at(1).toBool(), true);
    QVERIFY(account->isAuthenticated());

    const QList<QJsonObject> records = server_->records().mid(before);
    QStringList names;
    for (const QJsonObject &record : records)
        names << record.value("path").toString().mid(AgentPrefix.size());
    const int check = names.indexOf("isAuthenticated");
    QVERIFY(check >= 0);
    // The restored id is sent in the cvsid header of isAuthenticated, before any authenticate.
    QCOMPARE(records.at(check).value("headers").toObject().value("cvsid").toString(), oldSession);
    if (expire) {
        // The stale id is dropped and the stored credentials sign in afresh.
        QCOMPARE(names.indexOf("authenticate"), check + 1);
        QVERIFY(account->sessionId() != oldSession);
        QVERIFY(!account->sessionId().isEmpty());
    } else {
        QVERIFY(!names.contains("authenticate"));
        QCOMPARE(account->sessionId(), oldSession);
    }
}

void tst_Corvane::configuredHostAccount()
{
    // A host entry with the same server and credentials as the fixture user.
    ConfiguredHost host(server_->url().toString(), QStringLiteral("demo"),
                        SecureBytes::fromUtf8(QStringLiteral("demo pass")), true);
    Corvane *account = Corvane::fromConfiguredHost(QStringLiteral("Configured"), &host, holder_);
    QVERIFY(account);
    // The account probes its server on its own.
    QTRY_VERIFY_WITH_TIMEOUT(account->isAvailable(), Timeout);
    QCOMPARE(account->title(), QStringLiteral("Configured"));
    // 36 characters is a UUID without braces: 32 hex digits and 4 hyphens.
    QCOMPARE(account->id().size(), 36);
    QVERIFY(account->flags()->autoConnect());
    QVERIFY(!account->flags()->launchHomePage());
    QVERIFY(!account->flags()->saveCredentials());
    QCOMPARE(account->userName(), QStringLiteral("demo"));
    // Credentials are empty until the first sign-in fills them from the configured host.
    QVERIFY(account->credentials().isEmpty());

    account->loginWithStoredCredentials();
    QTRY_VERIFY_WITH_TIMEOUT(account->isAuthenticated(), Timeout);
    QCOMPARE(account->credentials().value("cn").toUtf8String(), QStringLiteral("demo"));
    QCOMPARE(account->credentials().value("[password]").toUtf8String(),
             QStringLiteral("demo pass"));
    // The sign-in reuses the account's own probe instead of pinging again.
    QCOMPARE(server_->count("ping"), 1);
}

void tst_Corvane::signInAgainAfterOutage()
{
    Corvane *account = signedIn();
    QVERIFY(account);
    // Marking the account unavailable also drops the session and empties the menu, as the next two
    // checks show.
    account->setIsAvailable(false);
    QVERIFY(!account->isAuthenticated());
    QVERIFY(account->rootFolder()->items().isEmpty());
    QSignalSpy complete(account, &Corvane::loginComplete);

    // The login attributes are known this time: the login goes on right after
    // the probe, while the attributes are fetched again. One sign-in results.
    account->login();
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QVERIFY(account->isAuthenticated());
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("getLoginAttributes"), 2, Timeout);
    // Gives a late second sign-in time to happen: the authenticate count must stay at 2, one from
    // signedIn and one from this login.
    QTest::qWait(200);
    QCOMPARE(server_->count("authenticate"), 2);
    QCOMPARE(complete.count(), 1);
}

void tst_Corvane::keepAliveFollowsActivity()
{
    // A keep-alive interval of 100 ms, which the timer's interval confirms below.
    Corvane::setTimingForTesting(100, 0, 0);
    Corvane *account = signedIn();
    QVERIFY(account);
    QTimer *timer = keepAliveTimer(account);
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 100);
    QSignalSpy ticks(timer, &QTimer::timeout);
    const int menus = server_->count("getMenu");
    const int forms = server_->count("getQuilletForms");

    // Idle without a window: nothing can use the session, so after one tick
    // the timer rests; a window starts it again.
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), Timeout);
    QCOMPARE(ticks.count(), 1);
    // Three intervals with no further tick show that the timer has really stopped.
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 1);
    account->activateHomepage();
    TestWindow *window = lastWindow();
    QVERIFY(window);
    QVERIFY(timer->isActive());

    // Idle with the server's own page showing: the timer runs, nothing is sent.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 8, Timeout);
    QCOMPARE(server_->count("keepAlive"), 0);

    // Input in the browser: one keep-alive, and as more than six ticks have
    // passed, menu and forms are fetched again.
    account->updateKeepAliveActivity();
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("keepAlive"), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("getMenu"), menus + 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("getQuilletForms"), forms + 1, Timeout);
    // After the refresh, idle ticks send nothing: two more ticks and still one keep-alive.
    ticks.clear();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, Timeout);
    QCOMPARE(server_->count("keepAlive"), 1);

    // The next active tick comes soon after the refresh: no second refresh.
    account->updateKeepAliveActivity();
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("keepAlive"), 2, Timeout);
    QCOMPARE(server_->count("getMenu"), menus + 1);

    // An application view showing counts as use on every tick.
    window->topView_ = false;
    // Each tick now sends a keep-alive: two so far, then three more.
    QTRY_VERIFY_WITH_TIMEOUT(server_->count("keepAlive") >= 5, Timeout);
    QVERIFY(account->isAuthenticated());

    // Signed out, the timer stops and activity is no longer noted.
    account->setIsAuthenticated(false);
    QVERIFY(!timer->isActive());
}

void tst_Corvane::keepAliveInvalidSignsOut()
{
    Corvane *account = signedIn();
    QVERIFY(account);
    QSignalSpy authentication(account, &Corvane::authenticationChanged);
    QSignalSpy availability(account, &Corvane::availabilityChanged);
    // From here on, the server refuses every session issued so far.
    QVERIFY(server_->control(QStringLiteral("expire-sessions")));

    account->keepAlive();
    // The refused keep-alive signs the account out but leaves it available: authentication changes
    // once and availability never.
    QTRY_VERIFY_WITH_TIMEOUT(!account->isAuthenticated(), Timeout);
    QVERIFY(account->isAvailable());
    QCOMPARE(authentication.count(), 1);
    QCOMPARE(availability.count(), 0);
    QVERIFY(account->sessionId().isEmpty());
    QVERIFY(account->rootFolder()->items().isEmpty());
    QVERIFY(account->ssoForms().isEmpty());
    QVERIFY(!keepAliveTimer(account)->isActive());
}

void tst_Corvane::serverGoneWhileSignedIn()
{
    Corvane *account = signedIn();
    QVERIFY(account);
    // Idle connections would keep the server waiting for them before it exits.
    account->networkAccessManager()->clearConnectionCache();
    // The server exits, so the keep-alive below fails to connect.
    server_->stop();

    account->keepAlive();
    QTRY_VERIFY_WITH_TIMEOUT(!account->isAvailable(), Timeout);
    QVERIFY(!account->isAuthenticated());
    QVERIFY(account->sessionId().isEmpty());
    QVERIFY(account->rootFolder()->items().isEmpty());
    QVERIFY(!keepAliveTimer(account)->isActive());

    // Asking for a login now only probes again; nothing loops.
    QSignalSpy probed(account, &Corvane::checkAvailabilityComplete);
    account->login();
    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, Timeout);
    // A 200 ms wait shows that the failed probe is not repeated by itself.
    QTest::qWait(200);
    QCOMPARE(probed.count(), 1);
    QVERIFY(!account->isAvailable());
}

void tst_Corvane::withoutCredentialsOpensHomePage()
{
    Corvane *account = newAccount();
    QSignalSpy complete(account, &Corvane::loginComplete);
    // Without credentials the login stops after the login attributes and shows the server's own
    // sign-in page.
    account->login();
    QTRY_COMPARE_WITH_TIMEOUT(TestWindow::created().size(), 1, Timeout);
    TestWindow *window = lastWindow();
    QCOMPARE(window->navigations_.size(), 1);
    QCOMPARE(window->navigations_.at(0).url, server_->url());
    QVERIFY(window->pendingUsername_.isEmpty());
    QVERIFY(window->isVisible());
    QVERIFY(account->isAvailable());
    QVERIFY(!account->isAuthenticated());
    // Exactly two requests: no authenticate is attempted, and loginComplete never fires.
    QCOMPARE(server_->requests(), (QStringList{"ping", "getLoginAttributes"}));
    QCOMPARE(complete.count(), 0);

    // With the window open, the same request reuses it.
    account->login();
    QCOMPARE(TestWindow::created().size(), 1);
    QCOMPARE(window->navigations_.size(), 2);
    QCOMPARE(account->browserWindow(), static_cast<AccountWindow *>(window));

    // The user name reaches a new window only.
    account->closeBrowser();
    account->activateHomepage(QStringLiteral("someone"));
    QCOMPARE(TestWindow::created().size(), 2);
    QCOMPARE(lastWindow()->pendingUsername_, QStringLiteral("someone"));
}

void tst_Corvane::withoutWindowFactory()
{
    Corvane::setWindowFactory(nullptr);
    Corvane *account = newAccount();
    // The critical message must match word for word; QtTest fails if an ignored message is never
    // printed.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Corvane::createBrowser browser_ is NULL and could not be created.");
    account->activateHomepage();
    QVERIFY(!account->browserWindow());
    // The other window operations have nothing to act on and do nothing.
    account->bringToFront();
    account->closeBrowser();
    QVERIFY(!account->browserWindow());
}

void tst_Corvane::failedSignIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("expectedPage");
    QTest::addColumn<QString>("expectedPendingUsername");

    // Each row gives the expected last page relative to the server, and the user name handed to
    // the window.
    QTest::newRow("wrong password from stored credentials") << "demo"
                                                            << "wrong" << false << "/"
                                                            << "";
    // The fixture sends the unverified user to unverified.jsp with its name in the query, and the
    // window receives the name for its sign-in form.
    QTest::newRow("unverified e-mail") << "pending"
                                       << "pending" << false << "/unverified.jsp?cn=pending"
                                       << "pending";
    QTest::newRow("wrong password typed in the browser") << "demo"
                                                         << "wrong" << true << "/"
                                                         << "demo";
}

void tst_Corvane::failedSignIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, interactive);
    QFETCH(QString, expectedPage);
    QFETCH(QString, expectedPendingUsername);

    Corvane *account = newAccount();
    QSignalSpy complete(account, &Corvane::loginComplete);
    QSignalSpy failed(account, &Corvane::authenticationFailed);
    if (interactive) {
        // The server's sign-in page is open in the window and reports what was typed.
        account->activateHomepage();
        // The field name arrives as the page posts it, percent-encoded.
        account->webviewAuthenticate({{"cn", user}, {"%5Bpassword%5D", password}});
    } else {
        account->setUserName(user);
        account->setPassword(SecureBytes::fromUtf8(password));
        account->loginWithStoredCredentials();
    }
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QCOMPARE(complete.at(0).at(1).toBool(), false);
    QCOMPARE(complete.at(0).at(2).toString(), user);
    QCOMPARE(failed.count(), 1);
    QVERIFY(account->isAvailable());
    QVERIFY(!account->isAuthenticated());
    QVERIFY(account->sessionId().isEmpty());

    QCOMPARE(TestWindow::created().size(), 1);
    TestWindow *window = lastWindow();
    QVERIFY(!window->navigations_.isEmpty());
    // "/" resolves to the server's root.
    QCOMPARE(window->navigations_.last().url, server_->url().resolved(QUrl(expectedPage)));
    QCOMPARE(window->pendingUsername_, expectedPendingUsername);

    QMessageBox *box = visibleMessageBox();
    // Only a sign-in typed in the browser reports its failure in a dialog; a stored-credentials
    // failure is silent.
    if (interactive) {
        QVERIFY(box);
        QCOMPARE(box->text(), UiStrings::text(QStringLiteral("loginFailed")));
        QCOMPARE(box->windowTitle(), QStringLiteral("Korvel Orvix"));
        box->close();
    } else {
        QVERIFY(!box);
    }
    // A failed sign-in is not retried.
    QCOMPARE(server_->count("authenticate"), 1);
}

void tst_Corvane::needsCompletion()
{
    Corvane *account = newAccount();
    // The fixture user whose sign-in needs its profile completed.
    account->setUserName(QStringLiteral("newbie"));
    account->setPassword(SecureBytes::fromUtf8(QStringLiteral("newbie")));
    QSignalSpy complete(account, &Corvane::loginComplete);
    account->loginWithStoredCredentials();
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QVERIFY(account->isAuthenticated());
    // loginData and finalPage are set only while the hand-over runs.
    QVERIFY(!account->loginData().isEmpty());
    QVERIFY(account->finalPage().endsWith(QStringLiteral("/completeProfile.jsp")));

    // The hand-over page takes the new session into the browser.
    QCOMPARE(TestWindow::created().size(), 1);
    const TestWindow::Navigation navigation = lastWindow()->navigations_.value(0);
    QCOMPARE(navigation.url.path(), QStringLiteral("/webMenuAccess"));
    QCOMPARE(navigation.url.host(), server_->url().host());
    QCOMPARE(navigation.url.port(), server_->url().port());
    const QUrlQuery query(navigation.url);
    QCOMPARE(query.queryItemValue("s", QUrl::FullyDecoded), account->sessionId());
    QCOMPARE(query.queryItemValue("logindata", QUrl::FullyDecoded), account->loginData());
    QVERIFY(navigation.identifier.isEmpty());

    // Reaching the final page ends the hand-over.
    account->checkNavigatedUrl(QStringLiteral("/somewhere/else"));
    QVERIFY(!account->finalPage().isEmpty());
    account->checkNavigatedUrl(account->finalPage());
    QVERIFY(account->finalPage().isEmpty());
    QVERIFY(account->loginData().isEmpty());
    QVERIFY(account->isAuthenticated());
}

void tst_Corvane::signOut()
{
    Corvane *account = signedIn();
    QVERIFY(account);
    account->activateHomepage();
    QPointer<TestWindow> window = lastWindow();
    QVERIFY(window);
    const QString session = account->sessionId();
    QSignalSpy done(account, &Corvane::logoutComplete);
    QSignalSpy closed(account, &Corvane::browserClosed);

    // The window goes at once, with one browserClosed; the window object itself is deleted later.
    account->logout();
    QVERIFY(!account->browserWindow());
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
    // logoutComplete carries false here.
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(!account->isAuthenticated());
    QVERIFY(account->isAvailable());
    QVERIFY(account->sessionId().isEmpty());
    QVERIFY(account->rootFolder()->items().isEmpty());
    QVERIFY(!keepAliveTimer(account)->isActive());

    // Without saved credentials the secret goes, the user name stays.
    QVERIFY(account->credentials().contains("cn"));
    QVERIFY(!account->credentials().contains("[password]"));

    // The window closing on the way does not send a second logout.
    QTest::qWait(100);
    QCOMPARE(server_->count("logout"), 1);
    const QList<QJsonObject> records = server_->records();
    for (const QJsonObject &record : records) {
        if (record.value("path").toString().endsWith("/logout"))
            QCOMPARE(record.value("headers").toObject().value("cvsid").toString(), session);
    }
}

void tst_Corvane::closingWindowSignsOut()
{
    // Drops values left by earlier runs, so the checks below see only what this test writes.
    QSettings().remove(QStringLiteral("Demo"));
    Corvane *account = signedIn();
    QVERIFY(account);
    account->activateHomepage();
    TestWindow *window = lastWindow();
    // The window keeps its place on the account while it closes.
    account->setDefaultSize(QSize(800, 600));
    account->setDefaultLocation(QPoint(10, 20));
    account->setDefaultMaximized(true);
    QSignalSpy closed(account, &Corvane::browserClosed);

    window->close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<Corvane *>(), account);
    QVERIFY(!account->browserWindow());
    // The window closed synchronously, but the logout runs from a queued call, so the account is
    // still signed in at this point.
    QVERIFY(account->isAuthenticated()); // the logout is queued
    QTRY_VERIFY_WITH_TIMEOUT(!account->isAuthenticated(), Timeout);
    QCOMPARE(server_->count("logout"), 1);

    QSettings settings;
    settings.beginGroup(QStringLiteral("Demo"));
    // Stored as text: width and height, x and y, separated by commas.
    QCOMPARE(settings.value("defaultSize").toString(), QStringLiteral("800,600"));
    QCOMPARE(settings.value("defaultLocation").toString(), QStringLiteral("10,20"));
    QCOMPARE(settings.value("defaultMaximized").toString(), QStringLiteral("true"));
    settings.endGroup();

    Corvane *again = Corvane::fromTitleAndUrl(QStringLiteral("Demo"), server_->url(), holder_);
    QCOMPARE(again->defaultSize(), QSize(800, 600));
    QCOMPARE(again->defaultLocation(), QPoint(10, 20));
    QVERIFY(again->defaultMaximized());

    // Entries that are not two numbers are ignored.
    settings.beginGroup(QStringLiteral("Demo"));
    settings.setValue("defaultSize", "800");
    settings.setValue("defaultLocation", "a,b");
    settings.endGroup();
    Corvane *odd = Corvane::fromTitleAndUrl(QStringLiteral("Demo"), server_->url(), holder_);
    // An invalid QSize and the origin are the results when the stored text is not two numbers.
    QCOMPARE(odd->defaultSize(), QSize(-1, -1));
    QCOMPARE(odd->defaultLocation(), QPoint(0, 0));
}

void tst_Corvane::checkNavigatedUrl()
{
    // Sets the second test timing to 50 ms; the menu and forms refresh is awaited below.
    Corvane::setTimingForTesting(0, 50, 0);
    Corvane *account = signedIn();
    QVERIFY(account);
    const int menus = server_->count("getMenu");
    const int forms = server_->count("getQuilletForms");

    // After these two paths, the menu and the forms are each fetched exactly once more.
    account->checkNavigatedUrl(QStringLiteral("/apps/desktop/page.jsp"));
    account->checkNavigatedUrl(QStringLiteral("/secure/finishlogin.jsp"));
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("getMenu"), menus + 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server_->count("getQuilletForms"), forms + 1, Timeout);
    QVERIFY(account->isAuthenticated());

    // DOLOGOUT starts a logout, which runs from a queued call.
    account->checkNavigatedUrl(QStringLiteral("/tqCloudAgent/DOLOGOUT"));
    QVERIFY(account->isAuthenticated()); // handed over as a queued call
    QTRY_VERIFY_WITH_TIMEOUT(!account->isAuthenticated(), Timeout);
    QCOMPARE(server_->count("logout"), 1);
}

void tst_Corvane::webviewAuthenticate_data()
{
    QTest::addColumn<bool>("store");
    QTest::newRow("credentials not to be kept") << false;
    QTest::newRow("credentials to be kept") << true;
}

void tst_Corvane::webviewAuthenticate()
{
    QFETCH(bool, store);

    Corvane *account = newAccount();
    // The flag starts opposite to the row, so the check below proves webviewAuthenticate sets it
    // from the presence of [StoreCredentials].
    account->flags()->setSaveCredentials(!store);
    Corvane::NameValuePairs pairs{{"cn", "demo"}, {"%5Bpassword%5D", "demo%20pass"}};
    if (store)
        pairs.append(qMakePair(QStringLiteral("[StoreCredentials]"), QStringLiteral("whatever")));

    account->webviewAuthenticate(pairs);
    QCOMPARE(account->flags()->saveCredentials(), store);
    // Values are stored decoded ("demo%20pass" becomes "demo pass"), and "%5Bpassword%5D" is
    // stored under "[password]".
    QCOMPARE(account->credentials().value("cn").toUtf8String(), QStringLiteral("demo"));
    QCOMPARE(account->credentials().value("[password]").toUtf8String(),
             QStringLiteral("demo pass"));
    QVERIFY(!account->credentials().contains("[StoreCredentials]"));

    // Signs in and opens the home page once signed in.
    QTRY_VERIFY_WITH_TIMEOUT(account->isAuthenticated(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(TestWindow::created().size(), 1, Timeout);
    QCOMPARE(lastWindow()->navigations_.value(0).url, server_->url());
    QVERIFY(!visibleMessageBox());
}

void tst_Corvane::nonAsciiCredentials_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    // The names are built from UTF-8 bytes so the source stays ASCII.
    const QString user = QString::fromUtf8("J\xc3\xbcrgen \xc3\x98lsen");
    const QString password =
        QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xe2\x9c\x93 \xf0\x9f\x94\x91");
    QTest::newRow("typed on the server's page") << "typed" << user << password;
    QTest::newRow("given to the account") << "given" << user << password;
    // What earlier builds stored: the Latin-1 bytes of the credentials.
    QTest::newRow("stored as Latin-1 bytes") << "latin1" << QString::fromUtf8("Zo\xc3\xab")
                                             << QString::fromUtf8("caf\xc3\xa9 cr\xc3\xa8me");
}

void tst_Corvane::nonAsciiCredentials()
{
    QFETCH(QString, source);
    QFETCH(QString, user);
    QFETCH(QString, password);

    // The authenticate body carries every byte of the UTF-8, percent-encoded.
    const QString userField = "cn=" + QString::fromLatin1(QUrl::toPercentEncoding(user));
    const QString passwordField =
        "%5Bpassword%5D=" + QString::fromLatin1(QUrl::toPercentEncoding(password));
    // The body of the last authenticate request seen, or empty if there was none.
    const auto lastBody = [this] {
        QString body;
        const QList<QJsonObject> records = server_->records();
        for (const QJsonObject &record : records) {
            if (record.value("path").toString() == AgentPrefix + "authenticate")
                body = record.value("body").toString();
        }
        return body;
    };

    QString id;
    if (source == QLatin1String("latin1")) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray latin1User = user.toLatin1();
        const QByteArray latin1Password = password.toLatin1();
        // Writes the store by hand in the Latin-1 form, with no account involved.
        SecureSettings store(id);
        store.setValue(QStringLiteral("title"), QStringLiteral("Demo"));
        store.setValue(QStringLiteral("url"), server_->url().toString());
        store.setValue(QStringLiteral("username"), user);
        store.setValue(QStringLiteral("saveCredentials"), QStringLiteral("true"));
        store.setSecureValue(QStringLiteral("password"),
                             SecureBytes(latin1Password.constData(), latin1Password.size()));
        store.setSecureValue(QStringLiteral("la.cn"),
                             SecureBytes(latin1User.constData(), latin1User.size()));
        store.setSecureValue(QStringLiteral("la.[password]"),
                             SecureBytes(latin1Password.constData(), latin1Password.size()));
    } else {
        Corvane *account = newAccount();
        if (source == QLatin1String("typed")) {
            // The page posts its form as UTF-8, percent-encoded.
            account->activateHomepage();
            account->webviewAuthenticate(
                {{"cn", QString::fromLatin1(QUrl::toPercentEncoding(user))},
                 {"%5Bpassword%5D", QString::fromLatin1(QUrl::toPercentEncoding(password))},
                 {"[StoreCredentials]", "on"}});
        } else {
            account->setUserName(user);
            account->setPassword(SecureBytes::fromUtf8(password));
            account->flags()->setSaveCredentials(true);
            account->loginWithStoredCredentials();
        }
        QTRY_VERIFY_WITH_TIMEOUT(account->isAuthenticated(), Timeout);
        QCOMPARE(account->userName(), user);
        QVERIFY2(lastBody().contains(userField), qPrintable(lastBody()));
        QVERIFY(lastBody().contains(passwordField));
        // Saving and deleting writes the store; expiring the sessions makes the loaded account
        // sign in afresh instead of reusing a stored id.
        id = account->saveSettings();
        delete account;
        QVERIFY(server_->control(QStringLiteral("expire-sessions")));
    }

    // Loaded again, the stored credentials sign in afresh.
    Corvane *loaded = Corvane::fromSecureStore(id, holder_);
    QVERIFY(loaded);
    QCOMPARE(loaded->userName(), user);
    QCOMPARE(loaded->credentials().value("cn").toUtf8String(), user);
    QCOMPARE(loaded->credentials().value("[password]").toUtf8String(), password);
    const int before = server_->count("authenticate");
    loaded->login();
    QTRY_VERIFY_WITH_TIMEOUT(loaded->isAuthenticated(), Timeout);
    // Exactly one new authenticate, and its body must carry the same UTF-8 fields as a fresh
    // sign-in.
    QCOMPARE(server_->count("authenticate"), before + 1);
    QVERIFY2(lastBody().contains(userField), qPrintable(lastBody()));
    QVERIFY(lastBody().contains(passwordField));
    QCOMPARE(loaded->userName(), user);
}

void tst_Corvane::bringToFront_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("expected");

    // Minimised is cleared and maximised is kept.
    QTest::newRow("maximised and minimised")
        << int(Qt::WindowMaximized | Qt::WindowMinimized) << int(Qt::WindowMaximized);
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << int(Qt::WindowMaximized);
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << int(Qt::WindowNoState);
}

void tst_Corvane::bringToFront()
{
    QFETCH(int, state);
    QFETCH(int, expected);

    Corvane *account = newAccount();
    account->activateHomepage();
    TestWindow *window = lastWindow();
    QVERIFY(window);
    window->setWindowState(Qt::WindowStates(state));

    account->bringToFront();
    // Only these two bits are compared, since other state bits may change.
    QCOMPARE(int(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)), expected);
    QVERIFY(window->isVisible());
}

void tst_Corvane::windowRecordValue_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("expected");

    // Records form a list that starts with a comma. A record is added only if it is not already a
    // whole entry, so "mail" inside "webmail" does not count.
    QTest::newRow("first record") << QByteArray() << "files" << QByteArray(",files");
    QTest::newRow("next record") << QByteArray(",files") << "mail" << QByteArray(",files,mail");
    QTest::newRow("record there already")
        << QByteArray(",files,mail") << "files" << QByteArray(",files,mail");
    QTest::newRow("record inside another one")
        << QByteArray(",webmail") << "mail" << QByteArray(",webmail,mail");
    // Plain records go in byte for byte, as the server's pages read them.
    QTest::newRow("plain opened-window record")
        << QByteArray(",files") << "app1|Sales Report|http://127.0.0.1:8080/r.jsp?x=1&y=a+b|i.png"
        << QByteArray(",files,app1|Sales Report|http://127.0.0.1:8080/r.jsp?x=1&y=a+b|i.png");
    // A ";" would end the cookie's value and turn the rest into attributes.
    QTest::newRow("semicolon") << QByteArray() << "a|Sales; Paris|http://h/p;Domain=evil|"
                               << QByteArray(",a|Sales%3B Paris|http://h/p%3BDomain=evil|");
    // ',' becomes %2C and '%' becomes %25, so "a%20b" is stored as "a%2520b".
    QTest::newRow("comma and percent") << QByteArray() << "b|1,5 %|http://h/a%20b|"
                                       << QByteArray(",b|1%2C5 %25|http://h/a%2520b|");
    // The engine refuses a cookie with a control character.
    QTest::newRow("control characters") << QByteArray() << "c|one\ntwo\tthree\x7f\x01|"
                                        << QByteArray(",c|one%0Atwo%09three%7F%01|");
    // "a;b" encodes to "a%3Bb", which is already a whole entry, so nothing is added.
    QTest::newRow("encoded record there already")
        << QByteArray(",a%3Bb") << "a;b" << QByteArray(",a%3Bb");
    QTest::newRow("outside ASCII as UTF-8")
        << QByteArray() << QString::fromUtf8("d|Caf\xc3\xa9 \xe2\x82\xac|")
        << QByteArray(",d|Caf\xc3\xa9 \xe2\x82\xac|");
}

void tst_Corvane::windowRecordValue()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, record);
    QFETCH(QByteArray, expected);
    QCOMPARE(Corvane::withWindowRecord(value, record), expected);
}

void tst_Corvane::guestProducesNewAccount()
{
    Corvane *guest = newAccount(QStringLiteral("Guest"));
    // A temporary account; signing in on its page produces a new account instead of signing in the
    // guest.
    guest->flags()->setTemp(true);
    guest->activateHomepage();
    QPointer<TestWindow> window = lastWindow();
    QSignalSpy produced(guest, &Corvane::newNetworkFromGuest);

    guest->webviewAuthenticate(
        {{"cn", "demo"}, {"[password]", "demo%20pass"}, {"[StoreCredentials]", "1"}});
    QTRY_COMPARE_WITH_TIMEOUT(produced.count(), 1, Timeout);
    // The new account arrives first and the guest second. The test takes ownership of the new
    // account so cleanup deletes it.
    auto *made = produced.at(0).at(0).value<Corvane *>();
    QVERIFY(made);
    made->setParent(holder_);
    QCOMPARE(produced.at(0).at(1).value<Corvane *>(), guest);
    QCOMPARE(made->title(), QStringLiteral("New From Guest"));
    QVERIFY(made->id() != guest->id());
    QCOMPARE(made->id().size(), 36);
    QCOMPARE(made->serverUrl(), guest->serverUrl());
    QCOMPARE(made->credentials().value("[password]").toUtf8String(), QStringLiteral("demo pass"));

    // The guest closes its window and does not sign in itself.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), Timeout);
    QVERIFY(!guest->browserWindow());
    QVERIFY(!guest->isAuthenticated());
    // The guest never authenticated; the new account signs in on its own below.
    QCOMPARE(server_->count("authenticate"), 0);

    made->loginToHomepage();
    QTRY_VERIFY_WITH_TIMEOUT(made->isAuthenticated(), Timeout);
}

void tst_Corvane::activate_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("windowUrl");
    QTest::addColumn<QString>("desktopUrl");

    // Each row names a menu item from the fixture: a window URL, or a URL for the desktop browser.
    QTest::newRow("form starting at its login page") << "Mail"
                                                     << "http://127.0.0.1:18081/login?from=agent"
                                                     << "";
    QTest::newRow("form without login launch keeps the link") << "Wiki"
                                                              << "http://127.0.0.1:18081/wiki"
                                                              << "";
    QTest::newRow("page of this server in the desktop's browser")
        << "Reports"
        << ""
        << "$SERVERwebMenuAccess?s=$SESSION&u=/apps/reports/view%3Fid%3D7&w=true";
    QTest::newRow("other site in the desktop's browser") << "Partner"
                                                         << ""
                                                         << "http://partner.example.invalid/portal";
}

void tst_Corvane::activate()
{
    QFETCH(QString, item);
    QFETCH(QString, windowUrl);
    QFETCH(QString, desktopUrl);

    Corvane *account = signedIn();
    QVERIFY(account);
    // The menu the account keeps has no "Sign out" item.
    QVERIFY(!linkNamed(account->rootFolder(), QStringLiteral("Sign out")));
    const CorvaneLinkItem *link = linkNamed(account->rootFolder(), item);
    QVERIFY(link);
    const QString identifier = link->identifier();
    QSignalSpy closeMenu(account, &Corvane::closeMenuView);

    account->activate(identifier);
    // Activating a menu item closes the menu view once, whichever way the item opens.
    QCOMPARE(closeMenu.count(), 1);
    if (!windowUrl.isEmpty()) {
        QCOMPARE(TestWindow::created().size(), 1);
        const TestWindow::Navigation navigation = lastWindow()->navigations_.value(0);
        QCOMPARE(navigation.url, QUrl(windowUrl));
        QCOMPARE(navigation.identifier, identifier);
        QCOMPARE(navigation.description, item);
        QVERIFY(desktop_.opened_.isEmpty());
    } else {
        QVERIFY(TestWindow::created().isEmpty());
        QCOMPARE(desktop_.opened_.size(), 1);
        desktopUrl.replace("$SERVER", server_->url().toString());
        desktopUrl.replace("$SESSION", account->sessionId());
        const QUrl opened = desktop_.opened_.at(0);
        // A local file is the hand-over page, which holds the session's URL HTML-escaped.
        if (opened.isLocalFile()) {
            // The session's address reaches the desktop browser through a
            // private page that forwards to it, never on its command line.
            QVERIFY(desktopUrl.contains(QLatin1String("webMenuAccess")));
            QCOMPARE(QFileInfo(opened.toLocalFile()).absolutePath(),
                     DesktopLauncher::handOverFolder());
            QFile page(opened.toLocalFile());
            QVERIFY(page.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(page.readAll()).contains(desktopUrl.toHtmlEscaped()));
        } else {
            QCOMPARE(QString::fromLatin1(opened.toEncoded()), desktopUrl);
        }
    }

    // An identifier that is not in the menu does nothing.
    account->activate(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // The menu view is not closed again.
    QCOMPARE(closeMenu.count(), 1);
}

void tst_Corvane::substituteVariables_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("asksServer");

    // Single @ signs are not variables, so nothing is sent to the server.
    QTest::newRow("nothing to fill in") << true << "var a = '@x@';"
                                        << "var a = '@x@';" << false;
    QTest::newRow("filled in by the server") << true << "user='@@cn@@'; mail='@@email@@';"
                                             << "user='demo'; mail='demo@example.invalid';" << true;
    // Signed out, the result is empty and no request is made.
    QTest::newRow("signed out") << false << "user='@@cn@@';"
                                << "" << false;
}

void tst_Corvane::substituteVariables()
{
    QFETCH(bool, signIn);
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(bool, asksServer);

    Corvane *account = signIn ? this->signedIn() : newAccount();
    QVERIFY(account);
    QSignalSpy done(account, &Corvane::substitutionComplete);
    const SsoForms forms = account->ssoForms();
    // A default SsoForm is passed when there are no forms, as in the signed-out row.
    account->substituteVariables(script, forms.isEmpty() ? SsoForm() : forms.first());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
    QCOMPARE(done.at(0).at(0).toString(), expected);
    // A second substitutionComplete would show up within 100 ms.
    QTest::qWait(100);
    QCOMPARE(done.count(), 1);
    QCOMPARE(server_->count("parseSSOScript"), asksServer ? 1 : 0);
}

void tst_Corvane::substitutionFallsBackAndCookieNameDefaults()
{
    // A server without parseSSOScript and without a working getSessionCookieName.
    FakeServer fake(FakeServer::Answer);
    fake.route("ping", 200, "<corvane><ping>OK</ping></corvane>");
    fake.route("getLoginAttributes", 200,
               "<corvane><cloud><identification name='cn'/>"
               "<authorization name='[password]'/></cloud></corvane>");
    fake.route("authenticate", 200, "<corvane><sessionid>fake-session</sessionid></corvane>");
    fake.route("getMenu", 200, "<corvane><menu><link name='A' url='http://a/'/></menu></corvane>");
    fake.route("getQuilletForms", 200, "<corvane><getQuilletForms/></corvane>");
    fake.route("getSessionCookieName", 500, "broken");
    fake.route("substituteVariables", 200, "<corvane><value>user='fake';</value></corvane>");
    QVERIFY(fake.listen());

    auto *account = new Corvane(QStringLiteral("Fake"), QString(), holder_);
    account->setServerUrl(fake.url());
    account->setUserName(QStringLiteral("u"));
    account->setPassword(SecureBytes::fromUtf8(QStringLiteral("p")));
    // The warning must match exactly, or the test fails.
    QTest::ignoreMessage(QtWarningMsg, "getSessionCookieName failed: 401");
    account->loginWithStoredCredentials();
    QTRY_VERIFY_WITH_TIMEOUT(account->isAuthenticated(), Timeout);
    // The name used when the server does not give one.
    QCOMPARE(account->sessionCookieName(), QStringLiteral("CTessaSessionID"));
    QCOMPARE(account->sessionId(), QStringLiteral("fake-session"));

    QSignalSpy done(account, &Corvane::substitutionComplete);
    account->substituteVariables(QStringLiteral("user='@@cn@@';"), SsoForm());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
    QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("user='fake';"));
    const QStringList requests = fake.requests();
    // parseSSOScript falls back to the 404 answer, so the account then asks substituteVariables,
    // and its value is the result.
    QCOMPARE(requests.mid(requests.size() - 2),
             (QStringList{"parseSSOScript", "substituteVariables"}));
    QVERIFY(account->isAvailable());
    QVERIFY(account->isAuthenticated());
}

void tst_Corvane::cookieNameAwaitedWithoutNestedLoop_data()
{
    QTest::addColumn<bool>("sessionFailsMeanwhile");
    QTest::newRow("answer arrives") << false;
    QTest::newRow("session fails while waiting") << true;
}

void tst_Corvane::cookieNameAwaitedWithoutNestedLoop()
{
    QFETCH(bool, sessionFailsMeanwhile);

    // A server that wants the sign-in finished on its pages (a hand-over), and
    // that answers the cookie-name question only when the test lets it.
    FakeServer fake(FakeServer::Answer);
    fake.route("ping", 200, "<corvane><ping>OK</ping></corvane>");
    fake.route("getLoginAttributes", 200,
               "<corvane><cloud><identification name='cn'/>"
               "<authorization name='[password]'/></cloud></corvane>");
    fake.route("authenticate", 200,
               "<corvane><sessionid>held-session</sessionid>"
               "<error class='PasswordExpiredException'/><logindata>data</logindata></corvane>");
    // In the failing row, getMenu answers 500, which makes the session fail while the cookie name
    // is held.
    fake.route("getMenu", sessionFailsMeanwhile ? 500 : 200,
               "<corvane><menu><link name='A' url='http://a/'/></menu></corvane>");
    fake.route("getQuilletForms", 200, "<corvane><getQuilletForms/></corvane>");
    fake.route("getSessionCookieName", 200,
               "<corvane><sessionCookieName>HeldCookie</sessionCookieName></corvane>");
    // The cookie-name request stays unanswered until release().
    fake.hold("getSessionCookieName");
    QVERIFY(fake.listen());

    auto *account = new Corvane(QStringLiteral("Held"), QString(), holder_);
    account->setServerUrl(fake.url());
    account->setUserName(QStringLiteral("u"));
    account->setPassword(SecureBytes::fromUtf8(QStringLiteral("p")));
    QSignalSpy cookie(account, &Corvane::sessionCookieReady);
    QSignalSpy complete(account, &Corvane::loginComplete);

    // Looks at the event loop while the answer is outstanding and lets the
    // answer go once the session is where the row wants it.
    int deepestLoop = 0;
    bool windowBeforeAnswer = false;
    QTimer watch;
    watch.setInterval(10);
    // Every 10 ms it records the event-loop nesting. A nested QEventLoop inside the account would
    // raise loopLevel, while QTRY's waits process events without one.
    connect(&watch, &QTimer::timeout, this, [&] {
        deepestLoop = qMax(deepestLoop, QThread::currentThread()->loopLevel());
        if (!fake.requests().contains(QStringLiteral("getSessionCookieName")))
            return;
        // Failing: the sign-in has been answered (as failed) while waiting.
        if (sessionFailsMeanwhile && complete.isEmpty())
            return;
        if (!sessionFailsMeanwhile && !fake.requests().contains(QStringLiteral("getMenu")))
            return;
        // Any window made before the cookie name arrived would mean the hand-over went ahead
        // without the name.
        windowBeforeAnswer = !TestWindow::created().isEmpty();
        watch.stop();
        fake.release();
    });
    watch.start();
    account->loginWithStoredCredentials();
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.isActive(), Timeout);
    QTest::qWait(100);

    // The wait was a continuation: no event loop ran inside the sign-in.
    QCOMPARE(deepestLoop, 0);
    QVERIFY(!windowBeforeAnswer);
    if (sessionFailsMeanwhile) {
        QCOMPARE(complete.at(0).at(1).toBool(), false);
        QVERIFY(!account->isAuthenticated());
        QCOMPARE(cookie.count(), 0);
        // No hand-over of a session that is gone.
        QVERIFY(TestWindow::created().isEmpty());
    } else {
        QCOMPARE(complete.at(0).at(1).toBool(), true);
        QCOMPARE(cookie.count(), 1);
        QCOMPARE(cookie.at(0).at(0).toString(), QStringLiteral("HeldCookie"));
        QCOMPARE(cookie.at(0).at(1).toString(), QStringLiteral("held-session"));
        TestWindow *window = lastWindow();
        QVERIFY(window);
        QCOMPARE(window->navigations_.size(), 1);
        const QUrl handOver = window->navigations_.at(0).url;
        QCOMPARE(handOver.path(), QStringLiteral("/webMenuAccess"));
        QCOMPARE(QUrlQuery(handOver).queryItemValue(QStringLiteral("s")),
                 QStringLiteral("held-session"));
    }
}

void tst_Corvane::saveSettings_data()
{
    QTest::addColumn<bool>("saveCredentials");
    QTest::addColumn<QStringList>("keys");

    // Keys come back in sorted order; sid and la.[password] are stored only when credentials are
    // kept.
    QTest::newRow("credentials kept")
        << true << QStringList{"autoConnect", "la.[password]",   "la.cn", "launchHomePage",
                               "password",    "saveCredentials", "sid",   "title",
                               "url",         "username"};
    QTest::newRow("credentials not kept")
        << false
        << QStringList{"autoConnect", "la.cn", "launchHomePage", "password", "saveCredentials",
                       "title",       "url",   "username"};
}

void tst_Corvane::saveSettings()
{
    QFETCH(bool, saveCredentials);
    QFETCH(QStringList, keys);

    Corvane *account = signedIn();
    QVERIFY(account);
    account->flags()->setSaveCredentials(saveCredentials);
    account->flags()->setLaunchHomePage(true);
    const QString session = account->sessionId();
    const QString id = account->saveSettings();
    QCOMPARE(id, account->id());
    delete account;

    {
        SecureSettings store(id);
        // The exact key list shows that nothing else is stored.
        QCOMPARE(store.keys(), keys);
        QString text;
        store.value(QStringLiteral("url"), text);
        QCOMPARE(text, server_->url().toString());
        store.value(QStringLiteral("saveCredentials"), text);
        QCOMPARE(text, saveCredentials ? QStringLiteral("true") : QStringLiteral("false"));
    }

    Corvane *loaded = Corvane::fromSecureStore(id, holder_);
    QVERIFY(loaded);
    QCOMPARE(loaded->id(), id);
    QCOMPARE(loaded->title(), QStringLiteral("Demo"));
    QCOMPARE(loaded->serverUrl(), server_->url());
    QCOMPARE(loaded->userName(), QStringLiteral("demo"));
    QCOMPARE(loaded->password().toUtf8String(), QStringLiteral("demo pass"));
    QCOMPARE(loaded->flags()->saveCredentials(), saveCredentials);
    QVERIFY(loaded->flags()->launchHomePage());
    QVERIFY(!loaded->flags()->autoConnect());
    QVERIFY(!loaded->flags()->temp());
    QCOMPARE(loaded->credentials().value("cn").toUtf8String(), QStringLiteral("demo"));
    QCOMPARE(loaded->credentials().contains("[password]"), saveCredentials);
    // The session id survives only with kept credentials, and a loaded account is not available
    // until it is probed.
    QCOMPARE(loaded->sessionId(), saveCredentials ? session : QString());
    QVERIFY(!loaded->isAvailable());
}

void tst_Corvane::removeDestroysStore()
{
    Corvane *account = signedIn();
    QVERIFY(account);
    const QString id = account->saveSettings();
    QPointer<Corvane> guard(account);
    QSignalSpy removed(account, &Corvane::removed);

    // removed is emitted at once; the account is deleted later, and its store is destroyed.
    account->remove();
    QCOMPARE(removed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), Timeout);
    // At most one logout for the signed-in session.
    QVERIFY(server_->count("logout") <= 1);
    QCOMPARE(Corvane::fromSecureStore(id, holder_), static_cast<Corvane *>(nullptr));
}

void tst_Corvane::badServer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("requests");

    // -1 stands for a port where nothing listens; each row lists the distinct requests that reach
    // the server.
    QTest::newRow("connection refused") << -1 << QStringList();
    QTest::newRow("answers bytes that are not HTTP")
        << int(FakeServer::Garbage) << QStringList{"ping"};
    QTest::newRow("answers every request with a body that is not XML")
        << int(FakeServer::Answer) << QStringList{"ping", "getLoginAttributes"};
    QTest::newRow("never answers") << int(FakeServer::Silent) << QStringList{"ping"};
}

void tst_Corvane::badServer()
{
    QFETCH(int, mode);
    QFETCH(QStringList, requests);

    // Sets the third test timing to 300 ms before the account is created.
    Corvane::setTimingForTesting(0, 0, 300);
    QScopedPointer<FakeServer> fake;
    QUrl url;
    if (mode < 0) {
        // Listens only to obtain a free port; the server closes at the end of this block, so
        // connections to that port are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    } else {
        fake.reset(new FakeServer(FakeServer::Mode(mode)));
        // Only the Answer mode uses the fallback; Garbage ignores routes and Silent never writes.
        fake->setFallback(200, "<<< this is &not XML");
        QVERIFY(fake->listen());
        url = fake->url();
    }

    auto *account = new Corvane(QStringLiteral("Bad"), QString(), holder_);
    account->setServerUrl(url);
    account->setUserName(QStringLiteral("demo"));
    account->setPassword(SecureBytes::fromUtf8(QStringLiteral("demo pass")));
    QSignalSpy probed(account, &Corvane::checkAvailabilityComplete);
    account->loginWithStoredCredentials();

    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, Timeout);
    // Which requests reached the server; the network stack may repeat one on its
    // own when the connection breaks, so repeats of the same request count once.
    const auto seen = [&] {
        QStringList names = fake ? fake->requests() : QStringList();
        names.removeDuplicates();
        return names;
    };
    QTRY_COMPARE_WITH_TIMEOUT(seen(), requests, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!account->isAvailable(), Timeout);
    const int received = fake ? fake->requests().size() : 0;

    // The account stays signed out and unavailable, and does not keep asking.
    QTest::qWait(300);
    QCOMPARE(fake ? fake->requests().size() : 0, received);
    QCOMPARE(probed.count(), 1);
    QVERIFY(!account->isAvailable());
    QVERIFY(!account->isAuthenticated());
    QVERIFY(account->sessionId().isEmpty());
    // A failed probe opens no window.
    QVERIFY(TestWindow::created().isEmpty());
}

// Builds a QApplication, which the widget windows and the message boxes need.
QTEST_MAIN(tst_Corvane)

#include "tst_corvane.moc"
