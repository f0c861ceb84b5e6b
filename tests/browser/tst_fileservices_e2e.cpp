// The local file services end to end: the browser window of a signed-in account
// shows the server's file browser page, whose own requests for a local root are
// answered by the agent against a real temporary folder. The page is driven
// through its buttons; each step checks the page, the folder on disk and that the
// server never saw the local requests. A page of another origin gets no local
// answers. Uploads into a server store go to the server with their body.

#include "browserfixture.h"

#include "browser/browsermainwindow.h"
#include "browser/downloadhandler.h"
#include "browser/downloaditemwidget.h"
#include "browser/downloadmanager.h"
#include "browser/browserview.h"
#include "fileservices/fsfileviewlocalhandler.h"
#include "fileservices/fslocaleditmanager.h"
#include "fileservices/fslocaleditmonitor.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"

#include <QFileInfo>
#include <QListWidget>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>

using namespace BrowserTest;

namespace {

const char Password[] = "p a+b%41&=;x";

// The URLs the view handler asked the desktop to open; it calls from a worker thread.
QMutex openedMutex;
QList<QUrl> openedUrls;

QList<QUrl> opened()
{
    QMutexLocker locker(&openedMutex);
    return openedUrls;
}

// Waits in the page until no request of the file browser runs any more.
const char Settle[] = "const settle = async () => {"
                      "  await new Promise(r => setTimeout(r, 0));"
                      "  while (document.body.dataset.busy !== 'false')"
                      "    await new Promise(r => setTimeout(r, 20)); };";

} // namespace

class tst_FileServicesE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void storeListMerged();
    void localRootListed();
    void createEntries_data();
    void createEntries();
    void rename();
    void fileInformation();
    void view();
    void namesWithSigns();
    void deleteEntries();
    void hiddenEntriesOutOfReach();
    void uploadReachesTheServer();
    void downloadOfAServerFile();
    void serverAnswersReachThePageWhole();
    void copyAndMoveBothWays();
    void editedServerFileGoesBack();
    void anotherOriginNotAnsweredLocally();

private:
    QWebEnginePage *page() const;
    QVariant run(const QString &script);
    QString runAsync(const QString &body);
    // Ticks the rows named, types name (if any), clicks the button and waits for
    // the page to settle; the status line afterwards.
    QString act(const QString &button, const QStringList &select, const QString &name = QString());
    // The rows of the table: "name/" for folders, "name" for files, sorted.
    QStringList rows();
    QStringList onDisk() const;
    // Opens the store or root, ticks the names, types the destination, clicks
    // the button and waits; the status line afterwards.
    QString transfer(const QString &store, const QString &button, const QStringList &select,
                     const QString &destination = QString());
    // Whether any request for the local root reached the server.
    bool serverSawLocalRoot() const;

    DevServer server_;
    DevServer otherServer_;
    QTemporaryDir roots_;
    QString root_;
    QString serverStore_;
    QPointer<Corvane> account_;
    QPointer<BrowserMainWindow> window_;
};

void tst_FileServicesE2E::initTestCase()
{
    // The server's store lies in a folder of the test's own, as uploads change it.
    QVERIFY(roots_.isValid());
    serverStore_ = roots_.filePath(QStringLiteral("server-home"));
    QVERIFY(QDir().mkpath(serverStore_));
    QFile fixtureFile(fixturePath());
    QVERIFY(fixtureFile.open(QIODevice::ReadOnly));
    QJsonObject fixture = QJsonDocument::fromJson(fixtureFile.readAll()).object();
    QJsonArray users = fixture.value(QStringLiteral("users")).toArray();
    QJsonObject user = users.at(0).toObject();
    user.insert(QStringLiteral("stores"),
                QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("home")},
                                       {QStringLiteral("name"), QStringLiteral("Server Home")},
                                       {QStringLiteral("folder"), serverStore_}}});
    users.replace(0, user);
    fixture.insert(QStringLiteral("users"), users);
    QFile copy(roots_.filePath(QStringLiteral("fixture.json")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(QJsonDocument(fixture).toJson());
    copy.close();
    QVERIFY(server_.start({}, copy.fileName()));
    QVERIFY(otherServer_.start({QStringLiteral("--host"), QStringLiteral("127.0.0.2")}));

    root_ = roots_.filePath(QStringLiteral("local"));
    QVERIFY(QDir().mkpath(root_ + QStringLiteral("/folder")));
    QFile file(root_ + QStringLiteral("/hello.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(root_, QStringLiteral("TR"), QStringLiteral("Test Root"), true)});
    FSLocalDeviceManager::instance()->refresh();
    FSFileViewLocalHandler::setOpener([](const QUrl &url) {
        QMutexLocker locker(&openedMutex);
        openedUrls.append(url);
    });

    account_ = Corvane::fromTitleAndUrl(QStringLiteral("Files"), server_.url());
    QVERIFY(waitUntilReady(account_));
    // As the sign-in page hands the values over: the account decodes them.
    account_->webviewAuthenticate(
        {{QStringLiteral("cn"), QStringLiteral("demo")},
         {QStringLiteral("[password]"), QString::fromLatin1(QUrl::toPercentEncoding(Password))}});
    QVERIFY(waitFor([this] { return account_->isAuthenticated(); }));

    window_ = new BrowserMainWindow;
    window_->initialize(account_);
    window_->resize(1024, 768);
    window_->show();
    window_->navigateTo(server_.url(QStringLiteral("/files.jsp")));
    QVERIFY(window_->topView());
    const QString files = server_.url(QStringLiteral("/files.jsp")).toString();
    QVERIFY(waitFor([&] {
        return run(QStringLiteral("location.href + ' ' + document.readyState + ' ' + "
                                  "document.body.dataset.busy"))
                   .toString() == files + QStringLiteral(" complete false");
    }));
}

void tst_FileServicesE2E::cleanupTestCase()
{
    delete window_.data();
    delete account_.data();
    FSFileViewLocalHandler::setOpener(nullptr);
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
}

QWebEnginePage *tst_FileServicesE2E::page() const
{
    return window_->topView()->handler()->browser()->page();
}

QVariant tst_FileServicesE2E::run(const QString &script)
{
    QVariant result;
    bool done = false;
    page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

// The async body's returned text comes back through the document title.
QString tst_FileServicesE2E::runAsync(const QString &body)
{
    const QString marker = QStringLiteral("orvix-result:");
    run(QStringLiteral("document.title = 'orvix-pending';"
                       "(async () => { %1 })().then("
                       "  v => { document.title = '%2' + String(v); },"
                       "  e => { document.title = '%2error ' + String(e); });")
            .arg(body, marker));
    waitFor([&] { return page()->title().startsWith(marker); });
    const QString title = page()->title();
    return title.startsWith(marker) ? title.mid(marker.size()) : QStringLiteral("timeout");
}

QString tst_FileServicesE2E::act(const QString &button, const QStringList &select,
                                 const QString &name)
{
    QString names;
    for (const QString &entry : select)
        names += QStringLiteral("'%1',").arg(entry);
    return runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("document.querySelectorAll('#entries tbody input').forEach(box => {"
                       "  box.checked = [%1].includes(box.dataset.name); });"
                       "document.getElementById('name-input').value = '%2';"
                       "document.getElementById('%3').click();"
                       "await settle();"
                       "return document.getElementById('status').textContent;")
            .arg(names, name, button));
}

QStringList tst_FileServicesE2E::rows()
{
    const QString text = runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("await settle();"
                       "return JSON.stringify(Array.from(document.querySelectorAll("
                       "  '#entries tbody tr[data-name]')).map(row =>"
                       "  row.dataset.name + (row.dataset.isfile === 'true' ? '' : '/')));"));
    QStringList result;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue &value : array)
        result.append(value.toString());
    result.sort();
    return result;
}

QStringList tst_FileServicesE2E::onDisk() const
{
    QStringList result;
    const QFileInfoList entries =
        QDir(root_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries)
        result.append(info.fileName() + (info.isDir() ? QStringLiteral("/") : QString()));
    result.sort();
    return result;
}

bool tst_FileServicesE2E::serverSawLocalRoot() const
{
    const QList<QJsonObject> records = server_.records();
    for (const QJsonObject &record : records) {
        const QString path = record.value(QStringLiteral("path")).toString();
        if (path.startsWith(QLatin1String("/tqFileServices/")) &&
            path.contains(QLatin1String("/TR")))
            return true;
    }
    return false;
}

void tst_FileServicesE2E::storeListMerged()
{
    // The store buttons: the server's store, then the local root, marked as local.
    const QString stores = run(QStringLiteral("JSON.stringify(Array.from(document.querySelectorAll("
                                              "  '#stores button[data-store]')).map(b =>"
                                              "  b.dataset.store + '=' + b.textContent))"))
                               .toString();
    QCOMPARE(stores, QStringLiteral("[\"home=Server Home\",\"TR=Test Root (this computer)\"]"));
    // The server answered its list and the agent merged its root in.
    QCOMPARE(server_.records(QStringLiteral("/tqFileServices/tqstore/list")).size(), 1);
    // The table of roots shows both as well.
    QCOMPARE(rows(), (QStringList{QStringLiteral("Server Home/"), QStringLiteral("Test Root/")}));
}

void tst_FileServicesE2E::localRootListed()
{
    const QString listed = runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("document.querySelector('#stores button[data-store=\"TR\"]').click();"
                       "await settle();"
                       "return document.getElementById('location').textContent;"));
    QCOMPARE(listed, QStringLiteral("Test Root"));
    QCOMPARE(rows(), (QStringList{QStringLiteral("folder/"), QStringLiteral("hello.txt")}));
    QCOMPARE(rows(), onDisk());
    QVERIFY(!serverSawLocalRoot());
    keepScreenshot(window_, QStringLiteral("fileservices-e2e-listing"));
}

void tst_FileServicesE2E::createEntries_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDir");

    QTest::newRow("folder") << "new-folder"
                            << "New Folder" << true;
    QTest::newRow("file") << "new-file"
                          << "notes.txt" << false;
}

void tst_FileServicesE2E::createEntries()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(bool, isDir);

    const QString status = act(button, {}, name);
    QCOMPARE(status, name + QStringLiteral(": done"));
    const QFileInfo created(root_ + QLatin1Char('/') + name);
    QVERIFY(created.exists());
    QCOMPARE(created.isDir(), isDir);
    if (!isDir)
        QCOMPARE(created.size(), qint64(0));
    // The page listed the folder again and shows the new entry.
    QVERIFY(rows().contains(name + (isDir ? QStringLiteral("/") : QString())));
    QCOMPARE(rows(), onDisk());
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::rename()
{
    QFile file(root_ + QStringLiteral("/notes.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("some notes");
    file.close();

    const QString status =
        act(QStringLiteral("rename"), {QStringLiteral("notes.txt")}, QStringLiteral("renamed.txt"));
    QVERIFY2(status.endsWith(QLatin1String(": done")), qPrintable(status));
    QVERIFY(!QFileInfo::exists(root_ + QStringLiteral("/notes.txt")));
    QFile renamed(root_ + QStringLiteral("/renamed.txt"));
    QVERIFY(renamed.open(QIODevice::ReadOnly));
    QCOMPARE(renamed.readAll(), QByteArray("some notes"));
    QCOMPARE(rows(), onDisk());
    QVERIFY(rows().contains(QStringLiteral("renamed.txt")));
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::fileInformation()
{
    const QString status = act(QStringLiteral("info"), {QStringLiteral("hello.txt")});
    const QJsonArray files =
        QJsonDocument::fromJson(status.toUtf8()).object().value(QStringLiteral("files")).toArray();
    QVERIFY2(files.size() == 1, qPrintable(status));
    const QJsonObject entry = files.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("exists")).toBool(), true);
    // With it the free name beside it, as a full path, for a copy to take.
    const QString freeName = root_ + QStringLiteral("/hello (1).txt");
    QCOMPARE(entry.value(QStringLiteral("name")).toString(), freeName);
    QCOMPARE(entry.value(QStringLiteral("newname")).toString(), freeName);
    QCOMPARE(entry.value(QStringLiteral("size")).toInt(), 5);
    QVERIFY(!entry.value(QStringLiteral("mdate")).toString().isEmpty());
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::view()
{
    const int before = opened().size();
    const QString status = act(QStringLiteral("view"), {QStringLiteral("hello.txt")});
    QCOMPARE(status, QStringLiteral("hello.txt: done"));
    QVERIFY(waitFor([&] { return opened().size() == before + 1; }));
    QCOMPARE(opened().constLast(),
             QUrl::fromLocalFile(QDir::cleanPath(root_ + QStringLiteral("/hello.txt"))));

    // A name that is not there: reported as failed, and nothing is opened.
    const QString missing = runAsync(
        QStringLiteral("const r = await fetch('/tqFileServices/tqfile/view/TR/missing.txt');"
                       "return JSON.stringify(JSON.parse(await r.text()));"));
    QCOMPARE(missing, QStringLiteral("[{\"name\":\"missing.txt\",\"success\":false}]"));
    QCOMPARE(opened().size(), before + 1);
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::namesWithSigns()
{
    // The page escapes every part of a path; names with "&", "+" or "%" reach
    // the disk as typed, and such a folder lists its files.
    const QString name = QStringLiteral("Tom & Jerry + 50%");
    QCOMPARE(act(QStringLiteral("new-folder"), {}, name), name + QStringLiteral(": done"));
    QVERIFY(QFileInfo(root_ + QLatin1Char('/') + name).isDir());
    QFile inside(root_ + QLatin1Char('/') + name + QStringLiteral("/a+b.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();

    const QString opened = runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("await settle();"
                       "Array.from(document.querySelectorAll('#entries tbody tr[data-name]'))"
                       "  .find(row => row.dataset.name === '%1').querySelector('button').click();"
                       "await settle();"
                       "return document.getElementById('location').textContent;")
            .arg(name));
    QVERIFY2(opened.endsWith(name), qPrintable(opened));
    QCOMPARE(rows(), QStringList{QStringLiteral("a+b.txt")});

    // Back up, and the folder goes again.
    act(QStringLiteral("up"), {});
    QVERIFY(QDir(root_ + QLatin1Char('/') + name).removeRecursively());
    act(QStringLiteral("refresh"), {});
    QCOMPARE(rows(), onDisk());
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::deleteEntries()
{
    const QString status = act(QStringLiteral("delete"),
                               {QStringLiteral("New Folder"), QStringLiteral("renamed.txt")});
    QVERIFY2(status.contains(QLatin1String("New Folder: done")), qPrintable(status));
    QVERIFY2(status.contains(QLatin1String("renamed.txt: done")), qPrintable(status));
    QCOMPARE(onDisk(), (QStringList{QStringLiteral("folder/"), QStringLiteral("hello.txt")}));
    QCOMPARE(rows(), onDisk());
    QVERIFY(!serverSawLocalRoot());
}

void tst_FileServicesE2E::hiddenEntriesOutOfReach()
{
    // A hidden folder with a file in it: the page neither sees nor deletes it,
    // however it writes the path.
    QVERIFY(QDir(root_).mkpath(QStringLiteral(".hidden")));
    QFile secret(root_ + QStringLiteral("/.hidden/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    act(QStringLiteral("refresh"), {});
    QCOMPARE(rows(), (QStringList{QStringLiteral("folder/"), QStringLiteral("hello.txt")}));
    const QString answers = runAsync(QStringLiteral(
        "const out = [];"
        "for (const path of ['tqdirectory/list/TR/.hidden', 'tqfile/delete/TR/.hidden/secret.txt',"
        "    'tqfile/delete/TR/%2Ehidden%2Fsecret.txt', 'tqfile/delete/TR/.hidden',"
        "    'tqfile/fileinfo/TR/.hidden/secret.txt']) {"
        "  const r = await fetch('/tqFileServices/' + path);"
        "  out.push(JSON.stringify(JSON.parse(await r.text())));"
        "}"
        "return out.join(' ');"));
    QCOMPARE(answers, QStringLiteral("[] [{\"name\":\"secret.txt\",\"success\":false}] "
                                     "[{\"name\":\"secret.txt\",\"success\":false}] "
                                     "[] "
                                     "{\"files\":[{\"exists\":false}]}"));
    QVERIFY(QFileInfo::exists(root_ + QStringLiteral("/.hidden/secret.txt")));
    QVERIFY(!serverSawLocalRoot());
    QVERIFY(QDir(root_ + QStringLiteral("/.hidden")).removeRecursively());
}

void tst_FileServicesE2E::uploadReachesTheServer()
{
    // The page posts a file into the server's store: no local handler takes the
    // request, so it reaches the server with its body.
    const QString status = runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("document.querySelector('#stores button[data-store=\"home\"]').click();"
                       "await settle();"
                       "const input = document.getElementById('upload-input');"
                       "const files = new DataTransfer();"
                       "files.items.add(new File(['uploaded \\u00e9 bytes'], 'up load.txt'));"
                       "input.files = files.files;"
                       "input.dispatchEvent(new Event('change'));"
                       "await settle();"
                       "return document.getElementById('status').textContent;"));
    QCOMPARE(status, QStringLiteral("up load.txt: done"));
    QFile uploaded(serverStore_ + QStringLiteral("/up load.txt"));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QCOMPARE(uploaded.readAll(), QStringLiteral("uploaded \u00e9 bytes").toUtf8());
    const QList<QJsonObject> posts =
        server_.records(QStringLiteral("/tqFileServices/tqfile/put/home/up%20load.txt"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.constFirst().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QVERIFY(rows().contains(QStringLiteral("up load.txt")));
}

void tst_FileServicesE2E::downloadOfAServerFile()
{
    // The page's Download button: the server's file lands in the download
    // folder and is listed in the account's Downloads window.
    const QString saved = DownloadHandler::downloadFolder() + QStringLiteral("/up load.txt");
    QFile::remove(saved);
    act(QStringLiteral("download"), {QStringLiteral("up load.txt")});
    DownloadManager *downloads = DownloadManager::of(account_);
    QVERIFY(waitFor([&] { return downloads->list()->count() == 1; }));
    QVERIFY(waitFor([&] { return downloads->activeCount() == 0; }));
    QCOMPARE(downloads->itemWidget(0)->handler()->filePath(), saved);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QStringLiteral("uploaded \u00e9 bytes").toUtf8());
}

void tst_FileServicesE2E::serverAnswersReachThePageWhole()
{
    // Requests for the server's own stores that nothing here rewrites reach
    // the page as the server sent them: error statuses with their bodies, and
    // the headers that make a file a download.
    const QString result = runAsync(QStringLiteral(
        "const out = [];"
        "for (const p of ['tqdirectory/list/home/nothing', 'tqfile/get/home/up%20load.txt']) {"
        "  const r = await fetch('/tqFileServices/' + p);"
        "  out.push(r.status + ' ' + (r.headers.get('Content-Disposition') || '-') + ' ' +"
        "           (await r.text()).trim()); }"
        "return out.join(' | ');"));
    const QStringList lines = result.split(QLatin1String(" | "));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("404 - {")) &&
                 lines.at(0).contains(QLatin1String("no such folder")),
             qPrintable(result));
    QCOMPARE(lines.at(1), QStringLiteral("200 attachment; filename*=UTF-8''up%20load.txt "
                                         "uploaded \u00e9 bytes"));
}

void tst_FileServicesE2E::anotherOriginNotAnsweredLocally()
{
    // The same requests from a page of another server, in the same window.
    const QUrl other = otherServer_.url(QStringLiteral("/login.jsp"));
    window_->navigateTo(other);
    // Asked of the document itself: the view's URL changes before the new document
    // replaces the old one.
    QVERIFY(waitFor([&] {
        return run(QStringLiteral("document.readyState + ' ' + location.href")).toString() ==
               QLatin1String("complete ") + other.toString();
    }));
    const QString result = runAsync(
        QStringLiteral("const out = [];"
                       "for (const p of ['tqdirectory/list/TR/', 'tqfile/delete/TR/hello.txt',"
                       "                 'tqfile/newfolder/TR/intruder']) {"
                       "  try { const r = await fetch('/tqFileServices/' + p);"
                       "    out.push(r.status + ' ' + r.url + ' ' + await r.text()); }"
                       "  catch (e) { out.push('failed ' + e); } }"
                       "return out.join('\\n');"));
    QVERIFY2(!result.contains(QLatin1String("hello.txt\"")) &&
                 !result.contains(QLatin1String("tqlocal:")),
             qPrintable(result));
    // They went to that server, and the folder is as it was.
    QVERIFY(waitFor([&] {
        return !otherServer_.records(QStringLiteral("/tqFileServices/tqdirectory/list/TR/"))
                    .isEmpty();
    }));
    QCOMPARE(onDisk(), (QStringList{QStringLiteral("folder/"), QStringLiteral("hello.txt")}));
}

ORVIX_BROWSER_TEST_MAIN(tst_FileServicesE2E)
#include "tst_fileservices_e2e.moc"

QString tst_FileServicesE2E::transfer(const QString &store, const QString &button,
                                      const QStringList &select, const QString &destination)
{
    QString names;
    for (const QString &entry : select)
        names += QStringLiteral("'%1',").arg(entry);
    return runAsync(
        QString::fromLatin1(Settle) +
        QStringLiteral("document.querySelector('#stores button[data-store=\"%1\"]').click();"
                       "await settle();"
                       "document.querySelectorAll('#entries tbody input').forEach(box => {"
                       "  box.checked = [%2].includes(box.dataset.name); });"
                       "document.getElementById('destination-input').value = '%3';"
                       "document.getElementById('%4').click();"
                       "await settle();"
                       "return document.getElementById('status').textContent;")
            .arg(store, names, destination, button));
}

void tst_FileServicesE2E::copyAndMoveBothWays()
{
    // From the server's store into a folder of this computer, and from this
    // computer into the store, as the page's Copy and Move buttons ask.
    QFile serverFile(serverStore_ + QStringLiteral("/from server.txt"));
    QVERIFY(serverFile.open(QIODevice::WriteOnly));
    serverFile.write("server bytes");
    serverFile.close();
    QFile localFile(root_ + QStringLiteral("/to server.txt"));
    QVERIFY(localFile.open(QIODevice::WriteOnly));
    localFile.write("local bytes");
    localFile.close();

    QCOMPARE(transfer(QStringLiteral("home"), QStringLiteral("copy"), {"from server.txt"},
                      QStringLiteral("TR/folder")),
             QStringLiteral("from server.txt: done"));
    QFile copied(root_ + QStringLiteral("/folder/from server.txt"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("server bytes"));
    QVERIFY(QFile::exists(serverStore_ + QStringLiteral("/from server.txt")));

    QCOMPARE(transfer(QStringLiteral("TR"), QStringLiteral("move"), {"to server.txt"},
                      QStringLiteral("home")),
             QStringLiteral("to server.txt: done"));
    QVERIFY(!QFile::exists(root_ + QStringLiteral("/to server.txt")));
    QFile uploaded(serverStore_ + QStringLiteral("/to server.txt"));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QCOMPARE(uploaded.readAll(), QByteArray("local bytes"));
}

void tst_FileServicesE2E::editedServerFileGoesBack()
{
    // Edit opens a local copy with the desktop; a save reaches the server after
    // the quiet period, with the account's cookies taken when it uploads.
    QList<QUrl> opened;
    QMutex openedLock;
    FSLocalEditManager::setOpenerForTesting([&](const QUrl &url) {
        QMutexLocker locker(&openedLock);
        opened.append(url);
    });
    FSLocalEditMonitor::setDelaysForTesting(300, 600);
    QFile serverFile(serverStore_ + QStringLiteral("/edit me.txt"));
    QVERIFY(serverFile.open(QIODevice::WriteOnly));
    serverFile.write("original");
    serverFile.close();

    QCOMPARE(transfer(QStringLiteral("home"), QStringLiteral("edit"), {"edit me.txt"}),
             QStringLiteral("edit me.txt: done"));
    QUrl copy;
    {
        QMutexLocker locker(&openedLock);
        QCOMPARE(opened.size(), 1);
        copy = opened.constFirst();
    }
    QVERIFY(copy.toLocalFile().endsWith(QStringLiteral("/ledownload/") + account_->id() +
                                        QStringLiteral("/home/edit me.txt")));
    QFile local(copy.toLocalFile());
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("saved in the editor");
    local.close();
    QVERIFY(waitFor([&] {
        QFile server(serverStore_ + QStringLiteral("/edit me.txt"));
        return server.open(QIODevice::ReadOnly) && server.readAll() == "saved in the editor";
    }));
    FSLocalEditManager::setOpenerForTesting(nullptr);
}
