#include "corvanemanager.h"

#include "accounts/configuredhost.h"
#include "accounts/corvane.h"
#include "accounts/corvanesettingflags.h"
#include "accounts/securesettings.h"
#include "platform/logging.h"
#include "platform/securebytes.h"
#include "platform/uistrings.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcCorvaneManager, "CorvaneManager", QtWarningMsg)

const char *const CorvaneManager::DefaultServerUrlKey = "defaultServerUrl";
const char *const CorvaneManager::BuiltInDefaultServerUrl = "https://cloud.korvel.example";
const char *const CorvaneManager::DefaultHostTitle = "Korvel Orvix";

namespace {
// The registry's own stores.
const char hostsStoreName[] = "hosts";
const char connectionsStoreName[] = "connections";
const char settingsStoreName[] = "settings";

// Keys of the "settings" store.
const char settingsVersionKey[] = "settingsVersion";
const char currentKey[] = "current";

// Keys of an account store that the registry reads before the account exists.
const char accountTitleKey[] = "title";
const char accountUsernameKey[] = "username";
const char accountPasswordKey[] = "password";

// Keys of a preconfigured server group in the native settings.
const char hostTitleKey[] = "title";
const char hostUrlKey[] = "url";

// How long a pending account whose window was closed lives on, so the slots
// still running for its window finish first.
const int closedPendingDeleteDelayMs = 250;

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

QSettings nativeSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     UiStrings::text(QStringLiteral("organizationName")),
                     UiStrings::text(QStringLiteral("applicationName")));
}

// A text setting. An unquoted value with a comma ("Office, Paris") reads back
// as a list; it is joined again rather than lost.
QString settingText(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// A server address for comparisons: no trailing slash, not even the root path's.
QUrl comparable(QUrl url)
{
    url = url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    if (url.path() == QLatin1String("/"))
        url.setPath(QString());
    return url;
}

// Identifies the signed-in user on a server: the address without scheme and
// password, with the user name in it. Empty when the account has no user name.
QString accountKey(const Corvane *account)
{
    const Corvane::Credentials credentials = account->credentials();
    const auto cn = credentials.constFind(QStringLiteral("cn"));
    if (cn == credentials.constEnd() || cn->isEmpty())
        return QString();
    QUrl url = comparable(account->serverUrl());
    url.setUserName(cn->toUtf8String());
    return url.toString(QUrl::RemoveScheme | QUrl::RemovePassword | QUrl::StripTrailingSlash);
}

// The account keeps what the user asked it to remember from a sign-in: it can
// sign in again without asking.
bool hasRememberedLogin(const Corvane *account)
{
    return account->flags()->saveCredentials() && !account->credentials().isEmpty();
}

bool sameServer(const QString &hostUrl, const QUrl &serverUrl)
{
    return comparable(QUrl(hostUrl)) == comparable(serverUrl);
}

// The address of an account made from a configured server: the server's
// current address, unless the two differ only in the account having https
// where the server has http (the server moved its root to https and the
// account followed).
QUrl configuredAddress(const QUrl &accountUrl, const QString &hostUrl)
{
    const QUrl configured(hostUrl);
    if (comparable(accountUrl) == comparable(configured))
        return accountUrl;
    if (configured.scheme() == QLatin1String("http") &&
        accountUrl.scheme() == QLatin1String("https")) {
        QUrl secure = comparable(configured);
        secure.setScheme(QStringLiteral("https"));
        if (secure == comparable(accountUrl))
            return accountUrl;
    }
    return configured;
}

// Gives the account its configured server's address; true when it changed.
bool followConfiguredAddress(Corvane *account, const QString &hostUrl)
{
    const QUrl address = configuredAddress(account->serverUrl(), hostUrl);
    if (address == account->serverUrl())
        return false;
    qCDebug(lcCorvaneManager).noquote()
        << QStringLiteral("\"%1\" moves to the configured address %2")
               .arg(account->title(), Logging::forLog(address));
    account->setServerUrl(address);
    return true;
}

// A message box that does not stop the caller: it is shown application-modal
// and deletes itself when closed. Tests find it among the top-level widgets.
QMessageBox *messageBox(QMessageBox::Icon icon, const QString &text,
                        QMessageBox::StandardButtons buttons)
{
    auto *box =
        new QMessageBox(icon, UiStrings::text(QStringLiteral("applicationName")), text, buttons);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}
} // namespace

CorvaneManager::CorvaneManager(QObject *parent)
    : QObject(parent)
    , hostsStore_(new SecureSettings(QLatin1String(hostsStoreName), this))
    , connectionsStore_(new SecureSettings(QLatin1String(connectionsStoreName), this))
    , settingsStore_(new SecureSettings(QLatin1String(settingsStoreName), this))
{}

CorvaneManager::~CorvaneManager()
{
    // Accounts go first, while this object is whole: nothing they emit on the
    // way out may reach a half-destroyed registry.
    const QList<Corvane *> owned = findChildren<Corvane *>(QString(), Qt::FindDirectChildrenOnly);
    for (Corvane *account : owned)
        disconnect(account, nullptr, this, nullptr);
    qDeleteAll(owned);
}

QString CorvaneManager::normalisePreconfiguredUrl(const QString &url)
{
    // Blanks go first, so a blank in front of the scheme or after the slash
    // does not keep the address from being recognised.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString result = url;
    result.remove(blanks);
    if (!result.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !result.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        result.prepend(QLatin1String("http://"));
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

void CorvaneManager::load()
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::load";
    if (!accounts_.isEmpty()) {
        qCWarning(lcCorvaneManager)
            << "Attempt to load settings sometime other than the beginning.";
        return;
    }
    loading_ = true;
    allowArbitraryNetworks_ = false;

    QSettings settings = nativeSettings();
    const QStringList groups = settings.childGroups();
    for (const QString &group : groups) {
        settings.beginGroup(group);
        const QString title = settingText(settings, QLatin1String(hostTitleKey));
        const QString rawUrl = settingText(settings, QLatin1String(hostUrlKey));
        settings.endGroup();
        if (title.isEmpty() || rawUrl.isEmpty())
            continue;
        const QString url = normalisePreconfiguredUrl(rawUrl);
        qCDebug(lcCorvaneManager).noquote()
            << QStringLiteral("Preconfigured Network \"%1\" at \"%2\"")
                   .arg(title, Logging::forLog(url));
        setHost(title, new ConfiguredHost(url, true, this));
    }
    if (hosts_.isEmpty()) {
        qCDebug(lcCorvaneManager) << "No configured hosts found. Using hard coded value.";
        const QString url =
            settings
                .value(QLatin1String(DefaultServerUrlKey), QLatin1String(BuiltInDefaultServerUrl))
                .toString();
        setHost(QLatin1String(DefaultHostTitle),
                new ConfiguredHost(normalisePreconfiguredUrl(url), true, this));
    }
    qCDebug(lcCorvaneManager).noquote()
        << QStringLiteral("Allow Arbitrary Networks? %1").arg(yesNo(allowArbitraryNetworks_));

    QString version;
    settingsStore_->value(QLatin1String(settingsVersionKey), version);
    bool ok = false;
    const bool current = version.toInt(&ok) == SettingsVersion && ok;
    if (version.isEmpty()) {
        // No version: the small settings store is new, or it could not be read
        // and was kept aside. Accounts listed beside it count as this layout's
        // and are kept; only a version that is there and differs drops them.
        if (!connectionsStore_->keys().isEmpty()) {
            qCWarning(lcCorvaneManager).noquote()
                << QStringLiteral("The settings version is missing; the saved accounts are kept.");
            settingsStore_->setValue(QLatin1String(settingsVersionKey),
                                     QString::number(SettingsVersion));
            settingsStore_->storeToFile();
        }
        loadCredentials();
    } else if (current) {
        loadCredentials();
    } else {
        // Another layout: the registry's lists start over. The account stores
        // themselves stay on disk, only no longer listed.
        const int listed = connectionsStore_->keys().size();
        if (listed > 0)
            qCWarning(lcCorvaneManager).noquote()
                << QStringLiteral("Settings version \"%1\" is not %2: %3 saved accounts are no "
                                  "longer listed; their stores stay on disk.")
                       .arg(version)
                       .arg(SettingsVersion)
                       .arg(listed);
        // Written at once: a cleared store is otherwise not written until its
        // next change, and the old list would come back with the next start.
        for (SecureSettings *store : {hostsStore_, connectionsStore_, settingsStore_}) {
            store->clear();
            store->storeToFile();
        }
    }
    emit configuredHostsChanged();
    loading_ = false;
}

void CorvaneManager::loadCredentials()
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::loadCredentials";
    const QStringList ids = connectionsStore_->keys();
    for (const QString &id : ids) {
        const SecureSettings store(id);
        QString title;
        store.value(QLatin1String(accountTitleKey), title);
        ConfiguredHost *host = hosts_.value(title);
        if (!host)
            continue;
        QString username;
        store.value(QLatin1String(accountUsernameKey), username);
        SecureBytes password;
        store.secureValue(QLatin1String(accountPasswordKey), password);
        host->setUsername(username);
        // Secrets are UTF-8; bytes that are not (kept as Latin-1) are read as Latin-1.
        host->setPassword(password.toValidUtf8());
    }
}

void CorvaneManager::save()
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::save";
    if (loading_)
        return;
    saveSettings();
    saveConnections();
}

void CorvaneManager::saveSettings()
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::saveSettings";
    settingsStore_->setValue(QLatin1String(settingsVersionKey), QString::number(SettingsVersion));
    if (current_)
        settingsStore_->setValue(QLatin1String(currentKey), current_->title());
}

void CorvaneManager::saveConnections()
{
    const QStringList previous = connectionsStore_->keys();
    connectionsStore_->clear();
    QSet<QString> live;
    for (Corvane *account : qAsConst(accounts_)) {
        live.insert(account->id());
        if (account->flags()->temp())
            continue;
        const QString id = account->saveSettings();
        connectionsStore_->setValue(id, id);
    }
    // Accounts saved earlier but not signed in during this run (the server was
    // down, or the user never opened them) stay listed; only removing an
    // account takes it off the list.
    for (const QString &id : previous) {
        if (!live.contains(id) && !removedIds_.contains(id))
            connectionsStore_->setValue(id, id);
    }
    // An emptied list is not written by itself; write it, or the last removed
    // account would come back on the next start.
    if (connectionsStore_->keys().isEmpty() && !previous.isEmpty())
        connectionsStore_->storeToFile();
}

void CorvaneManager::connectTo(const QString &title, bool openAfterLogin)
{
    qCDebug(lcCorvaneManager).noquote()
        << QStringLiteral("Creating New Connection to %1").arg(title);
    ConfiguredHost *host = hosts_.value(title);
    const bool hostHasCredentials =
        host && !host->password().isEmpty() && !host->username().isEmpty();
    const QString hostUsername = host ? host->username() : QString();

    if (Corvane *account = accounts_.value(title)) {
        if (account->isAuthenticated()) {
            account->activateHomepage(QString());
        } else if (hostHasCredentials || hasRememberedLogin(account)) {
            account->setOpenAfterLogin(openAfterLogin);
            account->loginWithStoredCredentials();
        } else {
            account->activateHomepage(hostUsername);
        }
        return;
    }
    if (Corvane *pending = pendingConnections_.value(title)) {
        pending->activateHomepage(hostUsername);
        return;
    }
    if (!host)
        return;

    qCDebug(lcCorvaneManager).noquote() << QStringLiteral("Initial Title \"%1\"").arg(title);
    Corvane *account = createNewConnection(title, host->url());
    if (!account)
        return;
    account->setOpenAfterLogin(openAfterLogin);
    connect(account, &Corvane::saveUsername, this, &CorvaneManager::saveUsername,
            Qt::UniqueConnection);
    watchPending(account);
    forgetWhenDestroyed(account);
    pendingConnections_.insert(title, account);
    if (hostHasCredentials || hasRememberedLogin(account))
        account->loginWithStoredCredentials();
    else
        account->activateHomepage(hostUsername);
}

Corvane *CorvaneManager::createNewConnection(const QString &title, const QString &url)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::createNewConnection" << title;
    const QStringList ids = connectionsStore_->keys();
    for (const QString &id : ids) {
        QString storedTitle;
        {
            const SecureSettings store(id);
            store.value(QLatin1String(accountTitleKey), storedTitle);
        }
        if (storedTitle != title)
            continue;
        if (Corvane *account = Corvane::fromSecureStore(id, this)) {
            // The server's address may have changed since the account was saved.
            if (const ConfiguredHost *host = hosts_.value(title))
                followConfiguredAddress(account, host->url());
            return account;
        }
    }
    if (const ConfiguredHost *host = hosts_.value(title))
        return Corvane::fromConfiguredHost(title, host, this);
    return Corvane::fromTitleAndUrl(title, QUrl(url), this);
}

void CorvaneManager::openHost(const QString &title, bool openAfterLogin)
{
    qCDebug(lcCorvaneManager).noquote()
        << QStringLiteral("Creating New Connection to %1").arg(title);
    Corvane *account = accounts_.value(title);
    if (account && account->browserWindow())
        account->bringToFront();
    else
        connectTo(title, openAfterLogin);
}

void CorvaneManager::connectAllAutoConnects()
{
    if (safeMode_)
        return;
    qCDebug(lcCorvaneManager) << "connectAllAutoConnects";
    const QStringList titles = hosts_.keys();
    for (const QString &title : titles)
        connectTo(title, false);
}

void CorvaneManager::activateCurrentNetwork()
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::activateCurrentNetwork";
    const QStringList titles = hosts_.keys();
    for (const QString &title : titles)
        openHost(title, true);
}

void CorvaneManager::logoutAllNetworks(bool force)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::logoutAllNetworks" << force;
    const QList<Corvane *> pending = pendingConnections_.values();
    for (Corvane *account : pending)
        account->logout(force);
}

void CorvaneManager::add(Corvane *account, bool save)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::add";
    if (!account)
        return;
    const QString title = uniqueTitle(account->title(), account);
    if (title != account->title())
        account->setTitle(title);
    account->setParent(this);
    connect(account, &Corvane::updated, this, &CorvaneManager::updated, Qt::UniqueConnection);
    connect(account, &Corvane::removed, this, &CorvaneManager::removed, Qt::UniqueConnection);
    connect(account, &Corvane::authenticationChanged, this, &CorvaneManager::authChange,
            Qt::UniqueConnection);
    connect(account, &Corvane::settingsFlagsChanged, this, &CorvaneManager::settingsChanged,
            Qt::UniqueConnection);
    connect(account, &Corvane::newNetworkFromGuest, this, &CorvaneManager::newNetFromGuest,
            Qt::UniqueConnection);
    forgetWhenDestroyed(account);
    accounts_.insert(title, account);
    if (save)
        this->save();
    emit added(account);
}

Corvane *CorvaneManager::findByName(const QString &title) const
{
    return accounts_.value(title);
}

QList<Corvane *> CorvaneManager::accounts() const
{
    return accounts_.values();
}

Corvane *CorvaneManager::pendingConnection(const QString &title) const
{
    return pendingConnections_.value(title);
}

Corvane *CorvaneManager::currentNetwork() const
{
    return current_;
}

QStringList CorvaneManager::configuredHostTitles() const
{
    return hosts_.keys();
}

ConfiguredHost *CorvaneManager::configuredHost(const QString &title) const
{
    return hosts_.value(title);
}

void CorvaneManager::addHost(const QString &title, ConfiguredHost *host)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::addHost" << title;
    if (!host)
        return;
    const ConfiguredHost *existing = hosts_.value(title);
    if (title.isEmpty() || (existing && existing->isPreconfigured() && existing != host)) {
        // A preconfigured server is never replaced by one the user enters.
        qCWarning(lcCorvaneManager).noquote()
            << QStringLiteral("Not adding a server under the name \"%1\".").arg(title);
        delete host;
        return;
    }
    setHost(title, host);
    emit configuredHostsChanged();
}

void CorvaneManager::removeHost(const QString &title)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::removeHost" << title;
    ConfiguredHost *host = hosts_.value(title);
    if (!host || host->isPreconfigured())
        return;
    hosts_.remove(title);
    delete host;
    emit configuredHostsChanged();
}

void CorvaneManager::updateHost(const QString &previousTitle, const QString &title,
                                ConfiguredHost *host)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::updateHost" << previousTitle << title;
    if (!host)
        return;
    ConfiguredHost *previous = hosts_.value(previousTitle);
    const ConfiguredHost *target = hosts_.value(title);
    const bool lockedTarget = target && target != previous && target->isPreconfigured();
    if ((previous && previous->isPreconfigured()) || lockedTarget || title.isEmpty()) {
        qCWarning(lcCorvaneManager).noquote()
            << QStringLiteral("Not changing the server \"%1\" to \"%2\".")
                   .arg(previousTitle, title);
        delete host;
        return;
    }
    if (!previous) {
        setHost(title, host);
        emit configuredHostsChanged();
        return;
    }

    hosts_.remove(previousTitle);
    if (previous != host)
        delete previous;
    setHost(title, host);
    emit configuredHostsChanged();

    // The account made from this server follows it: what was stored for it and
    // its name. Registered accounts are re-keyed by updated(), pending ones here.
    if (Corvane *account = accounts_.value(previousTitle)) {
        account->setUserName(host->username());
        account->setPassword(host->password());
        account->flags()->setAutoConnect(host->autoConnect());
        const bool moved = followConfiguredAddress(account, host->url());
        account->setTitle(title);
        if (moved)
            save();
    }
    if (Corvane *pending = pendingConnections_.value(previousTitle)) {
        followConfiguredAddress(pending, host->url());
        pending->setUserName(host->username());
        pending->setPassword(host->password());
        pending->flags()->setAutoConnect(host->autoConnect());
        if (title != previousTitle && !pendingConnections_.contains(title)) {
            pendingConnections_.remove(previousTitle);
            pending->setTitle(title);
            pendingConnections_.insert(title, pending);
        }
    }
}

void CorvaneManager::setCurrentNetwork(Corvane *account)
{
    current_ = account;
    save();
}

void CorvaneManager::removed(Corvane *remNet)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::removed";
    if (!remNet) {
        qCCritical(lcCorvaneManager) << "Attempt to remove a NULL pointer!";
        return;
    }
    const QString key = accounts_.key(remNet);
    if (key.isNull() || accounts_.value(key) != remNet) {
        qCWarning(lcCorvaneManager) << "Attempt to remove an unknown network!";
        return;
    }
    disconnect(remNet, &Corvane::updated, this, &CorvaneManager::updated);
    disconnect(remNet, &Corvane::removed, this, &CorvaneManager::removed);
    accounts_.remove(key);
    removedIds_.insert(remNet->id());
    // The current account moves on before saving, so the saved name is not
    // that of the account just removed.
    if (current_ == remNet)
        current_ = accounts_.isEmpty() ? nullptr : accounts_.first();
    save();
}

void CorvaneManager::updated(Corvane *n, QString previousName)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::updated" << previousName;
    if (!n) {
        qCCritical(lcCorvaneManager) << "Update issues for NULL network!";
        return;
    }
    if (!accounts_.contains(previousName)) {
        qCWarning(lcCorvaneManager) << "Update issued for unknown network!";
        return;
    }
    if (accounts_.value(previousName) != n) {
        qCCritical(lcCorvaneManager) << "Something has gotten out of sync!";
        return;
    }
    if (n->title() == previousName)
        return;
    accounts_.remove(previousName);
    const QString title = uniqueTitle(n->title(), n);
    accounts_.insert(title, n);
    if (title != n->title()) {
        // The name is taken by another account: this one gets a free variant,
        // registered already, so its announcement of that change is not needed here.
        disconnect(n, &Corvane::updated, this, &CorvaneManager::updated);
        n->setTitle(title);
        connect(n, &Corvane::updated, this, &CorvaneManager::updated, Qt::UniqueConnection);
    }
    save();
}

void CorvaneManager::authChange()
{
    save();
}

void CorvaneManager::settingsChanged()
{
    save();
}

void CorvaneManager::newNetLoginComplete(Corvane *account, bool ok, QString lastUsername)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::newNetLoginComplete" << ok;
    if (!ok || !account)
        return;
    stopWatchingPending(account);
    forgetPending(account);

    // "New Account on Office" becomes "alice on Office" once we know who signed in.
    QString title = account->title();
    const QString placeholder = UiStrings::text(QStringLiteral("newAccountName"));
    const QString user = account->userName().isEmpty() ? lastUsername : account->userName();
    if (!placeholder.isEmpty() && !user.isEmpty())
        title.replace(placeholder, user, Qt::CaseSensitive);
    qCDebug(lcCorvaneManager).noquote()
        << QStringLiteral("Login Success, setting title to \"%1\"").arg(title);
    account->setTitle(title);

    const QString key = accountKey(account);
    if (!key.isEmpty()) {
        for (const Corvane *other : qAsConst(accounts_)) {
            if (other == account || accountKey(other) != key)
                continue;
            account->closeBrowser();
            messageBox(QMessageBox::Information, UiStrings::text(QStringLiteral("accountExists")),
                       QMessageBox::Ok)
                ->open();
            account->deleteLater();
            return;
        }
    }
    add(account, true);
    // A session taken up again from a saved session id signs in without the
    // steps that open the page; the user who asked for the page still gets it.
    if (account->openAfterLogin() && !account->browserWindow())
        account->activateHomepage(QString());
}

void CorvaneManager::newNetFromGuest(Corvane *newNet, Corvane *guestNet)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::newNetFromGuest";
    if (!newNet || !guestNet)
        return;
    QString hostTitle;
    bool found = false;
    for (auto it = hosts_.constBegin(); it != hosts_.constEnd(); ++it) {
        if (sameServer(it.value()->url(), newNet->serverUrl())) {
            hostTitle = it.key();
            found = true;
            break;
        }
    }
    if (!found) {
        newNet->deleteLater();
        guestNet->loginToHomepage();
        return;
    }

    newNet->setParent(this);
    QPointer<Corvane> created(newNet);
    QPointer<Corvane> guest(guestNet);
    QMessageBox *box = messageBox(QMessageBox::Question,
                                  UiStrings::text(QStringLiteral("confirmCreateConnection")),
                                  QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    // The answer comes later; either account may be gone by then.
    connect(box, &QMessageBox::finished, this, [this, box, created, guest, hostTitle]() {
        const bool yes = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
        if (!created)
            return;
        if (!yes) {
            created->deleteLater();
            if (guest)
                guest->loginToHomepage();
            return;
        }
        created->setTitle(UiStrings::text(QStringLiteral("defaultTitle"))
                              .arg(UiStrings::text(QStringLiteral("newAccountName")), hostTitle));
        watchPending(created);
        created->loginToHomepage();
        if (guest)
            guest->clearAttrs();
    });
    box->open();
}

void CorvaneManager::newNetBrowserClosed(Corvane *account)
{
    qCDebug(lcCorvaneManager) << "CorvaneManager::newNetBrowserClosed";
    if (!account)
        return;
    stopWatchingPending(account);
    forgetPending(account);
    QTimer::singleShot(closedPendingDeleteDelayMs, account, &QObject::deleteLater);
}

void CorvaneManager::saveUsername(QString lastUsername)
{
    const auto *account = qobject_cast<const Corvane *>(sender());
    if (!account)
        return;
    if (ConfiguredHost *host = hosts_.value(account->title()))
        host->setUsername(lastUsername);
}

void CorvaneManager::forgetWhenDestroyed(Corvane *account)
{
    // An account deleted without announcing its removal must not stay behind
    // as a dangling entry. Only the pointer's value is used here; an account
    // watched twice (pending, then registered) is simply forgotten twice.
    connect(account, &QObject::destroyed, this, [this, account]() {
        forgetPending(account);
        for (auto it = accounts_.begin(); it != accounts_.end();) {
            if (it.value() == account)
                it = accounts_.erase(it);
            else
                ++it;
        }
    });
}

void CorvaneManager::watchPending(Corvane *account)
{
    connect(account, &Corvane::loginComplete, this, &CorvaneManager::newNetLoginComplete,
            Qt::UniqueConnection);
    connect(account, &Corvane::browserClosed, this, &CorvaneManager::newNetBrowserClosed,
            Qt::UniqueConnection);
    connect(account, &Corvane::newNetworkFromGuest, this, &CorvaneManager::newNetFromGuest,
            Qt::UniqueConnection);
}

void CorvaneManager::stopWatchingPending(Corvane *account)
{
    disconnect(account, &Corvane::loginComplete, this, &CorvaneManager::newNetLoginComplete);
    disconnect(account, &Corvane::browserClosed, this, &CorvaneManager::newNetBrowserClosed);
}

void CorvaneManager::forgetPending(Corvane *account)
{
    for (auto it = pendingConnections_.begin(); it != pendingConnections_.end();) {
        if (it.value() == account)
            it = pendingConnections_.erase(it);
        else
            ++it;
    }
}

void CorvaneManager::setHost(const QString &title, ConfiguredHost *host)
{
    ConfiguredHost *old = hosts_.value(title);
    if (old && old != host)
        delete old;
    host->setParent(this);
    hosts_.insert(title, host);
}

QString CorvaneManager::uniqueTitle(const QString &title, const Corvane *account) const
{
    QString candidate = title;
    for (int n = 1;; ++n) {
        const Corvane *holder = accounts_.value(candidate);
        if (!holder || holder == account)
            return candidate;
        candidate = QStringLiteral("%1 (%2)").arg(title).arg(n);
    }
}
