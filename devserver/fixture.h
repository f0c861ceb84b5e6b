#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The users, menus, single-sign-on forms and stores the server answers with, read
// once at start from a JSON file. Unknown keys are ignored; optional keys get the
// defaults noted below. After load() the object is only read, so the request
// threads share it without locking.
class Fixture
{
public:
    struct LoginAttribute
    {
        QString name;
        bool secret = false; // "authorization" (a password) rather than "identification"
    };

    struct MenuItem
    {
        bool folder = false;
        QString name;
        QString url;   // links only
        QString image; // links only, may be empty
        bool forceBrowserWindow = false;
        QList<MenuItem> items; // folders only
    };

    struct FormInput
    {
        QString name;
        QString type;
        QString value;
    };

    struct SsoForm
    {
        QString cn;
        QString triggerUrl;
        QString loginUrl;
        QString mobileLoginUrl;
        QString startupUrl;
        QString frameIdentifier;
        QString formIdentifier;
        QString buttonIdentifier;
        bool loginLaunch = false;
        QString version;
        int timeValue = 0;
        QString modifier;
        QString script;
        QList<FormInput> inputs;
    };

    struct Store
    {
        QString id;
        QString name;
        QString folder; // absolute; a relative path in the file is taken from the fixture's folder
    };

    struct User
    {
        QString cn;
        QString password;
        QString displayName; // default: cn
        QString email;
        bool emailVerified = true;
        bool needsCompletion = false;
        bool restricted = false;
        bool canManageForms = false;
        QString finalPage; // page that completes a sign-in; default "/completeProfile.jsp"
        // Every text member of the user object, so login attributes other than
        // "cn" and "[password]" can be matched against members of the same name.
        QMap<QString, QString> attributes;
        QMap<QString, QString> variables;
        QMap<QString, QMap<QString, QString>> ssoVariables; // by form cn ("ssoID")
        // Variables the server hands out only after the lockbox page released
        // them for the session; until then they stand as "@@enc:NAME@@".
        QMap<QString, QString> protectedVariables;
        QList<MenuItem> menu;
        QList<Store> stores;
        QList<SsoForm> ssoForms; // the user's own forms
    };

    // Reads and checks the file. On failure returns false and sets error to one
    // line naming the file and the offending member.
    bool load(const QString &path, QString *error);

    QString sessionCookieName() const { return sessionCookieName_; }
    int sessionTimeoutSeconds() const { return sessionTimeoutSeconds_; }
    const QList<LoginAttribute> &loginAttributes() const { return loginAttributes_; }
    const QList<User> &users() const { return users_; }
    const QList<SsoForm> &ssoForms() const { return ssoForms_; }

    // The value a user has for a login attribute: "[password]" is the password,
    // any other name (brackets stripped) the user's text member of that name.
    // False when the user has no such member.
    static bool attributeValue(const User &user, const QString &attributeName, QString *value);

private:
    QString sessionCookieName_;
    int sessionTimeoutSeconds_ = 1800;
    QList<LoginAttribute> loginAttributes_;
    QList<User> users_;
    QList<SsoForm> ssoForms_;
};
