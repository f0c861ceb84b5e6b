#pragma once

#include "sessiontable.h"

#include <QString>

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The server's own web-session cookie (the fixture's "sessionCookieName"). Its
// value is a session id of the agent protocol: the cookie the agent writes into
// its browser after signing in signs the pages in, and a sign-in on the web pages
// makes a session like any other. May be used from any request thread once
// setSecure() has been called.
class SessionCookie
{
public:
    SessionCookie(const QString &name, SessionTable &sessions);

    // Over TLS the browser is told to send the cookie back only over https.
    void setSecure(bool secure) { secure_ = secure; }

    // The live session a cookie of the request names, its idle time reset;
    // nothing when no cookie of that name carries a live session id.
    std::optional<SessionTable::Session> session(const httplib::Request &request) const;

    void set(httplib::Response &response, const QString &sessionId) const;
    // Tells the browser to drop the cookie.
    void clear(httplib::Response &response) const;

private:
    std::string attributes() const;

    const std::string name_;
    SessionTable &sessions_;
    bool secure_ = false;
};
