#include "trayiconnetworksubmenu.h"

#include "accounts/corvane.h"
#include "accounts/corvanefolderitem.h"
#include "accounts/corvanelinkitem.h"

#include <QAction>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>

Q_LOGGING_CATEGORY(lcTrayIconNetworkSubmenu, "TrayIconNetworkSubmenu", QtWarningMsg)

namespace {
const char connectedIcon[] = ":/images/connected";
const char disconnectedIcon[] = ":/images/disconnected";

// Menu icons are resource paths; an icon the server gives as a web address is
// not fetched for the menu, the item shows the default icon of its kind.
QIcon itemIcon(const CorvaneItem *item)
{
    const QString path = item->icon();
    if (path.startsWith(QLatin1String(":/")))
        return QIcon(path);
    if (path.startsWith(QLatin1String("qrc:/")))
        return QIcon(path.mid(3));
    return QIcon(QLatin1String(item->isFolder() ? CorvaneFolderItem::DefaultIcon
                                                : CorvaneLinkItem::DefaultIcon));
}

// Menu texts treat "&" as a shortcut mark; names from the server are shown as they are.
QString menuText(const QString &name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

TrayIconNetworkSubmenu::TrayIconNetworkSubmenu(Corvane *account, QObject *parent)
    : QObject(parent), account_(account)
{
    if (!account)
        return;
    qCDebug(lcTrayIconNetworkSubmenu).noquote()
        << QStringLiteral("%1 \"%2\"")
               .arg(QLatin1String("TrayIconNetworkSubmenu::TrayIconNetworkSubmenu"),
                    account->title());

    menu_ = new QMenu;
    menu_->setSeparatorsCollapsible(true);
    action_ = new QAction(QIcon(QLatin1String(disconnectedIcon)), menuText(account->title()), this);
    action_->setMenu(menu_);

    networkMenuUpdated();

    connect(account, &Corvane::authenticationChanged, this, &TrayIconNetworkSubmenu::authChanged);
    connect(account, &Corvane::removed, this, &TrayIconNetworkSubmenu::networkRemoved);
    connect(account, &Corvane::updated, this, &TrayIconNetworkSubmenu::networkChanged);
    connect(account, &Corvane::getMenuComplete, this, &TrayIconNetworkSubmenu::networkMenuUpdated);
    // An account deleted without announcing its removal takes its submenu along.
    connect(account, &QObject::destroyed, this, [this]() { emit removed(this); });

    authChanged();
}

TrayIconNetworkSubmenu::~TrayIconNetworkSubmenu()
{
    // The menu has no parent; its folder menus are its children.
    delete menu_;
}

void TrayIconNetworkSubmenu::authChanged()
{
    if (!account_ || !action_)
        return;
    const bool signedIn = account_->isAuthenticated();
    qCDebug(lcTrayIconNetworkSubmenu).noquote()
        << QStringLiteral("%1 \"%2\" Logged In? %3")
               .arg(QLatin1String("TrayIconNetworkSubmenu::authChanged"), account_->title(),
                    signedIn ? QLatin1String("Yes") : QLatin1String("No"));
    action_->setIcon(QIcon(QLatin1String(signedIn ? connectedIcon : disconnectedIcon)));
    action_->setVisible(signedIn);
}

void TrayIconNetworkSubmenu::networkChanged(Corvane *account, QString previousName)
{
    Q_UNUSED(previousName)
    qCDebug(lcTrayIconNetworkSubmenu) << "TrayIconNetworkSubmenu::networkChanged";
    if (account && action_)
        action_->setText(menuText(account->title()));
}

void TrayIconNetworkSubmenu::networkMenuUpdated()
{
    qCDebug(lcTrayIconNetworkSubmenu) << "TrayIconNetworkSubmenu::networkMenuUpdated";
    if (!account_ || !menu_)
        return;
    clearMenu();
    if (const CorvaneFolderItem *root = account_->rootFolder())
        addItems(menu_, root);
}

void TrayIconNetworkSubmenu::menuItemTriggered()
{
    const auto *item = qobject_cast<const QAction *>(sender());
    if (!item || !account_)
        return;
    account_->activate(item->data().toString());
}

void TrayIconNetworkSubmenu::networkRemoved(Corvane *account)
{
    if (account != account_) {
        qCWarning(lcTrayIconNetworkSubmenu) << "Received remove signal from a different network!";
        return;
    }
    qCDebug(lcTrayIconNetworkSubmenu) << "TrayIconNetworkSubmenu::networkRemoved";
    emit removed(this);
}

void TrayIconNetworkSubmenu::addItems(QMenu *menu, const CorvaneFolderItem *folder)
{
    const QList<CorvaneItem *> children = folder->items();
    for (const CorvaneItem *child : children) {
        if (const auto *subfolder = qobject_cast<const CorvaneFolderItem *>(child)) {
            // The folder menu is a child of its parent menu, so clearing the top
            // menu's children removes the whole tree. Empty folders stay visible.
            QMenu *submenu = menu->addMenu(itemIcon(child), menuText(child->name()));
            submenu->setSeparatorsCollapsible(true);
            addItems(submenu, subfolder);
        } else if (const auto *link = qobject_cast<const CorvaneLinkItem *>(child)) {
            QAction *action = menu->addAction(itemIcon(child), menuText(child->name()));
            action->setData(link->identifier());
            connect(action, &QAction::triggered, this, &TrayIconNetworkSubmenu::menuItemTriggered);
        }
    }
}

void TrayIconNetworkSubmenu::clearMenu()
{
    // Folder menus are children of the menu and not deleted by clear(); they go
    // later, as the menu may be open while the account refreshes it.
    const QList<QMenu *> folders =
        menu_->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    menu_->clear();
    for (QMenu *folder : folders)
        folder->deleteLater();
}
