#pragma once

#include <QObject>
#include <QPointer>

class Corvane;
class CorvaneFolderItem;
class QAction;
class QMenu;

// One account's submenu in the tray: titled with the account, visible while the
// account is signed in, and filled with the application menu the server sent.
class TrayIconNetworkSubmenu : public QObject
{
    Q_OBJECT

public:
    // Without an account there is no action.
    explicit TrayIconNetworkSubmenu(Corvane *account, QObject *parent = nullptr);
    ~TrayIconNetworkSubmenu() override;

    // The item that carries the submenu; owned by this object.
    QAction *action() const { return action_; }
    Corvane *account() const { return account_; }

signals:
    void removed(TrayIconNetworkSubmenu *submenu);

public slots:
    void networkRemoved(Corvane *account);
    void networkChanged(Corvane *account, QString previousName);
    void authChanged();
    void networkMenuUpdated();
    void menuItemTriggered();

private:
    void addItems(QMenu *menu, const CorvaneFolderItem *folder);
    void clearMenu();

    QPointer<Corvane> account_;
    QMenu *menu_ = nullptr;
    QAction *action_ = nullptr;
};
