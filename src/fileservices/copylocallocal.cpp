/*
 * Copies or moves one local file. start chooses between doing nothing, a rename and a copy, then
 * reports full progress and finishes with the result whatever the outcome. copy streams the source
 * into an FSTransferFile opened in the destination's folder, checks the transfer queue's cancel
 * flag between pieces, and places the file over the destination only when the loop ended without
 * error.
 */
#include "fileservices/copylocallocal.h"

#include "fileservices/fstransferfile.h"
#include "fileservices/fstransferqueue.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCopyLocalLocal, "CopyLocalLocal", QtWarningMsg)

namespace {

QString joined(const QString &dir, const QString &name)
{
    // "/a/" and "f" give "/a/f", as do "/a" and "f".
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

} // namespace

CopyLocalLocal::CopyLocalLocal(const QString &sourceDir, const QString &fileName,
                               const QString &destinationDir, bool move, QObject *parent)
    : CopyTransfer(fileName, parent)
    , sourcePath_(joined(sourceDir, fileName))
    , destinationPath_(joined(destinationDir, fileName))
    , move_(move)
{}

void CopyLocalLocal::start()
{
    qCDebug(lcCopyLocalLocal).noquote()
        << QStringLiteral("%1 %2 to %3")
               .arg(QLatin1String(move_ ? "Move" : "Copy"), sourcePath_, destinationPath_);
    bool outcome = false;
    const QFileInfo source(sourcePath_);
    if (!source.isFile()) {
        qCDebug(lcCopyLocalLocal) << "Not a regular file";
    } else if (QFileInfo(sourcePath_).canonicalFilePath() ==
               QFileInfo(destinationPath_).canonicalFilePath()) {
        // Onto itself: a copy would empty the file first.
        outcome = !move_;
    } else if (move_ && !source.isSymLink() && !QFileInfo(destinationPath_).isDir() &&
               ::rename(QFile::encodeName(sourcePath_).constData(),
                        QFile::encodeName(destinationPath_).constData()) == 0) {
        outcome = true;
    } else if (copy(sourcePath_, destinationPath_)) {
        // The source goes only once its copy is in place.
        outcome = !move_ || QFile::remove(sourcePath_);
    }
    reportProgress(100, 100);
    finish(outcome);
}

bool CopyLocalLocal::copy(const QString &sourcePath, const QString &destinationPath)
{
    qint64 size = 0;
    const int in = FSTransferFile::openRegularFile(sourcePath, &size);
    if (in < 0)
        return false;
    struct stat info;
    // The source's permission bits carry over; 0666 when fstat fails.
    const int mode = ::fstat(in, &info) == 0 ? int(info.st_mode & 0777) : 0666;
    FSTransferFile out(QFileInfo(destinationPath).path(), mode);
    bool ok = out.isOpen();
    // In pieces, so progress shows and a shutdown stops a large copy soon; the
    // kernel copies without the data passing through here where it can.
    const size_t piece = 64 * 1024 * 1024;
    bool kernelCopy = true;
    qint64 done = 0;
    std::vector<char> buffer;
    // An empty source skips the loop and leaves an empty file to put in place.
    while (ok && done < size) {
        if (FSTransferQueue::isCancelled()) {
            ok = false;
            break;
        }
        ssize_t copied = -1;
        if (kernelCopy) {
            // Null offsets advance both file positions, so falling back to read and write
            // continues exactly where the kernel copy stopped; the listed errors mean the kernel
            // cannot copy between these files.
            copied = ::copy_file_range(in, nullptr, out.handle(), nullptr, piece, 0);
            if (copied < 0 &&
                (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            buffer.resize(1024 * 1024);
            copied = ::read(in, buffer.data(), buffer.size());
            if (copied > 0 && !out.write(buffer.data(), copied))
                copied = -1;
        }
        // A call interrupted by a signal is retried.
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0) {
            // A file that shrank while copied ends here; one that failed fails.
            ok = copied == 0;
            break;
        }
        done += copied;
        reportProgress(done, size);
    }
    ::close(in);
    // Flushed to disk before a move, because the source is removed once the copy is in place.
    if (ok && move_)
        ok = out.sync();
    return ok && out.placeOver(destinationPath);
}
