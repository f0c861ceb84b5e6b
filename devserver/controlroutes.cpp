/*
 * Serves the control requests with which tests steer the running server. handle first refuses any
 * peer not on a loopback address, then parses the query string out of the request target, then
 * picks a branch by comparing the path with each known name in turn. Each branch checks the HTTP
 * method before it reads or changes the shared account directory, session table or file service
 * routes it was given. Every answer, success or error, goes through reply, so each one is compact
 * JSON with "Cache-Control: no-store".
 */
#include "controlroutes.h"

#include "accountdirectory.h"
#include "fileserviceroutes.h"
#include "formbody.h"
#include "sessiontable.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <httplib.h>

Q_LOGGING_CATEGORY(lcControlRoutes, "ControlRoutes", QtWarningMsg)

const char ControlRoutes::PathPrefix[] = "/devserver/";

namespace {

void reply(httplib::Response &response, int status, const QJsonObject &object)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

// All errors share one shape, {"error": message}, with the status chosen by the caller.
void fail(httplib::Response &response, int status, const QString &message)
{
    reply(response, status, QJsonObject{{QStringLiteral("error"), message}});
}

bool isLoopback(const std::string &address)
{
    QHostAddress host(QString::fromStdString(address));
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    return host.isLoopback();
}

} // namespace

ControlRoutes::ControlRoutes(AccountDirectory &accounts, SessionTable &sessions,
                             FileServiceRoutes &files)
    : accounts_(accounts), sessions_(sessions), files_(files)
{}

void ControlRoutes::handle(const std::string &path, const httplib::Request &request,
                           httplib::Response &response) const
{
    // The peer check runs before the query is parsed, so a remote peer gets 403 even when its
    // query is malformed.
    if (!isLoopback(request.remote_addr))
        return fail(response, 403, QStringLiteral("control requests only from loopback"));

    FormBody query;
    // Only the text after the first '?' is parsed; a target without '?' is parsed as an empty
    // query.
    const size_t question = request.target.find('?');
    if (!query.parse(question == std::string::npos ? std::string()
                                                   : request.target.substr(question + 1)))
        return fail(response, 400, QStringLiteral("malformed query"));

    // HEAD counts as GET, so the read-only routes answer it too. Any other method fails a branch's
    // check with 405, and the Allow header names the one method that route accepts.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    const auto wrongMethod = [&](const char *allowed) {
        response.set_header("Allow", allowed);
        fail(response, 405, QStringLiteral("use %1").arg(QLatin1String(allowed)));
    };
    qCDebug(lcControlRoutes) << "ControlRoutes::handle" << QString::fromStdString(path);

    if (path == "sessions") {
        if (!get)
            return wrongMethod("GET");
        // The time is read once, so every listed session is measured against the same instant.
        const qint64 now = sessions_.nowMs();
        QJsonArray list;
        for (const SessionTable::Session &session : sessions_.list()) {
            list.append(QJsonObject{
                {QStringLiteral("id"), session.id},
                {QStringLiteral("cn"), session.cn},
                {QStringLiteral("adDomain"), session.adDomain},
                {QStringLiteral("idleSeconds"), double((now - session.lastActivityMs) / 1000)},
                {QStringLiteral("restricted"), accounts_.isRestricted(session.cn)},
                {QStringLiteral("pendingCompletion"), !session.loginData.isEmpty()},
            });
        }
        return reply(response, 200,
                     QJsonObject{{QStringLiteral("timeoutSeconds"), sessions_.timeoutSeconds()},
                                 {QStringLiteral("sessions"), list}});
    }
    if (path == "expire-sessions") {
        if (!post)
            return wrongMethod("POST");
        const int expired = sessions_.expire(query.value(QStringLiteral("cn")));
        return reply(response, 200, QJsonObject{{QStringLiteral("expired"), expired}});
    }
    if (path == "set-restricted") {
        if (!post)
            return wrongMethod("POST");
        const QString cn = query.value(QStringLiteral("cn"));
        const QString value = query.value(QStringLiteral("value"));
        // Only the exact lower-case words are accepted; "TRUE" or "1" gets 400 before anything is
        // changed.
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return fail(response, 400, QStringLiteral("value must be true or false"));
        // A false result from the directory is reported as 404, an unknown user.
        if (!accounts_.setRestricted(cn, value == QLatin1String("true")))
            return fail(response, 404, QStringLiteral("no user \"%1\"").arg(cn));
        return reply(response, 200,
                     QJsonObject{{QStringLiteral("cn"), cn},
                                 {QStringLiteral("restricted"), value == QLatin1String("true")}});
    }
    if (path == "transfer-mode") {
        if (!post)
            return wrongMethod("POST");
        // The mode text is passed on unchecked; the file routes decide whether it is valid.
        if (!files_.setTransferMode(query.value(QStringLiteral("value"))))
            return fail(response, 400,
                        QStringLiteral("value must be normal, slow, fail, fail-put, "
                                       "fail-delete or cutoff"));
        return reply(response, 200, QJsonObject{{QStringLiteral("mode"), files_.transferMode()}});
    }
    if (path == "transfers") {
        if (!get)
            return wrongMethod("GET");
        return reply(response, 200, files_.transferCounts());
    }
    if (path == "set-locked") {
        if (!post)
            return wrongMethod("POST");
        const QString value = query.value(QStringLiteral("value"));
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return fail(response, 400, QStringLiteral("value must be true or false"));
        sessions_.setLocked(value == QLatin1String("true"));
        return reply(response, 200, QJsonObject{{QStringLiteral("locked"), sessions_.isLocked()}});
    }
    if (path == "advance-clock") {
        if (!post)
            return wrongMethod("POST");
        bool ok = false;
        const qint64 seconds = query.value(QStringLiteral("seconds")).toLongLong(&ok);
        // toLongLong rejects empty or non-numeric text such as "5s". The upper bound is ten years,
        // 10 × 365 × 86400 = 315,360,000 seconds.
        if (!ok || seconds < 0 || seconds > 10LL * 365 * 86400)
            return fail(response, 400, QStringLiteral("seconds must be a whole number from 0"));
        return reply(response, 200,
                     QJsonObject{{QStringLiteral("clockOffsetSeconds"),
                                  double(sessions_.advanceClock(seconds))}});
    }
    // Any path that matches no branch, including an empty one, falls through to 404.
    fail(response, 404, QStringLiteral("no such control request"));
}
