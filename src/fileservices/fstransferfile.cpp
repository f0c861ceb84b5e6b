/*
 * Writes a transfer's content into a file that has no visible name until it is placed. The
 * constructor first tries an unnamed O_TMPFILE file in the destination folder. Where the file
 * system lacks those, it falls back to a hidden random name in the same folder. placeNew() gives
 * the file its name only when that name is free, and placeOver() replaces an existing file with
 * one rename. Once either has succeeded, the file is not placed again. The destructor closes the
 * descriptor and removes a hidden name that was never placed.
 */
#include "fileservices/fstransferfile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFSTransferFile, "FSTransferFile", QtWarningMsg)

FSTransferFile::FSTransferFile(const QString &directory, int mode) : directory_(directory)
{
    const QByteArray dir = QFile::encodeName(directory);
    // O_TMPFILE creates a file with no directory entry, and the kernel drops it when the
    // descriptor closes.
    fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0)
        return;
    // Only these errors mean that unnamed files are unsupported here. Any other error, such as a
    // missing folder or no permission, leaves the file closed.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        qCDebug(lcFSTransferFile) << "Cannot create a file in" << directory << errno;
        return;
    }
    // No unnamed files here: a hidden name that nothing else uses.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        namedPath_ = hiddenNameBeside(directory + QStringLiteral("/transfer"));
        fd_ = ::open(QFile::encodeName(namedPath_).constData(),
                     O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    // Clearing matters because the last name tried may belong to another file (EEXIST), and the
    // destructor would otherwise unlink it.
    if (fd_ < 0)
        namedPath_.clear();
}

FSTransferFile::~FSTransferFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // An unnamed file needs no unlink, since closing it is enough.
    if (!placed_ && !namedPath_.isEmpty())
        ::unlink(QFile::encodeName(namedPath_).constData());
}

bool FSTransferFile::write(const char *data, qint64 size)
{
    while (size > 0) {
        // write() may take fewer bytes than asked, so the loop advances by what was written. A
        // call cut off by a signal (EINTR) is retried.
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool FSTransferFile::sync()
{
    // fdatasync flushes the data and the size needed to read it back, not every metadata field.
    return fd_ >= 0 && ::fdatasync(fd_) == 0;
}

QString FSTransferFile::hiddenNameBeside(const QString &path) const
{
    const QFileInfo info(path);
    // For example, "/d/transfer" gives "/d/.transfer.<16 zero-padded hex digits>.part".
    return info.path() + QStringLiteral("/.") + info.fileName() +
           QStringLiteral(".%1.part")
               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

bool FSTransferFile::linkAs(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    if (namedPath_.isEmpty()) {
        // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW names an O_TMPFILE file. This works
        // because the file was opened without O_EXCL. Like link(), it fails with EEXIST when the
        // target exists.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(),
                        AT_SYMLINK_FOLLOW) == 0;
    }
    return ::link(QFile::encodeName(namedPath_).constData(), target.constData()) == 0;
}

bool FSTransferFile::placeNew(const QString &path)
{
    if (fd_ < 0 || placed_)
        return false;
    // A link never replaces what is there: an existing file stays as it is.
    if (!linkAs(path))
        return false;
    // placed_ is set before the hidden name goes, so the destructor never unlinks the placed file.
    // After the unlink, path is the file's only name.
    placed_ = true;
    if (!namedPath_.isEmpty())
        ::unlink(QFile::encodeName(namedPath_).constData());
    return true;
}

bool FSTransferFile::placeOver(const QString &path)
{
    if (fd_ < 0 || placed_)
        return false;
    if (namedPath_.isEmpty()) {
        // An unnamed file cannot replace anything itself: it gets a hidden name
        // beside the target first, which then replaces the target.
        QString hidden;
        bool linked = false;
        // The hidden name sits beside the target rather than in directory_, so that the rename
        // below stays within one folder.
        for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
            hidden = hiddenNameBeside(path);
            linked = linkAs(hidden);
            if (!linked && errno != EEXIST)
                return false;
        }
        if (!linked)
            return false;
        // If the rename fails, the destructor removes this hidden name, because placed_ is still
        // false.
        namedPath_ = hidden;
    }
    // rename() swaps the target atomically, so readers see either the old file or the new one.
    if (::rename(QFile::encodeName(namedPath_).constData(), QFile::encodeName(path).constData()) !=
        0)
        return false;
    placed_ = true;
    return true;
}

int FSTransferFile::openRegularFile(const QString &path, qint64 *size)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. It is cleared once the file
    // is known to be regular.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    // fstat on the descriptor checks the file that was actually opened, not the path a second
    // time.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = qint64(info.st_size);
    return fd;
}
