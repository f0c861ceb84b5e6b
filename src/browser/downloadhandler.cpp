#include "browser/downloadhandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWebEngineDownloadItem>

#include <cstdio>

Q_LOGGING_CATEGORY(lcDownloadHandler, "DownloadHandler", QtWarningMsg)

namespace {

const int MaxNameBytes = 255;

// The engine's download id, per profile: a download the engine starts again
// comes back as a new item with the same id.
using DownloadKey = QPair<const QObject *, quint32>;

QHash<DownloadKey, QPointer<DownloadHandler>> &runningDownloads()
{
    static QHash<DownloadKey, QPointer<DownloadHandler>> downloads;
    return downloads;
}

DownloadKey keyOf(const QWebEngineDownloadItem *item)
{
    return {item->parent(), item->id()};
}

DownloadHandler::Renamer &installedRenamer()
{
    static DownloadHandler::Renamer renamer;
    return renamer;
}

// rename(2) replaces the target in one step: at every moment either the old
// or the new document is there.
bool renameOver(const QString &from, const QString &to)
{
    if (installedRenamer())
        return installedRenamer()(from, to);
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

DownloadHandler::DownloadHandler(QWebEngineDownloadItem *item, const QString &fileName,
                                 qint64 contentLength, const QString &targetDirectory, bool replace,
                                 QObject *parent)
    : QObject(parent)
    , fileName_(fileName)
    , contentLength_(contentLength > 0 ? contentLength : -1)
    , target_(targetDirectory)
    , item_(item)
    , replace_(replace)
{}

DownloadHandler::~DownloadHandler() = default;

void DownloadHandler::setRenamerForTesting(Renamer renamer)
{
    installedRenamer() = std::move(renamer);
}

QString DownloadHandler::downloadFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || QDir::cleanPath(folder) == QDir::cleanPath(QDir::homePath()))
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    folder = QDir::cleanPath(folder);
    QDir().mkpath(folder);
    return folder;
}

QString DownloadHandler::safeFileName(const QString &suggested)
{
    QString name = suggested;
    // Only the last segment: a name never leads out of its folder.
    name =
        name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : qAsConst(name)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            continue;
        clean += c;
    }
    clean = clean.trimmed();
    // No hidden files, and never "." or "..".
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    const int dot = clean.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    if (clean.size() > MaxNameBytes)
        clean = clean.left(MaxNameBytes - suffix.size()) + suffix;
    while (clean.toUtf8().size() > MaxNameBytes) {
        // Keep the suffix, shorten the base.
        clean = clean.left(clean.size() - suffix.size() - 1) + suffix;
    }
    if (clean.isEmpty())
        clean = QStringLiteral("download");
    return clean;
}

QString DownloadHandler::uniquePath(const QString &directory, const QString &name)
{
    const QString path = QDir::cleanPath(directory + QLatin1Char('/') + name);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = info.dir().filePath(
            suffix.isEmpty() ? QStringLiteral("%1(%2)").arg(base).arg(n)
                             : QStringLiteral("%1(%2).%3").arg(base).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

int DownloadHandler::percentOf(qint64 received, qint64 length)
{
    if (length <= 0 || received <= 0)
        return 0;
    return int(qMin<qint64>(100, received * 100 / length));
}

bool DownloadHandler::open()
{
    if (!item_)
        return false;
    const QString name = safeFileName(fileName_);
    const QString directory = target_.isEmpty() ? downloadFolder() : QDir::cleanPath(target_);
    QString path;
    if (replace_) {
        path = QDir::cleanPath(directory + QLatin1Char('/') + name);
        // The new document is written beside the old one and takes its place
        // only when it is complete: the same folder, so the last step is a
        // rename on one file system.
        QTemporaryFile temporary(QDir(directory).filePath(QStringLiteral(".%1.XXXXXX").arg(name)));
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            qCWarning(lcDownloadHandler).noquote()
                << QStringLiteral("Cannot write in %1").arg(directory);
            return false;
        }
        writePath_ = temporary.fileName();
    } else {
        // The empty file keeps the name for this download while the engine
        // starts writing; a second download of the same name picks the next.
        for (int attempt = 0; attempt < 100 && writePath_.isEmpty(); ++attempt) {
            path = uniquePath(directory, name);
            QFile reserved(path);
            if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                writePath_ = path;
            else if (!QFileInfo::exists(path))
                break;
        }
        if (writePath_.isEmpty()) {
            qCWarning(lcDownloadHandler).noquote() << QStringLiteral("Cannot create %1").arg(path);
            return false;
        }
    }
    filePath_ = path;
    target_ = path;

    const QFileInfo written(writePath_);
    item_->setDownloadDirectory(written.absolutePath());
    item_->setDownloadFileName(written.fileName());
    connect(item_, &QWebEngineDownloadItem::downloadProgress, this, &DownloadHandler::progress);
    connect(item_, &QWebEngineDownloadItem::finished, this, &DownloadHandler::finished);
    connect(item_, &QWebEngineDownloadItem::stateChanged, this, &DownloadHandler::stateChanged);
    item_->accept();
    runningDownloads().insert(keyOf(item_), this);
    qCDebug(lcDownloadHandler).noquote() << QStringLiteral("Downloading to %1").arg(filePath_);
    return true;
}

DownloadHandler *DownloadHandler::forItem(QWebEngineDownloadItem *item)
{
    return item ? runningDownloads().value(keyOf(item)).data() : nullptr;
}

void DownloadHandler::resume(QWebEngineDownloadItem *item)
{
    if (completed_ || !item)
        return;
    // The engine starts a cut-off download again and asks once more where it
    // goes: to the same file.
    qCDebug(lcDownloadHandler).noquote() << QStringLiteral("Resuming %1").arg(filePath_);
    if (item_ && item_ != item)
        item_->disconnect(this);
    item_ = item;
    const QFileInfo written(writePath_);
    item_->setDownloadDirectory(written.absolutePath());
    item_->setDownloadFileName(written.fileName());
    connect(item_, &QWebEngineDownloadItem::downloadProgress, this, &DownloadHandler::progress,
            Qt::UniqueConnection);
    connect(item_, &QWebEngineDownloadItem::finished, this, &DownloadHandler::finished,
            Qt::UniqueConnection);
    connect(item_, &QWebEngineDownloadItem::stateChanged, this, &DownloadHandler::stateChanged,
            Qt::UniqueConnection);
    item_->accept();
}

qint64 DownloadHandler::bytesReceived() const
{
    return bytesReceived_;
}

qint64 DownloadHandler::contentLength() const
{
    return contentLength_;
}

QString DownloadHandler::targetPath() const
{
    return target_;
}

QString DownloadHandler::filePath() const
{
    return filePath_;
}

bool DownloadHandler::isCompleted() const
{
    return completed_;
}

void DownloadHandler::cancel()
{
    if (completed_)
        return;
    cancelRequested_ = true;
    if (item_)
        item_->cancel();
}

void DownloadHandler::discard(bool discard)
{
    if (!discard || writePath_.isEmpty())
        return;
    // Only the file this download made: a unique new name, or the temporary
    // file of replace mode. The engine's own partial file goes with it.
    QFile::remove(writePath_);
    QFile::remove(writePath_ + QStringLiteral(".download"));
}

int DownloadHandler::percent() const
{
    return percentOf(bytesReceived_, contentLength_);
}

void DownloadHandler::progress(qint64 bytes, qint64 total)
{
    bytesReceived_ = bytes;
    if (total > 0)
        contentLength_ = total;
    emit received(percent());
}

void DownloadHandler::stateChanged(int state)
{
    // The engine gives up on a download that was cut off too often without
    // reporting it finished.
    if (state == QWebEngineDownloadItem::DownloadInterrupted)
        finished();
}

void DownloadHandler::finished()
{
    if (completed_)
        return;
    completed_ = true;
    if (item_)
        runningDownloads().remove(keyOf(item_));
    const QWebEngineDownloadItem::DownloadState state =
        item_ ? item_->state() : QWebEngineDownloadItem::DownloadInterrupted;
    if (item_)
        bytesReceived_ = item_->receivedBytes();
    if (state == QWebEngineDownloadItem::DownloadCancelled)
        cancelRequested_ = true;
    else if (state != QWebEngineDownloadItem::DownloadCompleted)
        failed_ = true;
    if (item_ && failed_)
        qCWarning(lcDownloadHandler).noquote()
            << QStringLiteral("Download of %1 failed: %2")
                   .arg(filePath_, item_->interruptReasonString());

    if (!cancelRequested_ && !failed_ && replace_ && !replaceTarget())
        failed_ = true;
    discard(cancelRequested_ || failed_ || replace_);
    emit completed(cancelRequested_ || failed_);
    item_ = nullptr;
}

bool DownloadHandler::replaceTarget()
{
    // The old document is kept as a copy in the temporary folder before the
    // new one takes its place.
    if (QFileInfo::exists(target_)) {
        const QString backup = uniquePath(QDir::tempPath(), QFileInfo(target_).fileName());
        if (!QFile::copy(target_, backup)) {
            qCWarning(lcDownloadHandler).noquote()
                << QStringLiteral("Could not back up %1; it stays as it is").arg(target_);
            return false;
        }
        backupPath_ = backup;
    }
    if (!renameOver(writePath_, target_)) {
        qCWarning(lcDownloadHandler).noquote()
            << QStringLiteral("Could not replace %1; it stays as it is").arg(target_);
        return false;
    }
    qCDebug(lcDownloadHandler).noquote() << QStringLiteral("Replaced %1").arg(target_);
    return true;
}
