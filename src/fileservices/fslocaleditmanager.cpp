/*
 * Opens server files in desktop applications from local copies kept under viewFolder() or
 * editFolder(). openFiles() runs on the calling thread: it downloads the files that have no unsent
 * edits, opens each copy after a type check, and for edits hands the file to an FSLocalEditMonitor
 * that uploads saves. The monitors and their QFileSystemWatcher live on the manager's own thread,
 * which instance() starts. Other threads reach them through runHere(), which blocks until the call
 * has run there. Downloads and successful uploads record each copy's signature in .synced, so
 * edits not yet uploaded are still found after a restart.
 */
#include "fileservices/fslocaleditmanager.h"

#include "accounts/corvane.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fsjson.h"
#include "fileservices/fslocaleditmonitor.h"
#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThread>

Q_LOGGING_CATEGORY(lcFSLocalEditManager, "FSLocalEditManager", QtWarningMsg)

namespace {

// The single manager and the test opener share managerMutex, because openFiles() runs on the
// callers' threads.
QMutex managerMutex;
FSLocalEditManager *theManager = nullptr;
FSLocalEditManager::Opener installedOpener;

// Which local copies were last the same as the server's: path relative to the
// edit folder to the copy's signature (FSLocalEditMonitor::signature) after
// its download or its last upload. A copy that differs, or has no record,
// holds edits.
const char SyncedFileName[] = ".synced";
// Serializes each read-modify-write of .synced; readSynced() itself takes no lock.
QMutex syncedMutex;

QString syncedPath()
{
    return FSLocalEditManager::editFolder() + QLatin1Char('/') + QLatin1String(SyncedFileName);
}

// A missing or unreadable file, or one that is not a JSON object, reads as no records.
QJsonObject readSynced()
{
    QFile file(syncedPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keys are relative to the edit folder, e.g. "acct/store/a/report.docx".
QString syncedKey(const QString &localFile)
{
    return QDir(FSLocalEditManager::editFolder()).relativeFilePath(localFile);
}

void recordSynced(const QString &localFile, const QString &signature)
{
    QMutexLocker locker(&syncedMutex);
    QJsonObject synced = readSynced();
    if (signature.isEmpty())
        synced.remove(syncedKey(localFile));
    else
        synced.insert(syncedKey(localFile), signature);
    QSaveFile file(syncedPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(FSJson::toText(synced)) < 0 ||
        !file.commit())
        qCWarning(lcFSLocalEditManager) << "Cannot record the state of the local copies";
}

bool changedSinceSynced(const QString &localFile)
{
    QMutexLocker locker(&syncedMutex);
    return readSynced().value(syncedKey(localFile)).toString() !=
           FSLocalEditMonitor::signature(localFile);
}

// Creates the folder under the app data path if needed and returns its cleaned absolute path. The
// statics below call it once per folder.
QString folderOnce(const char *name, const char *logText)
{
    QString path = QDir::cleanPath(AppPaths::appDataPath() + QLatin1String(name));
    QDir().mkpath(path);
    path = QFileInfo(path).absoluteFilePath();
    qCDebug(lcFSLocalEditManager).noquote() << QString::fromLatin1(logText).arg(path);
    return path;
}

} // namespace

// The manager moves to its thread before the thread starts, so doWork() runs there and the watcher
// is created there.
FSLocalEditManager *FSLocalEditManager::instance()
{
    QMutexLocker locker(&managerMutex);
    if (!theManager) {
        theManager = new FSLocalEditManager;
        theManager->thread_ = new QThread;
        theManager->thread_->setObjectName(QStringLiteral("FSLocalEditManager"));
        theManager->moveToThread(theManager->thread_);
        connect(theManager->thread_, &QThread::started, theManager, &FSLocalEditManager::doWork);
        theManager->thread_->start();
    }
    return theManager;
}

// Stops the thread's event loop and waits for it to end. The manager and its thread stay
// allocated.
void FSLocalEditManager::shutdown()
{
    QMutexLocker locker(&managerMutex);
    if (!theManager)
        return;
    theManager->thread_->quit();
    theManager->thread_->wait();
}

FSLocalEditManager::FSLocalEditManager()
{
    // Registers FSTransferAccess by name so it can travel in queued calls and signals.
    qRegisterMetaType<FSTransferAccess>("FSTransferAccess");
}

QString FSLocalEditManager::editFolder()
{
    // As a function-local static, the folder is created and resolved once, on first use.
    static const QString folder = folderOnce("/ledownload", "Local Edit Path Set: %1");
    return folder;
}

QString FSLocalEditManager::viewFolder()
{
    static const QString folder = folderOnce("/leview", "Local View Path Set: %1");
    return folder;
}

void FSLocalEditManager::setOpenerForTesting(Opener opener)
{
    QMutexLocker locker(&managerMutex);
    installedOpener = std::move(opener);
}

bool FSLocalEditManager::isSafeToOpen(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isExecutable())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // Pages, pictures that are programs and anything executable run code of
    // the server's on this computer.
    static const char *const refused[] = {
        "text/html",
        "application/xhtml+xml",
        "image/svg+xml",
        "application/x-desktop",
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-ms-dos-executable",
        "application/x-msi",
        "application/x-java-archive",
        "application/javascript",
        "text/javascript",
        "application/x-perl",
        "text/x-python",
        "application/x-python-bytecode",
    };
    // Refused types are checked before accepted ones, so an SVG, which belongs to the image group,
    // is refused before the group rule could accept it.
    for (const char *name : refused) {
        if (type.inherits(QLatin1String(name)))
            return false;
    }
    static const char *const documents[] = {
        "text/plain",
        "application/pdf",
        "application/rtf",
        "application/msword",
        "application/vnd.ms-excel",
        "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.oasis.opendocument.text",
        "application/vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.presentation",
        "application/vnd.oasis.opendocument.graphics",
    };
    for (const char *name : documents) {
        if (type.inherits(QLatin1String(name)))
            return true;
    }
    // Other types pass only by their top-level group: "image/png" gives "image" and is accepted,
    // while "application/zip" is not.
    const QString group = type.name().section(QLatin1Char('/'), 0, 0);
    return group == QLatin1String("image") || group == QLatin1String("audio") ||
           group == QLatin1String("video");
}

void FSLocalEditManager::open(const QString &localFile, int *opened) const
{
    // One request opens a handful of applications at the most.
    if (*opened >= MaxOpenedPerRequest) {
        qCWarning(lcFSLocalEditManager) << "Not opening more files for one request";
        return;
    }
    if (!isSafeToOpen(localFile)) {
        qCWarning(lcFSLocalEditManager).noquote()
            << QStringLiteral("Not opening %1: not a document type")
                   .arg(QFileInfo(localFile).fileName());
        return;
    }
    // Only files actually handed to an opener are counted, so skipped types do not use up the
    // request's allowance.
    ++*opened;
    const QUrl url = QUrl::fromLocalFile(localFile);
    // The opener is copied under the lock and called outside it.
    Opener opener;
    {
        QMutexLocker locker(&managerMutex);
        opener = installedOpener;
    }
    if (opener) {
        opener(url);
        return;
    }
    // Without a test opener, the URL goes to QDesktopServices on the application object's thread,
    // queued, so this thread does not wait for the application. With no application object nothing
    // opens.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

void FSLocalEditManager::doWork()
{
    qCDebug(lcFSLocalEditManager) << "Thread starting";
    // Created in the started handler so the watcher belongs to the manager's thread; addMonitor()
    // passes it to every monitor.
    watcher_ = new QFileSystemWatcher(this);
}

FSLocalEditMonitor *FSLocalEditManager::monitor(const QString &localFile) const
{
    // Linear search; the first monitor with that path is returned.
    for (FSLocalEditMonitor *candidate : monitors_) {
        if (candidate->localFile() == localFile)
            return candidate;
    }
    return nullptr;
}

void FSLocalEditManager::runHere(const std::function<void()> &call)
{
    // From another thread the caller goes on only once the call has run here.
    QMetaObject::invokeMethod(this, call,
                              QThread::currentThread() == thread() ? Qt::DirectConnection
                                                                   : Qt::BlockingQueuedConnection);
}

// The lookup runs on the manager's thread, the only thread that touches monitors_.
bool FSLocalEditManager::isUploadPending(const QString &localFile)
{
    bool pending = false;
    runHere([this, localFile, &pending] {
        FSLocalEditMonitor *found = monitor(localFile);
        pending = found && found->isUploadPending();
    });
    return pending;
}

QStringList FSLocalEditManager::monitoredFiles()
{
    QStringList files;
    runHere([this, &files] {
        for (FSLocalEditMonitor *monitor : qAsConst(monitors_))
            files.append(monitor->localFile());
    });
    return files;
}

// Runs on the manager's thread through runHere(). Any monitor of the same file is asked to stop
// before the new one starts. With pending set, the new monitor is marked as holding edits not yet
// on the server.
void FSLocalEditManager::addMonitor(QString uploadUrl, QString localFile, FSTransferAccess access,
                                    Corvane *account, QWebEngineProfile *profile, bool pending)
{
    qCDebug(lcFSLocalEditManager).noquote()
        << QStringLiteral("Starting Monitor of: %1").arg(localFile);
    qCDebug(lcFSLocalEditManager).noquote() << QUrl(uploadUrl).toString(QUrl::RemoveQuery);
    removeMonitor(localFile);
    auto *created =
        new FSLocalEditMonitor(localFile, uploadUrl, watcher_, access, account, profile, this);
    connect(created, &FSLocalEditMonitor::terminateMonitor, this,
            &FSLocalEditManager::terminateMonitor);
    connect(created, &FSLocalEditMonitor::uploadFinished, this,
            &FSLocalEditManager::uploadFinished);
    // A monitor whose account goes stops with it.
    if (account)
        connect(account, &QObject::destroyed, this,
                [this, localFile] { removeMonitor(localFile); });
    monitors_.append(created);
    if (pending)
        created->markPending();
    qCDebug(lcFSLocalEditManager) << "File System Watcher now watching: ";
    for (const QString &path : watcher_->files() + watcher_->directories())
        qCDebug(lcFSLocalEditManager).noquote() << path;
}

void FSLocalEditManager::removeMonitor(QString localFile)
{
    // Iterates a copy, because a stopping monitor may emit terminateMonitor(), which removes it
    // from monitors_ during the loop.
    const QList<FSLocalEditMonitor *> monitors = monitors_;
    for (FSLocalEditMonitor *monitor : monitors)
        monitor->stopMonitoring(localFile);
}

void FSLocalEditManager::terminateMonitor()
{
    auto *monitor = qobject_cast<FSLocalEditMonitor *>(sender());
    if (!monitor) {
        qCWarning(lcFSLocalEditManager)
            << "terminateMonitor sent by something other than a FSLocalEditMonitor";
        return;
    }
    qCDebug(lcFSLocalEditManager) << "Terminating Monitor";
    // Disconnecting first keeps later signals from this monitor away from the manager.
    // deleteLater() is needed because the monitor is the sender of the signal being handled.
    monitor->disconnect(this);
    monitors_.removeAll(monitor);
    monitor->deleteLater();
}

// A failed upload keeps the old record, so the copy still counts as edited on the next request.
void FSLocalEditManager::uploadFinished(QString localFile, bool uploaded, QString signature)
{
    if (uploaded)
        recordSynced(localFile, signature);
}

QByteArray FSLocalEditManager::openFiles(const FSTransferAccess &access, Corvane *account,
                                         QWebEngineProfile *profile, const QString &folderUrl,
                                         const QStringList &names, const QString &localSubPath,
                                         bool isView)
{
    const QString folder =
        QDir::cleanPath((isView ? viewFolder() : editFolder()) + QLatin1Char('/') + localSubPath);
    qCDebug(lcFSLocalEditManager).noquote()
        << QStringLiteral("Ensuring Path Exists %1").arg(folder);
    QDir().mkpath(folder);

    QStringList toDownload;
    QStringList pending;
    int opened = 0;
    for (const QString &name : names) {
        const QString localFile = folder + QLatin1Char('/') + name;
        // Edits not on the server yet: those of a live monitor, or a copy that
        // changed since its last download or upload (before a restart).
        const bool live = isUploadPending(localFile);
        // View copies never count as edited, so they are downloaded afresh on every request.
        const bool edited =
            !isView && !live && QFileInfo::exists(localFile) && changedSinceSynced(localFile);
        if (live || edited) {
            qCDebug(lcFSLocalEditManager).noquote()
                << QStringLiteral("Upload pending for: %1").arg(localFile);
            pending.append(name);
            if (edited) {
                // The copy stays as it is and gets a pending monitor on the put URL, so its edits
                // are uploaded.
                runHere([=] {
                    addMonitor(
                        QString(folderUrl).replace(QLatin1String("/get/"), QLatin1String("/put/")),
                        localFile, access, account, profile, true);
                });
            }
            continue;
        }
        toDownload.append(name);
        // Stops any monitor and removes the old copy, dangling symlinks included (exists() is
        // false for them), so the download writes a fresh file.
        runHere([this, localFile] { removeMonitor(localFile); });
        if (QFileInfo::exists(localFile) || QFileInfo(localFile).isSymLink()) {
            qCDebug(lcFSLocalEditManager).noquote()
                << QStringLiteral("Removing Local File: %1").arg(localFile);
            QFile::remove(localFile);
        }
    }
    qCDebug(lcFSLocalEditManager).noquote() << QStringLiteral("Uploads pending: %1, files: %2")
                                                   .arg(pending.size())
                                                   .arg(toDownload.size());

    QJsonArray results;
    if (!toDownload.isEmpty()) {
        for (const QString &name : qAsConst(toDownload))
            qCDebug(lcFSLocalEditManager).noquote()
                << QStringLiteral("Downloading file: %1").arg(name);
        // Downloads the whole batch into the folder. Only the names whose file then exists are
        // recorded, monitored and opened.
        const QByteArray answer =
            FSFileUtilities::copyRemoteToLocal(access, folderUrl, toDownload, folder, false);
        results = QJsonDocument::fromJson(answer).array();
        for (const QString &name : qAsConst(toDownload)) {
            const QString localFile = folder + QLatin1Char('/') + name;
            if (!QFileInfo::exists(localFile))
                continue;
            if (!isView) {
                // Recording the fresh copy's signature marks it as matching the server. Every
                // "/get/" becomes "/put/" for the upload URL, e.g. ".../get/s/x" becomes
                // ".../put/s/x".
                recordSynced(localFile, FSLocalEditMonitor::signature(localFile));
                const QString uploadUrl =
                    QString(folderUrl).replace(QLatin1String("/get/"), QLatin1String("/put/"));
                runHere([=] { addMonitor(uploadUrl, localFile, access, account, profile, false); });
            }
            qCDebug(lcFSLocalEditManager).noquote()
                << QStringLiteral("Opening File: %1").arg(localFile);
            open(localFile, &opened);
        }
    }
    // Pending copies open as they are and are reported as successful without a download.
    for (const QString &name : qAsConst(pending)) {
        const QString localFile = folder + QLatin1Char('/') + name;
        qCDebug(lcFSLocalEditManager).noquote()
            << QStringLiteral("Opening local file: %1").arg(localFile);
        open(localFile, &opened);
        results.append(
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("success"), true}});
    }
    // One record per name, in name order, as every answer.
    return FSFileUtilities::resultsToJson(
        FSFileUtilities::resultsFromJson(FSJson::toText(results)));
}
