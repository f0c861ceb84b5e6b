#pragma once

#include "accounts/corvane.h"
#include "browser/ceflocalrequests.h"
#include "browser/cefrequestrules.h"
#include "browser/downloadhandler.h"

#include <QAtomicInt>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <memory>

class CefPage;
class FSContentFilter;
class FSRequestHandlerList;
class FSResponseHandlerList;
class MyV8Handler;
class QWebEngineCertificateError;
class QWebEngineDownloadItem;
class QWebEngineProfile;
class QWebEngineUrlRequestInfo;
class QWebEngineUrlRequestJob;
class QWebEngineView;
class QWidget;

// The engine side of one browser view: creates the view's browser on the
// account's profile and sees every navigation, resource request, popup, load,
// key press and download of it. Agent links become signals, the server's web
// sign-in goes to the account, file-services requests of the server's pages are
// answered locally (on worker threads), "app://images/" from the image table;
// the handler tracks the page's SSL state, watches the session status, shows a
// warning page instead of the engine's error page, keeps the session alive on
// user activity, and asks the window about untrusted certificates of the
// account's own server. GUI thread.
class CefHandler : public QObject
{
    Q_OBJECT

public:
    // The user's answer about an untrusted certificate: true accepts it for the
    // account (remembered), false refuses it. Call it once; later is fine.
    using CertificateAnswer = std::function<void(bool accept)>;

    explicit CefHandler(Corvane *net, QObject *parent = nullptr);
    ~CefHandler() override;

    // Creates the browser as a child filling parentView (added to its layout,
    // or to a new one) and loads "about:blank"; the view loads the real page
    // afterwards through browser()->setUrl(). url is the account's server root
    // the browser works under. Always true.
    bool initialize(QWidget *parentView, const QString &url);
    // Drops the browser, the account and the file-services dispatchers; the
    // handler stays usable but does nothing for an account any more.
    void uninitialize();

    QWebEngineView *browser() const;
    Corvane *account() const { return net_; }
    int activeDownloads() const { return activeDownloads_.loadAcquire(); }
    // The view was closed while downloads were running: the browser closes
    // after the last of them.
    void setClosing() { closing_ = true; }
    QSslCertificate sslCertificate() const { return sslCertificate_; }
    // 0 none, 1 partial (a secure page loaded something insecure), 2 secure.
    int sslStatus() const { return sslStatus_; }
    QString cloudRoot() const { return cloudRoot_; }
    // The native functions of this view's pages.
    MyV8Handler *v8Handler() const;
    // The agent starts the sign-on builder in the page now shown: its origin
    // may announce the builder and reach the server through it.
    void armBuilder();

    // The zoom factor for a screen of that logical DPI: 1.2 to the power of
    // (dpi - 96) / 24, so 96 DPI gives 1.0 and 120 DPI 1.2.
    static qreal zoomFactorForDpi(qreal dpi);
    // The fields of the server's sign-in form body as the account takes them:
    // "+" is a blank, the pairs are in order, and escapes that the account
    // decodes itself are kept.
    static Corvane::NameValuePairs decodeAuthBody(const QByteArray &body);
    // The HTML of the connection-warning page for a failed load.
    static QString connectionWarningHtml(int errorCode);
    // Whether the address carries an XML command ("<application>...</application>").
    static bool isXmlCommand(const QUrl &url);

signals:
    void xmlLinkClicked(QUrl url);
    void quilletLinkClicked(QUrl url);
    void loadStart();
    void loadEnd(QUrl url, bool ok);
    // A download the page asked for, accepted into its file.
    void newDownload(DownloadHandler *download);
    void builderStarted(QString url, QString name, quint64 frameIdentifier);
    void builderStopped();
    void builderDone();
    // A script for the server's page in the window's top view.
    void invokeSSORefresh(QString script);
    void sessionLocked();
    void lastDownloadComplete();
    void sslUpdated();
    // The account's own server presented a certificate no authority vouches
    // for. Connect directly; without a connection the certificate is refused.
    void certificateExceptionRequested(QSslCertificate certificate, QUrl url,
                                       CefHandler::CertificateAnswer answer);

public slots:
    void downloadCompleted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CefPage;
    friend class CefRequestInterceptor;
    friend class CefLocalSchemeHandler;
    friend class CefProfile;

    void fileservicesInit();
    CefPage *createPage(QWebEngineProfile *profile, CefPage *opener, QObject *parent);

    // From the page and its interceptor.
    void requestIntercepted(CefPage *page, QWebEngineUrlRequestInfo &info);
    bool navigationRequested(CefPage *page, const QUrl &url, QWebEnginePage::NavigationType type,
                             bool isMainFrame);
    QWebEnginePage *createPopup(CefPage *opener);
    bool popupNavigation(CefPage *popup, const QUrl &url);
    // A popup opened for a command by a frame of that origin: the agent acts
    // only when the server's own page asked for it.
    void commandPopupOpened(CefPage *popup, const QUrl &url, const QUrl &origin);
    void bridgeCall(const QUrl &origin, const QString &command, const QString &argument,
                    QString *result);
    bool certificateError(CefPage *page, const QWebEngineCertificateError &error);
    void downloadRequested(QWebEngineDownloadItem *item);

    // Local answers.
    void serveLocalRequest(QWebEngineUrlRequestJob *job, const CefLocalRequests::Entry &entry);
    void fileServicesDone(QWebEngineUrlRequestJob *job, const CefLocalRequests::Entry &entry,
                          bool handled, bool cancel, const QByteArray &mimeType,
                          const QByteArray &body, bool answered,
                          const std::shared_ptr<FSContentFilter> &filter);
    void relay(QWebEngineUrlRequestJob *job, const CefLocalRequests::Entry &entry,
               const std::shared_ptr<FSContentFilter> &filter);

    void mainFrameNavigation(const QUrl &url);
    // The TLS check of url for the current main-frame navigation.
    void startSslCheck(const QUrl &url);
    void sslChecked(quint64 generation, bool ok, const QSslCertificate &certificate);
    void followMovedRoot(const QUrl &oldUrl, const QUrl &newUrl);
    void pageLoadFinished(bool ok);
    // A main-frame load failed for url: the warning page, unless the server
    // answered with a page of its own.
    void loadFailed(const QUrl &url);
    void applyZoom();
    void showDevTools();
    void closeBrowser();
    void emitQueued(std::function<void()> emitter);
    void createV8Handler();
    // Runs a script of the native functions in the main frame while the page
    // is still on origin.
    void runBridgeScript(const QString &script, const QUrl &origin);

    QPointer<Corvane> net_;
    QPointer<QWebEngineView> view_;
    QPointer<CefPage> page_;
    QPointer<QWebEngineProfile> profile_;
    QString cloudRoot_;
    CefRequestRules rules_;
    std::shared_ptr<FSResponseHandlerList> responseDispatcher_;
    std::shared_ptr<FSRequestHandlerList> requestDispatcher_;
    QAtomicInt activeDownloads_ = 0;
    bool closing_ = false;
    QSslCertificate sslCertificate_;
    int sslStatus_ = 0;
    // Each main-frame navigation starts a new SSL check; older answers are
    // ignored. An insecure resource seen while the check runs counts when it ends.
    quint64 sslGeneration_ = 0;
    bool insecureSinceNavigation_ = false;
    // Main-frame navigations seen, and the one the current load belongs to:
    // a load that fails after a newer navigation began was replaced, not lost.
    quint64 navigationSerial_ = 0;
    // The last main-frame navigation was refused (an agent link, the sign-in post).
    bool refusedNavigation_ = false;
    QUrl lastMainFrameRequest_;
    QPointer<QWebEngineView> devTools_;
    QList<QPointer<QWidget>> popups_;
    QPointer<MyV8Handler> v8_;
    // Addresses of the last downloads: their navigations failed on purpose.
    QList<QUrl> downloadUrls_;
};
