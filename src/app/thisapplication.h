#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

class Corvane;
class ProtectedDataKeyring;
class CorvaneManager;
class FileDownloader;
class QSystemSemaphore;
class QThread;
class QUrl;
class SecondInstanceHandler;
class SingleInstance;
class StopRequest;
class StopRequestListener;
class TrayIcon;
class UnixSignalWatcher;

// The agent's application object: start-up, the event loop and the fixed-order
// teardown, and the process-wide services other parts reach through the
// application instance (the UI string table, the font and icon, the images
// served to pages, safe mode, relaunch and cache clearing). GUI thread only,
// except imageData(), which any thread may call.
//
// Lower layers that cannot include this header reach the same services by name:
// the property "safeMode", the invokable imageDataForUrl() and the slots.
class ThisApplication : public QApplication
{
    Q_OBJECT
    Q_PROPERTY(bool safeMode READ isSafeMode)

public:
    ThisApplication(int &argc, char **argv);
    ~ThisApplication() override;

    // The application object, or null when the running QApplication is another one.
    static ThisApplication *instance();

    // Must run before the application object exists: the browser engine's URL
    // schemes and the context sharing it needs.
    static void prepareBrowserEngine();

    // The browser user agent: the fixed text the servers recognise the agent by,
    // ending with "quilletVer/" and the version.
    static QString userAgent();

    // Start-up, event loop, teardown. Returns the event loop's exit code, or -1
    // when the loop did not run.
    int run();

    void initStrings();
    QMap<QString, QString> strings() const;

    const QFont &font() const { return font_; }
    QIcon icon() const { return icon_; }
    QDir cacheDir() const { return cacheDir_; }
    static QString appDataPath();
    static QString settingsFilePath();

    // The account registry, from run() until the teardown; null otherwise.
    CorvaneManager *manager() const { return manager_; }

    bool isSafeMode() const { return safeMode_; }
    void setSafeMode(bool safeMode) { safeMode_ = safeMode; }

    // The single-instance state of the entry point (not owned); its trigger
    // semaphore wakes the second-instance listener.
    void setSingleInstance(SingleInstance *singleInstance);

    void requestRelaunch() { relaunchRequested_ = true; }
    bool relaunchRequested() const { return relaunchRequested_; }
    // The entry point removes the cache once the application object, and with it
    // the browser engine that keeps the cache's files open, is gone.
    void requestClearCache() { clearCacheRequested_ = true; }
    bool clearCacheRequested() const { return clearCacheRequested_; }

    // Removes the whole cache directory, but only when it holds the engine's
    // "AppCache" folder, so a directory that is not a browser cache is never wiped.
    void clearAppCache();
    static void clearAppCache(const QDir &cacheDir);
    void removeSafeModeLock();

    // PNG bytes of a resource image, served to pages as "app://images/...".
    bool registerImage(const QString &resourcePath, const std::string &url);
    QByteArray imageData(const std::string &url) const;
    // The same for callers that only have the application as a QObject.
    Q_INVOKABLE QByteArray imageDataForUrl(const QString &url) const;

    // Starts waiting for the stop request, dropping any posted before.
    void resetStopEvent();
    // Ends the event loop when a stop request is pending; the listener thread
    // normally reports a request before anything asks.
    void checkStopEvent();

    // Sets the browser engine up on first use (the default profile's cache,
    // storage and user agent); the agent calls it before its first browser
    // window. True when the engine is ready.
    bool initBrowserEngine();

    // Fetches an update installer (http or https only) into a private temporary
    // folder, shows the progress, then starts it and quits. When the download
    // fails or the desktop cannot start the installer, warns and stays.
    // Invokable: the browser's "upgrade" link asks for it by name.
    Q_INVOKABLE void downloadUpdate(const QString &url);

    // Starts the downloaded installer; false when it could not be started. The
    // default asks the desktop (QDesktopServices::openUrl); tests install one
    // that records. An empty function restores the default.
    using InstallerOpener = std::function<bool(const QUrl &installer)>;
    static void setInstallerOpenerForTesting(InstallerOpener opener);

public slots:
    void cleanUpAndQuit();
    // Checks the stop request at once; no timer calls it, the listener thread
    // reports requests as they come.
    void idleTimer_timeout();
    void updateDownloaded();
    void bringToFront(QWidget *widget);
    // The registry added an account; nothing to do here.
    void networkAdded(Corvane *account);
    void doTest() {}

private:
    void applySafeModeRule();
    void registerImages();
    void stopRequested();
    bool createAccountsAndTray();
    // The stores' protection key is there: the registry and the tray start.
    void protectionKeyReady();
    void destroyAccountsAndTray();
    void startSecondInstanceListener();
    void stopSecondInstanceListener();
    void teardown();
    void updateFailed(FileDownloader *downloader);

    QFont font_;
    QIcon icon_;
    bool safeMode_;
    QString safeModeLockPath_;
    bool relaunchRequested_;
    bool clearCacheRequested_;
    bool quitScheduled_;
    mutable QMutex imagesMutex_;
    std::map<std::string, QByteArray> images_;
    QDir cacheDir_;
    SingleInstance *singleInstance_;
    std::unique_ptr<StopRequest> stopRequest_;
    StopRequestListener *stopListener_;
    bool browserEngineReady_;
    UnixSignalWatcher *signalWatcher_;
    ProtectedDataKeyring *keyring_ = nullptr;
    QThread *secondInstanceThread_;
    QPointer<SecondInstanceHandler> secondInstanceHandler_;
    CorvaneManager *manager_;
    TrayIcon *tray_;
};
