/*
 * Tests how FSRequestHandlerList decides which requests the file services take and which handler
 * answers them. isBelowServer compares a request URL with the account's server URL; dispatch cases
 * check, path by path, whether a request is handled and whether its response is answered. Other
 * cases cover a base path on the server, a missing account, device identifiers that are prefixes
 * of one another, escaped characters, the common response fields, and patterns rebuilt when the
 * local roots change. Each test gets a fresh FSFixture, which supplies the account, local roots
 * and handler list, and an opener hook that records URLs instead of launching them.
 */
#include "fileservices/fsrequesthandlerlist.h"

#include "fileservices/fsfileviewlocalhandler.h"
#include "fsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Which requests the file services take and which handler answers them.
class tst_FSRequestHandlerList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void isBelowServer_data();
    void isBelowServer();
    void dispatch_data();
    void dispatch();
    void serverBasePath();
    void noAccount();
    void alternationPicksTheRightDevice();
    void escapedSpaceArrivesDecoded();
    void commonResponse();
    void patternsFollowTheDeviceLists();

private:
    std::unique_ptr<FSFixture> fixture_;
    QList<QUrl> opened_;
};

void tst_FSRequestHandlerList::init()
{
    fixture_ = std::make_unique<FSFixture>();
    QVERIFY(fixture_->isValid());
    opened_.clear();
    // View requests for local files would otherwise open them; the hook records the URLs instead,
    // and cleanup removes it.
    FSFileViewLocalHandler::setOpener([this](const QUrl &url) { opened_ << url; });
}

void tst_FSRequestHandlerList::cleanup()
{
    FSFileViewLocalHandler::setOpener(nullptr);
    fixture_.reset();
}

void tst_FSRequestHandlerList::isBelowServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("below");

    // Scheme and port must match exactly, with 443 counting as https's default. The host is
    // compared without regard to case. The base path only counts as a whole path element, so "/cv"
    // does not cover "/cvx". The server URL itself, relative URLs and an empty server are never
    // below.
    QTest::newRow("below the root") << "https://h.test/"
                                    << "https://h.test/tqFileServices/x" << true;
    QTest::newRow("server without path") << "https://h.test"
                                         << "https://h.test/a" << true;
    QTest::newRow("the server URL itself") << "https://h.test/"
                                           << "https://h.test/" << false;
    QTest::newRow("other scheme") << "https://h.test/"
                                  << "http://h.test/a" << false;
    QTest::newRow("other host") << "https://h.test/"
                                << "https://evil.test/a" << false;
    QTest::newRow("host differing in case") << "https://H.Test/"
                                            << "https://h.test/a" << true;
    QTest::newRow("other port") << "https://h.test:8443/"
                                << "https://h.test/a" << false;
    QTest::newRow("default port written out") << "https://h.test:443/"
                                              << "https://h.test/a" << true;
    QTest::newRow("below the base path") << "https://h.test/cv"
                                         << "https://h.test/cv/a" << true;
    QTest::newRow("base path with slash") << "https://h.test/cv/"
                                          << "https://h.test/cv/a" << true;
    QTest::newRow("path that only starts like the base path") << "https://h.test/cv"
                                                              << "https://h.test/cvx/a" << false;
    QTest::newRow("outside the base path") << "https://h.test/cv/"
                                           << "https://h.test/other/a" << false;
    QTest::newRow("relative URL") << "https://h.test/"
                                  << "/tqFileServices/x" << false;
    QTest::newRow("no server") << ""
                               << "https://h.test/a" << false;
}

void tst_FSRequestHandlerList::isBelowServer()
{
    QFETCH(QString, server);
    QFETCH(QString, url);
    QFETCH(bool, below);

    QCOMPARE(FSRequestHandlerList::isBelowServer(QUrl(server), QUrl(url)), below);
}

void tst_FSRequestHandlerList::dispatch_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("answered");

    // "handled" means a handler took the request; "answered" means it also filled in the response.
    // Rows such as a rename without an old name, or a new file without a name, are taken but left
    // unanswered. Identifiers must match a whole path element and its case, and patterns only
    // match from the start of the path.
    const QString fs = "/tqFileServices/";
    QTest::newRow("list a root") << fs + "tqdirectory/list/T" << true << true;
    QTest::newRow("list a folder") << fs + "tqdirectory/list/T/sub" << true << true;
    QTest::newRow("list with trailing slash") << fs + "tqdirectory/list/T/" << true << true;
    QTest::newRow("root list goes to the server") << fs + "tqdirectory/list/" << false << false;
    QTest::newRow("unknown root goes to the server") << fs + "tqdirectory/list/X" << false << false;
    QTest::newRow("identifier is a whole path element")
        << fs + "tqdirectory/list/Tx" << false << false;
    QTest::newRow("identifiers are case-sensitive") << fs + "tqdirectory/list/t" << false << false;
    QTest::newRow("options of a root") << fs + "tqstore/options/RO" << true << true;
    QTest::newRow("options with a further element") << fs + "tqstore/options/T/x" << false << false;
    QTest::newRow("options of a server store") << fs + "tqstore/options/home" << false << false;
    QTest::newRow("delete") << fs + "tqfile/delete/T/nothing.txt" << true << true;
    QTest::newRow("rename") << fs + "tqfile/rename/T/a.txt:b.txt" << true << true;
    QTest::newRow("rename without old name") << fs + "tqfile/rename/T/|:b.txt" << true << false;
    QTest::newRow("view a local file") << fs + "tqfile/view/T/a.txt" << true << true;
    QTest::newRow("view a server file opens a local copy")
        << fs + "tqfile/view/home/docs/a.txt" << true << true;
    QTest::newRow("new folder") << fs + "tqfile/newfolder/T/new" << true << true;
    QTest::newRow("new folder needs a path") << fs + "tqfile/newfolder/T" << false << false;
    QTest::newRow("new file") << fs + "tqfile/newfile/T/new.txt" << true << true;
    QTest::newRow("new file without name") << fs + "tqfile/newfile/T/sub/" << true << false;
    QTest::newRow("file information") << fs + "tqfile/fileinfo/T/a.txt" << true << true;
    QTest::newRow("store list is a response filter") << fs + "tqstore/list" << false << false;
    QTest::newRow("patterns are anchored at the path's start")
        << "/x" + fs + "tqdirectory/list/T" << false << false;
    QTest::newRow("other server paths") << "/index.html" << false << false;
}

void tst_FSRequestHandlerList::dispatch()
{
    QFETCH(QString, path);
    QFETCH(bool, handled);
    QFETCH(bool, answered);

    QVERIFY(fixture_->writeFile("a.txt", "a"));
    QVERIFY(QDir(fixture_->root()).mkdir("sub"));
    // Whether a handler takes the request is known before it runs.
    QCOMPARE(fixture_->requests()->takes(fixture_->url(path)), handled);
    const FSFixture::Result result = fixture_->get(path);
    QCOMPARE(result.handled, handled);
    QCOMPARE(result.response.answered, answered);
    // A handled request is never cancelled, and every answered body must parse as JSON.
    if (handled)
        QCOMPARE(result.cancel, false);
    if (answered)
        QVERIFY(!QJsonDocument::fromJson(result.body()).isNull());
}

void tst_FSRequestHandlerList::serverBasePath()
{
    // Same host and port, but not below the account's base path: not ours, even
    // though the path would match.
    fixture_->account()->setServerUrl(QUrl("https://corvane.test:8443/cv/"));
    FSFixture::Result result = fixture_->get("/tqFileServices/tqdirectory/list/T");
    QVERIFY(!result.handled);
    QVERIFY(!result.response.answered);

    // Without a port, https means 443, which differs from the fixture's 8443, so the request is
    // again not below the server.
    fixture_->account()->setServerUrl(QUrl("https://corvane.test/"));
    result = fixture_->get("/tqFileServices/tqdirectory/list/T");
    QVERIFY(!result.handled);
}

void tst_FSRequestHandlerList::noAccount()
{
    // With no account there is no server to compare against, so even a valid local-root path is
    // neither handled nor answered.
    FSRequestHandlerList list(nullptr);
    bool cancel = false;
    FSRequest request;
    request.url = QUrl("https://corvane.test:8443/tqFileServices/tqdirectory/list/T");
    FSResponse response;
    QVERIFY(!list.handleUrl(cancel, request.url, request, &response));
    QVERIFY(!response.answered);
}

void tst_FSRequestHandlerList::alternationPicksTheRightDevice()
{
    // T2's root is the fixture's "root2" folder. T is a prefix of T2, so each listing must come
    // from its own device and must not mix in the other's files.
    QVERIFY(QFile(fixture_->base() + "/root2/in-t2.txt").open(QIODevice::WriteOnly));
    QVERIFY(fixture_->writeFile("in-t.txt"));

    const QByteArray t2 = fixture_->get("/tqFileServices/tqdirectory/list/T2").body();
    QVERIFY(t2.contains("\"/T2/in-t2.txt\""));
    QVERIFY(!t2.contains("in-t.txt"));
    const QByteArray t = fixture_->get("/tqFileServices/tqdirectory/list/T").body();
    QVERIFY(t.contains("\"/T/in-t.txt\""));
}

void tst_FSRequestHandlerList::escapedSpaceArrivesDecoded()
{
    QVERIFY(QDir(fixture_->root()).mkpath("my docs"));
    QVERIFY(fixture_->writeFile("my docs/a b.txt"));
    // %20 must be decoded before the file system is touched. Both the listing and the delete
    // response show the real name "a b.txt", and the delete removes that file.
    const QByteArray listing = fixture_->get("/tqFileServices/tqdirectory/list/T/my%20docs").body();
    QVERIFY2(listing.contains("\"/T/my docs/a b.txt\""), listing.constData());

    const FSFixture::Result result =
        fixture_->get("/tqFileServices/tqfile/delete/T/my%20docs/a%20b.txt");
    QVERIFY(result.body().contains("\"name\": \"a b.txt\""));
    QVERIFY(!fixture_->exists("my docs/a b.txt"));
}

void tst_FSRequestHandlerList::commonResponse()
{
    // Shows the fields every local answer shares: status 200 "OK", the JavaScript MIME type with
    // UTF-8, and, for this root, the rights string.
    const FSFixture::Result result = fixture_->get("/tqFileServices/tqstore/options/T");
    QVERIFY(result.handled);
    QVERIFY(!result.cancel);
    QVERIFY(result.response.answered);
    QCOMPARE(result.response.statusCode, 200);
    QCOMPARE(result.response.statusText, QByteArray("OK"));
    QCOMPARE(result.response.mimeType, QByteArray("text/javascript;charset=UTF-8"));
    QVERIFY(result.body().contains("\"rights\": \"BRWCD-\""));
}

void tst_FSRequestHandlerList::patternsFollowTheDeviceLists()
{
    const QString path = "/tqFileServices/tqdirectory/list/N";
    QVERIFY(!fixture_->get(path).handled);

    // A root that appears later is taken by the next request: the cached patterns
    // are rebuilt for the new identifier lists.
    QTemporaryDir extra;
    FSLocalDeviceManager::setRootsForTesting(
        QList<FSLocalDevice>{FSLocalDevice(extra.path(), "N", "Local N:", true)});
    // instance() is called after each change of roots, before the next request is made.
    FSLocalDeviceManager::instance();
    QVERIFY(fixture_->get(path).handled);
    QVERIFY(!fixture_->get("/tqFileServices/tqdirectory/list/T").handled);

    // Without any root nothing is local, not even an empty identifier.
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{});
    FSLocalDeviceManager::instance();
    // With no roots, neither an empty identifier at the end nor an empty element inside the path
    // ("//x") matches.
    QVERIFY(!fixture_->get("/tqFileServices/tqdirectory/list/").handled);
    QVERIFY(!fixture_->get("/tqFileServices/tqfile/newfolder//x").handled);
}

QTEST_GUILESS_MAIN(tst_FSRequestHandlerList)
#include "tst_fsrequesthandlerlist.moc"
