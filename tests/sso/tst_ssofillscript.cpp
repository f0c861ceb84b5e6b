// The texts of single sign-on: the fill script written from a definition, the
// timing wrapper, the protected-value markers with the lockbox address, and
// JavaScript string literals for page text.
#include "sso/ssofillscript.h"

#include <QJSEngine>
#include <QtTest>

// Each private slot checks one text that SsoFillScript's static functions produce; a slot ending
// in _data supplies the rows for the slot of the same name without that suffix.
class tst_SsoFillScript : public QObject
{
    Q_OBJECT

private slots:
    void buildsThePiecesInOrder();
    void formWithoutInputsStillClicks();
    void valuesWithQuotesStayOneString();
    void emptyAndHugeFieldsStayOneScript_data();
    void emptyAndHugeFieldsStayOneScript();
    void timing_data();
    void timing();
    void timedBodyEvaluatesToTheBody();
    void protectedValues_data();
    void protectedValues();
    void lockboxUrl();
    void quotedKeepsAnyText_data();
    void quotedKeepsAnyText();
};

namespace {

// Builds a definition with fixed frame, form and button identifiers and two inputs; with the
// default empty modifier and zero time value, the timing checks expect applyTiming to leave the
// body unwrapped.
SsoForm form(const QString &modifier = QString(), int timeValue = 0)
{
    SsoForm f;
    f.setTriggerUrl(QStringLiteral("http://127\\.0\\.0\\.2/plain/login"));
    f.setFrameIdentifier(QStringLiteral("0~login"));
    f.setFormIdentifier(QStringLiteral("loginForm|1"));
    f.setButtonIdentifier(QStringLiteral("Sign in|@@submitbutton@@"));
    f.setScript(QStringLiteral("document.title = 'x';"));
    f.setModifier(modifier);
    f.setTimeValue(timeValue);
    f.setInputs({{QStringLiteral("user"), QStringLiteral("@@cn@@")},
                 {QStringLiteral("password"), QStringLiteral("@@password@@")}});
    return f;
}

} // namespace

void tst_SsoFillScript::buildsThePiecesInOrder()
{
    // The expected order is the two directive lines, then the frame lookup, the form lookup, one
    // __cvSetValue per input, the definition's own script, and last the click. The inputs come out
    // as password before user, the reverse of the order given to setInputs, so build does not keep
    // insertion order.
    QCOMPARE(SsoFillScript::build(form(QStringLiteral("delay"), 3)),
             QStringLiteral("///modifier=delay\n///timeValue=3\n"
                            "var _cvdoc_ = __cvGetNestedFrameDocument( window, \"0~login\" );"
                            "var _cvform_ = __cvGetForm( _cvdoc_, \"loginForm|1\");"
                            "__cvSetValue( _cvdoc_, _cvform_, \"password\", \"@@password@@\" );"
                            "__cvSetValue( _cvdoc_, _cvform_, \"user\", \"@@cn@@\" );"
                            "document.title = 'x';"
                            "__cvClick( _cvdoc_, _cvform_, \"Sign in|@@submitbutton@@\" );"));
}

void tst_SsoFillScript::formWithoutInputsStillClicks()
{
    SsoForm f = form();
    // With no inputs and no script, the frame and form lookups and the click must still be
    // written, and the click must be the last thing in the script.
    f.setInputs({});
    f.setScript(QString());
    const QString script = SsoFillScript::build(f);
    QVERIFY(script.contains(QLatin1String("__cvGetNestedFrameDocument")));
    QVERIFY(script.contains(QLatin1String("__cvGetForm")));
    QVERIFY(!script.contains(QLatin1String("__cvSetValue")));
    QVERIFY(script.endsWith(
        QLatin1String("__cvClick( _cvdoc_, _cvform_, \"Sign in|@@submitbutton@@\" );")));
}

void tst_SsoFillScript::valuesWithQuotesStayOneString()
{
    // A literal value of the definition holding quotes and script must arrive
    // in the page as that text, not as code.
    SsoForm f = form();
    // Both the name and the value hold double quotes, and the value tries to close the string,
    // call alert and reopen a string.
    f.setInputs({{QStringLiteral("u\"ser"), QStringLiteral("\"); alert(1); (\"")}});
    QJSEngine engine;
    // Stubs stand in for the page library; only __cvSetValue records anything, keeping the name
    // and value it receives in the object set.
    engine.evaluate(QStringLiteral("var set = {}; function __cvGetNestedFrameDocument() {}"
                                   "function __cvGetForm() {} function __cvClick() {}"
                                   "function __cvSetValue(d, f, n, v) { set[n] = v; }"
                                   "var window = {}, document = {};"));
    // applyTiming removes the directive lines so the engine can evaluate the script, and the
    // appended JSON.stringify reports exactly what __cvSetValue received.
    const QJSValue result = engine.evaluate(SsoFillScript::applyTiming(SsoFillScript::build(f)) +
                                            QStringLiteral("; JSON.stringify(set)"));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    // The JSON form of set must be one key, u"ser, mapped to the whole attack text. If the quotes
    // had broken out of the literal, either alert would have run or the parse would have failed.
    QCOMPARE(result.toString(), QStringLiteral("{\"u\\\"ser\":\"\\\"); alert(1); (\\\"\"}"));
}

void tst_SsoFillScript::emptyAndHugeFieldsStayOneScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    // 1 << 20 gives a field of 1048576 'x' characters.
    QTest::newRow("huge") << QString(1 << 20, QLatin1Char('x'));
    QTest::newRow("line feeds and directives inside")
        << QStringLiteral("a\n///modifier=loop\n///timeValue=1\nb");
}

void tst_SsoFillScript::emptyAndHugeFieldsStayOneScript()
{
    // Whatever the definition's fields hold, the written script parses, the
    // fields arrive as they are, and no directive comes out of a field.
    QFETCH(QString, text);
    SsoForm f;
    f.setTriggerUrl(QStringLiteral("x"));
    f.setFrameIdentifier(text);
    f.setFormIdentifier(text);
    f.setButtonIdentifier(text);
    f.setInputs({{QStringLiteral("field"), text}});
    const QString script = SsoFillScript::applyTiming(SsoFillScript::build(f));
    QVERIFY(!script.startsWith(QLatin1String("setInterval")));
    QJSEngine engine;
    // Each stub pushes the one field it is given: the frame identifier, the form identifier, the
    // button identifier and the input value, so a correct run leaves four entries.
    engine.evaluate(
        QStringLiteral("var seen = []; function __cvGetNestedFrameDocument(w, f) { seen.push(f); }"
                       "function __cvGetForm(d, f) { seen.push(f); }"
                       "function __cvClick(d, f, b) { seen.push(b); }"
                       "function __cvSetValue(d, f, n, v) { seen.push(v); }"
                       "var window = {};"));
    // The check compares each recorded string with the same text written through quoted(). The
    // expression yields 4 when all four match and false otherwise, which toInt turns into 0.
    const QJSValue result = engine.evaluate(
        script + QStringLiteral("; seen.every(function (s) { return s === %1; }) && seen.length")
                     .arg(SsoFillScript::quoted(text)));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.toInt(), 4);
}

void tst_SsoFillScript::timing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    const QString body = QStringLiteral("a(\"x\");");
    QTest::newRow("no directives runs at once") << body << body;
    // With delay 3, the body becomes a double-quoted string argument of setTimeout with its inner
    // quotes escaped, and 3 seconds become 3000 ms.
    QTest::newRow("delay 3 seconds, quotes escaped")
        << QStringLiteral("///modifier=delay\n///timeValue=3\n") + body
        << QStringLiteral("setTimeout(\"a(\\\"x\\\");\", 3000);");
    QTest::newRow("loop 2 seconds") << QStringLiteral("///modifier=loop\n///timeValue=2\n") + body
                                    << QStringLiteral("setInterval(\"a(\\\"x\\\");\", 2000);");
    // A loop with time value 0 gives the bare body, so a timer is only written for a positive time
    // value.
    QTest::newRow("loop with 0 runs once at once")
        << QStringLiteral("///modifier=loop\n///timeValue=0\n") + body << body;
    // An unknown modifier, a time value that is not a number, or a directive without '=' all leave
    // the body unwrapped.
    QTest::newRow("unknown modifier ignored")
        << QStringLiteral("///modifier=later\n///timeValue=5\n") + body << body;
    QTest::newRow("time value not a number")
        << QStringLiteral("///modifier=delay\n///timeValue=abc\n") + body << body;
    QTest::newRow("directive without value")
        << QStringLiteral("///modifier\n///timeValue=4\n") + body << body;
    // An empty modifier removes both directive lines but keeps the line feed between the remaining
    // statements.
    QTest::newRow("lines after the first keep their line feeds")
        << QStringLiteral("///modifier=\n///timeValue=0\na();\nb();")
        << QStringLiteral("a();\nb();");
    // In v("p\"w"); both the backslash and the quote are escaped inside the timer string, so \"
    // becomes \\\" and the evaluated string gives back the original body.
    QTest::newRow("backslash of an escaped value is kept")
        << QStringLiteral("///modifier=delay\n///timeValue=1\nv(\"p\\\"w\");")
        << QStringLiteral("setTimeout(\"v(\\\"p\\\\\\\"w\\\");\", 1000);");
}

void tst_SsoFillScript::timing()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(SsoFillScript::applyTiming(script), expected);
}

void tst_SsoFillScript::timedBodyEvaluatesToTheBody()
{
    // What the timer later evaluates is exactly the body, whatever it holds.
    const QString body = QStringLiteral("v(\"p\\\"w\", 'q');\nw(\"</script>\\\\\");");
    const QString timed =
        SsoFillScript::applyTiming(QStringLiteral("///modifier=delay\n///timeValue=1\n") + body);
    QJSEngine engine;
    // The setTimeout stub records the string and the delay, so the result must be the body
    // exactly, followed by "@1000".
    const QJSValue value = engine.evaluate(
        QStringLiteral("var got; function setTimeout(s, ms) { got = s + '@' + ms; }") + timed +
        QStringLiteral("; got"));
    QCOMPARE(value.toString(), body + QStringLiteral("@1000"));
}

void tst_SsoFillScript::protectedValues_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("tokens");
    // @@cn@@ is not an @@enc: marker, so no tokens are reported.
    QTest::newRow("none") << QStringLiteral("a(\"@@cn@@\")") << QStringList();
    // Tokens come back in the order they appear in the script, not sorted.
    QTest::newRow("two in order") << QStringLiteral("x(\"@@enc:second@@\"); y(\"@@enc:first@@\");")
                                  << QStringList{QStringLiteral("second"), QStringLiteral("first")};
    // A marker with no closing @@ takes everything up to the end of the text as its token.
    QTest::newRow("marker without end takes the rest")
        << QStringLiteral("@@enc:tail") << QStringList{QStringLiteral("tail")};
    // A marker with nothing between @@enc: and @@ gives no entry at all.
    QTest::newRow("empty token is no token") << QStringLiteral("@@enc:@@") << QStringList();
}

void tst_SsoFillScript::protectedValues()
{
    QFETCH(QString, script);
    QFETCH(QStringList, tokens);
    QCOMPARE(SsoFillScript::protectedValues(script), tokens);
}

void tst_SsoFillScript::lockboxUrl()
{
    // The base URL's path /corvane/ does not appear in the result, because the lockbox path is set
    // from the host root. Tokens become index1, index2 and so on, counted from 1, and the redirect
    // is percent-encoded in full, down to its ? and &, as is the & inside a token.
    const QUrl url =
        SsoFillScript::lockboxUrl(QUrl(QStringLiteral("http://127.0.0.1:18080/corvane/")),
                                  {QStringLiteral("a&b"), QStringLiteral("two")},
                                  QUrl(QStringLiteral("http://127.0.0.2:9/plain/login?x=1&y=2")));
    QCOMPARE(
        url.toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:18080/apps/selfService/lockbox.jsp?index1=a%26b&index2=two"
                       "&redirect=http%3A%2F%2F127.0.0.2%3A9%2Fplain%2Flogin%3Fx%3D1%26y%3D2"));
}

void tst_SsoFillScript::quotedKeepsAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("abc");
    QTest::newRow("quotes and script") << QStringLiteral("'); alert(\"x\"); ('");
    QTest::newRow("backslashes and line ends") << QStringLiteral("a\\'b\n\r\\");
    QTest::newRow("script end tag") << QStringLiteral("</script><script>alert(1)</script>");
    QTest::newRow("line separators") << QString(QChar(0x2028)) + QChar(0x2029) + QChar(1);
}

void tst_SsoFillScript::quotedKeepsAnyText()
{
    QFETCH(QString, text);
    QJSEngine engine;
    // Evaluating the literal must give back the text unchanged, both with the default double quote
    // and with a single quote.
    QCOMPARE(engine.evaluate(SsoFillScript::quoted(text)).toString(), text);
    QCOMPARE(engine.evaluate(SsoFillScript::quoted(text, QLatin1Char('\''))).toString(), text);
    // The default-quoted form must never contain "</", so it cannot end a script element when it
    // is embedded in HTML.
    QVERIFY(!SsoFillScript::quoted(text).contains(QLatin1String("</")));
}

// Runs the tests without a GUI application object, since nothing here needs a window.
QTEST_GUILESS_MAIN(tst_SsoFillScript)
#include "tst_ssofillscript.moc"
