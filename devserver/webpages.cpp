/*
 * Serves the main site's pages and JSON answers through the static Routes table. handle finds the
 * first route whose path and method fit, parses the query, and resolves the session cookie and the
 * user for routes that are not public. It then applies the route's access level and calls the
 * handler through a member pointer with a Call holding all of these. Handlers build pages with
 * HtmlPage and answer through sendPage, sendJson or redirect. Signing in, handing a session over,
 * finishing a sign-in and releasing variables all change the shared SessionTable, and the cookie
 * carries the session id between requests.
 */
#include "webpages.h"

#include "accountdirectory.h"
#include "htmlpage.h"
#include "sessioncookie.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <httplib.h>

// At QtWarningMsg, the debug lines of this category stay silent unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcWebPages, "WebPages", QtWarningMsg)

namespace {

// Where protected pages and failed hand-overs send the browser.
const char SignInPath[] = "/login.jsp";
// signInPage shows its error paragraph only when failed is exactly "1", which is what this target
// carries.
const char SignInFailedPath[] = "/login.jsp?failed=1";
const char JsonContentType[] = "application/json;charset=UTF-8";

// The command links of the agent-links page. The XML link opens as a popup, where
// the agent takes it; a browser without the agent shows /agentCommand instead.
const char QuilletFilesLink[] =
    "quillet://applaunch/command:FOCUS/identifier:files?url=%2Ffiles.jsp&description=File+browser";
// Agent command links shown on the links page. Each is HTML-escaped when it is placed into an href
// or data attribute.
const char QuilletHomeNoSsoLink[] = "quillet://applaunch/command:STARTUPNOSSO/identifier:start"
                                    "?url=%2F&description=Start+page";
const char QuilletCloseLink[] = "quillet://applaunch/command:CLOSE/identifier:files";
const char QuilletLogoutLink[] = "quillet://logout";
// The link-forms page: one identifier per way of sending a link, so each shows
// on its own whether the agent acted.
const char FormLinkTemplate[] = "quillet://applaunch/command:FOCUS/identifier:%1"
                                "?url=%2Flogin.jsp%3Fview%3D%1&description=Form+%1";
// Both templates carry %1 more than once, and arg fills every %1. In FormLinkTemplate the escapes
// "%2F", "%3F" and "%3D" stay as they are, because arg fills only the lowest-numbered marker, %1.
// The identifier "clicked" thus gives "identifier:clicked" and "view%3Dclicked".
const char FormXmlTemplate[] =
    "/agentCommand?<application><command>FOCUS</command><identifier>%1</identifier>"
    "<description>Form %1</description><url>/login.jsp?view=%1</url></application>";
// %1 receives the update download address after percent-encoding, in linkForms.
const char UpgradeTemplate[] = "quillet://upgrade?install=%1";
// Opened as a popup from the links page; a browser without the agent shows the agentCommand page
// for it.
const char XmlCommandLink[] =
    "/agentCommand?<application><command>FOCUS</command><identifier>files</identifier>"
    "<description>File browser</description><url>/files.jsp</url></application>";

// Returns the raw text after the first '?' of the request target, without decoding, or an empty
// string when there is none. call.query.parse decides what that text means.
QString queryOf(const httplib::Request &request)
{
    const size_t question = request.target.find('?');
    return question == std::string::npos
               ? QString()
               : QString::fromStdString(request.target.substr(question + 1));
}

// A plain suffix comparison. Because each segment passed here starts with '/', "/app/doLogout"
// matches "/doLogout" while "/appdoLogout" does not.
bool endsWithSegment(const std::string &path, const char *segment)
{
    const std::string tail = segment;
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// A menu name as people read it: the server's names may carry comments and
// percent escapes, which the agent strips as well.
QString readableName(const QString &name)
{
    // The non-greedy pattern removes each comment separately, and DotMatchesEverything lets a
    // comment span lines; "Mail<!-- x -->" becomes "Mail" before percent escapes are decoded.
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString text;
    FormBody::decode(QString(name).remove(comment).toUtf8(), false, false, &text);
    return text.trimmed();
}

// Builds nested list items recursively. An item whose readable name is empty is dropped, and for a
// folder its whole subtree goes with it. Names and link URLs are escaped, and forceBrowserWindow
// adds target="_blank" so the link opens in a new window.
QString menuMarkup(const QList<Fixture::MenuItem> &items)
{
    QString html;
    for (const Fixture::MenuItem &item : items) {
        const QString name = readableName(item.name);
        if (name.isEmpty())
            continue;
        if (item.folder) {
            html += QStringLiteral("<li class=\"folder\"><span>") + HtmlPage::escaped(name) +
                    QStringLiteral("</span>\n<ul>\n") + menuMarkup(item.items) +
                    QStringLiteral("</ul></li>\n");
        } else {
            html += QStringLiteral("<li class=\"link\"><a href=\"") + HtmlPage::escaped(item.url) +
                    (item.forceBrowserWindow ? QStringLiteral("\" target=\"_blank\">")
                                             : QStringLiteral("\">")) +
                    HtmlPage::escaped(name) + QStringLiteral("</a></li>\n");
        }
    }
    return html;
}

// The label of a sign-in field: "cn" and "[password]" by their meaning, any other
// attribute by its name.
QString fieldLabel(const QString &attribute)
{
    // For example, "[ADDomain]" gives "ADDomain" and "mail" stays "mail". Only a name with both
    // brackets loses them.
    if (attribute == QLatin1String("cn"))
        return QStringLiteral("User name");
    if (attribute == QLatin1String("[password]"))
        return QStringLiteral("Password");
    QString name = attribute;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

// Where a hand-over may send the browser: a path on this server or a web address.
// Other schemes (javascript:, data:, file:) would run or open something on the
// user's side in the signed-in browser.
bool isAcceptableTarget(const QUrl &target)
{
    // For example, "/files.jsp" passes. "files.jsp" fails because it lacks the leading '/'.
    // "//example.org/x" fails because it has a host but no scheme. "http:/x" fails because it has
    // no host, and "javascript:x" fails on its scheme. An invalid URL fails first.
    if (!target.isValid())
        return false;
    if (target.scheme().isEmpty())
        return target.host().isEmpty() && target.path().startsWith(QLatin1Char('/'));
    return (target.scheme() == QLatin1String("http") ||
            target.scheme() == QLatin1String("https")) &&
           !target.host().isEmpty();
}

// Chosen only by the name's ending; these are the same three endings that staticFile admits, and
// anything else is sent as application/octet-stream.
QByteArray contentTypeOf(const QString &name)
{
    if (name.endsWith(QLatin1String(".css")))
        return "text/css;charset=UTF-8";
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript;charset=UTF-8";
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    return "application/octet-stream";
}

} // namespace

// path, match, POST (else GET and HEAD), access, handler
const WebPages::Route WebPages::Routes[] = {
    {"/", Match::Exact, false, Access::SignedIn, &WebPages::home},
    {"/index.jsp", Match::Exact, false, Access::SignedIn, &WebPages::home},
    {"/login.jsp", Match::Exact, false, Access::Public, &WebPages::signInPage},
    {"/cacheDojo.jsp", Match::Exact, false, Access::Public, &WebPages::cacheDojo},
    // The agent watches for both spellings.
    {"/corvaneAuth", Match::Exact, true, Access::Public, &WebPages::signIn},
    {"/CorvaneAuth", Match::Exact, true, Access::Public, &WebPages::signIn},
    {"/doLogout", Match::Suffix, false, Access::Optional, &WebPages::signOut},
    {"/doLogout", Match::Suffix, true, Access::Optional, &WebPages::signOut},
    {"/webMenuAccess", Match::Suffix, false, Access::Public, &WebPages::handOver},
    {"/unverified.jsp", Match::Exact, false, Access::Public, &WebPages::unverified},
    {"/completeProfile.jsp", Match::Exact, false, Access::SignedIn, &WebPages::completeProfile},
    {"/FinishLogin", Match::Suffix, true, Access::SignedIn, &WebPages::finishLogin},
    {"/links.jsp", Match::Exact, false, Access::SignedIn, &WebPages::links},
    {"/agentCommand", Match::Exact, false, Access::Public, &WebPages::agentCommand},
    {"/linkforms.jsp", Match::Exact, false, Access::Public, &WebPages::linkForms},
    {"/linkframe.jsp", Match::Exact, false, Access::Public, &WebPages::linkFrame},
    {"/files.jsp", Match::Exact, false, Access::SignedIn, &WebPages::files},
    {"/secure/ajax/SecureAjaxModel/getSessionStatus", Match::Exact, false, Access::Optional,
     &WebPages::sessionStatus},
    {"/secure/ajax/SecureAjaxModel/getSessionStatus", Match::Exact, true, Access::Optional,
     &WebPages::sessionStatus},
    {"/secure/ajax/SecureAjaxModel/setSSO", Match::Exact, true, Access::SignedInData,
     &WebPages::ssoChange},
    {"/secure/ajax/SecureAjaxModel/removeSSO", Match::Exact, true, Access::SignedInData,
     &WebPages::ssoChange},
    {"/apps/selfService/lockbox.jsp", Match::Exact, false, Access::SignedIn, &WebPages::lockbox},
    {"/images/lumeo/", Match::Prefix, false, Access::Public, &WebPages::lumeoImage},
    {"/static/", Match::Prefix, false, Access::Public, &WebPages::staticFile},
};

// accounts and sessions come in as non-const references because signing in, signing out and
// releasing variables change them, while handle itself stays const.
WebPages::WebPages(const Fixture &fixture, AccountDirectory &accounts, SessionTable &sessions,
                   const SessionCookie &cookie)
    : fixture_(fixture), accounts_(accounts), sessions_(sessions), cookie_(cookie)
{}

void WebPages::handle(const httplib::Request &request, const std::string &body,
                      httplib::Response &response) const
{
    // HEAD counts as GET, so every GET route also answers HEAD.
    const bool post = request.method == "POST";
    const bool get = request.method == "GET" || request.method == "HEAD";
    const Route *route = nullptr;
    bool pathKnown = false;
    // Table order matters, because the first entry that fits both path and method wins. pathKnown
    // records a path match even when the method is wrong, so a POST to "/login.jsp" gets 405
    // instead of 404.
    for (const Route &candidate : Routes) {
        // For Prefix routes, rfind from position 0 is a starts-with test.
        const bool matches = candidate.match == Match::Exact ? request.path == candidate.path
                             : candidate.match == Match::Suffix
                                 ? endsWithSegment(request.path, candidate.path)
                                 : request.path.rfind(candidate.path, 0) == 0;
        if (!matches)
            continue;
        pathKnown = true;
        if ((candidate.post && post) || (!candidate.post && get)) {
            route = &candidate;
            break;
        }
    }
    if (!route) {
        if (!pathKnown)
            return notFound(response);
        response.status = 405;
        response.set_content("405 Method Not Allowed\n", "text/plain");
        return;
    }

    // The query starts empty and is filled by parse; session and user stay empty unless the route
    // is not Public.
    Call call{request, body, {}, std::nullopt, std::nullopt};
    // A query that does not parse ends the request with 400 before any access check or handler
    // runs.
    if (!call.query.parse(queryOf(request).toStdString())) {
        response.status = 400;
        response.set_content("400 malformed query\n", "text/plain");
        return;
    }
    // Public routes never read the cookie, so handlers such as handOver and signIn see no session
    // in the Call and look sessions up themselves.
    if (route->access != Access::Public) {
        call.session = cookie_.session(request);
        // A valid session whose cn no longer names an account leaves user empty, so SignedIn
        // routes still redirect to sign-in.
        if (call.session)
            call.user = accounts_.user(call.session->cn);
    }
    qCDebug(lcWebPages) << "WebPages::handle" << QString::fromStdString(request.path)
                        << (call.session ? call.session->cn : QString());
    // Handlers of SignedIn and SignedInData routes use call.user, and some also call.session,
    // without checking them. They rely on this check, and user is set only when session is.
    if (!call.user && route->access == Access::SignedIn)
        return redirect(response, QString::fromLatin1(SignInPath));
    // Script requests get a JSON 401 instead of a redirect they could not follow.
    if (!call.user && route->access == Access::SignedInData)
        return sendJson(response, 401, QByteArrayLiteral("{\n    \"result\": false\n}\n"));
    (this->*route->handler)(call, response);
}

// call.user is present here because the route is SignedIn.
void WebPages::home(const Call &call, httplib::Response &response) const
{
    HtmlPage page(QStringLiteral("Corvane"));
    page.signedInHeader(call.user->displayName)
        .add(QStringLiteral("<h1>Applications</h1>\n<ul id=\"menu\" class=\"menu\">\n") +
             menuMarkup(call.user->menu) +
             QStringLiteral("</ul>\n<p><a id=\"files-link\" href=\"/files.jsp\">Files</a> · "
                            "<a id=\"logout-link\" href=\"/doLogout\">Sign out</a></p>\n"));
    sendPage(response, page);
}

// One field for each fixture login attribute, in the fixture's order. The input name is the
// escaped attribute name itself, such as "[password]", and the label comes from fieldLabel. Secret
// attributes become password inputs.
QString WebPages::signInForm() const
{
    QString html = QStringLiteral("<form id=\"signin\" class=\"signin\" method=\"post\" "
                                  "action=\"/corvaneAuth\">\n");
    for (const Fixture::LoginAttribute &attribute : fixture_.loginAttributes()) {
        const QString name = HtmlPage::escaped(attribute.name);
        html += QStringLiteral("<label>") + HtmlPage::escaped(fieldLabel(attribute.name)) +
                QStringLiteral(" <input name=\"") + name +
                (attribute.secret ? QStringLiteral("\" type=\"password\" "
                                                   "autocomplete=\"current-password\"></label>\n")
                                  : QStringLiteral("\" type=\"text\" "
                                                   "autocomplete=\"username\"></label>\n"));
    }
    html += QStringLiteral("<label class=\"check\"><input id=\"store-credentials\" "
                           "type=\"checkbox\" name=\"[StoreCredentials]\"> Remember me</label>\n"
                           "<button id=\"signin-submit\" type=\"submit\">Sign in</button>\n"
                           "</form>\n");
    return html;
}

void WebPages::signInPage(const Call &call, httplib::Response &response) const
{
    HtmlPage page(QStringLiteral("Sign in - Corvane"));
    page.publicHeader().add(QStringLiteral("<h1>Sign in</h1>\n"));
    if (call.query.value(QStringLiteral("failed")) == QLatin1String("1"))
        page.add(QStringLiteral("<p id=\"signin-failed\" class=\"error\">The user name or the "
                                "password is not right.</p>\n"));
    // signin.js runs on the finished form.
    page.add(signInForm()).script(QStringLiteral("signin.js"));
    sendPage(response, page);
}

void WebPages::cacheDojo(const Call &, httplib::Response &response) const
{
    // The agent opens this page after a sign-in it could not complete and hands
    // it the user name through setCredentialsFromQuillet (signin.js).
    HtmlPage page(QStringLiteral("Corvane"));
    page.publicHeader()
        .add(QStringLiteral("<h1>Sign in</h1>\n<p id=\"quillet-greeting\" hidden>Welcome back, "
                            "<span id=\"quillet-user\"></span></p>\n") +
             signInForm())
        .script(QStringLiteral("signin.js"));
    sendPage(response, page);
}

void WebPages::signIn(const Call &call, httplib::Response &response) const
{
    // Reached only by a browser without the agent: the agent takes the posted
    // credentials itself and signs in through the agent protocol.
    FormBody form;
    // A body that FormBody cannot parse gets 400 and creates no session.
    if (!form.parse(call.body)) {
        response.status = 400;
        response.set_content("400 malformed form\n", "text/plain");
        return;
    }
    // When a field is repeated, only its first value counts.
    const QMap<QString, QString> fields = form.firstValues();
    const std::optional<Fixture::User> user = accounts_.match(fields);
    if (!user) {
        qCDebug(lcWebPages) << "WebPages::signIn: no user matches";
        return redirect(response, QString::fromLatin1(SignInFailedPath));
    }
    // No session is made for an unverified address. The cn is percent-encoded into the query, so
    // "a b" arrives as "a%20b".
    if (!user->emailVerified) {
        return redirect(response, QStringLiteral("/unverified.jsp?cn=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(user->cn)));
    }
    // The "[ADDomain]" field is optional; QMap::value gives an empty string when it is absent.
    const SessionTable::Session session = sessions_.create(
        user->cn, fields.value(QStringLiteral("[ADDomain]")), user->needsCompletion);
    // The cookie and the redirect go on the same response, so the next page is requested with the
    // new session.
    cookie_.set(response, session.id);
    qCDebug(lcWebPages) << "WebPages::signIn: signed in" << user->cn;
    // An account that needs completion goes to its final page instead of the start page.
    redirect(response, user->needsCompletion ? user->finalPage : QStringLiteral("/"));
}

// The route is Optional, so a request without a valid session still gets its cookie cleared and is
// sent to sign-in.
void WebPages::signOut(const Call &call, httplib::Response &response) const
{
    if (call.session)
        sessions_.end(call.session->id);
    cookie_.clear(response);
    redirect(response, QString::fromLatin1(SignInPath));
}

void WebPages::handOver(const Call &call, httplib::Response &response) const
{
    // The agent opens these addresses with its session id, in its own window or
    // in the desktop's browser, so they sign that browser in with the session.
    const std::optional<SessionTable::Session> session =
        sessions_.touch(call.query.value(QStringLiteral("s")));
    if (!session)
        return redirect(response, QString::fromLatin1(SignInPath));
    const std::optional<Fixture::User> user = accounts_.user(session->cn);
    if (!user)
        return redirect(response, QString::fromLatin1(SignInPath));

    // When both are present, "logindata" wins over "u". With neither, the browser lands on the
    // start page.
    QString target = QStringLiteral("/");
    if (call.query.contains(QStringLiteral("logindata"))) {
        // Only the sign-in that is waiting to be completed may be handed over this way.
        const QString loginData = call.query.value(QStringLiteral("logindata"));
        // An empty stored loginData refuses every value, so a sign-in that is already complete
        // cannot be handed over this way; the value must match exactly.
        if (session->loginData.isEmpty() || loginData != session->loginData)
            return redirect(response, QString::fromLatin1(SignInPath));
        target = user->finalPage;
    } else if (call.query.contains(QStringLiteral("u"))) {
        // In StrictMode, an address such as one with a broken percent escape is invalid and
        // refused by isAcceptableTarget.
        const QUrl link(call.query.value(QStringLiteral("u")), QUrl::StrictMode);
        if (!isAcceptableTarget(link)) {
            HtmlPage page(QStringLiteral("Corvane"));
            page.publicHeader().add(
                QStringLiteral("<h1>Unusable link</h1>\n<p>This link cannot be opened.</p>\n"));
            // This 400 page sets no cookie, so the browser is not signed in by a refused link.
            return sendPage(response, page, 400);
        }
        // FullyEncoded keeps the Location header free of raw spaces and non-ASCII characters.
        target = link.toString(QUrl::FullyEncoded);
    }
    // The cookie is set only after every check has passed.
    cookie_.set(response, session->id);
    redirect(response, target);
}

void WebPages::unverified(const Call &call, httplib::Response &response) const
{
    // The cn shown comes from the query and is escaped, because signIn fills it with the user's
    // cn.
    HtmlPage page(QStringLiteral("Address not verified - Corvane"));
    page.publicHeader().add(
        QStringLiteral("<h1>Address not verified</h1>\n<p>The e-mail address of <b id=\"cn\">") +
        HtmlPage::escaped(call.query.value(QStringLiteral("cn"))) +
        QStringLiteral("</b> has not been verified yet. Follow the link in the message we sent "
                       "to it, then <a href=\"/login.jsp\">sign in</a> again.</p>\n"));
    sendPage(response, page);
}

void WebPages::completeProfile(const Call &call, httplib::Response &response) const
{
    HtmlPage page(QStringLiteral("Complete your profile - Corvane"));
    // An empty loginData means the sign-in was already completed, so the page only says the
    // profile is complete. The display name is escaped into the input's value.
    page.signedInHeader(call.user->displayName)
        .add(QStringLiteral("<h1>Complete your profile</h1>\n") +
             (call.session->loginData.isEmpty()
                  ? QStringLiteral("<p id=\"complete\">Your profile is complete.</p>\n")
                  : QStringLiteral("<p>Please confirm your details to finish signing in.</p>\n")) +
             QStringLiteral("<form id=\"profile\" method=\"post\" action=\"/FinishLogin\">\n"
                            "<label>Display name <input name=\"displayName\" value=\"") +
             HtmlPage::escaped(call.user->displayName) +
             QStringLiteral("\"></label>\n<label class=\"check\"><input type=\"checkbox\" "
                            "name=\"terms\" required> I accept the terms of use</label>\n"
                            "<button id=\"profile-submit\" type=\"submit\">Finish</button>\n"
                            "</form>\n"));
    sendPage(response, page);
}

void WebPages::finishLogin(const Call &call, httplib::Response &response) const
{
    // Marks the session's pending sign-in complete and sends the browser to the start page with
    // 303.
    sessions_.completeSignIn(call.session->id);
    redirect(response, QStringLiteral("/"));
}

void WebPages::links(const Call &call, httplib::Response &response) const
{
    // Only href goes through escaping; ids and texts are fixed literals from this file.
    const auto link = [](const char *id, const char *href, const char *text) {
        return QStringLiteral("<li><a id=\"") + QLatin1String(id) + QStringLiteral("\" href=\"") +
               HtmlPage::escaped(QLatin1String(href)) + QStringLiteral("\">") +
               QLatin1String(text) + QStringLiteral("</a></li>\n");
    };
    // The buttons and result areas of this page are driven by links.js.
    HtmlPage page(QStringLiteral("Agent links - Corvane"));
    page.signedInHeader(call.user->displayName)
        .add(QStringLiteral("<h1>Agent links</h1>\n<p>Links and requests of the pages that the "
                            "agent handles itself.</p>\n<ul class=\"links\">\n") +
             link("quillet-files", QuilletFilesLink, "Open the file browser beside this page") +
             link("quillet-nosso", QuilletHomeNoSsoLink, "Open the start page without sign-on") +
             link("quillet-close", QuilletCloseLink, "Close the file browser") +
             link("quillet-logout", QuilletLogoutLink, "Sign out through the agent") +
             QStringLiteral("<li><a id=\"xml-link\" target=\"_blank\" href=\"") +
             HtmlPage::escaped(QLatin1String(XmlCommandLink)) +
             QStringLiteral("\">Open the file browser (command link)</a></li>\n"
                            "<li><button id=\"quillet-resource\" type=\"button\" data-href=\"") +
             HtmlPage::escaped(QLatin1String(QuilletFilesLink)) +
             QStringLiteral("\">Ask for the file browser as an image</button></li>\n</ul>\n"
                            "<h2>Sign-on settings</h2>\n<p><button id=\"sso-set\" "
                            "type=\"button\">Save a sign-on</button> <button id=\"sso-remove\" "
                            "type=\"button\">Remove a sign-on</button></p>\n"
                            "<pre id=\"sso-result\"></pre>\n<h2>Session</h2>\n<p><button "
                            "id=\"session-check\" type=\"button\">Check the session</button></p>\n"
                            "<pre id=\"session-result\"></pre>\n"))
        .script(QStringLiteral("links.js"));
    sendPage(response, page);
}

namespace {

QString formLink(const QString &identifier)
{
    // For example, "server-opened" gives a link whose identifier and view are both
    // "server-opened".
    return QString::fromLatin1(FormLinkTemplate).arg(identifier);
}

QString formXml(const QString &identifier)
{
    return QString::fromLatin1(FormXmlTemplate).arg(identifier);
}

// The ways a page can send the agent a link, each with its own identifier
// after prefix: followed, opened as a popup, the page's own location, the top
// window's location, and an XML command popup. A frame of another site shows
// them too and must reach nothing.
QString linkFormsMarkup(const QString &prefix)
{
    // With prefix "server-", the id "server-clicked" is also the identifier in its link, so the
    // agent's reaction can be told apart for each way of sending and for each frame.
    const auto id = [&prefix](const char *name) {
        return prefix + QLatin1String(name);
    };
    const auto escaped = [](const QString &text) {
        return HtmlPage::escaped(text);
    };
    return QStringLiteral("<p class=\"forms\">\n") +
           QStringLiteral("<a id=\"%1\" target=\"_top\" href=\"%2\">Followed link</a>\n")
               .arg(id("clicked"), escaped(formLink(id("clicked")))) +
           QStringLiteral("<button id=\"%1\" type=\"button\" data-open=\"%2\">Popup</button>\n")
               .arg(id("opened"), escaped(formLink(id("opened")))) +
           QStringLiteral("<button id=\"%1\" type=\"button\" data-location=\"%2\">Location"
                          "</button>\n")
               .arg(id("located"), escaped(formLink(id("located")))) +
           QStringLiteral("<button id=\"%1\" type=\"button\" data-top=\"%2\">Top window"
                          "</button>\n")
               .arg(id("top"), escaped(formLink(id("top")))) +
           QStringLiteral("<button id=\"%1\" type=\"button\" data-open=\"%2\">Command popup"
                          "</button>\n")
               .arg(id("xml"), escaped(formXml(id("xml")))) +
           QStringLiteral("<a id=\"%1\" target=\"_blank\" href=\"%2\">Command link</a>\n")
               .arg(id("xmllink"), escaped(formXml(id("xmllink")))) +
           QStringLiteral("</p>\n");
}

} // namespace

void WebPages::linkForms(const Call &call, httplib::Response &response) const
{
    // ?frame=URL adds a frame of that address (another site's link frame).
    const QString frame = call.query.value(QStringLiteral("frame"));
    const QString host = QString::fromStdString(call.request.get_header_value("Host"));
    const QString update =
        QStringLiteral("http://%1/download/plain/orvix-update.deb?bytes=4096").arg(host);
    HtmlPage page(QStringLiteral("Link forms - Corvane"));
    page.publicHeader()
        .add(QStringLiteral("<h1>Link forms</h1>\n") + linkFormsMarkup(QString()) +
             QStringLiteral("<p><a id=\"upgrade\" href=\"%1\">Update the agent</a></p>\n")
                 .arg(HtmlPage::escaped(
                     QString::fromLatin1(UpgradeTemplate)
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(update))))) +
             QStringLiteral("<h2>Downloads</h2>\n<p class=\"downloads\">\n"
                            "<a id=\"download-sized\" href=\"/download/file?name=report.pdf"
                            "&amp;bytes=100000\">With a length</a>\n"
                            "<a id=\"download-stream\" href=\"/download/stream?name=stream.bin"
                            "&amp;bytes=100000\">Without a length</a>\n"
                            "<a id=\"download-slow\" href=\"/download/slow?name=slow.bin"
                            "&amp;bytes=10000000&amp;delayMs=200\">Slow</a>\n"
                            "<a id=\"download-cut\" href=\"/download/cut?name=cut.bin"
                            "&amp;bytes=1000000\">Cut off</a>\n</p>\n"
                            "<h2>Frames</h2>\n<iframe id=\"server-frame\" class=\"link-frame\" "
                            "src=\"/linkframe.jsp?prefix=server-\"></iframe>\n") +
             (frame.isEmpty()
                  ? QString()
                  : QStringLiteral("<iframe id=\"other-frame\" class=\"link-frame\" src=\"%1\">"
                                   "</iframe>\n")
                        .arg(HtmlPage::escaped(frame))))
        .script(QStringLiteral("linkforms.js"));
    sendPage(response, page);
}

void WebPages::linkFrame(const Call &call, httplib::Response &response) const
{
    // An empty prefix, or one that is not 1 to 20 lowercase letters or hyphens, becomes "frame-";
    // "Server" falls back because of its capital letter. Only prefixes that pass go into ids and
    // links.
    QString prefix = call.query.value(QStringLiteral("prefix"));
    if (prefix.isEmpty())
        prefix = QStringLiteral("frame-");
    static const QRegularExpression safe(QStringLiteral("^[a-z-]{1,20}$"));
    if (!safe.match(prefix).hasMatch())
        prefix = QStringLiteral("frame-");
    // ?only=FORM shows that one link over the whole frame (a click anywhere
    // follows it); ?auto=FORM sends it as soon as the frame has loaded.
    const QString only = call.query.value(QStringLiteral("only"));
    const QString automatic = call.query.value(QStringLiteral("auto"));
    // only and auto are not checked here; they are escaped into data attributes that linkforms.js
    // reads.
    HtmlPage page(QStringLiteral("Link frame"));
    page.add(linkFormsMarkup(prefix) +
             QStringLiteral("<div id=\"frame-settings\" data-prefix=\"%1\" data-only=\"%2\" "
                            "data-auto=\"%3\"></div>\n")
                 .arg(HtmlPage::escaped(prefix), HtmlPage::escaped(only),
                      HtmlPage::escaped(automatic)))
        .script(QStringLiteral("linkforms.js"));
    sendPage(response, page);
}

void WebPages::agentCommand(const Call &, httplib::Response &response) const
{
    // The query is ignored; this page is what a browser shows for a command link that no agent
    // took.
    HtmlPage page(QStringLiteral("Corvane"));
    page.publicHeader().add(
        QStringLiteral("<h1>Agent command</h1>\n<p>This link is a command for the desktop agent; "
                       "open this page in the agent's window to run it.</p>\n"));
    sendPage(response, page);
}

void WebPages::files(const Call &call, httplib::Response &response) const
{
    HtmlPage page(QStringLiteral("Files - Corvane"));
    // Only the empty frame of the browser; files.js fills the stores, entries and status.
    page.signedInHeader(call.user->displayName)
        .add(QStringLiteral(
            "<h1>Files</h1>\n<div class=\"files\">\n<aside>\n<h2>Stores</h2>\n"
            "<ul id=\"stores\" class=\"stores\"></ul>\n</aside>\n<section>\n"
            "<p id=\"location\" class=\"location\"></p>\n<p class=\"toolbar\">\n"
            "<button id=\"up\" type=\"button\">Up</button>\n"
            "<button id=\"refresh\" type=\"button\">Refresh</button>\n"
            "<input id=\"name-input\" placeholder=\"Name\" aria-label=\"Name\">\n"
            "<button id=\"new-folder\" type=\"button\">New folder</button>\n"
            "<button id=\"new-file\" type=\"button\">New file</button>\n"
            "<button id=\"rename\" type=\"button\">Rename</button>\n"
            "<button id=\"info\" type=\"button\">Information</button>\n"
            "<button id=\"view\" type=\"button\">View</button>\n"
            "<button id=\"download\" type=\"button\">Download</button>\n"
            "<button id=\"edit\" type=\"button\">Edit</button>\n"
            "<button id=\"delete\" type=\"button\">Delete</button>\n"
            "<label class=\"upload\">Upload <input id=\"upload-input\" type=\"file\" "
            "multiple></label>\n</p>\n<p class=\"toolbar\">\n"
            "<input id=\"destination-input\" placeholder=\"Destination: store or root/folder\" "
            "aria-label=\"Destination\">\n"
            "<button id=\"copy\" type=\"button\">Copy</button>\n"
            "<button id=\"move\" type=\"button\">Move</button>\n</p>\n"
            "<table id=\"entries\" class=\"entries\">\n<thead><tr><th></th><th>Name</th>"
            "<th>Size</th><th>Modified</th></tr></thead>\n<tbody></tbody>\n</table>\n"
            "<pre id=\"status\" class=\"status\"></pre>\n</section>\n</div>\n"))
        .script(QStringLiteral("files.js"));
    sendPage(response, page);
}

void WebPages::sessionStatus(const Call &call, httplib::Response &response) const
{
    // The only member with a value true is "locked": the agent reads ": true"
    // anywhere in this answer as a locked session.
    const bool locked = call.session && sessions_.isLocked();
    sendJson(response, 200,
             QJsonDocument(QJsonObject{{QStringLiteral("locked"), locked}})
                 .toJson(QJsonDocument::Indented));
}

void WebPages::ssoChange(const Call &call, httplib::Response &response) const
{
    // The sign-on definitions themselves change through the agent protocol; the
    // agent only watches these requests to fetch its forms again.
    qCDebug(lcWebPages) << "WebPages::ssoChange" << QString::fromStdString(call.request.path);
    // The JSON 401 for callers who are not signed in comes from handle; here the answer is always
    // true.
    sendJson(response, 200, QByteArrayLiteral("{\n    \"result\": true\n}\n"));
}

void WebPages::lockbox(const Call &call, httplib::Response &response) const
{
    // Releases the protected variables named index1, index2, ... for the
    // session and sends the browser back to the page that needs them.
    QStringList names;
    // Counting stops at the first missing index, so index1, index2 and index4 release only two
    // names. call.session is present because the route is SignedIn.
    for (int i = 1; call.query.contains(QStringLiteral("index%1").arg(i)); ++i)
        names.append(call.query.value(QStringLiteral("index%1").arg(i)));
    sessions_.release(call.session->id, names);
    const QUrl back(call.query.value(QStringLiteral("redirect")));
    qCDebug(lcWebPages) << "WebPages::lockbox" << names.size() << "released";
    // Only an absolute http or https address is followed back. A relative "/page" has an empty
    // scheme and goes to "/" like any other value.
    if (back.scheme() != QLatin1String("http") && back.scheme() != QLatin1String("https"))
        return redirect(response, QStringLiteral("/"));
    redirect(response, back.toString(QUrl::FullyEncoded));
}

void WebPages::lumeoImage(const Call &call, httplib::Response &response) const
{
    // The images the sign-on builder falls back to when the agent has none.
    const QString name =
        QString::fromStdString(call.request.path.substr(sizeof("/images/lumeo/") - 1));
    // The name may contain no '/' or '.', apart from the ".png" ending, so "a/b.png" and
    // "../x.png" get 404 and only files in the ":/lumeo/" resource folder are reached.
    static const QRegularExpression imageName(QStringLiteral("^[A-Za-z0-9_-]+\\.png$"));
    if (!imageName.match(name).hasMatch() ||
        !sendResource(response, QStringLiteral(":/lumeo/") + name))
        notFound(response);
}

void WebPages::staticFile(const Call &call, httplib::Response &response) const
{
    // Same scheme as lumeoImage. "site.css" maps to ":/web/site.css", and a name that does not
    // match or a resource that will not open gets the HTML 404.
    const QString name = QString::fromStdString(call.request.path.substr(sizeof("/static/") - 1));
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9_-]+\\.(css|js|png)$"));
    if (!fileName.match(name).hasMatch() ||
        !sendResource(response, QStringLiteral(":/web/") + name))
        notFound(response);
}

void WebPages::sendPage(httplib::Response &response, HtmlPage &page, int status)
{
    // Pages are marked no-store, so a browser never shows a signed-in page from its cache after
    // sign-out.
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(page.finish().toStdString(), HtmlPage::ContentType);
}

void WebPages::sendJson(httplib::Response &response, int status, const QByteArray &json)
{
    // Like pages, JSON answers are never cached.
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json.toStdString(), JsonContentType);
}

void WebPages::redirect(httplib::Response &response, const QString &location)
{
    // 303: a form post continues with a GET of the new page.
    response.set_header("Cache-Control", "no-store");
    // Redirect answers are marked no-store too.
    response.set_redirect(location.toStdString(), 303);
}

void WebPages::notFound(httplib::Response &response)
{
    // Used both for unrouted paths and for resource names that fail.
    HtmlPage page(QStringLiteral("Not found - Corvane"));
    page.publicHeader().add(
        QStringLiteral("<h1>Not found</h1>\n<p>There is no page at this address.</p>\n"));
    sendPage(response, page, 404);
}

bool WebPages::sendResource(httplib::Response &response, const QString &resource)
{
    // A path beginning with ":/" is read from the Qt resources built into the program.
    QFile file(resource);
    // On failure the response is left untouched and false is returned, so the caller can send its
    // 404.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Unlike pages, resources may be cached for 300 seconds, five minutes.
    response.set_header("Cache-Control", "max-age=300");
    response.set_content(file.readAll().toStdString(), contentTypeOf(resource).constData());
    return true;
}
