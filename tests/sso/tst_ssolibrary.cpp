// The single sign-on page library in the real engine: each row serves a small
// page over http, runs the library in it as the form filler does, then one
// expression whose text shows what the library found, set or clicked.
#include "../browser/browserfixture.h"

#include "sso/ssofillscript.h"

#include <QWebEngineProfile>

using namespace BrowserTest;

namespace {

// Reads the page library from the Qt resources and returns an empty string if it cannot be opened;
// initTestCase then fails on that empty string.
QString library()
{
    QFile file(QStringLiteral(":/javascripts/sso_library"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Buttons and inputs that say they were clicked instead of doing anything.
const char Clicked[] = "onclick=\"window.__clicked = this.id; return false;\"";

// Escapes text so it can sit inside a double-quoted srcdoc attribute. The & must be replaced
// before the ", otherwise the & of each new &quot; would be escaped again; nesting one call inside
// another gives a frame within a frame.
QByteArray frame(const QByteArray &html)
{
    QByteArray escaped = html;
    escaped.replace('&', "&amp;").replace('"', "&quot;");
    return escaped;
}

} // namespace

// Loads a fresh page from the local server for each contract row, then runs the page library and
// one expression in it, and compares the text that comes out.
class tst_SsoLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contract_data();
    void contract();
    void headerNamesTheVersion();

private:
    // The server answers each row on its own path, the page is shared by all rows, and rows_
    // counts rows so that each path is new.
    RawServer server_;
    std::unique_ptr<QWebEnginePage> page_;
    int rows_ = 0;
};

void tst_SsoLibrary::initTestCase()
{
    QVERIFY(!library().isEmpty());
    QVERIFY(server_.listen());
    page_.reset(new QWebEnginePage(QWebEngineProfile::defaultProfile()));
}

void tst_SsoLibrary::headerNamesTheVersion()
{
    // Both resources must carry their version at the end of their first line.
    QVERIFY(library().section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1String("Version 1.0.6")));
    QFile builder(QStringLiteral(":/javascripts/sso_builder"));
    QVERIFY(builder.open(QIODevice::ReadOnly));
    QVERIFY(builder.readLine().trimmed().endsWith("Version 1.0.5.8"));
}

void tst_SsoLibrary::contract_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    const QByteArray inner = "<p id=\"t\">inner</p>";
    const QByteArray deep = "<p id=\"t\">deep</p>";
    // The identifier '0' selects the first frame of the window by index.
    QTest::newRow("frame by index")
        << "<iframe srcdoc=\"" + frame(inner) + "\"></iframe>"
        << "__cvGetNestedFrameDocument(window, '0').getElementById('t').textContent"
        << "inner";
    // A '~' separates path parts: 0 picks the outer frame by index, then login is looked up as a
    // property of that frame's window.
    QTest::newRow("frame path 0~login: index, then property")
        << "<iframe srcdoc=\"" +
               frame("<iframe name=\"login\" srcdoc=\"" + frame(deep) + "\"></iframe>") +
               "\"></iframe>"
        << "__cvGetNestedFrameDocument(window, '0~login').getElementById('t').textContent"
        << "deep";
    QTest::newRow("frame path: index, then element id")
        << "<iframe srcdoc=\"" +
               frame("<iframe id=\"inner\" srcdoc=\"" + frame(deep) + "\"></iframe>") +
               "\"></iframe>"
        << "__cvGetNestedFrameDocument(window, '0~inner').getElementById('t').textContent"
        << "deep";
    QTest::newRow("frame by property of the window")
        << "<iframe name=\"main\" srcdoc=\"" + frame(inner) + "\"></iframe>"
        << "__cvGetNestedFrameDocument(window, 'main').getElementById('t').textContent"
        << "inner";
    // window['login-frame'] is set to null, so a lookup through a window property would fail; the
    // part containing '-' has to be resolved by element id.
    QTest::newRow("frame part with '-' is only an id")
        << "<script>window['login-frame'] = null;</script><iframe id=\"login-frame\" srcdoc=\"" +
               frame(inner) + "\"></iframe>"
        << "__cvGetNestedFrameDocument(window, 'login-frame').getElementById('t').textContent"
        << "inner";
    // Looking up '2~x' on a page with no frames stops at the first part: it alerts with only "2"
    // and returns null.
    QTest::newRow("missing frame alerts and gives null")
        << QByteArray("<p>no frames</p>")
        << "String(__cvGetNestedFrameDocument(window, '2~x')) + '|' + __alerts.join(',')"
        << "null|SSO failed - unabled to locate frame with identifier: 2";
    // An empty path gives back the page's own document.
    QTest::newRow("empty frame path is the page's document")
        << QByteArray("<p>x</p>") << "String(__cvGetNestedFrameDocument(window, '') === document)"
        << "true";

    // The paragraph with id 7 shows that a numeric identifier is taken as a form index and is
    // never used as an id.
    const QByteArray forms =
        "<form id=\"f0\" name=\"first\"></form><form id=\"f1\" name=\"second\">"
        "</form><form id=\"f2\"></form><p id=\"7\">seven</p>";
    // The identifier '|x' has an empty first alternative, and that alone selects the first form,
    // f0.
    QTest::newRow("empty form identifier is the first form")
        << forms << "__cvGetForm(document, '|x').id"
        << "f0";
    QTest::newRow("form by index") << forms << "__cvGetForm(document, '2').id"
                                   << "f2";
    // Index 7 is past the three forms, which gives undefined rather than falling back to the
    // element with id 7.
    QTest::newRow("form index beyond the forms finds nothing, not the id")
        << forms << "String(__cvGetForm(document, '7'))"
        << "undefined";
    QTest::newRow("form by name") << forms << "__cvGetForm(document, 'second').id"
                                  << "f1";
    QTest::newRow("form by id") << forms << "__cvGetForm(document, 'f2').id"
                                << "f2";
    // Alternatives are separated by '|' and tried from left to right: nope fails, f2 is found, and
    // first is never tried.
    QTest::newRow("form alternatives: the first found wins")
        << forms << "__cvGetForm(document, 'nope|f2|first').id"
        << "f2";
    // With no identifier at all the result is null, not the undefined of an index that is out of
    // range.
    QTest::newRow("missing form identifier") << forms << "String(__cvGetForm(document))"
                                             << "null";

    // The input outside the form comes first, so counting every input of the document gives
    // outside=0, user=1, pw=2, checkbox=3 and the image input=4.
    const QByteArray fields =
        "<input id=\"outside\"><form id=\"f\"><input name=\"user\"><input name=\"pw\" "
        "type=\"password\"><input type=\"checkbox\" name=\"remember\"><input type=\"image\" "
        "name=\"go\"></form>";
    // i--2 counts inputs across the whole document, not just the form, so it sets pw, the third
    // input.
    QTest::newRow("field i--2 is the third input of the document")
        << fields
        << "__cvSetValue(document, document.forms[0], 'i--2', 'x');"
           "document.getElementsByTagName('input')[2].value"
        << "x";
    QTest::newRow("field by name in the form")
        << fields
        << "__cvSetValue(document, document.forms[0], 'user', 'alice');"
           "document.forms[0].user.value"
        << "alice";
    QTest::newRow("field by id outside the form")
        << fields
        << "__cvSetValue(document, document.forms[0], 'outside', 'o');"
           "document.getElementById('outside').value"
        << "o";
    // A name starting with __var: stores the value as a script variable that __cvSubVar reads
    // back; an unknown name or no name gives an empty string.
    QTest::newRow("__var stores a script variable")
        << fields
        << "__cvSetValue(document, null, '__var:token', 't1');"
           "__cvSubVar('token') + '|' + __cvSubVar('other') + '|' + __cvSubVar()"
        << "t1||";
    // yes, true, checked and on tick the box, but 'True' does not, so the words are matched with
    // case sensitivity.
    QTest::newRow("checkbox words")
        << fields
        << "var r = []; ['yes', 'true', 'checked', 'on', 'True', 'no'].forEach(function (w) {"
           "  __cvSetValue(document, document.forms[0], 'remember', w);"
           "  r.push(document.forms[0].remember.checked); }); r.join(',')"
        << "true,true,true,true,false,false";
    // A form's elements collection leaves out inputs of type image, so finding 'go' by name
    // requires a search outside that collection.
    QTest::newRow("image input found by name though elements omit it")
        << fields << "__cvGetElement(document, document.forms[0], 'go').type"
        << "image";
    QTest::newRow("anchor a--1") << QByteArray("<a id=\"a0\"></a><a id=\"a1\"></a>")
                                 << "__cvGetElement(document, null, 'a--1').id"
                                 << "a1";

    // Layout: a text input with value Sign in, a submit input, three buttons that differ in value,
    // alt and title, an image input inside the form, and a second image input outside it.
    const QByteArray buttons =
        "<form id=\"f\"><input id=\"text\" value=\"Sign in\" " + QByteArray(Clicked) +
        "><input id=\"submit1\" type=\"submit\" value=\"Go\" " + Clicked +
        "><button id=\"b-value\" value=\"Enter\" " + Clicked +
        ">E</button><button id=\"b-alt\" "
        "alt=\"Alt text\" " +
        Clicked + ">A</button><button id=\"b-title\" title=\"Title text\" " + Clicked +
        ">T</button><input id=\"img0\" type=\"image\" alt=\"Log in\" " + Clicked +
        "></form><input id=\"img1\" type=\"image\" title=\"Titled\" " + Clicked + ">";
    // The template clears __clicked, clicks with the given identifier, and yields the id that the
    // onclick handler recorded.
    const QString click =
        QStringLiteral("__clicked = ''; __cvClick(document, document.forms[0], '%1'); __clicked");
    // Text before |@@submitbutton@@ is matched against input values, which picks the text input
    // with value Sign in.
    QTest::newRow("visible text before @@submitbutton@@: the input with that value")
        << buttons << click.arg(QStringLiteral("Sign in|@@submitbutton@@")) << "text";
    QTest::newRow("unknown text falls back to the submit button")
        << buttons << click.arg(QStringLiteral("Nothing|@@submitbutton@@")) << "submit1";
    QTest::newRow("@@submitimage@@")
        << buttons << click.arg(QStringLiteral("@@submitimage@@")) << "img0";
    // submitimage-1 counts the image inputs of the whole page, so index 1 is img1, outside the
    // form.
    QTest::newRow("submitimage-1 counts the page's image inputs")
        << buttons << click.arg(QStringLiteral("submitimage-1")) << "img1";
    QTest::newRow("image by alt") << buttons << click.arg(QStringLiteral("Log in")) << "img0";
    QTest::newRow("image without alt by title")
        << buttons << click.arg(QStringLiteral("Titled")) << "img1";
    // Buttons are matched by value first, then by alt if there is no value, then by title if there
    // is neither.
    QTest::newRow("button by value") << buttons << click.arg(QStringLiteral("Enter")) << "b-value";
    QTest::newRow("button without value by alt")
        << buttons << click.arg(QStringLiteral("Alt text")) << "b-alt";
    QTest::newRow("button without value and alt by title")
        << buttons << click.arg(QStringLiteral("Title text")) << "b-title";
    QTest::newRow("element by id") << buttons << click.arg(QStringLiteral("b-alt")) << "b-alt";
    // When no alternative matches, nothing is clicked and __clicked stays empty.
    QTest::newRow("nothing matches clicks nothing")
        << buttons << click.arg(QStringLiteral("zzz|yyy")) << "";
    QTest::newRow("@@submitform@@ submits the form")
        << buttons
        << "document.forms[0].submit = function () { __clicked = 'form'; };" +
               click.arg(QStringLiteral("@@submitform@@"))
        << "form";
    // The library removes the disabled flag before clicking, so the click goes through and
    // disabled reads false afterwards.
    QTest::newRow("a disabled button is enabled and clicked")
        << "<form><button id=\"d\" disabled " + QByteArray(Clicked) +
               " value=\"Go\">Go</button></form>"
        << click.arg(QStringLiteral("Go")) + " + '|' + document.getElementById('d').disabled"
        << "d|false";
    // With no onclick handler, the click submits the form, and its onsubmit handler records
    // 'submitted'.
    QTest::newRow("a button without onclick is clicked")
        << QByteArray("<form onsubmit=\"window.__clicked = 'submitted'; return false;\"><button "
                      "type=\"submit\" id=\"s\">Go</button></form>")
        << click.arg(QStringLiteral("@@submitbutton@@")) << "submitted";

    QTest::newRow("cookies: create, exists, delete")
        << QByteArray("<p>c</p>")
        << "__cvCreateCookie('cvtest', 'v1', 1); var a = __cvCookieExists('cvtest');"
           "__cvDeleteCookie('cvtest'); a + '|' + __cvCookieExists('cvtest')"
        << "true|false";
    // A second __cvAddIFrame with the same name returns the frame that already exists. The frame
    // is expected at 300 by 300 with frameborder yes, and the new form is appended to the body
    // with the frame name as its target.
    QTest::newRow("page building: frame once, form with target, hidden input")
        << QByteArray("<p>b</p>")
        << "var f1 = __cvAddIFrame(document, 'pf', ''); var f2 = __cvAddIFrame(document, 'pf', "
           "'about:blank');"
           "var form = __cvAddForm(document, 'post', '/x', 'pf');"
           "var h = __cvAddHidden(document, form, 'k', 'v');"
           "[f1 === f2, f1.name, f1.getAttribute('height'), f1.getAttribute('width'),"
           " f1.getAttribute('frameborder'), form.method, form.getAttribute('target'),"
           " h.type, h.name, h.value, form.parentNode === document.body].join(',')"
        << "true,pf,300,300,yes,post,pf,hidden,k,v,true";
    QTest::newRow("ping alerts") << QByteArray("<p>p</p>") << "__cvPing(); __alerts.join(',')"
                                 << "cvSSO Library - ping successful";
}

void tst_SsoLibrary::contract()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, script);
    QFETCH(QString, expected);

    // A new path for each row makes setUrl load a fresh page, so loadFinished is emitted every
    // time.
    const QByteArray path = "/row" + QByteArray::number(++rows_);
    server_.answer(path, "text/html", "<!DOCTYPE html><html><body>" + html + "</body></html>");
    QSignalSpy loaded(page_.get(), &QWebEnginePage::loadFinished);
    page_->setUrl(server_.url(QString::fromLatin1(path)));
    QVERIFY(loaded.wait(Timeout));

    QVariant result;
    bool done = false;
    // The library is run first, then alert is replaced with a recorder and __clicked is reset. The
    // row's expression is passed to eval as a literal made by quoted(), so its quotes survive
    // intact, and String() turns any result into text.
    page_->runJavaScript(library() +
                             QStringLiteral(";window.__alerts = []; window.alert = function (m) { "
                                            "__alerts.push(String(m)); }; window.__clicked = '';") +
                             QStringLiteral("String((function () { return eval(%1); })())")
                                 .arg(SsoFillScript::quoted(script)),
                         [&](const QVariant &value) {
                             result = value;
                             done = true;
                         });
    // runJavaScript reports its result asynchronously, so the test waits until the callback sets
    // done.
    QVERIFY(waitFor([&] { return done; }));
    QCOMPARE(result.toString(), expected);
}

// Entry point macro from the browser fixture.
ORVIX_BROWSER_TEST_MAIN(tst_SsoLibrary)
#include "tst_ssolibrary.moc"
