/*
 * Holds one page of the browser window. A CefHandler created in initialize() owns the engine view,
 * and this view deletes the handler. Every navigation call goes through engineView(), which logs
 * and returns null when initialize() failed or the engine view is gone. close() either finishes
 * now or waits for the handler's downloads. Sign-on scripts that come back from substitution run
 * only while the page stays on the origin they were requested for, with one detour to release
 * protected values.
 */
#include "browserview.h"

#include "browser/cefhandler.h"
#include "browser/cefrequestrules.h"
#include "accounts/corvane.h"
#include "sso/ssofillscript.h"

#include <QLoggingCategory>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

Q_LOGGING_CATEGORY(lcBrowserView, "BrowserView", QtWarningMsg)

namespace {

QString identifierText(const QString &identifier)
{
    // Log label for a view opened without an identifier.
    return identifier.isEmpty() ? QStringLiteral("No Identifier") : identifier;
}

} // namespace

BrowserView::BrowserView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

BrowserView::~BrowserView()
{
    qCDebug(lcBrowserView) << "BrowserView::~BrowserView";
    // handler_ is a QPointer, so a handler that was already deleted is skipped. It is
    // uninitialized before it is deleted.
    if (handler_) {
        handler_->uninitialize();
        delete handler_.data();
    }
}

bool BrowserView::initialize(Corvane *net, const QString &identifier, const QString &url)
{
    qCDebug(lcBrowserView).noquote()
        << QStringLiteral("Initialize %1").arg(identifierText(identifier));
    net_ = net;
    identifier_ = identifier;

    auto *handler = new CefHandler(net, this);
    // On failure the handler is discarded and handler_ stays null, so every later call logs and
    // does nothing.
    if (!handler->initialize(this, url)) {
        qCWarning(lcBrowserView).noquote() << QStringLiteral("%1 %2 Handler failed to initialize")
                                                  .arg(QLatin1String("BrowserView::initialize"))
                                                  .arg(__LINE__);
        handler->uninitialize();
        delete handler;
        return false;
    }
    handler_ = handler;

    // The engine view starts on about:blank; once the first real page has
    // loaded, the history is cleared so that the blank page is no back step.
    if (QWebEngineView *view = handler->browser()) {
        // The connection is kept in firstLoad_ so the lambda can remove itself, but only after a
        // load that is not about:blank. Until then it stays connected.
        firstLoad_ = connect(view, &QWebEngineView::loadFinished, this, [this](bool) {
            QWebEngineView *view = handler_ ? handler_->browser() : nullptr;
            if (!view || view->url() == QUrl(QStringLiteral("about:blank")))
                return;
            disconnect(firstLoad_);
            view->history()->clear();
        });
    }
    return true;
}

void BrowserView::uninitialize()
{
    qCDebug(lcBrowserView).noquote()
        << QStringLiteral("Uninitialize %1").arg(identifierText(identifier_));
}

QWebEngineView *BrowserView::engineView(const char *method) const
{
    if (!handler_) {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("%1 Call to object that failed to initialize.")
                   .arg(QLatin1String(method));
        return nullptr;
    }
    QWebEngineView *view = handler_->browser();
    if (!view) {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("%1 handler()->browser() is NULL").arg(QLatin1String(method));
    }
    return view;
}

QString BrowserView::mainUrlAsString() const
{
    QString text = url().toString();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

void BrowserView::setUrl(const QUrl &url)
{
    qCDebug(lcBrowserView).noquote()
        << QStringLiteral("Set URL: %1").arg(CefRequestRules::forLog(url));
    if (QWebEngineView *view = engineView("BrowserView::setUrl"))
        view->setUrl(url);
}

QUrl BrowserView::url() const
{
    const QWebEngineView *view = engineView("BrowserView::url");
    return view ? view->url() : QUrl();
}

void BrowserView::back()
{
    if (QWebEngineView *view = engineView("BrowserView::back"))
        view->back();
}

void BrowserView::forward()
{
    if (QWebEngineView *view = engineView("BrowserView::forward"))
        view->forward();
}

bool BrowserView::close(bool userClosed)
{
    qCDebug(lcBrowserView) << "BrowserView::close";
    // True only when the view can go at once. It is false while downloads run or when the handler
    // is missing.
    bool closedNow = false;
    if (handler_) {
        qCDebug(lcBrowserView).noquote()
            << QStringLiteral("Active downloads: %1").arg(handler_->activeDownloads());
    }
    // The server's pages read which application views the user closed.
    if (userClosed && net_)
        net_->addClosedWindowRecord(identifier_);
    if (handler_) {
        if (handler_->activeDownloads() == 0) {
            // Nothing more to load: the page stops now and goes with the view.
            if (QWebEngineView *view = handler_->browser())
                view->stop();
            closedNow = true;
        } else {
            // The handler closes the engine view after the last download; the
            // view goes once it reports that.
            handler_->setClosing();
            // UniqueConnection keeps repeated close() calls from connecting downloadsCompleted
            // more than once.
            connect(handler_.data(), &CefHandler::lastDownloadComplete, this,
                    &BrowserView::downloadsCompleted, Qt::UniqueConnection);
        }
    } else {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("%1 Call to object that failed to initialize.")
                   .arg(QLatin1String("BrowserView::close"));
    }
    // The widget closes in every case, including while it waits for downloads.
    QWidget::close();
    return closedNow;
}

void BrowserView::substitutionComplete(const QString &script)
{
    // The connection is removed after one answer, so a later substitutionComplete from the same
    // sender does not run here again.
    if (auto *account = qobject_cast<Corvane *>(sender()))
        disconnect(account, &Corvane::substitutionComplete, this,
                   &BrowserView::substitutionComplete);
    qCDebug(lcBrowserView).noquote()
        << QStringLiteral("substitutionComplete: %1").arg(identifierText(identifier_));
    runSubstitutedScript(script);
    // ssoAnswered() is emitted even when the script was dropped or not run.
    emit ssoAnswered();
}

void BrowserView::runSubstitutedScript(const QString &script)
{
    if (!handler_) {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("%1 Called after object uninitialized.")
                   .arg(QLatin1String("BrowserView::substitutionComplete"));
        return;
    }
    QWebEngineView *view = handler_->browser();
    if (!view) {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("%1 browser is NULL")
                   .arg(QLatin1String("BrowserView::substitutionComplete"));
        return;
    }
    // The user's credentials for a site go to that site only: when the page
    // moved on to another origin while the server was substituting, the script
    // is dropped.
    const QUrl current = view->url();
    // An empty ssoUrl_ also drops the script.
    if (ssoUrl_.isEmpty() || !SsoFillScript::sameOrigin(current, ssoUrl_)) {
        qCWarning(lcBrowserView).noquote()
            << QStringLiteral("Sign-on script for %1 dropped: the page is now %2")
                   .arg(CefRequestRules::forLog(ssoUrl_), CefRequestRules::forLog(current));
        return;
    }

    const QStringList tokens = SsoFillScript::protectedValues(script);
    if (!tokens.isEmpty()) {
        // lockboxDetour_ records the sign-on URL that already detoured. A second set of protected
        // values for the same URL stops the sign-on, so it cannot loop through the lockbox page.
        if (lockboxDetour_ == ssoUrl_ || !net_) {
            qCWarning(lcBrowserView) << "Protected values still not released; sign-on stops";
            return;
        }
        lockboxDetour_ = ssoUrl_;
        // The lockbox URL is built from the server URL, the tokens and the current page.
        view->setUrl(SsoFillScript::lockboxUrl(net_->serverUrl(), tokens, current));
        return;
    }
    view->page()->runJavaScript(SsoFillScript::applyTiming(script), QWebEngineScript::MainWorld);
    // After a run the detour record is cleared, so a later sign-on for the same URL may detour
    // once again.
    noSso_ = true;
    lockboxDetour_.clear();
}
