/*
 * Loads a JSON fixture file into Fixture: the session cookie name and timeout, the login
 * attributes, the users with their stores, menus and SSO forms, and a top-level list of SSO forms.
 * One JsonReader is passed through all the read helpers and keeps only the first problem, tagged
 * with its path in the document. Each loop stops once a problem is recorded, and load() then
 * reports it as "fixture PATH: problem". Store folders are resolved against the fixture file's own
 * directory. attributeValue() later looks up a login attribute's value for a loaded user.
 */
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSet>

#include <cmath>

// Only warnings and above are enabled by default, so the qCDebug traces in load() stay silent
// unless logging rules turn on debug output for "Fixture".
Q_LOGGING_CATEGORY(lcFixture, "Fixture", QtWarningMsg)

namespace {

// Used when the fixture omits sessionCookieName; DefaultFinalPage is used when a user omits
// finalPage.
const char DefaultSessionCookieName[] = "CTessaSessionID";
const char DefaultFinalPage[] = "/completeProfile.jsp";

// Reads typed members out of JSON objects and keeps the first problem found,
// named by its path in the document ("users[1].password").
class JsonReader
{
public:
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // Only the first call records anything. Readers return fallbacks after a failure, and those
    // fallbacks could trigger more failures, so later messages would point away from the real
    // cause.
    void fail(const QString &path, const QString &problem)
    {
        if (error_.isEmpty())
            error_ = path + QStringLiteral(": ") + problem;
    }

    // An absent or null member yields fallback and is an error only when required. A member of the
    // wrong type is always an error. For example, {"name": 5} read at path "users[0]" records
    // "users[0].name: expected a string".
    QString text(const QJsonObject &object, const QString &key, const QString &path, bool required,
                 const QString &fallback = QString())
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull()) {
            if (required)
                fail(member(path, key), QStringLiteral("missing required member"));
            return fallback;
        }
        if (!value.isString()) {
            fail(member(path, key), QStringLiteral("expected a string"));
            return fallback;
        }
        return value.toString();
    }

    QString nonEmptyText(const QJsonObject &object, const QString &key, const QString &path)
    {
        const QString value = text(object, key, path, true);
        // Emptiness is checked only while no problem is recorded, so a missing member reports
        // "missing required member" rather than "must not be empty".
        if (ok() && value.isEmpty())
            fail(member(path, key), QStringLiteral("must not be empty"));
        return value;
    }

    // Absent or null is never an error here; only a non-boolean value fails.
    bool boolean(const QJsonObject &object, const QString &key, const QString &path, bool fallback)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isBool()) {
            fail(member(path, key), QStringLiteral("expected true or false"));
            return fallback;
        }
        return value.toBool();
    }

    // Whole numbers in [minimum, maximum].
    int integer(const QJsonObject &object, const QString &key, const QString &path, int fallback,
                int minimum, int maximum)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return fallback;
        // A non-number gives NaN, which isDouble() rejects first. For a number, floor() rejects
        // fractions: with 0..86400, 2.5 and 90000 both fail, while 3 passes.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || std::floor(number) != number || number < minimum ||
            number > maximum) {
            fail(member(path, key),
                 QStringLiteral("expected a whole number from %1 to %2").arg(minimum).arg(maximum));
            return fallback;
        }
        // The range check above keeps number between two ints, so the cast does not truncate.
        return static_cast<int>(number);
    }

    QJsonArray array(const QJsonObject &object, const QString &key, const QString &path,
                     bool required)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull()) {
            if (required)
                fail(member(path, key), QStringLiteral("missing required member"));
            return {};
        }
        if (!value.isArray()) {
            fail(member(path, key), QStringLiteral("expected an array"));
            return {};
        }
        return value.toArray();
    }

    // A missing object is treated as empty without error, so every caller's object members are
    // optional.
    QJsonObject object(const QJsonObject &parent, const QString &key, const QString &path)
    {
        const QJsonValue value = parent.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isObject()) {
            fail(member(path, key), QStringLiteral("expected an object"));
            return {};
        }
        return value.toObject();
    }

    QJsonObject element(const QJsonArray &array, int index, const QString &path)
    {
        // Callers loop below array.size(), so index is in range. The path given is the array's,
        // and the message names the element, e.g. "users[2]: expected an object".
        if (!array.at(index).isObject()) {
            fail(item(path, index), QStringLiteral("expected an object"));
            return {};
        }
        return array.at(index).toObject();
    }

    // An object whose members are all texts.
    QMap<QString, QString> textMap(const QJsonObject &parent, const QString &key,
                                   const QString &path)
    {
        QMap<QString, QString> map;
        // A missing member gives an empty map. The first non-string value abandons the whole map,
        // with a path such as "users[0].variables.HOME".
        const QJsonObject object = this->object(parent, key, path);
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString()) {
                fail(member(member(path, key), it.key()), QStringLiteral("expected a string"));
                return {};
            }
            map.insert(it.key(), it.value().toString());
        }
        return map;
    }

    static QString member(const QString &path, const QString &key)
    {
        // At the top level path is empty, so "sessionCookieName" stays bare, while "users[1]" with
        // "password" becomes "users[1].password".
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    static QString item(const QString &path, int index)
    {
        // "users" with 1 becomes "users[1]".
        return path + QStringLiteral("[%1]").arg(index);
    }

private:
    QString error_;
};

// Reads a menu level recursively; depth counts the levels so far, with 0 for a user's top menu.
QList<Fixture::MenuItem> readMenu(JsonReader &reader, const QJsonArray &array, const QString &path,
                                  int depth)
{
    QList<Fixture::MenuItem> items;
    // Menus are a handful of levels deep; the limit only keeps a runaway file
    // from exhausting the stack.
    if (depth > 32) {
        reader.fail(path, QStringLiteral("menu nested too deeply"));
        return items;
    }
    for (int i = 0; i < array.size() && reader.ok(); ++i) {
        const QString itemPath = JsonReader::item(path, i);
        const QJsonObject object = reader.element(array, i, path);
        const QString type = reader.text(object, QStringLiteral("type"), itemPath, true);
        // The type is checked only if it was read, so a missing type keeps its "missing required
        // member" message.
        if (reader.ok() && type != QLatin1String("folder") && type != QLatin1String("link"))
            reader.fail(JsonReader::member(itemPath, QStringLiteral("type")),
                        QStringLiteral("expected \"folder\" or \"link\""));
        // Stopping here keeps an item with a bad or missing type out of the list.
        if (!reader.ok())
            break;
        Fixture::MenuItem item;
        // Names may be empty on purpose: a real server sends such entries and the
        // agent has to drop them.
        item.name = reader.text(object, QStringLiteral("name"), itemPath, true);
        if (type == QLatin1String("folder")) {
            item.folder = true;
            // A folder's "items" is optional and gives an empty folder when absent. Nested paths
            // build up, e.g. "users[0].menu[1].items[0]".
            item.items =
                readMenu(reader, reader.array(object, QStringLiteral("items"), itemPath, false),
                         JsonReader::member(itemPath, QStringLiteral("items")), depth + 1);
        } else {
            // Only links carry url, image and forceBrowserWindow; a folder's copies of these are
            // never read.
            item.url = reader.text(object, QStringLiteral("url"), itemPath, true);
            item.image = reader.text(object, QStringLiteral("image"), itemPath, false);
            item.forceBrowserWindow =
                reader.boolean(object, QStringLiteral("forceBrowserWindow"), itemPath, false);
        }
        items.append(item);
    }
    return items;
}

// Form names must be unique within one array only. names is local to the call, so a user's forms
// and the top-level forms are checked apart, and two users may reuse a name.
QList<Fixture::SsoForm> readForms(JsonReader &reader, const QJsonArray &array, const QString &path)
{
    QList<Fixture::SsoForm> forms;
    QSet<QString> names;
    for (int i = 0; i < array.size() && reader.ok(); ++i) {
        const QString formPath = JsonReader::item(path, i);
        const QJsonObject object = reader.element(array, i, path);
        Fixture::SsoForm form;
        form.cn = reader.nonEmptyText(object, QStringLiteral("cn"), formPath);
        form.triggerUrl = reader.nonEmptyText(object, QStringLiteral("triggerurl"), formPath);
        form.loginUrl = reader.text(object, QStringLiteral("loginurl"), formPath, false);
        form.mobileLoginUrl =
            reader.text(object, QStringLiteral("mobileloginurl"), formPath, false);
        form.startupUrl = reader.text(object, QStringLiteral("startupurl"), formPath, false);
        form.frameIdentifier =
            reader.text(object, QStringLiteral("frameidentifier"), formPath, false);
        form.formIdentifier =
            reader.text(object, QStringLiteral("formidentifier"), formPath, false);
        form.buttonIdentifier =
            reader.text(object, QStringLiteral("buttonidentifier"), formPath, false);
        form.loginLaunch = reader.boolean(object, QStringLiteral("loginlaunch"), formPath, false);
        // version defaults to "1", and timevalue defaults to 0 and must lie in 0..86400.
        form.version =
            reader.text(object, QStringLiteral("version"), formPath, false, QStringLiteral("1"));
        form.timeValue = reader.integer(object, QStringLiteral("timevalue"), formPath, 0, 0, 86400);
        form.modifier = reader.text(object, QStringLiteral("modifier"), formPath, false);
        form.script = reader.text(object, QStringLiteral("script"), formPath, false);
        const QString inputsPath = JsonReader::member(formPath, QStringLiteral("inputs"));
        const QJsonArray inputs = reader.array(object, QStringLiteral("inputs"), formPath, false);
        for (int j = 0; j < inputs.size() && reader.ok(); ++j) {
            const QString inputPath = JsonReader::item(inputsPath, j);
            const QJsonObject input = reader.element(inputs, j, inputsPath);
            Fixture::FormInput formInput;
            formInput.name = reader.nonEmptyText(input, QStringLiteral("name"), inputPath);
            // An input's type defaults to "text"; only name is required.
            formInput.type = reader.text(input, QStringLiteral("type"), inputPath, false,
                                         QStringLiteral("text"));
            formInput.value = reader.text(input, QStringLiteral("value"), inputPath, false);
            form.inputs.append(formInput);
        }
        // The duplicate check runs after the whole form is read. The form is still appended, but
        // the recorded problem makes load() fail.
        if (reader.ok() && names.contains(form.cn))
            reader.fail(JsonReader::member(formPath, QStringLiteral("cn")),
                        QStringLiteral("duplicate form name \"%1\"").arg(form.cn));
        names.insert(form.cn);
        forms.append(form);
    }
    return forms;
}

// Builds one user. displayName defaults to the cn and emailVerified defaults to true. baseDir
// resolves relative store folders.
Fixture::User readUser(JsonReader &reader, const QJsonObject &object, const QString &path,
                       const QDir &baseDir)
{
    Fixture::User user;
    user.cn = reader.nonEmptyText(object, QStringLiteral("cn"), path);
    user.password = reader.text(object, QStringLiteral("password"), path, true);
    user.displayName = reader.text(object, QStringLiteral("displayName"), path, false, user.cn);
    user.email = reader.text(object, QStringLiteral("email"), path, false);
    user.emailVerified = reader.boolean(object, QStringLiteral("emailVerified"), path, true);
    user.needsCompletion = reader.boolean(object, QStringLiteral("needsCompletion"), path, false);
    user.restricted = reader.boolean(object, QStringLiteral("restricted"), path, false);
    user.canManageForms = reader.boolean(object, QStringLiteral("canManageForms"), path, false);
    user.finalPage = reader.text(object, QStringLiteral("finalPage"), path, false,
                                 QString::fromLatin1(DefaultFinalPage));
    // Every string member of the user object becomes an attribute, including cn, password and
    // email, so login attributes can name any of them. Non-string members are skipped.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            user.attributes.insert(it.key(), it.value().toString());
    }
    user.variables = reader.textMap(object, QStringLiteral("variables"), path);
    user.protectedVariables = reader.textMap(object, QStringLiteral("protectedVariables"), path);

    const QString ssoVariablesPath = JsonReader::member(path, QStringLiteral("ssoVariables"));
    const QJsonObject ssoVariables = reader.object(object, QStringLiteral("ssoVariables"), path);
    // Each member of ssoVariables must itself be an object of texts. Its problems are reported
    // under paths like "users[0].ssoVariables.KEY.NAME".
    for (auto it = ssoVariables.begin(); it != ssoVariables.end() && reader.ok(); ++it)
        user.ssoVariables.insert(it.key(),
                                 reader.textMap(ssoVariables, it.key(), ssoVariablesPath));

    user.menu = readMenu(reader, reader.array(object, QStringLiteral("menu"), path, false),
                         JsonReader::member(path, QStringLiteral("menu")), 0);

    const QString storesPath = JsonReader::member(path, QStringLiteral("stores"));
    const QJsonArray stores = reader.array(object, QStringLiteral("stores"), path, false);
    for (int i = 0; i < stores.size() && reader.ok(); ++i) {
        const QString storePath = JsonReader::item(storesPath, i);
        const QJsonObject storeObject = reader.element(stores, i, storesPath);
        Fixture::Store store;
        store.id = reader.nonEmptyText(storeObject, QStringLiteral("id"), storePath);
        // A store's name defaults to its id.
        store.name = reader.text(storeObject, QStringLiteral("name"), storePath, false, store.id);
        const QString folder =
            reader.nonEmptyText(storeObject, QStringLiteral("folder"), storePath);
        // A relative folder is resolved against the fixture's directory and cleaned. For example,
        // a fixture at /srv/fx/users.json with folder "../data" gives "/srv/data". An absolute
        // folder is only cleaned.
        store.folder = QDir::cleanPath(baseDir.absoluteFilePath(folder));
        user.stores.append(store);
    }

    user.ssoForms = readForms(reader, reader.array(object, QStringLiteral("ssoForms"), path, false),
                              JsonReader::member(path, QStringLiteral("ssoForms")));
    return user;
}

} // namespace

bool Fixture::load(const QString &path, QString *error)
{
    qCDebug(lcFixture) << "Fixture::load" << path;
    // Each early exit returns the result of this lambda directly. It fills error only when the
    // caller passed one, prefixed with the fixture path.
    const auto report = [&](const QString &problem) {
        if (error)
            *error = QStringLiteral("fixture %1: %2").arg(path, problem);
        return false;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return report(QStringLiteral("cannot read: %1").arg(file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // offset is the byte position in the file where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        return report(QStringLiteral("not valid JSON at offset %1: %2")
                          .arg(parseError.offset)
                          .arg(parseError.errorString()));
    if (!document.isObject())
        return report(QStringLiteral("the top level must be a JSON object"));

    const QJsonObject root = document.object();
    // Relative store folders are resolved against this directory rather than the working
    // directory.
    const QDir baseDir = QFileInfo(path).absoluteDir();
    JsonReader reader;

    // An empty path makes the top-level member names appear bare in error messages.
    sessionCookieName_ = reader.text(root, QStringLiteral("sessionCookieName"), QString(), false,
                                     QString::fromLatin1(DefaultSessionCookieName));
    if (reader.ok() && sessionCookieName_.isEmpty())
        reader.fail(QStringLiteral("sessionCookieName"), QStringLiteral("must not be empty"));
    // Defaults to 1800 seconds. Values from 1 second to 365 days are allowed.
    sessionTimeoutSeconds_ = reader.integer(root, QStringLiteral("sessionTimeoutSeconds"),
                                            QString(), 1800, 1, 365 * 86400);

    loginAttributes_.clear();
    const QJsonValue attributesValue = root.value(QStringLiteral("loginAttributes"));
    // Without the member, users sign in with cn (identification) and "[password]" (authorization,
    // marked secret). The brackets are removed again in attributeValue().
    if (attributesValue.isUndefined() || attributesValue.isNull()) {
        loginAttributes_ = {{QStringLiteral("cn"), false}, {QStringLiteral("[password]"), true}};
    } else {
        const QJsonArray attributes =
            reader.array(root, QStringLiteral("loginAttributes"), QString(), false);
        for (int i = 0; i < attributes.size() && reader.ok(); ++i) {
            const QString attributePath = JsonReader::item(QStringLiteral("loginAttributes"), i);
            const QJsonObject object =
                reader.element(attributes, i, QStringLiteral("loginAttributes"));
            LoginAttribute attribute;
            attribute.name = reader.nonEmptyText(object, QStringLiteral("name"), attributePath);
            const QString type = reader.text(object, QStringLiteral("type"), attributePath, true);
            // Missing name or type stops the loop. An unknown type records a problem, yet the
            // attribute is still appended before the failure ends the load.
            if (!reader.ok())
                break;
            if (type == QLatin1String("authorization"))
                attribute.secret = true;
            else if (type != QLatin1String("identification"))
                reader.fail(JsonReader::member(attributePath, QStringLiteral("type")),
                            QStringLiteral("expected \"identification\" or \"authorization\""));
            loginAttributes_.append(attribute);
        }
    }

    users_.clear();
    QSet<QString> names;
    // "users" must be present, but an empty array passes.
    const QJsonArray users = reader.array(root, QStringLiteral("users"), QString(), true);
    for (int i = 0; i < users.size() && reader.ok(); ++i) {
        const QString userPath = JsonReader::item(QStringLiteral("users"), i);
        const User user =
            readUser(reader, reader.element(users, i, QStringLiteral("users")), userPath, baseDir);
        // Duplicate user names are compared exactly, so names differing only in case count as
        // distinct.
        if (reader.ok() && names.contains(user.cn))
            reader.fail(JsonReader::member(userPath, QStringLiteral("cn")),
                        QStringLiteral("duplicate user \"%1\"").arg(user.cn));
        names.insert(user.cn);
        users_.append(user);
    }

    // The top-level forms get their own duplicate check, separate from every user's forms.
    ssoForms_ = readForms(reader, reader.array(root, QStringLiteral("ssoForms"), QString(), false),
                          QStringLiteral("ssoForms"));

    // The reader is checked once here because it keeps the first problem from all the steps above.
    if (!reader.ok())
        return report(reader.error());
    qCDebug(lcFixture) << "Fixture::load" << users_.size() << "users," << ssoForms_.size()
                       << "forms";
    return true;
}

// Surrounding brackets are stripped, so "password" and "[password]" both give the password member.
// Other names are looked up in the attributes taken from the user's string members, so "[email]"
// finds "email". On a miss it returns false and leaves *value untouched. value must not be null.
bool Fixture::attributeValue(const User &user, const QString &attributeName, QString *value)
{
    QString key = attributeName;
    if (key.startsWith(QLatin1Char('[')) && key.endsWith(QLatin1Char(']')))
        key = key.mid(1, key.size() - 2);
    if (key == QLatin1String("password")) {
        *value = user.password;
        return true;
    }
    const auto it = user.attributes.constFind(key);
    if (it == user.attributes.constEnd())
        return false;
    *value = it.value();
    return true;
}
