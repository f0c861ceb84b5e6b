#include "app/filedownloader.h"
#include "app/thisapplication.h"
#include "app/trayicon.h"
#include "platform/stoprequest.h"
#include "platform/uistrings.h"

#include "buildinfo.h"
#include "httpfixture.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>

#include <semaphore.h>
#include <unistd.h>

namespace {

// Answers the next modal message box (the application's warnings and questions)
// and keeps its text.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts_ << box->text();
            box->button(answer_)->click();
        });
        timer_.start();
    }

    QStringList texts() const { return texts_; }

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QStringList texts_;
};

} // namespace

class tst_ThisApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void identity();
    void safeModeLockOfThisRun();
    void pageImages_data();
    void pageImages();
    void imageDataLookup();
    void clearAppCache_data();
    void clearAppCache();
    void translations_data();
    void translations();
    void downloadUpdateFailure_data();
    void downloadUpdateFailure();
    void downloadedUpdateStartsTheInstaller();
    void cleanUpAndQuitEndsTheLoop();
    void sessionSaveRequestDoesNotQuit();
    // Runs the whole application once: keep it last.
    void trayReturnsAfterAFailedUpdate();

private:
    ThisApplication *app() const { return ThisApplication::instance(); }
    // The desktop's part in starting an installer: recorded, answered with installerOpens_.
    void recordInstallers();

    QList<QUrl> installersOpened_;
    bool installerOpens_ = false;
};

namespace {

const QByteArray installer = QByteArray(50000, 'i') + QByteArray("end of the installer");

// A stop request of this test's own; a real agent's is neither taken nor answered.
QString stopRequestName()
{
    return QStringLiteral("/orvix-test-stop.%1.thisapplication").arg(getpid());
}

// Points the shared temporary folder, where the update goes, at a folder of the
// test for as long as it lives.
class TempDirOverride
{
public:
    explicit TempDirOverride(const QString &path) : previous_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", path.toLocal8Bit());
    }
    ~TempDirOverride() { qputenv("TMPDIR", previous_); }

private:
    QByteArray previous_;
};

} // namespace

void tst_ThisApplication::initTestCase()
{
    // Long against the fixture's pauses, short for a server that never answers.
    FileDownloader::setTransferTimeoutForTesting(2000);
    recordInstallers();
}

void tst_ThisApplication::recordInstallers()
{
    ThisApplication::setInstallerOpenerForTesting([this](const QUrl &url) {
        installersOpened_ << url;
        return installerOpens_;
    });
}

void tst_ThisApplication::cleanupTestCase()
{
    ThisApplication::setInstallerOpenerForTesting(nullptr);
    sem_unlink(stopRequestName().toLocal8Bit().constData());
}

void tst_ThisApplication::identity()
{
    QVERIFY(app());
    QCOMPARE(app()->strings().value(QStringLiteral("version")), QStringLiteral(ORVIX_VERSION));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Korvel Orvix"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Korvel"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(ORVIX_VERSION));
    QVERIFY(!app()->icon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(app()->cacheDir().absolutePath() + QLatin1Char('/'),
             ThisApplication::appDataPath() + QStringLiteral("cache/"));
    QVERIFY(!app()->isSafeMode());
    QVERIFY(app()->property("safeMode").isValid());
    QCOMPARE(ThisApplication::userAgent(),
             QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.1 (KHTML, like "
                            "Gecko) Chrome/21.0.1180.91 Safari/537.1 quilletProtocol/2 quillet "
                            "Desktop quilletVer/" ORVIX_VERSION));
}

void tst_ThisApplication::safeModeLockOfThisRun()
{
    // A fresh data folder: the lock is created empty and holds until a clean end.
    QFile lock(ThisApplication::appDataPath() + QStringLiteral("safemode.lock"));
    QVERIFY(lock.exists());
    QCOMPARE(lock.size(), 0);
    app()->removeSafeModeLock();
    QVERIFY(!lock.exists());
}

void tst_ThisApplication::pageImages_data()
{
    QTest::addColumn<QString>("name");
    const char *const names[] = {
        "lumeo/close.png",          "lumeo/lumeo.png",           "lumeo/active_button.png",
        "lumeo/button.png",         "lumeo/checkmark_large.png", "lumeo/credentials.png",
        "lumeo/error_large.png",    "lumeo/login.png",           "lumeo/notconnected.png",
        "lumeo/overwrite.png",      "lumeo/password.png",        "lumeo/ssoname.png",
        "lumeo/username.png",       "background_error.png",      "logo-do.png",
        "icon-for-no-internet.png", "button-normal.png",         "button-pressed.png",
    };
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_ThisApplication::pageImages()
{
    QFETCH(QString, name);

    const std::string url = "app://images/" + name.toStdString();
    QVERIFY(app()->registerImage(QStringLiteral(":/images/") + name, url));
    const QByteArray png = app()->imageData(url);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(!QImage::fromData(png, "PNG").isNull());
    QCOMPARE(app()->imageDataForUrl(QString::fromStdString(url)), png);
}

void tst_ThisApplication::imageDataLookup()
{
    const std::string url = "app://images/lookup.png";
    QVERIFY(app()->registerImage(QStringLiteral(":/images/folder_icon"), url));
    const QByteArray first = app()->imageData(url);
    QVERIFY(!first.isEmpty());

    // A resource that does not exist is not registered and replaces nothing.
    QVERIFY(!app()->registerImage(QStringLiteral(":/images/no-such-image.png"), url));
    QCOMPARE(app()->imageData(url), first);
    QVERIFY(!app()->registerImage(QStringLiteral(":/images/no-such-image.png"),
                                  "app://images/no-such-image.png"));

    // A later registration under the same URL replaces the earlier one.
    QVERIFY(app()->registerImage(QStringLiteral(":/images/default_app_icon"), url));
    QVERIFY(app()->imageData(url) != first);

    // Only the exact URL finds an image.
    QVERIFY(app()->imageData(std::string("app://images/no-such-image.png")).isEmpty());
    QVERIFY(app()->imageData(std::string("app://images/lookup.png?v=1")).isEmpty());
    QVERIFY(app()->imageData(std::string("APP://images/lookup.png")).isEmpty());
    QVERIFY(app()->imageData(std::string()).isEmpty());
}

void tst_ThisApplication::clearAppCache_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("entryIsFolder");
    QTest::addColumn<bool>("removed");

    QTest::newRow("engine folder present") << "AppCache" << true << true;
    QTest::newRow("entry is a file") << "AppCache" << false << true;
    QTest::newRow("no engine folder") << "Other" << true << false;
    QTest::newRow("similar name") << "appcache" << true << false;
}

void tst_ThisApplication::clearAppCache()
{
    QFETCH(QString, entry);
    QFETCH(bool, entryIsFolder);
    QFETCH(bool, removed);

    QDir cache = app()->cacheDir();
    QVERIFY(cache.removeRecursively() || !cache.exists());
    QVERIFY(cache.mkpath(QStringLiteral("Cache/deep")));
    if (entryIsFolder) {
        QVERIFY(cache.mkpath(entry));
    } else {
        QFile file(cache.filePath(entry));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QFile data(cache.filePath(QStringLiteral("Cache/deep/data_1")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.close();

    app()->clearAppCache();
    QCOMPARE(!cache.exists(), removed);
    QCOMPARE(!data.exists(), removed);
}

void tst_ThisApplication::translations_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("exit");

    QTest::newRow("French") << "fr_FR" << QStringLiteral("Quitter");
    QTest::newRow("Spanish") << "es_ES" << QStringLiteral("Salir");
    QTest::newRow("Japanese") << "ja_JP" << QStringLiteral("終了");
}

void tst_ThisApplication::translations()
{
    QFETCH(QString, locale);
    QFETCH(QString, exit);

    // The texts of the string table that are translated; the others are product facts.
    const QStringList translated = {"menuExit",
                                    "menuManageHosts",
                                    "menuAbout",
                                    "newAccountName",
                                    "defaultTitle",
                                    "confirmCreateConnection",
                                    "accountExists",
                                    "loginFailed",
                                    "downloadsTitle",
                                    "clearCache",
                                    "clearCacheWarning",
                                    "menuCancel",
                                    "menuClear",
                                    "menuOpenDownloads",
                                    "menuLaunchDownload",
                                    "bytesLeft",
                                    "bytesLeftIndeterminate",
                                    "timeRemainingHours",
                                    "timeRemainingMinutes",
                                    "timeRemainingSeconds"};
    const QMap<QString, QString> english = app()->strings();

    // Looked up the way the entry point does, with the default delimiters.
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("quillet_") + locale,
                            QStringLiteral(":/translations/translations")));
    QCoreApplication::installTranslator(&translator);
    app()->initStrings();
    const QMap<QString, QString> strings = app()->strings();
    const QString downloading = ThisApplication::tr("Downloading %1");
    QCoreApplication::removeTranslator(&translator);
    app()->initStrings();

    QCOMPARE(strings.value(QStringLiteral("menuExit")), exit);
    for (const QString &key : translated) {
        QVERIFY2(!strings.value(key).isEmpty(), qPrintable(key));
        QVERIFY2(strings.value(key) != english.value(key), qPrintable(key));
        // printf-style and %n placeholders survive translation.
        for (const char *mark : {"%s", "%i", "%1", "%2"})
            QVERIFY2(strings.value(key).count(mark) == english.value(key).count(mark),
                     qPrintable(key + QLatin1Char(' ') + mark));
    }
    QCOMPARE(strings.value(QStringLiteral("version")), english.value(QStringLiteral("version")));
    QVERIFY(downloading != QStringLiteral("Downloading %1"));
    QVERIFY(downloading.contains(QStringLiteral("%1")));
    QCOMPARE(app()->strings(), english);
}

void tst_ThisApplication::downloadUpdateFailure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("requestSent");
    QTest::addColumn<bool>("installerOffered");

    // A URL starting with "/" goes to the test's server.
    // The URL names no file: nothing can be written, so nothing is requested.
    QTest::newRow("URL ending in a slash") << "/updates/" << false << false;
    QTest::newRow("not found") << "/updates/missing.deb" << true << false;
    QTest::newRow("server that never answers") << "/updates/silent.deb" << true << false;
    // Only web servers are asked; the desktop would run whatever these name.
    QTest::newRow("local file") << "file:///bin/sh" << false << false;
    QTest::newRow("resource") << "qrc:/misc/license" << false << false;
    QTest::newRow("inline data") << "data:application/x-sh,reboot" << false << false;
    // Downloaded whole, but the desktop cannot start it.
    QTest::newRow("installer the desktop cannot open") << "/updates/setup.deb" << true << true;
}

void tst_ThisApplication::downloadUpdateFailure()
{
    QFETCH(QString, url);
    QFETCH(bool, requestSent);
    QFETCH(bool, installerOffered);

    HttpFixture http;
    http.setAnswer("/updates/setup.deb", HttpFixture::answer("200 OK", QByteArray(), installer));
    http.setSilent("/updates/silent.deb");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    installersOpened_.clear();
    installerOpens_ = false;

    MessageBoxAnswerer answerer(QMessageBox::Ok);
    {
        TempDirOverride tempDir(temp.path());
        app()->downloadUpdate(url.startsWith(QLatin1Char('/')) ? http.url(url).toString() : url);
        // The warning waits in the application's own event loop, not a nested one.
        QVERIFY(answerer.texts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.texts().isEmpty(), 30000);
    }

    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY(answerer.texts().first().startsWith(QStringLiteral("Failed to download the update")));
    QCOMPARE(http.requestCount() > 0, requestSent);
    QCOMPARE(installersOpened_.size(), installerOffered ? 1 : 0);
    // The downloader goes, and so does its private folder.
    QTRY_VERIFY(app()->findChildren<FileDownloader *>().isEmpty());
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!app()->relaunchRequested());
}

void tst_ThisApplication::downloadedUpdateStartsTheInstaller()
{
    HttpFixture http;
    http.setAnswer("/updates/setup.deb?channel=stable",
                   HttpFixture::answer("200 OK", QByteArray(), installer));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    TempDirOverride tempDir(temp.path());
    installersOpened_.clear();
    QByteArray opened;
    ThisApplication::setInstallerOpenerForTesting([&](const QUrl &url) {
        installersOpened_ << url;
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            opened = file.readAll();
        return true;
    });

    // Once the installer has started, the agent ends its event loop.
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    QTimer::singleShot(0, app(), [&] {
        app()->downloadUpdate(
            http.url(QStringLiteral("/updates/setup.deb?channel=stable")).toString());
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, app(), [] { QCoreApplication::exit(1); });
    stuck.start(60000);
    const int exitCode = QCoreApplication::exec();
    stuck.stop();
    recordInstallers();

    QCOMPARE(exitCode, 0);
    QCOMPARE(installersOpened_.size(), 1);
    QVERIFY(installersOpened_.first().isLocalFile());
    // Named after the path; the query is no part of the file name.
    QCOMPARE(installersOpened_.first().fileName(), QStringLiteral("setup.deb"));
    QCOMPARE(opened, installer);
    QVERIFY(answerer.texts().isEmpty());
}

void tst_ThisApplication::cleanUpAndQuitEndsTheLoop()
{
    // Asked twice (tray and signal at once), the loop still ends normally.
    app()->cleanUpAndQuit();
    app()->cleanUpAndQuit();
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!app()->clearCacheRequested());
}

void tst_ThisApplication::sessionSaveRequestDoesNotQuit()
{
    // Safe mode: no account connects to the built-in server at start.
    app()->setSafeMode(true);
    bool runningAfterSaveRequest = false;
    // The session manager's object cannot be made outside Qt; nothing connected
    // to the request may look at it.
    alignas(void *) char sessionManager[64] = {};
    QTimer::singleShot(0, app(), [&] {
        emit app()->commitDataRequest(*reinterpret_cast<QSessionManager *>(sessionManager));
    });
    // Well past the 500 ms after which an Exit ends the loop.
    QTimer::singleShot(1200, app(), [&] {
        runningAfterSaveRequest = true;
        app()->cleanUpAndQuit();
    });
    QCOMPARE(app()->run(), 0);
    app()->setSafeMode(false);
    QVERIFY(runningAfterSaveRequest);
}

void tst_ThisApplication::trayReturnsAfterAFailedUpdate()
{
    // A server that takes the connection and never answers.
    HttpFixture http;
    http.setSilent("/updates/setup.deb");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    TempDirOverride tempDir(temp.path());
    // Safe mode: no account connects to the built-in server at start.
    app()->setSafeMode(true);

    QPointer<TrayIcon> tray;
    bool visibleAtStart = false;
    bool hiddenWhileDownloading = false;
    bool visibleAfterWarning = false;
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    QTimer::singleShot(0, app(), [&] {
        tray = app()->findChild<TrayIcon *>();
        visibleAtStart = tray && tray->isVisible();
        app()->downloadUpdate(http.url(QStringLiteral("/updates/setup.deb")).toString());
        hiddenWhileDownloading = tray && !tray->isVisible();
    });
    // Once the warning has been answered, look at the tray and end the run.
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, app(), [&] {
        if (answerer.texts().isEmpty())
            return;
        watch.stop();
        visibleAfterWarning = tray && tray->isVisible();
        app()->cleanUpAndQuit();
    });
    watch.start();
    // Should the download never end, the run still does, and the checks fail.
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, app(), [this] { app()->cleanUpAndQuit(); });
    stuck.start(60000);

    QCOMPARE(app()->run(), 0);
    stuck.stop();
    app()->setSafeMode(false);
    QVERIFY(visibleAtStart);
    QVERIFY(hiddenWhileDownloading);
    QCOMPARE(http.requestCount(), 1);
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY(answerer.texts().first().startsWith(QStringLiteral("Failed to download the update")));
    QVERIFY(visibleAfterWarning);
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

int main(int argc, char *argv[])
{
    // Set before the application object, which opens its stop request at once.
    StopRequest::setNameForTesting(stopRequestName());
    ThisApplication::prepareBrowserEngine();
    ThisApplication app(argc, argv);
    tst_ThisApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thisapplication.moc"
