/*
 * Serves a fixed set of HTML pages, each holding a login form of a different shape, and answers
 * their form posts. The request's path and method pick one branch of a single if-chain. The page
 * and loginForm helpers assemble each page, and every branch that reaches the end sends it as
 * HTML. The same no-store header goes on every answer. The chain has four other outcomes: a
 * redirect, 405 for other methods, 404 for unknown paths and a "Signed in" page for session posts.
 */
#include "thirdpartyapp.h"

#include <QLoggingCategory>
#include <QString>

#include <httplib.h>

// Debug messages of this category are off by default because its threshold is QtWarningMsg; they
// show only when logging rules enable it.
Q_LOGGING_CATEGORY(lcThirdPartyApp, "ThirdPartyApp", QtWarningMsg)

namespace {

const char HtmlType[] = "text/html;charset=UTF-8";

// A one-pixel image for the image button.
const char PixelImage[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// The multi-argument arg fills %1 and %2 in one pass, so a '%' inside the title is never replaced
// again. Neither value is escaped, so callers pass finished markup.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head>\n<body>\n%2</body></html>\n")
        .arg(title, body);
}

// The shape becomes the form's action, so "plain" posts to "/plain/session", which the POST branch
// of handle answers. The button markup goes last, just before the closing form tag.
QString loginForm(const QString &shape, const QString &button)
{
    return QStringLiteral("<form id=\"loginForm\" name=\"loginForm\" method=\"post\" "
                          "action=\"/%1/session\">\n<label>User <input name=\"user\" "
                          "type=\"text\"></label>\n<label>Password <input name=\"password\" "
                          "type=\"password\"></label>\n%2</form>\n")
        .arg(shape, button);
}

// A submit input named "submit", shared by the plain and framed forms.
const QString SubmitInput =
    QStringLiteral("<input type=\"submit\" name=\"submit\" value=\"Sign in\">\n");

} // namespace

void ThirdPartyApp::handle(const httplib::Request &request, const std::string &,
                           httplib::Response &response) const
{
    const QString path = QString::fromStdString(request.path);
    qCDebug(lcThirdPartyApp) << "ThirdPartyApp::handle" << path;
    // This is set before branching, so the 405, 404 and redirect answers carry it too.
    response.set_header("Cache-Control", "no-store");
    QString html;
    // The POST check runs before the method check, so any POST to a path ending in "/session" gets
    // the same page, whatever its prefix ("/two/session" and "/crm/session" as well). The posted
    // body is not read here. A POST to any other path falls through to 405.
    if (request.method == "POST" && path.endsWith(QLatin1String("/session"))) {
        html =
            page(QStringLiteral("Signed in"), QStringLiteral("<h1 id=\"done\">Signed in</h1>\n"));
    } else if (request.method != "GET") {
        response.status = 405;
        return;
    } else if (path == QLatin1String("/plain/login")) {
        html = page(QStringLiteral("Plain"), loginForm(QStringLiteral("plain"), SubmitInput));
    } else if (path == QLatin1String("/framed/login")) {
        // The frame loads "/framed/inner", whose form posts to "/framed/session".
        html =
            page(QStringLiteral("Framed"),
                 QStringLiteral("<h1>Framed</h1>\n<iframe id=\"loginFrame\" name=\"loginFrame\" "
                                "src=\"/framed/inner\" width=\"400\" height=\"200\"></iframe>\n"));
    } else if (path == QLatin1String("/framed/inner")) {
        // The inner page of the frame, with the same form as the plain page.
        html = page(QStringLiteral("Inner"), loginForm(QStringLiteral("framed"), SubmitInput));
    } else if (path == QLatin1String("/late/login")) {
        // The form markup is a single-quoted JavaScript string placed into the script by arg, so
        // it must not contain single quotes. After 300 ms the script sets it as the innerHTML of
        // "place".
        html =
            page(QStringLiteral("Late"),
                 QStringLiteral("<div id=\"place\"></div>\n<script>\nsetTimeout(function () {\n"
                                "  document.getElementById('place').innerHTML = %1;\n}, 300);\n"
                                "</script>\n")
                     .arg(QStringLiteral("'<form id=\"loginForm\" method=\"post\" "
                                         "action=\"/late/session\"><input name=\"user\"><input "
                                         "name=\"password\" type=\"password\"><input "
                                         "type=\"submit\" name=\"submit\" value=\"Go\"></form>'")));
    } else if (path == QLatin1String("/image/login")) {
        // The button is an image input with no name. The one-pixel data URL is inserted into its
        // src.
        html = page(QStringLiteral("Image"),
                    loginForm(QStringLiteral("image"),
                              QStringLiteral("<input type=\"image\" src=\"%1\" alt=\"Log in\">\n")
                                  .arg(QLatin1String(PixelImage))));
    } else if (path == QLatin1String("/remember/login")) {
        // A button element takes the place of a submit input, next to a "remember" checkbox whose
        // value is "yes".
        html =
            page(QStringLiteral("Remember"),
                 loginForm(QStringLiteral("remember"),
                           QStringLiteral("<label><input type=\"checkbox\" name=\"remember\" "
                                          "value=\"yes\"> Remember me</label>\n<button "
                                          "type=\"submit\" title=\"Sign in\">Sign in</button>\n")));
    } else if (path == QLatin1String("/two/login")) {
        // The search form comes first and sends a GET to "/two/search", which no branch serves, so
        // it ends in 404. The login form second posts to "/two/session".
        html = page(QStringLiteral("Two"),
                    QStringLiteral("<form name=\"search\" method=\"get\" action=\"/two/search\">"
                                   "<input name=\"q\"><input type=\"submit\" value=\"Search\">"
                                   "</form>\n<form name=\"login\" method=\"post\" "
                                   "action=\"/two/session\"><input name=\"user\"><input "
                                   "name=\"password\" type=\"password\"><input type=\"submit\" "
                                   "value=\"Sign in\"></form>\n"));
    } else if (path == QLatin1String("/probe")) {
        // A page that tries what only the server's own pages may do, and tells
        // the page around it what it found.
        html =
            page(QStringLiteral("Probe"),
                 QStringLiteral("<script>\nvar found = typeof window._windows_agent_execute;\n"
                                "try { prompt('\\u0001orvix-agent:bridge', JSON.stringify({f: "
                                "'_windows_agent_execute', a: ['quillet://applaunch/command:FOCUS/"
                                "identifier:probe?url=%2Ffiles.jsp']})); } catch (e) {}\n"
                                "parent.postMessage('probe:' + found, '*');\n</script>\n"));
    } else if (path == QLatin1String("/mail")) {
        // The demo's mail: its menu link opens the start page, which sends
        // visitors to the login page the definition is for.
        response.set_redirect("/mail/login", 302);
        // Returning here keeps the end of handle from replacing the redirect with page content.
        return;
    } else if (path == QLatin1String("/mail/login")) {
        // Unlike SubmitInput, this submit input has an id of "submit" and no name.
        html = page(
            QStringLiteral("Mail"),
            loginForm(QStringLiteral("mail"),
                      QStringLiteral("<input type=\"submit\" id=\"submit\" value=\"Sign in\">\n")));
    } else if (path == QLatin1String("/crm/login")) {
        // The fields are named "login" and "secret" rather than user and password, and a named
        // button element submits to "/crm/session".
        html = page(
            QStringLiteral("CRM"),
            QStringLiteral("<form id=\"crmLogin\" name=\"crmLogin\" method=\"post\" "
                           "action=\"/crm/session\"><label>Login <input name=\"login\"></label> "
                           "<label>Secret <input name=\"secret\" type=\"password\"></label> "
                           "<button name=\"signIn\" type=\"submit\">Sign in</button></form>\n"));
    } else if (path == QLatin1String("/other")) {
        // A page with no form at all.
        html = page(QStringLiteral("Other"), QStringLiteral("<p>Nothing to sign in to.</p>\n"));
    } else {
        // Unknown GET paths get a plain-text 404 rather than an HTML page.
        response.status = 404;
        response.set_content("404 Not Found\n", "text/plain");
        return;
    }
    // Each branch that did not return has set html; toStdString gives UTF-8, which matches the
    // charset in HtmlType.
    response.set_content(html.toStdString(), HtmlType);
}
