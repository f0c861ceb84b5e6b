/*
 * Builds a page as one growing string: the constructor writes the head and opens the body, a
 * header call adds the bar and opens <main>, and add() appends markup. Script tags are collected
 * apart so finish() can put them after </main> at the end of the body.
 */
#include "htmlpage.h"

const char HtmlPage::ContentType[] = "text/html;charset=UTF-8";

HtmlPage::HtmlPage(const QString &title)
{
    html_ = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>") +
            escaped(title) +
            QStringLiteral("</title>\n<link rel=\"stylesheet\" href=\"/static/style.css\">\n"
                           "</head>\n<body>\n");
}

HtmlPage &HtmlPage::signedInHeader(const QString &displayName)
{
    html_ += QStringLiteral("<header><span class=\"product\">Corvane</span>"
                            "<nav><a id=\"nav-home\" href=\"/\">Home</a>"
                            "<a id=\"nav-files\" href=\"/files.jsp\">Files</a>"
                            "<a id=\"nav-links\" href=\"/links.jsp\">Agent links</a>"
                            "<a id=\"nav-logout\" href=\"/doLogout\">Sign out</a></nav>"
                            "<span id=\"user\" class=\"user\">") +
             escaped(displayName) +
             QStringLiteral("</span></header>\n"
                            "<div id=\"locked\" class=\"banner\" hidden>This session is locked."
                            "</div>\n<main>\n");
    // Every signed-in page asks for the session status, as the real pages do.
    script(QStringLiteral("session.js"));
    return *this;
}

HtmlPage &HtmlPage::publicHeader()
{
    // finish() closes the <main> that either header opens, so a page takes one header call before
    // its content.
    html_ += QStringLiteral("<header><span class=\"product\">Corvane</span></header>\n<main>\n");
    return *this;
}

HtmlPage &HtmlPage::add(const QString &markup)
{
    html_ += markup;
    return *this;
}

HtmlPage &HtmlPage::script(const QString &name)
{
    scripts_ +=
        QStringLiteral("<script src=\"/static/") + escaped(name) + QStringLiteral("\"></script>\n");
    return *this;
}

QByteArray HtmlPage::finish()
{
    // html_ and scripts_ are left as they are, so a second call returns the same document.
    return (html_ + QStringLiteral("\n</main>\n") + scripts_ + QStringLiteral("</body>\n</html>\n"))
        .toUtf8();
}

QString HtmlPage::escaped(const QString &text)
{
    // toHtmlEscaped() leaves the single quote alone; turning it into &#39; lets the text stand in
    // single-quoted attribute values too.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}
