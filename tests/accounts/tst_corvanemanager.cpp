/*
 * Exercises the account registry against a local reference server that is started once from a JSON
 * fixture of four users. initTestCase writes the fixture, starts the server and installs a window
 * factory whose TestWindow objects are recorded in windows(). Before each test, init wipes the
 * native settings, the protected .dat stores and that list; cleanup destroys the registry and any
 * leftover message boxes. Most tests write preconfigured servers with configure(), build a fresh
 * registry with loadedRegistry(), connect, and wait on the added signal. They then reset the
 * registry so its stores flush, and check what a next start would find on disk.
 */
#include "accounts/accountwindow.h"
#include "accounts/configuredhost.h"
#include "accounts/corvane.h"
#include "accounts/corvanemanager.h"
#include "accounts/corvanesettingflags.h"
#include "accounts/securesettings.h"
#include "platform/apppaths.h"
#include "platform/securebytes.h"
#include "platform/uistrings.h"
#include "support/devserverprocess.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for each wait that includes a round trip to the reference server.
// Waits that need no network use 5000 instead.
const int networkTimeoutMs = 20000;

// Two users on one server; the registry only needs sign-in and a menu. Written
// with single quotes, which become double quotes when the file is written.
const char fixtureJson[] =
    "{'sessionCookieName': 'CTessaSessionID', 'sessionTimeoutSeconds': 1800,"
    " 'loginAttributes': [{'name': 'cn', 'type': 'identification'},"
    "                     {'name': '[password]', 'type': 'authorization'}],"
    " 'users': ["
    "  {'cn': 'demo', 'password': 'demo', 'displayName': 'Demo User',"
    "   'email': 'demo@example.invalid', 'emailVerified': true, 'variables': {}, 'stores': [],"
    "   'menu': [{'type': 'folder', 'name': 'Office', 'items': [{'type': 'link', 'name': 'Mail',"
    "             'url': 'http://127.0.0.1:9/mail', 'image': '', 'forceBrowserWindow': false}]}]},"
    "  {'cn': 'alice', 'password': 'wonderland', 'displayName': 'Alice',"
    "   'email': 'alice@example.invalid', 'emailVerified': true, 'variables': {}, 'stores': [],"
    "   'menu': []},"
    // Two names that differ only in a letter outside ASCII.
    "  {'cn': 'J\\u00fcrgen', 'password': 'gr\\u00fc\\u00df \\u20ac', 'displayName': 'J',"
    "   'email': 'j1@example.invalid', 'emailVerified': true, 'variables': {}, 'stores': [],"
    "   'menu': []},"
    "  {'cn': 'J\\u00f6rgen', 'password': 'gr\\u00f6\\u00df \\u20ac', 'displayName': 'J',"
    "   'email': 'j2@example.invalid', 'emailVerified': true, 'variables': {}, 'stores': [],"
    "   'menu': []}],"
    " 'ssoForms': []}";

// Stands in for the browser window: records what the account asks it to show.
class TestWindow : public QWidget, public AccountWindow
{
public:
    // The window is its own widget, so a cast from what an account reports as its browser window
    // leads back to the TestWindow.
    QWidget *widget() override { return this; }
    // Initialization is ignored; tests only read pages and pendingUsername.
    void initialize(Corvane *) override {}
    // Kept so the restart test can check the user name prefilled when only the name, not the
    // password, was remembered.
    void setPendingUsername(const QString &username) override { pendingUsername = username; }
    // Only the URL is recorded and every other argument is dropped, so tests compare addresses and
    // counts of loads, not how a page was opened.
    void navigateTo(const QUrl &url, const QString &, const QString &, bool, bool, bool,
                    const QString &) override
    {
        pages.append(url);
    }
    bool isShowingTopView() const override { return true; }

    // Every URL asked for, in order. pages.value(0) yields an empty QUrl when nothing was loaded,
    // so a missed load fails the comparison instead of crashing.
    QList<QUrl> pages;
    QString pendingUsername;
};

// Every window the factory made since init(). A QPointer entry turns null when its window is
// deleted, so size() counts windows created, not windows alive.
QList<QPointer<TestWindow>> &windows()
{
    // Function-local static, built on first use and shared by the factory lambda and the tests.
    static QList<QPointer<TestWindow>> list;
    return list;
}

// Null when the pointer is null (a QPointer that has gone null included) or when the account has
// no TestWindow. Tests poll this with QTRY_* to wait until a window opens.
TestWindow *windowOf(const Corvane *account)
{
    return account ? dynamic_cast<TestWindow *>(account->browserWindow()) : nullptr;
}

// Plain file names without their folder; callers prepend AppPaths::appDataPath() again before
// opening or removing them.
QStringList dataFiles()
{
    return QDir(AppPaths::appDataPath()).entryList(QDir::Files);
}

// Returns a visible top-level message box whose text matches exactly, or null. It serves both as a
// polled wait condition and as proof that no such box appeared.
QMessageBox *openMessageBox(const QString &text)
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// Builds the pairs the server's sign-in form would post: the identification and authorization
// attributes named in the fixture's loginAttributes.
Corvane::NameValuePairs typedCredentials(const QString &user, const QString &password, bool store)
{
    Corvane::NameValuePairs pairs{{QStringLiteral("cn"), user},
                                  {QStringLiteral("[password]"), password}};
    // With store false the remember flag is left out entirely rather than sent as off. The restart
    // test then expects no password and no session id on disk.
    if (store)
        pairs.append({QStringLiteral("[StoreCredentials]"), QStringLiteral("on")});
    return pairs;
}

} // namespace

// Each private slot is one test, run in declaration order against the shared server and temporary
// directory. A _data slot feeds rows to its test, and init() and cleanup() run around every row.
class tst_CorvaneManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultHost_data();
    void defaultHost();
    void preconfiguredUrl_data();
    void preconfiguredUrl();
    void preconfiguredGroups();
    void signInWithHostCredentials_data();
    void signInWithHostCredentials();
    void wrongStoredPasswordStaysPending();
    void signInThroughBrowserAndRestart_data();
    void signInThroughBrowserAndRestart();
    void openHostShowsExistingWindow();
    void accountExists_data();
    void accountExists();
    void configuredAddressChanged_data();
    void configuredAddressChanged();
    void indexStableWithoutSignIn();
    void uniqueTitles();
    void settingsVersion_data();
    void settingsVersion();
    void savedAccountsStayListed();
    void configuredHostEditing();
    void removedAndUpdated();
    void damagedStoresKeptAside_data();
    void damagedStoresKeptAside();
    void guestAccount_data();
    void guestAccount();
    void connectAllAutoConnects_data();
    void connectAllAutoConnects();

private:
    // Writes the preconfigured servers into the native settings.
    void configure(const QList<QPair<QString, QString>> &servers);
    // Replaces any earlier registry, which destroys it first so its stores write, then loads from
    // the current settings and stores. The returned pointer stays owned by registry_.
    CorvaneManager *loadedRegistry();
    // Writes the stores a previous run would have left for one account; url is
    // the reference server's when empty.
    void storeAccount(const QString &id, const QString &title, const QString &version,
                      const QString &url = QString());

    // Holds the fixture file. Declared before server_ and registry_, so it is destroyed after
    // both.
    QTemporaryDir dir_;
    // The reference server, for the life of the test program.
    DevServerProcess server_;
    // Owns the registry under test. Resetting it is how tests simulate quitting, and cleanup()
    // resets it so no accounts carry into the next row.
    std::unique_ptr<CorvaneManager> registry_;
};

void tst_CorvaneManager::initTestCase()
{
    // These names decide where every default-constructed QSettings in the tests reads and writes.
    QCoreApplication::setOrganizationName(UiStrings::text(QStringLiteral("organizationName")));
    QCoreApplication::setApplicationName(UiStrings::text(QStringLiteral("applicationName")));
    // Needed so QSignalSpy can hold the Corvane* argument of added, value<Corvane *>() can read it
    // back, and Q_ARG(Corvane *, ...) works with invokeMethod.
    qRegisterMetaType<Corvane *>();
    QVERIFY(dir_.isValid());
    const QString fixture = dir_.filePath(QStringLiteral("fixture.json"));
    QFile file(fixture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every single quote becomes a double quote. This only works as long as no fixture value
    // itself contains an apostrophe.
    file.write(QByteArray(fixtureJson).replace('\'', '"'));
    file.close();
    // If the server does not start, the whole run stops, with the server's error text in the
    // failure message.
    QVERIFY2(server_.start(fixture), qPrintable(server_.errorString()));

    Corvane::setTimingForTesting(0, 50, 10000);
    // Every window an account asks for comes from here and is recorded as a QPointer only, so
    // tests can count windows and inspect their loads without owning them.
    Corvane::setWindowFactory([](Corvane *) -> AccountWindow * {
        auto *window = new TestWindow;
        windows().append(window);
        return window;
    });
}

void tst_CorvaneManager::init()
{
    // Every test starts from nothing stored: no native settings, no stores. The
    // key of the protected files stays; it belongs to the user, not to the registry.
    QSettings settings;
    // sync() after clear() pushes the empty state to the native store before any registry reads
    // it.
    settings.clear();
    settings.sync();
    QDir data(AppPaths::appDataPath());
    const QStringList files = dataFiles();
    // Matches by substring rather than by suffix, and a failed removal fails the test. Files
    // without .dat in their name are left in place.
    for (const QString &name : files) {
        if (name.contains(QLatin1String(".dat")))
            QVERIFY(data.remove(name));
    }
    // Forgets windows from earlier tests, so windows().size() counts only those created in this
    // test.
    windows().clear();
}

void tst_CorvaneManager::cleanup()
{
    // Destroyed first, so the registry's stores write and its accounts go away before leftover
    // dialogs are deleted.
    registry_.reset();
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        // Message boxes left open by a test, as in accountExists or guestAccount, are deleted.
        // Otherwise openMessageBox() in a later row could find a stale one.
        if (qobject_cast<QMessageBox *>(widget))
            delete widget;
    }
    // Runs pending deleteLater() calls now, so objects scheduled for deletion do not survive into
    // the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each pair becomes one group, server0, server1 and so on, with title and url keys, in list order.
// Numbering restarts at zero on every call, so a second call overwrites earlier groups instead of
// appending.
void tst_CorvaneManager::configure(const QList<QPair<QString, QString>> &servers)
{
    QSettings settings;
    int n = 0;
    for (const auto &server : servers) {
        settings.beginGroup(QStringLiteral("server%1").arg(n++));
        settings.setValue(QStringLiteral("title"), server.first);
        settings.setValue(QStringLiteral("url"), server.second);
        settings.endGroup();
    }
    settings.sync();
}

CorvaneManager *tst_CorvaneManager::loadedRegistry()
{
    registry_.reset(new CorvaneManager);
    registry_->load();
    return registry_.get();
}

void tst_CorvaneManager::storeAccount(const QString &id, const QString &title,
                                      const QString &version, const QString &url)
{
    SecureSettings settings(QStringLiteral("settings"));
    // An empty version writes no settingsVersion key at all, which is the no version row of
    // settingsVersion.
    if (!version.isEmpty())
        settings.setValue(QStringLiteral("settingsVersion"), version);
    SecureSettings connections(QStringLiteral("connections"));
    // Rewrites every id already listed with itself and then adds this one, so earlier accounts
    // stay listed. The list maps each id to itself.
    for (const QString &listed : connections.keys())
        connections.setValue(listed, listed);
    connections.setValue(id, id);
    // A store named by the account id; tests read it back with SecureSettings(id).
    SecureSettings account(id);
    account.setValue(QStringLiteral("title"), title);
    account.setValue(QStringLiteral("url"), url.isEmpty() ? server_.address() : url);
    // Always demo with password demo, the fixture's first user, so a registry that keeps the
    // account can sign in with it.
    account.setValue(QStringLiteral("username"), QStringLiteral("demo"));
    account.setSecureValue(QStringLiteral("password"), SecureBytes("demo", 4));
    // The stores write what is pending when they go.
}

void tst_CorvaneManager::defaultHost_data()
{
    QTest::addColumn<QString>("configuredDefault");
    QTest::addColumn<QString>("expectedUrl");

    // With nothing configured, the built-in address is expected.
    QTest::newRow("built-in address")
        << QString() << QStringLiteral("https://cloud.korvel.example");
    // A configured address has its trailing slash cut.
    QTest::newRow("address from the settings")
        << QStringLiteral("https://corvane.internal.example/")
        << QStringLiteral("https://corvane.internal.example");
}

void tst_CorvaneManager::defaultHost()
{
    QFETCH(QString, configuredDefault);
    QFETCH(QString, expectedUrl);

    QSettings settings;
    if (!configuredDefault.isEmpty())
        settings.setValue(QLatin1String(CorvaneManager::DefaultServerUrlKey), configuredDefault);
    // A group without an address is not a server.
    settings.setValue(QStringLiteral("incomplete/title"), QStringLiteral("Half"));
    settings.sync();

    registry_.reset(new CorvaneManager);
    // Any network is allowed before load(); once the default server is loaded, that is no longer
    // so, per the last check.
    QVERIFY(registry_->allowArbitraryNetworks());
    QSignalSpy changed(registry_.get(), &CorvaneManager::configuredHostsChanged);
    registry_->load();

    // load() emits configuredHostsChanged exactly once.
    QCOMPARE(changed.count(), 1);
    // Just the default entry is listed, so the group without a url was skipped.
    QCOMPARE(registry_->configuredHostTitles(), QStringList{QStringLiteral("Korvel Orvix")});
    const ConfiguredHost *host = registry_->configuredHost(QStringLiteral("Korvel Orvix"));
    QVERIFY(host);
    QCOMPARE(host->url(), expectedUrl);
    QVERIFY(host->isPreconfigured());
    QVERIFY(!registry_->allowArbitraryNetworks());
}

void tst_CorvaneManager::preconfiguredUrl_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no scheme, trailing slash") << "cloud.example.com/"
                                               << "http://cloud.example.com";
    QTest::newRow("https kept") << "https://cloud.example.com"
                                << "https://cloud.example.com";
    QTest::newRow("path loses only its last slash") << "http://cloud.example.com/corvane/"
                                                    << "http://cloud.example.com/corvane";
    QTest::newRow("blanks removed, also before the slash") << " cloud. example.com/ "
                                                           << "http://cloud.example.com";
    QTest::newRow("blank before the scheme") << " https://cloud.example.com"
                                             << "https://cloud.example.com";
    // Scheme detection ignores case, and scheme and host keep the case they were written in.
    QTest::newRow("scheme in capitals kept") << "HTTPS://Cloud.example.com"
                                             << "HTTPS://Cloud.example.com";
    QTest::newRow("host name that begins with http") << "httpd.example.com"
                                                     << "http://httpd.example.com";
    // Only the last slash goes, so a double slash leaves one.
    QTest::newRow("one slash cut, not all") << "http://cloud.example.com//"
                                            << "http://cloud.example.com/";
}

void tst_CorvaneManager::preconfiguredUrl()
{
    QFETCH(QString, configured);
    QFETCH(QString, expected);

    configure({{QStringLiteral("Office"), configured}});
    CorvaneManager *registry = loadedRegistry();
    QCOMPARE(registry->configuredHostTitles(), QStringList{QStringLiteral("Office")});
    QCOMPARE(registry->configuredHost(QStringLiteral("Office"))->url(), expected);
}

void tst_CorvaneManager::preconfiguredGroups()
{
    // The path comes from the settings object so the hand-written section lands in the same native
    // file. This needs a file-backed settings format.
    QString fileName;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("a/title"), QStringLiteral("Office"));
        settings.setValue(QStringLiteral("a/url"), QStringLiteral("http://first.example"));
        settings.setValue(QStringLiteral("b/title"), QStringLiteral("Office"));
        settings.setValue(QStringLiteral("b/url"), QStringLiteral("http://second.example"));
        settings.setValue(QStringLiteral("c/url"), QStringLiteral("http://untitled.example"));
        // sync() and leaving the scope flush this object before the file is appended to, so no
        // later write from it can overwrite the raw text.
        settings.sync();
        fileName = settings.fileName();
    }
    // A title with a comma, written by hand without quotes, reads back as a list.
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::Append | QIODevice::Text));
        file.write("\n[d]\ntitle=Sales, Paris\nurl=http://paris.example\n");
    }

    CorvaneManager *registry = loadedRegistry();
    // Titles are unique: the two Office groups become one entry, and the group without a title is
    // skipped. The comma list read back from group d gives the title Sales, Paris.
    QCOMPARE(registry->configuredHostTitles(),
             (QStringList{QStringLiteral("Office"), QStringLiteral("Sales, Paris")}));
    // Of the two Office groups, group b's address is the one kept.
    QCOMPARE(registry->configuredHost(QStringLiteral("Office"))->url(),
             QStringLiteral("http://second.example"));
    QVERIFY(registry->configuredHost(QStringLiteral("Office"))->isPreconfigured());
}

void tst_CorvaneManager::signInWithHostCredentials_data()
{
    QTest::addColumn<QString>("hostTitle");
    QTest::addColumn<QString>("expectedTitle");

    QTest::newRow("title kept") << "Office"
                                << "Office";
    // The placeholder New Account is replaced by the user name, whether it is the whole title or
    // part of one.
    QTest::newRow("placeholder becomes the user") << "New Account"
                                                  << "demo";
    QTest::newRow("placeholder inside the title") << "New Account on Cloud"
                                                  << "demo on Cloud";
}

void tst_CorvaneManager::signInWithHostCredentials()
{
    QFETCH(QString, hostTitle);
    QFETCH(QString, expectedTitle);

    configure({{hostTitle, server_.address()}});
    CorvaneManager *registry = loadedRegistry();
    ConfiguredHost *host = registry->configuredHost(hostTitle);
    QVERIFY(host);
    // Credentials set on the configured host are what the new account signs in with.
    host->setUsername(QStringLiteral("demo"));
    host->setPassword(SecureBytes("demo", 4));
    QSignalSpy added(registry, &CorvaneManager::added);

    registry->connectTo(hostTitle, false);
    // A QPointer, so the comparison after sign-in cannot read a dangling pointer.
    const QPointer<Corvane> pending = registry->pendingConnection(hostTitle);
    QVERIFY(pending);
    // Until sign-in succeeds, the account is only pending and not listed among the accounts.
    QVERIFY(registry->accounts().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
    Corvane *account = added.first().first().value<Corvane *>();
    QCOMPARE(account, pending.data());
    QVERIFY(account->isAuthenticated());
    QCOMPARE(account->title(), expectedTitle);
    QCOMPARE(registry->findByName(expectedTitle), account);
    // On success the account moves from pending to the account list under its title, and the
    // registry becomes its QObject parent.
    QVERIFY(!registry->pendingConnection(hostTitle));
    QCOMPARE(account->parent(), registry);
    // Signed in with what was stored, and not asked to open anything.
    QVERIFY(!account->browserWindow());

    // Opening it again while signed in shows its home page.
    registry->connectTo(expectedTitle, false);
    // A second connectTo on a signed-in title opens a window whose first load is the server URL,
    // and added is not emitted again.
    QVERIFY(windowOf(account));
    QCOMPARE(windowOf(account)->pages.value(0), account->serverUrl());
    QCOMPARE(added.count(), 1);
}

void tst_CorvaneManager::wrongStoredPasswordStaysPending()
{
    configure({{QStringLiteral("Office"), server_.address()}});
    CorvaneManager *registry = loadedRegistry();
    ConfiguredHost *host = registry->configuredHost(QStringLiteral("Office"));
    host->setUsername(QStringLiteral("demo"));
    // A password the fixture does not accept for demo.
    host->setPassword(SecureBytes("wrong", 5));
    QSignalSpy added(registry, &CorvaneManager::added);

    registry->connectTo(QStringLiteral("Office"), false);
    const QPointer<Corvane> pending = registry->pendingConnection(QStringLiteral("Office"));
    QVERIFY(pending);
    // The failed sign-in falls back to the server's own page, without a message box.
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(pending), networkTimeoutMs);
    QVERIFY(!pending->isAuthenticated());
    QCOMPARE(added.count(), 0);
    QCOMPARE(registry->pendingConnection(QStringLiteral("Office")), pending.data());
    QVERIFY(!openMessageBox(UiStrings::text(QStringLiteral("loginFailed"))));

    // Closing that window gives the pending account up.
    windowOf(pending)->close();
    // The account's browserWindowClosed slot is invoked by name through the meta-object system, as
    // the close step.
    QMetaObject::invokeMethod(pending, "browserWindowClosed");
    // The pending entry goes at once, while the account object is deleted later, hence the polled
    // wait on the QPointer.
    QVERIFY(!registry->pendingConnection(QStringLiteral("Office")));
    QTRY_VERIFY_WITH_TIMEOUT(!pending, 5000);
}

void tst_CorvaneManager::signInThroughBrowserAndRestart_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("credentials remembered") << true;
    QTest::newRow("credentials not remembered") << false;
}

void tst_CorvaneManager::signInThroughBrowserAndRestart()
{
    QFETCH(bool, remember);
    configure({{QStringLiteral("Office"), server_.address()}});

    QString id;
    {
        CorvaneManager *registry = loadedRegistry();
        QSignalSpy added(registry, &CorvaneManager::added);
        registry->connectTo(QStringLiteral("Office"), false);
        Corvane *account = registry->pendingConnection(QStringLiteral("Office"));
        QVERIFY(account);
        // Nothing stored: the server's page opens for the user to sign in.
        QVERIFY(windowOf(account));
        // With no stored credentials, the first page loaded is the server address itself.
        QCOMPARE(windowOf(account)->pages.value(0), QUrl(server_.address()));

        // Simulates the user submitting the server's sign-in form; remember adds the
        // StoreCredentials flag.
        account->webviewAuthenticate(
            typedCredentials(QStringLiteral("demo"), QStringLiteral("demo"), remember));
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
        QCOMPARE(registry->findByName(QStringLiteral("Office")), account);
        id = account->id();
        // Making it current is what the check of the current key below relies on.
        registry->setCurrentNetwork(account);
        registry_.reset(); // the stores write what is pending
    }

    // What the next start finds on disk.
    {
        const SecureSettings connections(QStringLiteral("connections"));
        // Only the new account's id is listed.
        QCOMPARE(connections.keys(), QStringList{id});
        const SecureSettings settings(QStringLiteral("settings"));
        QString value;
        settings.value(QStringLiteral("settingsVersion"), value);
        // Settings are written as version 4, the version that settingsVersion keeps.
        QCOMPARE(value, QStringLiteral("4"));
        settings.value(QStringLiteral("current"), value);
        QCOMPARE(value, QStringLiteral("Office"));
        const SecureSettings account(id);
        const QStringList keys = account.keys();
        // The user name is saved under its login attribute name with the la. prefix in every case;
        // the password attribute and the session id only when remembered.
        QVERIFY(keys.contains(QStringLiteral("la.cn")));
        QCOMPARE(keys.contains(QStringLiteral("la.[password]")), remember);
        QCOMPARE(keys.contains(QStringLiteral("sid")), remember);
    }

    // The restart: a new registry over the same files.
    CorvaneManager *registry = loadedRegistry();
    // After the restart, the host's user name comes back from the saved account before any
    // connection is made.
    QCOMPARE(registry->configuredHost(QStringLiteral("Office"))->username(),
             QStringLiteral("demo"));
    QSignalSpy added(registry, &CorvaneManager::added);
    // The saved account is reused rather than a new one made, as the same id shows.
    registry->connectTo(QStringLiteral("Office"), true);
    Corvane *account = registry->pendingConnection(QStringLiteral("Office"));
    QVERIFY(account);
    QCOMPARE(account->id(), id);
    if (remember) {
        // Remembered credentials sign in again without asking, then open the page.
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
        QVERIFY(account->isAuthenticated());
        // The window opens only after sign-in, so it is polled as well.
        QTRY_VERIFY_WITH_TIMEOUT(windowOf(account), networkTimeoutMs);
    } else {
        // Only the user name is known: the page opens with it filled in.
        QVERIFY(windowOf(account));
        QCOMPARE(windowOf(account)->pendingUsername, QStringLiteral("demo"));
        QVERIFY(!account->isAuthenticated());
        QCOMPARE(added.count(), 0);
    }
}

void tst_CorvaneManager::openHostShowsExistingWindow()
{
    configure({{QStringLiteral("Office"), server_.address()}});
    CorvaneManager *registry = loadedRegistry();
    ConfiguredHost *host = registry->configuredHost(QStringLiteral("Office"));
    host->setUsername(QStringLiteral("demo"));
    host->setPassword(SecureBytes("demo", 4));
    QSignalSpy added(registry, &CorvaneManager::added);

    // Signs in with the host's stored credentials and then opens a window.
    registry->openHost(QStringLiteral("Office"), true);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
    Corvane *account = registry->findByName(QStringLiteral("Office"));
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(account), networkTimeoutMs);
    TestWindow *window = windowOf(account);
    // Number of loads so far; neither the second openHost nor activateCurrentNetwork may add to
    // it.
    const int shown = window->pages.size();
    window->hide();

    // The window is brought back; nothing is loaded again and no account is made.
    registry->openHost(QStringLiteral("Office"), true);
    QVERIFY(window->isVisible());
    QCOMPARE(window->pages.size(), shown);
    registry->activateCurrentNetwork();
    QCOMPARE(window->pages.size(), shown);
    QVERIFY(!registry->pendingConnection(QStringLiteral("Office")));
    // Exactly one window was made during the whole test.
    QCOMPARE(windows().size(), 1);
}

void tst_CorvaneManager::accountExists_data()
{
    QTest::addColumn<QString>("firstUser");
    QTest::addColumn<QString>("firstPassword");
    QTest::addColumn<QString>("secondUser");
    QTest::addColumn<QString>("secondPassword");
    QTest::addColumn<bool>("kept");

    // Written as UTF-8 byte escapes so the strings do not depend on how the source file is
    // encoded.
    const QString juergen = QString::fromUtf8("J\xc3\xbcrgen");
    const QString juergenPassword = QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    const QString joergen = QString::fromUtf8("J\xc3\xb6rgen");
    const QString joergenPassword = QString::fromUtf8("gr\xc3\xb6\xc3\x9f \xe2\x82\xac");
    // kept is false whenever the second sign-in reaches a user already signed in on the same
    // server.
    QTest::newRow("same user again is discarded") << "demo"
                                                  << "demo"
                                                  << "demo"
                                                  << "demo" << false;
    QTest::newRow("another user is kept") << "demo"
                                          << "demo"
                                          << "alice"
                                          << "wonderland" << true;
    QTest::newRow("same user outside ASCII again is discarded")
        << juergen << juergenPassword << juergen << juergenPassword << false;
    QTest::newRow("user differing in a letter outside ASCII is kept")
        << juergen << juergenPassword << joergen << joergenPassword << true;
}

void tst_CorvaneManager::accountExists()
{
    QFETCH(QString, firstUser);
    QFETCH(QString, firstPassword);
    QFETCH(QString, secondUser);
    QFETCH(QString, secondPassword);
    QFETCH(bool, kept);

    // Two configured entries for the same server.
    configure({{QStringLiteral("Office"), server_.address()},
               {QStringLiteral("Office too"), server_.address() + QLatin1Char('/')}});
    // The second entry's address differs only by a trailing slash, which normalization cuts, so
    // both entries reach the same server.
    CorvaneManager *registry = loadedRegistry();
    ConfiguredHost *first = registry->configuredHost(QStringLiteral("Office"));
    first->setUsername(firstUser);
    first->setPassword(SecureBytes::fromUtf8(firstPassword));
    ConfiguredHost *second = registry->configuredHost(QStringLiteral("Office too"));
    second->setUsername(secondUser);
    second->setPassword(SecureBytes::fromUtf8(secondPassword));
    QSignalSpy added(registry, &CorvaneManager::added);

    registry->connectTo(QStringLiteral("Office"), false);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
    QVERIFY(registry->findByName(QStringLiteral("Office"))->isAuthenticated());

    registry->connectTo(QStringLiteral("Office too"), false);
    const QPointer<Corvane> pending = registry->pendingConnection(QStringLiteral("Office too"));
    QVERIFY(pending);
    // A different user on the same server becomes a second account with no message.
    if (kept) {
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, networkTimeoutMs);
        QCOMPARE(registry->findByName(QStringLiteral("Office too")), pending.data());
        QVERIFY(pending->isAuthenticated());
        QVERIFY(!openMessageBox(UiStrings::text(QStringLiteral("accountExists"))));
    } else {
        // A duplicate is reported in a message box titled with the application name. The pending
        // account is then deleted without ever joining the list.
        QTRY_VERIFY_WITH_TIMEOUT(openMessageBox(UiStrings::text(QStringLiteral("accountExists"))),
                                 networkTimeoutMs);
        QMessageBox *box = openMessageBox(UiStrings::text(QStringLiteral("accountExists")));
        QCOMPARE(box->windowTitle(), UiStrings::text(QStringLiteral("applicationName")));
        QTRY_VERIFY_WITH_TIMEOUT(!pending, 5000);
        QCOMPARE(added.count(), 1);
        QCOMPARE(registry->accounts().size(), 1);
        QVERIFY(!registry->pendingConnection(QStringLiteral("Office too")));
    }
}

void tst_CorvaneManager::configuredAddressChanged_data()
{
    QTest::addColumn<QString>("savedUrl");
    QTest::addColumn<QString>("configuredUrl");
    QTest::addColumn<QString>("expectedUrl");
    // Whether the session id saved with the account goes with it to the address.
    QTest::addColumn<bool>("keepsSession");

    // The rows are built from the live server's address. Qt runs initTestCase before any _data
    // slot, so server_ is already running here.
    const QString live = server_.address();
    const QString authority = QUrl(live).authority();
    // The saved address differs in port and path, so the configured address is taken and the saved
    // session is dropped.
    QTest::newRow("server moved") << "http://127.0.0.1:9/old" << live << live << false;
    QTest::newRow("server moved to another host")
        << "http://localhost:" + QString::number(QUrl(live).port()) + "/" << live << live << false;
    // A saved https address for the same authority wins over a configured http one, and the
    // session stays.
    QTest::newRow("root moved to https before the first sign-in")
        << "https://" + authority << "http://" + authority << "https://" + authority << true;
    // Moving to https at the same authority takes the new address and keeps the session.
    QTest::newRow("server now configured with https")
        << "http://" + authority << "https://" + authority << "https://" + authority << true;
    // An https address saved for another path is not carried over: the configured http root is
    // used, yet the session stays.
    QTest::newRow("https saved for another path")
        << "https://" + authority + "/old"
        << "http://" + authority << "http://" + authority << true;
}

void tst_CorvaneManager::configuredAddressChanged()
{
    QFETCH(QString, savedUrl);
    QFETCH(QString, configuredUrl);
    QFETCH(QString, expectedUrl);
    QFETCH(bool, keepsSession);

    // A fixed id, so the account's store can be written before any registry exists.
    const QString id = QStringLiteral("0d3c7f6e-4444-4a4a-9b9b-000000000004");
    storeAccount(id, QStringLiteral("Office"), QStringLiteral("4"), savedUrl);
    {
        // The session the old address gave.
        SecureSettings account(id);
        account.setValue(QStringLiteral("sid"), QStringLiteral("old-server-session"));
    }
    // The account was saved under the address the server had in that run.
    configure({{QStringLiteral("Office"), savedUrl}});
    CorvaneManager *registry = loadedRegistry();
    registry->connectTo(QStringLiteral("Office"), false);
    QVERIFY(registry->pendingConnection(QStringLiteral("Office")));
    // In the first run the pending account takes the saved address.
    QCOMPARE(registry->pendingConnection(QStringLiteral("Office"))->serverUrl(), QUrl(savedUrl));
    registry_.reset();

    // The next start finds another address in the settings file.
    QSettings().clear();
    configure({{QStringLiteral("Office"), configuredUrl}});
    registry = loadedRegistry();
    QSignalSpy added(registry, &CorvaneManager::added);
    registry->connectTo(QStringLiteral("Office"), false);
    Corvane *account = registry->pendingConnection(QStringLiteral("Office"));
    QVERIFY(account);
    QCOMPARE(account->id(), id);
    QCOMPARE(account->serverUrl(), QUrl(expectedUrl));
    QCOMPARE(account->sessionId(), keepsSession ? QStringLiteral("old-server-session") : QString());
    // Only rows whose expected address is the live server can sign in; the others end after the
    // address and session checks.
    if (expectedUrl != server_.address())
        return;

    // Signed in at the new address with what was stored, which keeps that address.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
    QVERIFY(account->isAuthenticated());
    // save() and then destroying the registry write the store; the url read back must be the
    // address signed in at.
    registry->save();
    registry_.reset();
    const SecureSettings stored(id);
    QString url;
    stored.value(QStringLiteral("url"), url);
    QCOMPARE(QUrl(url), QUrl(expectedUrl));
}

void tst_CorvaneManager::indexStableWithoutSignIn()
{
    // Every start makes an account for this server, and nobody signs in.
    configure({{QStringLiteral("Office"), server_.address()}});
    // Size of the index file after each of three runs. All three must be equal and non-zero, so a
    // start without sign-in does not grow the index.
    QList<qint64> sizes;
    for (int run = 0; run < 3; ++run) {
        CorvaneManager *registry = loadedRegistry();
        registry->connectAllAutoConnects();
        QVERIFY(registry->pendingConnection(QStringLiteral("Office")));
        registry->save();
        registry_.reset();
        // Runs the deferred deletes, so the stores are gone before the file size is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sizes.append(QFileInfo(AppPaths::appDataPath() + SecureSettings::indexFileName()).size());
    }
    QVERIFY(sizes.first() > 0);
    QCOMPARE(sizes, (QList<qint64>{sizes.first(), sizes.first(), sizes.first()}));
}

void tst_CorvaneManager::uniqueTitles()
{
    registry_.reset(new CorvaneManager);
    CorvaneManager *registry = registry_.get();
    QList<Corvane *> accounts;
    for (int i = 0; i < 3; ++i) {
        // All three accounts ask for the same title; add() gives the later ones the next free
        // numbered variant.
        auto *account = new Corvane(QStringLiteral("Office"));
        account->setServerUrl(QUrl(server_.address()));
        registry->add(account, false);
        accounts.append(account);
    }
    QCOMPARE(accounts.at(0)->title(), QStringLiteral("Office"));
    QCOMPARE(accounts.at(1)->title(), QStringLiteral("Office (1)"));
    QCOMPARE(accounts.at(2)->title(), QStringLiteral("Office (2)"));

    // A rename onto a used title takes the next free variant; every account
    // stays reachable under its own title.
    accounts.at(2)->setTitle(QStringLiteral("Office"));
    // Office is taken by the first account and Office (1) by the second, so the next free variant
    // for the third is still its own Office (2).
    QCOMPARE(accounts.at(2)->title(), QStringLiteral("Office (2)"));
    accounts.at(1)->setTitle(QStringLiteral("Paris"));
    QCOMPARE(registry->findByName(QStringLiteral("Paris")), accounts.at(1));
    // After the rename the old title is free and no longer found.
    QVERIFY(!registry->findByName(QStringLiteral("Office (1)")));
    // The freed Office (1) can now be taken by another account.
    accounts.at(2)->setTitle(QStringLiteral("Office (1)"));
    QCOMPARE(registry->accounts().size(), 3);
    for (Corvane *account : qAsConst(accounts))
        QCOMPARE(registry->findByName(account->title()), account);
}

void tst_CorvaneManager::settingsVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("kept");

    QTest::newRow("version 4") << "4" << true;
    // An older number and a value that is not a number both drop the account list.
    QTest::newRow("older version") << "3" << false;
    // The version is missing but accounts are listed: they count as current.
    QTest::newRow("no version") << "" << true;
    QTest::newRow("not a number") << "four" << false;
}

void tst_CorvaneManager::settingsVersion()
{
    QFETCH(QString, version);
    QFETCH(bool, kept);

    const QString id = QStringLiteral("0d3c7f6e-1111-4a4a-9b9b-000000000001");
    storeAccount(id, QStringLiteral("Office"), version);
    // Path of the account's own store, which must exist both before loading and after saving.
    const QString accountFile = AppPaths::appDataPath() + SecureSettings::fileNameFor(id);
    QVERIFY(QFile::exists(accountFile));
    configure({{QStringLiteral("Office"), server_.address()}});

    CorvaneManager *registry = loadedRegistry();
    const ConfiguredHost *host = registry->configuredHost(QStringLiteral("Office"));
    // When the list is kept, the configured host picks up the saved user and password; when it is
    // wiped, both are empty.
    QCOMPARE(host->username(), kept ? QStringLiteral("demo") : QString());
    QCOMPARE(host->password() == SecureBytes("demo", 4), kept);
    registry->save();
    registry_.reset();

    const SecureSettings connections(QStringLiteral("connections"));
    QCOMPARE(connections.keys(), kept ? QStringList{id} : QStringList());
    QString stored;
    const SecureSettings settings(QStringLiteral("settings"));
    settings.value(QStringLiteral("settingsVersion"), stored);
    // Whatever version was found, the version written back is 4.
    QCOMPARE(stored, QStringLiteral("4"));
    // The account's own store is never deleted by the wipe.
    QVERIFY(QFile::exists(accountFile));
    const SecureSettings account(id);
    account.value(QStringLiteral("title"), stored);
    QCOMPARE(stored, QStringLiteral("Office"));
}

void tst_CorvaneManager::savedAccountsStayListed()
{
    // An account saved in an earlier run whose server is not opened now.
    const QString archived = QStringLiteral("0d3c7f6e-2222-4a4a-9b9b-000000000002");
    storeAccount(archived, QStringLiteral("Archive"), QStringLiteral("4"));
    configure({{QStringLiteral("Office"), server_.address()}});

    CorvaneManager *registry = loadedRegistry();
    ConfiguredHost *host = registry->configuredHost(QStringLiteral("Office"));
    host->setUsername(QStringLiteral("demo"));
    host->setPassword(SecureBytes("demo", 4));
    QSignalSpy added(registry, &CorvaneManager::added);
    registry->connectTo(QStringLiteral("Office"), false);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
    Corvane *office = registry->findByName(QStringLiteral("Office"));
    const QString officeId = office->id();
    registry->save();
    registry_.reset();
    {
        SecureSettings connections(QStringLiteral("connections"));
        // The test expects keys() in sorted order, so the expected list is sorted the same way.
        QStringList expected{archived, officeId};
        expected.sort();
        QCOMPARE(connections.keys(), expected);
    }

    // Removing an account takes it off the list, and only that one. When the
    // list ends up empty, the empty list reaches the disk too.
    registry = loadedRegistry();
    host = registry->configuredHost(QStringLiteral("Office"));
    QSignalSpy addedAgain(registry, &CorvaneManager::added);
    registry->connectTo(QStringLiteral("Office"), false);
    QTRY_COMPARE_WITH_TIMEOUT(addedAgain.count(), 1, networkTimeoutMs);
    office = registry->findByName(QStringLiteral("Office"));
    QCOMPARE(office->id(), officeId);
    // Removing the account must take only its own id off the list; the archived id stays.
    office->remove();
    QVERIFY(!registry->findByName(QStringLiteral("Office")));
    registry_.reset();
    {
        const SecureSettings connections(QStringLiteral("connections"));
        QCOMPARE(connections.keys(), QStringList{archived});
    }
    {
        // The list now names only officeId, for the last check below.
        SecureSettings connections(QStringLiteral("connections"));
        connections.clear();
        connections.setValue(officeId, officeId);
    }
    registry = loadedRegistry();
    // An account made with a listed id and removed before any sign-in still takes that id off the
    // list.
    auto *gone = new Corvane(QStringLiteral("Gone"), officeId);
    registry->add(gone, false);
    gone->remove();
    registry_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const SecureSettings connections(QStringLiteral("connections"));
    // The emptied list is written out; an empty list is not skipped.
    QCOMPARE(connections.keys(), QStringList());
}

void tst_CorvaneManager::configuredHostEditing()
{
    // Before load() the user may edit the list; load() is not called here.
    registry_.reset(new CorvaneManager);
    CorvaneManager *registry = registry_.get();
    QSignalSpy changed(registry, &CorvaneManager::configuredHostsChanged);

    // Corp is the entry the following checks treat as preconfigured.
    registry->addHost(QStringLiteral("Corp"),
                      new ConfiguredHost(QStringLiteral("http://corp.example"), true));
    registry->addHost(QStringLiteral("Home"),
                      new ConfiguredHost(QStringLiteral("http://home.example"),
                                         QStringLiteral("bob"), SecureBytes("pw", 2), false));
    // Each successful addHost emits configuredHostsChanged once.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(registry->configuredHostTitles(),
             (QStringList{QStringLiteral("Corp"), QStringLiteral("Home")}));

    // A preconfigured server can be neither removed, replaced, edited nor renamed onto.
    registry->removeHost(QStringLiteral("Corp"));
    registry->addHost(QStringLiteral("Corp"),
                      new ConfiguredHost(QStringLiteral("http://evil.example")));
    registry->updateHost(QStringLiteral("Corp"), QStringLiteral("Corp2"),
                         new ConfiguredHost(QStringLiteral("http://evil.example")));
    registry->updateHost(QStringLiteral("Home"), QStringLiteral("Corp"),
                         new ConfiguredHost(QStringLiteral("http://evil.example")));
    // None of the four refused edits emitted a change or touched Corp.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(registry->configuredHost(QStringLiteral("Corp"))->url(),
             QStringLiteral("http://corp.example"));
    QCOMPARE(registry->configuredHostTitles(),
             (QStringList{QStringLiteral("Corp"), QStringLiteral("Home")}));

    // Renaming a server moves its account along, with what was stored for it
    // and the server's new address.
    auto *account = new Corvane(QStringLiteral("Home"));
    account->setServerUrl(QUrl(QStringLiteral("http://home.example")));
    registry->add(account, false);
    // The renamed host carries a new address, user, password and a true last argument.
    registry->updateHost(QStringLiteral("Home"), QStringLiteral("Cottage"),
                         new ConfiguredHost(QStringLiteral("http://cottage.example"),
                                            QStringLiteral("carol"), SecureBytes("pw2", 3), true));
    // One change signal for the rename, and Home is replaced in place by Cottage in the title
    // list.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(registry->configuredHostTitles(),
             (QStringList{QStringLiteral("Corp"), QStringLiteral("Cottage")}));
    QCOMPARE(registry->findByName(QStringLiteral("Cottage")), account);
    QVERIFY(!registry->findByName(QStringLiteral("Home")));
    QCOMPARE(account->title(), QStringLiteral("Cottage"));
    QCOMPARE(account->userName(), QStringLiteral("carol"));
    QVERIFY(account->password() == SecureBytes("pw2", 3));
    // The account takes the new host's user, password, address and auto-connect flag along with
    // the title.
    QVERIFY(account->flags()->autoConnect());
    QCOMPARE(account->serverUrl(), QUrl(QStringLiteral("http://cottage.example")));

    // A pending connection is re-keyed as well.
    registry->addHost(QStringLiteral("Lab"), new ConfiguredHost(server_.address()));
    registry->connectTo(QStringLiteral("Lab"), false);
    Corvane *pending = registry->pendingConnection(QStringLiteral("Lab"));
    QVERIFY(pending);
    // Renaming while pending moves the pending entry to the new title and gives the account that
    // title and the new address.
    registry->updateHost(QStringLiteral("Lab"), QStringLiteral("Lab 2"),
                         new ConfiguredHost(server_.address() + QStringLiteral("/lab")));
    QCOMPARE(registry->pendingConnection(QStringLiteral("Lab 2")), pending);
    QVERIFY(!registry->pendingConnection(QStringLiteral("Lab")));
    QCOMPARE(pending->title(), QStringLiteral("Lab 2"));
    QCOMPARE(pending->serverUrl(), QUrl(server_.address() + QStringLiteral("/lab")));

    // Unknown previous name: the server is simply added. Removing a user's server works.
    registry->updateHost(QStringLiteral("Nowhere"), QStringLiteral("Else"),
                         new ConfiguredHost(QStringLiteral("http://else.example")));
    QVERIFY(registry->configuredHost(QStringLiteral("Else")));
    registry->removeHost(QStringLiteral("Else"));
    QVERIFY(!registry->configuredHost(QStringLiteral("Else")));
    QVERIFY(!registry->configuredHostTitles().contains(QStringLiteral("Else")));
}

void tst_CorvaneManager::removedAndUpdated()
{
    registry_.reset(new CorvaneManager);
    CorvaneManager *registry = registry_.get();
    auto *a = new Corvane(QStringLiteral("A"));
    auto *b = new Corvane(QStringLiteral("B"));
    registry->add(a, false);
    registry->add(b, false);
    registry->setCurrentNetwork(b);

    // removed and updated are invoked by name with bad arguments. Each call must only log the
    // exact message announced by ignoreMessage and leave both accounts in place.
    QTest::ignoreMessage(QtCriticalMsg, "Attempt to remove a NULL pointer!");
    QVERIFY(QMetaObject::invokeMethod(registry, "removed", Q_ARG(Corvane *, nullptr)));
    Corvane stranger(QStringLiteral("Stranger"));
    QTest::ignoreMessage(QtWarningMsg, "Attempt to remove an unknown network!");
    QVERIFY(QMetaObject::invokeMethod(registry, "removed", Q_ARG(Corvane *, &stranger)));
    QTest::ignoreMessage(QtWarningMsg, "Update issued for unknown network!");
    QVERIFY(QMetaObject::invokeMethod(registry, "updated", Q_ARG(Corvane *, &stranger),
                                      Q_ARG(QString, QStringLiteral("Nobody"))));
    QTest::ignoreMessage(QtCriticalMsg, "Something has gotten out of sync!");
    // An unknown account naming a title already in use is logged as critical rather than as a
    // warning.
    QVERIFY(QMetaObject::invokeMethod(registry, "updated", Q_ARG(Corvane *, &stranger),
                                      Q_ARG(QString, QStringLiteral("A"))));
    QCOMPARE(registry->accounts().size(), 2);

    // Removing the current account makes the first remaining one current.
    const QPointer<Corvane> removed = b;
    b->remove();
    QVERIFY(!registry->findByName(QStringLiteral("B")));
    QCOMPARE(registry->currentNetwork(), a);
    // The removed account is deleted later, so the QPointer is polled.
    QTRY_VERIFY(!removed);
    a->remove();
    // With no account left, there is no current account.
    QVERIFY(!registry->currentNetwork());
    QVERIFY(registry->accounts().isEmpty());
}

void tst_CorvaneManager::damagedStoresKeptAside_data()
{
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<bool>("accountsKept");
    // A damaged account list loses the saved accounts.
    QTest::newRow("list of accounts") << "connections" << false;
    // Only the version is lost: the saved accounts stay.
    QTest::newRow("registry settings") << "settings" << true;
    // A damaged index also loses the saved accounts.
    QTest::newRow("index of stores") << "index" << false;
}

void tst_CorvaneManager::damagedStoresKeptAside()
{
    QFETCH(QString, damaged);
    QFETCH(bool, accountsKept);

    const QString id = QStringLiteral("0d3c7f6e-3333-4a4a-9b9b-000000000003");
    storeAccount(id, QStringLiteral("Office"), QStringLiteral("4"));
    // The index has its own file name; the other two stores are named by their store name.
    const QString fileName = damaged == QLatin1String("index")
                                 ? SecureSettings::indexFileName()
                                 : SecureSettings::fileNameFor(damaged);
    const QString path = AppPaths::appDataPath() + fileName;
    // Bytes that cannot be read as a store.
    const QByteArray garbage("this is not a store of ours, but somebody's bytes");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    configure({{QStringLiteral("Office"), server_.address()}});

    CorvaneManager *registry = loadedRegistry();
    // Whatever could not be read counts as not stored.
    QCOMPARE(registry->configuredHostTitles(), QStringList{QStringLiteral("Office")});
    QCOMPARE(registry->configuredHost(QStringLiteral("Office"))->username(),
             accountsKept ? QStringLiteral("demo") : QString());
    registry->save();
    registry_.reset();
    {
        const SecureSettings connections(QStringLiteral("connections"));
        QCOMPARE(connections.keys(), accountsKept ? QStringList{id} : QStringList());
        const SecureSettings settings(QStringLiteral("settings"));
        QString version;
        settings.value(QStringLiteral("settingsVersion"), version);
        // The rewritten settings store carries version 4 again.
        QCOMPARE(version, QStringLiteral("4"));
    }

    // The damaged bytes are still on disk, beside the file written in their place.
    bool keptAside = false;
    const QStringList files = dataFiles();
    for (const QString &name : files) {
        // Kept-aside copies are named after the damaged file with an .unreadable- suffix; at least
        // one must hold exactly the bytes that were written.
        if (!name.startsWith(fileName + QLatin1String(".unreadable-")))
            continue;
        QFile file(AppPaths::appDataPath() + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        keptAside = keptAside || file.readAll() == garbage;
    }
    QVERIFY2(keptAside, qPrintable(files.join(QLatin1Char(' '))));
    // The file may be missing after the run; if it exists, it must not still hold those bytes.
    QFile replaced(path);
    if (replaced.open(QIODevice::ReadOnly))
        QVERIFY(replaced.readAll() != garbage);
}

void tst_CorvaneManager::guestAccount_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("user keeps the account") << true;
    QTest::newRow("user declines") << false;
}

void tst_CorvaneManager::guestAccount()
{
    QFETCH(bool, confirm);

    configure({{QStringLiteral("Office"), server_.address()}});
    CorvaneManager *registry = loadedRegistry();
    // A temporary account used to sign in on the server's page.
    auto *guest = new Corvane(QStringLiteral("Guest"));
    guest->setServerUrl(QUrl(server_.address()));
    // Marked temporary, so a sign-in through the page asks whether to keep a real account.
    guest->flags()->setTemp(true);
    registry->add(guest, false);
    QSignalSpy added(registry, &CorvaneManager::added);

    guest->webviewAuthenticate(
        typedCredentials(QStringLiteral("demo"), QStringLiteral("demo"), true));
    const QString question = UiStrings::text(QStringLiteral("confirmCreateConnection"));
    QTRY_VERIFY_WITH_TIMEOUT(openMessageBox(question), networkTimeoutMs);
    QMessageBox *box = openMessageBox(question);
    // No is the default button, so pressing Enter declines.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();

    if (confirm) {
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, networkTimeoutMs);
        Corvane *account = added.first().first().value<Corvane *>();
        // The new account's title joins the user name and the configured host title.
        QCOMPARE(account->title(), QStringLiteral("demo on Office"));
        QVERIFY(account->isAuthenticated());
        QCOMPARE(registry->findByName(QStringLiteral("demo on Office")), account);
        // The credentials go to the new account, and none stay on the guest.
        QVERIFY(guest->credentials().isEmpty());
    } else {
        // The guest itself goes on to the server's page.
        QTRY_VERIFY_WITH_TIMEOUT(guest->isAuthenticated(), networkTimeoutMs);
        QCOMPARE(added.count(), 0);
        QCOMPARE(registry->accounts(), QList<Corvane *>{guest});
    }
}

void tst_CorvaneManager::connectAllAutoConnects_data()
{
    QTest::addColumn<bool>("safeMode");
    QTest::newRow("normal start") << false;
    QTest::newRow("safe mode") << true;
}

void tst_CorvaneManager::connectAllAutoConnects()
{
    QFETCH(bool, safeMode);
    configure({{QStringLiteral("Office"), server_.address()},
               {QStringLiteral("Lab"), server_.address() + QStringLiteral("/lab")}});
    CorvaneManager *registry = loadedRegistry();
    // Safe mode is set before connectAllAutoConnects; with it on, nothing connects and no window
    // opens.
    registry->setSafeMode(safeMode);
    registry->connectAllAutoConnects();
    // Without safe mode, each configured server gets a pending account and a window, since none
    // has stored credentials.
    QCOMPARE(bool(registry->pendingConnection(QStringLiteral("Office"))), !safeMode);
    QCOMPARE(bool(registry->pendingConnection(QStringLiteral("Lab"))), !safeMode);
    QCOMPARE(windows().size(), safeMode ? 0 : 2);

    // Quitting signs out what is still pending; the accounts stay where they are.
    registry->logoutAllNetworks(true);
    // Logging out all networks does not remove a pending account.
    QCOMPARE(bool(registry->pendingConnection(QStringLiteral("Office"))), !safeMode);
}

// Creates the application object that the widget and message box checks need, then runs every
// private slot in order.
QTEST_MAIN(tst_CorvaneManager)
#include "tst_corvanemanager.moc"
