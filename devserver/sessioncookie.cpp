/*
 * Reads and writes the server's session cookie. session splits every Cookie header into name=value
 * pairs and asks the SessionTable for the first value that names a live session. set and clear
 * send a Set-Cookie header with the same path and flags. Lookups go through SessionTable::touch,
 * so reading the cookie also resets the session's idle time and drops a session that has expired.
 */
#include "sessioncookie.h"

#include <QLoggingCategory>

#include <httplib.h>

Q_LOGGING_CATEGORY(lcSessionCookie, "SessionCookie", QtWarningMsg)

namespace {

std::string trimmed(const std::string &text)
{
    // Strips spaces and tabs from both ends; a text that is all blank gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

SessionCookie::SessionCookie(const QString &name, SessionTable &sessions)
    : name_(name.toStdString()), sessions_(sessions)
{}

std::optional<SessionTable::Session> SessionCookie::session(const httplib::Request &request) const
{
    // A browser may hold several cookies of the name (a stale one from another
    // path or an earlier sign-in beside the agent's); the first live one counts.
    const size_t headers = request.get_header_value_count("Cookie");
    for (size_t h = 0; h < headers; ++h) {
        const std::string header = request.get_header_value("Cookie", h);
        size_t start = 0;
        // The <= lets the last pair, after the final ';' or in a header with no ';', be read.
        // After it, start becomes size()+1 and the loop ends; "a=1;" yields "a=1" and then an
        // empty pair.
        while (start <= header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            const std::string pair = header.substr(start, end - start);
            start = end + 1;
            const size_t equals = pair.find('=');
            if (equals == std::string::npos || trimmed(pair.substr(0, equals)) != name_)
                continue;
            std::string value = trimmed(pair.substr(equals + 1));
            // A value wrapped in double quotes, which cookie syntax allows, is unquoted: "\"abc\""
            // becomes abc.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // For an empty or unknown value touch returns nothing, and the scan goes on to the
            // next pair.
            if (auto live = sessions_.touch(QString::fromStdString(value)))
                return live;
        }
    }
    qCDebug(lcSessionCookie) << "SessionCookie::session: none";
    return std::nullopt;
}

void SessionCookie::set(httplib::Response &response, const QString &sessionId) const
{
    response.set_header("Set-Cookie", name_ + "=" + sessionId.toStdString() + attributes());
}

void SessionCookie::clear(httplib::Response &response) const
{
    // Max-Age=0, sent with the same attributes as set, makes the browser delete the cookie.
    response.set_header("Set-Cookie", name_ + "=; Max-Age=0" + attributes());
}

std::string SessionCookie::attributes() const
{
    // Host-only and for the whole site, like the cookie the agent writes.
    return std::string("; Path=/; HttpOnly; SameSite=Lax") + (secure_ ? "; Secure" : "");
}
