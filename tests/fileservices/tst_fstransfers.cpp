/*
 * Drives copies and moves through FSRequestHandlerList the way a page's request reaches it.
 * FSLocalDeviceManager::setRootsForTesting fakes the local roots, and a TransferServer process
 * started once for the run plays the remote side. init gives every test function a fresh temporary
 * directory with roots T and T2 (writable) and RO (read-only), a new Corvane account pointed at
 * the server, and an emptied server store. get builds a tqFileServices URL, passes it to the
 * handler list and turns the JSON body into a map from file name to success. Some tests call
 * FSFileUtilities and FSTransferQueue directly, and one restarts this same binary as a child,
 * chosen in main by an environment variable, to kill a transfer halfway.
 */
#include "accounts/corvane.h"
#include "fileservices/copyworker.h"
#include "fileservices/fsfilecopymovelocallocalhandler.h"
#include "fileservices/fsfilecopymovelocalremotehandler.h"
#include "fileservices/fsfilecopymoveremotelocalhandler.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"
#include "fileservices/fstransferqueue.h"
#include "transferserver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// Copies and moves between local roots and between a local root and the
// reference server, through the handlers as a page's request reaches them.
class tst_FSTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void patterns_data();
    void patterns();
    void localCopy_data();
    void localCopy();
    void onlyRegularFilesAreCopied();
    void threeFilesOneAnswer();
    void upload_data();
    void upload();
    void download_data();
    void download();
    void bigFilesStream();
    void tlsTakesOnlyTheAcceptedCertificate();
    void shutdownStopsARunningTransfer();
    void killedAgentLeavesNoPartialFile_data();
    void killedAgentLeavesNoPartialFile();

private:
    // handled is what handleUrl returned, answered is the response's own flag, and results maps
    // each file name in the body to its success.
    struct Answer
    {
        bool handled = false;
        bool answered = false;
        QMap<QString, bool> results;
    };
    // withSession false leaves request.access unset, so the server gets the request without the
    // session.
    Answer get(const QString &path, bool withSession = true);
    static bool write(const QString &path, const QByteArray &content)
    {
        return TransferServer::write(path, content);
    }
    static QByteArray read(const QString &path) { return TransferServer::read(path); }
    // Every entry below dir, hidden ones too.
    static QStringList entries(const QString &dir);

    // Rebuilt in place by init for each test function.
    QTemporaryDir tmp_;
    std::unique_ptr<TransferServer> server_;
    std::unique_ptr<Corvane> account_;
    std::unique_ptr<FSRequestHandlerList> requests_;
    // Paths of the roots named T, T2 and RO inside tmp_.
    QString root_;
    QString root2_;
    QString readOnly_;
};

void tst_FSTransfers::initTestCase()
{
    // One server serves all test functions; init only resets its mode and its store.
    server_ = std::make_unique<TransferServer>();
    QVERIFY2(server_->start(), qPrintable(server_->process().errorString()));
}

void tst_FSTransfers::init()
{
    // A test that switched the server to a failing or slow mode must not carry it into the next
    // one.
    QVERIFY(server_->setMode(QStringLiteral("normal")));
    // QTemporaryDir cannot be reassigned, so the old one is destroyed, which by default removes
    // its directory, and a new one is built in the same storage.
    tmp_.~QTemporaryDir();
    new (&tmp_) QTemporaryDir;
    root_ = tmp_.filePath(QStringLiteral("root"));
    root2_ = tmp_.filePath(QStringLiteral("root2"));
    readOnly_ = tmp_.filePath(QStringLiteral("ro"));
    // root gets a sub folder because most request paths address T/sub.
    QVERIFY(QDir().mkpath(root_ + "/sub") && QDir().mkpath(root2_) && QDir().mkpath(readOnly_));
    // The last argument marks a root writable; RO is the only one that is not, and the read-only
    // rows below rely on it.
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(root_, QStringLiteral("T"), QStringLiteral("Local T:"), true),
        FSLocalDevice(root2_, QStringLiteral("T2"), QStringLiteral("Local T2:"), true),
        FSLocalDevice(readOnly_, QStringLiteral("RO"), QStringLiteral("Read-only"), false)});
    account_ = std::make_unique<Corvane>(QStringLiteral("Transfers"));
    account_->setServerUrl(server_->url());
    requests_ = std::make_unique<FSRequestHandlerList>(account_.get());
    QDir store(server_->store());
    // Each test function starts with an empty store that holds only the docs folder, the usual
    // upload target.
    QVERIFY(store.removeRecursively() && store.mkpath(QStringLiteral("docs")));
}

void tst_FSTransfers::cleanup()
{
    // The handler list was given the account's raw pointer, so it goes first; the fake roots are
    // cleared last.
    requests_.reset();
    account_.reset();
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
}

tst_FSTransfers::Answer tst_FSTransfers::get(const QString &path, bool withSession)
{
    FSRequest request;
    // path is relative to tqFileServices/, for example tqfile/copy/T/sub/a.txt:/T2.
    request.url = server_->url(QStringLiteral("tqFileServices/") + path);
    if (withSession)
        request.access = server_->access();
    FSResponse response;
    // Starts true; threeFilesOneAnswer shows that a handler taking the request clears it.
    bool cancel = true;
    Answer answer;
    answer.handled = requests_->handleUrl(cancel, request.url, request, &response);
    answer.answered = response.answered;
    // The name-to-success map is the form every comparison below uses.
    answer.results = FSFileUtilities::resultsFromJson(response.body);
    return answer;
}

QStringList tst_FSTransfers::entries(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(dir.size() + 1);
    // Sorted so that comparisons do not depend on the order the iterator walks in.
    found.sort();
    return found;
}

void tst_FSTransfers::patterns_data()
{
    QTest::addColumn<int>("handler"); // 0 local-local, 1 remote-local, 2 local-remote
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("captures"); // 1..5; empty: no match

    // The captures are the operation, the source root or store, the |-separated files, the
    // destination root or store, and the path below it.
    const QString base = QStringLiteral("/tqFileServices/tqfile/");
    QTest::newRow("local to local") << 0 << base + "copy/T/sub/a.txt|b.txt:/T2/in"
                                    << QStringList{"copy", "T", "sub/a.txt|b.txt", "T2", "in"};
    QTest::newRow("local to local root")
        << 0 << base + "move/T/a.txt:/T2" << QStringList{"move", "T", "a.txt", "T2", ""};
    // RO is in the list of all roots but not in the writable list given to compiledPattern, so no
    // handler may write into it.
    QTest::newRow("local to read-only root") << 0 << base + "copy/T/a.txt:/RO" << QStringList();
    // When both sides are local roots only the local-to-local handler may match; the download and
    // upload handlers must not.
    QTest::newRow("local to local is not a download")
        << 1 << base + "copy/T/a.txt:/T2" << QStringList();
    QTest::newRow("server to local") << 1 << base + "copy/home/docs/a.txt|b.txt:/T/sub"
                                     << QStringList{"copy", "home", "docs/a.txt|b.txt", "T", "sub"};
    QTest::newRow("server root to local root")
        << 1 << base + "move/home/a.txt:/T2" << QStringList{"move", "home", "a.txt", "T2", ""};
    QTest::newRow("server to read-only root") << 1 << base + "copy/home/a.txt:/RO" << QStringList();
    QTest::newRow("local to server") << 2 << base + "copy/T/sub/a.txt:/home/docs/x"
                                     << QStringList{"copy", "T", "sub/a.txt", "home", "docs/x"};
    // Reading from RO is allowed, because only the destination needs a writable root.
    QTest::newRow("local to server store root")
        << 2 << base + "move/RO/a.txt:/home" << QStringList{"move", "RO", "a.txt", "home", ""};
    QTest::newRow("local to local is not an upload")
        << 2 << base + "copy/T/a.txt:/T2/in" << QStringList();
    // T2x is not one of the roots, so it is taken as a server store and not as T2 followed by x.
    QTest::newRow("store named like a root's prefix is a store")
        << 2 << base + "copy/T/a.txt:/T2x" << QStringList{"copy", "T", "a.txt", "T2x", ""};
}

void tst_FSTransfers::patterns()
{
    QFETCH(int, handler);
    QFETCH(QString, path);
    QFETCH(QStringList, captures);

    // Indexed by the handler column: 0, 1 and 2 in the column's order.
    std::unique_ptr<FSRequestHandler> handlers[] = {
        std::make_unique<FSFileCopyMoveLocalLocalHandler>(),
        std::make_unique<FSFileCopyMoveRemoteLocalHandler>(),
        std::make_unique<FSFileCopyMoveLocalRemoteHandler>()};
    // The first list names every root and the second only the writable ones.
    QRegExp match =
        handlers[handler]->compiledPattern(QStringLiteral("T|T2|RO"), QStringLiteral("T|T2"));
    const bool matched = match.indexIn(path, 0) >= 0;
    QCOMPARE(matched, !captures.isEmpty());
    // cap(0) is the whole match, so the expected captures start at cap(1).
    for (int i = 0; i < captures.size(); ++i)
        QCOMPARE(match.cap(i + 1), captures.at(i));
}

void tst_FSTransfers::localCopy_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("destinationExists");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("sourceStays");

    // In every row the destination ends with the new content; only a move removes the source.
    QTest::newRow("copy") << "copy/T/sub/a.txt:/T2" << false << true << true;
    QTest::newRow("copy onto an existing file replaces it")
        << "copy/T/sub/a.txt:/T2" << true << true << true;
    QTest::newRow("move") << "move/T/sub/a.txt:/T2" << false << true << false;
    QTest::newRow("move onto an existing file") << "move/T/sub/a.txt:/T2" << true << true << false;
}

void tst_FSTransfers::localCopy()
{
    QFETCH(QString, path);
    QFETCH(bool, destinationExists);
    QFETCH(bool, success);
    QFETCH(bool, sourceStays);

    QVERIFY(write(root_ + "/sub/a.txt", "new content"));
    if (destinationExists)
        QVERIFY(write(root2_ + "/a.txt", "old"));
    const Answer answer = get("tqfile/" + path);
    QVERIFY(answer.answered);
    QCOMPARE(answer.results, (QMap<QString, bool>{{"a.txt", success}}));
    QCOMPARE(read(root2_ + "/a.txt"), QByteArray("new content"));
    QCOMPARE(QFile::exists(root_ + "/sub/a.txt"), sourceStays);
    // Nothing else is left in the destination, no temporary copy either.
    QCOMPARE(entries(root2_), QStringList{"a.txt"});
}

void tst_FSTransfers::onlyRegularFilesAreCopied()
{
    // A FIFO opened for reading waits for a writer, so a copy that read it would stall; the timer
    // bounds the whole request at 5 seconds.
    QVERIFY(::mkfifo(QFile::encodeName(root_ + "/fifo").constData(), 0600) == 0);
    QVERIFY(QDir(root_).mkdir("folder"));
    QVERIFY(write(readOnly_ + "/kept.txt", "kept"));
    QElapsedTimer timer;
    timer.start();
    // Both names fail: fifo is not a regular file and folder is a directory.
    Answer answer = get("tqfile/copy/T/fifo|folder:/T2");
    QCOMPARE(answer.results, (QMap<QString, bool>{{"fifo", false}, {"folder", false}}));
    QVERIFY(entries(root2_).isEmpty());
    QVERIFY(timer.elapsed() < 5000);
    // A move out of a read-only root takes nothing away.
    answer = get("tqfile/move/RO/kept.txt:/T2");
    QCOMPARE(answer.results, (QMap<QString, bool>{{"kept.txt", false}}));
    QVERIFY(QFile::exists(readOnly_ + "/kept.txt"));
    QVERIFY(entries(root2_).isEmpty());
}

void tst_FSTransfers::threeFilesOneAnswer()
{
    // The names are out of order, and each file holds its own name as content.
    for (const char *name : {"c.txt", "a.txt", "b.txt"})
        QVERIFY(write(root_ + "/" + name, name));
    FSFileUtilitiesEventer *eventer = FSFileUtilitiesEventer::instance();
    // Spies on the relay count the transfers started and finished for this one request.
    QSignalSpy started(eventer, &FSFileUtilitiesEventer::startedTransfer);
    QSignalSpy finished(eventer, &FSFileUtilitiesEventer::transferFinished);

    FSRequest request;
    request.url =
        server_->url(QStringLiteral("tqFileServices/tqfile/copy/T/c.txt|a.txt|b.txt:/T2"));
    FSResponse response;
    bool cancel = true;
    QVERIFY(requests_->handleUrl(cancel, request.url, request, &response));
    // A handled request clears cancel.
    QVERIFY(!cancel);
    QCOMPARE(response.mimeType, QByteArray("text/javascript;charset=UTF-8"));
    // The records come back ordered by name, a.txt first and c.txt last, whatever order the URL
    // gave.
    const QJsonArray records = QJsonDocument::fromJson(response.body).array();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).toObject().value("name").toString(), QStringLiteral("a.txt"));
    QCOMPARE(records.at(2).toObject().value("name").toString(), QStringLiteral("c.txt"));
    // Three files make one transfer, not three.
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    // The worker outlives its thread until the application's thread deletes it.
    QPointer<CopyWorker> worker = started.at(0).at(1).value<CopyWorker *>();
    QVERIFY(worker);
    // QPointer turns null once the worker is deleted; QTRY_VERIFY runs the event loop until then.
    QTRY_VERIFY(!worker);
}

void tst_FSTransfers::upload_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("localStays");
    QTest::addColumn<bool>("onServer");

    QTest::newRow("copy") << "normal"
                          << "copy" << true << true << true << true;
    QTest::newRow("move") << "normal"
                          << "move" << true << true << false << true;
    // fail-put, cutoff and normal are server modes set through setMode; in every failing row a
    // move must leave the local file where it was.
    QTest::newRow("move answered with 500 keeps the local file")
        << "fail-put"
        << "move" << true << false << true << false;
    QTest::newRow("move without a session keeps the local file")
        << "normal"
        << "move" << false << false << true << false;
    QTest::newRow("move cut off keeps the local file") << "cutoff"
                                                       << "move" << true << false << true << false;
}

void tst_FSTransfers::upload()
{
    QFETCH(QString, mode);
    QFETCH(QString, operation);
    QFETCH(bool, withSession);
    QFETCH(bool, success);
    QFETCH(bool, localStays);
    QFETCH(bool, onServer);

    // 300 KiB of one letter, compared whole on the server.
    const QByteArray content(300 * 1024, 'u');
    // The blank in the name travels as %20 in the URL below and comes back as "up load.txt" in the
    // result and in the store.
    QVERIFY(write(root_ + "/sub/up load.txt", content));
    QVERIFY(server_->setMode(mode));
    const Answer answer =
        get("tqfile/" + operation + "/T/sub/up%20load.txt:/home/docs", withSession);
    QVERIFY(answer.answered);
    QCOMPARE(answer.results, (QMap<QString, bool>{{"up load.txt", success}}));
    QCOMPARE(QFile::exists(root_ + "/sub/up load.txt"), localStays);
    // The test reads an absent file as "<missing>", which is what it expects when nothing reached
    // the server.
    QCOMPARE(read(server_->store("docs/up load.txt")),
             onServer ? content : QByteArray("<missing>"));
}

void tst_FSTransfers::download_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("localExists");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("serverStays");

    // Columns: server mode, request path, whether a local d.txt exists first, the result, whether
    // the server's content was placed locally, and whether the server still holds d.txt.
    QTest::newRow("copy") << "normal"
                          << "copy/home/docs/d.txt:/T/sub" << false << true << true << true;
    QTest::newRow("copy into the root")
        << "normal"
        << "copy/home/docs/d.txt:/T" << false << true << true << true;
    QTest::newRow("move places the file, then deletes the server's")
        << "normal"
        << "move/home/docs/d.txt:/T/sub" << false << true << true << false;
    // fail-delete lets the download land but refuses the server's delete, so the result is false
    // while both copies exist.
    QTest::newRow("move whose delete fails keeps both")
        << "fail-delete"
        << "move/home/docs/d.txt:/T/sub" << false << false << true << true;
    // An existing local file is not overwritten: the result is false and "mine" stays.
    QTest::newRow("copy onto an existing local file fails and keeps it")
        << "normal"
        << "copy/home/docs/d.txt:/T/sub" << true << false << false << true;
    QTest::newRow("move onto an existing local file keeps both")
        << "normal"
        << "move/home/docs/d.txt:/T/sub" << true << false << false << true;
    QTest::newRow("cut-off download leaves no file")
        << "cutoff"
        << "move/home/docs/d.txt:/T/sub" << false << false << false << true;
    QTest::newRow("answered with 500")
        << "fail"
        << "move/home/docs/d.txt:/T/sub" << false << false << false << true;
}

void tst_FSTransfers::download()
{
    QFETCH(QString, mode);
    QFETCH(QString, path);
    QFETCH(bool, localExists);
    QFETCH(bool, success);
    QFETCH(bool, placed);
    QFETCH(bool, serverStays);

    const QByteArray content(512 * 1024, 'd');
    QVERIFY(write(server_->store("docs/d.txt"), content));
    // A destination of /T puts d.txt in the root and any other in sub; copy/home/docs/d.txt:/T
    // gives root/d.txt.
    const QString local = path.endsWith("/T") ? root_ + "/d.txt" : root_ + "/sub/d.txt";
    if (localExists)
        QVERIFY(write(local, "mine"));
    QVERIFY(server_->setMode(mode));
    const Answer answer = get("tqfile/" + path);
    QVERIFY(answer.answered);
    QCOMPARE(answer.results, (QMap<QString, bool>{{"d.txt", success}}));
    // When placed, the local file must hold the server's content; otherwise it must still hold
    // "mine" if it existed, or be absent.
    QCOMPARE(read(local), placed        ? content
                          : localExists ? QByteArray("mine")
                                        : QByteArray("<missing>"));
    QCOMPARE(QFile::exists(server_->store("docs/d.txt")), serverStays);
    // Nothing but the file itself, no partial or temporary copy.
    QCOMPARE(entries(root_ + "/sub").size(),
             (placed || localExists) && !path.endsWith("/T") ? 1 : 0);
}

void tst_FSTransfers::bigFilesStream()
{
    // A file larger than any buffer goes up and comes back whole.
    QByteArray content(24 * 1024 * 1024, '\0');
    // Every 4096th byte carries its block number cut to a char, so byte 8192 is 2, and a lost or
    // reordered block changes the content.
    for (int i = 0; i < content.size(); i += 4096)
        content[i] = char(i / 4096);
    QVERIFY(write(root_ + "/big.bin", content));
    // Copied to the store root: home with nothing below it.
    QCOMPARE(get("tqfile/copy/T/big.bin:/home").results, (QMap<QString, bool>{{"big.bin", true}}));
    QCOMPARE(read(server_->store("big.bin")), content);
    // The move back must also delete the server's copy.
    QCOMPARE(get("tqfile/move/home/big.bin:/T2").results, (QMap<QString, bool>{{"big.bin", true}}));
    QCOMPARE(read(root2_ + "/big.bin"), content);
    QVERIFY(!QFile::exists(server_->store("big.bin")));
}

void tst_FSTransfers::tlsTakesOnlyTheAcceptedCertificate()
{
    // A self-signed server certificate the user accepted for the account is
    // good for transfers too; without it nothing goes either way.
    TransferServer tls;
    // true starts this second server with TLS, hence the https scheme checked next.
    QVERIFY2(tls.start(true), qPrintable(tls.process().errorString()));
    QCOMPARE(tls.url().scheme(), QStringLiteral("https"));
    const FSTransferAccess accepted = tls.access();
    // Same cookies with an empty second part, so the two accesses differ only in what accepted
    // carries beyond its cookies.
    const FSTransferAccess notAccepted(accepted.cookies(), {});
    const QString put = tls.url("tqFileServices/tqfile/put/home/").toString();
    const QString get = tls.url("tqFileServices/tqfile/get/home/").toString();
    QVERIFY(write(root_ + "/t.txt", "over tls"));

    // A refused upload must not reach the store.
    QCOMPARE(FSFileUtilities::resultsFromJson(
                 FSFileUtilities::copyLocalToRemote(notAccepted, root_, {"t.txt"}, put, false)),
             (QMap<QString, bool>{{"t.txt", false}}));
    QVERIFY(!QFile::exists(tls.store("t.txt")));
    QCOMPARE(FSFileUtilities::resultsFromJson(
                 FSFileUtilities::copyLocalToRemote(accepted, root_, {"t.txt"}, put, false)),
             (QMap<QString, bool>{{"t.txt", true}}));
    QCOMPARE(read(tls.store("t.txt")), QByteArray("over tls"));

    QCOMPARE(FSFileUtilities::resultsFromJson(
                 FSFileUtilities::copyRemoteToLocal(notAccepted, get, {"t.txt"}, root2_, false)),
             (QMap<QString, bool>{{"t.txt", false}}));
    // A refused download must leave nothing in root2.
    QCOMPARE(entries(root2_), QStringList());
    QCOMPARE(FSFileUtilities::resultsFromJson(
                 FSFileUtilities::copyRemoteToLocal(accepted, get, {"t.txt"}, root2_, false)),
             (QMap<QString, bool>{{"t.txt", true}}));
    QCOMPARE(read(root2_ + "/t.txt"), QByteArray("over tls"));
}

void tst_FSTransfers::shutdownStopsARunningTransfer()
{
    // The agent's exit does not wait for a slow transfer: it is stopped, and
    // leaves nothing half-written behind.
    QVERIFY(write(server_->store("docs/slow.bin"), QByteArray(16 * 1024 * 1024, 's')));
    // 16 MiB in slow mode, so that the transfer is still running when shutdown comes.
    QVERIFY(server_->setMode(QStringLiteral("slow")));
    QByteArray answer;
    QSemaphore done;
    // The job runs on the queue rather than on this thread; done is released when
    // copyRemoteToLocal returns, whatever its result.
    FSTransferQueue::instance()->run([&] {
        answer = FSFileUtilities::copyRemoteToLocal(
            server_->access(), server_->url("tqFileServices/tqfile/get/home/docs/").toString(),
            {"slow.bin"}, root2_, true);
        done.release();
    });
    // Gives the job time to start receiving.
    QTest::qWait(500);
    QElapsedTimer timer;
    timer.start();
    FSTransferQueue::instance()->shutdown();
    // shutdown must return within 3 seconds; the failure message shows the measured milliseconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // The job itself must have returned within one further second.
    QVERIFY(done.tryAcquire(1, 1000));
    QCOMPARE(FSFileUtilities::resultsFromJson(answer), (QMap<QString, bool>{{"slow.bin", false}}));
    // No partial slow.bin is left in root2, and the server's copy stays.
    QCOMPARE(entries(root2_), QStringList());
    QVERIFY(QFile::exists(server_->store("docs/slow.bin")));
    // Nothing new is taken once shut down.
    bool ran = false;
    FSTransferQueue::instance()->run([&] { ran = true; });
    // Brings the queue back for later test functions; ran is checked right after.
    FSTransferQueue::instance()->restartForTesting();
    QVERIFY(!ran);
}

void tst_FSTransfers::killedAgentLeavesNoPartialFile_data()
{
    QTest::addColumn<QString>("path");
    // Both rows are moves, so a partial copy at the destination or a lost source would show.
    QTest::newRow("download") << "move/home/docs/k.bin:/T2";
    QTest::newRow("upload") << "move/T/k.bin:/home/docs";
}

void tst_FSTransfers::killedAgentLeavesNoPartialFile()
{
    QFETCH(QString, path);

    const QByteArray content(8 * 1024 * 1024, 'k');
    // k.bin exists on both sides; each row reads one and writes towards the other.
    QVERIFY(write(server_->store("docs/k.bin"), content));
    QVERIFY(write(root_ + "/k.bin", content));
    QVERIFY(server_->setMode(QStringLiteral("slow")));
    // Listing of the store before the child starts, compared at the end.
    const QStringList serverBefore = entries(server_->store());

    // Another process runs the transfer as the agent would and is killed halfway.
    QProcess child;
    // The child gets everything through its environment: the server address, the two roots joined
    // with |, the request path and the session cookie in raw form; runTransferChild reads them
    // back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRANSFER_CHILD_URL", server_->url().toString());
    env.insert("TRANSFER_CHILD_ROOTS", root_ + "|" + root2_);
    env.insert("TRANSFER_CHILD_PATH", path);
    env.insert("TRANSFER_CHILD_COOKIE", server_->access().cookies().at(0).toRawForm());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same binary; TRANSFER_CHILD_PATH being set makes main run runTransferChild
    // instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    // After 1.5 seconds the slow transfer must still be running, so the kill lands halfway.
    QTest::qWait(1500);
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished());

    // Both sources are whole, root2 has no partial file, and root holds only what init and this
    // test made.
    QCOMPARE(read(root_ + "/k.bin"), content);
    QCOMPARE(read(server_->store("docs/k.bin")), content);
    QCOMPARE(entries(root2_), QStringList());
    QCOMPARE(entries(root_), (QStringList{"k.bin", "sub"}));
    // Polled until the store matches its listing from before, within QTRY's timeout.
    QTRY_COMPARE(entries(server_->store()), serverBefore);
}

// The child of killedAgentLeavesNoPartialFile: one transfer as the agent runs it.
static int runTransferChild()
{
    // The roots arrive as root_|root2_; only T and T2 are set, with no read-only root.
    const QStringList roots = qEnvironmentVariable("TRANSFER_CHILD_ROOTS").split('|');
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(roots.at(0), QStringLiteral("T"), QStringLiteral("Local T:"), true),
        FSLocalDevice(roots.at(1), QStringLiteral("T2"), QStringLiteral("Local T2:"), true)});
    Corvane account(QStringLiteral("Child"));
    const QUrl server(qEnvironmentVariable("TRANSFER_CHILD_URL"));
    account.setServerUrl(server);
    FSRequestHandlerList requests(&account);
    FSRequest request;
    request.url = server.resolved(QUrl(QStringLiteral("tqFileServices/tqfile/") +
                                       qEnvironmentVariable("TRANSFER_CHILD_PATH")));
    // Rebuilds the session cookie from its raw form; the access's second part is left empty.
    QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(qgetenv("TRANSFER_CHILD_COOKIE"));
    request.access = FSTransferAccess(cookies, {});
    FSResponse response;
    // What handleUrl returns is ignored, because the parent judges only the files left behind.
    bool cancel = false;
    requests.handleUrl(cancel, request.url, request, &response);
    // The transfer is slow enough to be killed before it ends; ending by
    // itself is a failure of the test set-up.
    return 3;
}

int main(int argc, char *argv[])
{
    // The child and the tests both run under this QCoreApplication.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TRANSFER_CHILD_PATH"))
        return runTransferChild();
    tst_FSTransfers test;
    // Lets QFINDTESTDATA look in this file's source folder.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fstransfers.moc"
