#include "instancelock.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstanceLock, "InstanceLock", QtWarningMsg)

const char InstanceLock::fileName[] = "instance.lock";

InstanceLock::InstanceLock(const QString &path) : path_(path) {}

InstanceLock::~InstanceLock()
{
    unlock();
}

InstanceLock::Result InstanceLock::tryLock()
{
    if (fd_ >= 0)
        return Result::Locked;
    // Close-on-exec: a relaunched agent or an opened document never inherits it.
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcInstanceLock).noquote()
            << QStringLiteral("Cannot open the instance lock %1: %2")
                   .arg(path_, QString::fromLocal8Bit(strerror(errno)));
        return Result::Failed;
    }
    // flock locks belong to the open file, so a second open in this very
    // process is refused as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::Busy;
        qCWarning(lcInstanceLock).noquote()
            << QStringLiteral("Cannot lock %1: %2")
                   .arg(path_, QString::fromLocal8Bit(strerror(error)));
        return Result::Failed;
    }
    fd_ = fd;
    qCDebug(lcInstanceLock).noquote() << QStringLiteral("Holding %1").arg(path_);
    return Result::Locked;
}

void InstanceLock::unlock()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
