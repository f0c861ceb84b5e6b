#pragma once

#include "fixture.h"

#include <QMap>
#include <QSet>
#include <QString>

// Fills a user's values into the sign-on scripts the agent sends: "@@name@@" and
// "%name%" for a known name become its value; unknown names (and the agent's own
// "@@enc:" markers) stay as they are. The scripts put values between quotes of a
// JavaScript string, so values are escaped for that: a password holding a quote
// stays a password instead of becoming code in the page.
class ScriptVariables
{
public:
    // cn, password, displayName and email, then the user's variables, then the
    // user's variables for that form; a later one of the same name wins.
    // Protected variables count with their value once released, and as their
    // "@@enc:NAME@@" marker before.
    static QMap<QString, QString> forUser(const Fixture::User &user, const QString &ssoId,
                                          const QSet<QString> &released = QSet<QString>());

    static QString substitute(const QString &text, const QMap<QString, QString> &variables);

    static QString escapedForScript(const QString &value);
};
