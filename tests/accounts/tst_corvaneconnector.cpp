/*
 * Tests the connector's static XML answer parsers, its percent-encoding and Accept-Language
 * helpers, the requests it builds, and the SsoForm value type, all without a server. Parsers get
 * either a raw byte array or a FakeReply that serves a fixed body once. Each row checks the return
 * value and also whether each output argument is reset, merged or left as it was. Request tests
 * give the connector a CapturingManager, which records the request, its body and its device, then
 * returns a FakeReply that the test finishes by hand. Each data-driven slot pairs a foo_data()
 * table with foo(), which fetches the columns by name.
 */
#include "accounts/corvaneconnector.h"

#include <QBuffer>
#include <QDomElement>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// A finished reply with a given body and error, so the reply-taking parsers can
// be run without a server.
class FakeReply : public QNetworkReply
{
public:
    // The reply is open and already finished before any parser sees it. The error is set only when
    // one is asked for, so the default reply reports NoError.
    explicit FakeReply(const QByteArray &body, NetworkError error = NoError,
                       QObject *parent = nullptr)
        : QNetworkReply(parent), body_(body)
    {
        // Without an open mode, QIODevice::read refuses to read and readData is never reached, so
        // parsers would see an empty body.
        setOpenMode(QIODevice::ReadOnly);
        // keepAliveReplyErrors depends on this. A reply can carry a valid body and still report a
        // failure through error().
        if (error != NoError)
            setError(error, QStringLiteral("fake error"));
        // Marks the reply finished without emitting finished(). finish() emits the signal
        // separately, when a test chooses.
        setFinished(true);
    }

    // Nothing is in flight, so there is nothing to cancel.
    void abort() override {}
    // Sequential means no seeking. The body is streamed once from offset_ and is not rewound.
    bool isSequential() const override { return true; }
    // The unread part of the body plus whatever the base class has buffered. For example, a
    // 10-byte body with 4 bytes read reports 6 plus the buffer.
    qint64 bytesAvailable() const override
    {
        return body_.size() - offset_ + QIODevice::bytesAvailable();
    }

    // Lets a test run the code the connector connected to finished(), such as wiping the request
    // body, at a moment it controls.
    void finish() { emit finished(); }

protected:
    // Copies at most maxSize bytes from the current offset and returns 0 once the body is used up.
    // For example, with a 5-byte body, offset 3 and maxSize 4, n is 2 and the offset becomes 5.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, body_.size() - offset_);
        std::memcpy(data, body_.constData() + offset_, size_t(n));
        offset_ += n;
        return n;
    }

private:
    // The whole fixed answer. It never changes after construction.
    QByteArray body_;
    // Bytes already handed out. It never goes back, so a second readAll() returns an empty array.
    qint64 offset_ = 0;
};

// Captures what the connector hands to the network manager instead of sending it.
class CapturingManager : public QNetworkAccessManager
{
public:
    // The request from the most recent call, including its URL and raw headers.
    QNetworkRequest lastRequest;
    // The outgoing body, read in full when the request was created.
    QByteArray lastBody;
    // A guarded pointer, so it becomes null once the connector's body device is deleted.
    // authenticateBodyIsWipedWhenFinished checks exactly that.
    QPointer<QIODevice> lastDevice;
    // Guarded as well. The test calls finish() through it to trigger the connector's
    // end-of-request handling.
    QPointer<FakeReply> lastReply;

protected:
    // Records the request instead of sending it. readAll() moves the device's read position, but a
    // QBuffer's data() still returns the whole buffer afterwards.
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        lastRequest = request;
        lastDevice = outgoingData;
        lastBody = outgoingData ? outgoingData->readAll() : QByteArray();
        // The reply is parented to the manager, so it is freed with the manager if the test does
        // not delete it. Its empty body means no parser is involved here.
        lastReply = new FakeReply(QByteArray(), QNetworkReply::NoError, this);
        return lastReply;
    }
};

// Builds the array from a C string, which stops at the first NUL. That is why the NUL row in
// hostileAnswers_data builds its array with an explicit length.
QByteArray xml(const char *text)
{
    return QByteArray(text);
}

// Answers no parser may accept, whatever it looks for.
void addUnparsableRows()
{
    // The caller must already have added a QByteArray column named "body". No row is well-formed
    // XML with a single root: the HTML row leaves <br> unclosed, and the last row has two
    // top-level elements.
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("not XML") << xml("sessionid=abc; isAuthenticated=true");
    QTest::newRow("HTML error page") << xml("<html><body><p>Internal error<br></body></html>");
    QTest::newRow("truncated") << xml("<r><sessionid>abc</sessionid><value>x</va");
    QTest::newRow("two roots") << xml("<a/><b/>");
}

} // namespace

// QtTest runs the private slots in declaration order. Each foo_data() fills the table that the
// slot of the same name reads with QFETCH or QTEST.
class tst_CorvaneConnector : public QObject
{
    Q_OBJECT

private slots:
    void loginAttributes_data();
    void loginAttributes();

    void authenticate_data();
    void authenticate();
    void authenticateUnparsedLeavesOutputs_data();
    void authenticateUnparsedLeavesOutputs();

    void isAuthenticated_data();
    void isAuthenticated();

    void getMenu_data();
    void getMenu();
    void getMenuElementOutlivesParse();

    void keepAlive_data();
    void keepAlive();
    void keepAliveReplyErrors();

    void quilletForms_data();
    void quilletForms();
    void quilletFormFields();
    void quilletFormTimeValue_data();
    void quilletFormTimeValue();
    void quilletFormsUnparsedKeepMap_data();
    void quilletFormsUnparsedKeepMap();

    void sessionCookieName_data();
    void sessionCookieName();

    void value_data();
    void value();

    void hostileAnswers_data();
    void hostileAnswers();
    void oversizedAnswerIsNotParsed();
    void replyOverloadsReadTheBody();

    void percentEncode_data();
    void percentEncode();
    void acceptLanguage_data();
    void acceptLanguage();
    void authenticateBodyEncodesEveryByte();
    void authenticateBodyIsWipedWhenFinished();
    void sessionHeaderDropsControlBytes();
    void noNetworkManagerGivesNoReply();

    void ssoFormSettersSignalOnlyChanges();
    void ssoFormCopiesAreIndependentValues();
};

// The rows show the rules. Direct children of the first <cloud> element in document order add
// their name attribute: identification maps to false and authorization to true. Names are
// case-sensitive. Without a parsable <cloud>, the call returns false.
void tst_CorvaneConnector::loginAttributes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<LoginAttributes>("expected");

    // Every row starts from {"old": false, "cn": true}: the map is merged, not cleared.
    const LoginAttributes untouched{{"old", false}, {"cn", true}};

    // "cn" flips from true to false and "[password]" is added. "old" survives because existing
    // keys stay in the map.
    QTest::newRow("identification and authorization")
        << xml("<cloud><identification name='cn'/><authorization name='[password]'/></cloud>")
        << true << LoginAttributes{{"old", false}, {"cn", false}, {"[password]", true}};
    // Only exact lowercase tags one level below <cloud> count. The nested 'deep' and the
    // capitalised 'Authorization' add nothing.
    QTest::newRow("other tags and grandchildren skipped")
        << xml("<r><cloud><note name='x'/><identification name='cn'><authorization name='deep'/>"
               "</identification><Authorization name='Case'/></cloud></r>")
        << true << LoginAttributes{{"old", false}, {"cn", false}};
    // Children are applied in document order. 'pin' is set to true by authorization and then
    // overwritten with false by identification.
    QTest::newRow("later duplicate wins")
        << xml("<cloud><authorization name='pin'/><identification name='pin'/></cloud>") << true
        << LoginAttributes{{"old", false}, {"cn", true}, {"pin", false}};
    // The first <cloud> is searched for through the whole tree, not only among the root's
    // children, so the nested one with 'a' wins over the later 'b'.
    QTest::newRow("only the first cloud counts")
        << xml("<r><x><cloud><identification name='a'/></cloud></x>"
               "<cloud><identification name='b'/></cloud></r>")
        << true << LoginAttributes{{"old", false}, {"cn", true}, {"a", false}};
    // A <cloud> element with no children still counts as a successful parse, and the map is left
    // as it was.
    QTest::newRow("empty cloud") << xml("<cloud/>") << true << untouched;
    QTest::newRow("no cloud element")
        << xml("<answer><identification name='x'/></answer>") << false << untouched;
    QTest::newRow("wrong case") << xml("<Cloud><identification name='x'/></Cloud>") << false
                                << untouched;
    QTest::newRow("not XML") << xml("cloud: cn") << false << untouched;
    QTest::newRow("truncated") << xml("<cloud><identification name='x'/>") << false << untouched;
    QTest::newRow("empty body") << QByteArray() << false << untouched;
}

void tst_CorvaneConnector::loginAttributes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(LoginAttributes, expected);

    // The map starts with the same two entries as the expected values, so a parser that cleared
    // the map instead of merging into it would fail every row.
    LoginAttributes attributes{{"old", false}, {"cn", true}};
    QCOMPARE(CorvaneConnector::parseLoginAttributesResponse(body, attributes), result);
    QCOMPARE(attributes, expected);
}

// Sign-in succeeds when the first <sessionid> holds non-empty text. needsCompletion is true only
// when sign-in succeeds and the first <error> has a non-empty class. errorClass is filled even
// when sign-in fails.
void tst_CorvaneConnector::authenticate_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<bool>("needsCompletion");
    QTest::addColumn<QString>("finalPage");
    QTest::addColumn<QString>("loginData");
    QTest::addColumn<QString>("errorClass");

    QTest::newRow("signed in") << xml("<authenticate><sessionid>s-1</sessionid></authenticate>")
                               << true << "s-1" << false << ""
                               << ""
                               << "";
    // loginData loses every whitespace character, not just the leading and trailing ones: "\n  ab
    // cd\n\tef  " becomes "abcdef".
    QTest::newRow("signed in, needs completion")
        << xml("<r><sessionid>s-2</sessionid><finalpage>http://h/done</finalpage>"
               "<logindata>\n  ab cd\n\tef  </logindata><error class='PasswordExpired'/></r>")
        << true << "s-2" << true << "http://h/done"
        << "abcdef"
        << "PasswordExpired";
    // With no session id, an error class is still reported, but needsCompletion stays false.
    QTest::newRow("wrong credentials")
        << xml("<r><error class='InvalidCredentials'>bad</error></r>") << false << "" << false << ""
        << ""
        << "InvalidCredentials";
    // An empty <sessionid> counts the same as a missing one, so the result is false.
    QTest::newRow("unverified email")
        << xml("<r><sessionid></sessionid><error class='UnverifiedEmailException'/></r>") << false
        << "" << false << ""
        << ""
        << "UnverifiedEmailException";
    // An <error> element without a class attribute gives an empty class, and so no completion is
    // needed.
    QTest::newRow("error without class")
        << xml("<r><sessionid>s-3</sessionid><error/></r>") << true << "s-3" << false << ""
        << ""
        << "";
    // The first element of each name in document order wins, even one nested inside <a>. "first"
    // is taken and so is the class "one".
    QTest::newRow("first of each element counts")
        << xml("<r><a><sessionid>first</sessionid></a><sessionid>second</sessionid>"
               "<error class='one'/><error class='two'/></r>")
        << true << "first" << true << ""
        << ""
        << "one";
    // Element names are matched case-sensitively, so both capitalised elements are treated as
    // absent.
    QTest::newRow("wrong case is missing")
        << xml("<r><SessionId>s-4</SessionId><Error class='x'/></r>") << false << "" << false << ""
        << ""
        << "";
    QTest::newRow("no elements at all") << xml("<r/>") << false << "" << false << ""
                                        << ""
                                        << "";
}

void tst_CorvaneConnector::authenticate()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);

    // Every output starts as "old" and needsCompletion starts as true. Each row therefore shows
    // that a parsed answer overwrites all five outputs, setting missing ones to empty or false.
    QString sessionId = "old", finalPage = "old", loginData = "old", errorClass = "old";
    bool needsCompletion = true;
    QCOMPARE(CorvaneConnector::parseAuthenticateResponse(body, sessionId, needsCompletion,
                                                         finalPage, loginData, errorClass),
             result);
    QTEST(sessionId, "sessionId");
    QTEST(needsCompletion, "needsCompletion");
    QTEST(finalPage, "finalPage");
    QTEST(loginData, "loginData");
    QTEST(errorClass, "errorClass");
}

void tst_CorvaneConnector::authenticateUnparsedLeavesOutputs_data()
{
    QTest::addColumn<QByteArray>("body");
    // Unparsable answers only. The output-preserving rule is checked in the next slot.
    addUnparsableRows();
}

void tst_CorvaneConnector::authenticateUnparsedLeavesOutputs()
{
    QFETCH(QByteArray, body);
    // Running with both starting values shows that needsCompletion is not written at all, rather
    // than being set to a fixed value, when the answer cannot be parsed.
    for (const bool flag : {false, true}) {
        QString sessionId = "keep", finalPage = "keep", loginData = "keep", errorClass = "keep";
        bool needsCompletion = flag;
        QVERIFY(!CorvaneConnector::parseAuthenticateResponse(body, sessionId, needsCompletion,
                                                             finalPage, loginData, errorClass));
        QCOMPARE(needsCompletion, flag);
        QCOMPARE(sessionId, QString("keep"));
        QCOMPARE(finalPage, QString("keep"));
        QCOMPARE(loginData, QString("keep"));
        QCOMPARE(errorClass, QString("keep"));
    }
}

// The first isAuthenticated element anywhere is taken. Its text counts as true only when it equals
// "true" in any letter case, with no padding. Every failure gives false.
void tst_CorvaneConnector::isAuthenticated_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << xml("<r><isAuthenticated>true</isAuthenticated></r>") << true;
    QTest::newRow("TRUE") << xml("<isAuthenticated>TRUE</isAuthenticated>") << true;
    QTest::newRow("True nested") << xml("<a><b><isAuthenticated>True</isAuthenticated></b></a>")
                                 << true;
    QTest::newRow("false") << xml("<isAuthenticated>false</isAuthenticated>") << false;
    QTest::newRow("yes is not true") << xml("<isAuthenticated>yes</isAuthenticated>") << false;
    QTest::newRow("padded text is not true")
        << xml("<isAuthenticated> true </isAuthenticated>") << false;
    QTest::newRow("empty element") << xml("<isAuthenticated/>") << false;
    QTest::newRow("first element counts")
        << xml("<r><isAuthenticated>false</isAuthenticated><isAuthenticated>true</isAuthenticated>"
               "</r>")
        << false;
    // The root's prefix has no namespace declaration, yet the answer is still read and the element
    // below it is found.
    QTest::newRow("undeclared prefix on the root")
        << xml("<ns:r><isAuthenticated>true</isAuthenticated></ns:r>") << true;
    // A default namespace does not hide the element. It is still matched by its plain tag name.
    QTest::newRow("default namespace")
        << xml("<r xmlns='urn:corvane'><isAuthenticated>true</isAuthenticated></r>") << true;
    // With a prefix, the tag name is "c:isAuthenticated", which does not match.
    QTest::newRow("prefixed element is another name")
        << xml("<r xmlns:c='urn:c'><c:isAuthenticated>true</c:isAuthenticated></r>") << false;
    QTest::newRow("wrong case") << xml("<isauthenticated>true</isauthenticated>") << false;
    // Only the element's text is read. Attributes are ignored.
    QTest::newRow("attribute instead of text") << xml("<isAuthenticated value='true'/>") << false;
    QTest::newRow("not XML") << xml("isAuthenticated=true") << false;
    QTest::newRow("truncated") << xml("<r><isAuthenticated>true</isAuthenticated>") << false;
    QTest::newRow("empty body") << QByteArray() << false;
}

void tst_CorvaneConnector::isAuthenticated()
{
    QFETCH(QByteArray, body);
    QTEST(CorvaneConnector::parseIsAuthenticatedResponse(body), "expected");
}

// Any well-formed answer returns true. The element returned is the first <menu> anywhere,
// including the root itself. A null firstChildName means the element must come back null.
void tst_CorvaneConnector::getMenu_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("firstChildName");

    QTest::newRow("menu below root")
        << xml("<getMenu><menu><folder name='Office'><link name='Mail' url='http://m'/></folder>"
               "</menu></getMenu>")
        << true << "Office";
    QTest::newRow("menu is root") << xml("<menu><link name='Home'/></menu>") << true << "Home";
    QTest::newRow("first menu counts")
        << xml("<r><menu><link name='one'/></menu><menu><link name='two'/></menu></r>") << true
        << "one";
    // Well-formed but without a <menu>: the result is true, yet the element is null.
    QTest::newRow("no menu element") << xml("<r><folder name='x'/></r>") << true << QString();
    QTest::newRow("wrong case") << xml("<Menu><link name='x'/></Menu>") << true << QString();
    QTest::newRow("not XML") << xml("menu") << false << QString();
    QTest::newRow("truncated") << xml("<menu><link name='x'/>") << false << QString();
    QTest::newRow("empty body") << QByteArray() << false << QString();
}

void tst_CorvaneConnector::getMenu()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(QString, firstChildName);

    // Start from an element of another document: the parser must always reset it.
    QDomDocument other;
    QDomElement menu = other.createElement("menu");
    other.appendChild(menu);

    QCOMPARE(CorvaneConnector::parseGetMenuResponse(body, menu), result);
    // Rows with QString() expect a null element. Every other row names the first child element of
    // the returned menu.
    QCOMPARE(menu.isNull(), firstChildName.isNull());
    if (!menu.isNull()) {
        QCOMPARE(menu.tagName(), QString("menu"));
        QCOMPARE(menu.firstChildElement().attribute("name"), firstChildName);
    }
}

void tst_CorvaneConnector::getMenuElementOutlivesParse()
{
    // The menu builder walks the element after the parser's document is gone.
    QDomElement menu;
    QVERIFY(CorvaneConnector::parseGetMenuResponse(
        xml("<r><menu><folder name='A'><link name='a1'/><link name='a2'/></folder>"
            "<link name='b'/></menu></r>"),
        menu));
    // The two direct children are the folder and link 'b'. Counting at every depth, there are
    // three link elements.
    QCOMPARE(menu.childNodes().count(), 2);
    QCOMPARE(menu.elementsByTagName("link").count(), 3);
    QCOMPARE(menu.firstChildElement("folder").lastChildElement().attribute("name"), QString("a2"));
}

// present means a keepAlive element was found, the first one in document order. Each flag is true
// only for "true" in any letter case, and restricted is forced to false unless valid is true.
void tst_CorvaneConnector::keepAlive_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("restricted");

    QTest::newRow("valid") << xml("<r><keepAlive valid='true' restricted='false'/></r>") << true
                           << true << false;
    QTest::newRow("valid and restricted")
        << xml("<keepAlive valid='TRUE' restricted='True'/>") << true << true << true;
    // restricted='true' alone is ignored while valid is false.
    QTest::newRow("restricted only counts when valid")
        << xml("<keepAlive valid='false' restricted='true'/>") << true << false << false;
    QTest::newRow("no attributes") << xml("<keepAlive/>") << true << false << false;
    QTest::newRow("first element counts")
        << xml("<r><keepAlive valid='false'/><keepAlive valid='true'/></r>") << true << false
        << false;
    // A valid attribute on another element does not count.
    QTest::newRow("no element") << xml("<r valid='true'/>") << false << false << false;
    QTest::newRow("wrong case") << xml("<keepalive valid='true'/>") << false << false << false;
    QTest::newRow("not XML") << xml("valid") << false << false << false;
    QTest::newRow("truncated") << xml("<r><keepAlive valid='true'/>") << false << false << false;
    QTest::newRow("empty body") << QByteArray() << false << false << false;
}

void tst_CorvaneConnector::keepAlive()
{
    QFETCH(QByteArray, body);

    // Both flags start true here: the parser has to reset them itself.
    bool valid = true, restricted = true;
    QTEST(CorvaneConnector::parseKeepAliveResponse(body, valid, restricted), "present");
    QTEST(valid, "valid");
    QTEST(restricted, "restricted");

    // The same rows go through the reply overload. The FakeReply is new, so its body is read from
    // the start.
    FakeReply reply(body);
    valid = restricted = true;
    QTEST(CorvaneConnector::parseKeepAliveResponse(&reply, valid, restricted), "present");
    QTEST(valid, "valid");
    QTEST(restricted, "restricted");
}

void tst_CorvaneConnector::keepAliveReplyErrors()
{
    const QByteArray body = xml("<keepAlive valid='true' restricted='true'/>");
    bool valid = true, restricted = true;
    // A bare nullptr could also match the byte-array overload through QByteArray's const char*
    // constructor. The cast picks the reply overload.
    QVERIFY(!CorvaneConnector::parseKeepAliveResponse(static_cast<QNetworkReply *>(nullptr), valid,
                                                      restricted));
    QVERIFY(!valid);
    QVERIFY(!restricted);

    // The body is a valid answer, but the reply reports an error. The expected false with both
    // flags cleared shows that the error decides the result.
    FakeReply failed(body, QNetworkReply::RemoteHostClosedError);
    valid = restricted = true;
    QVERIFY(!CorvaneConnector::parseKeepAliveResponse(&failed, valid, restricted));
    QVERIFY(!valid);
    QVERIFY(!restricted);
}

// SsoForms is keyed by trigger URL and iterated in key order, so the expected lists are sorted by
// trigger, not by document order.
void tst_CorvaneConnector::quilletForms_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("triggers");
    QTest::addColumn<QStringList>("ssoIds");

    QTest::newRow("two forms in key order")
        << xml("<getQuilletForms><form cn='b' triggerurl='http://b/login'/>"
               "<form cn='a' triggerurl='http://a/login'/></getQuilletForms>")
        << QStringList{"http://a/login", "http://b/login"} << QStringList{"a", "b"};
    // Two forms with the same trigger: the later form replaces the earlier one under the shared
    // key.
    QTest::newRow("shared trigger keeps the second")
        << xml("<getQuilletForms><form cn='first' triggerurl='http://x/'/>"
               "<form cn='second' triggerurl='http://x/'/></getQuilletForms>")
        << QStringList{"http://x/"} << QStringList{"second"};
    // A form with no triggerurl attribute, or with an empty one, is not stored.
    QTest::newRow("forms without trigger dropped")
        << xml("<getQuilletForms><form cn='none'/><form cn='empty' triggerurl=''/>"
               "<form cn='ok' triggerurl='http://ok/'/></getQuilletForms>")
        << QStringList{"http://ok/"} << QStringList{"ok"};
    // Forms are found at any depth below getQuilletForms, not only among its direct children.
    QTest::newRow("forms nested below the element count")
        << xml("<answer><getQuilletForms><group><form cn='g' triggerurl='http://g/'/></group>"
               "</getQuilletForms></answer>")
        << QStringList{"http://g/"} << QStringList{"g"};
    // A <form> outside the getQuilletForms element is not collected.
    QTest::newRow("forms outside the element ignored")
        << xml("<answer><form cn='out' triggerurl='http://out/'/>"
               "<getQuilletForms><form cn='in' "
               "triggerurl='http://in/'/></getQuilletForms></answer>")
        << QStringList{"http://in/"} << QStringList{"in"};
    // Finding the element replaces the whole map, even when the element holds no forms.
    QTest::newRow("empty element clears the map")
        << xml("<getQuilletForms/>") << QStringList() << QStringList();
}

void tst_CorvaneConnector::quilletForms()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, triggers);
    QFETCH(QStringList, ssoIds);

    SsoForms forms;
    SsoForm old;
    old.setTriggerUrl("http://old/");
    forms.insert(old.triggerUrl(), old);

    QVERIFY(CorvaneConnector::parseGetQuilletFormsResponse(body, forms));
    QCOMPARE(forms.keys(), triggers);
    QStringList ids;
    for (const SsoForm &form : qAsConst(forms))
        ids << form.ssoId();
    QCOMPARE(ids, ssoIds);
    // Each stored form carries its own trigger URL, and that URL equals its map key.
    for (auto it = forms.cbegin(); it != forms.cend(); ++it)
        QCOMPARE(it.value().triggerUrl(), it.key());
}

void tst_CorvaneConnector::quilletFormFields()
{
    // Each attribute maps to a field. The script comes from the form's own <script> child, with
    // its CDATA kept as written; the one under <other> is ignored. Inputs map name to value.
    // "TRUE" shows that loginlaunch is read without regard to case.
    const QByteArray body =
        xml("<getQuilletForms><form cn='sso-1' triggerurl='http://app/login' frameidentifier='main'"
            " formidentifier='loginForm' buttonidentifier='submit' loginurl='http://app/start'"
            " startupurl='http://app/.*' loginlaunch='TRUE' version='3' timevalue='15'"
            " modifier='delay'>"
            "<script><![CDATA[fill('%cn%' && x < 2);]]></script>"
            "<inputs><input name='user' type='text' value='%cn%'/>"
            "<input name='pass' value='first'/><input name='pass' value='%password%'/></inputs>"
            "<other><script>not this one</script></other>"
            "</form><form triggerurl='http://bare/'/></getQuilletForms>");

    SsoForms forms;
    QVERIFY(CorvaneConnector::parseGetQuilletFormsResponse(body, forms));
    // The second form has no cn attribute but has a trigger, so it is still stored.
    QCOMPARE(forms.size(), 2);

    const SsoForm form = forms.value("http://app/login");
    QCOMPARE(form.triggerUrl(), QString("http://app/login"));
    QCOMPARE(form.frameIdentifier(), QString("main"));
    QCOMPARE(form.formIdentifier(), QString("loginForm"));
    QCOMPARE(form.buttonIdentifier(), QString("submit"));
    QCOMPARE(form.script(), QString("fill('%cn%' && x < 2);"));
    QCOMPARE(form.loginUrl(), QString("http://app/start"));
    QCOMPARE(form.startupUrl(), QString("http://app/.*"));
    QCOMPARE(form.loginLaunch(), true);
    QCOMPARE(form.version(), QString("3"));
    QCOMPARE(form.ssoId(), QString("sso-1"));
    QCOMPARE(form.timeValue(), 15);
    QCOMPARE(form.modifier(), QString("delay"));
    // Two inputs share the name "pass", and the later one wins: "first" is replaced by
    // "%password%".
    const QMap<QString, QString> inputs{{"user", "%cn%"}, {"pass", "%password%"}};
    QCOMPARE(form.inputs(), inputs);

    // Missing attributes give empty values.
    const SsoForm bare = forms.value("http://bare/");
    QCOMPARE(bare.script(), QString());
    QCOMPARE(bare.ssoId(), QString());
    QCOMPARE(bare.loginLaunch(), false);
    QCOMPARE(bare.timeValue(), 0);
    QVERIFY(bare.inputs().isEmpty());
}

// timevalue is read as a decimal int, and anything that does not fit gives 0. loginlaunch is true
// only for "true" in any case with no padding.
void tst_CorvaneConnector::quilletFormTimeValue_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("timeValue");
    QTest::addColumn<QString>("loginLaunch");
    QTest::addColumn<bool>("launch");

    QTest::newRow("number") << "30" << 30 << "true" << true;
    QTest::newRow("negative") << "-5" << -5 << "True" << true;
    QTest::newRow("largest int") << "2147483647" << 2147483647 << "false" << false;
    // 2147483648 is one past the largest int, so the value gives 0 instead of wrapping around.
    QTest::newRow("beyond int") << "2147483648" << 0 << "yes" << false;
    QTest::newRow("not a number") << "soon" << 0 << "1" << false;
    // No base prefix is honoured, so "0x10" is not a number and gives 0.
    QTest::newRow("hexadecimal") << "0x10" << 0 << "" << false;
    QTest::newRow("empty") << "" << 0 << " true" << false;
}

void tst_CorvaneConnector::quilletFormTimeValue()
{
    QFETCH(QString, attribute);
    QFETCH(QString, loginLaunch);

    // The document is built with QDom, so each attribute value is escaped when it is written out.
    // toByteArray() then gives well-formed XML for every row.
    QDomDocument document;
    QDomElement root = document.createElement("getQuilletForms");
    QDomElement formElement = document.createElement("form");
    formElement.setAttribute("triggerurl", "http://t/");
    formElement.setAttribute("timevalue", attribute);
    formElement.setAttribute("loginlaunch", loginLaunch);
    root.appendChild(formElement);
    document.appendChild(root);

    SsoForms forms;
    QVERIFY(CorvaneConnector::parseGetQuilletFormsResponse(document.toByteArray(), forms));
    QTEST(forms.value("http://t/").timeValue(), "timeValue");
    QTEST(forms.value("http://t/").loginLaunch(), "launch");
}

// The shared unparsable rows plus two well-formed answers with no getQuilletForms element under
// that exact case-sensitive name.
void tst_CorvaneConnector::quilletFormsUnparsedKeepMap_data()
{
    QTest::addColumn<QByteArray>("body");
    addUnparsableRows();
    QTest::newRow("no getQuilletForms element")
        << xml("<r><form cn='x' triggerurl='http://x/'/></r>");
    QTest::newRow("wrong case") << xml("<getquilletforms><form triggerurl='http://x/'/>"
                                       "</getquilletforms>");
}

void tst_CorvaneConnector::quilletFormsUnparsedKeepMap()
{
    QFETCH(QByteArray, body);

    SsoForms forms;
    SsoForm old;
    old.setTriggerUrl("http://old/");
    old.setSsoId("old");
    forms.insert(old.triggerUrl(), old);

    // A false result leaves the map alone. The old entry keeps both its key and its ssoId.
    QVERIFY(!CorvaneConnector::parseGetQuilletFormsResponse(body, forms));
    QCOMPARE(forms.keys(), QStringList{"http://old/"});
    QCOMPARE(forms.first().ssoId(), QString("old"));
}

// The first sessionCookieName element supplies the name, even when its text is empty. Any other
// answer gives the fixed default name.
void tst_CorvaneConnector::sessionCookieName_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("given") << xml("<r><sessionCookieName>JSESSIONID</sessionCookieName></r>")
                           << "JSESSIONID";
    // An empty element gives an empty name, not the default. The default applies only when no
    // element is found.
    QTest::newRow("empty element") << xml("<sessionCookieName/>") << "";
    QTest::newRow("missing") << xml("<r/>") << "CTessaSessionID";
    QTest::newRow("wrong case") << xml("<sessioncookiename>X</sessioncookiename>")
                                << "CTessaSessionID";
    QTest::newRow("not XML") << xml("JSESSIONID") << "CTessaSessionID";
    QTest::newRow("truncated") << xml("<sessionCookieName>X") << "CTessaSessionID";
    QTest::newRow("empty body") << QByteArray() << "CTessaSessionID";
}

void tst_CorvaneConnector::sessionCookieName()
{
    QFETCH(QByteArray, body);
    QTEST(CorvaneConnector::parseSessionCookieNameResponse(body), "expected");
}

// The first <value> element's text is returned with entities decoded and CDATA kept as written. On
// any failure, the output keeps "untouched".
void tst_CorvaneConnector::value_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("script") << xml("<r><value>document.f.user.value='demo';</value></r>") << true
                            << "document.f.user.value='demo';";
    // Entity references come back decoded, so the script text arrives as plain characters.
    QTest::newRow("escaped markup")
        << xml("<value>a &lt; b &amp;&amp; c</value>") << true << "a < b && c";
    QTest::newRow("CDATA") << xml("<value><![CDATA[<b>x</b>]]></value>") << true << "<b>x</b>";
    QTest::newRow("empty value") << xml("<value/>") << true << "";
    QTest::newRow("first counts") << xml("<r><value>1</value><value>2</value></r>") << true << "1";
    QTest::newRow("missing") << xml("<r><error class='x'/></r>") << false << "untouched";
    QTest::newRow("wrong case") << xml("<Value>x</Value>") << false << "untouched";
    QTest::newRow("not XML") << xml("value") << false << "untouched";
    QTest::newRow("truncated") << xml("<value>abc") << false << "untouched";
    QTest::newRow("empty body") << QByteArray() << false << "untouched";
}

void tst_CorvaneConnector::value()
{
    QFETCH(QByteArray, body);
    QString value = "untouched";
    QTEST(CorvaneConnector::parseValueResponse(body, value), "result");
    QTEST(value, "expected");
}

// Every row goes to every parser. Each row must either be rejected or parse into bounded text.
void tst_CorvaneConnector::hostileAnswers_data()
{
    QTest::addColumn<QByteArray>("body");

    // Each entity repeats the one before it ten times, so g stands for a million copies of a. Full
    // expansion would go far beyond the size check in hostileAnswers.
    QTest::newRow("entity expansion") << xml(
        "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
        "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
        "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
        "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'><!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>"
        "]><r><value>&g;</value><sessionid>&g;</sessionid><sessionCookieName>&g;"
        "</sessionCookieName></r>");
    // An entity that points at a local file. None of its content may appear in any output.
    QTest::newRow("external entity") << xml(
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
        "<r><value>&x;</value><sessionid>&x;</sessionid><sessionCookieName>&x;</sessionCookieName>"
        "</r>");
    // The DTD is named by a URL. The value must be read without anything being fetched from it.
    QTest::newRow("external DTD") << xml("<!DOCTYPE r SYSTEM 'http://127.0.0.1:1/evil.dtd'>"
                                         "<r><value>plain</value></r>");
    // 100000 nested open <menu> tags with no closing tags. The answer is not well-formed.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<menu>";
    QTest::newRow("deeply nested, unterminated") << deep;
    // The same nesting, properly closed, so the answer is well-formed and a parser that accepts it
    // must walk 100000 levels.
    QByteArray deepClosed = deep;
    for (int i = 0; i < 100000; ++i)
        deepClosed += "</menu>";
    QTest::newRow("deeply nested, well-formed") << deepClosed;
    // The explicit length 18 keeps the NUL and the bytes after it in the array. xml() would stop
    // at the NUL.
    QTest::newRow("NUL bytes") << QByteArray("<value>a\0b</value>", 18);
    // The bytes between the tags are not valid UTF-8.
    QTest::newRow("invalid UTF-8") << xml("<value>\xff\xfe\xc3</value>");
}

void tst_CorvaneConnector::hostileAnswers()
{
    QFETCH(QByteArray, body);

    // Return values are ignored. The test fails only if a parser crashes or hangs, or if the
    // checks below reject a text.
    LoginAttributes attributes;
    CorvaneConnector::parseLoginAttributesResponse(body, attributes);
    QString sessionId, finalPage, loginData, errorClass;
    bool needsCompletion = false;
    CorvaneConnector::parseAuthenticateResponse(body, sessionId, needsCompletion, finalPage,
                                                loginData, errorClass);
    CorvaneConnector::parseIsAuthenticatedResponse(body);
    QDomElement menu;
    CorvaneConnector::parseGetMenuResponse(body, menu);
    bool valid = false, restricted = false;
    CorvaneConnector::parseKeepAliveResponse(body, valid, restricted);
    SsoForms forms;
    CorvaneConnector::parseGetQuilletFormsResponse(body, forms);
    const QString cookieName = CorvaneConnector::parseSessionCookieNameResponse(body);
    QString value;
    CorvaneConnector::parseValueResponse(body, value);

    // Nothing is read from outside the answer, and no expansion runs away.
    for (const QString &text : {sessionId, cookieName, value}) {
        QVERIFY2(!text.contains("root:"), qPrintable(text.left(80)));
        QVERIFY2(text.size() < 100000, qPrintable(QString::number(text.size())));
    }
}

void tst_CorvaneConnector::oversizedAnswerIsNotParsed()
{
    // The prefix is 24 bytes and the closing "</pad></r>" is 10. The padding of maxAnswerSize() -
    // 36 bytes therefore makes the body exactly 2 bytes under the limit.
    QByteArray body = "<r><value>x</value><pad>";
    body += QByteArray(CorvaneConnector::maxAnswerSize() - body.size() - 12, 'p');
    body += "</pad></r>";
    QVERIFY(body.size() <= CorvaneConnector::maxAnswerSize());

    QString value;
    QVERIFY(CorvaneConnector::parseValueResponse(body, value));
    QCOMPARE(value, QString("x"));

    // Inserting 16 bytes before "</pad></r>" keeps the XML well-formed and puts the body 14 bytes
    // over the limit. Only the size can make the parse fail.
    body.insert(body.size() - 10, QByteArray(16, 'p'));
    QVERIFY(body.size() > CorvaneConnector::maxAnswerSize());
    value = "untouched";
    QVERIFY(!CorvaneConnector::parseValueResponse(body, value));
    // The reply overload applies the same limit to the body it reads.
    FakeReply reply(body);
    QVERIFY(!CorvaneConnector::parseValueResponse(&reply, value));
    QCOMPARE(value, QString("untouched"));
}

// Each block gives one reply overload a fresh FakeReply. It must read the body and return what the
// byte-array overload would.
void tst_CorvaneConnector::replyOverloadsReadTheBody()
{
    {
        FakeReply reply(xml("<cloud><identification name='cn'/></cloud>"));
        LoginAttributes attributes;
        QVERIFY(CorvaneConnector::parseLoginAttributesResponse(&reply, attributes));
        QCOMPARE(attributes, (LoginAttributes{{"cn", false}}));
    }
    {
        FakeReply reply(xml("<r><sessionid>s</sessionid><error class='c'/></r>"));
        QString sessionId, finalPage, loginData, errorClass;
        bool needsCompletion = false;
        QVERIFY(CorvaneConnector::parseAuthenticateResponse(&reply, sessionId, needsCompletion,
                                                            finalPage, loginData, errorClass));
        // The session id plus a non-empty error class makes needsCompletion true.
        QVERIFY(needsCompletion);
    }
    {
        FakeReply reply(xml("<isAuthenticated>true</isAuthenticated>"));
        QVERIFY(CorvaneConnector::parseIsAuthenticatedResponse(&reply));
    }
    {
        FakeReply reply(xml("<menu><link name='x'/></menu>"));
        QDomElement menu;
        QVERIFY(CorvaneConnector::parseGetMenuResponse(&reply, menu));
        QVERIFY(!menu.isNull());
    }
    {
        FakeReply reply(xml("<getQuilletForms><form triggerurl='http://t/'/></getQuilletForms>"));
        SsoForms forms;
        QVERIFY(CorvaneConnector::parseGetQuilletFormsResponse(&reply, forms));
        QCOMPARE(forms.keys(), QStringList{"http://t/"});
    }
    {
        FakeReply reply(xml("<sessionCookieName>SID</sessionCookieName>"));
        QCOMPARE(CorvaneConnector::parseSessionCookieNameResponse(&reply), QString("SID"));
    }
    {
        FakeReply reply(xml("<value>v</value>"));
        QString value;
        QVERIFY(CorvaneConnector::parseValueResponse(&reply, value));
        QCOMPARE(value, QString("v"));
    }
    // Without a reply every parser gives its negative answer.
    QNetworkReply *none = nullptr;
    QString value = "untouched";
    QVERIFY(!CorvaneConnector::parseValueResponse(none, value));
    QCOMPARE(value, QString("untouched"));
    // A null reply falls back to the same default name as an answer without the element.
    QCOMPARE(CorvaneConnector::parseSessionCookieNameResponse(none), QString("CTessaSessionID"));
    QVERIFY(!CorvaneConnector::parseIsAuthenticatedResponse(none));
    SsoForms forms;
    QVERIFY(!CorvaneConnector::parseGetQuilletFormsResponse(none, forms));
}

// Only A–Z, a–z, 0–9 and "-._~" pass through unchanged. Every other byte becomes % followed by two
// uppercase hex digits, and a space becomes %20, not +.
void tst_CorvaneConnector::percentEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("unreserved kept") << "AZaz09-._~" << QByteArray("AZaz09-._~");
    QTest::newRow("reserved and blank")
        << "a b+c&d=e/f?g#h%i" << QByteArray("a%20b%2Bc%26d%3De%2Ff%3Fg%23h%25i");
    // The text is encoded as UTF-8 first: é becomes two escaped bytes and € three.
    QTest::newRow("UTF-8 bytes") << QString::fromUtf8("é€") << QByteArray("%C3%A9%E2%82%AC");
    // A literal % becomes %25, and the newline becomes %0A.
    QTest::newRow("script") << "f('%cn%');\n" << QByteArray("f%28%27%25cn%25%27%29%3B%0A");
    QTest::newRow("empty") << "" << QByteArray();
}

void tst_CorvaneConnector::percentEncode()
{
    QFETCH(QString, text);
    QTEST(CorvaneConnector::percentEncode(text.toUtf8()), "encoded");
}

// The locale name with underscores turned into hyphens comes first, then the part before the first
// underscore, then fixed English fallbacks with q weights.
void tst_CorvaneConnector::acceptLanguage_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("de_DE") << "de_DE" << QByteArray("de-DE,de,en-US;q=0.8,en;q=0.7");
    // Duplicates are not removed: en-US appears both as the locale and as a fallback.
    QTest::newRow("en_US") << "en_US" << QByteArray("en-US,en,en-US;q=0.8,en;q=0.7");
    QTest::newRow("script part") << "sr_Latn_RS"
                                 << QByteArray("sr-Latn-RS,sr,en-US;q=0.8,en;q=0.7");
    // A name with no underscore is repeated as its own language part.
    QTest::newRow("no country") << "C" << QByteArray("C,C,en-US;q=0.8,en;q=0.7");
}

void tst_CorvaneConnector::acceptLanguage()
{
    QFETCH(QString, localeName);
    QTEST(CorvaneConnector::acceptLanguage(localeName), "header");
}

// Fields are joined as key=value with &, in the map's key order, and both keys and values are
// percent-encoded. "[" sorts before the lowercase keys, and 'A' before 'p'.
void tst_CorvaneConnector::authenticateBodyEncodesEveryByte()
{
    CapturingManager net;
    CorvaneConnector connector(&net);
    const QMap<QString, SecureBytes> fields{
        {"cn", SecureBytes::fromUtf8(QString::fromUtf8("J\xc3\xb6rg M"))},
        {"[password]", SecureBytes::fromUtf8(QString::fromUtf8("p&s=s%w+rd\xc3\xa9\xe2\x82\xac"))},
        {"[ADDomain]", SecureBytes::fromUtf8("HOST.corp.example")},
        {"empty", SecureBytes()},
        // Bytes go out as they are held, whatever they are.
        {"raw", SecureBytes("\xe9\x00\xff", 3)},
    };
    // authenticate returns the manager's reply. A null return would mean no request was made.
    QVERIFY(connector.authenticate(QUrl("http://127.0.0.1:1/base?tenant=a"), fields));
    // Key order; every byte of each value percent-encoded.
    QCOMPARE(net.lastBody,
             QByteArray("%5BADDomain%5D=HOST.corp.example&%5Bpassword%5D=p%26s%3Ds"
                        "%25w%2Brd%C3%A9%E2%82%AC&cn=J%C3%B6rg%20M&empty=&raw=%E9%00%FF"));
    // The base URL's path is replaced, not appended to, and its query string is kept.
    QCOMPARE(net.lastRequest.url().toString(),
             QString("http://127.0.0.1:1/tqCloudAgent/do/authenticate?tenant=a"));
    // No session header is sent, because no session exists yet at sign-in.
    QVERIFY(!net.lastRequest.hasRawHeader("cvsid"));
}

// The body lives in a QBuffer that belongs to the reply, so the bytes last as long as the request.
// When the request finishes, they are overwritten with zeros.
void tst_CorvaneConnector::authenticateBodyIsWipedWhenFinished()
{
    CapturingManager net;
    CorvaneConnector connector(&net);
    QNetworkReply *reply = connector.authenticate(
        QUrl("http://127.0.0.1:1/"), {{"[password]", SecureBytes::fromUtf8("hunter2")}});
    QVERIFY(reply);
    // qobject_cast returns null if the body device is not a QBuffer, which would fail the next
    // check.
    auto *device = qobject_cast<QBuffer *>(net.lastDevice.data());
    QVERIFY(device);
    QCOMPARE(device->parent(), reply);
    // Readable for as long as the request runs...
    QCOMPARE(device->data(), QByteArray("%5Bpassword%5D=hunter2"));
    // ...and overwritten once it is over.
    net.lastReply->finish();
    // "%5Bpassword%5D=hunter2" is 14 + 1 + 7 = 22 bytes. All 22 are zeroed, and the buffer keeps
    // its length.
    QCOMPARE(device->data(), QByteArray(22, '\0'));
    delete reply;
    // Deleting the reply also deletes the buffer it owns, which clears the guarded pointer.
    QVERIFY(!net.lastDevice);
}

// The session id is sent in the cvsid header. CR and LF are removed and every other byte is kept,
// so the text after them stays inside the same header value.
void tst_CorvaneConnector::sessionHeaderDropsControlBytes()
{
    CapturingManager net;
    CorvaneConnector connector(&net);
    connector.keepAlive(QUrl("http://127.0.0.1:1/"), "abc\r\nX-Injected: 1");
    QCOMPARE(net.lastRequest.rawHeader("cvsid"), QByteArray("abcX-Injected: 1"));
    QVERIFY(!net.lastRequest.hasRawHeader("X-Injected"));
}

void tst_CorvaneConnector::noNetworkManagerGivesNoReply()
{
    // The manager is deleted before any call. The connector's null checks below show that it
    // notices the deletion.
    QPointer<QNetworkAccessManager> net = new QNetworkAccessManager;
    CorvaneConnector connector(net);
    delete net;
    // Each expected warning needs its own ignoreMessage call, registered before the message is
    // printed. That makes three, one for each call below.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, "net_ is NULL!");
    QCOMPARE(connector.ping(QUrl("http://127.0.0.1:1/")), nullptr);
    QCOMPARE(connector.authenticate(QUrl("http://127.0.0.1:1/"), {}), nullptr);
    QCOMPARE(connector.substituteVariables(QUrl("http://127.0.0.1:1/"), "", "x"), nullptr);
}

// changed is emitted only when a value actually changes. Here that gives 1 for the trigger, then 1
// each for script, loginLaunch, timeValue 7, the first and third setInputs, and "frame": 7 in all.
void tst_CorvaneConnector::ssoFormSettersSignalOnlyChanges()
{
    SsoForm form;
    QSignalSpy changed(&form, &SsoForm::changed);

    form.setTriggerUrl("http://t/");
    form.setTriggerUrl("http://t/");
    // A null trigger URL is not stored and does not signal. The previous URL stays in place.
    form.setTriggerUrl(QString());
    QCOMPARE(form.triggerUrl(), QString("http://t/"));
    QCOMPARE(changed.count(), 1);

    form.setScript("s");
    form.setScript("s");
    form.setLoginLaunch(true);
    form.setLoginLaunch(true);
    // timeValue already starts at 0, so setting 0 neither changes it nor signals.
    form.setTimeValue(0);
    form.setTimeValue(7);
    form.setInputs({{"user", "%cn%"}});
    form.setInputs({{"user", "%cn%"}});
    form.setInputs({{"user", "%email%"}});
    form.setFrameIdentifier(QString());
    form.setFrameIdentifier("frame");
    QCOMPARE(changed.count(), 7);
}

// SsoForm is a QObject, yet its copy constructor and assignment operator copy the fields without
// the parent. Copies therefore survive their source's owner.
void tst_CorvaneConnector::ssoFormCopiesAreIndependentValues()
{
    auto *owner = new QObject;
    auto *form = new SsoForm(owner);
    form->setTriggerUrl("http://t/");
    form->setFormIdentifier("f");
    form->setButtonIdentifier("b");
    form->setLoginUrl("l");
    form->setStartupUrl("s");
    form->setLoginLaunch(true);
    form->setVersion("2");
    form->setSsoId("id");
    form->setTimeValue(9);
    form->setModifier("m");
    form->setInputs({{"a", "b"}});

    // The copy gets every field and no parent.
    SsoForm copy(*form);
    SsoForm assigned;
    QSignalSpy assignedChanged(&assigned, &SsoForm::changed);
    assigned = *form;
    // Assignment changes every field of the target, yet changed is not emitted.
    QCOMPARE(assignedChanged.count(), 0);

    SsoForms forms;
    // The map stores its own parentless copy, so the entry does not depend on form.
    forms.insert(form->triggerUrl(), *form);

    // The owner takes its own form with it, never the copies.
    delete owner;
    // The same checks run on all three copies: constructed, assigned and stored in the map.
    for (const SsoForm *value : {&copy, &assigned, &forms.first()}) {
        QCOMPARE(value->parent(), nullptr);
        QCOMPARE(value->triggerUrl(), QString("http://t/"));
        QCOMPARE(value->formIdentifier(), QString("f"));
        QCOMPARE(value->buttonIdentifier(), QString("b"));
        QCOMPARE(value->loginUrl(), QString("l"));
        QCOMPARE(value->startupUrl(), QString("s"));
        QCOMPARE(value->loginLaunch(), true);
        QCOMPARE(value->version(), QString("2"));
        QCOMPARE(value->ssoId(), QString("id"));
        QCOMPARE(value->timeValue(), 9);
        QCOMPARE(value->modifier(), QString("m"));
        QCOMPARE(value->inputs(), (QMap<QString, QString>{{"a", "b"}}));
    }

    // Assignment keeps the target's own parent.
    QObject holder;
    SsoForm held(&holder);
    held = copy;
    // held = copy copies the fields. held stays a child of holder.
    QCOMPARE(held.parent(), &holder);
    QCOMPARE(held.ssoId(), QString("id"));
}

// Supplies main() with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT test class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_CorvaneConnector)
#include "tst_corvaneconnector.moc"
