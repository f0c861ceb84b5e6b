// Downloads: the names and places a download gets, the texts of its line in
// the Downloads window, and downloads in the real engine against the reference
// server: with and without a length, the same name three times, cancelled from
// the menu, cut off by the server, replacing an edited document (also when the
// last step fails), and names that try to leave the download folder.

#include "browserfixture.h"

#include "browser/downloadhandler.h"
#include "browser/downloaditemwidget.h"
#include "browser/downloadmanager.h"
#include "browser/downloadtargets.h"
#include "platform/desktoplauncher.h"
#include "platform/uistrings.h"

#include <QAction>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>

using namespace BrowserTest;

namespace {

// Truncates and writes the whole content to path. It returns true only when the file opened and
// every byte was written, so a short write counts as failure. The replace tests use it to give a
// document known old content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Tests split into two groups. Pure helpers (names, targets, texts, remaining time) need no
// engine. Real downloads all share one server, account, browser host and download manager, set up
// once in initTestCase. Each download adds a row to that same manager list, so helpers find a new
// download by its row.
class tst_Downloads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void safeFileName_data();
    void safeFileName();
    void uniqueNames();
    void targets_data();
    void targets();
    void texts_data();
    void texts();
    void busyBarWithoutLength();
    void remainingTimeNeverDividesByZero();

    void downloads_data();
    void downloads();
    void sameNameThreeTimes();
    void cancelFromTheMenu();
    void cutOffLeavesNoFile();
    void replaceMode();
    void replaceKeepsTheDocumentWhenTheLastStepFails();
    void launchNeverRunsAProgram();

private:
    // Starts a download of the server's path and waits until it is listed.
    DownloadItemWidget *download(const QString &path);
    // Waits until the download of the widget has ended.
    bool waitCompleted(DownloadItemWidget *widget);
    // Opens the context menu for the widget's row and returns the action of the visible menu whose
    // text is the UI string for key. Returns null if the widget has no row or no shown action has
    // that text.
    QAction *menuAction(DownloadItemWidget *widget, const QString &key);

    // Serves both the page the host loads and every download path; it is started once for the
    // whole run.
    DevServer server_;
    // Owns the profile the host browses with. DownloadManager::of finds the manager through it.
    std::unique_ptr<Corvane> account_;
    std::unique_ptr<BrowserHost> host_;
    // A QPointer, so the guard in cleanupTestCase sees null if the manager was already destroyed.
    QPointer<DownloadManager> manager_;
    // Folder as DownloadHandler reports it; ordinary downloads are expected directly in it.
    QString folder_;
    // URLs the desktop launcher was asked to open, recorded by the test opener instead of opening
    // anything.
    QList<QUrl> opened_;
};

void tst_Downloads::initTestCase()
{
    QVERIFY(server_.start());
    account_ = std::make_unique<Corvane>(QStringLiteral("Downloads"));
    account_->setServerUrl(server_.url());
    host_ = std::make_unique<BrowserHost>(account_.get(), server_.url());
    QVERIFY(host_->load(server_.url(QStringLiteral("/linkforms.jsp"))));
    // The manager is per account: the second lookup for the same account must return the same
    // object.
    manager_ = DownloadManager::of(account_.get());
    QVERIFY(manager_);
    QCOMPARE(DownloadManager::of(account_.get()), manager_.data());
    // Without this connection the engine's downloads never reach the manager list, and download()
    // times out.
    connect(host_->handler(), &CefHandler::newDownload, manager_, &DownloadManager::addDownload);
    manager_->show();
    folder_ = DownloadHandler::downloadFolder();
    // The recorder reports success, so launch tests see exactly which URL would be opened while
    // nothing is started.
    DesktopLauncher::setOpenerForTesting([this](const QUrl &url) {
        opened_.append(url);
        return true;
    });
}

void tst_Downloads::init()
{
    // Each launch test compares opened_ with only what it triggered, so URLs from earlier tests
    // must go.
    opened_.clear();
}

void tst_Downloads::cleanupTestCase()
{
    // Both hooks go back to the real behaviour before the host, manager and account are torn down.
    DesktopLauncher::setOpenerForTesting(nullptr);
    DownloadHandler::setRenamerForTesting(nullptr);
    // As the browser window does when it closes: no download runs when the
    // page and then the account's profile go, and the engine gets to finish
    // tearing the page down before its profile is deleted.
    if (manager_) {
        manager_->cancelAll();
        QVERIFY(waitFor([this] { return manager_->activeCount() == 0; }));
    }
    host_.reset();
    QTest::qWait(200);
    delete manager_.data();
    // The account's profile held downloads that the engine still tears down on
    // its own threads; deleting the profile under them crashed now and then.
    // The process ends here, and the account with it.
    account_.release();
}

void tst_Downloads::safeFileName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("path") << "../../.bashrc"
                          << "bashrc";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "passwd";
    QTest::newRow("backslashes") << "..\\..\\evil.exe"
                                 << "evil.exe";
    QTest::newRow("dots only") << ".."
                               << "download";
    QTest::newRow("empty") << ""
                           << "download";
    // The newline, \x01 and \x7f are all dropped, leaving "abc.txt".
    QTest::newRow("control bytes") << QStringLiteral("a\nb\x01"
                                                     "c\x7f.txt")
                                   << "abc.txt";
    QTest::newRow("trailing slash") << "folder/"
                                    << "download";
    QTest::newRow("hidden") << ".profile"
                            << "profile";
}

void tst_Downloads::safeFileName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(DownloadHandler::safeFileName(suggested), expected);
}

void tst_Downloads::uniqueNames()
{
    QTemporaryDir dir;
    // A free name comes back unchanged. A taken one gets "(n)" before the suffix, counting up past
    // names already present, so report.pdf gives report(1).pdf, then report(2).pdf.
    QCOMPARE(DownloadHandler::uniquePath(dir.path(), "report.pdf"), dir.filePath("report.pdf"));
    // The temporary QFile creates an empty file and closes at once; only the name being taken
    // matters.
    QFile(dir.filePath("report.pdf")).open(QIODevice::WriteOnly);
    QCOMPARE(DownloadHandler::uniquePath(dir.path(), "report.pdf"), dir.filePath("report(1).pdf"));
    QFile(dir.filePath("report(1).pdf")).open(QIODevice::WriteOnly);
    QCOMPARE(DownloadHandler::uniquePath(dir.path(), "report.pdf"), dir.filePath("report(2).pdf"));
    QFile(dir.filePath("notes")).open(QIODevice::WriteOnly);
    // Without a suffix the counter goes at the end: notes becomes notes(1).
    QCOMPARE(DownloadHandler::uniquePath(dir.path(), "notes"), dir.filePath("notes(1)"));
    // A dangling link counts as taken: writing there would follow it.
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("link.txt")));
    QCOMPARE(DownloadHandler::uniquePath(dir.path(), "link.txt"), dir.filePath("link(1).txt"));

    // A name longer than a file system takes keeps its suffix.
    const QString longName = DownloadHandler::safeFileName(QString(1000, 'x') + ".pdf");
    // 1000 x's plus ".pdf" must be cut to at most 255 UTF-8 bytes while keeping ".pdf".
    QVERIFY(longName.toUtf8().size() <= 255);
    QVERIFY(longName.endsWith(".pdf"));
}

void tst_Downloads::targets_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("replace");

    // choose() looks up the page's registered document. With no entry, directory stays empty and
    // the suggested name is used. With an entry, the document's folder is used. Replace is set
    // only when the suggested name, percent-decoded as in "a%2Eodt" to "a.odt", has the document's
    // suffix. Otherwise the suggested name goes beside the document.
    QTest::newRow("no entry") << QString() << "a.docx" << QString() << "a.docx" << false;
    QTest::newRow("same suffix replaces") << "/work/a.docx"
                                          << "a.docx"
                                          << "/work"
                                          << "a.docx" << true;
    QTest::newRow("other suffix beside it") << "/work/a.docx"
                                            << "a.pdf"
                                            << "/work"
                                            << "a.pdf" << false;
    QTest::newRow("encoded suggestion") << "/work/a.odt"
                                        << "a%2Eodt"
                                        << "/work"
                                        << "a.odt" << true;
}

void tst_Downloads::targets()
{
    QFETCH(QString, registered);
    QFETCH(QString, suggested);
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    QFETCH(bool, replace);

    // Each row's page URL carries its data tag, so an entry registered by one row is never chosen
    // in another; the URL is only a string key here.
    const QString page =
        QStringLiteral("http://127.0.0.1:1/edit?doc=%1").arg(QTest::currentDataTag());
    if (!registered.isEmpty())
        DownloadTargets::instance().registerTarget(page, registered);
    const DownloadTargets::Target target = DownloadTargets::instance().choose(page, suggested);
    QCOMPARE(target.directory, directory);
    QCOMPARE(target.fileName, fileName);
    QCOMPARE(target.replace, replace);
    // An entry is used once.
    QCOMPARE(DownloadTargets::instance().choose(page, suggested).replace, false);
}

void tst_Downloads::texts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // The unit changes only above 1024 of the smaller one. So 1024 stays "1024 bytes" and 1025
    // becomes "1 Kb". 1048576 is "1024 Kb", 1048577 is "1 Mb", and 3 GiB is "3 Gb", all as whole
    // numbers.
    QTest::newRow("1024") << qint64(1024) << "1024 bytes";
    QTest::newRow("1025") << qint64(1025) << "1 Kb";
    QTest::newRow("1048576") << qint64(1048576) << "1024 Kb";
    QTest::newRow("1048577") << qint64(1048577) << "1 Mb";
    QTest::newRow("1 GiB") << qint64(1073741824) << "1024 Mb";
    QTest::newRow("3 GiB") << qint64(3) * 1073741824 << "3 Gb";
    QTest::newRow("0") << qint64(0) << "0 bytes";
}

void tst_Downloads::texts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownloadItemWidget::sizeText(bytes), text);
    // The string table's formats take their arguments in order, whatever a
    // translation puts in them.
    QCOMPARE(DownloadItemWidget::formatted("%s - %s of %s", {"Finished", text, text}),
             QStringLiteral("Finished - %1 of %1").arg(text));
    // Each %s takes the next argument in order. A %s with none left becomes empty, %n is left as
    // it is and %% becomes %. So {"a"} gives "a  %n 100%".
    QCOMPARE(DownloadItemWidget::formatted("%s %s %n 100%%", {"a"}), QStringLiteral("a  %n 100%"));
}

void tst_Downloads::busyBarWithoutLength()
{
    // A length of -1 means unknown. Maximum 0 turns the QProgressBar into a busy indicator, and
    // updateEta can then only report bytes received. A known length of 1000 gives a 0 to 100
    // percent bar instead.
    DownloadHandler unknown(nullptr, QStringLiteral("x.bin"), -1, QString(), false);
    DownloadItemWidget widget(&unknown);
    QCOMPARE(widget.progressBar()->maximum(), 0);
    widget.updateEta();
    QCOMPARE(widget.statusText(), QStringLiteral("Downloading - 0 bytes received"));

    DownloadHandler known(nullptr, QStringLiteral("x.bin"), 1000, QString(), false);
    DownloadItemWidget sized(&known);
    QCOMPARE(sized.progressBar()->maximum(), 100);
    // No progress yet: the status says nothing.
    sized.updateEta();
    QCOMPARE(sized.statusText(), QString());
}

void tst_Downloads::remainingTimeNeverDividesByZero()
{
    // Nothing yet, or no time passed: nothing to say.
    QVERIFY(DownloadItemWidget::remainingText(0, 1000, 1000).isEmpty());
    // The third argument is elapsed milliseconds: zero received or zero time gives empty text
    // rather than a division.
    QVERIFY(DownloadItemWidget::remainingText(100, 1000, 0).isEmpty());
    // Slower than 1000 bytes a second: what arrived, no estimate.
    QCOMPARE(DownloadItemWidget::remainingText(500, 100000, 1000),
             QStringLiteral("Downloading - 500 bytes received"));
    // 10240000 bytes in one second is 10240000/1048576, shown as 9 Mb/s. The remaining 10240000
    // bytes take 1 second.
    QCOMPARE(DownloadItemWidget::remainingText(10 * 1024 * 1000, 20 * 1024 * 1000, 1000),
             QStringLiteral("1 seconds remaining - (9 Mb/s)"));
    // 1000000 bytes a second is 1000000/1024, shown as 976 Kb/s. The remaining 180000000 bytes
    // take 180 s, so minutes and seconds are shown. In the next case 3600000000 bytes take 3600 s,
    // so hours and minutes are shown.
    QCOMPARE(DownloadItemWidget::remainingText(1000000, 181000000, 1000),
             QStringLiteral("3 minutes, and 0 seconds remaining - (976 Kb/s)"));
    QCOMPARE(DownloadItemWidget::remainingText(1000000, 3601000000, 1000),
             QStringLiteral("1 hours, and 0 minutes remaining - (976 Kb/s)"));
}

DownloadItemWidget *tst_Downloads::download(const QString &path)
{
    // The row count before navigating tells the new row apart from earlier tests' rows. The new
    // download is then taken as the last row.
    const int before = manager_->list()->count();
    host_->view()->setUrl(server_.url(path));
    if (!waitFor([&] { return manager_->list()->count() > before; }))
        return nullptr;
    return manager_->itemWidget(manager_->list()->count() - 1);
}

bool tst_Downloads::waitCompleted(DownloadItemWidget *widget)
{
    // Used after finishing, cancelling and a server cut alike, so isCompleted covers every end,
    // not only success.
    return waitFor([&] { return widget->isCompleted(); });
}

void tst_Downloads::downloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("busy");

    // Names come from the name parameter, from the URL path, or from a Content-Disposition header
    // given URL-encoded in disposition. The header names "../../escape.txt" and "..", which must
    // land in the folder as escape.txt and "download". The stream path answers without a length.
    QTest::newRow("with a length") << "/download/file?name=sized.pdf&bytes=300000"
                                   << "sized.pdf" << qint64(300000) << false;
    QTest::newRow("without a length") << "/download/stream?name=stream.bin&bytes=300000"
                                      << "stream.bin" << qint64(300000) << true;
    QTest::newRow("name from the path") << "/download/plain/plain.txt?bytes=10"
                                        << "plain.txt" << qint64(10) << false;
    QTest::newRow("name with a path")
        << "/download/"
           "file?bytes=10&disposition=attachment%3B%20filename%3D%22..%2F..%2Fescape.txt%22"
        << "escape.txt" << qint64(10) << false;
    QTest::newRow("name of dots")
        << "/download/file?bytes=10&disposition=attachment%3B%20filename%3D%22..%22"
        << "download" << qint64(10) << false;
}

void tst_Downloads::downloads()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, busy);

    // A leftover file would push this one to a "(n)" name. The prefix check below tolerates that,
    // but the removal keeps the name exact.
    QFile::remove(folder_ + QLatin1Char('/') + name);
    DownloadItemWidget *widget = download(path);
    QVERIFY(widget);
    QVERIFY(waitCompleted(widget));
    // A length known from the answer's header (the busy bar of an unknown one
    // is shown in busyBarWithoutLength()).
    if (!busy)
        QCOMPARE(widget->handler()->contentLength(), size);
    const QString file = widget->handler()->filePath();
    QCOMPARE(QFileInfo(file).absolutePath(), folder_);
    // Only the base name is required as a prefix, so a numbered variant such as sized(1).pdf still
    // passes.
    QVERIFY2(QFileInfo(file).fileName().startsWith(QFileInfo(name).completeBaseName()),
             qPrintable(file));
    QCOMPARE(widget->nameText(), file);
    QCOMPARE(QFileInfo(file).size(), size);
    QFile content(file);
    QVERIFY(content.open(QIODevice::ReadOnly));
    const QByteArray bytes = content.read(600);
    // The test expects byte i of every body to be i mod 251. Checking up to 600 bytes catches
    // shifted or mangled content.
    for (int i = 0; i < bytes.size(); ++i)
        QCOMPARE(bytes.at(i), char(i % 251));
    const QString sizeText = DownloadItemWidget::sizeText(size);
    QCOMPARE(widget->statusText(), QStringLiteral("Finished - %1 of %1").arg(sizeText));
    QCOMPARE(widget->progressBar()->value(), 100);
    keepScreenshot(manager_,
                   QStringLiteral("downloads-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
}

void tst_Downloads::sameNameThreeTimes()
{
    const QString path = QStringLiteral("/download/file?name=same.pdf&bytes=2000");
    // All three names are removed first so numbering starts at same.pdf. The three downloads must
    // then get the next free names in turn.
    QFile::remove(folder_ + "/same.pdf");
    QFile::remove(folder_ + "/same(1).pdf");
    QFile::remove(folder_ + "/same(2).pdf");
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        DownloadItemWidget *widget = download(path);
        QVERIFY(widget);
        QVERIFY(waitCompleted(widget));
        names.append(QFileInfo(widget->handler()->filePath()).fileName());
    }
    QCOMPARE(names, QStringList({"same.pdf", "same(1).pdf", "same(2).pdf"}));
    for (const QString &name : qAsConst(names))
        QCOMPARE(QFileInfo(folder_ + '/' + name).size(), qint64(2000));
}

QAction *tst_Downloads::menuAction(DownloadItemWidget *widget, const QString &key)
{
    QListWidget *list = manager_->list();
    for (int row = 0; row < list->count(); ++row) {
        if (manager_->itemWidget(row) != widget)
            continue;
        const QPoint pos = list->visualItemRect(list->item(row)).center();
        // Only the menu asked for now.
        qDeleteAll(manager_->findChildren<QMenu *>());
        // Emitting the signal with the row's centre runs the manager's menu handler as a right
        // click there would. The handler must show the menu, since only visible menus are
        // searched.
        manager_->customContextMenuRequested(pos);
        const QList<QMenu *> menus = manager_->findChildren<QMenu *>();
        for (QMenu *menu : menus) {
            if (!menu->isVisible())
                continue;
            const QList<QAction *> actions = menu->actions();
            for (QAction *action : actions) {
                // Compares with the string table's text for the key, so the lookup follows
                // whatever text the table gives.
                if (action->text() == UiStrings::text(key))
                    return action;
            }
        }
    }
    return nullptr;
}

void tst_Downloads::cancelFromTheMenu()
{
    // The slow path delays its body so the download is still running while the menu is used.
    DownloadItemWidget *widget =
        download(QStringLiteral("/download/slow?name=cancel.bin&bytes=1000000&delayMs=50"));
    QVERIFY(widget);
    const QString file = widget->handler()->filePath();
    // The target path already exists while running, which lets the test see that cancelling
    // removes it.
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(manager_->activeCount(), 1);
    // Running: the time left and the speed, every second.
    QVERIFY(waitFor([&] { return widget->statusText().contains(QLatin1String("remaining")); }));
    manager_->list()->scrollToItem(manager_->list()->item(manager_->list()->count() - 1));
    keepScreenshot(manager_, QStringLiteral("downloads-running"));
    // Running: only "Cancel".
    QVERIFY(!menuAction(widget, "menuLaunchDownload"));
    QAction *cancel = menuAction(widget, "menuCancel");
    QVERIFY(cancel);
    // The spy is created before the trigger. allCompleted may already have fired by the check
    // below, in which case size() is 1 and no wait is needed.
    QSignalSpy ended(manager_.data(), &DownloadManager::allCompleted);
    cancel->trigger();
    QVERIFY(waitCompleted(widget));
    QVERIFY(ended.size() == 1 || ended.wait(Timeout));
    QCOMPARE(manager_->activeCount(), 0);
    QVERIFY(widget->statusText().startsWith(QStringLiteral("Canceled - ")));
    // After cancelling, neither the target nor a ".download" file is left behind.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(file + ".download"));
    manager_->list()->scrollToItem(manager_->list()->item(manager_->list()->count() - 1));
    keepScreenshot(manager_, QStringLiteral("downloads-cancelled"));

    // Finished: open, show the folder, clear.
    QVERIFY(menuAction(widget, "menuLaunchDownload"));
    QAction *clear = menuAction(widget, "menuClear");
    QVERIFY(clear);
    const int count = manager_->list()->count();
    clear->trigger();
    QCOMPARE(manager_->list()->count(), count - 1);
}

void tst_Downloads::cutOffLeavesNoFile()
{
    // The cut path ends the answer early. The handler must mark the download failed and remove its
    // partial file.
    DownloadItemWidget *widget =
        download(QStringLiteral("/download/cut?name=cut.bin&bytes=1000000"));
    QVERIFY(widget);
    const QString file = widget->handler()->filePath();
    QVERIFY(waitCompleted(widget));
    QVERIFY(widget->handler()->isFailed());
    QVERIFY(widget->statusText().startsWith(QStringLiteral("Failed - ")));
    QVERIFY(!QFileInfo::exists(file));
}

void tst_Downloads::replaceMode()
{
    QTemporaryDir work;
    const QString document = work.filePath("edited.docx");
    QVERIFY(writeFile(document, "the old document"));

    // The page that was opened for the document brings it back.
    const QUrl page = server_.url(QStringLiteral("/login.jsp?view=edit"));
    QVERIFY(host_->load(page));
    // Ties the page's URL to the document. A later download whose suggested name has the same
    // suffix overwrites the document in place, and the old content goes to a backup in the temp
    // folder.
    DownloadTargets::instance().registerTarget(page.toString(), document);
    DownloadItemWidget *widget =
        download(QStringLiteral("/download/file?name=edited.docx&bytes=5000"));
    QVERIFY(widget);
    QVERIFY(waitCompleted(widget));
    QVERIFY(!widget->handler()->isFailed());
    QCOMPARE(widget->handler()->filePath(), document);
    QCOMPARE(QFileInfo(document).size(), qint64(5000));
    const QString backup = widget->handler()->backupPath();
    QVERIFY(!backup.isEmpty());
    QCOMPARE(QFileInfo(backup).absolutePath(), QDir::tempPath());
    QFile saved(backup);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("the old document"));
    // The backup is the test's to delete; a successful replace leaves it in the temp folder.
    saved.remove();
    // Nothing but the document is left in its folder.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList("edited.docx"));

    // Another format comes back as a new file beside it.
    DownloadTargets::instance().registerTarget(page.toString(), document);
    widget = download(QStringLiteral("/download/file?name=edited.pdf&bytes=10"));
    QVERIFY(widget);
    QVERIFY(waitCompleted(widget));
    QCOMPARE(widget->handler()->filePath(), work.filePath("edited.pdf"));
    QCOMPARE(QFileInfo(document).size(), qint64(5000));
    // Returns the host to the page it loaded in initTestCase before the next test runs.
    QVERIFY(host_->load(server_.url(QStringLiteral("/linkforms.jsp"))));
}

void tst_Downloads::replaceKeepsTheDocumentWhenTheLastStepFails()
{
    QTemporaryDir work;
    const QString document = work.filePath("kept.odt");
    QVERIFY(writeFile(document, "keep me"));
    // Every rename is refused, so the final step of the replace fails. The document must keep its
    // content, no stray file may stay in its folder, and the download must be reported as failed.
    DownloadHandler::setRenamerForTesting([](const QString &, const QString &) { return false; });

    const QUrl page = server_.url(QStringLiteral("/login.jsp?view=kept"));
    QVERIFY(host_->load(page));
    DownloadTargets::instance().registerTarget(page.toString(), document);
    DownloadItemWidget *widget =
        download(QStringLiteral("/download/file?name=kept.odt&bytes=5000"));
    QVERIFY(widget);
    QVERIFY(waitCompleted(widget));
    // Reset as soon as the download ends so no later download sees it; cleanupTestCase resets it
    // again.
    DownloadHandler::setRenamerForTesting(nullptr);
    QVERIFY(widget->handler()->isFailed());
    QVERIFY(widget->statusText().startsWith(QStringLiteral("Failed - ")));
    QFile kept(document);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList("kept.odt"));
    // The backup made before the failing step is removed so it does not stay in the temp folder.
    QFile::remove(widget->handler()->backupPath());
    QVERIFY(host_->load(server_.url(QStringLiteral("/linkforms.jsp"))));
}

void tst_Downloads::launchNeverRunsAProgram()
{
    DownloadItemWidget *document =
        download(QStringLiteral("/download/file?name=launch.pdf&bytes=100"));
    QVERIFY(document);
    QVERIFY(waitCompleted(document));
    QAction *launch = menuAction(document, "menuLaunchDownload");
    QVERIFY(launch);
    launch->trigger();
    // An ordinary document is handed to the opener as its own file URL.
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(document->handler()->filePath())});

    // A script is shown in its folder, never started.
    opened_.clear();
    // The disposition header overrides the name parameter, so the file is saved as run.desktop.
    DownloadItemWidget *script = download(QStringLiteral(
        "/download/file?name=run.sh&bytes=100&disposition=attachment%3B%20filename%3Drun.desktop"));
    QVERIFY(script);
    QVERIFY(waitCompleted(script));
    QFile file(script->handler()->filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Desktop-entry content is written after the download so that opening the file itself would
    // mean starting a program. Launch must open its folder instead.
    file.write("[Desktop Entry]\nType=Application\nExec=touch /tmp/orvix-ran\n");
    file.close();
    launch = menuAction(script, "menuLaunchDownload");
    QVERIFY(launch);
    launch->trigger();
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(folder_)});

    opened_.clear();
    // Opening the downloads folder from the menu likewise hands only the folder URL to the opener.
    QAction *open = menuAction(script, "menuOpenDownloads");
    QVERIFY(open);
    open->trigger();
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(folder_)});
}

ORVIX_BROWSER_TEST_MAIN(tst_Downloads)
#include "tst_downloads.moc"
