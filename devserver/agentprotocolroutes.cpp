/*
 * Answers the agent's protocol requests, each named by the path handed to handle, with one XML
 * document. handle finds the named entry in the route table and checks its HTTP method. It parses
 * the query and, for POST routes, the form body. For routes that use a session, it looks the
 * session up from the session header. The route's member then writes its elements or an error into
 * the shared answer, and handle sends that answer. The routes work on the fixture, account
 * directory, session table and form store given to the constructor.
 */
#include "agentprotocolroutes.h"

#include "accountdirectory.h"
#include "scriptvariables.h"
#include "ssoformstore.h"
#include "xmlanswer.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <httplib.h>

Q_LOGGING_CATEGORY(lcAgentProtocolRoutes, "AgentProtocolRoutes", QtWarningMsg)

const char AgentProtocolRoutes::PathPrefix[] = "/tqCloudAgent/do/";
// Request header that carries the session id; handle reads it for session routes, and logout reads
// it itself.
const char AgentProtocolRoutes::SessionHeader[] = "cvsid";

namespace {

// Exception class names that are written into error answers.
const char NotAuthenticatedClass[] = "NotAuthenticatedException";
const char InvalidRequestClass[] = "InvalidRequestException";

// Returns everything after the first '?' of the target: "/tqCloudAgent/do/getMenu?type=2" gives
// "type=2", and a target without '?' gives an empty query.
QString queryOf(const httplib::Request &request)
{
    const size_t question = request.target.find('?');
    return question == std::string::npos
               ? QString()
               : QString::fromStdString(request.target.substr(question + 1));
}

} // namespace

// name, POST (else GET), reads the session, handler
const AgentProtocolRoutes::Route AgentProtocolRoutes::Routes[] = {
    {"ping", false, false, &AgentProtocolRoutes::ping},
    {"getLoginAttributes", false, false, &AgentProtocolRoutes::getLoginAttributes},
    {"authenticate", true, false, &AgentProtocolRoutes::authenticate},
    {"isAuthenticated", false, true, &AgentProtocolRoutes::isAuthenticated},
    {"getMenu", false, true, &AgentProtocolRoutes::getMenu},
    {"keepAlive", false, true, &AgentProtocolRoutes::keepAlive},
    // Ends the session without counting the request as activity first.
    {"logout", false, false, &AgentProtocolRoutes::logout},
    {"getQuilletForms", false, true, &AgentProtocolRoutes::getQuilletForms},
    {"getSessionCookieName", false, true, &AgentProtocolRoutes::getSessionCookieName},
    {"parseSSOScript", false, true, &AgentProtocolRoutes::parseSSOScript},
    {"substituteVariables", false, true, &AgentProtocolRoutes::substituteVariables},
    {"getSSODefinition", true, true, &AgentProtocolRoutes::getSSODefinition},
    {"canManageQuilletForms", true, true, &AgentProtocolRoutes::canManageQuilletForms},
    {"createQuilletForm", true, true, &AgentProtocolRoutes::createQuilletForm},
    {"saveUserQuilletForm", true, true, &AgentProtocolRoutes::saveUserQuilletForm},
    {"modifyQuilletForm", true, true, &AgentProtocolRoutes::modifyQuilletForm},
};

// Only references are kept, so all four objects must outlive the routes.
AgentProtocolRoutes::AgentProtocolRoutes(const Fixture &fixture, AccountDirectory &accounts,
                                         SessionTable &sessions, SsoFormStore &forms)
    : fixture_(fixture), accounts_(accounts), sessions_(sessions), forms_(forms)
{}

void AgentProtocolRoutes::handle(const std::string &path, const httplib::Request &request,
                                 const std::string &body, httplib::Response &response) const
{
    const QString name = QString::fromStdString(path);
    const Route *route = nullptr;
    // The name must match an entry exactly, including case.
    for (const Route &candidate : Routes) {
        if (name == QLatin1String(candidate.name))
            route = &candidate;
    }

    // Every answer is one "corvane" element; the agent looks its elements up by
    // name wherever they are.
    XmlAnswer answer(QStringLiteral("corvane"));
    // The request name is echoed even when no route has it.
    answer.attribute(QStringLiteral("request"), name);
    // Answers carry session ids and per-user data, so no cache may keep them.
    response.set_header("Cache-Control", "no-store");
    const auto send = [&] {
        response.set_content(answer.finish().toStdString(), XmlAnswer::ContentType);
    };

    // An unknown name gets 404 with an error element in the same XML shape as every other answer.
    if (!route) {
        response.status = 404;
        answer.error(QStringLiteral("UnknownRequestException"), QStringLiteral("No such request"));
        return send();
    }
    // GET routes also accept HEAD; POST routes accept only POST.
    const bool methodFits = route->post ? request.method == "POST"
                                        : request.method == "GET" || request.method == "HEAD";
    if (!methodFits) {
        // The Allow header names the methods the route does accept.
        response.status = 405;
        response.set_header("Allow", route->post ? "POST" : "GET, HEAD");
        answer.error(
            QString::fromLatin1(InvalidRequestClass),
            QStringLiteral("%1 expects %2").arg(name, QLatin1String(route->post ? "POST" : "GET")));
        return send();
    }

    Call call{name, request, {}, {}, std::nullopt};
    // A malformed query fails every route with 400 before any session lookup.
    if (!call.query.parse(queryOf(request).toStdString())) {
        badRequest(answer, response, QStringLiteral("Malformed query"));
        return send();
    }
    // Only POST routes read the body; a body sent with GET is ignored.
    if (route->post && !call.form.parse(body)) {
        badRequest(answer, response, QStringLiteral("Malformed form body"));
        return send();
    }
    // touch both finds the session and counts this request as activity; call.session stays empty
    // when it finds none for the header's id.
    if (route->usesSession)
        call.session =
            sessions_.touch(QString::fromStdString(request.get_header_value(SessionHeader)));

    qCDebug(lcAgentProtocolRoutes)
        << "AgentProtocolRoutes::handle" << name << (call.session ? call.session->cn : QString());
    (this->*route->handler)(call, answer, response);
    send();
}

// Needs neither a session nor parameters, and always answers OK.
void AgentProtocolRoutes::ping(const Call &, XmlAnswer &answer, httplib::Response &) const
{
    answer.textElement(QStringLiteral("ping"), QStringLiteral("OK"));
}

void AgentProtocolRoutes::getLoginAttributes(const Call &, XmlAnswer &answer,
                                             httplib::Response &) const
{
    answer.begin(QStringLiteral("cloud"));
    // Lists the login attributes in fixture order, secret ones as authorization and the others as
    // identification.
    for (const Fixture::LoginAttribute &attribute : fixture_.loginAttributes()) {
        answer
            .begin(attribute.secret ? QStringLiteral("authorization")
                                    : QStringLiteral("identification"))
            .attribute(QStringLiteral("name"), attribute.name)
            .end();
    }
    answer.end();
}

void AgentProtocolRoutes::authenticate(const Call &call, XmlAnswer &answer,
                                       httplib::Response &) const
{
    const QMap<QString, QString> fields = call.form.firstValues();
    const std::optional<Fixture::User> user = accounts_.match(fields);
    // Wrong credentials and an unknown user get the same error, and no session is made.
    if (!user) {
        qCDebug(lcAgentProtocolRoutes) << "authenticate: no user matches";
        answer.error(QStringLiteral("InvalidCredentialsException"),
                     QStringLiteral("Invalid user name or password"));
        return;
    }
    // An unverified e-mail address is refused before any session is created.
    if (!user->emailVerified) {
        qCDebug(lcAgentProtocolRoutes) << "authenticate: unverified e-mail of" << user->cn;
        answer.error(QStringLiteral("UnverifiedEmailException"),
                     QStringLiteral("The e-mail address of this account is not verified"));
        return;
    }

    // The AD domain field is optional and is passed as empty when absent.
    const SessionTable::Session session = sessions_.create(
        user->cn, fields.value(QStringLiteral("[ADDomain]")), user->needsCompletion);
    // The session id is written even when the sign-in still needs completing, so such an answer
    // holds both a sessionid and an error.
    answer.textElement(QStringLiteral("sessionid"), session.id);
    // A final page given as a path is made absolute with baseUrl_, so "/done.jsp" becomes baseUrl_
    // followed by "/done.jsp"; any other final page is sent as stored.
    if (user->needsCompletion) {
        // A session that the user still has to complete in the browser: the agent
        // opens the hand-over page with the login data and watches for the final page.
        const QString finalPage = user->finalPage.startsWith(QLatin1Char('/'))
                                      ? baseUrl_ + user->finalPage
                                      : user->finalPage;
        answer.textElement(QStringLiteral("finalpage"), finalPage)
            .textElement(QStringLiteral("logindata"), session.loginData)
            .error(QStringLiteral("ProfileIncompleteException"),
                   QStringLiteral("The sign-in has to be completed in the browser"));
    }
    qCDebug(lcAgentProtocolRoutes) << "authenticate: signed in" << user->cn;
}

void AgentProtocolRoutes::isAuthenticated(const Call &call, XmlAnswer &answer,
                                          httplib::Response &) const
{
    // True only when touch found a session for the header.
    answer.textElement(QStringLiteral("isAuthenticated"),
                       call.session ? QStringLiteral("true") : QStringLiteral("false"));
}

void AgentProtocolRoutes::getMenu(const Call &call, XmlAnswer &answer,
                                  httplib::Response &response) const
{
    // The agent asks for the menu as a tree of folders and links, type 2; no
    // other presentation is served.
    if (call.query.value(QStringLiteral("type")) != QLatin1String("2"))
        return badRequest(answer, response, QStringLiteral("Unsupported menu type"));
    // The type is checked before the session, so a wrong type gets 400 even without a session.
    if (!call.session)
        return notAuthenticated(answer);
    const std::optional<Fixture::User> user = accounts_.user(call.session->cn);
    answer.begin(QStringLiteral("menu"));
    // A session whose cn is no longer in the fixture gets an empty menu element.
    if (user)
        writeMenu(answer, user->menu);
    answer.end();
}

void AgentProtocolRoutes::keepAlive(const Call &call, XmlAnswer &answer, httplib::Response &) const
{
    // keepAlive writes no error: without a session it answers valid false and restricted false.
    answer.begin(QStringLiteral("keepAlive"))
        .attribute(QStringLiteral("valid"), bool(call.session))
        .attribute(QStringLiteral("restricted"),
                   call.session && accounts_.isRestricted(call.session->cn))
        .end();
}

void AgentProtocolRoutes::logout(const Call &call, XmlAnswer &answer, httplib::Response &) const
{
    // logout skips the session lookup, so it reads the header itself; an empty header ends nothing
    // and answers false.
    const QString id = QString::fromStdString(call.request.get_header_value(SessionHeader));
    const bool ended = !id.isEmpty() && sessions_.end(id);
    answer.textElement(QStringLiteral("logout"),
                       ended ? QStringLiteral("true") : QStringLiteral("false"));
}

void AgentProtocolRoutes::getQuilletForms(const Call &call, XmlAnswer &answer,
                                          httplib::Response &) const
{
    if (!call.session)
        return notAuthenticated(answer);
    // Without a session there is no "getQuilletForms" element at all, which the
    // agent reads as "no answer" rather than as an empty list.
    answer.begin(QStringLiteral("getQuilletForms"));
    // The forms come from the store for this session's cn, each written as a form element.
    for (const Fixture::SsoForm &form : forms_.formsFor(call.session->cn))
        writeForm(answer, form);
    answer.end();
}

void AgentProtocolRoutes::getSessionCookieName(const Call &call, XmlAnswer &answer,
                                               httplib::Response &) const
{
    if (!call.session)
        return notAuthenticated(answer);
    // The cookie name comes from the fixture, so it is the same for every session.
    answer.textElement(QStringLiteral("sessionCookieName"), fixture_.sessionCookieName());
}

void AgentProtocolRoutes::parseSSOScript(const Call &call, XmlAnswer &answer,
                                         httplib::Response &response) const
{
    // parseSSOScript and substituteVariables differ only in the query parameter that holds the
    // text.
    substitute(call, QStringLiteral("script"), answer, response);
}

void AgentProtocolRoutes::substituteVariables(const Call &call, XmlAnswer &answer,
                                              httplib::Response &response) const
{
    substitute(call, QStringLiteral("variableString"), answer, response);
}

void AgentProtocolRoutes::substitute(const Call &call, const QString &parameter, XmlAnswer &answer,
                                     httplib::Response &response) const
{
    // A missing parameter gets 400 before the session is checked.
    if (!call.query.contains(parameter))
        return badRequest(answer, response, QStringLiteral("Missing %1").arg(parameter));
    if (!call.session)
        return notAuthenticated(answer);
    const std::optional<Fixture::User> user = accounts_.user(call.session->cn);
    // A session whose user has left the fixture is treated as not signed in.
    if (!user)
        return notAuthenticated(answer);
    // The variables are built from the user, the optional ssoID query value and what the session
    // has released.
    const QMap<QString, QString> variables = ScriptVariables::forUser(
        *user, call.query.value(QStringLiteral("ssoID")), call.session->released);
    answer.textElement(QStringLiteral("value"),
                       ScriptVariables::substitute(call.query.value(parameter), variables));
}

void AgentProtocolRoutes::getSSODefinition(const Call &call, XmlAnswer &answer,
                                           httplib::Response &response) const
{
    // The address comes from the POST body, not from the query.
    if (!call.form.contains(QStringLiteral("url")))
        return badRequest(answer, response, QStringLiteral("Missing url"));
    if (!call.session)
        return notAuthenticated(answer);
    const std::optional<Fixture::SsoForm> form =
        forms_.definitionFor(call.session->cn, call.form.value(QStringLiteral("url")));
    if (!form) {
        // Finding no definition is answered with an error element carrying the ObjectNotFound
        // code; the status is not changed.
        answer.error(QStringLiteral("ObjectNotFoundException"),
                     QStringLiteral("No sign-on definition for this address"),
                     QStringLiteral("ObjectNotFound"));
        return;
    }
    writeForm(answer, *form);
}

void AgentProtocolRoutes::canManageQuilletForms(const Call &call, XmlAnswer &answer,
                                                httplib::Response &) const
{
    if (!call.session)
        return notAuthenticated(answer);
    const std::optional<Fixture::User> user = accounts_.user(call.session->cn);
    // Also false for a session whose user is no longer in the fixture.
    answer.textElement(QStringLiteral("canManageQuilletForms"), user && user->canManageForms
                                                                    ? QStringLiteral("true")
                                                                    : QStringLiteral("false"));
}

void AgentProtocolRoutes::createQuilletForm(const Call &call, XmlAnswer &answer,
                                            httplib::Response &) const
{
    // mayManageSystemForms writes its own error, so a refusal needs only a return here.
    if (!mayManageSystemForms(call, answer))
        return;
    Fixture::SsoForm form;
    QString problem;
    if (!formFromBody(call.form, &form, &problem))
        return void(answer.error(QString::fromLatin1(InvalidRequestClass), problem));
    saveResult(forms_.create(form), answer);
}

void AgentProtocolRoutes::modifyQuilletForm(const Call &call, XmlAnswer &answer,
                                            httplib::Response &) const
{
    if (!mayManageSystemForms(call, answer))
        return;
    Fixture::SsoForm form;
    QString problem;
    if (!formFromBody(call.form, &form, &problem))
        return void(answer.error(QString::fromLatin1(InvalidRequestClass), problem));
    saveResult(forms_.modify(form), answer);
}

void AgentProtocolRoutes::saveUserQuilletForm(const Call &call, XmlAnswer &answer,
                                              httplib::Response &) const
{
    // Any signed-in user may save a form of their own; no management right is checked.
    if (!call.session)
        return notAuthenticated(answer);
    Fixture::SsoForm form;
    QString problem;
    if (!formFromBody(call.form, &form, &problem))
        return void(answer.error(QString::fromLatin1(InvalidRequestClass), problem));
    // overwrite is on only for the text true in any case; a missing field or any other value means
    // no overwrite.
    const bool overwrite = call.form.value(QStringLiteral("overwrite"))
                               .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // The store's Result becomes the answer through saveResult.
    saveResult(forms_.saveForUser(call.session->cn, form, overwrite), answer);
}

bool AgentProtocolRoutes::mayManageSystemForms(const Call &call, XmlAnswer &answer) const
{
    if (!call.session) {
        notAuthenticated(answer);
        return false;
    }
    const std::optional<Fixture::User> user = accounts_.user(call.session->cn);
    // A session whose user has left the fixture is denied in the same way as a user without the
    // right.
    if (!user || !user->canManageForms) {
        answer.error(QStringLiteral("AccessDeniedException"),
                     QStringLiteral("Only administrators manage the system's sign-on definitions"),
                     QStringLiteral("NotAuthorized"));
        return false;
    }
    return true;
}

void AgentProtocolRoutes::saveResult(SsoFormStore::Result result, XmlAnswer &answer)
{
    // Each Result value maps to one answer: a true result for Saved, and an error with its own
    // code otherwise.
    switch (result) {
    case SsoFormStore::Result::Saved:
        answer.textElement(QStringLiteral("result"), QStringLiteral("true"));
        break;
    case SsoFormStore::Result::Exists:
        answer.error(QStringLiteral("ObjectExistsException"),
                     QStringLiteral("A sign-on definition with this name or trigger exists"),
                     QStringLiteral("ObjectExists"));
        break;
    case SsoFormStore::Result::NotFound:
        answer.error(QStringLiteral("ObjectNotFoundException"),
                     QStringLiteral("No such sign-on definition"),
                     QStringLiteral("ObjectNotFound"));
        break;
    }
}

bool AgentProtocolRoutes::formFromBody(const FormBody &body, Fixture::SsoForm *form,
                                       QString *problem)
{
    const auto isTrue = [&](const char *key) {
        // A flag is set only by the text true in any case; an absent field counts as false.
        return body.value(QLatin1String(key)).compare(QLatin1String("true"), Qt::CaseInsensitive) ==
               0;
    };
    // The name is trimmed and must not be empty; the trigger is checked for emptiness without
    // trimming.
    form->cn = body.value(QStringLiteral("name")).trimmed();
    if (form->cn.isEmpty()) {
        *problem = QStringLiteral("Missing name");
        return false;
    }
    // The agent matches the trigger as a pattern against whole page addresses. A
    // trigger the builder did not escape is a plain address: escape it here so
    // that "?" and "." in it match themselves.
    const QString trigger = body.value(QStringLiteral("trigger"));
    if (trigger.isEmpty()) {
        *problem = QStringLiteral("Missing trigger");
        return false;
    }
    // Example: the trigger a.b?c becomes a\.b\?c, unless triggerescaped is true, in which case it
    // is kept as sent.
    form->triggerUrl = isTrue("triggerescaped") ? trigger : QRegularExpression::escape(trigger);
    // This check matters for triggers sent as already escaped, since those go in unchanged.
    if (!QRegularExpression(form->triggerUrl).isValid()) {
        *problem = QStringLiteral("The trigger is not a valid pattern");
        return false;
    }
    // These fields are optional and stay empty when absent.
    form->startupUrl = body.value(QStringLiteral("startup"));
    form->loginUrl = body.value(QStringLiteral("login"));
    form->mobileLoginUrl = body.value(QStringLiteral("mobilelogin"));
    form->formIdentifier = body.value(QStringLiteral("form"));
    form->frameIdentifier = body.value(QStringLiteral("frame"));
    form->buttonIdentifier = body.value(QStringLiteral("button"));
    form->script = body.value(QStringLiteral("script"));
    form->loginLaunch = isTrue("loginlaunch");
    // Every form built from a body gets version 1.
    form->version = QStringLiteral("1");

    // Each input arrives as name=type=value with only the value encoded; split
    // before decoding so an "=" inside the value stays part of it.
    for (const QByteArray &raw : body.rawValues(QStringLiteral("input"))) {
        const int first = raw.indexOf('=');
        // Example: for login=text=a%3Db=c, first is 5 and second is 10, giving name login, type
        // text and a value decoded from a%3Db=c; only the value's decoding is checked for failure.
        const int second = first < 0 ? -1 : raw.indexOf('=', first + 1);
        Fixture::FormInput input;
        // Without any '=' the whole text is the name; with only one '=' the rest is the type and
        // the value stays empty.
        FormBody::decode(first < 0 ? raw : raw.left(first), false, false, &input.name);
        if (first >= 0)
            FormBody::decode(second < 0 ? raw.mid(first + 1)
                                        : raw.mid(first + 1, second - first - 1),
                             false, false, &input.type);
        if (second >= 0 && !FormBody::decode(raw.mid(second + 1), true, true, &input.value)) {
            *problem = QStringLiteral("Malformed input value");
            return false;
        }
        // Inputs with an empty name are dropped rather than refused.
        if (!input.name.isEmpty())
            form->inputs.append(input);
    }
    return true;
}

void AgentProtocolRoutes::writeMenu(XmlAnswer &answer, const QList<Fixture::MenuItem> &items)
{
    // Folders nest their items by recursion, so the depth of the XML follows the depth of the
    // menu.
    for (const Fixture::MenuItem &item : items) {
        if (item.folder) {
            answer.begin(QStringLiteral("folder")).attribute(QStringLiteral("name"), item.name);
            writeMenu(answer, item.items);
            answer.end();
        } else {
            // Each link carries its name, address, image and whether it must open in a browser
            // window.
            answer.begin(QStringLiteral("link"))
                .attribute(QStringLiteral("name"), item.name)
                .attribute(QStringLiteral("url"), item.url)
                .attribute(QStringLiteral("image"), item.image)
                .attribute(QStringLiteral("forceBrowserWindow"), item.forceBrowserWindow)
                .end();
        }
    }
}

void AgentProtocolRoutes::writeForm(XmlAnswer &answer, const Fixture::SsoForm &form)
{
    // Writes the form's attributes, then its script as a text element inside it, then one input
    // element per input; end then closes the form.
    answer.begin(QStringLiteral("form"))
        .attribute(QStringLiteral("cn"), form.cn)
        .attribute(QStringLiteral("triggerurl"), form.triggerUrl)
        .attribute(QStringLiteral("loginurl"), form.loginUrl)
        .attribute(QStringLiteral("mobileloginurl"), form.mobileLoginUrl)
        .attribute(QStringLiteral("startupurl"), form.startupUrl)
        .attribute(QStringLiteral("frameidentifier"), form.frameIdentifier)
        .attribute(QStringLiteral("formidentifier"), form.formIdentifier)
        .attribute(QStringLiteral("buttonidentifier"), form.buttonIdentifier)
        .attribute(QStringLiteral("loginlaunch"), form.loginLaunch)
        .attribute(QStringLiteral("version"), form.version)
        .attribute(QStringLiteral("timevalue"), QString::number(form.timeValue))
        .attribute(QStringLiteral("modifier"), form.modifier)
        .textElement(QStringLiteral("script"), form.script);
    for (const Fixture::FormInput &input : form.inputs) {
        answer.begin(QStringLiteral("input"))
            .attribute(QStringLiteral("name"), input.name)
            .attribute(QStringLiteral("type"), input.type)
            .attribute(QStringLiteral("value"), input.value)
            .end();
    }
    answer.end();
}

void AgentProtocolRoutes::notAuthenticated(XmlAnswer &answer)
{
    // Writes only an error element and leaves the HTTP status unchanged, unlike badRequest, which
    // sets 400.
    answer.error(QString::fromLatin1(NotAuthenticatedClass), QStringLiteral("No valid session"));
}

void AgentProtocolRoutes::badRequest(XmlAnswer &answer, httplib::Response &response,
                                     const QString &message)
{
    // Sets 400 and adds an InvalidRequestException error, so both the status and the XML report
    // the problem.
    response.status = 400;
    answer.error(QString::fromLatin1(InvalidRequestClass), message);
}
