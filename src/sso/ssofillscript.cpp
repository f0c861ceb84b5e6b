/*
 * Turns a form definition into fill-script text and prepares such text for running in a page.
 * build writes two "///" directive lines ahead of the statements; after the server substitutes
 * variables, applyTiming strips those lines and wraps the rest in a timer when they ask for one.
 * protectedValues and lockboxUrl collect the "@@enc:" tokens and put them into the query of the
 * lockbox page. Every value placed in script text goes through quoted, and sameOrigin compares
 * scheme, host and port.
 */
#include "sso/ssofillscript.h"

#include <QRegularExpression>
#include <QUrlQuery>

// Fixed path on the account's server; lockboxUrl keeps only the server's scheme, host and port and
// puts this path after them.
const char SsoFillScript::LockboxPath[] = "/apps/selfService/lockbox.jsp";

namespace {

// Any line starting with these three characters is a directive: applyTiming consumes it and never
// copies it into the body.
const char DirectiveMark[] = "///";
// Only its length is used here, to step the search past a found marker.
const char ProtectedMarker[] = "@@enc:";

} // namespace

// The directives come first so that applyTiming can find them after the server has substituted
// variables into the rest of the script.
QString SsoFillScript::build(const SsoForm &form)
{
    QString script;
    script += QStringLiteral("///modifier=") + form.modifier() + QLatin1Char('\n');
    script +=
        QStringLiteral("///timeValue=") + QString::number(form.timeValue()) + QLatin1Char('\n');
    script += QStringLiteral("var _cvdoc_ = __cvGetNestedFrameDocument( window, %1 );")
                  .arg(quoted(form.frameIdentifier()));
    script += QStringLiteral("var _cvform_ = __cvGetForm( _cvdoc_, %1);")
                  .arg(quoted(form.formIdentifier()));
    // QMap iterates in key order, so the inputs are set in key order, not in the order the
    // definition lists them.
    const QMap<QString, QString> inputs = form.inputs();
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        // The server fills its variables ("@@password@@") into the quoted value
        // escaped for a JavaScript string; what the definition itself holds is
        // escaped here, so a quote in it cannot end the string.
        script += QStringLiteral("__cvSetValue( _cvdoc_, _cvform_, %1, %2 );")
                      .arg(quoted(it.key()), quoted(it.value()));
    }
    script += form.script();
    script +=
        QStringLiteral("__cvClick( _cvdoc_, _cvform_, %1 );").arg(quoted(form.buttonIdentifier()));
    return script;
}

// Example: "///modifier=delay\n///timeValue=2\nfoo();" gives setTimeout("foo();", 2000); a "loop"
// modifier gives setInterval with the same arguments.
QString SsoFillScript::applyTiming(const QString &script)
{
    QString modifier;
    int timeValue = 0;
    QString body;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(DirectiveMark))) {
            // Only the text between the first and second "=" is taken as the value; unknown
            // directive names are dropped.
            const QStringList parts = line.mid(3).split(QLatin1Char('='));
            if (parts.value(0) == QLatin1String("modifier") && parts.size() > 1)
                modifier = parts.at(1);
            else if (parts.value(0) == QLatin1String("timeValue") && parts.size() > 1)
                timeValue = parts.at(1).toInt();
            continue;
        }
        if (!body.isEmpty())
            body += QLatin1Char('\n');
        body += line;
    }
    // A missing or unknown modifier, or a time value of 0 or less, returns the bare body, which
    // then runs at once.
    if (modifier.isEmpty() || timeValue <= 0 ||
        (modifier != QLatin1String("delay") && modifier != QLatin1String("loop")))
        return body;
    // The body becomes a string the timer evaluates later: every character that
    // would end or bend that string is escaped, backslashes included, so a
    // value holding an escaped quote stays one value.
    QString text = quoted(body);
    // Removes the surrounding quotes that quoted added, because the format string supplies its
    // own.
    text = text.mid(1, text.size() - 2);
    const QString format = modifier == QLatin1String("delay")
                               ? QStringLiteral("setTimeout(\"%1\", %2);")
                               : QStringLiteral("setInterval(\"%1\", %2);");
    // The time value is in seconds; it is widened to 64 bits before the multiplication by 1000, so
    // a large value cannot overflow int.
    return format.arg(text).arg(qint64(timeValue) * 1000);
}

QStringList SsoFillScript::protectedValues(const QString &script)
{
    // Each capture runs from just after "@@enc:" up to the next "@" character, so "x@@enc:abc@@y"
    // yields "abc".
    static const QRegularExpression marker(QStringLiteral("@@enc:([^@@]+)"));
    QStringList tokens;
    int from = 0;
    while (true) {
        const QRegularExpressionMatch match = marker.match(script, from);
        if (!match.hasMatch())
            break;
        tokens.append(match.captured(1));
        // The next search starts just after this marker's six characters, so a token is never
        // found a second time.
        from = match.capturedStart() + int(sizeof(ProtectedMarker) - 1);
    }
    return tokens;
}

QUrl SsoFillScript::lockboxUrl(const QUrl &server, const QStringList &tokens, const QUrl &redirect)
{
    QUrl url = server.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setPath(QLatin1String(LockboxPath));
    QUrlQuery query;
    // The tokens are numbered from 1, in script order: index1, index2, and so on.
    for (int i = 0; i < tokens.size(); ++i)
        query.addQueryItem(QStringLiteral("index%1").arg(i + 1),
                           QString::fromLatin1(QUrl::toPercentEncoding(tokens.at(i))));
    query.addQueryItem(QStringLiteral("redirect"),
                       QString::fromLatin1(QUrl::toPercentEncoding(redirect.toString())));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QString SsoFillScript::quoted(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == quote || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == '<' || u == '>' || u == '"' ||
                   u == '\'') {
            // Other quotes and angle brackets too: a literal that ends up inside an
            // HTML script element cannot close it.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

bool SsoFillScript::sameOrigin(const QUrl &page, const QUrl &url)
{
    return page.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0 &&
           page.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
           page.port(page.scheme() == QLatin1String("https") ? 443 : 80) ==
               url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}
