/*
 * Tests the tray icon's context menu, its click handling and its per-account submenus, using a
 * reference server started once as a child process. initTestCase writes the fixture, starts the
 * server and makes every account open a TestWindow instead of a browser. init gives each test a
 * fresh registry and tray, and cleanup tears them down, deletes leftover dialogs and flushes
 * deferred deletes, so no test sees another's objects. Tests change the registry or emit signals
 * directly, then read the menu through the helpers that list action texts. Tests that need a
 * loaded menu sign in through signedInAccount, which waits for both login and menu.
 */
#include "accounts/accountwindow.h"
#include "accounts/configuredhost.h"
#include "accounts/corvane.h"
#include "accounts/corvanefolderitem.h"
#include "accounts/corvanemanager.h"
#include "app/configuredhostaction.h"
#include "app/managehosts.h"
#include "app/trayicon.h"
#include "app/trayiconnetworksubmenu.h"
#include "fileservices/fstransferwindow.h"
#include "platform/securebytes.h"
#include "platform/uistrings.h"
#include "support/devserverprocess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for every wait on the reference server; a sign-in that takes longer than 20 seconds
// fails the test.
const int networkTimeoutMs = 20000;

// One user with a folder, a link at the top and a folder inside a folder.
// Written with single quotes, which become double quotes in the file.
const char fixtureJson[] =
    "{'sessionCookieName': 'CTessaSessionID', 'sessionTimeoutSeconds': 1800,"
    " 'loginAttributes': [{'name': 'cn', 'type': 'identification'},"
    "                     {'name': '[password]', 'type': 'authorization'}],"
    " 'users': [{'cn': 'demo', 'password': 'demo', 'displayName': 'Demo User',"
    "   'email': 'demo@example.invalid', 'emailVerified': true, 'variables': {}, 'stores': [],"
    "   'menu': ["
    "     {'type': 'folder', 'name': 'Office', 'items': ["
    "       {'type': 'link', 'name': 'Mail', 'url': 'http://127.0.0.1:9/mail', 'image': '',"
    "        'forceBrowserWindow': false},"
    "       {'type': 'folder', 'name': 'Reports', 'items': ["
    "         {'type': 'link', 'name': 'R&D', 'url': 'http://127.0.0.1:9/rd',"
    "          'image': 'http://127.0.0.1:9/rd.png', 'forceBrowserWindow': false}]}]},"
    "     {'type': 'link', 'name': 'Files', 'url': 'http://127.0.0.1:9/files', 'image': '',"
    "      'forceBrowserWindow': false}]}],"
    " 'ssoForms': []}";

// Stands in for the browser window: records the pages it is asked to open.
class TestWindow : public QWidget, public AccountWindow
{
public:
    QWidget *widget() override { return this; }
    void initialize(Corvane *) override {}
    void setPendingUsername(const QString &) override {}
    void navigateTo(const QUrl &url, const QString &, const QString &, bool, bool, bool,
                    const QString &) override
    {
        // Pages are appended in request order, so pages.value(0) is the first page an account
        // asked for.
        pages.append(url);
    }
    bool isShowingTopView() const override { return true; }

    QList<QUrl> pages;
};

// Lists the menu's items in menu order, skipping separators but keeping hidden items, so a check
// also covers items that are present but invisible.
QStringList texts(const QMenu *menu)
{
    QStringList result;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (!action->isSeparator())
            result.append(action->text());
    }
    return result;
}

// Unlike texts(), drops hidden items, giving what a user would actually see in the menu.
QStringList visibleTexts(const QMenu *menu)
{
    QStringList result;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isVisible() && !action->isSeparator())
            result.append(action->text());
    }
    return result;
}

// Returns the first action whose text matches exactly, or nullptr; a title containing "&" must be
// looked up with it doubled, as the action stores it.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QString text(const char *key)
{
    return UiStrings::text(QLatin1String(key));
}

// Creates the artefacts directory beside the test binary if needed, then saves a rendering of the
// widget under the given name.
void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class tst_TrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuLayout();
    void configuredHostItems();
    void openingServers_data();
    void openingServers();
    void noServers();
    void manageServersItem();
    void submenuFollowsAccount();
    void submenuContents();
    void removedAccounts();

private:
    // An account of the registry signed in to the reference server as demo.
    Corvane *signedInAccount(const QString &title);

    // Holds the fixture file for the whole run, because the server reads it after initTestCase
    // returns.
    QTemporaryDir dir_;
    DevServerProcess server_;
    // Recreated in init for each test; cleanup destroys the tray before the registry it was given.
    std::unique_ptr<CorvaneManager> registry_;
    std::unique_ptr<TrayIcon> tray_;
};

void tst_TrayIcon::initTestCase()
{
    // Registered so that QSignalSpy can record signals whose arguments are Corvane pointers.
    qRegisterMetaType<Corvane *>();
    QCoreApplication::setOrganizationName(text("organizationName"));
    QCoreApplication::setApplicationName(text("applicationName"));
    QVERIFY(dir_.isValid());
    const QString fixture = dir_.filePath(QStringLiteral("fixture.json"));
    QFile file(fixture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Turns the fixture into valid JSON, for example 'users' becomes "users"; no value in the
    // fixture contains an apostrophe, so nothing else is altered.
    file.write(QByteArray(fixtureJson).replace('\'', '"'));
    file.close();
    QVERIFY2(server_.start(fixture), qPrintable(server_.errorString()));
    // Every account's browser window is now a TestWindow, which lets tests read which pages a link
    // opened.
    Corvane::setWindowFactory([](Corvane *) -> AccountWindow * { return new TestWindow; });
}

void tst_TrayIcon::init()
{
    registry_.reset(new CorvaneManager);
    tray_.reset(new TrayIcon);
}

void tst_TrayIcon::cleanup()
{
    // Teardown runs while the registry still exists; tray_ may be null if an earlier step failed.
    if (tray_)
        tray_->teardown();
    tray_.reset();
    registry_.reset();
    // Dialogs a test left open, such as the manage-servers dialog, would otherwise survive into
    // the next test.
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (qobject_cast<QDialog *>(widget))
            delete widget;
    }
    // Flushes pending deleteLater calls so that objects scheduled for deletion in this test are
    // really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Corvane *tst_TrayIcon::signedInAccount(const QString &title)
{
    auto *account = new Corvane(title);
    account->setServerUrl(QUrl(server_.address()));
    account->setUserName(QStringLiteral("demo"));
    account->setPassword(SecureBytes("demo", 4));
    registry_->add(account, false);
    // The spy is attached before login starts, so a menu that arrives during login is still
    // counted.
    QSignalSpy menu(account, &Corvane::getMenuComplete);
    account->loginWithStoredCredentials();
    // A timeout returns nullptr, which callers reject with QVERIFY.
    if (!QTest::qWaitFor([&] { return account->isAuthenticated() && menu.count() > 0; },
                         networkTimeoutMs))
        return nullptr;
    return account;
}

void tst_TrayIcon::menuLayout()
{
    // Without a manager, setManager reports failure.
    QVERIFY(!tray_->setManager(nullptr));
    registry_->addHost(QStringLiteral("b"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    registry_->addHost(QStringLiteral("a"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    QVERIFY(tray_->setManager(registry_.get()));

    QMenu *menu = tray_->contextMenu();
    QCOMPARE(menu, tray_->menu());
    // "Open a" comes before "Open b" even though "b" was added first, so the items are ordered by
    // title, not by insertion.
    QCOMPARE(texts(menu),
             (QStringList{QStringLiteral("Open a"), QStringLiteral("Open b"),
                          text("menuManageHosts"), text("menuAbout"), text("menuExit")}));
    QCOMPARE(tray_->toolTip(), text("trayTooltip"));
    QVERIFY(!tray_->icon().isNull());
    // The transfer window is ready from the start and shows only for a transfer.
    QVERIFY(tray_->transferWindow());
    QVERIFY(!tray_->transferWindow()->isVisible());

    // Exit asks the application to quit.
    QSignalSpy quit(tray_.get(), &TrayIcon::quit);
    actionNamed(menu, text("menuExit"))->trigger();
    QCOMPARE(quit.count(), 1);

    // Once the registry has loaded its settings, the user no longer manages servers.
    registry_.reset(new CorvaneManager);
    tray_.reset(new TrayIcon);
    QVERIFY(tray_->setManager(registry_.get()));
    registry_->load();
    // visibleTexts is used here because the manage-servers item may remain in the menu while
    // hidden.
    QCOMPARE(
        visibleTexts(tray_->contextMenu()),
        (QStringList{QStringLiteral("Open Korvel Orvix"), text("menuAbout"), text("menuExit")}));
}

void tst_TrayIcon::configuredHostItems()
{
    QVERIFY(tray_->setManager(registry_.get()));
    QMenu *menu = tray_->contextMenu();
    QCOMPARE(texts(menu),
             (QStringList{text("menuManageHosts"), text("menuAbout"), text("menuExit")}));

    // Every change of the list replaces all "Open ..." items, without duplicates.
    registry_->addHost(QStringLiteral("Office"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    registry_->addHost(QStringLiteral("Lab"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    // The signal is emitted again after the two additions; the expected list shows that the extra
    // rebuild adds no duplicate items.
    emit registry_->configuredHostsChanged();
    QCOMPARE(texts(menu),
             (QStringList{QStringLiteral("Open Lab"), QStringLiteral("Open Office"),
                          text("menuManageHosts"), text("menuAbout"), text("menuExit")}));
    registry_->updateHost(QStringLiteral("Lab"), QStringLiteral("R&D"),
                          new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    registry_->removeHost(QStringLiteral("Office"));
    // The title "R&D" appears as "R&&D" in the action text, so the "&" is not taken as a shortcut
    // mark; host() still returns the raw title.
    QCOMPARE(texts(menu), (QStringList{QStringLiteral("Open R&&D"), text("menuManageHosts"),
                                       text("menuAbout"), text("menuExit")}));
    auto *item = qobject_cast<ConfiguredHostAction *>(menu->actions().first());
    QVERIFY(item);
    QCOMPARE(item->host(), QStringLiteral("R&D"));
}

void tst_TrayIcon::openingServers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("opened");

    // The "how" column selects which interaction is simulated; "opened" lists the hosts expected
    // to have a pending connection afterwards.
    QTest::newRow("click on the icon opens every server")
        << "click" << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("double click does nothing") << "double click" << QStringList();
    QTest::newRow("context request does nothing") << "context" << QStringList();
    QTest::newRow("Open item opens its server") << "item b" << QStringList{QStringLiteral("b")};
}

void tst_TrayIcon::openingServers()
{
    QFETCH(QString, how);
    QFETCH(QStringList, opened);

    // Nothing answers on port 1; opening a server only starts its account.
    registry_->addHost(QStringLiteral("a"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    registry_->addHost(QStringLiteral("b"),
                       new ConfiguredHost(QStringLiteral("http://127.0.0.1:1")));
    QVERIFY(tray_->setManager(registry_.get()));

    // Only a single click (Trigger) opens every host; a double click and a context request must
    // leave every host closed.
    if (how == QLatin1String("click"))
        emit tray_->activated(QSystemTrayIcon::Trigger);
    else if (how == QLatin1String("double click"))
        emit tray_->activated(QSystemTrayIcon::DoubleClick);
    else if (how == QLatin1String("context"))
        emit tray_->activated(QSystemTrayIcon::Context);
    else
        actionNamed(tray_->contextMenu(), QStringLiteral("Open b"))->trigger();

    // A pending connection is the evidence that a host was opened, since nothing answers on port
    // 1; the list follows configuredHostTitles order.
    QStringList pending;
    for (const QString &title : registry_->configuredHostTitles()) {
        if (registry_->pendingConnection(title))
            pending.append(title);
    }
    QCOMPARE(pending, opened);
}

void tst_TrayIcon::noServers()
{
    QVERIFY(tray_->setManager(registry_.get()));
    emit tray_->activated(QSystemTrayIcon::Trigger);
    QVERIFY(registry_->accounts().isEmpty());
    // The expected warning is registered before the call, so it does not fail the test; a null
    // account must leave the menu unchanged.
    QTest::ignoreMessage(QtWarningMsg, "Attempted to add a NULL network!");
    tray_->connectionAdded(nullptr);
    QCOMPARE(texts(tray_->contextMenu()),
             (QStringList{text("menuManageHosts"), text("menuAbout"), text("menuExit")}));
}

void tst_TrayIcon::manageServersItem()
{
    QVERIFY(tray_->setManager(registry_.get()));
    QAction *item = actionNamed(tray_->contextMenu(), text("menuManageHosts"));
    item->trigger();
    QPointer<ManageHosts> dialog;
    // The dialog is found among the top-level widgets; QPointer becomes null once the dialog is
    // deleted.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<ManageHosts *>(widget))
            dialog = found;
    }
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    // The item stays disabled while the dialog is open.
    QVERIFY(!item->isEnabled());
    // Asking again while it is open brings the same dialog forward.
    tray_->manageHosts();
    // Counting the dialogs proves that the second request reused the open one rather than creating
    // another.
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += qobject_cast<ManageHosts *>(widget) ? 1 : 0;
    QCOMPARE(open, 1);

    dialog->accept();
    // Waits until deletion of the closed dialog clears the QPointer, then expects the item to be
    // enabled again.
    QTRY_VERIFY(!dialog);
    QVERIFY(item->isEnabled());
}

void tst_TrayIcon::submenuFollowsAccount()
{
    QVERIFY(tray_->setManager(registry_.get()));
    QMenu *menu = tray_->contextMenu();

    // A new account gets its submenu at the end, hidden until it signs in.
    auto *account = new Corvane(QStringLiteral("Office"));
    account->setServerUrl(QUrl(server_.address()));
    account->setUserName(QStringLiteral("demo"));
    account->setPassword(SecureBytes("demo", 4));
    registry_->add(account, false);
    // A new account's item is appended after the fixed items.
    QAction *item = menu->actions().last();
    QCOMPARE(item->text(), QStringLiteral("Office"));
    QVERIFY(item->menu());
    QVERIFY(!item->isVisible());

    account->loginWithStoredCredentials();
    // Sign-in shows the item, and the menu arrives separately, so each has its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), networkTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!item->menu()->actions().isEmpty(), networkTimeoutMs);
    // These are the top-level entries of the fixture menu: the "Office" folder and the "Files"
    // link.
    QCOMPARE(texts(item->menu()), (QStringList{QStringLiteral("Office"), QStringLiteral("Files")}));
    // Icons are compared as 16-pixel images, because QIcon objects cannot be compared directly.
    const QImage connected = QIcon(QStringLiteral(":/images/connected")).pixmap(16).toImage();
    QCOMPARE(item->icon().pixmap(16).toImage(), connected);

    // Signing out hides the item but keeps it; signing in shows it again.
    account->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!item->isVisible(), networkTimeoutMs);
    QVERIFY(menu->actions().contains(item));
    QVERIFY(item->icon().pixmap(16).toImage() != connected);
    account->loginWithStoredCredentials();
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), networkTimeoutMs);
    QCOMPARE(item->icon().pixmap(16).toImage(), connected);

    // A new title shows at once.
    account->setTitle(QStringLiteral("Paris"));
    QCOMPARE(item->text(), QStringLiteral("Paris"));
    // Renaming changes only the text of the existing item; a count of 1 shows that no second item
    // was added.
    QCOMPARE(menu->actions().count(item), 1);
}

void tst_TrayIcon::submenuContents()
{
    QVERIFY(tray_->setManager(registry_.get()));
    Corvane *account = signedInAccount(QStringLiteral("Office"));
    QVERIFY(account);
    QAction *item = tray_->contextMenu()->actions().last();
    QMenu *submenu = item->menu();
    QVERIFY(submenu->separatorsCollapsible());

    QAction *office = actionNamed(submenu, QStringLiteral("Office"));
    QVERIFY(office && office->menu());
    QCOMPARE(texts(office->menu()),
             (QStringList{QStringLiteral("Mail"), QStringLiteral("Reports")}));
    QAction *reports = actionNamed(office->menu(), QStringLiteral("Reports"));
    QVERIFY(reports && reports->menu());
    // "&" is shown as it is, not taken as a shortcut mark; the web icon shows the default.
    QAction *rd = actionNamed(reports->menu(), QStringLiteral("R&&D"));
    QVERIFY(rd);
    QVERIFY(!rd->icon().isNull());

    // A link opens through the account, by its identifier.
    QAction *mail = actionNamed(office->menu(), QStringLiteral("Mail"));
    // Each link action carries the item's identifier in data(), and triggering it opens the page
    // through the account.
    QVERIFY(!mail->data().toString().isEmpty());
    mail->trigger();
    // The window comes from the factory installed in initTestCase, so the cast succeeds only if
    // the account created it through that factory.
    auto *window = dynamic_cast<TestWindow *>(account->browserWindow());
    QVERIFY(window);
    QCOMPARE(window->pages.value(0), QUrl(QStringLiteral("http://127.0.0.1:9/mail")));

    // A new menu replaces the old one, without duplicates; an empty folder still shows.
    account->rootFolder()->addItem(new CorvaneFolderItem(QStringLiteral("Empty")));
    // Two identical emissions in a row: the expected list shows that each rebuild replaces the
    // submenu's contents instead of appending to them.
    emit account->getMenuComplete();
    emit account->getMenuComplete();
    QCOMPARE(texts(submenu), (QStringList{QStringLiteral("Office"), QStringLiteral("Files"),
                                          QStringLiteral("Empty")}));
    QAction *empty = actionNamed(submenu, QStringLiteral("Empty"));
    QVERIFY(empty->menu());
    QVERIFY(empty->menu()->actions().isEmpty());
    // Deferred deletes must run before the child menus are counted, or the menus from the earlier
    // rounds would still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The folder menus of earlier rounds are gone.
    QCOMPARE(submenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);

    keepScreenshot(tray_->contextMenu(), QStringLiteral("trayicon-menu"));
    keepScreenshot(actionNamed(submenu, QStringLiteral("Office"))->menu(),
                   QStringLiteral("trayicon-submenu"));
}

void tst_TrayIcon::removedAccounts()
{
    QVERIFY(tray_->setManager(registry_.get()));
    QMenu *menu = tray_->contextMenu();
    auto *first = new Corvane(QStringLiteral("First"));
    auto *second = new Corvane(QStringLiteral("Second"));
    registry_->add(first, false);
    registry_->add(second, false);
    // mid(3) skips the three fixed items (manage, about, exit) present when no hosts are
    // configured.
    QCOMPARE(texts(menu).mid(3), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));

    // A removal announced by another account is ignored.
    auto *submenu = tray_->findChild<TrayIconNetworkSubmenu *>();
    QVERIFY(submenu);
    // findChild returns whichever submenu it finds first, so the other account is chosen relative
    // to that submenu.
    Corvane *other = submenu->account() == first ? second : first;
    QTest::ignoreMessage(QtWarningMsg, "Received remove signal from a different network!");
    submenu->networkRemoved(other);
    // 5 = the three fixed items plus the two account items, so nothing was removed.
    QCOMPARE(texts(menu).size(), 5);

    // The account's removal takes its item away; so does an account deleted outright.
    first->remove();
    QCOMPARE(texts(menu).mid(3), QStringList{QStringLiteral("Second")});
    // Deleting the account outright, without remove(), must also drop its item.
    delete second;
    QCOMPARE(texts(menu).mid(3), QStringList());
    // Submenu objects are deleted late, so they disappear from the tray's children only after this
    // flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(tray_->findChildren<TrayIconNetworkSubmenu *>().isEmpty());

    // After teardown, new accounts no longer reach the menu.
    tray_->teardown();
    registry_->add(new Corvane(QStringLiteral("Late")), false);
    QCOMPARE(texts(menu).mid(3), QStringList());
}

QTEST_MAIN(tst_TrayIcon)
#include "tst_trayicon.moc"
