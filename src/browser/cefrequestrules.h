#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The rules that every resource request of a browser view passes, in their
// order, as a decision about one request: cancel it, load it, or answer it
// locally, and which account calls and signals it gives. Kept apart from the
// engine's request object so that the rules can be tested and measured alone;
// the view's request interceptor applies the decision.
//
// The cheap tests come first: a request outside the account's server costs a
// scheme and an origin comparison; only requests under the server are looked
// at more closely.
class CefRequestRules
{
public:
    enum class Action
    {
        Load,     // to the network unchanged
        Block,    // cancelled
        Redirect, // answered by the agent through its local scheme
    };
    enum class Local
    {
        None,
        // A file-services request: the dispatcher answers it, or the agent
        // relays it to the server (through the response filters).
        FileServices,
        // The session-status request, relayed so that its answer can be watched.
        SessionStatus,
    };

    struct Request
    {
        QUrl url;
        // Origin of the document that made the request; empty when the browser
        // itself made it (typed address, reload).
        QUrl initiator;
        // The page's top-level document.
        QUrl mainFrameUrl;
        QByteArray method;
        // A frame's document: it cannot be answered locally.
        bool isDocument = false;
    };

    struct Decision
    {
        Action action = Action::Load;
        Local local = Local::None;
        bool quilletLink = false;      // an agent link from a page of the server
        bool ssoRefresh = false;       // the sign-on definitions changed
        bool webSignIn = false;        // the server's sign-in post, taken by the agent
        bool checkPath = false;        // a server path the account watches
        bool insecureResource = false; // "http://" while the page is secure
    };

    // The root of the account's server; no root, no account rules.
    void setRoot(const QUrl &root);
    QUrl root() const { return root_; }
    void setHasAccount(bool hasAccount) { hasAccount_ = hasAccount; }
    bool hasAccount() const { return hasAccount_; }

    Decision evaluate(const Request &request, int sslStatus) const;

    // Whether url has root's scheme, host and port and a path at or below root's.
    static bool isUnderRoot(const QUrl &root, const QUrl &url);
    // Whether both have the same scheme, host and port.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // The "Accept-Language" value every request carries, from the system locale:
    // for de_DE "de-DE,de,en-US;q=0.8,en;q=0.7".
    static QByteArray acceptLanguage();
    // The URL for a log line: without query and user information, which may
    // carry a session id or credentials.
    static QString forLog(const QUrl &url);

    static const char LocalScheme[];
    static const char AgentScheme[];
    static const char FileServicesPrefix[];
    static const char SessionStatusPath[];

private:
    QUrl root_;
    QString rootScheme_;
    QString rootHost_;
    int rootPort_ = -1;
    QString rootPath_;
    bool hasAccount_ = false;
};
