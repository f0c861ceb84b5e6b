/*
 * Builds the name-to-value map for one user and sign-on form, then puts those values into script
 * text in place of references. forUser adds values in layers, so a later insert of the same name
 * replaces an earlier one. substitute scans the text once with a regular expression and passes
 * every value it inserts through escapedForScript, which makes it fit inside a quoted JavaScript
 * string. A caller normally passes the map from forUser straight to substitute.
 */
#include "scriptvariables.h"

#include <QRegularExpression>

QMap<QString, QString> ScriptVariables::forUser(const Fixture::User &user, const QString &ssoId,
                                                const QSet<QString> &released)
{
    QMap<QString, QString> variables;
    variables.insert(QStringLiteral("cn"), user.cn);
    variables.insert(QStringLiteral("password"), user.password);
    variables.insert(QStringLiteral("displayName"), user.displayName);
    variables.insert(QStringLiteral("email"), user.email);
    for (auto it = user.variables.begin(); it != user.variables.end(); ++it)
        variables.insert(it.key(), it.value());
    // value() of an ssoId the user has no entry for yields an empty map, so that form adds
    // nothing.
    const QMap<QString, QString> formVariables = user.ssoVariables.value(ssoId);
    for (auto it = formVariables.begin(); it != formVariables.end(); ++it)
        variables.insert(it.key(), it.value());
    // Protected variables are inserted last, so they replace a plain or form variable of the same
    // name. The marker for an unreleased one holds a colon, which the reference pattern does not
    // accept, so substitute leaves the marker as it is.
    for (auto it = user.protectedVariables.begin(); it != user.protectedVariables.end(); ++it)
        variables.insert(it.key(),
                         released.contains(it.key())
                             ? it.value()
                             : QStringLiteral("@@enc:") + it.key() + QStringLiteral("@@"));
    return variables;
}

QString ScriptVariables::substitute(const QString &text, const QMap<QString, QString> &variables)
{
    static const QRegularExpression reference(
        QStringLiteral("@@([A-Za-z0-9_.\\-\\[\\]]+)@@|%([A-Za-z0-9_.\\-\\[\\]]+)%"));
    // One pass over the text: values that happen to contain a reference are not
    // expanded again. After an unknown name the search goes on from the next
    // character, since its closing mark may open a known reference ("5%x%cn%").
    QString result;
    int position = 0;
    int searchFrom = 0;
    while (true) {
        const QRegularExpressionMatch match = reference.match(text, searchFrom);
        if (!match.hasMatch())
            break;
        // Group 1 is the @@name@@ form and group 2 the %name% form. Each needs at least one
        // character, so exactly one of them is non-empty.
        const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        const auto variable = variables.constFind(name);
        if (variable == variables.constEnd()) {
            // In "5%x%cn%" with only cn known, "%x%" matches at index 1. Searching again from
            // index 2 finds "%cn%" at index 3.
            searchFrom = match.capturedStart() + 1;
            continue;
        }
        // Copies the text between the previous replacement and this match unchanged, including any
        // unknown references that were skipped.
        result += text.midRef(position, match.capturedStart() - position);
        result += escapedForScript(variable.value());
        position = match.capturedEnd();
        // Searching goes on after the inserted value, so a reference inside a value is never
        // expanded.
        searchFrom = position;
    }
    result += text.midRef(position);
    return result;
}

QString ScriptVariables::escapedForScript(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        // U+2028 and U+2029 end a line inside older JavaScript string literals, so they are
        // escaped like \n and \r.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}
