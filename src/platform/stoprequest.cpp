#include "stoprequest.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStopRequest, "StopRequest", QtWarningMsg)

namespace {

const char baseName[] = "/RSCYTCCJUM8195590_8";

QString &nameForTesting()
{
    static QString name;
    return name;
}

// Opens the semaphore for this user, creating it with value 0 and mode 0600.
// Named semaphores live in a folder every user may write to, so one that
// another user made under our name is refused: it would let them stop the agent.
// On failure, *problem says why.
sem_t *openOwnSemaphore(const QString &semaphoreName, QString *problem)
{
    const QByteArray name = semaphoreName.toLocal8Bit();
    sem_t *semaphore = sem_open(name.constData(), O_CREAT, 0600, 0);
    if (semaphore == SEM_FAILED) {
        *problem = QStringLiteral("Cannot open the stop request %1: %2")
                       .arg(semaphoreName, QString::fromLocal8Bit(strerror(errno)));
        return SEM_FAILED;
    }
    // glibc keeps named semaphores as /dev/shm/sem.<name without the slash>.
    struct stat info;
    const QByteArray path = QByteArray("/dev/shm/sem.") + name.mid(1);
    if (stat(path.constData(), &info) == 0 && info.st_uid != geteuid()) {
        *problem = QStringLiteral("The stop request %1 belongs to another user").arg(semaphoreName);
        sem_close(semaphore);
        return SEM_FAILED;
    }
    return semaphore;
}

} // namespace

StopRequest::StopRequest(const QString &name)
    : name_(name), semaphore_(SEM_FAILED), failureReported_(false)
{}

StopRequest::~StopRequest()
{
    if (semaphore_ != SEM_FAILED)
        sem_close(semaphore_);
}

QString StopRequest::name()
{
    if (!nameForTesting().isEmpty())
        return nameForTesting();
    return QString::fromLatin1(baseName) + QLatin1Char('.') + QString::number(geteuid());
}

void StopRequest::setNameForTesting(const QString &name)
{
    nameForTesting() = name;
}

bool StopRequest::open()
{
    if (semaphore_ != SEM_FAILED)
        return true;
    // A semaphore that cannot be opened is tried again on every use, but
    // reported once.
    QString problem;
    semaphore_ = openOwnSemaphore(name_, &problem);
    if (semaphore_ == SEM_FAILED) {
        if (!failureReported_)
            qCWarning(lcStopRequest).noquote() << problem;
        else
            qCDebug(lcStopRequest).noquote() << problem;
        failureReported_ = true;
        return false;
    }
    if (failureReported_) {
        qCDebug(lcStopRequest) << "The stop request" << name_ << "is open now";
        failureReported_ = false;
    }
    return true;
}

bool StopRequest::reset()
{
    if (!open())
        return false;
    while (sem_trywait(semaphore_) == 0) {
    }
    return true;
}

bool StopRequest::check()
{
    if (!open())
        return false;
    return sem_trywait(semaphore_) == 0;
}

bool StopRequest::wait()
{
    if (!open())
        return false;
    // A signal delivered to this thread interrupts the wait; it goes on.
    while (sem_wait(semaphore_) != 0) {
        if (errno != EINTR) {
            qCWarning(lcStopRequest) << "Waiting for the stop request failed:" << strerror(errno);
            return false;
        }
    }
    return true;
}

bool StopRequest::wake()
{
    return open() && sem_post(semaphore_) == 0;
}

bool StopRequest::post(const QString &name)
{
    QString problem;
    sem_t *semaphore = openOwnSemaphore(name, &problem);
    if (semaphore == SEM_FAILED) {
        qCWarning(lcStopRequest).noquote() << problem;
        return false;
    }
    int value = 0;
    bool ok = true;
    if (sem_getvalue(semaphore, &value) != 0 || value == 0)
        ok = sem_post(semaphore) == 0;
    sem_close(semaphore);
    return ok;
}
