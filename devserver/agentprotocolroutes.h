#pragma once

#include "fixture.h"
#include "formbody.h"
#include "sessiontable.h"
#include "ssoformstore.h"

#include <QString>

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class AccountDirectory;
class XmlAnswer;

// The requests the agent sends under "/tqCloudAgent/do/", answered with XML
// documents (root "corvane" carrying the request's name). A request without a
// live session (header "cvsid") gets that request's negative answer; a request
// the server cannot read gets 400 with an "error" element. Called on the server's
// request threads; all shared state is in the thread-safe tables it is given.
class AgentProtocolRoutes
{
public:
    static const char PathPrefix[];
    static const char SessionHeader[];

    AgentProtocolRoutes(const Fixture &fixture, AccountDirectory &accounts, SessionTable &sessions,
                        SsoFormStore &forms);

    // Where the server is reached ("http://127.0.0.1:18080"), for the absolute
    // addresses in answers. Set once before the first request.
    void setBaseUrl(const QString &baseUrl) { baseUrl_ = baseUrl; }

    // path is the request's path below PathPrefix; body the raw request body.
    void handle(const std::string &path, const httplib::Request &request, const std::string &body,
                httplib::Response &response) const;

private:
    struct Call
    {
        QString name;
        const httplib::Request &request;
        FormBody query;
        FormBody form;
        std::optional<SessionTable::Session> session;
    };
    using Handler = void (AgentProtocolRoutes::*)(const Call &, XmlAnswer &,
                                                  httplib::Response &) const;
    struct Route
    {
        const char *name;
        bool post;
        bool usesSession;
        Handler handler;
    };
    static const Route Routes[];

    void ping(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void getLoginAttributes(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void authenticate(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void isAuthenticated(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void getMenu(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void keepAlive(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void logout(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void getQuilletForms(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void getSessionCookieName(const Call &call, XmlAnswer &answer,
                              httplib::Response &response) const;
    void parseSSOScript(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void substituteVariables(const Call &call, XmlAnswer &answer,
                             httplib::Response &response) const;
    void getSSODefinition(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void canManageQuilletForms(const Call &call, XmlAnswer &answer,
                               httplib::Response &response) const;
    void createQuilletForm(const Call &call, XmlAnswer &answer, httplib::Response &response) const;
    void saveUserQuilletForm(const Call &call, XmlAnswer &answer,
                             httplib::Response &response) const;
    void modifyQuilletForm(const Call &call, XmlAnswer &answer, httplib::Response &response) const;

    void substitute(const Call &call, const QString &parameter, XmlAnswer &answer,
                    httplib::Response &response) const;
    // The form a builder save posts; false with a reason when it cannot be stored.
    static bool formFromBody(const FormBody &body, Fixture::SsoForm *form, QString *problem);
    bool mayManageSystemForms(const Call &call, XmlAnswer &answer) const;
    static void saveResult(SsoFormStore::Result result, XmlAnswer &answer);
    static void writeMenu(XmlAnswer &answer, const QList<Fixture::MenuItem> &items);
    static void writeForm(XmlAnswer &answer, const Fixture::SsoForm &form);
    static void notAuthenticated(XmlAnswer &answer);
    static void badRequest(XmlAnswer &answer, httplib::Response &response, const QString &message);

    const Fixture &fixture_;
    AccountDirectory &accounts_;
    SessionTable &sessions_;
    SsoFormStore &forms_;
    QString baseUrl_;
};
