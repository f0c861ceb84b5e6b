#include "browser/cefhandler.h"

#include "browser/cefactivityfilter.h"
#include "browser/ceflocalschemehandler.h"
#include "browser/cefpage.h"
#include "browser/cefprofile.h"
#include "browser/cefrelay.h"
#include "browser/cefrelaydevice.h"
#include "browser/cefrequestinterceptor.h"
#include "browser/cefsslcheck.h"
#include "browser/cefworker.h"
#include "browser/downloadhandler.h"
#include "browser/downloadtargets.h"
#include "fileservices/fscontentfilter.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"
#include "fileservices/fsresponsehandlerlist.h"
#include "fileservices/fstransferqueue.h"
#include "platform/logging.h"
#include "platform/securebytes.h"
#include "sso/myv8handler.h"
#include "sso/ssofillscript.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

#include <cmath>

Q_LOGGING_CATEGORY(lcCefHandler, "CefHandler", QtWarningMsg)

namespace {

// The error code the warning page shows: the engine reports only that a load
// failed, not why (net::ERR_FAILED).
const int LoadFailedCode = -2;
// How long a failed navigation waits for the download it may have become.
const int DownloadSettleMs = 300;
// The addresses of that many recent downloads are remembered.
const int RecentDownloads = 8;

const char captureScriptResource[] = ":/javascripts/corvaneAuthCapture.js";
const char bridgeScriptResource[] = ":/javascripts/sso_bridge.js";
const char bridgeCommand[] = "bridge";
const char warningPageResource[] = ":/html/connectionWarning.html";

QString resourceText(const char *resource)
{
    QFile file(QString::fromLatin1(resource));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString captureScript()
{
    static const QString source = resourceText(captureScriptResource);
    return source;
}

QString bridgeScript()
{
    static const QString source = resourceText(bridgeScriptResource);
    return source;
}

// A script of the agent that runs in every frame of the page before the
// page's own scripts, in the page's world.
void insertDocumentScript(QWebEnginePage *page, const QString &name, const QString &source)
{
    if (source.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
}

bool isDocument(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame;
}

bool isSignInPath(const QString &path)
{
    return path.startsWith(QLatin1String("/corvaneAuth")) ||
           path.startsWith(QLatin1String("/CorvaneAuth"));
}

// A cookie jar that only answers which cookies go with a URL.
class CookieSelection : public QNetworkCookieJar
{
public:
    explicit CookieSelection(const QList<QNetworkCookie> &cookies)
    {
        for (const QNetworkCookie &cookie : cookies)
            insertCookie(cookie);
    }
};

QByteArray cookieHeader(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    QByteArray header;
    const QList<QNetworkCookie> selected = CookieSelection(cookies).cookiesForUrl(url);
    for (const QNetworkCookie &cookie : selected) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

} // namespace

CefHandler::CefHandler(Corvane *net, QObject *parent) : QObject(parent), net_(net) {}

CefHandler::~CefHandler()
{
    uninitialize();
}

qreal CefHandler::zoomFactorForDpi(qreal dpi)
{
    return std::pow(1.2, (dpi - 96.0) / 24.0);
}

Corvane::NameValuePairs CefHandler::decodeAuthBody(const QByteArray &body)
{
    QByteArray text = body;
    text.replace('+', "%20");
    text.prepend("auth?");
    const QUrl url = QUrl::fromEncoded(text, QUrl::TolerantMode);
    // Names are decoded: the account recognises "[StoreCredentials]" by its
    // name. Values keep the escapes of characters that mean something in a
    // query ("%25", "%26", ...): the account decodes each value itself, and a
    // typed "%41" must stay "%41".
    QList<QPair<QString, QString>> pretty = QUrlQuery(url).queryItems(QUrl::PrettyDecoded);
    Corvane::NameValuePairs items;
    for (auto &item : pretty) {
        // A deep copy, so that wiping the decoded list leaves the result alone.
        items.append({QUrl::fromPercentEncoding(item.first.toUtf8()),
                      QString(item.second.constData(), item.second.size())});
        SecureBytes::wipe(item.second);
    }
    SecureBytes::wipe(text);
    return items;
}

QString CefHandler::connectionWarningHtml(int errorCode)
{
    QFile file(QString::fromLatin1(warningPageResource));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll())
        .arg(QStringLiteral("app://images/logo-do.png"),
             tr("Please connect to the Internet and try again."), tr("Retry"),
             QString::number(errorCode));
}

QWebEngineView *CefHandler::browser() const
{
    return view_;
}

bool CefHandler::initialize(QWidget *parentView, const QString &url)
{
    qCDebug(lcCefHandler) << "CefHandler::initialize";
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("initialize with URL: %1").arg(Logging::forLog(url));
    cloudRoot_ = url;
    rules_.setRoot(QUrl(url));
    rules_.setHasAccount(net_);
    fileservicesInit();
    createV8Handler();

    QWebEngineProfile *profile = net_ ? net_->cookieManager() : QWebEngineProfile::defaultProfile();
    CefProfile::prepare(profile);
    profile_ = profile;

    view_ = new QWebEngineView(parentView);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = createPage(profile, nullptr, view_);
    // The page is the account profile's user: the profile outlives it even
    // after the account moved on to another one.
    if (net_)
        net_->keepCookieManager(profile, page_);
    view_->setPage(page_);

    if (parentView) {
        if (!parentView->layout()) {
            auto *layout = new QVBoxLayout(parentView);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        parentView->layout()->addWidget(view_);
    }

    // Key presses reach the view's focus proxy, which the engine makes later.
    view_->installEventFilter(this);
    const QList<QWidget *> children = view_->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
    CefActivityFilter::watch(view_, net_);

    connect(page_, &QWebEnginePage::loadStarted, this, &CefHandler::loadStart);
    connect(page_, &QWebEnginePage::loadFinished, this, &CefHandler::pageLoadFinished);

    applyZoom();
    page_->setUrl(QUrl(QStringLiteral("about:blank")));
    return true;
}

void CefHandler::fileservicesInit()
{
    qCDebug(lcCefHandler) << "CefHandler::fileservices_init";
    if (!net_)
        qCCritical(lcCefHandler) << "net_ is NULL!";
    // The dispatchers are shared with the work running on the pool, so that a
    // view closed meanwhile does not pull them away from under it.
    const auto later = [](QObject *object) {
        object->deleteLater();
    };
    responseDispatcher_.reset(new FSResponseHandlerList(net_), later);
    requestDispatcher_.reset(new FSRequestHandlerList(net_), later);
}

CefPage *CefHandler::createPage(QWebEngineProfile *profile, CefPage *opener, QObject *parent)
{
    auto *page = new CefPage(profile, this, opener, parent);
    page->setUrlRequestInterceptor(new CefRequestInterceptor(this, page));

    QWebEngineSettings *settings = page->settings();
    // Failed loads show the agent's own warning page.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // A page never hands an address of an unknown scheme to the desktop's
    // handlers, which could start a program.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    const QObject *application = QCoreApplication::instance();
    const bool safeMode = application && application->property("safeMode").toBool();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, !safeMode);

    insertDocumentScript(page, QStringLiteral("orvix-corvaneAuth"), captureScript());
    // The native functions; the server's origin decides where the agent-link
    // function is defined (the agent checks every call again).
    const QUrl root = rules_.root();
    const QString origin = root.isValid()
                               ? root.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                               QUrl::RemoveFragment | QUrl::StripTrailingSlash)
                                     .toString()
                               : QString();
    QString bridge = bridgeScript();
    bridge.replace(QLatin1String("'%SERVER_ORIGIN%'"),
                   SsoFillScript::quoted(origin, QLatin1Char('\'')));
    insertDocumentScript(page, QStringLiteral("orvix-bridge"), bridge);
    return page;
}

void CefHandler::createV8Handler()
{
    delete v8_.data();
    if (!net_)
        return;
    v8_ = new MyV8Handler(net_, this);
    // The calls arrive inside the engine's prompt callback: what they start
    // happens after it.
    connect(v8_, &MyV8Handler::builderStarted, this, &CefHandler::builderStarted,
            Qt::QueuedConnection);
    connect(v8_, &MyV8Handler::builderStopped, this, &CefHandler::builderStopped,
            Qt::QueuedConnection);
    connect(v8_, &MyV8Handler::builderDone, this, &CefHandler::builderDone, Qt::QueuedConnection);
    connect(v8_, &MyV8Handler::invokeSSORefresh, this, &CefHandler::invokeSSORefresh,
            Qt::QueuedConnection);
    connect(v8_, &MyV8Handler::quilletLinkExecute, this, &CefHandler::quilletLinkClicked,
            Qt::QueuedConnection);
    connect(v8_, &MyV8Handler::runScript, this, &CefHandler::runBridgeScript, Qt::QueuedConnection);
}

MyV8Handler *CefHandler::v8Handler() const
{
    return v8_;
}

void CefHandler::armBuilder()
{
    if (v8_ && page_)
        v8_->armBuilder(page_->url());
}

void CefHandler::runBridgeScript(const QString &script, const QUrl &origin)
{
    if (!page_ || !SsoFillScript::sameOrigin(page_->url(), origin)) {
        qCWarning(lcCefHandler) << "Builder script dropped: the page has moved on";
        return;
    }
    page_->runJavaScript(script, QWebEngineScript::MainWorld);
}

void CefHandler::uninitialize()
{
    qCDebug(lcCefHandler) << "CefHandler::uninitialize";
    delete devTools_.data();
    for (const QPointer<QWidget> &popup : qAsConst(popups_))
        delete popup.data();
    popups_.clear();
    view_ = nullptr;
    net_ = nullptr;
    delete v8_.data();
    rules_.setHasAccount(false);
    responseDispatcher_.reset();
    requestDispatcher_.reset();
}

void CefHandler::emitQueued(std::function<void()> emitter)
{
    // Signals raised inside an engine callback reach their slots after it:
    // a slot may open a dialog or a nested event loop.
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Requests

void CefHandler::requestIntercepted(CefPage *page, QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    qCDebug(lcCefHandler).noquote() << QStringLiteral("%1(%2)").arg(
        QLatin1String("CefHandler::OnBeforeResourceLoad"), CefRequestRules::forLog(url));
    // The account may have gone while its views stay open.
    if (!net_ && rules_.hasAccount())
        rules_.setHasAccount(false);
    const QWebEngineUrlRequestInfo::ResourceType type = info.resourceType();
    const bool mainPage = page == page_;
    // A command popup loads nothing.
    if (page->isCommandPopup()) {
        info.block(true);
        return;
    }

    CefRequestRules::Request request;
    request.url = url;
    request.initiator = info.initiator();
    request.mainFrameUrl = info.firstPartyUrl();
    // A followed agent link is a main-frame request of its own address: the
    // page it is followed from is the one on show.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        url.scheme() == QLatin1String(CefRequestRules::AgentScheme))
        request.mainFrameUrl = page->url();
    request.method = info.requestMethod();
    request.isDocument = isDocument(type);
    CefRequestRules::Decision decision = rules_.evaluate(request, mainPage ? sslStatus_ : 0);
    if (decision.local == CefRequestRules::Local::FileServices && requestDispatcher_ &&
        !requestDispatcher_->takes(url) &&
        !(request.method == "GET" && responseDispatcher_ && responseDispatcher_->takes(url))) {
        // What no local handler takes and no filter rewrites goes to the
        // server directly, as the page sent it: with its body (which a local
        // answer cannot read), and its answer reaches the page whole, with
        // its status and headers (a download stays a download).
        decision.action = CefRequestRules::Action::Load;
        decision.local = CefRequestRules::Local::None;
        decision.checkPath = true;
    }

    if (decision.quilletLink) {
        qCDebug(lcCefHandler) << "quillet Scheme detected";
        emitQueued([this, url] { emit quilletLinkClicked(url); });
    }
    if (decision.ssoRefresh && net_) {
        qCDebug(lcCefHandler) << "Trigger SSO Refresh";
        net_->triggerSsoRefresh();
    }
    if (decision.webSignIn)
        qCDebug(lcCefHandler) << "/corvaneAuth/ Detected";
    if (decision.checkPath && net_) {
        qCDebug(lcCefHandler).noquote()
            << QStringLiteral("Checking %1 for Terminate").arg(CefRequestRules::forLog(url));
        net_->checkNavigatedUrl(url.path());
    }

    // A followed agent link fails in the agent's scheme handler, which leaves
    // the page as it is; a blocked one would replace it with an error page.
    if (decision.action == CefRequestRules::Action::Block &&
        type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        url.scheme() == QLatin1String(CefRequestRules::AgentScheme))
        decision.action = CefRequestRules::Action::Load;

    switch (decision.action) {
    case CefRequestRules::Action::Load:
        break;
    case CefRequestRules::Action::Block:
        info.block(true);
        break;
    case CefRequestRules::Action::Redirect: {
        CefLocalRequests::Entry entry;
        entry.handler = this;
        entry.profile = page->profile();
        entry.url = url;
        entry.method = request.method;
        entry.kind = decision.local;
        entry.origin = rules_.root();
        info.redirect(CefLocalRequests::instance().add(entry));
        break;
    }
    }

    // Only what a secure page loads makes it partly secure: a late request of
    // the page before it belongs to that page, not to this one. The engine
    // fetches icons for whichever page it last committed, with no page named,
    // so they never count.
    const bool forSecurePage =
        type != QWebEngineUrlRequestInfo::ResourceTypeFavicon &&
        request.mainFrameUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A frame's document counts like any resource; the page's own next
    // document is a new page.
    if (mainPage && forSecurePage && type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        url.scheme() == QLatin1String("http"))
        insecureSinceNavigation_ = true;
    if (mainPage && forSecurePage && decision.insecureResource && sslStatus_ == 2) {
        sslStatus_ = 1;
        emitQueued([this] { emit sslUpdated(); });
    }
}

void CefHandler::followMovedRoot(const QUrl &oldUrl, const QUrl &newUrl)
{
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("%1 - %2 -> %3")
               .arg(QLatin1String("CefHandler::OnResourceRedirect"),
                    CefRequestRules::forLog(oldUrl), CefRequestRules::forLog(newUrl));
    if (!net_ || net_->signedInMark())
        return;
    const QUrl root(cloudRoot_);
    // The server moved (to https, or another port) before the account first
    // signed in: the root follows it. Only the origin changes; the root keeps
    // its own path, whichever page the redirect was for. A redirect to another
    // host never moves the account: a page could send it anywhere.
    if (!CefRequestRules::isUnderRoot(root, oldUrl) || oldUrl.path() != newUrl.path() ||
        CefRequestRules::isSameOrigin(oldUrl, newUrl) ||
        oldUrl.host().compare(newUrl.host(), Qt::CaseInsensitive) != 0)
        return;
    const QString scheme = newUrl.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    QUrl moved = newUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    moved.setPath(root.path());
    cloudRoot_ = moved.toString();
    rules_.setRoot(moved);
    net_->setServerUrl(moved);
}

void CefHandler::serveLocalRequest(QWebEngineUrlRequestJob *job,
                                   const CefLocalRequests::Entry &entry)
{
    qCDebug(lcCefHandler).noquote() << QStringLiteral("%1(%2)").arg(
        QLatin1String("CefHandler::serveLocalRequest"), CefRequestRules::forLog(entry.url));
    if (entry.kind != CefRequestRules::Local::FileServices || !requestDispatcher_) {
        relay(job, entry, nullptr);
        return;
    }

    // The handlers work on the disk and may wait for transfers: on the pool.
    CefWorker *worker = CefWorker::instance();
    const std::shared_ptr<FSRequestHandlerList> requests = requestDispatcher_;
    const std::shared_ptr<FSResponseHandlerList> responses = responseDispatcher_;
    const QPointer<CefHandler> self(this);
    const QPointer<QWebEngineUrlRequestJob> guard(job);
    // Transfers reach the server on their own: they take a copy of the account's
    // cookies and accepted certificates here, on the GUI thread.
    FSRequest request;
    request.url = entry.url;
    request.method = entry.method;
    request.profile = entry.profile;
    if (net_) {
        request.access = FSTransferAccess::fromAccount(net_, entry.profile);
        request.accountId = net_->id();
    }
    auto work = [worker, requests, responses, self, guard, entry, request] {
        FSResponse response;
        bool cancel = false;
        const bool handled = requests->handleUrl(cancel, entry.url, request, &response);
        std::shared_ptr<FSContentFilter> filter;
        if (!response.answered && !(handled && cancel) && entry.method == "GET" && responses)
            filter.reset(responses->filterForUrl(entry.url).release());
        worker->runOnGui([self, guard, entry, handled, cancel, response, filter] {
            if (self) {
                self->fileServicesDone(guard, entry, handled, cancel, response.mimeType,
                                       response.body, response.answered, filter);
            } else {
                CefLocalSchemeHandler::failLater(guard, QWebEngineUrlRequestJob::RequestAborted);
            }
        });
    };
    // Transfers and local editing run one after another, beside the rest.
    if (requests->runsSerially(entry.url))
        FSTransferQueue::instance()->run(std::move(work));
    else
        worker->runBlocking(std::move(work));
}

void CefHandler::fileServicesDone(QWebEngineUrlRequestJob *job,
                                  const CefLocalRequests::Entry &entry, bool handled, bool cancel,
                                  const QByteArray &mimeType, const QByteArray &body, bool answered,
                                  const std::shared_ptr<FSContentFilter> &filter)
{
    if (handled)
        qCDebug(lcCefHandler).noquote()
            << QStringLiteral("Handled: %1").arg(CefRequestRules::forLog(entry.url));
    if (!job)
        return;
    if (answered) {
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mimeType, buffer);
        return;
    }
    if (handled && cancel) {
        CefLocalSchemeHandler::failLater(job, QWebEngineUrlRequestJob::RequestAborted);
        return;
    }
    if (!handled && net_) {
        qCDebug(lcCefHandler).noquote()
            << QStringLiteral("Checking %1 for Terminate").arg(CefRequestRules::forLog(entry.url));
        net_->checkNavigatedUrl(entry.url.path());
    }
    // Nobody here answered: the server does, through the agent.
    relay(job, entry, filter);
}

void CefHandler::relay(QWebEngineUrlRequestJob *job, const CefLocalRequests::Entry &entry,
                       const std::shared_ptr<FSContentFilter> &filter)
{
    CefRelay::Request request;
    request.url = entry.url;
    request.method = entry.method;
    request.filter = filter;
    request.watchSessionStatus = entry.kind == CefRequestRules::Local::SessionStatus;
    request.timeoutMs = CefRelay::timeoutMs();
    const QMap<QByteArray, QByteArray> headers = job->requestHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toLower();
        if (name == "cookie" || name == "host" || name == "content-length")
            continue;
        request.headers.append({it.key(), it.value()});
    }
    if (net_) {
        const QByteArray cookies = cookieHeader(net_->browserCookies(entry.profile), entry.url);
        if (!cookies.isEmpty())
            request.headers.append({QByteArrayLiteral("Cookie"), cookies});
        request.acceptedCertificates = net_->acceptedCertificates();
    }

    auto *device = new CefRelayDevice(job);
    const QPointer<QWebEngineUrlRequestJob> guard(job);
    const QPointer<CefRelayDevice> body(device);
    const QPointer<CefHandler> self(this);
    const QPointer<QWebEngineProfile> profile(entry.profile);
    const QUrl url = entry.url;
    CefRelay::Callbacks callbacks;
    callbacks.started = [guard, body, url](int status, const QByteArray &contentType) {
        if (!guard || !body)
            return;
        if (status >= 200 && status < 300) {
            guard->reply(contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream")
                                               : contentType,
                         body);
            return;
        }
        qCDebug(lcCefHandler).noquote() << QStringLiteral("Relayed %1 answered %2")
                                               .arg(CefRequestRules::forLog(url))
                                               .arg(status);
        CefLocalSchemeHandler::failLater(guard, status == 404 ? QWebEngineUrlRequestJob::UrlNotFound
                                                : status == 401 || status == 403
                                                    ? QWebEngineUrlRequestJob::RequestDenied
                                                    : QWebEngineUrlRequestJob::RequestFailed);
    };
    callbacks.finished = [self, profile, url](bool, bool locked,
                                              const QList<QNetworkCookie> &cookies) {
        // The page's cookies are what the server set, as if it had asked itself.
        if (profile) {
            for (const QNetworkCookie &cookie : cookies)
                profile->cookieStore()->setCookie(cookie, url);
        }
        if (self && locked)
            emit self->sessionLocked();
    };
    CefRelay::start(request, device->pipe(), callbacks);
}

// ---------------------------------------------------------------------------
// Navigation, popups, script calls, certificates

bool CefHandler::navigationRequested(CefPage *page, const QUrl &url,
                                     QWebEnginePage::NavigationType type, bool isMainFrame)
{
    qCDebug(lcCefHandler).noquote() << QStringLiteral("%1(%2)").arg(
        QLatin1String("CefHandler::OnBeforeBrowse"), CefRequestRules::forLog(url));
    if (page->isPopup() && !page->isPopupDecided() && isMainFrame &&
        url != QUrl(QStringLiteral("about:blank")))
        return popupNavigation(page, url);

    // An agent link goes on to the request rules, which know who asked for
    // it: a frame of another site inside a server page must not reach the
    // agent, neither by loading the link nor by sending the top window to it.
    // The link never loads: its request is refused or fails.
    if (url.scheme() == QLatin1String(CefRequestRules::AgentScheme)) {
        qCDebug(lcCefHandler) << "quillet Scheme detected";
        if (isMainFrame && page == page_)
            refusedNavigation_ = true;
        return true;
    }
    bool refused = false;
    if (net_ && CefRequestRules::isUnderRoot(rules_.root(), url) &&
        isSignInPath(url.path(QUrl::FullyDecoded))) {
        // The sign-in post is the agent's (the injected script handed its
        // body over); it never reaches the server.
        qCDebug(lcCefHandler) << "/corvaneAuth/ Detected";
        refused = true;
    }
    if (isMainFrame && page == page_) {
        // The engine reports a refused navigation as a failed load of the
        // page that stays: that is no connection problem.
        refusedNavigation_ = refused;
        if (!refused) {
            if (type == QWebEnginePage::NavigationTypeRedirect)
                followMovedRoot(lastMainFrameRequest_, url);
            lastMainFrameRequest_ = url;
            mainFrameNavigation(url);
        }
    }
    return !refused;
}

QWebEnginePage *CefHandler::createPopup(CefPage *opener)
{
    qCDebug(lcCefHandler) << "CefHandler::OnBeforePopup";
    // The popup stays hidden until its first navigation shows it is a page to
    // show and not a command for the agent.
    auto *window = new QWebEngineView;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    window->resize(1024, 768);
    CefPage *popup = createPage(opener->profile(), opener, window);
    if (net_)
        net_->keepCookieManager(opener->profile(), popup);
    window->setPage(popup);
    connect(popup, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    connect(popup, &QWebEnginePage::urlChanged, window, [window, popup] {
        if (!window->isVisible() && !popup->isCommandPopup())
            window->show();
    });
    popups_.append(window);
    return popup;
}

bool CefHandler::popupNavigation(CefPage *popup, const QUrl &url)
{
    popup->setPopupDecided();
    if (!isXmlCommand(url) && url.scheme() != QLatin1String(CefRequestRules::AgentScheme))
        return true;
    // A command never loads. Who opened the popup decides whether the agent
    // acts: the popup's first, empty document has the origin of the frame that
    // opened it, which may be a frame of another site inside a server page.
    popup->setCommandPopup();
    const QPointer<CefHandler> self(this);
    const QPointer<CefPage> guard(popup);
    popup->runJavaScript(QStringLiteral("self.origin"), QWebEngineScript::MainWorld,
                         [self, guard, url](const QVariant &origin) {
                             if (self && guard)
                                 self->commandPopupOpened(guard, url, QUrl(origin.toString()));
                         });
    return false;
}

void CefHandler::commandPopupOpened(CefPage *popup, const QUrl &url, const QUrl &origin)
{
    if (QWidget *window = qobject_cast<QWidget *>(popup->parent()))
        window->deleteLater();
    // Only a page of the server, and only that page itself (not a frame of
    // another site inside it), may command the agent through a popup.
    CefPage *opener = popup->opener();
    const bool fromServer = opener && CefRequestRules::isUnderRoot(rules_.root(), opener->url()) &&
                            CefRequestRules::isSameOrigin(origin, rules_.root());
    if (!fromServer) {
        qCWarning(lcCefHandler).noquote()
            << QStringLiteral("Agent command from %1 ignored: not the account's server")
                   .arg(CefRequestRules::forLog(origin));
        return;
    }
    if (isXmlCommand(url))
        emit xmlLinkClicked(url);
    else
        emit quilletLinkClicked(url);
}

bool CefHandler::isXmlCommand(const QUrl &url)
{
    // The engine hands the popup's address percent-encoded.
    static const QRegularExpression command(QStringLiteral("<application>.*</application>"));
    return command.match(QUrl::fromPercentEncoding(url.toEncoded())).hasMatch();
}

void CefHandler::bridgeCall(const QUrl &origin, const QString &command, const QString &argument,
                            QString *result)
{
    if (command == QLatin1String(bridgeCommand)) {
        if (v8_)
            *result = v8_->execute(origin, argument);
        return;
    }
    if (command != QLatin1String("corvaneAuth"))
        return;
    if (!net_ || !CefRequestRules::isSameOrigin(origin, rules_.root())) {
        qCWarning(lcCefHandler).noquote()
            << QStringLiteral("Sign-in from %1 ignored: not the account's server")
                   .arg(CefRequestRules::forLog(origin));
        return;
    }
    qCDebug(lcCefHandler) << "/corvaneAuth/ Detected";
    QByteArray body = argument.toUtf8();
    Corvane::NameValuePairs pairs = decodeAuthBody(body);
    SecureBytes::wipe(body);
    net_->webviewAuthenticate(pairs);
    for (auto &pair : pairs)
        SecureBytes::wipe(pair.second);
    *result = QStringLiteral("1");
}

bool CefHandler::certificateError(CefPage *page, const QWebEngineCertificateError &error)
{
    const QUrl url = error.url();
    qCDebug(lcCefHandler).noquote() << QStringLiteral("Certificate error %1 for %2")
                                           .arg(error.error())
                                           .arg(CefRequestRules::forLog(url));
    if (!net_ || !error.isOverridable() || !CefRequestRules::isSameOrigin(url, rules_.root()))
        return false;
    const QSslCertificate certificate = error.certificateChain().value(0);
    if (certificate.isNull())
        return false;
    const QByteArray digest =
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
    if (net_->isCertificateAccepted(digest))
        return true;
    if (!isSignalConnected(QMetaMethod::fromSignal(&CefHandler::certificateExceptionRequested)))
        return false;

    // The page waits while the user looks at the certificate.
    QWebEngineCertificateError deferred = error;
    deferred.defer();
    auto answered = std::make_shared<bool>(false);
    const QPointer<CefHandler> self(this);
    const QPointer<QWebEnginePage> guard(page);
    CertificateAnswer answer = [self, guard, deferred, digest, answered](bool accept) mutable {
        if (*answered)
            return;
        *answered = true;
        if (!guard)
            return;
        if (accept && self && self->net_) {
            self->net_->acceptCertificate(digest);
            deferred.ignoreCertificateError();
            // The page's own check ran before the certificate was accepted.
            self->startSslCheck(self->lastMainFrameRequest_);
        } else {
            deferred.rejectCertificate();
        }
    };
    emit certificateExceptionRequested(certificate, url, answer);
    return true;
}

// ---------------------------------------------------------------------------
// Loads, SSL state, zoom, keys, developer tools

void CefHandler::mainFrameNavigation(const QUrl &url)
{
    ++navigationSerial_;
    ++sslGeneration_;
    sslStatus_ = 0;
    sslCertificate_ = QSslCertificate();
    insecureSinceNavigation_ = false;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        emitQueued([this] { emit sslUpdated(); });
        return;
    }
    startSslCheck(url);
}

void CefHandler::startSslCheck(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return;
    const QString host = url.host();
    const int port = url.port(443);
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("Requesting SSL connection for %1:%2").arg(host).arg(port);
    const QPointer<CefHandler> self(this);
    const quint64 generation = sslGeneration_;
    CefSslCheck::start(host, port, net_ ? net_->acceptedCertificates() : QList<QByteArray>(),
                       [self, generation](bool ok, const QSslCertificate &certificate) {
                           if (self)
                               self->sslChecked(generation, ok, certificate);
                       });
}

void CefHandler::sslChecked(quint64 generation, bool ok, const QSslCertificate &certificate)
{
    // A newer navigation has its own check.
    if (generation != sslGeneration_)
        return;
    if (ok) {
        sslCertificate_ = certificate;
        sslStatus_ = insecureSinceNavigation_ ? 1 : 2;
    }
    emit sslUpdated();
}

void CefHandler::pageLoadFinished(bool ok)
{
    if (!page_)
        return;
    if (!ok && refusedNavigation_) {
        refusedNavigation_ = false;
        return;
    }
    // A failed load leaves the page's URL on the entry before it; the address
    // that failed is the last one the main frame was sent to.
    const QUrl url = ok ? page_->url() : lastMainFrameRequest_;
    emit loadEnd(url, ok);
    if (ok) {
        applyZoom();
        return;
    }
    // The engine reports a page that the server answered with an error status
    // (404, 500, ...) as a failed load too. That page is the server's word and
    // stays: the page's entry is now its address. A load that brought no page
    // at all puts the entry before it back, once the engine has settled the
    // navigation; a round trip to the page waits for that. A load replaced by
    // a newer one leaves the newer one's address: that one reports itself.
    const QPointer<CefHandler> self(this);
    const quint64 serial = navigationSerial_;
    // A navigation that turned into a download ends as a failed load too; the
    // engine asks for the download a moment later, so the decision waits a
    // little longer.
    page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                         [self, serial, url](const QVariant &) {
                             if (!self)
                                 return;
                             QTimer::singleShot(DownloadSettleMs, self, [self, serial, url] {
                                 if (self && self->page_ && serial == self->navigationSerial_)
                                     self->loadFailed(url);
                             });
                         });
}

void CefHandler::loadFailed(const QUrl &url)
{
    // Only a web address can fail for want of a connection; the agent's own
    // schemes fail when it refuses them.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    if (downloadUrls_.contains(url)) {
        qCDebug(lcCefHandler).noquote()
            << QStringLiteral("%1 became a download").arg(CefRequestRules::forLog(url));
        return;
    }
    if (page_->url().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        qCDebug(lcCefHandler).noquote()
            << QStringLiteral("%1 answered with an error page").arg(CefRequestRules::forLog(url));
        return;
    }
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("Load of %1 failed").arg(CefRequestRules::forLog(url));
    const QString html = connectionWarningHtml(LoadFailedCode);
    if (!html.isEmpty())
        page_->setHtml(html, url);
}

void CefHandler::applyZoom()
{
    if (!page_)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal dpi = screen->logicalDotsPerInch();
    const qreal factor = qBound<qreal>(0.25, zoomFactorForDpi(dpi), 5.0);
    if (qFuzzyCompare(page_->zoomFactor(), factor))
        return;
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("Zooming browser by %1").arg((dpi - 96.0) / 24.0);
    page_->setZoomFactor(factor);
}

bool CefHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded && watched == view_) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (net_)
            QMetaObject::invokeMethod(net_, &Corvane::updateKeepAliveActivity,
                                      Qt::QueuedConnection);
        if (key->key() == Qt::Key_F12 && !(key->modifiers() & Qt::AltModifier) &&
            !key->isAutoRepeat())
            showDevTools();
    }
    return false;
}

void CefHandler::showDevTools()
{
    if (!page_)
        return;
    if (!devTools_) {
        devTools_ = new QWebEngineView;
        devTools_->setAttribute(Qt::WA_DeleteOnClose);
        devTools_->setWindowTitle(tr("Developer Tools"));
        devTools_->resize(900, 600);
        auto *tools = new QWebEnginePage(page_->profile(), devTools_);
        if (net_)
            net_->keepCookieManager(page_->profile(), tools);
        devTools_->setPage(tools);
        page_->setDevToolsPage(tools);
    }
    devTools_->show();
    devTools_->raise();
}

// ---------------------------------------------------------------------------
// Downloads

void CefHandler::downloadRequested(QWebEngineDownloadItem *item)
{
    qCDebug(lcCefHandler) << "CefHandler::GetDownloadHandler";
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("GetDownloadHandler: %1").arg(item->suggestedFileName());
    if (DownloadHandler *running = DownloadHandler::forItem(item)) {
        running->resume(item);
        return;
    }
    auto *page = qobject_cast<CefPage *>(item->page());
    const bool bare = page && page->isPopup() && page->url().isEmpty();
    qCDebug(lcCefHandler).noquote()
        << QStringLiteral("           IsPopup: %1").arg(page && page->isPopup());
    qCDebug(lcCefHandler).noquote() << QStringLiteral("       HasDocument: %1").arg(!bare);

    // The navigation that led here ended without a page; that is no failure.
    downloadUrls_.append(item->url());
    while (downloadUrls_.size() > RecentDownloads)
        downloadUrls_.removeFirst();

    // A download of an online-editing page goes back to its local document.
    const QString pageUrl = page ? page->url().toString() : QString();
    const DownloadTargets::Target target =
        DownloadTargets::instance().choose(pageUrl, item->suggestedFileName());
    qCDebug(lcCefHandler).noquote() << QStringLiteral("Download of page %1").arg(pageUrl);
    // The account keeps its downloads listed after the view has gone.
    QObject *owner = net_ ? static_cast<QObject *>(net_.data()) : item->parent();
    DownloadHandler *download = nullptr;
    if (!target.fileName.isEmpty()) {
        download = new DownloadHandler(item, target.fileName, item->totalBytes(), target.directory,
                                       target.replace, owner);
        connect(download, &DownloadHandler::completed, this, &CefHandler::downloadCompleted);
    }
    // A popup opened only for the download has nothing to show.
    if (bare) {
        if (QWidget *window = qobject_cast<QWidget *>(page->parent()))
            window->deleteLater();
    }
    if (download && download->open()) {
        activeDownloads_.ref();
        emit newDownload(download);
        return;
    }
    qCWarning(lcCefHandler).noquote()
        << QStringLiteral("Download of %1 refused").arg(CefRequestRules::forLog(item->url()));
    delete download;
    item->cancel();
}

void CefHandler::downloadCompleted()
{
    if (activeDownloads_.loadAcquire() <= 0)
        return;
    if (activeDownloads_.deref())
        return;
    emit lastDownloadComplete();
    if (closing_)
        closeBrowser();
}

void CefHandler::closeBrowser()
{
    if (page_)
        page_->triggerAction(QWebEnginePage::Stop);
    if (view_)
        view_->close();
}
