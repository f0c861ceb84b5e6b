#pragma once

#include "accounts/corvanesettingflags.h"
#include "accounts/loginattributes.h"
#include "accounts/ssoform.h"
#include "platform/securebytes.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AccountWindow;
class ConfiguredHost;
class CorvaneConnector;
class CorvaneFolderItem;
class CorvaneLinkItem;
class SecureSettings;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QWebEngineProfile;

// One configured server account and its live session: probes the server, signs
// in through the agent protocol, keeps the session alive, holds the application
// menu and the single-sign-on forms, opens the account's browser window and
// signs out. Lives on the GUI thread and is driven by reply signals, timers and
// queued slot invocations; only the session-cookie-name lookup waits for its
// answer, and it does so in a local event loop.
class Corvane : public QObject
{
    Q_OBJECT

public:
    // Stored credential per login attribute name, as UTF-8 bytes; "cn" is the
    // user name and "[password]" the password.
    using Credentials = QMap<QString, SecureBytes>;
    using NameValuePairs = QList<QPair<QString, QString>>;
    // Creates the browser window of an account (without parent), or returns nullptr.
    using WindowFactory = std::function<AccountWindow *(Corvane *account)>;

    static const char *const DefaultSessionCookieName;
    // Cookies the browser views keep on the server's pages, read and extended by the agent.
    static const char *const OpenedWindowsCookieName;
    static const char *const ClosedWindowsCookieName;

    // An empty id is replaced by a new UUID without braces.
    explicit Corvane(const QString &title, const QString &id = QString(),
                     QObject *parent = nullptr);
    ~Corvane() override;

    // The account saved under id by saveSettings(); nullptr when its store has no
    // title or no URL.
    static Corvane *fromSecureStore(const QString &id, QObject *parent = nullptr);
    // A new account for a configured server; starts probing the server.
    static Corvane *fromConfiguredHost(const QString &title, const ConfiguredHost *host,
                                       QObject *parent = nullptr);
    // A new account for a server given by title and address; starts probing the server.
    static Corvane *fromTitleAndUrl(const QString &title, const QUrl &url,
                                    QObject *parent = nullptr);

    // Installed once by the application; without it no browser window can be opened.
    static void setWindowFactory(WindowFactory factory);

    // Tests shorten the keep-alive period, the delay of a scheduled refresh and the
    // time a request may stay silent before it fails. Applies to accounts created
    // afterwards; 0 restores the default.
    static void setTimingForTesting(int keepAliveMs, int refreshDelayMs, int transferTimeoutMs);

    QString id() const { return id_; }
    QString title() const { return title_; }
    void setTitle(const QString &title);
    QUrl serverUrl() const { return serverUrl_; }
    void setServerUrl(const QUrl &url);
    QString sessionId() const { return sessionId_; }
    QString userName() const { return userName_; }
    void setUserName(const QString &userName);
    SecureBytes password() const { return password_; }
    void setPassword(const SecureBytes &password);
    Credentials credentials() const { return credentials_; }
    LoginAttributes loginAttributes() const { return loginAttributes_; }
    SsoForms ssoForms() const { return ssoForms_; }
    CorvaneSettingFlags *flags() const { return flags_; }
    QString finalPage() const { return finalPage_; }
    QString loginData() const { return loginData_; }
    QString sessionCookieName() const { return sessionCookieName_; }
    QNetworkAccessManager *networkAccessManager() const { return net_; }

    bool isAvailable() const { return isAvailable_; }
    // Signed in, with the session cookie in place (a sign-in that still waits
    // for the cookie's name does not count yet).
    bool isAuthenticated() const { return isAuthenticated_ && !signInPending_; }
    bool openAfterLogin() const { return openAfterLogin_; }
    void setOpenAfterLogin(bool open) { openAfterLogin_ = open; }
    // Set each time the session becomes signed in; never cleared.
    bool signedInMark() const { return signedInMark_; }

    // The browser window's place on screen, kept while it is closed.
    QPoint defaultLocation() const { return defaultLocation_; }
    void setDefaultLocation(const QPoint &location) { defaultLocation_ = location; }
    QSize defaultSize() const { return defaultSize_; }
    void setDefaultSize(const QSize &size) { defaultSize_ = size; }
    bool defaultMaximized() const { return defaultMaximized_; }
    void setDefaultMaximized(bool maximized) { defaultMaximized_ = maximized; }

    // The account's browser window, or nullptr when none is open.
    AccountWindow *browserWindow() const;
    // The account's download manager window (made by the browser on first
    // use); it belongs to the account and outlives its browser window.
    QWidget *downloads() const { return downloads_; }
    void setDownloads(QWidget *downloads);
    // The server's hand-over address that opens link signed in as this
    // session in another browser ("webMenuAccess?s=...&u=...&w=true").
    QUrl handOverUrl(const QString &link) const;

    // The application menu.
    CorvaneFolderItem *rootFolder() const { return rootFolder_; }
    CorvaneFolderItem *currentFolder() const { return currentFolder_; }
    void buildMenu(const QDomElement &menu);
    void clearStoredMenu();
    CorvaneLinkItem *findItem(const QString &identifier, const CorvaneFolderItem *folder) const;

    void checkAvailability();
    void checkAuthentication();
    void getLoginAttributes();
    void getMenu();
    void getSsoForms();
    void keepAlive();
    void getSessionCookieName();
    void setIsAvailable(bool available);
    void setIsAuthenticated(bool authenticated);

    // Opens the menu link with that identifier.
    void activate(const QString &itemId);
    void createBrowser(const QUrl &url, const QString &identifier, const QString &description,
                       const QString &username);
    // Watches the pages the browser loads for the server's sign-out and sign-in completion.
    void checkNavigatedUrl(const QString &url);
    // The credentials the user typed on the server's sign-in page.
    void webviewAuthenticate(const NameValuePairs &pairs);
    // Schedules a forms refresh; safe to call from any thread.
    void triggerSsoRefresh();

    // The browser cookie store of the account: in memory until the session signs
    // in, then stored on disk under cookieStoragePath(). Created on first use.
    // A page keeps the profile it was created with; pass the page as user, so
    // that the profile outlives it after the account has moved on to another one.
    QWebEngineProfile *cookieManager(QObject *user = nullptr);
    // Keeps one of the account's profiles alive at least as long as user (a
    // page made on it).
    void keepCookieManager(QWebEngineProfile *profile, QObject *user);
    // Puts the session cookie under that name into the browser (every profile
    // that still has pages, and the ones made later) and into the jar of
    // networkAccessManager(). Called when the session has signed in.
    void setCookies(const QString &cookieName);
    // The domain the session cookie is set for: the host itself for an IP
    // address, otherwise a dot and the registrable name.
    QString cookieDomain() const;
    // cacheDir/<md5 of "title-user">: the cookie store of this title and user.
    QString cookieStoragePath() const;
    // Appends the record to the closed-windows cookie, or the opened-windows
    // cookie, unless the cookie's value holds it already.
    void addClosedWindowRecord(const QString &record);
    void addOpenedWindowRecord(const QString &record);
    // A window-records cookie value with the record added after a comma, unless
    // one of its comma-separated records is that record already. The record goes
    // in as UTF-8 with "%", ",", ";" and control bytes percent-encoded, so the
    // engine takes the cookie whole and the records split unambiguously.
    static QByteArray withWindowRecord(const QByteArray &value, const QString &record);
    // The agent's copy of the cookies a profile of this account holds; the
    // engine offers no synchronous read.
    QList<QNetworkCookie> browserCookies(const QWebEngineProfile *profile) const;

    // Server certificates the user accepted for this account although no
    // authority vouches for them, by the SHA-256 digest of the DER form.
    bool isCertificateAccepted(const QByteArray &sha256) const;
    void acceptCertificate(const QByteArray &sha256);
    QList<QByteArray> acceptedCertificates() const;
    // Signs out, reports the removal, destroys the stored settings and deletes the account later.
    void remove();

    // Writes the account to its encrypted store; returns the account id.
    QString saveSettings();

signals:
    void availabilityChanged(bool isAvailable);
    void checkAvailabilityComplete(bool isAvailable);
    void closeMenuView();
    void currentItemsChanged();
    void getMenuComplete();
    void authenticationChanged();
    void checkAuthenticationComplete(bool isLoggedIn);
    void loginComplete(Corvane *network, bool isLoggedIn, QString lastUsername_);
    void logoutComplete(bool isLoggedIn);
    void getSsoFormsComplete();
    void substitutionComplete(QString subScript);
    void authenticationFailed(QString reason);
    void settingsFlagsChanged();
    void browserClosed(Corvane *);
    void newNetworkFromGuest(Corvane *newNet, Corvane *guestNet);
    void saveUsername(QString username);
    void removed(Corvane *network);
    void updated(Corvane *network, QString previousName);
    // The server's session cookie, for the browser's cookie store.
    void sessionCookieReady(QString name, QString sessionId);

public slots:
    void refreshSso();
    void refreshMenu();
    void substituteVariables(QString script, SsoForm form);
    void login(bool cancelOpenOnConnect = false);
    void loginWithStoredCredentials();
    void loginToHomepage();
    void logout(bool force = false);
    void activateHomepage(QString username = QString());
    void closeBrowser();
    void browserWindowClosed();
    void clearAttrs();
    void bringToFront();
    void refreshSsoForms();
    virtual void updateKeepAliveActivity();

private slots:
    void pingFinished();
    void getLoginAttributesFinished();
    void authenticateFinished();
    void isAuthenticatedFinished();
    void getMenuFinished();
    void keepAliveFinished();
    void logoutFinished();
    void handleRefreshTimeoutSso();
    void handleRefreshTimeoutMenu();
    void handleKeepAliveTimeout();
    void getSsoFormsFinished();
    void getSessionCookieNameFinished();
    void substituteVariablesFinished();
    void parseSSOScriptFinished();
    void settingsChanged();
    void generateNewNetwork();

private:
    void trace(const char *method) const;
    // The reply whose finished() is being handled, or nullptr when a reply slot
    // was called directly.
    QNetworkReply *finishedReply() const;
    // Marks the server unreachable and the session gone.
    void failSession();
    // Forgets the cookie-name request in flight, if any.
    void dropCookieNameRequest();
    // The rest of a sign-in, once the session cookie's name is known.
    void completeSignIn(const QString &cookieName);
    struct PendingSignIn;
    // Hands the session over, opens the page asked for and answers the login.
    void answerSignIn(const PendingSignIn &pending);
    void loadWindowGeometry();
    void showLoginFailed();
    // Starts the keep-alive again when it rested for want of a window or page.
    void resumeKeepAlive();
    // The text with the session id hidden, for log lines.
    QString redacted(const QString &text) const;

    struct CookieProfile;
    CookieProfile *createCookieProfile(const QString &storagePath);
    void retireCookieProfile();
    // Deletes the profiles that are no longer needed, or all of them.
    void releaseCookieProfiles(bool all);
    void addWindowRecord(const char *cookieName, const QString &record);

    CorvaneFolderItem *rootFolder_ = nullptr;
    CorvaneFolderItem *currentFolder_ = nullptr;
    CorvaneSettingFlags *flags_ = nullptr;
    QString sessionId_;
    QString loginData_;
    QString finalPage_;
    LoginAttributes loginAttributes_;
    Credentials credentials_;
    SecureSettings *store_ = nullptr;
    QString title_;
    QUrl serverUrl_;
    QString userName_;
    SecureBytes password_;
    bool isAvailable_ = false;
    bool isAuthenticated_ = false;
    bool openHomepagePending_ = false;
    bool cancelOpenOnConnect_ = false;
    bool pingInProgress_ = false;
    bool loginAttributesInProgress_ = false;
    bool loginPending_ = false;
    // The authenticate or isAuthenticated request of the current login, while in flight.
    QPointer<QNetworkReply> loginReply_;
    // The logout request, while in flight.
    QPointer<QNetworkReply> logoutReply_;
    // The session cookie's name, asked for after each sign-in.
    QPointer<QNetworkReply> cookieNameReply_;
    // What a sign-in still has to do once the session cookie is set.
    struct PendingSignIn
    {
        bool fromAuthenticate = false; // hand-over or page, then loginComplete
        bool loginComplete = false;    // a stored session was found valid
        bool needsCompletion = false;
        QString finalPage;
        QString loginData;
    };
    std::optional<PendingSignIn> signInPending_;
    bool interactiveLogin_ = false;
    bool openAfterLogin_ = false;
    SsoForms ssoForms_;
    QMap<QNetworkReply *, QString> pendingScripts_;
    QTimer *keepAliveTimer_ = nullptr;
    bool keepAliveActivity_ = false;
    int keepAliveTicks_ = 0;
    // Since when the keep-alive rests: signed in without a window or page,
    // nothing can use the session until one opens.
    QElapsedTimer keepAliveResting_;
    AccountWindow *browser_ = nullptr;
    // Tracks the window's widget, so a window deleted behind the account's back is
    // never used.
    QPointer<QWidget> browserWidget_;
    QPointer<QWidget> downloads_;
    CorvaneConnector *connector_ = nullptr;
    QNetworkAccessManager *net_ = nullptr;
    QString sessionCookieName_;
    QString id_;
    QPoint defaultLocation_{0, 0};
    QSize defaultSize_{-1, -1};
    bool defaultMaximized_ = false;
    bool signedInMark_ = false;
    // Every browser profile made for this account that is still alive; the
    // current one takes new pages.
    std::vector<std::unique_ptr<CookieProfile>> cookieProfiles_;
    CookieProfile *currentCookieProfile_ = nullptr;
    // Set by setCookies(), cleared by sign-out: new profiles are stored on disk
    // and receive this cookie.
    bool persistentCookies_ = false;
    std::unique_ptr<QNetworkCookie> sessionCookie_;
    QStringList acceptedCertificates_;
};
