/*
 * Checks which request URLs FSResponseHandlerList gives a content filter for, and how the
 * store-list and root-list filters rewrite a response body fed to them piece by piece. Each test
 * gets a fresh FSFixture from init(), which cleanup() drops. run() pushes a body through write()
 * chunk by chunk and appends finish(), as a page would receive it. The streamed cases compare that
 * page with what FSLocalDeviceManager's merge functions give for the whole body. The oversized
 * case checks that a body past FSContentFilter::MaxBufferedBytes reaches the page unchanged.
 */
#include "fileservices/fsresponsehandlerlist.h"

#include "fileservices/fscontentfilter.h"
#include "fileservices/fsdirectoryrootlistfilter.h"
#include "fileservices/fsstorelistfilter.h"
#include "fsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The server responses that get the local roots merged in, and the filters that
// rewrite them while they stream.
class tst_FSResponseHandlerList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterForUrl_data();
    void filterForUrl();
    void streamedBody_data();
    void streamedBody();
    void oversizedBodyPassesThrough();

private:
    // What the page receives for body sent in chunks of chunkSize.
    static QByteArray run(FSContentFilter *filter, const QByteArray &body, int chunkSize);

    // Rebuilt for every test function, so no test sees files or settings left by another.
    std::unique_ptr<FSFixture> fixture_;
};

void tst_FSResponseHandlerList::init()
{
    fixture_ = std::make_unique<FSFixture>();
    // Every later step uses the fixture's account and devices, so a fixture that failed to build
    // stops the test here.
    QVERIFY(fixture_->isValid());
}

void tst_FSResponseHandlerList::cleanup()
{
    fixture_.reset();
}

QByteArray tst_FSResponseHandlerList::run(FSContentFilter *filter, const QByteArray &body,
                                          int chunkSize)
{
    QByteArray page;
    // The last chunk may be shorter: for 18 bytes in chunks of 5 the filter gets 5, 5, 5 and 3
    // bytes.
    for (int i = 0; i < body.size(); i += chunkSize)
        page += filter->write(body.mid(i, chunkSize));
    // finish() runs after all writes; the merged list only appears then, since the filter holds
    // the body until it has all of it.
    page += filter->finish();
    return page;
}

void tst_FSResponseHandlerList::filterForUrl_data()
{
    QTest::addColumn<QString>("url");
    // An empty kind means filterForUrl must return no filter.
    QTest::addColumn<QString>("kind"); // "store", "roots" or "" for none

    const QString server = "https://corvane.test:8443";
    QTest::newRow("store list") << server + "/tqFileServices/tqstore/list"
                                << "store";
    QTest::newRow("store list with query") << server + "/tqFileServices/tqstore/list?t=1"
                                           << "store";
    QTest::newRow("root list") << server + "/tqFileServices/tqdirectory/list/"
                               << "roots";
    // Only the exact list path with its trailing slash is the root list; a root name after it
    // makes an ordinary folder listing.
    QTest::newRow("listing of a root is not the root list")
        << server + "/tqFileServices/tqdirectory/list/T"
        << "";
    QTest::newRow("root list without its slash") << server + "/tqFileServices/tqdirectory/list"
                                                 << "";
    QTest::newRow("other origin") << "https://other.test:8443/tqFileServices/tqstore/list"
                                  << "";
    // Leaving out the port changes the origin, so this URL must not match either.
    QTest::newRow("other port") << "https://corvane.test/tqFileServices/tqstore/list"
                                << "";
    QTest::newRow("other paths") << server + "/tqFileServices/tqstore/options/T"
                                 << "";
}

void tst_FSResponseHandlerList::filterForUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, kind);

    FSResponseHandlerList list(fixture_->account());
    // The filter is owned here and freed when the test ends.
    const std::unique_ptr<FSContentFilter> filter = list.filterForUrl(QUrl(url));
    if (kind.isEmpty()) {
        QVERIFY(!filter);
        return;
    }
    QVERIFY(filter);
    // The filter's output tells which merge it does.
    const QJsonArray merged = QJsonDocument::fromJson(filter->finish()).array();
    QCOMPARE(merged.size(), 3);
    // Only the store-list merge marks its entries with isLocal, so this tells a store filter from
    // a root filter.
    QCOMPARE(merged.at(0).toObject().contains("isLocal"), kind == "store");
}

void tst_FSResponseHandlerList::streamedBody_data()
{
    QTest::addColumn<bool>("storeList");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("serverCount");

    const QByteArray stores = R"([{"id": 1, "name": "Home"}, {"id": 4, "name": "Team"}])";
    QTest::newRow("store list in small chunks") << true << stores << 7 << 2;
    QTest::newRow("store list in one chunk") << true << stores << 4096 << 2;
    // With one-byte chunks the two bytes of each accented letter arrive in separate writes, so the
    // filter must not decode the chunks one at a time.
    QTest::newRow("root list split inside a UTF-8 character")
        << false << QByteArray("[{\"id\": 2, \"name\": \"D\xc3\xa9p\xc3\xb4t\"}]") << 1 << 1;
    // An empty body gives no writes and no spaces; the page is the merge of nothing, that is, the
    // local entries alone.
    QTest::newRow("empty body") << false << QByteArray() << 1 << 0;
    // A body that is not JSON adds no server entries, so the page holds only the three local ones.
    QTest::newRow("error page") << true << QByteArray("<html>Error</html>") << 5 << 0;
}

void tst_FSResponseHandlerList::streamedBody()
{
    QFETCH(bool, storeList);
    QFETCH(QByteArray, body);
    QFETCH(int, chunkSize);
    QFETCH(int, serverCount);

    FSLocalDeviceManager *devices = FSLocalDeviceManager::instance();
    std::unique_ptr<FSContentFilter> filter;
    if (storeList)
        filter = std::make_unique<FSStoreListFilter>(devices);
    else
        filter = std::make_unique<FSDirectoryRootListFilter>(devices);
    const QByteArray page = run(filter.get(), body, chunkSize);

    // One space per chunk, then the merged list.
    const int chunks = (body.size() + chunkSize - 1) / chunkSize;
    // The division rounds up to count the writes run() made: 18 bytes in chunks of 5 give (18 + 4)
    // / 5 = 4 writes, so 4 spaces.
    QCOMPARE(page.left(chunks), QByteArray(chunks, ' '));
    const QByteArray merged = page.mid(chunks);
    // Chunked output must match merging the whole body in one call, whatever the chunk size.
    QCOMPARE(merged, storeList ? devices->mergeStoreList(body) : devices->mergeRootList(body));
    // The leading spaces are whitespace before the JSON, so the whole page still parses as an
    // array.
    const QJsonArray array = QJsonDocument::fromJson(page).array();
    // Three local entries are added to the server entries in every case.
    QCOMPARE(array.size(), serverCount + 3);
    if (serverCount == 1)
        QCOMPARE(array.at(0).toObject().value("name").toString(), QString::fromUtf8("Dépôt"));
}

void tst_FSResponseHandlerList::oversizedBodyPassesThrough()
{
    // A body too large to hold is not rewritten: the page gets it whole, after the
    // spaces already sent in place of the first chunks.
    QByteArray body = "[";
    const QByteArray element = R"({"id": 1, "name": "padding padding padding padding"},)";
    // Grows the body until it is strictly larger than the filter may buffer.
    while (body.size() <= FSContentFilter::MaxBufferedBytes)
        body += element;
    // Drops the comma after the last element so the body stays valid JSON.
    body.chop(1);
    body += "]";

    const int chunkSize = 64 * 1024;
    FSStoreListFilter filter(FSLocalDeviceManager::instance());
    const QByteArray page = run(&filter, body, chunkSize);
    QVERIFY(filter.isPassingThrough());
    // Integer division: the spaces are one for each full chunk written before the buffered bytes
    // went past the limit.
    const int spaces = FSContentFilter::MaxBufferedBytes / chunkSize;
    QCOMPARE(page.size(), spaces + body.size());
    QCOMPARE(page.left(spaces), QByteArray(spaces, ' '));
    // After the spaces the page is the body byte for byte, with no local entries merged in.
    QVERIFY(page.mid(spaces) == body);
}

QTEST_GUILESS_MAIN(tst_FSResponseHandlerList)
#include "tst_fsresponsehandlerlist.moc"
