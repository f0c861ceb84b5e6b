/*
 * Watches one local copy through the watcher shared with the other monitors and uploads it after
 * edits. Notifications count only when the copy's signature changes. A real change marks the copy
 * pending and restarts a single-shot timer. When the timer ends, the copy is uploaded with the
 * given access or with cookies fetched from the account on the application's thread, and the
 * result is signalled to the owner. A failure rearms the timer with the retry delay, a change
 * during the upload rearms it with the quiet period, and only a clean success clears the pending
 * flag under the mutex.
 */
#include "fileservices/fslocaleditmonitor.h"

#include "accounts/corvane.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fsfileutilitieseventer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcFSLocalEditMonitor, "FSLocalEditMonitor", QtWarningMsg)

namespace {

// Process-wide delays that every monitor reads. They are atomic so setDelaysForTesting can change
// them from any thread, and a change applies to timers started afterwards.
std::atomic<int> quietPeriodMs{FSLocalEditMonitor::QuietPeriodMs};
std::atomic<int> retryDelayMs{FSLocalEditMonitor::RetryDelayMs};

} // namespace

FSLocalEditMonitor::FSLocalEditMonitor(const QString &localFile, const QString &uploadUrl,
                                       QFileSystemWatcher *watcher, const FSTransferAccess &access,
                                       Corvane *account, QWebEngineProfile *profile,
                                       QObject *parent)
    : QObject(parent)
    , localFile_(localFile)
    , folder_(QFileInfo(localFile).absolutePath())
    , uploadUrl_(uploadUrl)
    , watcher_(watcher)
    , timer_(new QTimer(this))
    , access_(access)
    , account_(account)
    , profile_(profile)
    , currentCookies_(account && profile)
{
    qCDebug(lcFSLocalEditMonitor).noquote() << QStringLiteral("Constructor: %1").arg(localFile_);
    // Taken at construction, so the first notification counts only if the file differs from how it
    // was when monitoring began.
    lastSignature_ = signature(localFile_);
    watch();
    // Every monitor connects to the same watcher and so receives every notification, which is why
    // fileChanged and directoryChanged filter by path.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FSLocalEditMonitor::fileChanged);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            &FSLocalEditMonitor::directoryChanged);
    timer_->setSingleShot(true);
    timer_->setInterval(quietPeriodMs);
    connect(timer_, &QTimer::timeout, this, &FSLocalEditMonitor::quietTimeout);
}

FSLocalEditMonitor::~FSLocalEditMonitor() = default;

void FSLocalEditMonitor::setDelaysForTesting(int quietMs, int retryMs)
{
    quietPeriodMs = quietMs;
    retryDelayMs = retryMs;
}

bool FSLocalEditMonitor::isUploadPending() const
{
    QMutexLocker locker(&mutex_);
    return uploadPending_;
}

void FSLocalEditMonitor::markPending()
{
    {
        QMutexLocker locker(&mutex_);
        uploadPending_ = true;
    }
    timer_->start(quietPeriodMs);
}

// Holds the size, the modification time in seconds and nanoseconds, and the inode. For example,
// 1200 bytes, 10 s 5 ns and inode 42 give "1200:10.5:42". The inode makes a rename-over save
// differ even with the same size and time. A failed stat gives an empty string, so a removal
// differs from any existing state.
QString FSLocalEditMonitor::signature(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2.%3:%4")
        .arg(qint64(info.st_size))
        .arg(qint64(info.st_mtim.tv_sec))
        .arg(qint64(info.st_mtim.tv_nsec))
        .arg(quint64(info.st_ino));
}

void FSLocalEditMonitor::watch()
{
    // Both the file and its folder: a save by rename ends the file's watch,
    // and the folder sees the new file arrive.
    if (QFileInfo::exists(localFile_) && !watcher_->files().contains(localFile_))
        watcher_->addPath(localFile_);
    // Every monitor of a copy in this folder asks for it, so the check keeps it from being added
    // twice.
    if (!watcher_->directories().contains(folder_))
        watcher_->addPath(folder_);
}

void FSLocalEditMonitor::fileChanged(QString changedPath)
{
    if (changedPath != localFile_)
        return;
    changed();
}

void FSLocalEditMonitor::directoryChanged(QString changedPath)
{
    if (changedPath != folder_)
        return;
    changed();
}

void FSLocalEditMonitor::changed()
{
    // The watch is renewed before the comparison because a rename-over save has ended the file's
    // watch.
    watch();
    const QString now = signature(localFile_);
    // An equal signature means the notice was about another file in the folder, or nothing
    // changed.
    if (now == lastSignature_)
        return;
    lastSignature_ = now;
    qCDebug(lcFSLocalEditMonitor).noquote() << QStringLiteral("File Changed: %1").arg(localFile_);
    // markPending still restarts the timer, but quietTimeout ignores it while uploading_ is set.
    // The end of the upload then decides on a new round.
    if (uploading_)
        changedWhileUploading_ = true;
    markPending();
}

void FSLocalEditMonitor::quietTimeout()
{
    qCDebug(lcFSLocalEditMonitor) << "Quiet Timeout";
    // The timeout is dropped because upload() starts the timer again when it ends.
    if (uploading_)
        return;
    // A removed copy is no longer pending and is never uploaded; its monitor ends.
    if (!QFileInfo::exists(localFile_)) {
        qCDebug(lcFSLocalEditMonitor).noquote() << QStringLiteral("%1 was removed").arg(localFile_);
        {
            QMutexLocker locker(&mutex_);
            uploadPending_ = false;
        }
        stopMonitoring(localFile_);
        return;
    }
    // Set before the asynchronous cookie fetch, so changes and timeouts in between see an upload
    // in progress.
    uploading_ = true;
    if (!currentCookies_) {
        upload(access_);
        return;
    }
    // The account's cookies as they are now, read on its own thread; the
    // upload goes on here when they arrive. A monitor whose account is gone
    // stops.
    const QPointer<FSLocalEditMonitor> self(this);
    const QPointer<Corvane> account = account_;
    const QPointer<QWebEngineProfile> profile = profile_;
    // The monitor, account and profile are held through QPointers because any of them may be
    // deleted before the queued call runs. Each result is queued back onto the monitor's thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, account, profile] {
            if (!self)
                return;
            if (!account) {
                QMetaObject::invokeMethod(
                    self, [self] { self->stopMonitoring(self->localFile()); },
                    Qt::QueuedConnection);
                return;
            }
            const FSTransferAccess access = FSTransferAccess::fromAccount(account, profile);
            QMetaObject::invokeMethod(
                self, [self, access] { self->upload(access); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void FSLocalEditMonitor::upload(const FSTransferAccess &access)
{
    qCDebug(lcFSLocalEditMonitor).noquote() << QStringLiteral("Uploading %1").arg(localFile_);
    // Cleared here because the signature taken next already includes any change seen while the
    // cookies were fetched.
    changedWhileUploading_ = false;
    // Taken before the transfer, so the signalled signature describes what the server received. A
    // later save produces a different one.
    const QString uploadedSignature = signature(localFile_);
    const bool uploaded = FSFileUtilities::uploadFile(access, localFile_, uploadUrl_);
    uploading_ = false;
    qCDebug(lcFSLocalEditMonitor).noquote()
        << QStringLiteral("Upload of %1 done: %2").arg(localFile_, uploaded ? "true" : "false");
    // Emitted for failures too, so the owner hears every outcome.
    emit uploadFinished(localFile_, uploaded, uploadedSignature);
    if (!uploaded) {
        // The edit stays pending: tried again later, and at the next save.
        FSFileUtilitiesEventer::instance()->raiseTransferError(
            tr("%1 could not be saved to the server. The agent will try again.")
                .arg(QFileInfo(localFile_).fileName()));
        // uploadPending_ stays true, so the copy is still protected until a retry succeeds.
        timer_->start(retryDelayMs);
        return;
    }
    // The server got an older state, so the copy stays pending and another upload follows after
    // the quiet period.
    if (changedWhileUploading_) {
        timer_->start(quietPeriodMs);
        return;
    }
    // Reached only after a successful upload with no change since its signature was taken.
    QMutexLocker locker(&mutex_);
    uploadPending_ = false;
}

void FSLocalEditMonitor::stopMonitoring(QString stopPath)
{
    // Connected as a slot that may be called with any path, so it acts only for its own file.
    if (stopPath != localFile_)
        return;
    qCDebug(lcFSLocalEditMonitor).noquote()
        << QStringLiteral("No Longer Monitoring %1").arg(localFile_);
    timer_->stop();
    // Only the file's watch is removed. The folder stays watched, because other monitors of copies
    // in it watch it too.
    watcher_->removePath(localFile_);
    // Detaches from the shared watcher, so later notifications no longer reach this monitor.
    disconnect(watcher_, nullptr, this, nullptr);
    // Tells the owner that this monitor has ended.
    emit terminateMonitor();
}
