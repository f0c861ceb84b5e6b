#include "thisapplication.h"

#include "app/filedownloader.h"
#include "app/secondinstancehandler.h"
#include "app/simpletransferdialog.h"
#include "app/trayicon.h"
#include "browser/browsermainwindow.h"
#include "accounts/corvane.h"
#include "accounts/corvanemanager.h"
#include "fileservices/fslocaleditmanager.h"
#include "fileservices/fstransferqueue.h"
#include "platform/apppaths.h"
#include "platform/protecteddatakeyring.h"
#include "platform/singleinstance.h"
#include "platform/stoprequest.h"
#include "platform/stoprequestlistener.h"
#include "platform/uistrings.h"
#include "platform/unixsignalwatcher.h"
#include "platform/windowraiser.h"

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPixmap>
#include <QSystemSemaphore>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcThisApplication, "ThisApplication", QtWarningMsg)

namespace {

const char appCacheEntry[] = "AppCache";
const char safeModeLockName[] = "safemode.lock";
const char safeModeContent[] = "safe mode";
const int quitDelay = 500;
const int listenerJoinTimeout = 5000;
const char updateFolderPrefix[] = "korvel-orvix-update-";

ThisApplication::InstallerOpener installerOpener;

bool openInstaller(const QUrl &installer)
{
    if (installerOpener)
        return installerOpener(installer);
    return QDesktopServices::openUrl(installer);
}

// Served to pages as "app://images/" + the same name, in this order.
const char *const pageImages[] = {
    "lumeo/close.png",          "lumeo/lumeo.png",           "lumeo/active_button.png",
    "lumeo/button.png",         "lumeo/checkmark_large.png", "lumeo/credentials.png",
    "lumeo/error_large.png",    "lumeo/login.png",           "lumeo/notconnected.png",
    "lumeo/overwrite.png",      "lumeo/password.png",        "lumeo/ssoname.png",
    "lumeo/username.png",       "background_error.png",      "logo-do.png",
    "icon-for-no-internet.png", "button-normal.png",         "button-pressed.png",
};

} // namespace

ThisApplication::ThisApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , safeMode_(false)
    , relaunchRequested_(false)
    , clearCacheRequested_(false)
    , quitScheduled_(false)
    , cacheDir_(AppPaths::appDataPath() + QStringLiteral("cache"))
    , singleInstance_(nullptr)
    , stopRequest_(new StopRequest)
    , stopListener_(nullptr)
    , browserEngineReady_(false)
    , signalWatcher_(nullptr)
    , secondInstanceThread_(nullptr)
    , manager_(nullptr)
    , tray_(nullptr)
{
    qCDebug(lcThisApplication) << "Application Start";
    initStrings();
    icon_ = QIcon(QPixmap(QStringLiteral(":/images/korvel_cloud_icon")));

    const QMap<QString, QString> table = strings();
    setOrganizationName(table.value(QStringLiteral("organizationName")));
    setOrganizationDomain(table.value(QStringLiteral("organizationDomain")));
    setApplicationName(table.value(QStringLiteral("applicationName")));
    setApplicationVersion(table.value(QStringLiteral("version")));
    setDesktopFileName(QStringLiteral("korvel-orvix"));
    setWindowIcon(icon_);

    applySafeModeRule();
}

ThisApplication::~ThisApplication()
{
    stopSecondInstanceListener();
    removeSafeModeLock();
}

ThisApplication *ThisApplication::instance()
{
    return qobject_cast<ThisApplication *>(QCoreApplication::instance());
}

void ThisApplication::prepareBrowserEngine()
{
    // Pages are answered locally under "tqlocal:"; "quillet:" carries the agent
    // links. Both must be known to the engine before it starts.
    QWebEngineUrlScheme local(QByteArrayLiteral("tqlocal"));
    local.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    local.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(local);

    QWebEngineUrlScheme agentLinks(QByteArrayLiteral("quillet"));
    agentLinks.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(agentLinks);

    // "app://images/..." serves the agent's own images to pages, secure so that
    // https pages may show them too.
    QWebEngineUrlScheme images(QByteArrayLiteral("app"));
    images.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    images.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(images);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString ThisApplication::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.1 (KHTML, like "
                          "Gecko) Chrome/21.0.1180.91 Safari/537.1 quilletProtocol/2 quillet "
                          "Desktop quilletVer/") +
           UiStrings::text(QStringLiteral("version"));
}

void ThisApplication::initStrings()
{
    UiStrings::init();
}

QMap<QString, QString> ThisApplication::strings() const
{
    return UiStrings::all();
}

QString ThisApplication::appDataPath()
{
    return AppPaths::appDataPath();
}

QString ThisApplication::settingsFilePath()
{
    return AppPaths::settingsFilePath();
}

void ThisApplication::setSingleInstance(SingleInstance *singleInstance)
{
    singleInstance_ = singleInstance;
}

void ThisApplication::applySafeModeRule()
{
    // The lock file survives only an unclean end: empty after the first one,
    // "safe mode" after the recovery run ended uncleanly too.
    safeModeLockPath_ = appDataPath() + QLatin1String(safeModeLockName);
    qCDebug(lcThisApplication) << "Safe mode lock file =" << safeModeLockPath_;
    QFile lock(safeModeLockPath_);
    if (!lock.exists()) {
        if (!lock.open(QIODevice::WriteOnly))
            qCWarning(lcThisApplication) << "Cannot create" << safeModeLockPath_;
        return;
    }
    qCDebug(lcThisApplication) << "SAFE MODE file exists";
    if (lock.size() == 0) {
        clearAppCache();
        if (lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
            lock.write(safeModeContent, sizeof safeModeContent - 1);
        else
            qCWarning(lcThisApplication) << "Cannot write" << safeModeLockPath_;
    } else {
        qCDebug(lcThisApplication) << "Recovery mode did not exit correctly. Entering safe mode.";
        safeMode_ = true;
    }
}

void ThisApplication::removeSafeModeLock()
{
    if (!safeModeLockPath_.isEmpty())
        QFile::remove(safeModeLockPath_);
}

void ThisApplication::clearAppCache()
{
    clearAppCache(cacheDir_);
}

void ThisApplication::clearAppCache(const QDir &cacheDir)
{
    if (!cacheDir.exists(QLatin1String(appCacheEntry)))
        return;
    qCDebug(lcThisApplication) << "Removing the browser cache" << cacheDir.absolutePath();
    QDir(cacheDir).removeRecursively();
}

bool ThisApplication::registerImage(const QString &resourcePath, const std::string &url)
{
    QPixmap pixmap;
    if (!pixmap.load(resourcePath))
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, "PNG"))
        return false;
    QMutexLocker locker(&imagesMutex_);
    images_[url] = bytes;
    return true;
}

QByteArray ThisApplication::imageData(const std::string &url) const
{
    QMutexLocker locker(&imagesMutex_);
    const auto found = images_.find(url);
    return found == images_.end() ? QByteArray() : found->second;
}

QByteArray ThisApplication::imageDataForUrl(const QString &url) const
{
    return imageData(url.toStdString());
}

void ThisApplication::registerImages()
{
    for (const char *name : pageImages) {
        const QString resource = QStringLiteral(":/images/") + QLatin1String(name);
        if (!registerImage(resource, std::string("app://images/") + name))
            qCDebug(lcThisApplication) << "Image not registered:" << resource;
    }
}

void ThisApplication::resetStopEvent()
{
    // A thread of its own waits in the semaphore: the idle agent wakes for
    // nothing, and a request still ends the loop at once.
    if (!stopListener_) {
        stopListener_ = new StopRequestListener(StopRequest::name(), this);
        connect(stopListener_, &StopRequestListener::requested, this,
                &ThisApplication::stopRequested);
    }
    stopListener_->stop();
    if (!stopListener_->start())
        qCWarning(lcThisApplication) << "The stop request cannot be received";
}

void ThisApplication::checkStopEvent()
{
    if (stopRequest_->check())
        stopRequested();
}

void ThisApplication::stopRequested()
{
    qCWarning(lcThisApplication) << "got stop event -- exiting";
    exit(0);
}

void ThisApplication::idleTimer_timeout()
{
    checkStopEvent();
}

void ThisApplication::cleanUpAndQuit()
{
    qCDebug(lcThisApplication) << "ThisApplication::cleanUpAndQuit";
    // The registry signs out the connections that are still pending; the quit
    // comes a little later so those requests can leave.
    if (manager_)
        manager_->logoutAllNetworks(false);
    if (quitScheduled_)
        return;
    quitScheduled_ = true;
    QTimer::singleShot(quitDelay, this, [this] {
        quitScheduled_ = false;
        quit();
    });
}

void ThisApplication::networkAdded(Corvane *) {}

void ThisApplication::bringToFront(QWidget *widget)
{
    WindowRaiser::bringToFront(widget);
}

bool ThisApplication::initBrowserEngine()
{
    if (browserEngineReady_)
        return true;
    // The first profile starts the engine and its processes.
    qCDebug(lcThisApplication) << "Starting the browser engine";
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    if (!profile)
        return false;
    // The engine keeps its pages' data in "AppCache" inside the cache
    // directory, which marks the directory as one clearAppCache() may remove.
    const QString storage = cacheDir_.absoluteFilePath(QLatin1String(appCacheEntry));
    if (!QDir().mkpath(storage))
        return false;
    profile->setCachePath(cacheDir_.absolutePath());
    profile->setPersistentStoragePath(storage);
    profile->setHttpUserAgent(userAgent());
    browserEngineReady_ = true;
    return true;
}

int ThisApplication::run()
{
    qCDebug(lcThisApplication) << "exec BEGIN";
    qCDebug(lcThisApplication) << "Safe mode:" << (safeMode_ ? "yes" : "no");
    // A signal takes the same way out as the tray's Exit. The session's own quit
    // ends the loop directly; its save request (commitDataRequest) also comes for
    // checkpoints and cancelled logouts, so it is no reason to end.
    signalWatcher_ = new UnixSignalWatcher(this);
    connect(signalWatcher_, &UnixSignalWatcher::signalReceived, this,
            &ThisApplication::cleanUpAndQuit);

    qCDebug(lcThisApplication)
        << "FileInfo:" << QFileInfo(applicationFilePath()).lastModified().toString(Qt::TextDate);
    font_ = QFont(QStringLiteral("Segoe UI"), 9, QFont::Normal);
    registerImages();
    setQuitOnLastWindowClosed(false);

    // An account opens its browser window through this factory; the browser
    // engine is set up with the first window, so an agent that opens none
    // starts none of the engine's processes.
    Corvane::setWindowFactory([this](Corvane *) -> AccountWindow * {
        if (!initBrowserEngine()) {
            qCWarning(lcThisApplication) << "Failed to initialize the CEF";
            return nullptr;
        }
        return new BrowserMainWindow;
    });

    resetStopEvent();
    qCDebug(lcThisApplication) << "stop request listener started";

    // The registry reads its stores as it starts, so it waits for their
    // protection key: at once from the key file, or when the desktop's keyring
    // has answered (a locked one when the user has unlocked it).
    keyring_ = new ProtectedDataKeyring(this);
    connect(keyring_, &ProtectedDataKeyring::ready, this, &ThisApplication::protectionKeyReady);
    keyring_->start();
    if (keyring_->isReady() && !tray_) {
        stopListener_->stop();
        return -1;
    }

    const int exitCode = exec();
    teardown();
    return exitCode;
}

bool ThisApplication::createAccountsAndTray()
{
    // The registry first, then the tray, which follows the registry's signals.
    manager_ = new CorvaneManager(this);
    manager_->setSafeMode(safeMode_);
    tray_ = new TrayIcon(this);
    if (!tray_->setManager(manager_)) {
        qCCritical(lcThisApplication) << "TrayIcon Not Created";
        delete tray_;
        tray_ = nullptr;
        delete manager_;
        manager_ = nullptr;
        return false;
    }
    connect(tray_, &TrayIcon::quit, this, &ThisApplication::cleanUpAndQuit);
    connect(manager_, &CorvaneManager::added, this, &ThisApplication::networkAdded);
    manager_->load();
    manager_->connectAllAutoConnects();
    return true;
}

void ThisApplication::protectionKeyReady()
{
    if (!createAccountsAndTray()) {
        // Before the loop runs, run() sees the missing tray and returns.
        exit(-1);
        return;
    }
    startSecondInstanceListener();
}

void ThisApplication::destroyAccountsAndTray()
{
    // Running transfers stop rather than hold up the exit; local copies in
    // the middle of a transfer leave nothing half-written behind.
    FSTransferQueue::instance()->shutdown();
    FSLocalEditManager::shutdown();
    // The tray first, so that nothing the registry does on its way out reaches
    // the menu. Then the registry signs out what is pending (the answers are
    // not waited for), saves and goes.
    if (tray_) {
        tray_->teardown();
        delete tray_;
        tray_ = nullptr;
    }
    if (manager_) {
        manager_->logoutAllNetworks(true);
        manager_->save();
        delete manager_;
        manager_ = nullptr;
    }
}

void ThisApplication::startSecondInstanceListener()
{
    QSystemSemaphore *trigger = singleInstance_ ? singleInstance_->triggerSemaphore() : nullptr;
    secondInstanceHandler_ = new SecondInstanceHandler(trigger);
    secondInstanceThread_ = new QThread(this);
    connect(secondInstanceThread_, &QThread::started, secondInstanceHandler_,
            &SecondInstanceHandler::doWork);
    connect(secondInstanceThread_, &QThread::finished, secondInstanceHandler_,
            &QObject::deleteLater);
    // The start that released the trigger waits for this acknowledgement; it is
    // given on the listener's thread as soon as the trigger is taken.
    SingleInstance *singleInstance = singleInstance_;
    connect(
        secondInstanceHandler_, &SecondInstanceHandler::triggerCurrentBrowser,
        secondInstanceHandler_,
        [singleInstance] {
            if (singleInstance)
                singleInstance->acknowledgeTrigger();
        },
        Qt::DirectConnection);
    // The trigger opens the current account's browser window and shows the
    // tray; both are queued over to the GUI thread.
    if (manager_)
        connect(secondInstanceHandler_, &SecondInstanceHandler::triggerCurrentBrowser, manager_,
                &CorvaneManager::activateCurrentNetwork);
    if (tray_)
        connect(secondInstanceHandler_, &SecondInstanceHandler::triggerCurrentBrowser, tray_,
                &QSystemTrayIcon::show);
    secondInstanceHandler_->moveToThread(secondInstanceThread_);
    secondInstanceThread_->start(QThread::InheritPriority);
}

void ThisApplication::stopSecondInstanceListener()
{
    if (!secondInstanceThread_)
        return;
    if (secondInstanceHandler_)
        secondInstanceHandler_->stop();
    // One release wakes the waiting loop, which sees the cleared flag and ends.
    if (singleInstance_ && singleInstance_->triggerSemaphore())
        singleInstance_->triggerSemaphore()->release();
    secondInstanceThread_->quit();
    if (!secondInstanceThread_->wait(listenerJoinTimeout)) {
        qCWarning(lcThisApplication) << "The second instance listener did not end";
        secondInstanceThread_->terminate();
        secondInstanceThread_->wait();
    }
    delete secondInstanceThread_;
    secondInstanceThread_ = nullptr;
}

void ThisApplication::teardown()
{
    removeSafeModeLock();
    stopSecondInstanceListener();
    stopListener_->stop();
    qCDebug(lcThisApplication) << "QApplication::exec() returned";

    destroyAccountsAndTray();
    delete keyring_;
    keyring_ = nullptr;

    // The engine's profile is released with the application object.
    qCDebug(lcThisApplication) << "Browser engine shut down";

    delete signalWatcher_;
    signalWatcher_ = nullptr;

    // A requested cache removal waits for the entry point: the engine keeps the
    // cache's files open until the application object is deleted.
    qCDebug(lcThisApplication) << "exec END";
}

void ThisApplication::setInstallerOpenerForTesting(InstallerOpener opener)
{
    installerOpener = std::move(opener);
}

void ThisApplication::downloadUpdate(const QString &url)
{
    // The last part of the path: a query or fragment is not part of the name.
    const QUrl source(url);
    const QString fileName = source.fileName();
    qCDebug(lcThisApplication) << "Downloading the update"
                               << source.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                                  QUrl::RemoveFragment);

    // The registry signs out what is pending and the tray icon is hidden while
    // the installer downloads.
    if (manager_)
        manager_->logoutAllNetworks(false);
    if (tray_)
        tray_->hide();

    // A folder of our own (mode 0700) rather than a guessable name in the shared
    // temporary directory, where another user could have put a link.
    QString target;
    QByteArray folder =
        QDir(QDir::tempPath())
            .absoluteFilePath(QLatin1String(updateFolderPrefix) + QStringLiteral("XXXXXX"))
            .toLocal8Bit();
    if (mkdtemp(folder.data()))
        target = QString::fromLocal8Bit(folder) + QLatin1Char('/') + fileName;
    else
        qCWarning(lcThisApplication)
            << "Cannot create a folder for the update in" << QDir::tempPath();

    auto *downloader = new FileDownloader(source, target, this);
    auto *dialog = new SimpleTransferDialog;
    connect(downloader, &FileDownloader::started, dialog, &QWidget::show);
    connect(downloader, &FileDownloader::finished, dialog, &QWidget::close);
    connect(downloader, &FileDownloader::finished, dialog, &QObject::deleteLater);
    connect(downloader, &FileDownloader::progress, dialog, &SimpleTransferDialog::updateProgress);
    connect(downloader, &FileDownloader::finished, this, &ThisApplication::updateDownloaded);
    // When the URL is refused or the target cannot be created nothing starts and
    // finished() never comes: give the same answer as for a failed download.
    QPointer<SimpleTransferDialog> guardedDialog(dialog);
    connect(downloader, &FileDownloader::error, this, [this, downloader, guardedDialog] {
        if (downloader->hasStarted())
            return;
        if (guardedDialog)
            guardedDialog->deleteLater();
        updateFailed(downloader);
    });
    dialog->setWindowTitle(UiStrings::text(QStringLiteral("applicationName")));
    dialog->setDescription(tr("Downloading %1").arg(fileName));
    downloader->start();
}

void ThisApplication::updateDownloaded()
{
    auto *downloader = qobject_cast<FileDownloader *>(sender());
    if (!downloader)
        return;
    if (downloader->succeeded()) {
        qCDebug(lcThisApplication) << "Starting the update" << downloader->targetPath();
        if (openInstaller(QUrl::fromLocalFile(downloader->targetPath()))) {
            cleanUpAndQuit();
            return;
        }
        qCWarning(lcThisApplication)
            << "The desktop could not start the update" << downloader->targetPath();
    }
    updateFailed(downloader);
}

void ThisApplication::updateFailed(FileDownloader *downloader)
{
    const QString target = downloader->targetPath();
    downloader->deleteLater();
    // The private folder is ours alone; nothing in it is of use now.
    const QString folder = QFileInfo(target).path();
    if (!target.isEmpty() &&
        QFileInfo(folder).fileName().startsWith(QLatin1String(updateFolderPrefix)))
        QDir(folder).removeRecursively();

    auto *box =
        new QMessageBox(QMessageBox::Warning, UiStrings::text(QStringLiteral("applicationName")),
                        tr("Failed to download the update. Please check your network "
                           "connection and try again."),
                        QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The tray icon comes back once the warning has been read.
    connect(box, &QDialog::finished, this, [this] {
        if (tray_)
            tray_->show();
    });
    box->open();
}
