#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class CefHandler;
class Corvane;
class QWebEngineView;

// One browser view of an account's window: hosts the engine's view through its
// CefHandler, which it owns. The top view has no identifier; every application
// view has the identifier it was opened with.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    // Creates the handler and its engine view and starts it on about:blank; the
    // page itself comes with setUrl(). False when the handler failed, in which
    // case the view stays an empty widget.
    bool initialize(Corvane *net, const QString &identifier, const QString &url);
    void uninitialize();
    // The page's URL with one trailing "/" removed.
    QString mainUrlAsString() const;
    QString identifier() const { return identifier_; }
    void setUrl(const QUrl &url);
    QUrl url() const;
    CefHandler *handler() const { return handler_; }
    // Closes the view; with userClosed the account records it as closed by the
    // user. True when the engine view can go now; false while downloads run,
    // in which case downloadsCompleted() follows the last one.
    bool close(bool userClosed);
    void back();
    void forward();
    void setLumeo(bool lumeo) { lumeo_ = lumeo; }
    bool lumeo() const { return lumeo_; }
    void setNoSso(bool noSso) { noSso_ = noSso; }
    bool noSso() const { return noSso_; }
    // The address a sign-on definition matched: the credentials substituted
    // for it run only while the page is still on that origin.
    void setSsoUrl(const QUrl &url) { ssoUrl_ = url; }
    QUrl ssoUrl() const { return ssoUrl_; }

public slots:
    void substitutionComplete(const QString &script);

signals:
    void downloadsCompleted();
    // A substituted script reached the view (and ran, was dropped or went
    // through the lockbox page).
    void ssoAnswered();

private:
    void runSubstitutedScript(const QString &script);
    // The engine's view, or nullptr after logging why not.
    QWebEngineView *engineView(const char *method) const;

    QString identifier_;
    QPointer<CefHandler> handler_;
    bool lumeo_ = false;
    bool noSso_ = false;
    QUrl ssoUrl_;
    // The address that went through the lockbox page: a second detour for it
    // would only loop.
    QUrl lockboxDetour_;
    QPointer<Corvane> net_;
    QMetaObject::Connection firstLoad_;
};
