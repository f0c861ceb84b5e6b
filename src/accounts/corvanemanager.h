#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class ConfiguredHost;
class Corvane;
class SecureSettings;

// The registry of configured servers and of the accounts made from them. It
// reads the preconfigured servers from the application's native settings,
// creates an account when a server is opened, takes the account over once it
// has signed in, keeps account titles unique, follows renames and removals, and
// writes the accounts to the encrypted stores. GUI thread only.
class CorvaneManager : public QObject
{
    Q_OBJECT

public:
    // The native settings key of the built-in default server's address, and the
    // address used when that key is absent.
    static const char *const DefaultServerUrlKey;
    static const char *const BuiltInDefaultServerUrl;
    // The title of the one server used when no server is preconfigured.
    static const char *const DefaultHostTitle;
    // The stored settings layout this registry reads; any other version is dropped.
    static const int SettingsVersion = 4;

    explicit CorvaneManager(QObject *parent = nullptr);
    ~CorvaneManager() override;

    // In safe mode no account connects at start. Set by the application.
    void setSafeMode(bool safeMode) { safeMode_ = safeMode; }
    bool isSafeMode() const { return safeMode_; }

    // Reads the configured servers and their stored credentials; once, at start.
    void load();
    void loadCredentials();
    // Writes the registry settings and every account that is not temporary.
    void save();
    void saveSettings();

    // Connects to the configured server of that title: an existing account is
    // signed in or shown, otherwise a new account is created and kept pending
    // until it has signed in.
    void connectTo(const QString &title, bool openAfterLogin);
    // The stored account of that title, else an account for the configured server
    // of that title, else one for the given address. Owned by the registry.
    Corvane *createNewConnection(const QString &title, const QString &url);
    // Brings the account's window forward when it has one, else connectTo().
    void openHost(const QString &title, bool openAfterLogin);
    void connectAllAutoConnects();
    // Signs out the accounts that have not finished signing in.
    void logoutAllNetworks(bool force);

    // Registers an account (taking ownership) under a title no other account uses.
    void add(Corvane *account, bool save);
    Corvane *findByName(const QString &title) const;
    // Accounts in title order.
    QList<Corvane *> accounts() const;
    Corvane *pendingConnection(const QString &title) const;
    Corvane *currentNetwork() const;

    // The configured servers; the registry owns the records.
    QStringList configuredHostTitles() const;
    ConfiguredHost *configuredHost(const QString &title) const;
    void addHost(const QString &title, ConfiguredHost *host);
    void removeHost(const QString &title);
    void updateHost(const QString &previousTitle, const QString &title, ConfiguredHost *host);
    // Whether the user may add servers; cleared by load().
    bool allowArbitraryNetworks() const { return allowArbitraryNetworks_; }

    // The address normalising applied to preconfigured servers.
    static QString normalisePreconfiguredUrl(const QString &url);

signals:
    void added(Corvane *account);
    void configuredHostsChanged();
    void currentLoaded(Corvane *account);

public slots:
    void activateCurrentNetwork();
    void setCurrentNetwork(Corvane *account);

protected slots:
    void removed(Corvane *remNet);
    void updated(Corvane *n, QString previousName);
    void authChange();
    void settingsChanged();
    void newNetLoginComplete(Corvane *account, bool ok, QString lastUsername);
    void newNetFromGuest(Corvane *newNet, Corvane *guestNet);
    void newNetBrowserClosed(Corvane *account);
    void saveUsername(QString lastUsername);

private:
    void saveConnections();
    void watchPending(Corvane *account);
    void stopWatchingPending(Corvane *account);
    void forgetPending(Corvane *account);
    void forgetWhenDestroyed(Corvane *account);
    void setHost(const QString &title, ConfiguredHost *host);
    QString uniqueTitle(const QString &title, const Corvane *account) const;

    QMap<QString, Corvane *> accounts_;
    QMap<QString, ConfiguredHost *> hosts_;
    QMap<QString, Corvane *> pendingConnections_;
    QPointer<Corvane> current_;
    SecureSettings *hostsStore_ = nullptr;
    SecureSettings *connectionsStore_ = nullptr;
    SecureSettings *settingsStore_ = nullptr;
    bool loading_ = false;
    bool allowArbitraryNetworks_ = true;
    bool safeMode_ = false;
    // Accounts removed by the user: their ids leave the list of saved accounts.
    QSet<QString> removedIds_;
};
