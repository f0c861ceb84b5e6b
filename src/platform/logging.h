#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

// Sets up the agent's log output in one place: every class has its own category,
// named after the class, whose default threshold is warning; trace lines are
// debug lines. QT_LOGGING_RULES="*.debug=true" shows them all.
//
// A URL's query may carry a session, a token or a user's data, so no log line
// carries one: URLs are logged through forLog(), and text that comes from
// elsewhere (a page's console, a server's answer) through withoutQueries().
class Logging
{
public:
    // Installs the message pattern (time, thread, level, category, message).
    static void install();

    // The pattern install() sets, for tests and tools that print the same way.
    static const char *messagePattern();

    // The URL without user information, query and fragment.
    static QString forLog(const QUrl &url);
    static QString forLog(const QString &url);

    // The text with the query and fragment of every URL in it left out.
    static QString withoutQueries(const QString &text);
};
