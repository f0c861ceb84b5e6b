/*
 * Answers calls that a web page's script makes into the agent; execute() dispatches each one by
 * function name. Targets are message lookups, image addresses, builder bookkeeping, posts to the
 * account's server, or opening a link. Server calls are allowed only after armBuilder() has
 * recorded an origin and the page at that origin has announced the builder. Server answers come
 * back asynchronously as script text through runScript, paired with the calling origin. Saving
 * takes two steps: a save name makes the page gather its form into a record, which returns as
 * _cvSaveSSOUser_phase2 and is then posted.
 */
#include "sso/myv8handler.h"

#include "accounts/corvane.h"
#include "sso/ssofillscript.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>

// The QtWarningMsg default keeps the qCDebug tracing silent unless the category is enabled.
Q_LOGGING_CATEGORY(lcMyV8Handler, "MyV8Handler", QtWarningMsg)

namespace {

// post() appends this and the action to the server URL's path after removing trailing slashes.
const char AgentPath[] = "/tqCloudAgent/do/";
// Raw header name that carries the account's session id on every post.
const char SessionHeader[] = "cvsid";
// Page calls larger than this are refused unread.
const int MaxCallBytes = 1024 * 1024;

// Pairs a lookup key with source text marked for translation; message() translates the text on
// each lookup.
struct Message
{
    const char *key;
    const char *text;
};

// The builder's texts; they go through the translator in the context QObject.
const Message Messages[] = {
    {"extension_name", QT_TRANSLATE_NOOP("QObject", "Lumeo")},
    {"extension_description", QT_TRANSLATE_NOOP("QObject", "Lumeo - Quillet/Desktop")},
    {"instructions_user_id",
     QT_TRANSLATE_NOOP("QObject", "Please click on the field where you type in your username.")},
    {"instructions_password",
     QT_TRANSLATE_NOOP("QObject", "Next click on the field where you type in your password.")},
    {"instructions_button",
     QT_TRANSLATE_NOOP("QObject", "Click on the button used to trigger the login.")},
    {"instructions_populate_credentials",
     QT_TRANSLATE_NOOP("QObject", "Enter your credentials for this site.")},
    {"instructions_sso_save_error",
     QT_TRANSLATE_NOOP("QObject", "An error occurred and the information could not be saved.")},
    {"instructions_sso_save_success",
     QT_TRANSLATE_NOOP("QObject", "The login information was saved successfully!")},
    {"instructions_sso_save_overwrite",
     QT_TRANSLATE_NOOP("QObject", "Login information for this site already exists - do you want "
                                  "to overwrite it?")},
    {"instructions_options", QT_TRANSLATE_NOOP("QObject", "Options")},
    {"instructions_debug",
     QT_TRANSLATE_NOOP("QObject",
                       "To view debug, choose 'Tools', then 'Extensions' from the Chrome menu.  "
                       "Next, click '_generated_background_page.html' for this extension.  When "
                       "the popup appears, click 'Console'.")},
    {"label_debug", QT_TRANSLATE_NOOP("QObject", "Debug Mode")},
    {"label_bypass_sso_definitions", QT_TRANSLATE_NOOP("QObject", "Bypass SSO Definitions")},
    {"label_disable_sso", QT_TRANSLATE_NOOP("QObject", "Disable SSO")},
    {"label_connected_to", QT_TRANSLATE_NOOP("QObject", "Connected to %1")},
    {"label_options", QT_TRANSLATE_NOOP("QObject", "Options")},
    {"label_remove_sso", QT_TRANSLATE_NOOP("QObject", "Remove This SSO")},
    {"label_clear_sso", QT_TRANSLATE_NOOP("QObject", "Clear SSO")},
    {"label_manage_credentials", QT_TRANSLATE_NOOP("QObject", "Credentials")},
    {"label_sso_manager", QT_TRANSLATE_NOOP("QObject", "Lumeo SSO Manager")},
    {"label_status", QT_TRANSLATE_NOOP("QObject", "Status")},
    {"label_corvane_server", QT_TRANSLATE_NOOP("QObject", "corvane Server")},
    {"label_my_sso", QT_TRANSLATE_NOOP("QObject", "My SSO")},
    {"label_system_sso", QT_TRANSLATE_NOOP("QObject", "System SSO")},
    {"label_sso_name", QT_TRANSLATE_NOOP("QObject", "SSO Name")},
    {"label_trigger", QT_TRANSLATE_NOOP("QObject", "Trigger")},
    {"label_login_launch", QT_TRANSLATE_NOOP("QObject", "Launch to Login Page:")},
    {"navigate_settings", QT_TRANSLATE_NOOP("QObject", "Settings")},
    {"navigate_continue", QT_TRANSLATE_NOOP("QObject", "Continue")},
    {"navigate_done", QT_TRANSLATE_NOOP("QObject", "Done")},
    {"navigate_yes", QT_TRANSLATE_NOOP("QObject", "Yes")},
    {"navigate_no", QT_TRANSLATE_NOOP("QObject", "No")},
    {"navigate_save_admin", QT_TRANSLATE_NOOP("QObject", "Admin Save")},
    {"navigate_save_user", QT_TRANSLATE_NOOP("QObject", "Save")},
    {"validate_missing_sso_name", QT_TRANSLATE_NOOP("QObject", "Please enter a name for this SSO")},
    {"validate_invalid_sso_name",
     QT_TRANSLATE_NOOP("QObject",
                       "Please do not use any special characters except - and _ in the name.")},
    {"error_sso_retrieval", QT_TRANSLATE_NOOP("QObject", "Unable to retrieve SSO forms.")},
    {"error_not_authenticated", QT_TRANSLATE_NOOP("QObject", "Not Authenticated")},
    {"option_clear_list", QT_TRANSLATE_NOOP("QObject", "Are you sure you want to clear the list?")},
    {"status_sso_enabled", QT_TRANSLATE_NOOP("QObject", "SSO is enabled")},
    {"status_sso_disabled", QT_TRANSLATE_NOOP("QObject", "SSO is disabled")},
    {"status_performing_sso", QT_TRANSLATE_NOOP("QObject", "Performing SSO...")},
    {"status_updating_sso", QT_TRANSLATE_NOOP("QObject", "Updating SSO from %1")},
    {"please_wait", QT_TRANSLATE_NOOP("QObject", "Please wait...")},
    {"status_sso_currently_disabled", QT_TRANSLATE_NOOP("QObject", "SSO is currently disabled")},
    {"instructions_welcome",
     QT_TRANSLATE_NOOP("QObject", "Usernames and passwords can be saved for websites.  If this is "
                                  "not the login page, navigate to it now and click Next.")},
    {"navigate_new_sso", QT_TRANSLATE_NOOP("QObject", "Next")},
    {"label_user_id", QT_TRANSLATE_NOOP("QObject", "Enter your username")},
    {"label_password", QT_TRANSLATE_NOOP("QObject", "Enter your password")},
    {"not_ready",
     QT_TRANSLATE_NOOP("QObject", "You are not currently connected to a server.  You must be "
                                  "authenticated in order to use Lumeo.")},
    {"instructions_sso_name", QT_TRANSLATE_NOOP("QObject", "Enter a name for the site.")},
    {"error_minimum_height_not_met",
     QT_TRANSLATE_NOOP("QObject",
                       "Your browser does not meet the minimum height requirements for Lumeo.  "
                       "Please relaunch in portrait mode, or with a taller browser window.")},
};

// functionNames() returns these in this order.
const char *const FunctionNames[] = {
    "_cvDisableKeyboard",      "getMessage",
    "getParamMessage",         "_cvImageURL",
    "_cvGetSSODefinition",     "_setSSONamePaneValues",
    "_cvSaveSSOAdmin",         "_cvSaveSSOUser_phase2",
    "_cvSaveSSOUser",          "_cvOverwriteSSOAdmin",
    "_cvOverwriteSSOUser",     "_cvRefreshQuilletForms",
    "_cvDisableDebugMode",     "_cvDisableSSO",
    "_cvEnableDebugMode",      "_cvEnableSSO",
    "_cvNotifyBuilderStopped", "_cvNotifyBuilderStarted",
    "_cvCloseWizardPage",      "_windows_agent_execute",
};

// The save actions a record may be posted to.
const char *const SaveActions[] = {"createQuilletForm", "saveUserQuilletForm", "modifyQuilletForm"};

// The record's properties in the order of the request body.
const char *const RecordKeys[] = {"name",        "trigger",        "startup",     "login",
                                  "mobilelogin", "form",           "frame",       "button",
                                  "script",      "triggerescaped", "loginlaunch", "overwrite"};

// Renders one argument as text whatever its JSON type: strings as they are, booleans as true or
// false, numbers through QString::number, and objects and arrays as compact JSON. An index past
// the end or a null gives an empty string. Numbers keep six significant digits, so 1234567 becomes
// 1.23457e+06 and 3 becomes 3.
QString argument(const QJsonArray &arguments, int index)
{
    const QJsonValue value = arguments.at(index);
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString();
}

// Reuses argument()'s conversions for a single value by wrapping it in a one-element array.
QString text(const QJsonValue &value)
{
    return argument(QJsonArray{value}, 0);
}

// Percent-encodes everything except letters, digits and -._~, so "&" becomes %26 and "=" becomes
// %3D, keeping a value inside its form pair.
QByteArray encoded(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

// An answer's status: an element "error" anywhere fails it; "code" says why.
struct AnswerStatus
{
    bool ok = false;
    bool exists = false;
    // Starts as the text false, so an answer without that element reads as no right.
    QString canManage = QStringLiteral("false");
};

// Scans the whole document once; later code or canManageQuilletForms elements overwrite earlier
// ones. An empty answer, which callers pass for network failures, is never ok.
AnswerStatus readStatus(const QByteArray &answer)
{
    AnswerStatus status;
    status.ok = !answer.isEmpty();
    QXmlStreamReader reader(answer);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.name();
        if (name == QLatin1String("error"))
            status.ok = false;
        else if (name == QLatin1String("code"))
            status.exists = reader.readElementText() == QLatin1String("ObjectExists");
        else if (name == QLatin1String("canManageQuilletForms"))
            status.canManage = reader.readElementText();
    }
    // A malformed document fails the status even when no error element was seen before the parse
    // broke.
    if (reader.hasError())
        status.ok = false;
    return status;
}

} // namespace

// With a null account nothing is connected and account_ stays null, so every execute() call
// answers undefined.
MyV8Handler::MyV8Handler(Corvane *account, QObject *parent) : QObject(parent), account_(account)
{
    qCDebug(lcMyV8Handler) << "MyV8Handler::MyV8Handler";
    if (!account) {
        qCWarning(lcMyV8Handler) << "Attempting to create V8 Handler with NULL net, aborting";
        return;
    }
    // refreshSsoForms, emitted for _cvRefreshQuilletForms, is handled by the account.
    connect(this, &MyV8Handler::refreshSsoForms, account, &Corvane::refreshSsoForms);
}

MyV8Handler::~MyV8Handler() = default;

// Linear search over Messages using the translator current at call time; an unknown key yields an
// empty string.
QString MyV8Handler::message(const QString &key)
{
    for (const Message &entry : Messages) {
        if (key == QLatin1String(entry.key))
            return QCoreApplication::translate("QObject", entry.text);
    }
    return QString();
}

QStringList MyV8Handler::messageKeys()
{
    QStringList keys;
    for (const Message &entry : Messages)
        keys.append(QLatin1String(entry.key));
    return keys;
}

// Hashes only the origin part of the URL, dropping path, query and fragment before the SHA-256, so
// all pages of one origin share an identifier. The first eight digest bytes form the value, most
// significant first.
quint64 MyV8Handler::frameIdentifier(const QUrl &origin)
{
    const QByteArray digest = QCryptographicHash::hash(
        origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString()
            .toUtf8(),
        QCryptographicHash::Sha256);
    quint64 identifier = 0;
    for (int i = 0; i < 8; ++i)
        identifier = (identifier << 8) | quint8(digest.at(i));
    return identifier;
}

QStringList MyV8Handler::functionNames()
{
    QStringList names;
    for (const char *name : FunctionNames)
        names.append(QLatin1String(name));
    return names;
}

// Only records where a builder may start; builderActive_ stays unchanged until a page at this
// origin announces the builder.
void MyV8Handler::armBuilder(const QUrl &origin)
{
    armedOrigin_ = origin;
}

// True only with an account, a valid origin and the same origin as the account's server URL; only
// _windows_agent_execute depends on it.
bool MyV8Handler::isServerOrigin(const QUrl &origin) const
{
    return account_ && origin.isValid() && SsoFillScript::sameOrigin(origin, account_->serverUrl());
}

// Server calls need an active builder whose origin matches the caller's; each refusal is logged
// with the function's name.
bool MyV8Handler::mayUseServer(const QUrl &origin, const QString &name) const
{
    if (account_ && builderActive_ && SsoFillScript::sameOrigin(origin, builderOrigin_))
        return true;
    qCWarning(lcMyV8Handler).noquote()
        << QStringLiteral("%1 refused: no builder runs for the calling frame").arg(name);
    return false;
}

// Takes the call as JSON text, with the function name under f and the arguments array under a.
// Text that does not parse gives an empty object, hence an empty name, which falls through to an
// undefined result.
QString MyV8Handler::execute(const QUrl &origin, const QString &callJson)
{
    // Measured in UTF-16 units of the text before any parsing; an oversized call gets an empty
    // answer.
    if (callJson.size() > MaxCallBytes)
        return QString();
    const QJsonObject call = QJsonDocument::fromJson(callJson.toUtf8()).object();
    const QJsonValue result = execute(origin, call.value(QStringLiteral("f")).toString(),
                                      call.value(QStringLiteral("a")).toArray());
    // Undefined results give an empty string; anything else is wrapped, so getMessage of
    // navigate_yes answers {"r":"Yes"} when no translator changes it.
    if (result.isUndefined())
        return QString();
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("r"), result}}).toJson(QJsonDocument::Compact));
}

QJsonValue MyV8Handler::execute(const QUrl &origin, const QString &name,
                                const QJsonArray &arguments)
{
    qCDebug(lcMyV8Handler).noquote()
        << QStringLiteral("%1 - %2:").arg(QLatin1String("MyV8Handler::Execute"), name);
    // Without an account no function runs, not even the message lookups.
    if (!account_)
        return QJsonValue(QJsonValue::Undefined);

    if (name == QLatin1String("getMessage"))
        return message(argument(arguments, 0));
    // Every %1 in the text is replaced by the second argument, so label_connected_to with "srv"
    // gives Connected to srv. With only one argument the text keeps its %1.
    if (name == QLatin1String("getParamMessage")) {
        const QString text = message(argument(arguments, 0));
        return arguments.size() > 1
                   ? QString(text).replace(QLatin1String("%1"), argument(arguments, 1))
                   : text;
    }
    if (name == QLatin1String("_cvImageURL"))
        return imageUrl(argument(arguments, 0));

    if (name == QLatin1String("_cvNotifyBuilderStarted")) {
        // Only the page the agent started the builder in may announce it.
        if (armedOrigin_.isEmpty() || !SsoFillScript::sameOrigin(origin, armedOrigin_)) {
            qCWarning(lcMyV8Handler)
                << "_cvNotifyBuilderStarted refused: no builder was started there";
            return QJsonValue(QJsonValue::Undefined);
        }
        // The builder's origin is copied from the armed one, and armedOrigin_ is kept, so the same
        // page may announce again without a new armBuilder().
        builderActive_ = true;
        builderOrigin_ = armedOrigin_;
        emit builderStarted(argument(arguments, 0), argument(arguments, 1),
                            frameIdentifier(origin));
        return QJsonValue(QJsonValue::Undefined);
    }
    if (name == QLatin1String("_cvNotifyBuilderStopped") ||
        name == QLatin1String("_cvCloseWizardPage")) {
        // A stop from any other frame is ignored, so it cannot end a builder it did not start.
        if (!builderActive_ || !SsoFillScript::sameOrigin(origin, builderOrigin_))
            return QJsonValue(QJsonValue::Undefined);
        // All three are cleared, so another builder needs armBuilder() and a fresh announcement.
        builderActive_ = false;
        armedOrigin_.clear();
        builderOrigin_.clear();
        // Closing the wizard's page ends the builder too: the window leaves
        // builder mode before the view goes.
        emit builderStopped();
        if (name == QLatin1String("_cvCloseWizardPage"))
            emit builderDone();
        return QJsonValue(QJsonValue::Undefined);
    }

    // True only means the request was accepted; the definition, or the fallback asking for the
    // username field, arrives later as a script.
    if (name == QLatin1String("_cvGetSSODefinition")) {
        if (!mayUseServer(origin, name))
            return false;
        getDefinition(origin, argument(arguments, 0));
        return true;
    }
    if (name == QLatin1String("_setSSONamePaneValues")) {
        if (!mayUseServer(origin, name))
            return false;
        askCanManage(origin);
        return true;
    }
    if (name == QLatin1String("_cvSaveSSOAdmin") || name == QLatin1String("_cvSaveSSOUser") ||
        name == QLatin1String("_cvOverwriteSSOAdmin") ||
        name == QLatin1String("_cvOverwriteSSOUser")) {
        if (!mayUseServer(origin, name))
            return false;
        const QString ssoName = argument(arguments, 0);
        // Admin saves post to createQuilletForm or modifyQuilletForm without a version. User saves
        // both post to saveUserQuilletForm with the stored definition version and an overwrite
        // flag: false for a save, true for an overwrite.
        if (name == QLatin1String("_cvSaveSSOAdmin"))
            runSaveScript(origin, ssoName, QStringLiteral("createQuilletForm"), false, QString());
        else if (name == QLatin1String("_cvOverwriteSSOAdmin"))
            runSaveScript(origin, ssoName, QStringLiteral("modifyQuilletForm"), false, QString());
        else
            runSaveScript(origin, ssoName, QStringLiteral("saveUserQuilletForm"), true,
                          name == QLatin1String("_cvSaveSSOUser") ? QStringLiteral("false")
                                                                  : QStringLiteral("true"));
        // Nothing is posted yet: the emitted script gathers the page's form and calls
        // _cvSaveSSOUser_phase2 back.
        return QJsonValue(QJsonValue::Undefined);
    }
    if (name == QLatin1String("_cvSaveSSOUser_phase2")) {
        if (!mayUseServer(origin, name))
            return false;
        // The record may arrive as an object or as its JSON text; text that does not parse leaves
        // an empty record.
        QJsonObject record = arguments.at(0).toObject();
        if (arguments.at(0).isString())
            record = QJsonDocument::fromJson(arguments.at(0).toString().toUtf8()).object();
        return save(origin, record, argument(arguments, 1));
    }
    if (name == QLatin1String("_cvRefreshQuilletForms")) {
        if (!mayUseServer(origin, name))
            return false;
        emit refreshSsoForms();
        return true;
    }
    if (name == QLatin1String("_windows_agent_execute")) {
        if (!isServerOrigin(origin)) {
            qCWarning(lcMyV8Handler) << "_windows_agent_execute refused: not the account's server";
            return QJsonValue(QJsonValue::Undefined);
        }
        // HTML-escaped ampersands are turned back into "&" before the text is read as a URL.
        const QUrl url(argument(arguments, 0).replace(QLatin1String("&amp;"), QLatin1String("&")));
        qCDebug(lcMyV8Handler).noquote()
            << QStringLiteral("_windows_agent_execute %1").arg(url.scheme());
        // An invalid URL is dropped without any message.
        if (url.isValid())
            emit quilletLinkExecute(url);
        return QJsonValue(QJsonValue::Undefined);
    }
    // _cvDisableKeyboard, _cvDisableDebugMode, _cvDisableSSO, _cvEnableDebugMode,
    // _cvEnableSSO and unknown names: the log line above is all.
    return QJsonValue(QJsonValue::Undefined);
}

QString MyV8Handler::imageUrl(const QString &fileName) const
{
    const QString local = QStringLiteral("app://images/lumeo/") + fileName;
    QByteArray data;
    QObject *application = QCoreApplication::instance();
    // The method is looked up by signature first, so an application without it is skipped instead
    // of the invoke failing.
    if (application && application->metaObject()->indexOfMethod("imageDataForUrl(QString)") >= 0)
        QMetaObject::invokeMethod(application, "imageDataForUrl", Qt::DirectConnection,
                                  Q_RETURN_ARG(QByteArray, data), Q_ARG(QString, local));
    if (!data.isEmpty())
        return local;
    QString server = account_ ? account_->serverUrl().toString() : QString();
    // Trailing slashes are removed so exactly one separates the server part from the image path;
    // without an account the result is the bare relative path.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server + QStringLiteral("/images/lumeo/") + fileName;
}

// Returns null when there is no account or network manager, and each caller then emits its
// fallback script. Otherwise the caller receives the reply and frees it in its finished handler.
QNetworkReply *MyV8Handler::post(const QString &action, const QByteArray &body)
{
    if (!account_ || !account_->networkAccessManager())
        return nullptr;
    QUrl url = account_->serverUrl();
    QString path = url.path();
    // A server path of "/base/" becomes "/base" followed by AgentPath and the action. The query is
    // cleared so none of the server URL's parameters go along.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(AgentPath) + action);
    url.setQuery(QString());
    QNetworkRequest request(url);
    request.setRawHeader(SessionHeader, account_->sessionId().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // RequestTimeoutMs bounds the transfer; a reply that times out finishes with an error and is
    // handled as an empty answer.
    request.setTransferTimeout(RequestTimeoutMs);
    return account_->networkAccessManager()->post(request, body);
}

void MyV8Handler::getDefinition(const QUrl &origin, const QString &triggerUrl)
{
    qCDebug(lcMyV8Handler) << "_cvGetSSODefinition";
    QNetworkReply *reply =
        post(QStringLiteral("getSSODefinition"), QByteArrayLiteral("url=") + encoded(triggerUrl));
    if (!reply) {
        emit runScript(QStringLiteral("_cvShowIdentifyUserID();"), origin);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, origin] {
        // deleteLater comes first so every path frees the reply; its data stays readable until
        // control returns to the event loop.
        reply->deleteLater();
        // Network errors become an empty answer, which readStatus never reports as ok.
        const QByteArray answer =
            reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        QString script;
        QString version;
        if (!definitionScript(answer, &script, &version)) {
            // Every failure ends in the page's step that asks the user to point out the username
            // field.
            emit runScript(QStringLiteral("_cvShowIdentifyUserID();"), origin);
            return;
        }
        // Kept for the user saves, which put it into the record as r.version; a form without a
        // version attribute stores an empty one.
        definitionVersion_ = version;
        emit runScript(script, origin);
    });
}

// Turns a server answer into a script that fills _cvConstructionForm. The answer must pass
// readStatus and contain a form element. Attributes come from the last form and the script text
// from the last script element. Inputs are keyed by name, so a repeated name keeps the later type;
// inputs lacking a name or type are skipped.
bool MyV8Handler::definitionScript(const QByteArray &answer, QString *script, QString *version)
{
    if (!readStatus(answer).ok)
        return false;
    QXmlStreamReader reader(answer);
    QXmlStreamAttributes form;
    bool haveForm = false;
    QString formScript;
    QMap<QString, QString> inputs;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("form")) {
            form = reader.attributes();
            haveForm = true;
        } else if (reader.name() == QLatin1String("script")) {
            formScript = reader.readElementText();
        } else if (reader.name() == QLatin1String("input")) {
            const QString name = reader.attributes().value(QLatin1String("name")).toString();
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            if (!name.isEmpty() && !type.isEmpty())
                inputs.insert(name, type);
        }
    }
    if (reader.hasError() || !haveForm)
        return false;
    // Server values reach the script through SsoFillScript::quoted instead of being inserted raw.
    const auto attribute = [&](const char *name) {
        return SsoFillScript::quoted(form.value(QLatin1String(name)).toString());
    };
    QString out;
    out += QStringLiteral("_cvConstructionForm.setFrameIdentifier(%1);")
               .arg(attribute("frameidentifier"));
    out += QStringLiteral("_cvConstructionForm.setFormIdentifier( %1 );")
               .arg(attribute("formidentifier"));
    out += QStringLiteral("_cvConstructionForm.setButtonIdentifier( %1 );")
               .arg(attribute("buttonidentifier"));
    out += QStringLiteral("_cvConstructionForm.setScript( %1 );")
               .arg(SsoFillScript::quoted(formScript));
    // Only the exact text true gives true; anything else, True included, gives false.
    out += QStringLiteral("_cvConstructionForm.setLoginLaunch( %1 );")
               .arg(form.value(QLatin1String("loginlaunch")) == QLatin1String("true")
                        ? QStringLiteral("true")
                        : QStringLiteral("false"));
    out += QStringLiteral("_cvConstructionForm.setTriggerURL( %1 );").arg(attribute("triggerurl"));
    out += QStringLiteral("_cvConstructionForm.setTriggerEscaped( true );");
    out += QStringLiteral("_cvConstructionForm.setLoginURL( %1 );").arg(attribute("loginurl"));
    out += QStringLiteral("_cvConstructionForm.setMobileLoginURL( %1 );")
               .arg(attribute("mobileloginurl"));
    // The page's own start address, which only the page knows.
    out +=
        QStringLiteral("_cvConstructionForm.setStartupURL(String(window._cvStartupURL || \"\"));");
    *version = form.value(QLatin1String("version")).toString();
    const QString cn = form.value(QLatin1String("cn")).toString();
    // Auto-upgrade information is stored only when both version and cn are present.
    if (!version->isEmpty() && !cn.isEmpty())
        out += QStringLiteral("_cvStoreAutoUpgradeInformation(%1, %2);")
                   .arg(SsoFillScript::quoted(*version), SsoFillScript::quoted(cn));
    // Walks the sorted map from the end, so inputs are added in descending key order: user before
    // pass, for example.
    for (auto it = inputs.cend(); it != inputs.cbegin();) {
        --it;
        out += QStringLiteral("{var _cvinput_ = new _CVInput(); _cvinput_.setName( _cvSafeString( "
                              "%1 ) ); _cvinput_.setType( _cvSafeString( %2 ) ); "
                              "_cvConstructionForm.addInput( _cvinput_ );}")
                   .arg(SsoFillScript::quoted(it.key()), SsoFillScript::quoted(it.value()));
    }
    // The last statement moves the page on to asking for credentials.
    out += QStringLiteral("_cvShowPopulateCredentials();");
    *script = out;
    return true;
}

// Asks the server whether the user may manage forms and tells the page through
// _cvUpdateSSONamePane. A failed post or an error answer means false; " true\n" counts as the
// right, "TRUE" does not.
void MyV8Handler::askCanManage(const QUrl &origin)
{
    QNetworkReply *reply = post(QStringLiteral("canManageQuilletForms"), QByteArray());
    if (!reply) {
        emit runScript(QStringLiteral("_cvUpdateSSONamePane(false);"), origin);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, origin] {
        reply->deleteLater();
        const AnswerStatus status =
            readStatus(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
        // Only the word true gives the right; anything else is no.
        const bool admin = status.ok && status.canManage.trimmed() == QLatin1String("true");
        emit runScript(QStringLiteral("_cvUpdateSSONamePane(%1);")
                           .arg(admin ? QStringLiteral("true") : QStringLiteral("false")),
                       origin);
    });
}

void MyV8Handler::runSaveScript(const QUrl &origin, const QString &ssoName, const QString &action,
                                bool withVersion, const QString &overwrite)
{
    // Builds a self-invoking script that copies _cvConstructionForm's fields into a record r under
    // the given name.
    QString script =
        QStringLiteral(
            "(function () { var f = _cvConstructionForm; var r = { name: %1, trigger: "
            "f.getTriggerURL(), startup: f.getStartupURL(), login: f.getLoginURL(), mobilelogin: "
            "f.getMobileLoginURL(), form: f.getFormIdentifier(), frame: f.getFrameIdentifier(), "
            "button: f.getButtonIdentifier(), script: f.getScript(), triggerescaped: "
            "f.getTriggerEscaped(), loginlaunch: f.getLoginLaunch(), inputs: f.inputsToJSON() };")
            .arg(SsoFillScript::quoted(ssoName));
    // overwrite is inserted unquoted, so only the literal true or false that execute() passes
    // belongs here.
    if (withVersion)
        script += QStringLiteral(" r.version = %1; r.overwrite = %2;")
                      .arg(SsoFillScript::quoted(definitionVersion_), overwrite);
    // The page then calls back into execute() as _cvSaveSSOUser_phase2 with the record and the
    // action.
    script +=
        QStringLiteral(" _cvSaveSSOUser_phase2(r, %1); })();").arg(SsoFillScript::quoted(action));
    emit runScript(script, origin);
}

// Writes the RecordKeys properties present in the record, in that order, as key=value with the
// value percent-encoded. Then comes one input=name=type=value part per input. Name "A b", trigger
// "x" and one input u, text, v give name=A%20b&trigger=x&input=u=text=v. Properties outside
// RecordKeys and inputs are not sent.
QByteArray MyV8Handler::saveBody(const QJsonObject &record)
{
    QByteArray body;
    for (const char *key : RecordKeys) {
        const QString name = QLatin1String(key);
        if (!record.contains(name))
            continue;
        // The separator goes only between pairs, so the body never starts with "&".
        if (!body.isEmpty())
            body += '&';
        body += key;
        body += '=';
        body += encoded(text(record.value(name)));
    }
    // inputs may be an array or its JSON text; anything else gives no input parts.
    QJsonArray inputs = record.value(QStringLiteral("inputs")).toArray();
    if (record.value(QStringLiteral("inputs")).isString())
        inputs = QJsonDocument::fromJson(record.value(QStringLiteral("inputs")).toString().toUtf8())
                     .array();
    for (const QJsonValue &value : qAsConst(inputs)) {
        const QJsonObject input = value.toObject();
        const QString name = text(input.value(QStringLiteral("name")));
        const QString type = text(input.value(QStringLiteral("type")));
        qCDebug(lcMyV8Handler).noquote() << QStringLiteral("name: %1").arg(name);
        qCDebug(lcMyV8Handler).noquote() << QStringLiteral("type: %1").arg(type);
        // Name and type are encoded too: a "&" or "=" in them must not make
        // another pair or another part.
        if (!body.isEmpty())
            body += '&';
        body += "input=" + encoded(name) + '=' + encoded(type) + '=' +
                encoded(text(input.value(QStringLiteral("value"))));
    }
    return body;
}

// Picks ssoupdated when overwrite reads true, whether sent as a boolean or as text, and ssoadded
// otherwise. The addresses are single-quoted and loginlaunch becomes a bare true or false.
QString MyV8Handler::callbackScript(const QJsonObject &record)
{
    const QString event = text(record.value(QStringLiteral("overwrite"))) == QLatin1String("true")
                              ? QStringLiteral("ssoupdated")
                              : QStringLiteral("ssoadded");
    const auto quoted = [&](const char *key) {
        return SsoFillScript::quoted(text(record.value(QLatin1String(key))), QLatin1Char('\''));
    };
    return QStringLiteral("lumeoCallback(%1, %2, %3, %4, %5, %6);")
        .arg(SsoFillScript::quoted(event, QLatin1Char('\'')), quoted("trigger"), quoted("startup"),
             quoted("login"), quoted("mobilelogin"),
             text(record.value(QStringLiteral("loginlaunch"))) == QLatin1String("true")
                 ? QStringLiteral("true")
                 : QStringLiteral("false"));
}

// Only the three SaveActions are accepted, so the post can only reach one of those actions.
// Returns true once the post is sent; the outcome reaches the page later.
bool MyV8Handler::save(const QUrl &origin, const QJsonObject &record, const QString &action)
{
    bool known = false;
    for (const char *allowed : SaveActions)
        known = known || action == QLatin1String(allowed);
    if (!known) {
        qCWarning(lcMyV8Handler) << "_cvSaveSSOUser_phase2 refused: not a save action";
        return false;
    }
    QNetworkReply *reply = post(action, saveBody(record));
    if (!reply) {
        emit runScript(QStringLiteral("_cvShowSSOSaveError();"), origin);
        return false;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, origin, record] {
        reply->deleteLater();
        const AnswerStatus status =
            readStatus(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
        // An ObjectExists code makes the page offer to overwrite; every other failure shows the
        // save error.
        if (!status.ok) {
            emit runScript(status.exists ? QStringLiteral("_cvShowSSOSaveOverwrite();")
                                         : QStringLiteral("_cvShowSSOSaveError();"),
                           origin);
            return;
        }
        emit runScript(QStringLiteral("_cvShowSSOSaveSuccess();"), origin);
        // The refresh callback goes out only after the server has confirmed the save.
        emit invokeSSORefresh(callbackScript(record));
    });
    return true;
}
