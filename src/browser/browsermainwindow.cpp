/*
 * Hosts one account's browser window. It holds a top view for the server's own pages and
 * application views keyed by identifier, stacked in one layout under a toolbar that is shown only
 * for application views, plus a status bar with downloads, load progress and the top view's SSL
 * state. initialize() must run before any navigation: it builds the widgets, loads the
 * form-filling scripts once per process and places the window from the account's stored geometry.
 * Link signals from the views' handlers pass through linkClicked() to agent-link or XML-command
 * parsing, which ends in navigateTo(), closeView() or signOut(). After a load ends, the shown view
 * either restarts the builder or gets form filling, one request at a time through ssoPending_ and
 * ssoWaiting_, and closeEvent() stores geometry, waits for cancelled downloads and then deletes
 * the views through uninitialize().
 */
#include "browsermainwindow.h"

#include "browser/browsertoolbar.h"
#include "browser/browserview.h"
#include "browser/cefhandler.h"
#include "browser/cefrequestrules.h"
#include "browser/certificatedialog.h"
#include "browser/certificateexceptiondialog.h"
#include "browser/downloadhandler.h"
#include "browser/downloadmanager.h"
#include "accounts/corvane.h"
#include "sso/ssofillscript.h"
#include "platform/apppaths.h"
#include "platform/desktoplauncher.h"
#include "platform/uistrings.h"
#include "platform/windowraiser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

// Debug lines of this category stay off unless enabled by logging rules; warnings and above show
// by default.
Q_LOGGING_CATEGORY(lcBrowserMainWindow, "BrowserMainWindow", QtWarningMsg)

namespace {

// Qt resource paths read by loadScripts(); the texts are reached through ssoLibrary() and
// ssoBuilder().
const char SsoLibraryResource[] = ":/javascripts/sso_library";
const char SsoBuilderResource[] = ":/javascripts/sso_builder";
// The server's cache page receives the user name through this page function.
const char CachePageSuffix[] = "cacheDojo.jsp";
// Where a window opens when the stored place is unusable; see applyGeometry().
const QPoint DefaultPosition(100, 100);
// How long a closing window waits for its cancelled downloads to end.
const int CloseWaitMs = 5000;

// Agent links: the scheme, its hosts and commands, and the XML command form.
const char ApplaunchHost[] = "applaunch";
const char LogoutHost[] = "logout";
const char UpgradeHost[] = "upgrade";
// Prefixes of path segments in applaunch links: a segment command:CLOSE yields the command CLOSE,
// identifier:mail the identifier mail.
const char CommandMarker[] = "command:";
const char IdentifierMarker[] = "identifier:";
// Any link whose decoded text contains this marker anywhere triggers an SSO refresh; linkClicked()
// tests it before every other kind of link.
const char SsoRefreshMarker[] = "lumeorefresh";

// The first capture of a greedy, case-sensitive "<name>(.*)</name>" in text;
// null when the element is not there.
QString xmlElement(const QString &text, const char *name)
{
    const QString element = QLatin1String(name);
    // The capture is greedy and dots match newlines: with text <a>1</a><a>2</a> the capture for a
    // is 1</a><a>2, running from the first opening tag to the last closing tag.
    const QRegularExpression expression(QStringLiteral("<%1>(.*)</%1>").arg(element),
                                        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}
// Share of the primary screen's size used when no usable stored size exists: a 1920x1080 screen
// gives 1267x712, truncated by the int conversions.
const qreal DefaultSizeFactor = 0.66;

// Process-wide state: the scripts are read once and shared by every window. The flag is set before
// reading, so a resource that fails to open leaves its text empty for the rest of the process.
bool scriptsLoaded = false;
QString ssoLibraryText;
QString ssoBuilderText;

// Tooltip for an SSL status read from a view's handler: 2 and 1 get their own texts, and any other
// value, 0 included, gets the not-secure text.
QString sslToolTip(int status)
{
    switch (status) {
    case 2:
        return BrowserMainWindow::tr("Secure connection");
    case 1:
        return BrowserMainWindow::tr("Secure connection with insecure content");
    default:
        return BrowserMainWindow::tr("Connection not secure");
    }
}

} // namespace

// Builds nothing. navigateTo() uses the toolbar and layout without checks, so initialize() must
// come first.
BrowserMainWindow::BrowserMainWindow(QWidget *parent) : QMainWindow(parent) {}

BrowserMainWindow::~BrowserMainWindow()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::~BrowserMainWindow";
    // Views go before the toolbar and the status bar they report to.
    uninitialize();
}

BrowserView *BrowserMainWindow::currentView() const
{
    return currentView_;
}

BrowserView *BrowserMainWindow::topView() const
{
    return topView_;
}

// Empty until loadScripts() has read the resource, and stays empty when the resource is missing.
QString BrowserMainWindow::ssoLibrary()
{
    return ssoLibraryText;
}

QString BrowserMainWindow::ssoBuilder()
{
    return ssoBuilderText;
}

void BrowserMainWindow::loadScripts()
{
    if (scriptsLoaded)
        return;
    scriptsLoaded = true;
    // Reads one resource as UTF-8 into its text. When the file cannot be opened, the text keeps
    // its old value and only a debug line is logged.
    const auto load = [](const char *resource, QString &text, const char *what) {
        QFile file(QString::fromLatin1(resource));
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcBrowserMainWindow) << "no" << what << "resource yet:" << resource;
            return;
        }
        text = QString::fromUtf8(file.readAll());
        qCDebug(lcBrowserMainWindow).noquote()
            << QStringLiteral("loaded %1: %2 bytes").arg(QLatin1String(what)).arg(text.size());
    };
    load(SsoLibraryResource, ssoLibraryText, "SSO library");
    load(SsoBuilderResource, ssoBuilderText, "SSO builder");
}

void BrowserMainWindow::initialize(Corvane *net)
{
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("Initialize with %1").arg(net ? net->title() : QString());
    // net may be null: the window then has an empty title, default geometry is skipped and no
    // update signal is connected.
    net_ = net;
    loadSettings();
    setWindowTitle(net ? net->title() : QString());
    setWindowIcon(QApplication::windowIcon());

    QStatusBar *bar = statusBar();
    bar->setSizeGripEnabled(true);
    // Opens the account's download manager or this window's own; see downloadManager().
    auto *downloads = new QPushButton(UiStrings::text(QStringLiteral("downloadsTitle")), bar);
    downloads->setObjectName(QStringLiteral("downloadsButton"));
    downloads->setFlat(true);
    downloads->setCursor(Qt::PointingHandCursor);
    connect(downloads, &QPushButton::clicked, this, &BrowserMainWindow::downloadsClicked);
    bar->addWidget(downloads);
    // Lower layers see the application's safe mode through its property.
    if (qApp && qApp->property("safeMode").toBool()) {
        auto *safeMode = new QLabel(tr("Safe Mode"), bar);
        safeMode->setObjectName(QStringLiteral("safeModeLabel"));
        safeMode->setToolTip(tr("The application is running in safe mode.\nTo disable safe mode, "
                                "restart the application."));
        bar->addWidget(safeMode);
    }
    // Hidden until loadProgress() receives a value from 0 to 98.
    progressBar_ = new QProgressBar(bar);
    progressBar_->setRange(0, 100);
    progressBar_->hide();
    bar->addWidget(progressBar_);
    // This permanent button reflects only the top view's state (rootSslUpdated()); the toolbar
    // shows the shown application view's state.
    sslButton_ = new QPushButton(bar);
    sslButton_->setObjectName(QStringLiteral("sslButton"));
    sslButton_->setFlat(true);
    sslButton_->setCursor(Qt::PointingHandCursor);
    sslButton_->setIcon(QIcon(QStringLiteral(":/images/ssl_none")));
    sslButton_->setToolTip(sslToolTip(0));
    connect(sslButton_, &QPushButton::clicked, this, &BrowserMainWindow::rootCertificateDetails);
    bar->addPermanentWidget(sslButton_);

    // navigateTo() adds views to this layout below the toolbar. The toolbar stays hidden until an
    // application view is shown.
    auto *central = new QWidget(this);
    layout_ = new QVBoxLayout(central);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new BrowserToolbar(central);
    toolbar_->setup();
    toolbar_->hide();
    layout_->addWidget(toolbar_);
    setCentralWidget(central);
    connect(toolbar_, &BrowserToolbar::refresh, this, &BrowserMainWindow::refreshClicked);
    connect(toolbar_, &BrowserToolbar::minimize, this, &BrowserMainWindow::minimizeClicked);
    connect(toolbar_, &BrowserToolbar::closeClicked, this, &BrowserMainWindow::closeClicked);
    connect(toolbar_, &BrowserToolbar::back, this, &BrowserMainWindow::backClicked);
    connect(toolbar_, &BrowserToolbar::forward, this, &BrowserMainWindow::forwardClicked);
    connect(toolbar_, &BrowserToolbar::lumeo, this, &BrowserMainWindow::lumeoClicked);
    connect(toolbar_, &BrowserToolbar::certificateDetails, this,
            &BrowserMainWindow::certificateDetailsClicked);
    // uninitialize() removes exactly this connection by naming the same signal and slot.
    if (net)
        connect(net, &Corvane::updated, this, &BrowserMainWindow::networkUpdated);

    loadScripts();
    applyGeometry();
    // Created last and parented to the window. showCertificate() returns early until it exists.
    certificateDialog_ = new CertificateDialog(this);
}

void BrowserMainWindow::applyGeometry()
{
    if (!net_)
        return;
    // The stored place is used only when it is still on a screen; a window of a
    // detached monitor would otherwise open where nobody can see it.
    const QPoint position = net_->defaultLocation();
    const QSize size = net_->defaultSize();
    const QScreen *screen = QGuiApplication::screenAt(position);
    // A stored place of (0,0) counts as never stored. For example, position (0,0) with size
    // 800x600 still opens at (100,100) with two thirds of the primary screen.
    if (position != QPoint(0, 0) && size.width() > 0 && size.height() > 0 && screen &&
        screen->availableGeometry().contains(position)) {
        move(position);
        resize(size);
    } else {
        move(DefaultPosition);
        // Without a primary screen, the window is moved but keeps its current size.
        if (const QScreen *primary = QGuiApplication::primaryScreen()) {
            const QSize screenSize = primary->geometry().size();
            resize(int(screenSize.width() * DefaultSizeFactor),
                   int(screenSize.height() * DefaultSizeFactor));
        }
    }
    // Maximizing is applied after either branch, so the size set above becomes the window's normal
    // size.
    if (net_->defaultMaximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void BrowserMainWindow::uninitialize()
{
    // After closeEvent() has cleared net_, a further call does nothing.
    if (!net_) {
        qCDebug(lcBrowserMainWindow).noquote()
            << QStringLiteral("%1 %2 Called with network NULL")
                   .arg(QLatin1String("BrowserMainWindow::uninitialize"))
                   .arg(__LINE__);
        return;
    }
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("Uninitialize Browser for: %1").arg(net_->title());
    // Drops every connection from the toolbar to this window, so its buttons stop acting during
    // teardown.
    if (toolbar_)
        toolbar_->disconnect(this);
    disconnect(net_.data(), &Corvane::updated, this, &BrowserMainWindow::networkUpdated);

    // Views are deleted directly: nothing of theirs may report to a window that
    // is going away.
    const QMap<QString, BrowserView *> views = views_;
    // views_ is copied and emptied before any deletion, so slots that look views up while a view
    // is being deleted find none.
    views_.clear();
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        qCDebug(lcBrowserMainWindow).noquote() << QStringLiteral("Removing View: %1").arg(it.key());
        disconnectView(it.value());
        delete it.value();
    }
    if (topView_) {
        qCDebug(lcBrowserMainWindow) << "Removing Top View";
        disconnectView(topView_);
        delete topView_.data();
        topView_ = nullptr;
    }
    // currentView_ pointed at one of the deleted views or was already null. Clearing it keeps
    // later slots away from a freed view.
    currentView_ = nullptr;
}

// Held until the next successful load of the cache page. loadEnded() passes it to that page once
// and then clears it.
void BrowserMainWindow::setPendingUsername(const QString &username)
{
    pendingUsername_ = username;
}

// Also true before any view exists, because no current view counts as the top view.
bool BrowserMainWindow::isShowingTopView() const
{
    return !currentView_ || currentView_ == topView_;
}

// An empty identifier goes to the top view, which is created on first use. Any other identifier
// reuses its open view, or creates and registers a new one. lumeo and nosso are flags stored on
// the view for loadEnded(). Only a newly created view with profile false writes an opened-window
// record, and icon is used only in that record.
void BrowserMainWindow::navigateTo(const QUrl &target, const QString &identifier,
                                   const QString &description, bool lumeo, bool nosso, bool profile,
                                   const QString &icon)
{
    QUrl url = target;
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("Navigating To:  \"%1\" as \"%2\" called \"%3\"")
               .arg(CefRequestRules::forLog(url), identifier, description);

    // A URL without scheme and host is a path on the account's server.
    if (url.host().isEmpty() && url.scheme().isEmpty() && net_) {
        const QUrl base = net_->serverUrl();
        url.setScheme(base.scheme());
        url.setHost(base.host());
        if (url.port() != 0)
            url.setPort(base.port());
        if (!url.path().startsWith(QLatin1Char('/')))
            url.setPath(QLatin1Char('/') + url.path());
        qCDebug(lcBrowserMainWindow).noquote()
            << QStringLiteral("Absolute URL: %1").arg(CefRequestRules::forLog(url));
    }

    // A page without identifier belongs to the top view, also while an
    // application view is on show: that view keeps its own page.
    if (identifier.isEmpty() && topView_) {
        qCDebug(lcBrowserMainWindow) << "Using existing view";
        if (currentView_ != topView_)
            showTopView();
        topView_->setLumeo(lumeo);
        topView_->setNoSso(nosso);
        topView_->setUrl(url);
        return;
    }

    // From here on an application view is shown. Top and current views are both hidden first, so
    // only one view is visible in the layout.
    if (topView_) {
        qCDebug(lcBrowserMainWindow) << "Hiding Top View";
        topView_->hide();
    }
    if (currentView_) {
        qCDebug(lcBrowserMainWindow) << "Hiding Current View";
        currentView_->hide();
    }

    // A view that is already open keeps its page: target, nosso and icon are not applied to it,
    // and only lumeo restarts the builder in it at once.
    if (BrowserView *open = views_.value(identifier)) {
        qCDebug(lcBrowserMainWindow) << "Showing Open View";
        currentView_ = open;
        open->show();
        if (lumeo)
            lumeoClicked();
        toolbar_->show();
        updateSslStatus();
    } else {
        qCDebug(lcBrowserMainWindow) << "Creating New View";
        auto *view = new BrowserView(this);
        currentView_ = view;
        const QString base = net_ ? net_->serverUrl().toString() : QString();
        // The result is only logged and the view is used either way. connectView() connects
        // nothing if the view has no handler.
        if (!view->initialize(net_, identifier, base))
            qCWarning(lcBrowserMainWindow) << "Could not create new Browser View";
        qCDebug(lcBrowserMainWindow) << "Finished creating view";
        if (!currentView_) {
            qCWarning(lcBrowserMainWindow) << "View is NULL, aborting navigation";
            return;
        }

        connectView(view);
        layout_->addWidget(view);
        // Only a view created with an empty identifier while no top view exists becomes the top
        // view, since the branch above takes every later empty identifier.
        if (identifier.isEmpty()) {
            topView_ = view;
            // Only the top view's SSL changes feed the status-bar button. connectView() wires the
            // toolbar update for every view.
            if (CefHandler *handler = view->handler())
                connect(handler, &CefHandler::sslUpdated, this, &BrowserMainWindow::rootSslUpdated);
            toolbar_->hide();
        } else {
            views_.insert(identifier, view);
            toolbar_->show();
            // The new view has no SSL state of its own yet.
            updateSslStatus();
        }
        // The flags are set before setUrl(), so loadEnded() already sees them for this load.
        view->show();
        view->setLumeo(lumeo);
        view->setNoSso(nosso);
        view->setUrl(url);

        // The server's pages read which application views the agent opened.
        if (!profile && net_) {
            net_->addOpenedWindowRecord(
                QStringLiteral("%1|%2|%3|%4")
                    .arg(identifier, description, url.toDisplayString(), icon));
        }
    }

    // Reached for new and reused views alike, so both toolbar and window title follow the latest
    // description.
    toolbar_->setTitle(description);
    description_ = description;
    updateWindowTitle();
}

// An account Sales with description Mail gives Sales - Mail, and an empty description gives just
// Sales. The comparison avoids setting an unchanged title again.
void BrowserMainWindow::updateWindowTitle()
{
    const QString title = net_ ? net_->title() : QString();
    const QString full =
        description_.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, description_);
    if (windowTitle() != full)
        setWindowTitle(full);
}

void BrowserMainWindow::connectView(BrowserView *view)
{
    CefHandler *handler = view->handler();
    // A view without a handler gets no connections at all, not even ssoAnswered, so it never
    // reports loads or links.
    if (!handler)
        return;
    connect(view, &BrowserView::ssoAnswered, this, &BrowserMainWindow::ssoAnswered);
    connect(handler, &CefHandler::loadStart, this, &BrowserMainWindow::loadStarted);
    connect(handler, &CefHandler::loadEnd, this, &BrowserMainWindow::loadEnded);
    connect(handler, &CefHandler::quilletLinkClicked, this, &BrowserMainWindow::linkClicked);
    connect(handler, &CefHandler::xmlLinkClicked, this, &BrowserMainWindow::linkClicked);
    connect(handler, &CefHandler::newDownload, this, &BrowserMainWindow::newDownload);
    connect(handler, &CefHandler::builderStarted, this, &BrowserMainWindow::builderStarted);
    connect(handler, &CefHandler::builderStopped, this, &BrowserMainWindow::builderStopped);
    // A finished builder acts like the close button: the shown application view is closed and the
    // top view shown.
    connect(handler, &CefHandler::builderDone, this, &BrowserMainWindow::closeClicked);
    connect(handler, &CefHandler::invokeSSORefresh, this,
            &BrowserMainWindow::invokeJavaScriptOnDesktop);
    connect(handler, &CefHandler::sessionLocked, this, &BrowserMainWindow::minimizeClicked);
    // Each handler triggers it, but updateSslStatus() always reads the current view, so a
    // background view's signal only refreshes the shown state.
    connect(handler, &CefHandler::sslUpdated, this, &BrowserMainWindow::updateSslStatus);
    connect(handler, &CefHandler::certificateExceptionRequested, this,
            &BrowserMainWindow::askCertificateException);
    // The status bar shows the progress of the view on show only.
    if (QWebEngineView *engine = handler->browser()) {
        // The guard turns null when the view is destroyed, so progress from a deleted view is
        // dropped, and only the view on show moves the bar. The lambda's context is this window,
        // so engine->disconnect(this) in disconnectView() removes it.
        const QPointer<BrowserView> guard(view);
        connect(engine, &QWebEngineView::loadProgress, this, [this, guard](int progress) {
            if (guard && guard == currentView_)
                loadProgress(progress);
        });
    }
}

void BrowserMainWindow::disconnectView(BrowserView *view)
{
    if (!view)
        return;
    // Only the handler's and the engine's connections to this window are cut here. View-level
    // signals such as ssoAnswered are left as they are.
    if (CefHandler *handler = view->handler())
        handler->disconnect(this);
    if (CefHandler *handler = view->handler()) {
        if (QWebEngineView *engine = handler->browser())
            engine->disconnect(this);
    }
}

// Maps the handler that emitted the running signal back to its view. Outside a signal, or for an
// unknown sender, it falls back to the current view.
BrowserView *BrowserMainWindow::sendingView() const
{
    if (const QObject *handler = sender()) {
        if (topView_ && topView_->handler() == handler)
            return topView_;
        for (BrowserView *view : views_) {
            if (view->handler() == handler)
                return view;
        }
    }
    return currentView_;
}

// For example, 42 shows the bar at 42, while 99, 100 and negative values hide it, so the bar
// disappears just before a load completes.
void BrowserMainWindow::loadProgress(int progress)
{
    if (progress >= 0 && progress <= 98) {
        statusBar()->clearMessage();
        progressBar_->show();
        progressBar_->setValue(progress);
    } else {
        progressBar_->hide();
    }
}

// Only the title depends on the account here; previousName is only logged.
void BrowserMainWindow::networkUpdated(Corvane *n, const QString &previousName)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::networkUpdated" << previousName;
    if (!n) {
        qCWarning(lcBrowserMainWindow) << "updated() emitted for NULL network.";
        return;
    }
    updateWindowTitle();
}

void BrowserMainWindow::linkClicked(const QUrl &url)
{
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("Link Clicked %1").arg(CefRequestRules::forLog(url));
    // The marker test uses decoded text, so a percent-encoded marker also matches.
    const QString text = QUrl::fromPercentEncoding(url.toEncoded());
    // Order matters: the refresh marker comes first, then XML commands, then agent-scheme links,
    // and last plain addresses, which go through navigateTo() with its default arguments. Any
    // other link is dropped.
    if (text.contains(QLatin1String(SsoRefreshMarker))) {
        if (net_)
            net_->refreshSso();
    } else if (CefHandler::isXmlCommand(url)) {
        handleXmlLink(url);
    } else if (url.scheme() == QLatin1String(CefRequestRules::AgentScheme)) {
        handleQuilletLink(url);
    } else if (isOpenableTarget(url)) {
        navigateTo(url);
    }
}

bool BrowserMainWindow::isOpenableTarget(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // A path on the server: navigateTo() completes it from the server's address.
    if (scheme.isEmpty())
        return url.host().isEmpty() && !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void BrowserMainWindow::handleQuilletLink(const QUrl &link)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::handleQuilletLink";
    const QUrlQuery query(link);
    QUrl target;
    QString identifier;
    QString description;
    bool lumeo = false;
    bool nosso = false;
    // Stays true unless the link's profile item equals false, in any case; only false lets
    // navigateTo() write an opened-window record.
    bool profile = true;
    QString icon;
    bool force = false;

    const QString host = link.host();
    if (host == QLatin1String(ApplaunchHost)) {
        QString command;
        // For example, the path /command:FOCUS/identifier:mail yields command FOCUS and identifier
        // mail. Segments without a marker are ignored, and a later segment with the same marker
        // overwrites an earlier one.
        const QStringList parts =
            link.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            if (part.contains(QLatin1String(CommandMarker)))
                command = QString(part).remove(QLatin1String(CommandMarker));
            else if (part.contains(QLatin1String(IdentifierMarker)))
                identifier = QString(part).remove(QLatin1String(IdentifierMarker));
        }
        // CLOSE needs no query items. Unknown or missing commands end below without any effect.
        if (command == QLatin1String("CLOSE")) {
            closeView(identifier);
            return;
        }
        if (command != QLatin1String("FOCUS") && command != QLatin1String("STARTUP") &&
            command != QLatin1String("STARTUPNOSSO") && command != QLatin1String("LUMEO"))
            return;
        const auto item = [&query](const char *name) {
            return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
        };
        target = QUrl(item("url"));
        // The value is percent-decoded once more after the query decoding, and plus signs become
        // spaces first: description=My+Mail becomes My Mail.
        description = QUrl::fromPercentEncoding(
            item("description").replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        // wizardName_ and wizardUrl_ are set here for lumeoClicked(), before the target is
        // checked, so a refused target still leaves them set.
        wizardName_ = item("ssoName");
        // Only forceBrowserWindow=true, in any case, hands the page to the desktop browser; a
        // missing item means false.
        force = query.hasQueryItem(QStringLiteral("forceBrowserWindow")) &&
                item("forceBrowserWindow").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        lumeo = command == QLatin1String("LUMEO");
        nosso = command == QLatin1String("STARTUPNOSSO");
        wizardUrl_ = target.toString();
        profile = item("profile").compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        icon = item("icon");
    } else if (host == QLatin1String(LogoutHost)) {
        signOut();
        return;
    } else if (host == QLatin1String(UpgradeHost)) {
        // The install value is passed on unchanged. The slot is called by name and queued, so
        // nothing runs if the application has no such slot.
        const QString install = query.queryItemValue(QStringLiteral("install"), QUrl::FullyDecoded);
        // The application fetches the installer (http and https only) and
        // hands it to the desktop's package installer, which asks the user.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, "downloadUpdate", Qt::QueuedConnection,
                                      Q_ARG(QString, install));
        return;
    } else {
        return;
    }

    // A command link with a missing or invalid url does nothing beyond setting the wizard fields
    // above.
    if (!target.isValid() || target.isEmpty())
        return;
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("Target: %1").arg(CefRequestRules::forLog(target));
    if (!isOpenableTarget(target)) {
        qCWarning(lcBrowserMainWindow).noquote()
            << QStringLiteral("Link to a %1 address ignored").arg(target.scheme());
        return;
    }
    if (force) {
        if (!net_)
            return;
        // The hand-over address carries the session: it goes to the desktop
        // browser through a private page, never on a command line.
        const QUrl handOver = net_->handOverUrl(target.toString());
        qCDebug(lcBrowserMainWindow).noquote()
            << QStringLiteral("Calling openUrl on %1").arg(CefRequestRules::forLog(handOver));
        DesktopLauncher::openWebPagePrivately(handOver);
        return;
    }
    navigateTo(target, identifier, description, lumeo, nosso, profile, icon);
}

void BrowserMainWindow::signOut()
{
    if (!net_)
        return;
    // Closing the window deletes its views, and the link came from one of
    // them: the account acts once the view's signal has returned.
    const QPointer<Corvane> net = net_;
    // The lambda is queued on the account, so it runs after the current signal returns, and Qt
    // drops it if the account is destroyed first. net is checked again after closeBrowser()
    // because the guard may have turned null meanwhile.
    QMetaObject::invokeMethod(
        net,
        [net] {
            net->closeBrowser();
            if (net)
                net->logout(false);
        },
        Qt::QueuedConnection);
}

void BrowserMainWindow::handleXmlLink(const QUrl &link)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::handleXmlLink";
    const QString text = QUrl::fromPercentEncoding(link.toEncoded());
    // For example, text <command>CLOSE</command><identifier>mail</identifier> closes the view
    // mail. LOGOUT signs out whatever other elements are present.
    const QString command = xmlElement(text, "command");
    if (command == QLatin1String("LOGOUT")) {
        signOut();
    } else if (command == QLatin1String("CLOSE")) {
        const QString identifier = xmlElement(text, "identifier");
        if (!identifier.isNull())
            closeView(identifier);
    } else if (command == QLatin1String("FOCUS") || command == QLatin1String("STARTUPNOSSO") ||
               command == QLatin1String("STARTUP") || command == QLatin1String("LUMEO")) {
        const QString description = xmlElement(text, "description");
        const QString url = xmlElement(text, "url");
        const QString identifier = xmlElement(text, "identifier");
        // All three elements must be present, or the command is dropped.
        if (description.isNull() || url.isNull() || identifier.isNull())
            return;
        const QUrl target(url);
        if (!isOpenableTarget(target)) {
            qCWarning(lcBrowserMainWindow).noquote()
                << QStringLiteral("Command for a %1 address ignored").arg(target.scheme());
            return;
        }
        // In this form the description, not an ssoName, becomes the wizard name.
        wizardUrl_ = url;
        wizardName_ = description;
        // This form never turns off form filling, not even for STARTUPNOSSO.
        navigateTo(target, identifier, description, command == QLatin1String("LUMEO"), false, true,
                   QString());
    } else if (isOpenableTarget(link)) {
        // A link without a recognized command still opens when it is http, https or a server path.
        navigateTo(link);
    }
}

// The busy cursor covers the whole window for any view's load, the top view's included.
void BrowserMainWindow::loadStarted()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::loadStarted";
    setCursor(Qt::BusyCursor);
}

void BrowserMainWindow::loadEnded(const QUrl &url, bool ok)
{
    qCDebug(lcBrowserMainWindow).noquote()
        << "BrowserMainWindow::loadEnded" << CefRequestRules::forLog(url) << ok;
    // about:blank ends here before unsetCursor() below, so the busy cursor from loadStarted()
    // stays.
    if (url.toString() == QLatin1String("about:blank"))
        return;
    // Must be called while still inside the handler's signal, because sendingView() relies on
    // sender().
    BrowserView *view = sendingView();

    if (ok && url.toString().endsWith(QLatin1String(CachePageSuffix)) &&
        !pendingUsername_.isEmpty()) {
        CefHandler *handler = view ? view->handler() : nullptr;
        QWebEngineView *engine = handler ? handler->browser() : nullptr;
        QWebEnginePage *page = engine ? engine->page() : nullptr;
        if (!handler) {
            qCWarning(lcBrowserMainWindow) << "handler is NULL";
        } else if (!engine) {
            qCWarning(lcBrowserMainWindow) << "handler->browser() is NULL";
        } else if (!page) {
            qCWarning(lcBrowserMainWindow) << "webFrame is NULL";
        } else {
            page->runJavaScript(
                QStringLiteral("setCredentialsFromQuillet(%1);")
                    .arg(SsoFillScript::quoted(pendingUsername_, QLatin1Char('\''))),
                QWebEngineScript::MainWorld);
        }
        pendingUsername_.clear();
    }

    // The busy cursor of loadStarted() ends with any load, also one that failed
    // or one of a view in the background.
    unsetCursor();
    // Only a successful load in the shown view, whose URL equals that view's current URL, goes on.
    // An active builder or the view's lumeo flag then restarts the builder, with the flag cleared
    // first so it runs once; otherwise form filling runs unless nosso was set.
    if (ok && currentView_ && view == currentView_ && url == currentView_->url()) {
        if (builderActive_ || currentView_->lumeo()) {
            currentView_->setLumeo(false);
            lumeoClicked();
        } else if (!currentView_->noSso()) {
            handleSSO();
        }
    }
}

void BrowserMainWindow::refreshClicked()
{
    if (currentView_)
        currentView_->setUrl(currentView_->url());
}

// The top view is never closed here. With no application view on show, this only shows the top
// view again.
void BrowserMainWindow::closeClicked()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::closeClicked";
    if (currentView_ && !currentView_->identifier().isEmpty()) {
        BrowserView *view = currentView_;
        views_.remove(view->identifier());
        currentView_ = nullptr;
        disconnectView(view);
        // close(true) marks a close by the user, as closeEvent() does. When it returns false, the
        // view is deleted once its downloads complete.
        if (view->close(true))
            view->deleteLater();
        else
            connect(view, &BrowserView::downloadsCompleted, view, &QObject::deleteLater);
    }
    showTopView();
}

void BrowserMainWindow::closeView(const QString &identifier)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::closeView" << identifier;
    // take() removes the view before it is closed, so a repeated CLOSE for the same identifier
    // finds nothing and returns.
    BrowserView *view = views_.take(identifier);
    if (!view)
        return;
    const bool wasCurrent = view == currentView_;
    if (wasCurrent)
        currentView_ = nullptr;
    disconnectView(view);
    // Passes false: a close by command, unlike closeClicked(), which passes true.
    if (view->close(false))
        view->deleteLater();
    else
        connect(view, &BrowserView::downloadsCompleted, view, &QObject::deleteLater);
    // The top view comes back only if the closed view was on show; closing a background view
    // leaves the display as it is.
    if (wasCurrent)
        showTopView();
}

void BrowserMainWindow::minimizeClicked()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::minimizeClicked";
    // Hides the application view and shows the top view; the window itself is not minimized.
    showTopView();
}

void BrowserMainWindow::showTopView()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::showTopView";
    if (toolbar_)
        toolbar_->hide();
    // Clearing the description makes the title fall back to the account's title.
    description_.clear();
    updateWindowTitle();
    if (currentView_)
        currentView_->hide();
    if (topView_) {
        currentView_ = topView_;
        topView_->show();
    } else {
        currentView_ = nullptr;
        // With no top view yet, navigating to the server's address with an empty identifier
        // creates it, and navigateTo() sets currentView_ again.
        if (net_)
            navigateTo(net_->serverUrl(), QString(), QString(), false, false, true, QString());
    }
}

// The manager from DownloadManager::of() wins. This window's own manager is created only when that
// returns none, and is reused afterwards.
DownloadManager *BrowserMainWindow::downloadManager()
{
    if (DownloadManager *manager = DownloadManager::of(net_))
        return manager;
    if (!ownDownloads_)
        ownDownloads_ = new DownloadManager(this);
    return ownDownloads_;
}

void BrowserMainWindow::downloadsClicked()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::downloadsClicked";
    DownloadManager *manager = downloadManager();
    manager->show();
    WindowRaiser::bringToFront(manager);
}

// Every new download brings the manager window to the front.
void BrowserMainWindow::newDownload(DownloadHandler *d)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::newDownload";
    if (!d)
        return;
    DownloadManager *manager = downloadManager();
    manager->addDownload(d);
    manager->show();
    WindowRaiser::bringToFront(manager);
}

// Logs at critical level which link in the chain from handler to engine to page was missing;
// callers stop when it returns null.
QWebEnginePage *BrowserMainWindow::mainFrame(CefHandler *handler)
{
    QWebEngineView *engine = handler ? handler->browser() : nullptr;
    QWebEnginePage *page = engine ? engine->page() : nullptr;
    if (!handler)
        qCCritical(lcBrowserMainWindow) << "handler is NULL";
    else if (!engine)
        qCCritical(lcBrowserMainWindow) << "handler->browser() is NULL";
    else if (!page)
        qCCritical(lcBrowserMainWindow) << "webFrame is NULL";
    return page;
}

void BrowserMainWindow::lumeoClicked()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::lumeoClicked";
    // Works on the current view, the top view included. Nothing happens when it has no page.
    CefHandler *handler = currentView_ ? currentView_->handler() : nullptr;
    QWebEnginePage *page = mainFrame(handler);
    if (!page)
        return;
    // The page the agent starts the builder in is the one whose origin may use
    // the builder's server functions.
    handler->armBuilder();
    page->runJavaScript(ssoBuilderText, QWebEngineScript::MainWorld);
    // A wizard URL from a link or from builderStarted() wins; the page's own address is used only
    // when none is set.
    if (wizardUrl_.isEmpty())
        wizardUrl_ = page->url().toString();
    // Starts the builder with the fixed local origin, the wizard URL and the wizard name, each
    // passed through SsoFillScript::quoted() with a single quote.
    page->runJavaScript(
        QStringLiteral("_cvStartWizardPane(  %1, %2,  true, %3 );")
            .arg(SsoFillScript::quoted(QStringLiteral("http://127.0.0.1"), QLatin1Char('\'')),
                 SsoFillScript::quoted(wizardUrl_, QLatin1Char('\'')),
                 SsoFillScript::quoted(wizardName_, QLatin1Char('\''))),
        QWebEngineScript::MainWorld);
}

// A non-empty DEBUG_CVSSO setting replaces the library with that file's contents, and an
// unreadable file gives an empty script rather than the library. This QSettings uses the
// application's default store, not the INI file that loadSettings() opens.
std::string BrowserMainWindow::getSSOScript() const
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::getSSOScript";
    QSettings settings;
    const QString debugPath = settings.value(QStringLiteral("DEBUG_CVSSO")).toString();
    if (!debugPath.isEmpty()) {
        QFile file(debugPath);
        if (!file.open(QIODevice::ReadOnly))
            return std::string();
        return file.readAll().toStdString();
    }
    return ssoLibraryText.toStdString();
}

void BrowserMainWindow::handleSSO()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::handleSSO";
    if (!currentView_ || !net_)
        return;
    BrowserView *view = currentView_;
    // One substitution at a time: the account answers every request through
    // one signal, and an answer must reach the view it was asked for.
    if (ssoPending_ && ssoPending_ != view) {
        // While view A awaits its answer, a request from B parks B here and replaces any earlier
        // waiter. ssoAnswered() then retries B, and a repeated request from A itself passes on.
        ssoWaiting_ = view;
        return;
    }
    const QUrl url = view->url();
    const QString address = url.toString();
    const SsoForms forms = net_->ssoForms();
    const SsoForm *match = nullptr;
    for (auto it = forms.cbegin(); it != forms.cend() && !match; ++it) {
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(it.value().triggerUrl()));
        if (pattern.isValid() && pattern.match(address).hasMatch())
            match = &it.value();
    }
    if (!match) {
        qCDebug(lcBrowserMainWindow).noquote()
            << QStringLiteral("SSO Form not found for %1").arg(CefRequestRules::forLog(url));
        return;
    }
    qCDebug(lcBrowserMainWindow).noquote()
        << QStringLiteral("SSO Form found for %1").arg(CefRequestRules::forLog(url));

    // Without a page no request is sent and ssoPending_ stays as it was.
    QWebEnginePage *page = mainFrame(view->handler());
    if (!page)
        return;
    page->runJavaScript(QString::fromStdString(getSSOScript()), QWebEngineScript::MainWorld);

    view->setSsoUrl(url);
    // Set before the request, so even an answer that arrives during substituteVariables() matches
    // this view in ssoAnswered().
    ssoPending_ = view;
    // UniqueConnection keeps repeated sign-ons of one view from receiving a single answer twice.
    connect(net_.data(), &Corvane::substitutionComplete, view, &BrowserView::substitutionComplete,
            Qt::UniqueConnection);
    net_->substituteVariables(SsoFillScript::build(*match), *match);
}

void BrowserMainWindow::ssoAnswered()
{
    // A signal from any view but the pending one is ignored. A direct call with no sender always
    // clears the pending state.
    if (sender() && sender() != ssoPending_)
        return;
    ssoPending_ = nullptr;
    BrowserView *waiting = ssoWaiting_;
    ssoWaiting_ = nullptr;
    // The view that had to wait signs on now if it is still the one shown.
    if (waiting && waiting == currentView_ && !waiting->noSso() && !builderActive_)
        handleSSO();
}

void BrowserMainWindow::invokeJavaScriptOnDesktop(const QString &script)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::invokeJavaScriptOnDesktop";
    // Always targets the top view, whichever view's handler asked for the refresh.
    CefHandler *handler = topView_ ? topView_->handler() : nullptr;
    QWebEngineView *engine = handler ? handler->browser() : nullptr;
    if (!engine || !net_)
        return;
    // The script is for the server's own page; a top view that shows another
    // site does not get it.
    if (!SsoFillScript::sameOrigin(engine->url(), net_->serverUrl())) {
        qCWarning(lcBrowserMainWindow)
            << "invokeJavaScriptOnDesktop: the top view is not the server's page";
        return;
    }
    engine->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

void BrowserMainWindow::forwardClicked()
{
    if (currentView_)
        currentView_->forward();
}

void BrowserMainWindow::backClicked()
{
    if (currentView_)
        currentView_->back();
}

void BrowserMainWindow::builderStarted(const QString &url, const QString &name,
                                       quint64 frameIdentifier)
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::builderStarted" << name;
    // A second start while one is active is ignored, so the first wizard's URL, name and frame
    // stay.
    if (builderActive_)
        return;
    builderActive_ = true;
    wizardUrl_ = url;
    wizardName_ = name;
    builderFrame_ = frameIdentifier;
    // The window buttons stay disabled until builderStopped().
    if (toolbar_)
        toolbar_->setWindowButtonsEnabled(false);
}

// Clears the wizard fields, so a later lumeoClicked() falls back to the page's own address.
void BrowserMainWindow::builderStopped()
{
    qCDebug(lcBrowserMainWindow) << "BrowserMainWindow::builderStopped";
    builderActive_ = false;
    wizardUrl_.clear();
    wizardName_.clear();
    if (toolbar_)
        toolbar_->setWindowButtonsEnabled(true);
}

// Always shows the current view's state in the toolbar, whichever handler signalled.
void BrowserMainWindow::updateSslStatus()
{
    if (!toolbar_ || !currentView_ || !currentView_->handler())
        return;
    toolbar_->setSslStatus(currentView_->handler()->sslStatus());
}

void BrowserMainWindow::rootSslUpdated()
{
    if (!sslButton_ || !topView_ || !topView_->handler())
        return;
    const int status = topView_->handler()->sslStatus();
    QString icon;
    // Values outside 0 to 2 leave icon and tooltip unchanged.
    switch (status) {
    case 2:
        icon = QStringLiteral(":/images/toolbar_padlock");
        break;
    case 1:
        icon = QStringLiteral(":/images/ssl_status_partial");
        break;
    case 0:
        icon = QStringLiteral(":/images/ssl_status_none");
        break;
    default:
        return;
    }
    sslButton_->setIcon(QIcon(icon));
    sslButton_->setToolTip(sslToolTip(status));
}

void BrowserMainWindow::certificateDetailsClicked()
{
    showCertificate(currentView_);
}

// The button does nothing until the top view has a certificate.
void BrowserMainWindow::rootCertificateDetails()
{
    if (topView_ && topView_->handler() && !topView_->handler()->sslCertificate().isNull())
        showCertificate(topView_);
}

void BrowserMainWindow::showCertificate(BrowserView *view)
{
    // One dialog serves every view; it shows the certificate of whichever view asked last.
    if (!certificateDialog_ || !view || !view->handler() ||
        view->handler()->sslCertificate().isNull())
        return;
    certificateDialog_->setCertificate(view->handler()->sslCertificate());
    // Window-modal without a nested event loop; the page goes on loading meanwhile.
    certificateDialog_->open();
}

void BrowserMainWindow::askCertificateException(const QSslCertificate &certificate, const QUrl &url,
                                                const std::function<void(bool)> &answer)
{
    // Requests are grouped by the certificate's SHA-256 digest: a request for the same certificate
    // while its dialog exists adds its callback and opens no new dialog.
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
    auto pending = pendingExceptions_.find(digest);
    // An entry with a null dialog does not count, so the request below opens a new dialog and
    // replaces that entry.
    if (pending != pendingExceptions_.end() && pending->dialog) {
        pending->answers->append(answer);
        return;
    }
    auto answers = std::make_shared<QList<std::function<void(bool)>>>();
    answers->append(answer);
    // The answer may come while the window is being torn down: it touches only
    // the list of waiting requests, never the window.
    CertificateExceptionDialog *dialog =
        CertificateExceptionDialog::ask(this, certificate, url, [answers](bool accepted) {
            // The list is copied and emptied before any callback runs, so each waiting callback
            // gets the same decision once, and a second answer finds the list empty.
            const QList<std::function<void(bool)>> waiting = *answers;
            answers->clear();
            for (const auto &callback : waiting) {
                if (callback)
                    callback(accepted);
            }
        });
    pendingExceptions_.insert(digest, PendingException{dialog, answers});
}

void BrowserMainWindow::loadSettings()
{
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("browsers"));
    settings.beginGroup(net_ ? net_->title() : QString());
    // The window's place lives on the account (stored by closeEvent); nothing
    // else of the window is kept here yet.
    settings.endGroup();
    settings.endGroup();
}

// Opens and closes the same groups as loadSettings() without writing any value.
void BrowserMainWindow::saveSettings()
{
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("browsers"));
    settings.beginGroup(net_ ? net_->title() : QString());
    settings.endGroup();
    settings.endGroup();
}

void BrowserMainWindow::closeEvent(QCloseEvent *event)
{
    qCDebug(lcBrowserMainWindow).noquote() << QStringLiteral("%1 - %2").arg(
        QLatin1String("BrowserMainWindow::closeEvent"),
        QLatin1String(event->spontaneous() ? "spontaneous" : "not spontaneous"));
    // Geometry is stored on every close attempt, including one that is then deferred for
    // downloads.
    if (net_) {
        net_->setDefaultLocation(pos());
        net_->setDefaultSize(size());
        net_->setDefaultMaximized(isMaximized());
    }
    // Running downloads are cancelled; the window closes once they have
    // ended (or after a while, should one never report back).
    DownloadManager *downloads =
        net_ ? qobject_cast<DownloadManager *>(net_->downloads()) : ownDownloads_.data();
    // With an account, its downloads object is used, which is null unless it is a DownloadManager;
    // without one, this window's own manager is used if it exists. Only the first attempt records
    // whether the user closed the window, because the later close() calls from the timer or
    // allCompleted are not spontaneous.
    if (!closeWaiting_)
        closeSpontaneous_ = event->spontaneous();
    // For example, with two active downloads the close is deferred: both are cancelled, and
    // close() runs again when all have completed or after five seconds, whichever comes first.
    // That call passes here because closeWaiting_ is set.
    if (downloads && downloads->activeCount() > 0 && !closeWaiting_) {
        closeWaiting_ = true;
        connect(downloads, &DownloadManager::allCompleted, this, &QWidget::close,
                Qt::QueuedConnection);
        QTimer::singleShot(CloseWaitMs, this, &QWidget::close);
        downloads->cancelAll();
        event->ignore();
        return;
    }
    // The allCompleted link is cut, so a later completion cannot call close() again.
    if (downloads) {
        disconnect(downloads, &DownloadManager::allCompleted, this, &QWidget::close);
        downloads->close();
    }
    closeWaiting_ = false;

    // A close by the user also records each application view as closed.
    const QList<BrowserView *> views = views_.values();
    // The results of close() are ignored here; uninitialize() below deletes the views either way.
    for (BrowserView *view : views)
        view->close(closeSpontaneous_);

    if (net_) {
        saveSettings();
        // Told once: a second close of the same window must not sign out again.
        const QPointer<Corvane> net = net_;
        net->browserWindowClosed();
        // Must run before net_ is cleared, because uninitialize() returns at once without an
        // account.
        uninitialize();
        net_ = nullptr;
    }
    event->accept();
}
