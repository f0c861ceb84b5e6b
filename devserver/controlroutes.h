#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class AccountDirectory;
class FileServiceRoutes;
class SessionTable;

// Requests under "/devserver/" with which tests steer the running server. Only
// peers on a loopback address are served. Answers are JSON; errors carry
// {"error":"<text>"} with status 400, 403, 404 or 405.
//
//   GET  /devserver/sessions
//        {"timeoutSeconds":N,"sessions":[{"id":..,"cn":..,"adDomain":..,
//         "idleSeconds":N,"restricted":bool,"pendingCompletion":bool}]}
//   POST /devserver/expire-sessions[?cn=NAME]     ends all sessions (of one user)
//        {"expired":N}
//   POST /devserver/set-restricted?cn=NAME&value=true|false
//        what keepAlive reports as "restricted" for that user's sessions
//        {"cn":..,"restricted":bool}
//   POST /devserver/advance-clock?seconds=N       moves the session clock on,
//        so idle sessions time out without waiting  {"clockOffsetSeconds":N}
//   POST /devserver/set-locked?value=true|false
//        what the pages' session-status request reports  {"locked":bool}
//   POST /devserver/transfer-mode?value=normal|slow|fail|fail-put|fail-delete|cutoff
//        how the stores' put, get and delete behave  {"mode":..}
//   GET  /devserver/transfers
//        {"uploads":N,"downloads":N,"deletes":N} that reached a store
class ControlRoutes
{
public:
    static const char PathPrefix[];

    ControlRoutes(AccountDirectory &accounts, SessionTable &sessions, FileServiceRoutes &files);

    // path is the request's path below PathPrefix.
    void handle(const std::string &path, const httplib::Request &request,
                httplib::Response &response) const;

private:
    AccountDirectory &accounts_;
    SessionTable &sessions_;
    FileServiceRoutes &files_;
};
