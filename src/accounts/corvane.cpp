/*
 * Runs one account's session with its server. The factory functions build an account from its
 * encrypted store, from a configured host or from a title and URL, and saveSettings() writes it
 * back. Signing in is a chain of network replies (ping, login attributes, then authenticate or a
 * check of a stored session id), and each reply slot re-enters login() while loginPending_ holds.
 * Once signed in, the menu, the sign-on forms and the session cookie name are fetched, and
 * signInPending_ carries the answer owed to the caller until completeSignIn() has set the cookie
 * and started the keep-alive. Browser profiles hold that cookie for pages shown in an
 * AccountWindow made by the installed factory, and because receivers of the many signals may
 * delete the account, the slots keep a QPointer to it and stop once that pointer is null.
 */
#include "corvane.h"

#include "accounts/accountwindow.h"
#include "accounts/configuredhost.h"
#include "accounts/corvaneconnector.h"
#include "accounts/corvanefolderitem.h"
#include "accounts/corvanelinkitem.h"
#include "accounts/corvanemenuparser.h"
#include "accounts/securesettings.h"
#include "platform/apppaths.h"
#include "platform/desktoplauncher.h"
#include "platform/logging.h"
#include "platform/machineinfo.h"
#include "platform/uistrings.h"
#include "platform/windowraiser.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>

// Debug and info output of this category is off unless logging rules enable it; warnings and above
// show by default.
Q_LOGGING_CATEGORY(lcCorvane, "Corvane", QtWarningMsg)

const char *const Corvane::DefaultSessionCookieName = "CTessaSessionID";
// Names of the cookies that addWindowRecord() extends with records of opened and closed windows.
const char *const Corvane::OpenedWindowsCookieName = "ZarezidedUzadaza_OpenedWindows";
const char *const Corvane::ClosedWindowsCookieName = "ZarezidedUzadaza_ClosedWindows";

// One browser profile of the account and the agent's copy of its cookies. The
// engine reports every change of the profile's cookie store, so the copy is
// always readable without waiting for the engine.
struct Corvane::CookieProfile
{
    // A guarded pointer that becomes null once the engine profile is deleted; the loops over
    // cookieProfiles_ check it before use.
    QPointer<QWebEngineProfile> profile;
    // Empty for a profile kept in memory.
    QString storagePath;
    // Kept current by the cookieAdded and cookieRemoved connections made in createCookieProfile(),
    // and by direct keep() calls when the account sets a cookie itself.
    QList<QNetworkCookie> cookies;
    // The pages made on this profile; it must outlive them.
    QList<QPointer<QObject>> users;
    // No longer handed out to new pages.
    bool retired = false;
    // Set once the profile's deletion is queued or done. Such a profile is no longer reused and
    // gets no new cookies or window records.
    bool deleting = false;

    // Pages that were destroyed leave null pointers in the list; only a live one counts as a user.
    bool hasUsers() const
    {
        return std::any_of(users.cbegin(), users.cend(),
                           [](const QPointer<QObject> &user) { return !user.isNull(); });
    }
    // Any cookie with the same name, domain and path is dropped first, so a changed value never
    // leaves two entries in the copy.
    void keep(const QNetworkCookie &cookie)
    {
        forget(cookie);
        cookies.append(cookie);
    }
    void forget(const QNetworkCookie &cookie)
    {
        cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                     [&cookie](const QNetworkCookie &kept) {
                                         return kept.hasSameIdentifier(cookie);
                                     }),
                      cookies.end());
    }
};

namespace {

// setTimingForTesting() falls back to these for any value that is not positive.
const int DefaultKeepAliveMs = 45000;
const int DefaultRefreshDelayMs = 1000;
// QNetworkAccessManager waits forever by default; a server that accepts the
// connection and never answers must still end as a failed request.
const int DefaultTransferTimeoutMs = 30000;
// The number of keep-alive ticks after which menu and forms are fetched again.
const int RefreshAfterTicks = 6;

// Read when an account is constructed (keep-alive interval, transfer timeout) or each time a
// refresh is scheduled (refresh delay). A change therefore reaches only accounts made afterwards
// and refreshes scheduled later.
int keepAliveMs = DefaultKeepAliveMs;
int refreshDelayMs = DefaultRefreshDelayMs;
int transferTimeoutMs = DefaultTransferTimeoutMs;

// A function-local static, so it exists on first use. While the factory is empty, createBrowser()
// cannot make a window.
Corvane::WindowFactory &windowFactory()
{
    static Corvane::WindowFactory factory;
    return factory;
}

// Keys of the account's encrypted store.
const QString KeyTitle = QStringLiteral("title");
const QString KeyUrl = QStringLiteral("url");
const QString KeyUsername = QStringLiteral("username");
const QString KeyPassword = QStringLiteral("password");
const QString KeyAutoConnect = QStringLiteral("autoConnect");
const QString KeyLaunchHomePage = QStringLiteral("launchHomePage");
const QString KeySaveCredentials = QStringLiteral("saveCredentials");
const QString KeySessionId = QStringLiteral("sid");
const QString CredentialPrefix = QStringLiteral("la.");
const QString KeyAcceptedCertificates = QStringLiteral("acceptedCertificates");

// Keys of the window geometry in the native settings, in a group named by the title.
const QString KeyDefaultSize = QStringLiteral("defaultSize");
const QString KeyDefaultLocation = QStringLiteral("defaultLocation");
const QString KeyDefaultMaximized = QStringLiteral("defaultMaximized");

// Keys of credentials_ and of the fields sent to the server. cn carries the user name; the
// bracketed names carry the password, the machine's domain and the page's store-credentials
// switch.
const QString UserNameAttribute = QStringLiteral("cn");
const QString PasswordAttribute = QStringLiteral("[password]");
const QString DomainAttribute = QStringLiteral("[ADDomain]");
const QString StoreCredentialsField = QStringLiteral("[StoreCredentials]");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// "%1,%2" into two ints; false unless both parts are numbers.
bool parsePair(const QString &text, int &first, int &second)
{
    // Example: " 800, 600" splits into " 800" and " 600", which trim to 800 and 600. Both "800"
    // and "1,2,3" give false and leave first and second untouched.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    bool okFirst = false;
    bool okSecond = false;
    const int a = parts.at(0).trimmed().toInt(&okFirst);
    const int b = parts.at(1).trimmed().toInt(&okSecond);
    if (!okFirst || !okSecond)
        return false;
    first = a;
    second = b;
    return true;
}

} // namespace

// An empty id gets a fresh UUID without braces. The id opens the SecureSettings store and is what
// saveSettings() returns.
Corvane::Corvane(const QString &title, const QString &id, QObject *parent)
    : QObject(parent)
    , title_(title)
    , sessionCookieName_(QString::fromLatin1(DefaultSessionCookieName))
    , id_(id)
{
    if (id_.isEmpty())
        id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // The menu starts as an empty root folder, which buildMenu() fills and clearStoredMenu()
    // empties; both reset currentFolder_ to it.
    rootFolder_ = new CorvaneFolderItem(QStringLiteral("Home"), this);
    currentFolder_ = rootFolder_;

    // Every flag change runs settingsChanged(), except the loads that the factory functions make
    // under a QSignalBlocker.
    flags_ = new CorvaneSettingFlags(this);
    connect(flags_, &CorvaneSettingFlags::changed, this, &Corvane::settingsChanged);

    store_ = new SecureSettings(id_, this);

    keepAliveTimer_ = new QTimer(this);
    keepAliveTimer_->setObjectName(QStringLiteral("keepAliveTimer"));
    keepAliveTimer_->setInterval(keepAliveMs);
    connect(keepAliveTimer_, &QTimer::timeout, this, &Corvane::handleKeepAliveTimeout);

    // In setCookies(), this manager's cookie jar receives the session cookie, so requests sent
    // through it to the server can carry that cookie.
    net_ = new QNetworkAccessManager(this);
    net_->setTransferTimeout(transferTimeoutMs);
    connector_ = new CorvaneConnector(net_, this);

    // A direct connection: setCookies() runs inside the emit in completeSignIn(), so the cookie is
    // in every live profile before that method goes on.
    connect(this, &Corvane::sessionCookieReady, this,
            [this](const QString &name, const QString &) { setCookies(name); });
}

// The window and the downloads widget are deleted before the profiles are released. A profile
// whose only pages went with them then has no users left and is deleted at once instead of being
// queued.
Corvane::~Corvane()
{
    // The window is a top-level widget without parent; it goes with its account.
    delete browserWidget_.data();
    delete downloads_.data();
    releaseCookieProfiles(true);
    SecureBytes::wipe(sessionId_);
}

// Returns null for an empty id, or deletes the half-built account and returns null when the store
// lacks a title or URL. The placeholder title lasts only until the stored one is read.
Corvane *Corvane::fromSecureStore(const QString &id, QObject *parent)
{
    if (id.isEmpty())
        return nullptr;
    auto *account = new Corvane(QStringLiteral("Loading"), id, parent);
    SecureSettings *store = account->store_;

    QString title;
    QString url;
    store->value(KeyTitle, title);
    store->value(KeyUrl, url);
    if (title.isEmpty() || url.isEmpty()) {
        qCWarning(lcCorvane).noquote()
            << QStringLiteral("Account store %1 has no title or URL; skipped.").arg(id);
        delete account;
        return nullptr;
    }
    account->title_ = title;
    account->serverUrl_ = QUrl(url);

    QString text;
    {
        // The flags are being loaded, not changed by the user.
        const QSignalBlocker blocker(account->flags_);
        // Flags are stored as the text that boolText() writes, so anything other than exactly
        // "true" reads as false.
        store->value(KeyAutoConnect, text);
        account->flags_->setAutoConnect(text == QLatin1String("true"));
        store->value(KeyLaunchHomePage, text);
        account->flags_->setLaunchHomePage(text == QLatin1String("true"));
        store->value(KeySaveCredentials, text);
        account->flags_->setSaveCredentials(text == QLatin1String("true"));
        account->flags_->setTemp(false);
    }

    store->value(KeyUsername, account->userName_);
    // Secrets are UTF-8; bytes that are not (kept as Latin-1) are read as Latin-1.
    store->secureValue(KeyPassword, account->password_);
    account->password_ = account->password_.toValidUtf8();

    // Each key with the credential prefix is an attribute that saveSettings() wrote; for example,
    // "la.cn" becomes the credential "cn".
    const QStringList keys = store->keys();
    for (const QString &key : keys) {
        if (!key.startsWith(CredentialPrefix))
            continue;
        SecureBytes value;
        store->secureValue(key, value);
        // An attribute saved without a credential is not a credential.
        if (!value.isEmpty())
            account->credentials_.insert(key.mid(CredentialPrefix.size()), value.toValidUtf8());
    }
    // A session id is stored only when saveSettings() ran with saving on. A restored one makes
    // login() check that session instead of sending credentials.
    store->value(KeySessionId, account->sessionId_);
    store->value(KeyAcceptedCertificates, text);
    // SkipEmptyParts turns an empty value into an empty list rather than a list with one empty
    // digest.
    account->acceptedCertificates_ = text.split(QLatin1Char(','), Qt::SkipEmptyParts);

    account->loadWindowGeometry();
    return account;
}

// Returns null without a host. The account gets a fresh id and the host's auto-connect choice,
// with home-page launch and credential saving off, and it starts probing availability right away.
Corvane *Corvane::fromConfiguredHost(const QString &title, const ConfiguredHost *host,
                                     QObject *parent)
{
    if (!host)
        return nullptr;
    auto *account = new Corvane(title, QString(), parent);
    account->serverUrl_ = QUrl(host->url());
    {
        const QSignalBlocker blocker(account->flags_);
        account->flags_->setAutoConnect(host->autoConnect());
        account->flags_->setLaunchHomePage(false);
        account->flags_->setSaveCredentials(false);
        account->flags_->setTemp(false);
    }
    account->checkAvailability();
    account->userName_ = host->username();
    account->password_ = host->password();
    account->loadWindowGeometry();
    return account;
}

Corvane *Corvane::fromTitleAndUrl(const QString &title, const QUrl &url, QObject *parent)
{
    auto *account = new Corvane(title, QString(), parent);
    account->serverUrl_ = url;
    account->checkAvailability();
    account->loadWindowGeometry();
    return account;
}

void Corvane::setWindowFactory(WindowFactory factory)
{
    windowFactory() = std::move(factory);
}

void Corvane::setTimingForTesting(int keepAlive, int refreshDelay, int transferTimeout)
{
    // Example: setTimingForTesting(100, 0, -1) gives a 100 ms keep-alive, the default 1000 ms
    // refresh delay and the default 30000 ms timeout.
    keepAliveMs = keepAlive > 0 ? keepAlive : DefaultKeepAliveMs;
    refreshDelayMs = refreshDelay > 0 ? refreshDelay : DefaultRefreshDelayMs;
    transferTimeoutMs = transferTimeout > 0 ? transferTimeout : DefaultTransferTimeoutMs;
}

void Corvane::setTitle(const QString &title)
{
    // An unchanged title emits nothing. Otherwise updated() carries the old title while title()
    // already returns the new one.
    if (title == title_)
        return;
    const QString previous = title_;
    title_ = title;
    qCDebug(lcCorvane).noquote()
        << QStringLiteral("Changing title \"%1\" to \"%2\"").arg(previous, title_);
    emit updated(this, previous);
}

void Corvane::setServerUrl(const QUrl &url)
{
    qCDebug(lcCorvane).noquote()
        << QStringLiteral("Setting cloudRoot to: %1").arg(Logging::forLog(url));
    // A session id belongs to the server that gave it: another host or port
    // never sees it; the account signs in there afresh.
    const auto port = [](const QUrl &address) {
        return address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    };
    if (!sessionId_.isEmpty() && (url.host().compare(serverUrl_.host(), Qt::CaseInsensitive) != 0 ||
                                  port(url) != port(serverUrl_))) {
        SecureBytes::wipe(sessionId_);
        sessionId_.clear();
    }
    serverUrl_ = url;
    // Emitted with the unchanged title; unlike setTitle(), this emits even when nothing changed.
    emit updated(this, title_);
}

void Corvane::setUserName(const QString &userName)
{
    userName_ = userName;
}

void Corvane::setPassword(const SecureBytes &password)
{
    password_ = password;
}

AccountWindow *Corvane::browserWindow() const
{
    // browserWidget_ is guarded: once the widget is destroyed by any route, browser_ is no longer
    // handed out, even if it was never cleared.
    return browserWidget_ ? browser_ : nullptr;
}

// ---------------------------------------------------------------------------
// Menu

void Corvane::buildMenu(const QDomElement &menu)
{
    trace("Corvane::buildMenu");
    // The old tree is cleared even when the element is not a menu, so an unexpected answer leaves
    // an empty menu rather than a stale one; listeners are told either way.
    clearStoredMenu();
    if (menu.tagName() != QLatin1String("menu")) {
        emit currentItemsChanged();
        return;
    }
    CorvaneMenuParser::parseChildren(menu, rootFolder_);
    currentFolder_ = rootFolder_;
    emit currentItemsChanged();
}

void Corvane::clearStoredMenu()
{
    trace("Corvane::clearStoredMenu");
    // No signal is emitted here; callers that need listeners told emit currentItemsChanged()
    // themselves.
    rootFolder_->clear();
    currentFolder_ = rootFolder_;
}

CorvaneLinkItem *Corvane::findItem(const QString &identifier, const CorvaneFolderItem *folder) const
{
    return CorvaneMenuParser::findItem(identifier, folder);
}

// ---------------------------------------------------------------------------
// State

void Corvane::setIsAvailable(bool available)
{
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\" isAvailable: %3")
                                        .arg(QLatin1String("Corvane::setIsAvailable"), title_,
                                             boolText(available));
    // The report is logged before this check, but only a change acts. Losing availability signs
    // out and stops the keep-alive; regaining it starts the login-attribute request.
    if (available == isAvailable_)
        return;
    isAvailable_ = available;
    if (!available) {
        setIsAuthenticated(false);
        keepAliveTimer_->stop();
    } else {
        getLoginAttributes();
    }
    emit availabilityChanged(isAvailable_);
}

void Corvane::setIsAuthenticated(bool authenticated)
{
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\" isAuthenticated: %3")
                                        .arg(QLatin1String("Corvane::setIsAuthenticated"), title_,
                                             boolText(authenticated));
    // Emitted on every positive report, even when the account is already signed in, so each
    // keep-alive that confirms the session stores the name again.
    if (authenticated)
        emit saveUsername(userName_);
    if (authenticated == isAuthenticated_)
        return;

    if (authenticated) {
        isAuthenticated_ = true;
        signedInMark_ = true;
        // A fresh session restarts the tick count and drops any rest mark, so resumeKeepAlive()
        // adds no rest from an earlier session.
        keepAliveTicks_ = 0;
        keepAliveResting_.invalidate();
        // Menu, forms and cookie name are requested side by side; only the cookie-name answer
        // leads on to completeSignIn().
        getMenu();
        getSsoForms();
        // The browser must have the session cookie before any page of the
        // server opens: the sign-in goes on in completeSignIn() once the
        // cookie's name has come.
        getSessionCookieName();
        return;
    }

    // The pending sign-in is read before it is reset, because its kind decides whether an answer
    // is still owed. The signals come after all state is cleared, so receivers see a signed-out
    // account, and self guards against a receiver deleting it.
    QPointer<Corvane> self(this);
    // Example: an authenticate reply sets fromAuthenticate, and a stored session confirmed by
    // isAuthenticatedFinished() sets loginComplete. If the session ends before its cookie name
    // arrives, both still owe their caller a failed loginComplete.
    const bool loginAnswerOwed =
        signInPending_ && (signInPending_->fromAuthenticate || signInPending_->loginComplete);
    const bool interactive = signInPending_ && signInPending_->fromAuthenticate;
    signInPending_.reset();
    // The answer belongs to the session that is ending.
    dropCookieNameRequest();
    isAuthenticated_ = false;
    clearStoredMenu();
    ssoForms_.clear();
    SecureBytes::wipe(sessionId_);
    sessionId_.clear();
    keepAliveTimer_->stop();
    // Pages opened from now on start without the old session's cookies.
    retireCookieProfile();
    persistentCookies_ = false;
    sessionCookie_.reset();
    emit authenticationChanged();
    // A sign-in that ended before its session cookie was set is answered as failed.
    if (self && interactive)
        interactiveLogin_ = false;
    if (self && loginAnswerOwed)
        emit loginComplete(this, false, userName_);
}

// The pending record is taken out before the emit, so a nested sign-in works on its own record.
// Receivers of sessionCookieReady may end the session or delete the account, hence the check right
// after it.
void Corvane::completeSignIn(const QString &cookieName)
{
    trace("Corvane::completeSignIn");
    const PendingSignIn pending = signInPending_.value_or(PendingSignIn());
    signInPending_.reset();
    QPointer<Corvane> self(this);

    sessionCookieName_ = cookieName;
    emit sessionCookieReady(sessionCookieName_, sessionId_);
    if (!self || !isAuthenticated_)
        return;

    // The keep-alive starts only here, once the cookie is in place, and not when authentication is
    // first reported.
    keepAliveTimer_->start();
    // A login(true) suppresses the automatic home page once; the flag is reset whether or not it
    // applied.
    if (!cancelOpenOnConnect_ && (flags_->launchHomePage() || openHomepagePending_)) {
        openHomepagePending_ = false;
        activateHomepage(QString());
        if (!self)
            return;
    }
    cancelOpenOnConnect_ = false;
    emit authenticationChanged();
    if (self && isAuthenticated_)
        answerSignIn(pending);
}

// Only a sign-in that came from an authenticate reply opens a page and ends the interactive state.
// Both marked kinds are answered with loginComplete; a bare record, as getSessionCookieName()
// makes, is answered with nothing.
void Corvane::answerSignIn(const PendingSignIn &pending)
{
    QPointer<Corvane> self(this);
    if (pending.fromAuthenticate) {
        if (pending.needsCompletion) {
            // The server wants the user to finish signing in on its pages; the
            // hand-over URL carries the new session into the browser.
            loginData_ = pending.loginData;
            finalPage_ = pending.finalPage;
            QString root = serverUrl_.toString();
            if (root.endsWith(QLatin1Char('/')))
                root.chop(1);
            const QString text = root + QStringLiteral("/webMenuAccess?s=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(sessionId_)) +
                                 QStringLiteral("&logindata=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(loginData_));
            const QUrl url(text);
            qCDebug(lcCorvane).noquote()
                << QStringLiteral("String: %1").arg(Logging::withoutQueries(text));
            qCDebug(lcCorvane).noquote() << QStringLiteral("   URL: %1").arg(Logging::forLog(url));
            createBrowser(url, QString(), QString(), QString());
        } else if (openAfterLogin_) {
            createBrowser(serverUrl_, QString(), QString(), QString());
        }
        if (!self)
            return;
        interactiveLogin_ = false;
    }
    if (pending.fromAuthenticate || pending.loginComplete)
        emit loginComplete(this, isAuthenticated_, userName_);
}

// The second call covers an account that was already unavailable, where setIsAvailable() returns
// early without signing out.
void Corvane::failSession()
{
    setIsAvailable(false);
    setIsAuthenticated(false);
}

// Meaningful only in a slot reached through a reply's signal; when the sender is not a reply, the
// cast yields null.
QNetworkReply *Corvane::finishedReply() const
{
    return qobject_cast<QNetworkReply *>(sender());
}

// ---------------------------------------------------------------------------
// Sign-in

void Corvane::login(bool cancelOpenOnConnect)
{
    trace("Corvane::login");
    // login() is re-entered by the reply slots. Each missing step (availability, login attributes)
    // starts its request and returns, and the slot that completes that step calls login() again
    // while loginPending_ stays set.
    loginPending_ = true;
    cancelOpenOnConnect_ = cancelOpenOnConnect;

    if (!isAvailable_) {
        checkAvailability();
        return;
    }
    if (loginAttributes_.isEmpty()) {
        getLoginAttributes();
        return;
    }
    if (credentials_.isEmpty()) {
        // Nothing to sign in with: the user signs in on the server's own page,
        // which reports the credentials back through webviewAuthenticate().
        loginPending_ = false;
        activateHomepage(QString());
        return;
    }
    // Already signed in: nothing is sent, and the pending flag is dropped so that no later reply
    // slot re-enters login().
    if (isAuthenticated_) {
        loginPending_ = false;
        return;
    }
    if (loginReply_) // the answer to this login is still outstanding
        return;

    QNetworkReply *reply = nullptr;
    // Without a session id the credentials are sent. With one, the stored session is only checked,
    // and isAuthenticatedFinished() falls back to a full login if the server has ended it.
    if (sessionId_.isEmpty()) {
        QMap<QString, SecureBytes> fields;
        // Only attributes the server asked for are sent; a credential that is missing goes as an
        // empty value.
        for (auto it = loginAttributes_.cbegin(); it != loginAttributes_.cend(); ++it)
            fields.insert(it.key(), credentials_.value(it.key()));
        const QString domain = MachineInfo::domainName();
        if (!domain.isEmpty()) {
            const QString computer = MachineInfo::computerName();
            // Example: computer WS1 in domain corp.example sends WS1.corp.example; without a
            // computer name it sends corp.example, and without a domain no field is added.
            const QString value =
                computer.isEmpty() ? domain : QStringLiteral("%1.%2").arg(computer, domain);
            fields.insert(DomainAttribute, SecureBytes::fromUtf8(value));
        }
        // userName_ follows the name actually sent, so later messages and loginComplete report
        // that name.
        if (fields.contains(UserNameAttribute))
            userName_ = fields.value(UserNameAttribute).toUtf8String();
        reply = connector_->authenticate(serverUrl_, fields);
        // The field map shares the credential buffers; dropping it leaves them
        // only in credentials_.
        fields.clear();
        if (!reply)
            return;
        connect(reply, &QNetworkReply::finished, this, &Corvane::authenticateFinished);
    } else {
        reply = connector_->isAuthenticated(serverUrl_, sessionId_);
        if (!reply)
            return;
        connect(reply, &QNetworkReply::finished, this, &Corvane::isAuthenticatedFinished);
    }
    // Remembered so that a second login() before the answer sends nothing; both reply slots clear
    // it when the finished reply is this one.
    loginReply_ = reply;
}

void Corvane::checkAvailability()
{
    trace("Corvane::checkAvailability");
    // The flag stays set until pingFinished(), so repeated calls share one ping. If the connector
    // returns no reply, the flag stays clear.
    if (pingInProgress_)
        return;
    QNetworkReply *reply = connector_->ping(serverUrl_);
    if (!reply)
        return;
    pingInProgress_ = true;
    connect(reply, &QNetworkReply::finished, this, &Corvane::pingFinished);
}

void Corvane::pingFinished()
{
    trace("Corvane::pingFinished");
    QNetworkReply *reply = finishedReply();
    // A missing reply or any network error counts as unavailable.
    bool available = false;
    if (reply) {
        qCDebug(lcCorvane).noquote() << QStringLiteral("Ping error: %1").arg(int(reply->error()));
        available = reply->error() == QNetworkReply::NoError;
        qCDebug(lcCorvane).noquote()
            << QStringLiteral("%1 Reply OK, isAvailable => %2")
                   .arg(QLatin1String("Corvane::pingFinished"), yesNo(available));
        reply->deleteLater();
    } else {
        qCDebug(lcCorvane).noquote()
            << QStringLiteral("%1 Reply Not OK").arg(QLatin1String("Corvane::pingFinished"));
    }

    QPointer<Corvane> self(this);
    // Receivers of the availability signals may delete the account, so self is checked before
    // members are touched again.
    setIsAvailable(available);
    if (!self)
        return;
    // Cleared only after the availability change, so a checkAvailability() from a receiver of
    // availabilityChanged() is ignored as still in progress.
    pingInProgress_ = false;
    emit checkAvailabilityComplete(isAvailable_);

    if (!loginPending_)
        return;
    if (!isAvailable_) {
        // Probing again at once would only hammer a server that is down; the
        // login ends here and a later login() starts over.
        loginPending_ = false;
        return;
    }
    // When availability has just changed, setIsAvailable() has already started the attribute
    // request, and loginAttributesInProgress_ turns the second call below into nothing.
    if (!loginAttributes_.isEmpty()) {
        qCDebug(lcCorvane).noquote()
            << QStringLiteral("%1 Going on to Login").arg(QLatin1String("Corvane::pingFinished"));
        login(false);
    } else {
        qCDebug(lcCorvane).noquote() << QStringLiteral("%1 Going on to Get Login Attributes")
                                            .arg(QLatin1String("Corvane::pingFinished"));
        getLoginAttributes();
    }
}

void Corvane::getLoginAttributes()
{
    trace("Corvane::getLoginAttributes");
    // Needs a reachable server, and only one request runs at a time.
    if (!isAvailable_ || loginAttributesInProgress_)
        return;
    QNetworkReply *reply = connector_->getLoginAttributes(serverUrl_);
    if (!reply)
        return;
    loginAttributesInProgress_ = true;
    connect(reply, &QNetworkReply::finished, this, &Corvane::getLoginAttributesFinished);
}

void Corvane::getLoginAttributesFinished()
{
    trace("Corvane::getLoginAttributesFinished");
    QNetworkReply *reply = finishedReply();
    // Cleared before any branch, so a later request can go out whatever this one's outcome.
    loginAttributesInProgress_ = false;
    QPointer<Corvane> self(this);
    if (!reply || reply->error() != QNetworkReply::NoError) {
        loginPending_ = false;
        failSession();
    } else {
        // Fills loginAttributes_, which maps each attribute name to a flag that clearAttrs() and
        // saveSettings() treat as marking it secret.
        CorvaneConnector::parseLoginAttributesResponse(reply, loginAttributes_);
        if (loginAttributes_.isEmpty()) {
            // Without login attributes no login can ever be sent; asking again
            // would loop for as long as the server answers this way.
            qCWarning(lcCorvane).noquote()
                << QStringLiteral("%1 \"%2\" The server sent no login attributes.")
                       .arg(QLatin1String("Corvane::getLoginAttributesFinished"), title_);
            loginPending_ = false;
            failSession();
        }
    }
    if (reply)
        reply->deleteLater();
    // On success with a login pending, the chain goes on to send the credentials. A failure
    // cleared loginPending_, so nothing follows.
    if (self && loginPending_)
        login(false);
}

void Corvane::authenticateFinished()
{
    trace("Corvane::authenticateFinished");
    QNetworkReply *reply = finishedReply();
    // A reply ends the pending login whatever its outcome; trying again takes another login()
    // call.
    loginPending_ = false;
    if (reply == loginReply_)
        loginReply_ = nullptr;
    QPointer<Corvane> self(this);

    if (!reply || reply->error() != QNetworkReply::NoError) {
        failSession();
    } else {
        QString sessionId;
        bool needsCompletion = false;
        QString finalPage;
        QString loginData;
        QString errorClass;
        const bool ok = CorvaneConnector::parseAuthenticateResponse(
            reply, sessionId, needsCompletion, finalPage, loginData, errorClass);
        if (ok) {
            // The new id replaces any earlier one before setIsAuthenticated(true) uses it to fetch
            // the menu, forms and cookie name.
            sessionId_ = sessionId;
            // The hand-over, the page to open and the answer to the login all
            // wait for the session cookie (completeSignIn()).
            PendingSignIn pending;
            pending.fromAuthenticate = true;
            pending.needsCompletion = needsCompletion;
            pending.finalPage = finalPage;
            pending.loginData = loginData;
            // Released here because this branch returns before the common deleteLater() below.
            if (reply)
                reply->deleteLater();
            if (isAuthenticated_) {
                // Signed in already: the session cookie is in place.
                emit saveUsername(userName_);
                answerSignIn(pending);
            } else {
                signInPending_ = pending;
                setIsAuthenticated(true);
            }
            return;
        } else {
            qCDebug(lcCorvane).noquote() << QStringLiteral("Login Failed: %1").arg(errorClass);
            emit authenticationFailed(errorClass);
            if (!self)
                return;
            if (errorClass == QLatin1String("UnverifiedEmailException")) {
                qCDebug(lcCorvane).noquote() << QStringLiteral("Unverified email");
                // The server's path is replaced, the query holds only the user name, and any
                // fragment is dropped.
                QUrl url = serverUrl_;
                url.setPath(QStringLiteral("/unverified.jsp"));
                QUrlQuery query;
                query.addQueryItem(UserNameAttribute,
                                   QString::fromLatin1(QUrl::toPercentEncoding(userName_)));
                url.setQuery(query);
                url.setFragment(QString());
                createBrowser(url, QString(), QString(), userName_);
            } else {
                // For other failures, the user is told only about a sign-in typed on the server's
                // page. That page then opens again, with the user name pending for an existing
                // window.
                if (interactiveLogin_)
                    showLoginFailed();
                if (AccountWindow *window = browserWindow())
                    window->setPendingUsername(userName_);
                activateHomepage(QString());
            }
        }
    }
    if (reply)
        reply->deleteLater();
    if (!self)
        return;
    interactiveLogin_ = false;
    // Reached on every failure path; a successful sign-in returned above and is answered through
    // answerSignIn().
    emit loginComplete(this, isAuthenticated_, userName_);
}

void Corvane::isAuthenticatedFinished()
{
    trace("Corvane::isAuthenticatedFinished");
    QNetworkReply *reply = finishedReply();
    // This slot also serves checkAuthentication(), whose reply is never loginReply_.
    if (reply == loginReply_)
        loginReply_ = nullptr;
    QPointer<Corvane> self(this);

    if (!reply || reply->error() != QNetworkReply::NoError) {
        loginPending_ = false;
        failSession();
    } else {
        const bool signedIn = CorvaneConnector::parseIsAuthenticatedResponse(reply);
        // Any answer at all shows that the server is up.
        setIsAvailable(true);
        if (self && signedIn && !isAuthenticated_ && loginPending_) {
            // The stored session is still valid: the login is answered once the
            // session cookie is set.
            loginPending_ = false;
            PendingSignIn pending;
            pending.loginComplete = true;
            signInPending_ = pending;
        }
        if (self)
            setIsAuthenticated(signedIn);
        // Still pending here only when the account was signed in already (answered at once) or
        // when the stored session is gone (sign in afresh).
        if (self && loginPending_) {
            if (isAuthenticated_) {
                loginPending_ = false;
                emit loginComplete(this, true, userName_);
            } else {
                // The stored session has ended on the server: sign in afresh.
                SecureBytes::wipe(sessionId_);
                sessionId_.clear();
                login(false);
            }
        }
    }
    if (reply)
        reply->deleteLater();
    // Emitted for both the login check and checkAuthentication().
    if (self)
        emit checkAuthenticationComplete(isAuthenticated_);
}

void Corvane::checkAuthentication()
{
    trace("Corvane::checkAuthentication");
    // Only a signed-in account is checked; a negative answer signs it out through
    // isAuthenticatedFinished().
    if (!isAuthenticated_)
        return;
    QNetworkReply *reply = connector_->isAuthenticated(serverUrl_, sessionId_);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, &Corvane::isAuthenticatedFinished);
}

void Corvane::loginWithStoredCredentials()
{
    trace("Corvane::loginWithStoredCredentials");
    // The stored name and password fill the credentials only where no value is held yet, so values
    // typed on the server's page take precedence.
    if (!userName_.isEmpty() && !credentials_.contains(UserNameAttribute))
        credentials_.insert(UserNameAttribute, SecureBytes::fromUtf8(userName_));
    if (!password_.isEmpty() && !credentials_.contains(PasswordAttribute))
        credentials_.insert(PasswordAttribute, password_);
    login(false);
}

void Corvane::loginToHomepage()
{
    trace("Corvane::loginToHomepage");
    if (!isAuthenticated_) {
        // openHomepagePending_ makes completeSignIn() open the home page even when the
        // launch-home-page flag is off.
        openHomepagePending_ = true;
        login(false);
    } else {
        activateHomepage(QString());
    }
}

// ---------------------------------------------------------------------------
// Menu and forms

void Corvane::getMenu()
{
    trace("Corvane::getMenu");
    // These server calls need a live session; without one they are skipped silently.
    if (!isAuthenticated_)
        return;
    QNetworkReply *reply = connector_->getMenu(serverUrl_, sessionId_);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, &Corvane::getMenuFinished);
}

void Corvane::getMenuFinished()
{
    trace("Corvane::getMenuFinished");
    QNetworkReply *reply = finishedReply();
    QPointer<Corvane> self(this);
    if (!reply || reply->error() != QNetworkReply::NoError) {
        // A failed menu request ends the whole session, not just the menu.
        failSession();
    } else {
        QDomElement menu;
        // buildMenu() announces the new items itself.
        if (CorvaneConnector::parseGetMenuResponse(reply, menu)) {
            buildMenu(menu);
        } else {
            clearStoredMenu();
            emit currentItemsChanged();
        }
    }
    if (reply)
        reply->deleteLater();
    // Emitted on every outcome, unless a receiver deleted the account along the way.
    if (self)
        emit getMenuComplete();
}

void Corvane::getSsoForms()
{
    trace("Corvane::getSsoForms");
    if (!isAuthenticated_)
        return;
    QNetworkReply *reply = connector_->getQuilletForms(serverUrl_, sessionId_);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, &Corvane::getSsoFormsFinished);
}

void Corvane::getSsoFormsFinished()
{
    trace("Corvane::getSsoFormsFinished");
    QNetworkReply *reply = finishedReply();
    QPointer<Corvane> self(this);
    // A network failure ends the session. An answer that does not parse empties the forms, so
    // activate() uses links unchanged.
    if (!reply || reply->error() != QNetworkReply::NoError) {
        failSession();
    } else if (!CorvaneConnector::parseGetQuilletFormsResponse(reply, ssoForms_)) {
        ssoForms_.clear();
    }
    if (reply)
        reply->deleteLater();
    if (self)
        emit getSsoFormsComplete();
}

void Corvane::refreshSsoForms()
{
    trace("Corvane::refreshSsoForms");
    // The forms are cleared at once, so until the answer comes, activate() sees none.
    ssoForms_.clear();
    getSsoForms();
}

void Corvane::refreshSso()
{
    // Delayed by refreshDelayMs (1000 ms by default); calls in quick succession each schedule a
    // request of their own.
    QTimer::singleShot(refreshDelayMs, this, &Corvane::handleRefreshTimeoutSso);
}

void Corvane::refreshMenu()
{
    QTimer::singleShot(refreshDelayMs, this, &Corvane::handleRefreshTimeoutMenu);
}

void Corvane::handleRefreshTimeoutSso()
{
    trace("Corvane::handleRefreshTimeoutSso");
    getSsoForms();
}

void Corvane::handleRefreshTimeoutMenu()
{
    trace("Corvane::handleRefreshTimeoutMenu");
    getMenu();
}

void Corvane::triggerSsoRefresh()
{
    // Queued: the call returns before the timer is even set, and it can be made from inside the
    // account's own signal handlers.
    QMetaObject::invokeMethod(this, &Corvane::refreshSso, Qt::QueuedConnection);
}

void Corvane::getSessionCookieName()
{
    trace("Corvane::getSessionCookieName");
    if (!isAuthenticated_)
        return;
    // A newer session asks again: the earlier answer is of no use.
    dropCookieNameRequest();
    // A bare record marks a sign-in in progress even when no caller awaits an answer;
    // answerSignIn() treats it as owing none.
    if (!signInPending_)
        signInPending_ = PendingSignIn();
    QNetworkReply *reply = connector_->getSessionCookieName(serverUrl_, sessionId_);
    // Without a request the default name is used, and sign-in completes synchronously, inside
    // setIsAuthenticated(true).
    if (!reply) {
        completeSignIn(QString::fromLatin1(DefaultSessionCookieName));
        return;
    }
    cookieNameReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, &Corvane::getSessionCookieNameFinished);
}

void Corvane::dropCookieNameRequest()
{
    if (!cookieNameReply_)
        return;
    QNetworkReply *reply = cookieNameReply_;
    cookieNameReply_ = nullptr;
    // Disconnected before abort(), so any finished signal that the abort causes no longer reaches
    // getSessionCookieNameFinished().
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void Corvane::getSessionCookieNameFinished()
{
    trace("Corvane::getSessionCookieNameFinished");
    QNetworkReply *reply = finishedReply();
    // A reply that was dropped or superseded is ignored; dropCookieNameRequest() has already
    // queued its deletion.
    if (!reply || reply != cookieNameReply_)
        return;
    cookieNameReply_ = nullptr;
    // deleteLater() only queues the deletion, so the reply stays readable below.
    reply->deleteLater();
    // A failed request, or a name that parses empty, falls back to DefaultSessionCookieName.
    QString name = QString::fromLatin1(DefaultSessionCookieName);
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcCorvane).noquote()
            << QStringLiteral("getSessionCookieName failed: %1").arg(int(reply->error()));
    } else {
        name = CorvaneConnector::parseSessionCookieNameResponse(reply);
        if (name.isEmpty())
            name = QString::fromLatin1(DefaultSessionCookieName);
    }
    // A session that ended meanwhile took its pending sign-in with it.
    if (!isAuthenticated_ || sessionId_.isEmpty())
        return;
    completeSignIn(name);
}

// ---------------------------------------------------------------------------
// Keep-alive

void Corvane::updateKeepAliveActivity()
{
    // Activity counts only while the timer runs. While it rests, pages restart it through
    // keepCookieManager() and createBrowser() instead.
    if (keepAliveTimer_->isActive())
        keepAliveActivity_ = true;
}

void Corvane::handleKeepAliveTimeout()
{
    trace("Corvane::handleKeepAliveTimeout");
    // Ticks count even when nothing is sent, so use after a quiet spell brings the due refresh at
    // once. With the default 45 s interval, the first tick with use after the seventh since the
    // last refresh (315 s) refreshes.
    ++keepAliveTicks_;
    // The session is kept only while someone uses it: input in the browser, or an
    // application view (not the server's own page) showing in the window.
    const AccountWindow *window = browserWindow();
    const bool pagesOpen =
        std::any_of(cookieProfiles_.cbegin(), cookieProfiles_.cend(),
                    [](const std::unique_ptr<CookieProfile> &known) { return known->hasUsers(); });
    if (!window && !pagesOpen && !keepAliveActivity_) {
        // Nothing can use the session before a window or page opens: the timer
        // rests until then, so a signed-in agent without windows does not wake.
        keepAliveTimer_->stop();
        keepAliveResting_.start();
        return;
    }
    const bool applicationShowing = window && !window->isShowingTopView();
    // When only the server's own page shows and there was no input since the last tick, nothing is
    // sent this tick.
    if (!keepAliveActivity_ && !applicationShowing)
        return;
    keepAliveActivity_ = false;
    keepAlive();
    if (keepAliveTicks_ > RefreshAfterTicks) {
        qCDebug(lcCorvane).noquote() << QStringLiteral("Refreshing menus and sso");
        getSsoForms();
        getMenu();
        keepAliveTicks_ = 0;
    }
}

void Corvane::resumeKeepAlive()
{
    // Restarts only a timer that handleKeepAliveTimeout() stopped for lack of use. A timer stopped
    // with no valid rest mark (signed out, or stopped by settingsChanged()) stays stopped.
    if (!isAuthenticated_ || keepAliveTimer_->isActive() || !keepAliveResting_.isValid())
        return;
    // The rest counts as ticks that passed without use.
    keepAliveTicks_ += int(keepAliveResting_.elapsed() / qMax(1, keepAliveTimer_->interval()));
    keepAliveResting_.invalidate();
    keepAliveTimer_->start();
}

void Corvane::keepAlive()
{
    trace("Corvane::keepAlive");
    if (!isAuthenticated_)
        return;
    QNetworkReply *reply = connector_->keepAlive(serverUrl_, sessionId_);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, &Corvane::keepAliveFinished);
}

void Corvane::keepAliveFinished()
{
    trace("Corvane::keepAliveFinished");
    QNetworkReply *reply = finishedReply();
    bool valid = false;
    bool restricted = false;
    // The parser reports whether the server answered, whether the session is valid and whether it
    // is restricted; restricted is only logged. Availability is applied first, so an unreachable
    // server signs out through setIsAvailable().
    const bool present = CorvaneConnector::parseKeepAliveResponse(reply, valid, restricted);
    if (reply)
        reply->deleteLater();
    QPointer<Corvane> self(this);
    setIsAvailable(present);
    if (!self)
        return;
    setIsAuthenticated(valid);
    if (!self)
        return;
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 AV: %2, AU: %3, R: %4")
                                        .arg(QLatin1String("Corvane::keepAliveFinished"),
                                             yesNo(present), yesNo(valid), yesNo(restricted));
}

// ---------------------------------------------------------------------------
// Sign-out and credentials

void Corvane::logout(bool force)
{
    trace("Corvane::logout");
    // The window closes in every case, even without a session.
    closeBrowser();
    // A logout whose answer is still outstanding is not sent twice.
    if (isAuthenticated_ && !logoutReply_) {
        qCDebug(lcCorvane).noquote()
            << QStringLiteral("%1 - logging out").arg(QLatin1String("Corvane::logout"));
        QNetworkReply *reply = connector_->logout(serverUrl_, sessionId_);
        if (reply) {
            // A forced logout does not wait: the reply deletes itself when done, and
            // logoutFinished() is not connected.
            if (force) {
                connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            } else {
                logoutReply_ = reply;
                connect(reply, &QNetworkReply::finished, this, &Corvane::logoutFinished);
            }
        }
        // Credentials are trimmed by the saving rules once a logout is sent; without a session
        // they stay as they are.
        clearAttrs();
    }
    // The pending hand-over data goes in every case.
    loginData_.clear();
    finalPage_.clear();
}

void Corvane::logoutFinished()
{
    trace("Corvane::logoutFinished");
    QNetworkReply *reply = finishedReply();
    if (reply == logoutReply_)
        logoutReply_ = nullptr;
    QPointer<Corvane> self(this);
    // Signed out locally whatever the server answered; the reply's error is not examined.
    setIsAuthenticated(false);
    if (!self)
        return;
    clearStoredMenu();
    if (reply)
        reply->deleteLater();
    emit logoutComplete(isAuthenticated_);
}

void Corvane::clearAttrs()
{
    trace("Corvane::clearAttrs");
    // A temporary account keeps no credentials at all.
    if (flags_->temp()) {
        credentials_.clear();
        return;
    }
    if (flags_->saveCredentials())
        return;
    // Keep what identifies the user (such as the user name), drop every secret
    // and anything the server did not ask for.
    for (auto it = credentials_.begin(); it != credentials_.end();) {
        // Example: with attributes {cn: false, [password]: true}, the credentials {cn, [password],
        // extra} keep only cn, since [password] is marked secret and extra was never asked for.
        const auto attribute = loginAttributes_.constFind(it.key());
        if (attribute == loginAttributes_.cend() || attribute.value())
            it = credentials_.erase(it);
        else
            ++it;
    }
}

void Corvane::settingsChanged()
{
    trace("Corvane::settingsChanged");
    // Runs on any flag change, not only on the save-credentials switch.
    if (!flags_->saveCredentials()) {
        // A live session keeps its keep-alive: only the stored credentials are
        // affected by the switch.
        if (!isAuthenticated_) {
            keepAliveTimer_->stop();
            clearAttrs();
        }
    } else if (isAuthenticated_) {
        // Turning saving on while signed in restarts the keep-alive with a fresh tick count, even
        // from rest.
        keepAliveTicks_ = 0;
        keepAliveTimer_->start();
    }
    emit settingsFlagsChanged();
}

void Corvane::webviewAuthenticate(const NameValuePairs &pairs)
{
    trace("Corvane::webviewAuthenticate");
    bool store = false;
    for (const auto &pair : pairs) {
        if (pair.first == StoreCredentialsField)
            store = true;
    }
    // A temporary account whose user asked to store credentials becomes a new account instead:
    // generateNewNetwork() copies the credentials to it and the window closes.
    const bool guest = store && flags_->temp();
    // The switch goes first: turning it off forgets the credentials held so far,
    // and must not take the ones just typed with them.
    if (!guest)
        flags_->setSaveCredentials(store);

    for (const auto &pair : pairs) {
        if (pair.first == StoreCredentialsField)
            continue;
        // Names and values come percent-encoded; for example, the pair ("cn", "a%40b") stores
        // credential cn as the bytes a@b.
        const QString name = QUrl::fromPercentEncoding(pair.first.toUtf8());
        // The page sends UTF-8; the decoded bytes are kept as they came.
        QByteArray encoded = pair.second.toUtf8();
        QByteArray value = QByteArray::fromPercentEncoding(encoded);
        credentials_.insert(name, SecureBytes(value.constData(), value.size()));
        SecureBytes::wipe(value);
        SecureBytes::wipe(encoded);
    }
    if (guest) {
        // Both are queued, so they run after the page's handler returns, with the new account made
        // before the window closes.
        QMetaObject::invokeMethod(this, &Corvane::generateNewNetwork, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &Corvane::closeBrowser, Qt::QueuedConnection);
        return;
    }
    interactiveLogin_ = true;
    // Queued so that the login starts after the page's call returns; answerSignIn() or the failure
    // path ends the interactive state.
    QMetaObject::invokeMethod(this, &Corvane::loginToHomepage, Qt::QueuedConnection);
}

void Corvane::generateNewNetwork()
{
    trace("Corvane::generateNewNetwork");
    // The new account has no parent and copies only credentials, attributes and server address;
    // its flags, user name and session stay at their defaults.
    auto *account = new Corvane(QStringLiteral("New From Guest"), QString(), nullptr);
    account->credentials_ = credentials_;
    account->loginAttributes_ = loginAttributes_;
    account->serverUrl_ = serverUrl_;
    emit newNetworkFromGuest(account, this);
}

void Corvane::remove()
{
    trace("Corvane::remove");
    logout(false);
    emit removed(this);
    // The store is destroyed before deletion is queued, and deleteLater() lets the current caller
    // return first.
    store_->destroyStore();
    deleteLater();
}

// ---------------------------------------------------------------------------
// Pages and the browser window

void Corvane::activateHomepage(QString username)
{
    trace("Corvane::activateHomepage");
    // Opens the server's root. A non-empty user name reaches only a window that this call creates.
    createBrowser(serverUrl_, QString(), QString(), username);
}

void Corvane::createBrowser(const QUrl &url, const QString &identifier, const QString &description,
                            const QString &username)
{
    trace("Corvane::createBrowser");
    AccountWindow *window = browserWindow();
    // An existing window is raised and reused; otherwise the factory makes one, and the user name
    // reaches it before initialize().
    if (window) {
        WindowRaiser::bringToFront(browserWidget_);
    } else if (windowFactory()) {
        window = windowFactory()(this);
        // A factory result without a widget is not kept.
        if (window && window->widget()) {
            browser_ = window;
            browserWidget_ = window->widget();
            if (!username.isEmpty())
                window->setPendingUsername(username);
            window->initialize(this);
        }
    }

    window = browserWindow();
    if (!window) {
        qCCritical(lcCorvane).noquote()
            << QStringLiteral("%1 browser_ is NULL and could not be created.")
                   .arg(QLatin1String("Corvane::createBrowser"));
        return;
    }
    // Opening a page counts as use, so a resting keep-alive restarts here.
    resumeKeepAlive();
    browserWidget_->show();
    WindowRaiser::bringToFront(browserWidget_);
    // The arguments after the description are fixed: lumeo and nosso false, profile true, and no
    // icon.
    window->navigateTo(url, identifier, description, false, false, true, QString());
}

void Corvane::bringToFront()
{
    trace("Corvane::bringToFront");
    QWidget *widget = browserWidget_;
    if (!widget)
        return;
    if (widget->isMaximized()) {
        // Restored to its maximised size: a window both maximised and minimised
        // only loses the minimised state.
        if (widget->isMinimized())
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        widget->show();
        widget->raise();
        widget->activateWindow();
        return;
    }
    WindowRaiser::bringToFront(widget);
}

void Corvane::closeBrowser()
{
    trace("Corvane::closeBrowser");
    // Forget the window first: closing it reports back through browserWindowClosed().
    const QPointer<QWidget> widget = browserWidget_;
    browser_ = nullptr;
    browserWidget_ = nullptr;
    if (widget) {
        widget->close();
        // close() runs handlers that may destroy the widget, so the guarded pointer is checked
        // again before deletion is queued.
        if (widget)
            widget->deleteLater();
    }
}

void Corvane::browserWindowClosed()
{
    trace("Corvane::browserWindowClosed");
    QSettings settings;
    settings.beginGroup(title_);
    // The geometry is kept under the title's group as text that parsePair() reads back; for
    // example, 1024x768 at (10,20) gives "1024,768" and "10,20".
    settings.setValue(KeyDefaultSize,
                      QStringLiteral("%1,%2").arg(defaultSize_.width()).arg(defaultSize_.height()));
    settings.setValue(KeyDefaultLocation,
                      QStringLiteral("%1,%2").arg(defaultLocation_.x()).arg(defaultLocation_.y()));
    settings.setValue(KeyDefaultMaximized, boolText(defaultMaximized_));
    settings.endGroup();

    if (browserWidget_)
        browserWidget_->deleteLater();
    browser_ = nullptr;
    browserWidget_ = nullptr;

    // Closing the window signs out. The logout is queued so that the window's own close handling
    // finishes first.
    if (isAuthenticated_)
        QMetaObject::invokeMethod(
            this, [this] { logout(false); }, Qt::QueuedConnection);
    emit browserClosed(this);
}

void Corvane::loadWindowGeometry()
{
    QSettings settings;
    // The group is the current title, which fromSecureStore() sets before loading. Values that do
    // not parse leave the current defaults.
    settings.beginGroup(title_);
    int a = 0;
    int b = 0;
    if (parsePair(settings.value(KeyDefaultSize).toString(), a, b))
        defaultSize_ = QSize(a, b);
    if (parsePair(settings.value(KeyDefaultLocation).toString(), a, b))
        defaultLocation_ = QPoint(a, b);
    if (settings.contains(KeyDefaultMaximized))
        defaultMaximized_ = settings.value(KeyDefaultMaximized).toString() == QLatin1String("true");
    settings.endGroup();
}

void Corvane::showLoginFailed()
{
    const QString title = UiStrings::text(QStringLiteral("applicationName"));
    const QString text = UiStrings::text(QStringLiteral("loginFailed"));
    // Without a QApplication (for instance under a QCoreApplication), the text is only logged.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcCorvane).noquote() << text;
        return;
    }
    // Shown without a nested event loop: the reply slot that reports the failure
    // returns at once and the box stays until the user closes it.
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QUrl Corvane::handOverUrl(const QString &link) const
{
    QUrl base = serverUrl_;
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("webMenuAccess"));
    base.setQuery(QString());
    base.setFragment(QString());
    const QString text =
        QUrl::fromPercentEncoding(base.toEncoded()) + QStringLiteral("?s=") +
        QString::fromLatin1(QUrl::toPercentEncoding(sessionId_)) + QStringLiteral("&u=") +
        QString::fromLatin1(QUrl::toPercentEncoding(link, "/")) + QStringLiteral("&w=true");
    return QUrl(text);
}

void Corvane::setDownloads(QWidget *downloads)
{
    // Replacing the widget queues deletion of the old one; passing the same widget again keeps it.
    if (downloads_ && downloads_ != downloads)
        downloads_->deleteLater();
    downloads_ = downloads;
}

void Corvane::activate(const QString &itemId)
{
    qCDebug(lcCorvane).noquote()
        << QStringLiteral("%1 \"%2\" (%3)").arg(QLatin1String("Corvane::activate"), title_, itemId);
    const CorvaneLinkItem *item = findItem(itemId, rootFolder_);
    if (!item)
        return;
    // The item may go away with a menu refresh while the page opens.
    const QString name = item->name();
    const QString identifier = item->identifier();
    const bool forceBrowserWindow = item->forceBrowserWindow();
    QString link = item->link();

    if (link.isEmpty()) {
        qCDebug(lcCorvane).noquote() << QStringLiteral("Link has 0 length.");
        emit closeMenuView();
        return;
    }

    // An application with a sign-on form may have to start at its login page.
    for (auto it = ssoForms_.constEnd(); it != ssoForms_.constBegin();) {
        --it;
        const QRegularExpression startup(QRegularExpression::anchoredPattern(it->startupUrl()));
        if (!startup.isValid() || !startup.match(link).hasMatch())
            continue;
        if (it->loginLaunch() && !it->loginUrl().isEmpty())
            link = it->loginUrl();
        break;
    }

    QPointer<Corvane> self(this);
    if (forceBrowserWindow) {
        const QUrl linkUrl(link);
        // A link on another host goes to the desktop as it is. A link of this server, or one
        // without a host, goes through the hand-over URL.
        if (!link.startsWith(serverUrl_.toString(), Qt::CaseInsensitive) &&
            !linkUrl.host().isEmpty()) {
            // Only web pages go to the desktop: a link of another scheme would
            // start whatever program the desktop has for it.
            DesktopLauncher::openWebPage(linkUrl);
        } else {
            // A page of this server opens in the desktop's browser through the
            // server's hand-over page, which carries the session over.
            const QUrl handOver = handOverUrl(link);
            qCDebug(lcCorvane).noquote()
                << QStringLiteral("Calling openUrl on %1").arg(Logging::forLog(handOver));
            DesktopLauncher::openWebPagePrivately(handOver);
        }
    } else {
        createBrowser(QUrl(link), identifier, name, QString());
    }
    // The menu view closes once the page is on its way, unless opening it deleted the account.
    if (self)
        emit closeMenuView();
}

// ---------------------------------------------------------------------------
// Script substitution

void Corvane::substituteVariables(QString script, SsoForm form)
{
    trace("Corvane::substituteVariables");
    if (!script.contains(QLatin1String("@@"))) {
        // Nothing for the server to fill in. Answering once only matters: a
        // second answer could reach a view that asked in the meantime.
        emit substitutionComplete(script);
        return;
    }
    // Each failure answers with an empty string.
    if (!isAuthenticated_) {
        emit substitutionComplete(QString());
        return;
    }
    QNetworkReply *reply = connector_->parseSSOScript(serverUrl_, sessionId_, script, form);
    if (!reply) {
        emit substitutionComplete(QString());
        return;
    }
    // The script is kept per reply, so the fallback request can send it again.
    pendingScripts_.insert(reply, script);
    connect(reply, &QNetworkReply::finished, this, &Corvane::parseSSOScriptFinished);
}

void Corvane::parseSSOScriptFinished()
{
    trace("Corvane::parseSSOScriptFinished");
    QNetworkReply *reply = finishedReply();
    if (!reply) {
        failSession();
        emit substitutionComplete(QString());
        return;
    }
    const QString script = pendingScripts_.take(reply);
    reply->deleteLater();

    if (reply->error() == QNetworkReply::ContentNotFoundError) {
        // An older server without parseSSOScript: fall back to substituteVariables.
        QNetworkReply *fallback = connector_->substituteVariables(serverUrl_, sessionId_, script);
        if (fallback)
            connect(fallback, &QNetworkReply::finished, this,
                    &Corvane::substituteVariablesFinished);
        else
            emit substitutionComplete(QString());
    } else if (reply->error() == QNetworkReply::NoError) {
        QString value;
        CorvaneConnector::parseValueResponse(reply, value);
        emit substitutionComplete(value);
        SecureBytes::wipe(value);
    } else {
        QPointer<Corvane> self(this);
        failSession();
        if (self)
            emit substitutionComplete(QString());
    }
}

void Corvane::substituteVariablesFinished()
{
    trace("Corvane::substituteVariablesFinished");
    QNetworkReply *reply = finishedReply();
    QPointer<Corvane> self(this);
    if (!reply || reply->error() != QNetworkReply::NoError) {
        if (reply)
            reply->deleteLater();
        failSession();
        if (self)
            emit substitutionComplete(QString());
        return;
    }
    QString value;
    CorvaneConnector::parseValueResponse(reply, value);
    reply->deleteLater();
    emit substitutionComplete(value);
    SecureBytes::wipe(value);
}

// ---------------------------------------------------------------------------
// Browser cookies

QString Corvane::cookieStoragePath() const
{
    // One folder per title and user name, named by the MD5 hex of "title-user". Signing in again
    // as the same user on the same account finds the same folder, and another user gets another.
    const QByteArray digest =
        QCryptographicHash::hash(QStringLiteral("%1-%2").arg(title_, userName_).toLocal8Bit(),
                                 QCryptographicHash::Md5)
            .toHex();
    return AppPaths::appDataPath() + QStringLiteral("cache") + QLatin1Char('/') +
           QString::fromLatin1(digest);
}

QString Corvane::cookieDomain() const
{
    const QString host = serverUrl_.host();
    const bool hasLetter = std::any_of(host.cbegin(), host.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
    if (!hasLetter)
        return host;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QString tld = serverUrl_.topLevelDomain();
    QT_WARNING_POP
    const int from = host.size() - tld.size() - 1;
    const int dot = from < 0 ? -1 : host.lastIndexOf(QLatin1Char('.'), from);
    const QString domain = dot < 0 ? QLatin1Char('.') + host : host.mid(dot);
    // A name without dots ("localhost", an intranet server's short name) has
    // no domain to share: the browser takes a cookie for it only when its
    // domain is the host itself, without a leading dot.
    if (!host.contains(QLatin1Char('.')))
        return host;
    // A host under a top-level name the suffix table does not know (an intranet
    // name such as "cloud.corp") would give a cookie for the whole top-level
    // label, which the browser refuses: such a host gets the cookie for itself.
    if (domain.indexOf(QLatin1Char('.'), 1) < 0 &&
        domain.midRef(1).compare(host, Qt::CaseInsensitive) != 0)
        return QLatin1Char('.') + host;
    return domain;
}

QWebEngineProfile *Corvane::cookieManager(QObject *user)
{
    // Made on first need: on disk once setCookies() has marked cookies persistent, and in memory
    // before that.
    if (!currentCookieProfile_)
        currentCookieProfile_ =
            createCookieProfile(persistentCookies_ ? cookieStoragePath() : QString());
    if (user)
        keepCookieManager(currentCookieProfile_->profile, user);
    return currentCookieProfile_->profile;
}

void Corvane::keepCookieManager(QWebEngineProfile *profile, QObject *user)
{
    // A profile this account did not make is ignored. Each user adds its own destroyed connection,
    // and every page that goes sweeps the retired in-memory profiles.
    if (!profile || !user)
        return;
    for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
        if (known->profile != profile)
            continue;
        known->users.append(QPointer<QObject>(user));
        connect(user, &QObject::destroyed, this, [this] { releaseCookieProfiles(false); });
        // A page uses the session now.
        resumeKeepAlive();
        return;
    }
}

Corvane::CookieProfile *Corvane::createCookieProfile(const QString &storagePath)
{
    // Two profiles must never share a storage folder: signing in again as the
    // same user takes the profile of the earlier session back.
    if (!storagePath.isEmpty()) {
        for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
            if (known->storagePath == storagePath && known->profile && !known->deleting) {
                known->retired = false;
                // A reused profile gets the current session cookie, replacing any earlier one with
                // the same name, domain and path in its copy.
                if (sessionCookie_) {
                    known->profile->cookieStore()->setCookie(*sessionCookie_, serverUrl_);
                    known->keep(*sessionCookie_);
                }
                return known.get();
            }
        }
    }

    auto entry = std::make_unique<CookieProfile>();
    CookieProfile *cookieProfile = entry.get();
    QWebEngineProfile *profile = nullptr;
    if (storagePath.isEmpty()) {
        profile = new QWebEngineProfile(this);
    } else {
        QDir().mkpath(storagePath);
        // The profile's name comes from the last part of its folder, the hash, so each user's
        // store has its own named profile.
        profile = new QWebEngineProfile(
            QStringLiteral("account-") + storagePath.section(QLatin1Char('/'), -1), this);
        profile->setPersistentStoragePath(storagePath);
        profile->setCachePath(storagePath);
    }
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\" cookie store: %3")
                                        .arg(QLatin1String("Corvane::createCookieProfile"), title_,
                                             storagePath.isEmpty() ? QStringLiteral("in memory")
                                                                   : storagePath);
    cookieProfile->profile = profile;
    cookieProfile->storagePath = storagePath;

    QWebEngineCookieStore *store = profile->cookieStore();
    // The handlers capture the raw record and use the profile as context, so they stop when the
    // profile goes. The destroyed handler then erases the record from cookieProfiles_, which owns
    // it.
    connect(store, &QWebEngineCookieStore::cookieAdded, profile,
            [cookieProfile](const QNetworkCookie &cookie) { cookieProfile->keep(cookie); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, profile,
            [cookieProfile](const QNetworkCookie &cookie) { cookieProfile->forget(cookie); });
    connect(profile, &QObject::destroyed, this, [this, cookieProfile] {
        if (currentCookieProfile_ == cookieProfile)
            currentCookieProfile_ = nullptr;
        cookieProfiles_.erase(std::remove_if(cookieProfiles_.begin(), cookieProfiles_.end(),
                                             [cookieProfile](const auto &known) {
                                                 return known.get() == cookieProfile;
                                             }),
                              cookieProfiles_.end());
    });
    // A profile on disk reports its stored cookies into the copy; one in memory starts empty.
    if (!storagePath.isEmpty())
        store->loadAllCookies();
    if (sessionCookie_) {
        store->setCookie(*sessionCookie_, serverUrl_);
        // The engine reports cookies only once a page uses the profile; the
        // copy has the session cookie at once.
        cookieProfile->keep(*sessionCookie_);
    }

    cookieProfiles_.push_back(std::move(entry));
    return cookieProfile;
}

void Corvane::retireCookieProfile()
{
    // The profile is not deleted here. releaseCookieProfiles(false) deletes only retired in-memory
    // profiles without users; profiles on disk are kept for reuse.
    if (!currentCookieProfile_)
        return;
    currentCookieProfile_->retired = true;
    currentCookieProfile_ = nullptr;
    releaseCookieProfiles(false);
}

void Corvane::releaseCookieProfiles(bool all)
{
    // With all set, profiles without users are deleted after the loop. Deleting them inside it
    // would run the destroyed handler, which erases from cookieProfiles_ while the loop is still
    // walking it.
    QList<QWebEngineProfile *> gone;
    for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
        QWebEngineProfile *profile = known->profile;
        if (!profile)
            continue;
        // The account goes away, and with it the copies of the cookies: a
        // profile that outlives it must not report into them.
        if (all)
            QObject::disconnect(profile->cookieStore(), nullptr, profile, nullptr);
        // A profile already queued is not queued twice, though with all set its cookie-store
        // connections were still cut above.
        if (known->deleting)
            continue;
        if (all) {
            known->deleting = true;
            if (known->hasUsers()) {
                // A page whose deletion is pending still uses the profile: it
                // goes in the same queue, after the page.
                profile->setParent(nullptr);
                profile->deleteLater();
            } else {
                gone.append(profile);
            }
        } else if (known->retired && known->storagePath.isEmpty() && !known->hasUsers()) {
            // A profile on disk is kept for the next sign-in of its user; one in
            // memory is of no further use once its last page is gone.
            known->deleting = true;
            profile->deleteLater();
        }
    }
    qDeleteAll(gone);
}

void Corvane::setCookies(const QString &cookieName)
{
    trace("Corvane::setCookies");
    // From now on, new profiles live on disk in this user's folder. A current profile in another
    // folder (in memory, or another user's) is retired so that new pages take the right one.
    persistentCookies_ = true;
    if (currentCookieProfile_ && currentCookieProfile_->storagePath != cookieStoragePath())
        retireCookieProfile();

    QNetworkCookie cookie(cookieName.toUtf8(), sessionId_.toLocal8Bit());
    cookie.setDomain(cookieDomain());
    cookie.setPath(QStringLiteral("/"));
    // The session of an https server never travels in clear.
    cookie.setSecure(serverUrl_.scheme() == QLatin1String("https"));
    cookie.setHttpOnly(false);
    sessionCookie_ = std::make_unique<QNetworkCookie>(cookie);

    // Pages that are open already keep their profile: they get the cookie too,
    // effective for their next request. New pages take a profile that is made
    // with it. Pages still open on the stored profile of a user who signed out
    // are that user's: the next user's session never reaches them.
    const QString storagePath = cookieStoragePath();
    for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
        // Retired disk profiles in another folder belong to another user and are skipped; the
        // current profile and any profile with open pages get the cookie.
        const bool otherUsers =
            known->retired && !known->storagePath.isEmpty() && known->storagePath != storagePath;
        if (known->profile && !known->deleting && !otherUsers &&
            (known.get() == currentCookieProfile_ || known->hasUsers())) {
            known->profile->cookieStore()->setCookie(cookie, serverUrl_);
            known->keep(cookie);
        }
    }

    qCDebug(lcCorvane).noquote()
        << QStringLiteral("Cookie: %1").arg(redacted(QString::fromLatin1(cookie.toRawForm())));
    // The manager's jar gets the same cookie, so the agent's own requests carry the session.
    net_->cookieJar()->setCookiesFromUrl({cookie}, serverUrl_);
}

void Corvane::addClosedWindowRecord(const QString &record)
{
    trace("Corvane::addClosedWindowRecord");
    addWindowRecord(ClosedWindowsCookieName, record);
}

void Corvane::addOpenedWindowRecord(const QString &record)
{
    trace("Corvane::addOpenedWindowRecord");
    addWindowRecord(OpenedWindowsCookieName, record);
}

void Corvane::addWindowRecord(const char *cookieName, const QString &record)
{
    // A current profile is made if needed, so a record made before any page opens is still there
    // for the next page.
    if (!currentCookieProfile_)
        cookieManager();
    const QByteArray name(cookieName);
    for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
        // Every live profile with pages, and the current one, gets the record.
        if (!known->profile || known->deleting ||
            (known.get() != currentCookieProfile_ && !known->hasUsers()))
            continue;
        // Read, extend and write back on the agent's copy: the copy changes at
        // once, so a second record right after this one sees the first.
        QNetworkCookie cookie(name);
        cookie.setDomain(cookieDomain());
        cookie.setPath(QStringLiteral("/"));
        QByteArray value;
        for (const QNetworkCookie &kept : known->cookies) {
            if (kept.name() == name) {
                cookie = kept;
                // The engine names a cookie without domain attribute by its host;
                // written back with that domain it would become a second cookie.
                if (!cookie.domain().startsWith(QLatin1Char('.')))
                    cookie.setDomain(QString());
                value = kept.value();
                break;
            }
        }
        cookie.setValue(withWindowRecord(value, record));
        known->profile->cookieStore()->setCookie(cookie, serverUrl_);
        QNetworkCookie kept = cookie;
        // The copy files a domainless cookie under the host, as the engine reports it, so the next
        // record finds and replaces this entry instead of adding one.
        if (kept.domain().isEmpty())
            kept.setDomain(serverUrl_.host());
        known->keep(kept);
    }
}

QByteArray Corvane::withWindowRecord(const QByteArray &value, const QString &record)
{
    // The engine reads the cookie as a Set-Cookie line: ";" would end the value
    // and a control byte would make it refuse the cookie. "," separates the
    // records and "%" is encoded too, so that decoding is unambiguous.
    static const char hex[] = "0123456789ABCDEF";
    // Example: value "a" and record "x;y" give "a,x%3By"; adding the same record again returns the
    // value unchanged. An empty value gives ",x%3By".
    const QByteArray utf8 = record.toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size());
    for (const char c : utf8) {
        const uchar byte = uchar(c);
        if (byte < 0x20 || byte == 0x7f || c == ';' || c == ',' || c == '%') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xf];
        } else {
            encoded += c;
        }
    }
    // The duplicate check compares whole encoded records, so "x" is not taken as already present
    // in "xy".
    if (value.split(',').contains(encoded))
        return value;
    return value + ',' + encoded;
}

QList<QNetworkCookie> Corvane::browserCookies(const QWebEngineProfile *profile) const
{
    // Returns the agent's copy, not the engine's store; an unknown profile gives an empty list.
    for (const std::unique_ptr<CookieProfile> &known : cookieProfiles_) {
        if (known->profile == profile)
            return known->cookies;
    }
    return {};
}

bool Corvane::isCertificateAccepted(const QByteArray &sha256) const
{
    // Digests are compared as lowercase hex text, so a SHA-256 digest of 32 bytes matches an entry
    // of 64 characters.
    return !sha256.isEmpty() && acceptedCertificates_.contains(QString::fromLatin1(sha256.toHex()));
}

QList<QByteArray> Corvane::acceptedCertificates() const
{
    QList<QByteArray> digests;
    for (const QString &digest : acceptedCertificates_)
        digests.append(QByteArray::fromHex(digest.toLatin1()));
    return digests;
}

void Corvane::acceptCertificate(const QByteArray &sha256)
{
    const QString digest = QString::fromLatin1(sha256.toHex());
    // Empty digests and duplicates are ignored, and the list is persisted only by saveSettings().
    if (sha256.isEmpty() || acceptedCertificates_.contains(digest))
        return;
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\" accepted certificate %3")
                                        .arg(QLatin1String("Corvane::acceptCertificate"), title_,
                                             digest);
    acceptedCertificates_.append(digest);
}

// ---------------------------------------------------------------------------
// Persistence

QString Corvane::saveSettings()
{
    const bool saveCredentials = flags_->saveCredentials();
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\" Store Auth? %3")
                                        .arg(QLatin1String("Corvane::saveSettings"), title_,
                                             yesNo(saveCredentials));
    // The store is cleared and rewritten in full, so keys that are no longer set (a session id
    // with saving off, dropped credentials) disappear.
    store_->clear();
    if (!userName_.isEmpty())
        store_->setValue(KeyUsername, userName_);
    if (!password_.isEmpty())
        store_->setSecureValue(KeyPassword, password_);
    store_->setValue(KeyTitle, title_);
    store_->setValue(KeyUrl, serverUrl_.toString());
    store_->setValue(KeyAutoConnect, boolText(flags_->autoConnect()));
    store_->setValue(KeyLaunchHomePage, boolText(flags_->launchHomePage()));
    store_->setValue(KeySaveCredentials, boolText(saveCredentials));
    if (!flags_->temp()) {
        // Non-secret attributes are written in every case and secret ones only with saving on. An
        // empty credential goes in as an empty plain value, which fromSecureStore() then leaves
        // out.
        for (auto it = loginAttributes_.cbegin(); it != loginAttributes_.cend(); ++it) {
            const bool secret = it.value();
            if (secret && !saveCredentials)
                continue;
            const QString key = CredentialPrefix + it.key();
            const SecureBytes value = credentials_.value(it.key());
            if (value.isEmpty())
                store_->setValue(key, QString());
            else
                store_->setSecureValue(key, value);
        }
    }
    if (saveCredentials && !sessionId_.isEmpty())
        store_->setValue(KeySessionId, sessionId_);
    if (!acceptedCertificates_.isEmpty())
        store_->setValue(KeyAcceptedCertificates, acceptedCertificates_.join(QLatin1Char(',')));
    return id_;
}

// ---------------------------------------------------------------------------
// Helpers

void Corvane::checkNavigatedUrl(const QString &url)
{
    // A logout URL wins over a FinishLogin one. Both are case-insensitive substrings anywhere in
    // the URL, query included.
    if (url.contains(QLatin1String("doLogout"), Qt::CaseInsensitive)) {
        qCDebug(lcCorvane).noquote() << QStringLiteral("Logout URL detected");
        // Queued so that the logout, which closes the window, runs after the navigation handler
        // has returned.
        QMetaObject::invokeMethod(
            this, [this] { logout(false); }, Qt::QueuedConnection);
    } else if (url.contains(QLatin1String("FinishLogin"), Qt::CaseInsensitive)) {
        qCDebug(lcCorvane).noquote() << QStringLiteral("FinishLogin detected");
        QMetaObject::invokeMethod(this, &Corvane::refreshMenu, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &Corvane::refreshSso, Qt::QueuedConnection);
        finalPage_.clear();
        loginData_.clear();
    } else if (!finalPage_.isEmpty() && url == finalPage_) {
        finalPage_.clear();
        loginData_.clear();
    }
}

QString Corvane::redacted(const QString &text) const
{
    // Both the raw id and its percent-encoded form, as found in a cookie line or a URL query,
    // become <session>.
    if (sessionId_.isEmpty())
        return text;
    QString result = text;
    result.replace(sessionId_, QStringLiteral("<session>"));
    result.replace(QString::fromLatin1(QUrl::toPercentEncoding(sessionId_)),
                   QStringLiteral("<session>"));
    return result;
}

void Corvane::trace(const char *method) const
{
    // Debug output only, filtered by the lcCorvane category.
    qCDebug(lcCorvane).noquote() << QStringLiteral("%1 \"%2\"").arg(QLatin1String(method), title_);
}
