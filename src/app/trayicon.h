#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class ConfiguredHostAction;
class Corvane;
class CorvaneManager;
class FSTransferWindow;
class ManageHosts;
class QAction;
class QDialog;
class QMenu;
class TrayIconNetworkSubmenu;

// The agent's icon in the notification area and its menu: one "Open ..." item
// per configured server, "Manage Servers...", "About" and "Exit", then one
// submenu per account, shown while that account is signed in.
class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Builds the menu over the registry and shows the icon; false without a registry.
    bool setManager(CorvaneManager *registry);
    // Drops the connections to the icon and to the registry before the
    // application deletes the tray and then the registry.
    void teardown();

    QMenu *menu() const { return menu_.get(); }
    // The one transfer window, made with the menu.
    FSTransferWindow *transferWindow() const { return transferWindow_.get(); }

signals:
    void quit();

public slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void manageHosts();
    void connectionAdded(Corvane *account);
    void subMenuRemoved(TrayIconNetworkSubmenu *submenu);
    void newConnection();
    void about();
    void managerStateChanged();

private:
    std::unique_ptr<QMenu> menu_;
    // Account submenus go before this item; none means the end of the menu.
    QAction *subMenuInsertionPoint_ = nullptr;
    QAction *manageHostsAction_ = nullptr;
    QPointer<CorvaneManager> registry_;
    QPointer<ManageHosts> manageHostsDialog_;
    QPointer<QDialog> aboutDialog_;
    std::unique_ptr<FSTransferWindow> transferWindow_;
};
