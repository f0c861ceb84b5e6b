#pragma once

#include "accounts/ssoform.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The texts of single sign-on: the fill script written from a form definition,
// the timing wrapper that runs it at once, after a delay or repeatedly, the
// protected values that send a view through the server's lockbox page, and
// JavaScript string literals for text that goes into scripts.
class SsoFillScript
{
public:
    // The two directive lines and the statements that select the frame and the
    // form, set every input, run the definition's script and press the button.
    static QString build(const SsoForm &form);

    // The script to run for a substituted fill script: the directives taken
    // out, the body wrapped in setTimeout or setInterval for the modifiers
    // "delay" and "loop" with a time value above 0.
    static QString applyTiming(const QString &script);

    // The tokens of the "@@enc:" markers in the script, in order.
    static QStringList protectedValues(const QString &script);

    // The server's lockbox page that releases the tokens and sends the browser
    // back to redirect.
    static QUrl lockboxUrl(const QUrl &server, const QStringList &tokens, const QUrl &redirect);

    // text as a JavaScript string literal between quote (' or "): whatever the
    // text holds, it stays one string.
    static QString quoted(const QString &text, QChar quote = QLatin1Char('"'));

    // Whether page is on the same scheme, host and port as url.
    static bool sameOrigin(const QUrl &page, const QUrl &url);

    static const char LockboxPath[];
};
