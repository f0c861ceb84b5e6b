/*
 * Builds the tray menu once over the account registry and keeps it in step with it. Server items
 * are rebuilt on each configured-hosts change and placed above "Manage Servers...". Account
 * submenus are added as the registry announces accounts and dropped when they report removal. A
 * click on the icon opens the servers, and the manage and about dialogs are single windows tracked
 * by guarded pointers that go null when they close.
 */
#include "trayicon.h"

#include "app/aboutdialog.h"
#include "app/configuredhostaction.h"
#include "app/managehosts.h"
#include "app/trayiconnetworksubmenu.h"
#include "accounts/corvane.h"
#include "accounts/corvanemanager.h"
#include "fileservices/fstransferwindow.h"
#include "platform/uistrings.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>

Q_LOGGING_CATEGORY(lcTrayIcon, "TrayIcon", QtWarningMsg)

namespace {
const char applicationIcon[] = ":/images/korvel_cloud_icon";
}

// The menu has no parent and is owned here; it stays empty until setManager builds it.
TrayIcon::TrayIcon(QObject *parent) : QSystemTrayIcon(parent), menu_(new QMenu) {}

TrayIcon::~TrayIcon()
{
    // The platform icon lets go of the menu before the menu goes.
    setContextMenu(nullptr);
    // The dialogs have no parent, so the tray deletes any still open; a closed one has already
    // deleted itself and its pointer is null.
    delete manageHostsDialog_;
    delete aboutDialog_;
}

bool TrayIcon::setManager(CorvaneManager *registry)
{
    // Connected before the registry check; UniqueConnection keeps repeated calls from stacking the
    // activation handler.
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::iconActivated,
            Qt::UniqueConnection);
    if (!registry) {
        qCCritical(lcTrayIcon) << "Attempted to initialize TrayIcon without a Manager!";
        return false;
    }
    if (manageHostsAction_) {
        // The menu is built once; a second registry would duplicate it.
        qCWarning(lcTrayIcon) << "TrayIcon already has a Manager";
        // True only when the same registry is passed again.
        return registry == registry_;
    }
    registry_ = registry;
    // Transfers may start as soon as a page is open; their window is ready.
    transferWindow_ = std::make_unique<FSTransferWindow>();
    connect(registry, &CorvaneManager::configuredHostsChanged, this,
            &TrayIcon::managerStateChanged);
    connect(registry, &CorvaneManager::added, this, &TrayIcon::connectionAdded);

    // This item also marks the menu as built and anchors the server items inserted above it.
    manageHostsAction_ = menu_->addAction(UiStrings::text(QStringLiteral("menuManageHosts")));
    connect(manageHostsAction_, &QAction::triggered, this, &TrayIcon::manageHosts);
    QAction *aboutAction = menu_->addAction(UiStrings::text(QStringLiteral("menuAbout")));
    connect(aboutAction, &QAction::triggered, this, &TrayIcon::about);
    QAction *exitAction = menu_->addAction(UiStrings::text(QStringLiteral("menuExit")));
    connect(exitAction, &QAction::triggered, this, &TrayIcon::quit);

    setContextMenu(menu_.get());
    // The application's window icon wins; the resource icon is the fallback when none is set.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QLatin1String(applicationIcon));
    setIcon(icon);
    setToolTip(UiStrings::text(QStringLiteral("trayTooltip")));

    // The registry may already hold configured servers, so their items are made now rather than on
    // the first change.
    managerStateChanged();
    setVisible(true);
    return true;
}

void TrayIcon::teardown()
{
    disconnect(this, &QSystemTrayIcon::activated, this, &TrayIcon::iconActivated);
    if (registry_)
        disconnect(registry_, &CorvaneManager::added, this, &TrayIcon::connectionAdded);
}

void TrayIcon::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a plain click opens servers; other activations are ignored here.
    if (reason == QSystemTrayIcon::Trigger)
        newConnection();
}

void TrayIcon::manageHosts()
{
    qCDebug(lcTrayIcon) << "TrayIcon::manageHosts";
    // A second request brings the open dialog forward instead of making another.
    if (manageHostsDialog_) {
        manageHostsDialog_->raise();
        manageHostsDialog_->activateWindow();
        return;
    }
    // Modal for the whole application, but without a nested event loop: the
    // item comes back when the dialog is gone.
    auto *dialog = new ManageHosts(registry_, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    manageHostsDialog_ = dialog;
    // The item stays disabled while the dialog exists and comes back when it is destroyed.
    if (manageHostsAction_)
        manageHostsAction_->setEnabled(false);
    connect(dialog, &QObject::destroyed, this, [this]() {
        if (manageHostsAction_)
            manageHostsAction_->setEnabled(true);
    });
    dialog->show();
}

void TrayIcon::about()
{
    qCDebug(lcTrayIcon) << "TrayIcon::about";
    if (aboutDialog_) {
        aboutDialog_->raise();
        aboutDialog_->activateWindow();
        return;
    }
    auto *dialog = new AboutDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    aboutDialog_ = dialog;
    dialog->show();
}

void TrayIcon::newConnection()
{
    qCDebug(lcTrayIcon) << "TrayIcon::newConnection";
    if (!registry_)
        return;
    // A server item passes its own action as sender; the icon click calls in from iconActivated,
    // has no such sender and falls through to open every server.
    if (const auto *action = qobject_cast<const ConfiguredHostAction *>(sender())) {
        qCDebug(lcTrayIcon).noquote() << QStringLiteral("%1 (%2)").arg(
            QLatin1String("TrayIcon::newConnection"), action->host());
        if (!action->host().isEmpty())
            registry_->openHost(action->host(), true);
        return;
    }
    // A click on the icon opens every configured server, in name order.
    const QStringList titles = registry_->configuredHostTitles();
    for (const QString &title : titles) {
        // The guarded pointer is checked on each pass, since it goes null if the registry is
        // deleted while servers are being opened.
        if (!registry_)
            return;
        registry_->openHost(title, true);
    }
}

void TrayIcon::managerStateChanged()
{
    qCDebug(lcTrayIcon) << "TrayIcon::managerStateChanged";
    if (!registry_ || !manageHostsAction_)
        return;
    // The manage item is offered only when the registry allows arbitrary networks.
    manageHostsAction_->setVisible(registry_->allowArbitraryNetworks());
    const QList<QAction *> actions = menu_->actions();
    for (QAction *action : actions) {
        if (qobject_cast<ConfiguredHostAction *>(action)) {
            menu_->removeAction(action);
            // Deleted through the event loop, so an item whose triggered signal is still being
            // delivered is not destroyed under it.
            action->deleteLater();
        }
    }
    const QStringList titles = registry_->configuredHostTitles();
    for (const QString &title : titles) {
        auto *action = new ConfiguredHostAction(title, this);
        connect(action, &QAction::triggered, this, &TrayIcon::newConnection);
        menu_->insertAction(manageHostsAction_, action);
    }
}

void TrayIcon::connectionAdded(Corvane *account)
{
    if (!account) {
        qCWarning(lcTrayIcon) << "Attempted to add a NULL network!";
        return;
    }
    qCDebug(lcTrayIcon).noquote() << QStringLiteral("networkAdded: %1").arg(account->title());
    // Parented to the tray, so a submenu never removed goes when the tray does.
    auto *submenu = new TrayIconNetworkSubmenu(account, this);
    if (!submenu->action()) {
        qCCritical(lcTrayIcon) << "No QAction associated with the new submenu";
        submenu->deleteLater();
        return;
    }
    connect(submenu, &TrayIconNetworkSubmenu::removed, this, &TrayIcon::subMenuRemoved);
    // With no insertion point set, the submenu is appended after "Exit".
    menu_->insertAction(subMenuInsertionPoint_, submenu->action());
}

void TrayIcon::subMenuRemoved(TrayIconNetworkSubmenu *submenu)
{
    if (!submenu)
        return;
    // An account that announces removal and is then destroyed emits removed twice; disconnecting
    // first makes the second one a no-op.
    disconnect(submenu, &TrayIconNetworkSubmenu::removed, this, &TrayIcon::subMenuRemoved);
    if (QAction *action = submenu->action()) {
        qCDebug(lcTrayIcon).noquote() << QStringLiteral("Sub Menu Removed %1").arg(action->text());
        menu_->removeAction(action);
    }
    // Deferred because this slot runs inside the submenu's own signal.
    submenu->deleteLater();
}
