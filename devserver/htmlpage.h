#pragma once

#include <QByteArray>
#include <QString>

// One HTML document of the server's web interface: the head with the title and
// the shared stylesheet, a header bar, then the markup the caller adds. Every text
// that comes from the fixture, a session or a request goes through escaped(), so
// a name such as "<b>" shows as written instead of becoming markup.
class HtmlPage
{
public:
    explicit HtmlPage(const QString &title);

    // The header bar of a signed-in page: the user's name and the navigation.
    HtmlPage &signedInHeader(const QString &displayName);
    // The header bar of a page for visitors who are not signed in.
    HtmlPage &publicHeader();
    // Markup written as it stands.
    HtmlPage &add(const QString &markup);
    // A script of the server's own ("/static/<name>").
    HtmlPage &script(const QString &name);

    QByteArray finish();

    // Text for element content and quoted attribute values.
    static QString escaped(const QString &text);

    static const char ContentType[];

private:
    QString html_;
    QString scripts_;
};
