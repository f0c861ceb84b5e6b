/*
 * Tests the local-edit flow against a running TransferServer. A request for a "localedit" or
 * "view" path under tqFileServices/tqfile goes through FSRequestHandlerList, which downloads the
 * server file into the edit or view folder under the account identifier and hands the local URL to
 * an opener hook. Edit copies are watched by FSLocalEditManager monitors, which upload after a
 * quiet period and retry failed uploads; the tests check this through the server's store and its
 * upload and download counters. initTestCase starts the server and installs the local root and the
 * opener once. init and cleanup give each test a fresh account, an empty store, and no copies or
 * monitors.
 */
#include "accounts/corvane.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fslocaleditmanager.h"
#include "fileservices/fslocaleditmonitor.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"
#include "transferserver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

// Server files opened from the pages for viewing or editing, against the
// reference server: downloads, monitors, uploads after the quiet period, and
// edits that are never lost.
class tst_FSLocalEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threeSavesGiveOneUploadAfterTheQuietPeriod();
    void saveByRenameUploads();
    void failedUploadIsRetried();
    void editedCopySurvivesARestart();
    void unchangedCopyIsDownloadedAgain();
    void viewNeverUploads();
    void monitorsStopWithTheirAccount();
    void accountsKeepTheirOwnCopies();
    void programsAreNotOpened();
    void serverNamesStayInTheAccountFolder_data();
    void serverNamesStayInTheAccountFolder();

private:
    // Sends one tqfile request for the given path and account identifier ("acct" unless given) and
    // returns the per-name results parsed from the JSON body. If no handler takes the request, or
    // it leaves the response unanswered, the result is the single entry "<unanswered>" mapped to
    // false, so comparisons against expected names fail visibly.
    QMap<QString, bool> get(const QString &path, const QString &accountId = QStringLiteral("acct"));
    static bool write(const QString &path, const QByteArray &content)
    {
        return TransferServer::write(path, content);
    }
    static QByteArray read(const QString &path) { return TransferServer::read(path); }
    // Where the edit copy of a server file is expected for account "acct" and store "home", e.g.
    // "docs/e.txt" gives editFolder()/acct/home/docs/e.txt.
    QString editCopy(const QString &relative) const
    {
        return FSLocalEditManager::editFolder() + "/acct/home/" + relative;
    }

    // Started once in initTestCase and shared by every test; init resets its mode and store.
    std::unique_ptr<TransferServer> server_;
    std::unique_ptr<Corvane> account_;
    std::unique_ptr<FSRequestHandlerList> requests_;
    // URLs the opener hook received in place of starting an application, in the order they were
    // opened.
    QList<QUrl> opened_;
    // Temporary folder registered as the local root "T"; it lives as long as the test object.
    QTemporaryDir roots_;
};

void tst_FSLocalEdit::initTestCase()
{
    server_ = std::make_unique<TransferServer>();
    QVERIFY2(server_->start(), qPrintable(server_->process().errorString()));
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(roots_.path(), QStringLiteral("T"), QStringLiteral("Local T:"), true)});
    // Opening is recorded rather than performed, so tests can assert exactly which copies would
    // have been launched.
    FSLocalEditManager::setOpenerForTesting([this](const QUrl &url) { opened_ << url; });
}

void tst_FSLocalEdit::init()
{
    QVERIFY(server_->setMode(QStringLiteral("normal")));
    // Short delays (300 ms quiet period, 600 ms retry) keep the waits in most tests brief; the
    // quiet-period test puts the real values back.
    FSLocalEditMonitor::setDelaysForTesting(300, 600);
    account_ = std::make_unique<Corvane>(QStringLiteral("Edit"));
    account_->setServerUrl(server_->url());
    requests_ = std::make_unique<FSRequestHandlerList>(account_.get());
    opened_.clear();
    QDir store(server_->store());
    // The store is emptied and left with just an empty "docs" folder, so server files from one
    // test never leak into the next.
    QVERIFY(store.removeRecursively() && store.mkpath(QStringLiteral("docs")));
}

void tst_FSLocalEdit::cleanup()
{
    FSLocalEditManager *manager = FSLocalEditManager::instance();
    // Each removal runs through a blocking queued call, which executes it in the manager's own
    // thread and waits for it to finish.
    for (const QString &file : manager->monitoredFiles())
        QMetaObject::invokeMethod(
            manager, [manager, file] { manager->removeMonitor(file); },
            Qt::BlockingQueuedConnection);
    // Retried because a removal may not show in monitoredFiles() at once.
    QTRY_VERIFY(manager->monitoredFiles().isEmpty());
    QDir(FSLocalEditManager::editFolder()).removeRecursively();
    QDir(FSLocalEditManager::viewFolder()).removeRecursively();
    // Both folders are recreated empty, so the next test starts with no local copies at all.
    QDir().mkpath(FSLocalEditManager::editFolder());
    QDir().mkpath(FSLocalEditManager::viewFolder());
    // The handler list was built with a pointer to the account, so it is destroyed first and never
    // outlives that account.
    requests_.reset();
    account_.reset();
}

QMap<QString, bool> tst_FSLocalEdit::get(const QString &path, const QString &accountId)
{
    FSRequest request;
    request.url = server_->url(QStringLiteral("tqFileServices/tqfile/") + path);
    request.access = server_->access();
    request.accountId = accountId;
    FSResponse response;
    bool cancel = true;
    if (!requests_->handleUrl(cancel, request.url, request, &response) || !response.answered)
        return {{"<unanswered>", false}};
    return FSFileUtilities::resultsFromJson(response.body);
}

void tst_FSLocalEdit::threeSavesGiveOneUploadAfterTheQuietPeriod()
{
    // Uses the real quiet period and retry delay, because this test measures when the upload
    // happens.
    FSLocalEditMonitor::setDelaysForTesting(FSLocalEditMonitor::QuietPeriodMs,
                                            FSLocalEditMonitor::RetryDelayMs);
    QVERIFY(write(server_->store("docs/e.txt"), "server"));
    QCOMPARE(get("localedit/home/docs/e.txt"), (QMap<QString, bool>{{"e.txt", true}}));
    QCOMPARE(read(editCopy("docs/e.txt")), QByteArray("server"));
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(editCopy("docs/e.txt"))});
    const int before = server_->count("uploads");

    // Saves come 1.3 s apart, each within the quiet period of the one before, so together they
    // must produce a single upload.
    for (const char *content : {"one", "two", "three"}) {
        QVERIFY(write(editCopy("docs/e.txt"), content));
        QTest::qWait(1300);
    }
    QElapsedTimer sinceLast;
    sinceLast.start();
    // Right after the last save the upload is still waiting for the quiet period to end.
    QVERIFY(FSLocalEditManager::instance()->isUploadPending(editCopy("docs/e.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(server_->count("uploads") > before, 10000);
    // About five seconds after the last save (which was 1.3 s before the clock started).
    QVERIFY2(sinceLast.elapsed() > 3000, qPrintable(QString::number(sinceLast.elapsed())));
    // The extra second confirms that no second upload follows the first.
    QTest::qWait(1000);
    QCOMPARE(server_->count("uploads"), before + 1);
    QCOMPARE(read(server_->store("docs/e.txt")), QByteArray("three"));
    QTRY_VERIFY(!FSLocalEditManager::instance()->isUploadPending(editCopy("docs/e.txt")));
}

void tst_FSLocalEdit::saveByRenameUploads()
{
    QVERIFY(write(server_->store("docs/r.txt"), "server"));
    QCOMPARE(get("localedit/home/docs/r.txt"), (QMap<QString, bool>{{"r.txt", true}}));
    // Saved the way many editors do: a new file renamed over the old one, twice.
    for (const char *content : {"renamed once", "renamed twice"}) {
        // The temporary file sits in the same folder, so the rename swaps in a new file at the
        // watched path; the monitor must keep following that path after each swap.
        const QString temporary = editCopy("docs/.r.txt.swp");
        QVERIFY(write(temporary, content));
        QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(editCopy("docs/r.txt")).constData()) == 0);
        QTRY_COMPARE(read(server_->store("docs/r.txt")), QByteArray(content));
    }
}

void tst_FSLocalEdit::failedUploadIsRetried()
{
    QVERIFY(write(server_->store("docs/f.txt"), "server"));
    QCOMPARE(get("localedit/home/docs/f.txt"), (QMap<QString, bool>{{"f.txt", true}}));
    QSignalSpy errors(FSFileUtilitiesEventer::instance(), &FSFileUtilitiesEventer::transferError);
    // In "fail-put" mode the server rejects uploads, so the monitored save below fails and is
    // reported through transferError.
    QVERIFY(server_->setMode(QStringLiteral("fail-put")));
    QVERIFY(write(editCopy("docs/f.txt"), "edited offline"));
    QTRY_VERIFY(errors.size() >= 1);
    // After the failure the upload stays pending, and the server's copy is untouched.
    QVERIFY(FSLocalEditManager::instance()->isUploadPending(editCopy("docs/f.txt")));
    QCOMPARE(read(server_->store("docs/f.txt")), QByteArray("server"));
    // The network is back: the next attempt comes without another save.
    QVERIFY(server_->setMode(QStringLiteral("normal")));
    QTRY_COMPARE(read(server_->store("docs/f.txt")), QByteArray("edited offline"));
    QTRY_VERIFY(!FSLocalEditManager::instance()->isUploadPending(editCopy("docs/f.txt")));
}

void tst_FSLocalEdit::editedCopySurvivesARestart()
{
    QVERIFY(write(server_->store("docs/p.txt"), "server"));
    QCOMPARE(get("localedit/home/docs/p.txt"), (QMap<QString, bool>{{"p.txt", true}}));
    // As after a restart: no monitor, and the copy was saved while none ran.
    FSLocalEditManager *manager = FSLocalEditManager::instance();
    QMetaObject::invokeMethod(
        manager, [manager, this] { manager->removeMonitor(editCopy("docs/p.txt")); },
        Qt::BlockingQueuedConnection);
    QVERIFY(manager->monitoredFiles().isEmpty());
    QVERIFY(write(editCopy("docs/p.txt"), "saved before the restart"));
    QVERIFY(write(server_->store("docs/p.txt"), "newer on the server"));
    const int downloads = server_->count("downloads");

    opened_.clear();
    // Reopening must keep the local edit: no download happens, the copy keeps its contents, it is
    // opened again, and a new monitor uploads it.
    QCOMPARE(get("localedit/home/docs/p.txt"), (QMap<QString, bool>{{"p.txt", true}}));
    QCOMPARE(server_->count("downloads"), downloads);
    QCOMPARE(read(editCopy("docs/p.txt")), QByteArray("saved before the restart"));
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(editCopy("docs/p.txt"))});
    // And it goes to the server.
    QTRY_COMPARE(read(server_->store("docs/p.txt")), QByteArray("saved before the restart"));
}

void tst_FSLocalEdit::unchangedCopyIsDownloadedAgain()
{
    QVERIFY(write(server_->store("docs/u.txt"), "first"));
    QCOMPARE(get("localedit/home/docs/u.txt"), (QMap<QString, bool>{{"u.txt", true}}));
    // The copy was opened but never edited, so a second open replaces it with the newer server
    // contents.
    QVERIFY(write(server_->store("docs/u.txt"), "second"));
    const int uploads = server_->count("uploads");
    QCOMPARE(get("localedit/home/docs/u.txt"), (QMap<QString, bool>{{"u.txt", true}}));
    QCOMPARE(read(editCopy("docs/u.txt")), QByteArray("second"));
    // 800 ms is longer than the 300 ms quiet period set in init, so a wrongly triggered upload
    // would have happened by now.
    QTest::qWait(800);
    QCOMPARE(server_->count("uploads"), uploads);
    // Exactly one monitor for the copy: opening it again does not add a second.
    QCOMPARE(FSLocalEditManager::instance()->monitoredFiles(), QStringList{editCopy("docs/u.txt")});
}

void tst_FSLocalEdit::viewNeverUploads()
{
    QVERIFY(write(server_->store("v.txt"), "server"));
    QCOMPARE(get("view/home/v.txt"), (QMap<QString, bool>{{"v.txt", true}}));
    // View copies go to the view folder, still under account and store, and get no monitor.
    const QString copy = FSLocalEditManager::viewFolder() + "/acct/home/v.txt";
    QCOMPARE(read(copy), QByteArray("server"));
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(copy)});
    const int uploads = server_->count("uploads");
    QVERIFY(write(copy, "changed locally"));
    QTest::qWait(1000);
    QCOMPARE(server_->count("uploads"), uploads);
    QVERIFY(FSLocalEditManager::instance()->monitoredFiles().isEmpty());
    // A view always fetches the server's copy again.
    QCOMPARE(get("view/home/v.txt"), (QMap<QString, bool>{{"v.txt", true}}));
    QCOMPARE(read(copy), QByteArray("server"));
}

// Destroying the account and its handler list must remove the monitors it started, but the
// downloaded copy stays on disk.
void tst_FSLocalEdit::monitorsStopWithTheirAccount()
{
    QVERIFY(write(server_->store("gone.txt"), "server"));
    QCOMPARE(get("localedit/home/gone.txt"), (QMap<QString, bool>{{"gone.txt", true}}));
    QCOMPARE(FSLocalEditManager::instance()->monitoredFiles(), QStringList{editCopy("gone.txt")});
    requests_.reset();
    account_.reset();
    QTRY_VERIFY(FSLocalEditManager::instance()->monitoredFiles().isEmpty());
    // The copy itself stays on the disk.
    QCOMPARE(read(editCopy("gone.txt")), QByteArray("server"));
}

void tst_FSLocalEdit::accountsKeepTheirOwnCopies()
{
    // The same server file viewed under two account identifiers lands in two separate folders, one
    // per identifier.
    QVERIFY(write(server_->store("s.txt"), "shared"));
    QCOMPARE(get("view/home/s.txt", "first"), (QMap<QString, bool>{{"s.txt", true}}));
    QCOMPARE(get("view/home/s.txt", "second"), (QMap<QString, bool>{{"s.txt", true}}));
    QVERIFY(QFile::exists(FSLocalEditManager::viewFolder() + "/first/home/s.txt"));
    QVERIFY(QFile::exists(FSLocalEditManager::viewFolder() + "/second/home/s.txt"));
}

void tst_FSLocalEdit::programsAreNotOpened()
{
    QVERIFY(write(server_->store("run.sh"), "#!/bin/sh\necho hi\n"));
    QVERIFY(
        write(server_->store("app.desktop"), "[Desktop Entry]\nType=Application\nExec=xterm\n"));
    QVERIFY(write(server_->store("page.html"), "<html><script>alert(1)</script></html>"));
    QVERIFY(write(server_->store("notes.txt"), "notes"));
    // Names joined with '|' are handled in one request; all four are downloaded, but only the
    // plain text file is passed to the opener.
    QCOMPARE(
        get("view/home/run.sh|app.desktop|page.html|notes.txt"),
        (QMap<QString, bool>{
            {"app.desktop", true}, {"notes.txt", true}, {"page.html", true}, {"run.sh", true}}));
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(FSLocalEditManager::viewFolder() +
                                                      "/acct/home/notes.txt")});

    // However many names a page sends, a handful of applications start.
    opened_.clear();
    QStringList names;
    // Twelve names all download successfully, yet the opener is called only ten times.
    for (int i = 0; i < 12; ++i) {
        names << QStringLiteral("n%1.txt").arg(i);
        QVERIFY(write(server_->store(names.constLast()), "n"));
    }
    const QMap<QString, bool> results = get("view/home/" + names.join('|'));
    QCOMPARE(results.size(), 12);
    QVERIFY(!results.values().contains(false));
    QCOMPARE(opened_.size(), 10);
}

// Each row is a path or account identifier that would leave the account's folder, through dot-dot
// (plain or escaped), an escaped slash, a NUL, or an empty or ".." identifier.
void tst_FSLocalEdit::serverNamesStayInTheAccountFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("accountId");

    QTest::newRow("store dot dot") << "localedit/%2e%2e/x.txt"
                                   << "acct";
    QTest::newRow("store dot dot, view") << "view/%2E%2E/x.txt"
                                         << "acct";
    QTest::newRow("folder dot dot") << "localedit/home/../../x.txt"
                                    << "acct";
    QTest::newRow("escaped folder dot dot") << "localedit/home/%2e%2e%2F%2e%2e/x.txt"
                                            << "acct";
    QTest::newRow("name dot dot") << "localedit/home/%2e%2e"
                                  << "acct";
    QTest::newRow("name with an escaped slash") << "view/home/..%2Fx.txt"
                                                << "acct";
    QTest::newRow("name with a NUL") << "view/home/x.txt%00"
                                     << "acct";
    QTest::newRow("dot dot among names") << "view/home/..|.|%2e%2e"
                                         << "acct";
    QTest::newRow("no account identifier") << "view/home/x.txt"
                                           << "";
    QTest::newRow("account identifier dot dot") << "view/home/x.txt"
                                                << "..";
}

void tst_FSLocalEdit::serverNamesStayInTheAccountFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, accountId);

    // x.txt sits at the store's root, so a path that escaped its folder could reach it; the checks
    // below make sure it is neither downloaded nor written locally.
    QVERIFY(write(server_->store("x.txt"), "x"));
    const int downloads = server_->count("downloads");
    const QMap<QString, bool> results = get(path, accountId);
    QVERIFY(!results.values().contains(true));
    QCOMPARE(server_->count("downloads"), downloads);
    QVERIFY(opened_.isEmpty());
    // Nothing was written anywhere in the local-edit folders.
    for (const QString &folder :
         {FSLocalEditManager::editFolder(), FSLocalEditManager::viewFolder(),
          QFileInfo(FSLocalEditManager::editFolder()).path()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QVERIFY2(!file.endsWith("x.txt"), qPrintable(file));
        }
    }
}

QTEST_GUILESS_MAIN(tst_FSLocalEdit)
#include "tst_fslocaledit.moc"
