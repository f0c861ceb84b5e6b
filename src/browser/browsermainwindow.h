#pragma once

#include "accounts/accountwindow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <memory>

class BrowserToolbar;
class BrowserView;
class CefHandler;
class CertificateDialog;
class CertificateExceptionDialog;
class Corvane;
class DownloadHandler;
class DownloadManager;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWebEngineDownloadItem;
class QWebEnginePage;

// The browser window of one account: the top view with the server's own web
// interface, one application view per identifier, the toolbar over application
// views, and the status bar (downloads, safe mode, load progress, the SSL state
// of the top view). Pages come to it through navigateTo(). GUI thread only.
class BrowserMainWindow : public QMainWindow, public AccountWindow
{
    Q_OBJECT

public:
    explicit BrowserMainWindow(QWidget *parent = nullptr);
    ~BrowserMainWindow() override;

    QWidget *widget() override { return this; }
    void initialize(Corvane *net) override;
    void uninitialize();
    void setPendingUsername(const QString &username) override;
    bool isShowingTopView() const override;

    BrowserView *currentView() const;
    BrowserView *topView() const;
    // The application view opened under identifier, or nullptr.
    BrowserView *view(const QString &identifier) const { return views_.value(identifier); }
    bool builderActive() const { return builderActive_; }
    QString wizardUrl() const { return wizardUrl_; }
    QString wizardName() const { return wizardName_; }
    // The account's Downloads window (the window's own without an account).
    DownloadManager *downloadManager();

    // Interpret the agent's two link forms (see linkClicked()).
    void handleQuilletLink(const QUrl &link);
    void handleXmlLink(const QUrl &link);
    // Whether a link command may open url: a path on the server, or an http or
    // https page. Other schemes (javascript:, file:, data:) never load from a link.
    static bool isOpenableTarget(const QUrl &url);

    // The page library and builder scripts for single sign-on, loaded once by
    // the first window; empty while the resources are not there.
    static QString ssoLibrary();
    static QString ssoBuilder();
    // The page library to run before a fill script: the file the setting
    // "DEBUG_CVSSO" names, when it names one, else the library resource.
    std::string getSSOScript() const;

public slots:
    void navigateTo(const QUrl &url, const QString &identifier = QString(),
                    const QString &description = QString(), bool lumeo = false, bool nosso = false,
                    bool profile = true, const QString &icon = QString()) override;
    void loadProgress(int progress);
    void networkUpdated(Corvane *n, const QString &previousName);
    void linkClicked(const QUrl &url);
    void loadStarted();
    void loadEnded(const QUrl &url, bool ok);
    void refreshClicked();
    void closeClicked();
    void minimizeClicked();
    void downloadsClicked();
    void lumeoClicked();
    void newDownload(DownloadHandler *d);
    void forwardClicked();
    void backClicked();
    void builderStarted(const QString &url, const QString &name, quint64 frameIdentifier);
    void builderStopped();
    void certificateDetailsClicked();
    void updateSslStatus();
    void rootSslUpdated();
    void rootCertificateDetails();
    void handleSSO();
    void showTopView();
    void loadSettings();
    void saveSettings();
    void invokeJavaScriptOnDesktop(const QString &script);
    void closeView(const QString &identifier);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectView(BrowserView *view);
    void disconnectView(BrowserView *view);
    void showCertificate(BrowserView *view);
    // Asks the user about a refused certificate of the account's server; one
    // dialog per certificate, whose answer goes to every request that waits.
    void askCertificateException(const QSslCertificate &certificate, const QUrl &url,
                                 const std::function<void(bool)> &answer);
    // The view whose handler sent the current signal, or the current view.
    BrowserView *sendingView() const;
    void updateWindowTitle();
    // Closes the window and signs the account out (the "logout" commands).
    void signOut();
    void applyGeometry();
    static void loadScripts();
    void ssoAnswered();
    // The main frame of the handler's browser, or nullptr after logging which
    // part is missing.
    static QWebEnginePage *mainFrame(CefHandler *handler);

    QPointer<BrowserView> currentView_;
    QPointer<BrowserView> topView_;
    QProgressBar *progressBar_ = nullptr;
    QPointer<Corvane> net_;
    QVBoxLayout *layout_ = nullptr;
    QMap<QString, BrowserView *> views_;
    BrowserToolbar *toolbar_ = nullptr;
    bool builderActive_ = false;
    QString wizardUrl_;
    QString wizardName_;
    quint64 builderFrame_ = 0;
    QString pendingUsername_;
    // The view whose sign-on script the server is substituting, and the view
    // that waits for its turn.
    QPointer<BrowserView> ssoPending_;
    QPointer<BrowserView> ssoWaiting_;
    QPushButton *sslButton_ = nullptr;
    CertificateDialog *certificateDialog_ = nullptr;
    // The description of the application view on show, part of the window title.
    QString description_;
    QPointer<DownloadManager> ownDownloads_;
    // The window waits for its cancelled downloads before it closes.
    bool closeWaiting_ = false;
    bool closeSpontaneous_ = false;

    struct PendingException
    {
        QPointer<CertificateExceptionDialog> dialog;
        std::shared_ptr<QList<std::function<void(bool)>>> answers;
    };
    QHash<QByteArray, PendingException> pendingExceptions_;
};
