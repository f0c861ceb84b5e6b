// The native functions of the pages without a page: the message table, which
// origin may do what, the request body of a save, the script that loads a
// definition into the builder and the callback into the server's page.
#include "sso/myv8handler.h"

#include "accounts/corvane.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {

// init sets this as the account's server URL. Pages from exactly this origin count as the server's
// page.
const QUrl Server(QStringLiteral("http://127.0.0.1:18080/"));
// Site and OtherSite differ only in host, which is enough to make them different origins for the
// per-origin rules.
const QUrl Site(QStringLiteral("http://127.0.0.2:9000"));
const QUrl OtherSite(QStringLiteral("http://127.0.0.3:9000"));

} // namespace

// init and cleanup run around every test, so arming and builder state never carry over from one
// test to the next.
class tst_MyV8Handler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageTable();
    void messagesAreTranslated_data();
    void messagesAreTranslated();
    void paramMessage_data();
    void paramMessage();
    void imageUrlFallsBackToTheServer();
    void serverFunctionsNeedTheBuilder_data();
    void serverFunctionsNeedTheBuilder();
    void builderStartsOnlyWhereTheAgentStartedIt();
    void builderFunctionsOnlyForItsOrigin();
    void saveOnlyToTheSaveActions();
    void agentLinksOnlyFromTheServer_data();
    void agentLinksOnlyFromTheServer();
    void saveBody();
    void definitionScript();
    void definitionErrorFails_data();
    void definitionErrorFails();
    void callbackKeepsPageTextAsText();
    void badCallsDoNothing_data();
    void badCallsDoNothing();

private:
    // QPointer turns null if its object is deleted elsewhere, so cleanup never deletes an object
    // twice.
    QPointer<Corvane> account_;
    QPointer<MyV8Handler> handler_;
};

void tst_MyV8Handler::init()
{
    account_ = new Corvane(QStringLiteral("Test"));
    account_->setServerUrl(Server);
    // The handler is built with the account whose server URL was just set. The server checks below
    // compare against that URL.
    handler_ = new MyV8Handler(account_);
}

void tst_MyV8Handler::cleanup()
{
    // The handler is deleted before the account it was made with.
    delete handler_.data();
    delete account_.data();
}

void tst_MyV8Handler::messageTable()
{
    const QStringList keys = MyV8Handler::messageKeys();
    QCOMPARE(keys.size(), 52);
    // Building a set from the keys and getting the same count of 52 shows that the table holds no
    // duplicate keys.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 52);
    for (const QString &key : keys)
        QVERIFY2(!MyV8Handler::message(key).isEmpty(), qPrintable(key));
    // execute(origin, name, arguments) returns the function's JSON result. getMessage answers for
    // a plain site, with no builder armed.
    QCOMPARE(
        handler_->execute(Site, QStringLiteral("getMessage"), {QStringLiteral("navigate_yes")}),
        QJsonValue(QStringLiteral("Yes")));
    QCOMPARE(
        MyV8Handler::message(QStringLiteral("instructions_welcome")),
        QStringLiteral("Usernames and passwords can be saved for websites.  If this is not the "
                       "login page, navigate to it now and click Next."));
    // An unknown key gives an empty string, not an undefined value.
    QCOMPARE(handler_->execute(Site, QStringLiteral("getMessage"), {QStringLiteral("nope")}),
             QJsonValue(QString()));
}

void tst_MyV8Handler::messagesAreTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("yes");
    QTest::newRow("French") << "fr" << QStringLiteral("Oui");
    QTest::newRow("Spanish") << "es" << QStringLiteral("S\u00ed");
    QTest::newRow("Japanese") << "ja" << QStringLiteral("\u306f\u3044");
}

void tst_MyV8Handler::messagesAreTranslated()
{
    QFETCH(QString, language);
    QFETCH(QString, yes);
    QTranslator translator;
    // The loop that follows fails on any message key whose English text has no translation under
    // the "QObject" context in this language's file.
    QVERIFY(
        translator.load(QStringLiteral(":/translations/translations/quillet_%1.qm").arg(language)));
    for (const QString &key : MyV8Handler::messageKeys()) {
        const QString english = MyV8Handler::message(key);
        QVERIFY2(!translator.translate("QObject", english.toUtf8().constData()).isEmpty(),
                 qPrintable(key));
    }
    // While the translator is installed, message() returns the translated text. Removing it keeps
    // later tests in English.
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(MyV8Handler::message(QStringLiteral("navigate_yes")), yes);
    QCoreApplication::removeTranslator(&translator);
}

void tst_MyV8Handler::paramMessage_data()
{
    QTest::addColumn<QJsonArray>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key and param")
        << QJsonArray{QStringLiteral("label_connected_to"), QStringLiteral("x")}
        << QStringLiteral("Connected to x");
    // Without a parameter the %1 placeholder is left as it is.
    QTest::newRow("only a key") << QJsonArray{QStringLiteral("label_connected_to")}
                                << QStringLiteral("Connected to %1");
    // Substitution is done once, so a %1 inside the parameter is inserted literally and not
    // expanded again.
    QTest::newRow("param holding %1 is not expanded again")
        << QJsonArray{QStringLiteral("status_updating_sso"), QStringLiteral("%1%1")}
        << QStringLiteral("Updating SSO from %1%1");
    // Only the first parameter is used, and later arguments are dropped.
    QTest::newRow("extra arguments ignored") << QJsonArray{QStringLiteral("label_connected_to"),
                                                           QStringLiteral("a"), QStringLiteral("b")}
                                             << QStringLiteral("Connected to a");
}

void tst_MyV8Handler::paramMessage()
{
    QFETCH(QJsonArray, arguments);
    QFETCH(QString, expected);
    QCOMPARE(handler_->execute(Site, QStringLiteral("getParamMessage"), arguments).toString(),
             expected);
}

void tst_MyV8Handler::imageUrlFallsBackToTheServer()
{
    // No application image table here: the server's copy.
    QCOMPARE(handler_->execute(Site, QStringLiteral("_cvImageURL"), {QStringLiteral("close.png")}),
             QJsonValue(QStringLiteral("http://127.0.0.1:18080/images/lumeo/close.png")));
}

void tst_MyV8Handler::serverFunctionsNeedTheBuilder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonArray>("arguments");
    // Each row names a function that must do nothing unless the builder is active for the calling
    // origin.
    const QJsonObject record{{QStringLiteral("name"), QStringLiteral("x")}};
    QTest::newRow("_cvGetSSODefinition") << "_cvGetSSODefinition" << QJsonArray{Site.toString()};
    QTest::newRow("_setSSONamePaneValues") << "_setSSONamePaneValues" << QJsonArray();
    QTest::newRow("_cvSaveSSOAdmin") << "_cvSaveSSOAdmin" << QJsonArray{QStringLiteral("n")};
    QTest::newRow("_cvSaveSSOUser") << "_cvSaveSSOUser" << QJsonArray{QStringLiteral("n")};
    QTest::newRow("_cvOverwriteSSOAdmin")
        << "_cvOverwriteSSOAdmin" << QJsonArray{QStringLiteral("n")};
    QTest::newRow("_cvOverwriteSSOUser")
        << "_cvOverwriteSSOUser" << QJsonArray{QStringLiteral("n")};
    QTest::newRow("_cvSaveSSOUser_phase2")
        << "_cvSaveSSOUser_phase2" << QJsonArray{record, QStringLiteral("saveUserQuilletForm")};
    QTest::newRow("_cvRefreshQuilletForms") << "_cvRefreshQuilletForms" << QJsonArray();
}

void tst_MyV8Handler::serverFunctionsNeedTheBuilder()
{
    QFETCH(QString, name);
    QFETCH(QJsonArray, arguments);
    QSignalSpy scripts(handler_.data(), &MyV8Handler::runScript);
    QSignalSpy refresh(handler_.data(), &MyV8Handler::refreshSsoForms);
    // A page of another site, and even the server's own page, without a builder
    // the agent started: nothing happens and the answer is false (or none).
    for (const QUrl &origin : {Site, Server}) {
        // Before arming, both Site and the server's own page get an undefined or false result.
        const QJsonValue result = handler_->execute(origin, name, arguments);
        QVERIFY(result.isUndefined() || result == QJsonValue(false));
    }
    // Armed for one site, another site still gets nothing.
    handler_->armBuilder(Site);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {Site.toString(), QStringLiteral("n")});
    // Arming and then a started notice from the same origin makes the builder active.
    QVERIFY(handler_->builderActive());
    const QJsonValue result = handler_->execute(OtherSite, name, arguments);
    QVERIFY(result.isUndefined() || result == QJsonValue(false));
    // Neither the OtherSite call nor the unarmed calls ran a script or asked for a forms refresh.
    QCOMPARE(scripts.count(), 0);
    QCOMPARE(refresh.count(), 0);
}

void tst_MyV8Handler::builderStartsOnlyWhereTheAgentStartedIt()
{
    QSignalSpy started(handler_.data(), &MyV8Handler::builderStarted);
    QSignalSpy stopped(handler_.data(), &MyV8Handler::builderStopped);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    // A started notice with nothing armed is ignored.
    QCOMPARE(started.count(), 0);
    QVERIFY(!handler_->builderActive());

    // Arming with a URL that has a path and query still matches a notice from Site, so only
    // scheme, host and port are compared.
    handler_->armBuilder(QUrl(Site.toString() + QStringLiteral("/plain/login?x=1")));
    handler_->execute(OtherSite, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    QCOMPARE(started.count(), 0);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("u"));
    QCOMPARE(started.at(0).at(1).toString(), QStringLiteral("n"));
    // The third argument is the frame identifier of the caller's origin, and it differs between
    // origins.
    QCOMPARE(started.at(0).at(2).toULongLong(), MyV8Handler::frameIdentifier(Site));
    QVERIFY(MyV8Handler::frameIdentifier(Site) != MyV8Handler::frameIdentifier(OtherSite));

    // Only the builder's own origin stops it.
    handler_->execute(OtherSite, QStringLiteral("_cvNotifyBuilderStopped"), {});
    QCOMPARE(stopped.count(), 0);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStopped"), {});
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!handler_->builderActive());
    // Stopped means disarmed: the page cannot start it again on its own.
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    QCOMPARE(started.count(), 1);
}

void tst_MyV8Handler::builderFunctionsOnlyForItsOrigin()
{
    QSignalSpy scripts(handler_.data(), &MyV8Handler::runScript);
    QSignalSpy refresh(handler_.data(), &MyV8Handler::refreshSsoForms);
    handler_->armBuilder(Site);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    // A refresh from the builder's origin answers true and emits refreshSsoForms once.
    QCOMPARE(handler_->execute(Site, QStringLiteral("_cvRefreshQuilletForms"), {}),
             QJsonValue(true));
    QCOMPARE(refresh.count(), 1);
    // The name argument contains an apostrophe on purpose.
    handler_->execute(Site, QStringLiteral("_cvSaveSSOUser"), {QStringLiteral("it's")});
    QCOMPARE(scripts.count(), 1);
    const QString script = scripts.at(0).at(0).toString();
    QCOMPARE(scripts.at(0).at(1).toUrl(), Site);
    QVERIFY(script.contains(QLatin1String("name: \"it\\u0027s\"")));
    // A user save sets overwrite to false and passes the record to phase 2 with the
    // saveUserQuilletForm action.
    QVERIFY(script.contains(QLatin1String("r.overwrite = false;")));
    QVERIFY(script.contains(QLatin1String("_cvSaveSSOUser_phase2(r, \"saveUserQuilletForm\")")));
    handler_->execute(Site, QStringLiteral("_cvOverwriteSSOAdmin"), {QStringLiteral("n")});
    // An admin overwrite uses the modifyQuilletForm action and sets no overwrite field.
    QVERIFY(scripts.at(1).at(0).toString().contains(QLatin1String("\"modifyQuilletForm\"")));
    QVERIFY(!scripts.at(1).at(0).toString().contains(QLatin1String("overwrite")));
}

void tst_MyV8Handler::saveOnlyToTheSaveActions()
{
    handler_->armBuilder(Site);
    handler_->execute(Site, QStringLiteral("_cvNotifyBuilderStarted"),
                      {QStringLiteral("u"), QStringLiteral("n")});
    QSignalSpy scripts(handler_.data(), &MyV8Handler::runScript);
    // Phase 2 refuses any action that is not one of the save actions, including a relative path
    // and an empty name. Each call answers false.
    for (const char *action : {"logout", "getMenu", "../devserver/expire-sessions", ""}) {
        QCOMPARE(handler_->execute(Site, QStringLiteral("_cvSaveSSOUser_phase2"),
                                   {QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}},
                                    QLatin1String(action)}),
                 QJsonValue(false));
    }
    QCOMPARE(scripts.count(), 0);
}

void tst_MyV8Handler::agentLinksOnlyFromTheServer_data()
{
    QTest::addColumn<QUrl>("origin");
    QTest::addColumn<bool>("runs");
    // The URL with a path and the bare origin both pass, so the check compares origin only.
    QTest::newRow("the server's page") << Server << true;
    QTest::newRow("the server's origin without path")
        << QUrl(QStringLiteral("http://127.0.0.1:18080")) << true;
    QTest::newRow("another site") << Site << false;
    // The port and the scheme each must match as well: 18081, or https on the same host, is
    // refused.
    QTest::newRow("same host, other port")
        << QUrl(QStringLiteral("http://127.0.0.1:18081")) << false;
    QTest::newRow("https of the same host")
        << QUrl(QStringLiteral("https://127.0.0.1:18080")) << false;
    // An empty origin matches nothing.
    QTest::newRow("no origin") << QUrl() << false;
}

void tst_MyV8Handler::agentLinksOnlyFromTheServer()
{
    QFETCH(QUrl, origin);
    QFETCH(bool, runs);
    QSignalSpy links(handler_.data(), &MyV8Handler::quilletLinkExecute);
    // The &amp; in the link is turned back into & before quilletLinkExecute is emitted.
    handler_->execute(
        origin, QStringLiteral("_windows_agent_execute"),
        {QStringLiteral("quillet://applaunch/command:FOCUS/identifier:x?a=1&amp;b=2")});
    QCOMPARE(links.count(), runs ? 1 : 0);
    if (runs)
        QCOMPARE(links.at(0).at(0).toUrl(),
                 QUrl(QStringLiteral("quillet://applaunch/command:FOCUS/identifier:x?a=1&b=2")));
}

void tst_MyV8Handler::saveBody()
{
    // The input names, types and values hold '&', '=', a space and '%' on purpose, to test how
    // each field is encoded.
    const QJsonObject record = QJsonDocument::fromJson(R"({
        "inputs": [{"name": "user", "type": "text", "value": "a b&c=d"},
                   {"name": "pa&ss", "type": "pass=word", "value": "%41"}],
        "overwrite": true, "loginlaunch": false, "triggerescaped": false, "script": "",
        "button": "Sign in|@@submitbutton@@", "frame": "0~login", "form": "loginForm",
        "mobilelogin": "", "login": "http://127.0.0.2:9/plain/login",
        "startup": "http://127.0.0.2:9/", "trigger": "http://127.0.0.2:9/plain/login?x=1",
        "name": "my-site", "version": "3"})")
                                   .object();
    // Fields appear in a fixed order, each percent-encoded on its own. Spaces become %20, and
    // true/false are written as words. version is not sent. Each input becomes
    // input=name=type=value with '=' and '&' escaped inside the parts, so "%41" turns into
    // "%2541".
    QCOMPARE(MyV8Handler::saveBody(record),
             QByteArray(
                 "name=my-site&trigger=http%3A%2F%2F127.0.0.2%3A9%2Fplain%2Flogin%3Fx%3D1"
                 "&startup=http%3A%2F%2F127.0.0.2%3A9%2F&login=http%3A%2F%2F127.0.0.2%3A9"
                 "%2Fplain%2Flogin&mobilelogin=&form=loginForm&frame=0~login&button=Sign%20in"
                 "%7C%40%40submitbutton%40%40&script=&triggerescaped=false&loginlaunch=false"
                 "&overwrite=true&input=user=text=a%20b%26c%3Dd&input=pa%26ss=pass%3Dword=%2541"));
}

void tst_MyV8Handler::definitionScript()
{
    // The formidentifier carries &quot; entities and the trigger URL a backslash. The last input
    // has an empty name and the password input has no value.
    const QByteArray answer =
        "<corvane request=\"getSSODefinition\"><form cn=\"plain\" triggerurl=\"http://x/\\.a\" "
        "loginurl=\"http://x/l\" mobileloginurl=\"\" startupurl=\"http://x/s\" "
        "frameidentifier=\"0\" "
        "formidentifier=\"f&quot;);alert(1);(&quot;\" buttonidentifier=\"b\" loginlaunch=\"true\" "
        "version=\"2\"><script>s(\"1\");</script><input name=\"user\" type=\"text\" value=\"v\"/>"
        "<input name=\"a\" type=\"password\"/><input name=\"\" type=\"text\"/></form></corvane>";
    QString script;
    QString version;
    // On success both output parameters are filled.
    QVERIFY(MyV8Handler::definitionScript(answer, &script, &version));
    QCOMPARE(version, QStringLiteral("2"));
    // Entity-decoded quotes and the backslash are escaped inside the JS strings. The startup URL
    // comes from window._cvStartupURL, not from the answer. Inputs get only name and type, the
    // value "v" is dropped, and the input with an empty name is skipped.
    QCOMPARE(script,
             QStringLiteral(
                 "_cvConstructionForm.setFrameIdentifier(\"0\");"
                 "_cvConstructionForm.setFormIdentifier( \"f\\\");alert(1);(\\\"\" );"
                 "_cvConstructionForm.setButtonIdentifier( \"b\" );"
                 "_cvConstructionForm.setScript( \"s(\\\"1\\\");\" );"
                 "_cvConstructionForm.setLoginLaunch( true );"
                 "_cvConstructionForm.setTriggerURL( \"http://x/\\\\.a\" );"
                 "_cvConstructionForm.setTriggerEscaped( true );"
                 "_cvConstructionForm.setLoginURL( \"http://x/l\" );"
                 "_cvConstructionForm.setMobileLoginURL( \"\" );"
                 "_cvConstructionForm.setStartupURL(String(window._cvStartupURL || \"\"));"
                 "_cvStoreAutoUpgradeInformation(\"2\", \"plain\");"
                 "{var _cvinput_ = new _CVInput(); _cvinput_.setName( _cvSafeString( \"user\" ) ); "
                 "_cvinput_.setType( _cvSafeString( \"text\" ) ); _cvConstructionForm.addInput( "
                 "_cvinput_ );}"
                 "{var _cvinput_ = new _CVInput(); _cvinput_.setName( _cvSafeString( \"a\" ) ); "
                 "_cvinput_.setType( _cvSafeString( \"password\" ) ); "
                 "_cvConstructionForm.addInput( _cvinput_ );}"
                 "_cvShowPopulateCredentials();"));
}

void tst_MyV8Handler::definitionErrorFails_data()
{
    QTest::addColumn<QByteArray>("answer");
    // An error element, an empty answer, text that is not XML, or an answer without a form each
    // make definitionScript return false.
    QTest::newRow("error element") << QByteArray(
        "<corvane><error class=\"X\"><code>ObjectNotFound</code>no</error></corvane>");
    QTest::newRow("empty answer") << QByteArray();
    QTest::newRow("not XML") << QByteArray("<html><body>oops");
    QTest::newRow("no form") << QByteArray("<corvane/>");
}

void tst_MyV8Handler::definitionErrorFails()
{
    QFETCH(QByteArray, answer);
    QString script;
    QString version;
    QVERIFY(!MyV8Handler::definitionScript(answer, &script, &version));
}

void tst_MyV8Handler::callbackKeepsPageTextAsText()
{
    // The trigger holds a single quote, a comment, a backslash, a newline and a closing script
    // tag, all of which must stay plain text in the generated script.
    const QString trigger = QStringLiteral("http://x/');alert(document.cookie);//\\'\n</script>");
    const QJsonObject record{{QStringLiteral("trigger"), trigger},
                             {QStringLiteral("startup"), QStringLiteral("s")},
                             {QStringLiteral("login"), QStringLiteral("l")},
                             {QStringLiteral("mobilelogin"), QString()},
                             {QStringLiteral("loginlaunch"), QStringLiteral("true); alert(1")},
                             {QStringLiteral("overwrite"), true}};
    const QString script = MyV8Handler::callbackScript(record);
    QJSEngine engine;
    // alert is replaced with a stub and lumeoCallback records its arguments as JSON. The result
    // must equal exactly the expected argument list, so any text that ran as code or came through
    // changed would show up as a mismatch.
    const QJSValue result =
        engine.evaluate(QStringLiteral("var got; function alert() { got = 'alerted'; }"
                                       "function lumeoCallback() { got = "
                                       "JSON.stringify(Array.prototype.slice.call(arguments)); }") +
                        script + QStringLiteral("; got"));
    // With overwrite true the first argument is 'ssoupdated', followed by trigger, startup, login,
    // mobilelogin and the loginlaunch flag.
    QCOMPARE(result.toString(),
             QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("ssoupdated"), trigger,
                                                        QStringLiteral("s"), QStringLiteral("l"),
                                                        QString(), false})
                                   .toJson(QJsonDocument::Compact)));
    // With overwrite false the callback starts with 'ssoadded'.
    QCOMPARE(MyV8Handler::callbackScript({{QStringLiteral("overwrite"), false}}).left(24),
             QStringLiteral("lumeoCallback('ssoadded'"));
}

void tst_MyV8Handler::badCallsDoNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("not JSON") << QStringLiteral("{{{");
    QTest::newRow("no function") << QStringLiteral("{\"a\": [1]}");
    QTest::newRow("unknown function") << QStringLiteral("{\"f\": \"system\", \"a\": [\"ls\"]}");
    QTest::newRow("arguments not a list") << QStringLiteral("{\"f\": \"getMessage\", \"a\": 5}");
    // A call over 2 MiB long must be refused, like the malformed ones.
    QTest::newRow("huge call") << QStringLiteral("{\"f\": \"getMessage\", \"a\": [\"%1\"]}")
                                      .arg(QString(2 * 1024 * 1024, QLatin1Char('x')));
    // A record passed as a JSON string instead of an object is refused.
    QTest::newRow("record as text")
        << QStringLiteral("{\"f\": \"_cvSaveSSOUser_phase2\", \"a\": [\"{}\"]}");
}

void tst_MyV8Handler::badCallsDoNothing()
{
    QFETCH(QString, call);
    QSignalSpy scripts(handler_.data(), &MyV8Handler::runScript);
    // This overload takes the call as JSON text with the function name in "f" and the arguments in
    // "a". It answers with empty text or with {"r": value}.
    const QString answer = handler_->execute(Server, call);
    QVERIFY(answer.isEmpty() || answer == QLatin1String("{\"r\":\"\"}") ||
            answer == QLatin1String("{\"r\":false}"));
    // No bad call is allowed to start a page script.
    QCOMPARE(scripts.count(), 0);
    // Thousands of calls in a row stay cheap and harmless.
    for (int i = 0; i < 5000; ++i)
        handler_->execute(
            Site,
            QStringLiteral("{\"f\": \"getParamMessage\", \"a\": [\"label_connected_to\", \"x\"]}"));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which installTranslator and the signal spies
// need.
QTEST_GUILESS_MAIN(tst_MyV8Handler)
#include "tst_myv8handler.moc"
