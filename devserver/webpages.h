#pragma once

#include "fixture.h"
#include "formbody.h"
#include "sessiontable.h"

#include <QString>

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class AccountDirectory;
class HtmlPage;
class SessionCookie;

// The server's web interface outside the agent protocol and the file services:
// the home page with the user's application menu, the sign-in page and the
// sign-in it posts to "/corvaneAuth", sign-out, the hand-over from the agent
// ("webMenuAccess"), the pages the agent expects ("unverified.jsp",
// "completeProfile.jsp" with its "FinishLogin", "cacheDojo.jsp"), a page of agent
// links, the file browser page, the session-status and sign-on change requests,
// the Lumeo images and the pages' own scripts and stylesheet. A page that needs a
// signed-in session sends visitors without one to the sign-in page. Called on the
// server's request threads.
//
//   GET  /, /index.jsp                home: the application menu
//   GET  /login.jsp[?failed=1]        sign-in form, posting to /corvaneAuth
//   POST /corvaneAuth                 signs in (cookie) and goes home
//   GET  .../doLogout                 ends the session and drops the cookie
//   GET  .../webMenuAccess?s=ID&logindata=DATA   signs in, goes to the final page
//   GET  .../webMenuAccess?s=ID&u=LINK&w=true    signs in, goes to LINK
//   GET  /unverified.jsp?cn=NAME      the address of NAME is not verified
//   GET  /completeProfile.jsp         completes a sign-in, posting to /FinishLogin
//   GET  /cacheDojo.jsp               defines setCredentialsFromQuillet(user)
//   GET  /links.jsp, /files.jsp       agent links; the file browser
//   GET  /linkforms.jsp[?frame=URL]   every way of sending an agent link, the
//                                     update link, downloads, a frame of the
//                                     server and optionally one of URL
//   GET  /linkframe.jsp[?prefix=P]    the same links in a frame
//   GET  /secure/ajax/SecureAjaxModel/getSessionStatus    {"locked": bool}
//   POST /secure/ajax/SecureAjaxModel/setSSO, removeSSO   {"result": true}
//   GET  /apps/selfService/lockbox.jsp?index1=NAME&...&redirect=URL
//                                     releases protected variables, goes to URL
//   GET  /images/lumeo/NAME.png, /static/NAME
class WebPages
{
public:
    WebPages(const Fixture &fixture, AccountDirectory &accounts, SessionTable &sessions,
             const SessionCookie &cookie);

    // Answers any request that is not for the agent protocol, the control
    // interface or the file services; 404 for paths it does not know.
    void handle(const httplib::Request &request, const std::string &body,
                httplib::Response &response) const;

private:
    struct Call
    {
        const httplib::Request &request;
        const std::string &body;
        FormBody query;
        std::optional<SessionTable::Session> session;
        std::optional<Fixture::User> user; // of the session
    };
    enum class Match
    {
        Exact,
        Suffix, // the last path segment, wherever the server's pages live
        Prefix
    };
    enum class Access
    {
        Public,
        Optional,    // reads the session when there is one
        SignedIn,    // otherwise redirected to the sign-in page
        SignedInData // otherwise 401 with a JSON answer
    };
    using Handler = void (WebPages::*)(const Call &, httplib::Response &) const;
    struct Route
    {
        const char *path;
        Match match;
        bool post; // else GET and HEAD
        Access access;
        Handler handler;
    };
    static const Route Routes[];

    void home(const Call &call, httplib::Response &response) const;
    void signInPage(const Call &call, httplib::Response &response) const;
    void cacheDojo(const Call &call, httplib::Response &response) const;
    void signIn(const Call &call, httplib::Response &response) const;
    void signOut(const Call &call, httplib::Response &response) const;
    void handOver(const Call &call, httplib::Response &response) const;
    void unverified(const Call &call, httplib::Response &response) const;
    void completeProfile(const Call &call, httplib::Response &response) const;
    void finishLogin(const Call &call, httplib::Response &response) const;
    void links(const Call &call, httplib::Response &response) const;
    void agentCommand(const Call &call, httplib::Response &response) const;
    void linkForms(const Call &call, httplib::Response &response) const;
    void linkFrame(const Call &call, httplib::Response &response) const;
    void files(const Call &call, httplib::Response &response) const;
    void sessionStatus(const Call &call, httplib::Response &response) const;
    void ssoChange(const Call &call, httplib::Response &response) const;
    void lockbox(const Call &call, httplib::Response &response) const;
    void lumeoImage(const Call &call, httplib::Response &response) const;
    void staticFile(const Call &call, httplib::Response &response) const;

    QString signInForm() const;
    static void sendPage(httplib::Response &response, HtmlPage &page, int status = 200);
    static void sendJson(httplib::Response &response, int status, const QByteArray &json);
    static void redirect(httplib::Response &response, const QString &location);
    static void notFound(httplib::Response &response);
    static bool sendResource(httplib::Response &response, const QString &resource);

    const Fixture &fixture_;
    AccountDirectory &accounts_;
    SessionTable &sessions_;
    const SessionCookie &cookie_;
};
