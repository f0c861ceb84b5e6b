#include "singleinstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "SingleInstance", QtWarningMsg)

const char SingleInstance::defaultKey[] = "10A477AF-2ADE-497D-9994-7AF8613511B6";

namespace {

// The segment: the trigger key as NUL-terminated text, then the number of
// triggers the first agent has taken.
const int keyAreaSize = 64;
struct SegmentLayout
{
    char triggerKey[keyAreaSize];
    quint32 acknowledged;
};

const int keyReadAttempts = 50;
const int pollInterval = 20;

// Qt keeps the System V key of a segment in a file whose name starts with this
// prefix; the semaphore that locks the segment has the same name with the other.
const char segmentFilePrefix[] = "qipc_sharedmemory_";
const char lockFilePrefix[] = "qipc_systemsem_";

enum class Owner
{
    Nobody,
    ThisUser,
    OtherUser
};

// Qt's System V key for a key file (the same ftok() call Qt makes), or -1 when
// the file does not exist.
key_t systemKey(const QString &keyFile)
{
    if (keyFile.isEmpty())
        return -1;
    return ftok(QFile::encodeName(keyFile).constData(), 'Q');
}

bool ownedByThisUser(const struct ipc_perm &permissions)
{
    // The creator too: an owner can hand a segment over to any user id.
    return permissions.uid == geteuid() && permissions.cuid == geteuid();
}

Owner segmentOwner(const QString &keyFile)
{
    const key_t key = systemKey(keyFile);
    if (key == -1)
        return Owner::Nobody;
    const int id = shmget(key, 0, 0);
    if (id == -1)
        return errno == ENOENT ? Owner::Nobody : Owner::OtherUser;
    struct shmid_ds info;
    if (shmctl(id, IPC_STAT, &info) == -1) {
        // Our own segments are always readable to us.
        return errno == EIDRM || errno == EINVAL ? Owner::Nobody : Owner::OtherUser;
    }
    return ownedByThisUser(info.shm_perm) ? Owner::ThisUser : Owner::OtherUser;
}

Owner semaphoreOwner(const QString &keyFile)
{
    const key_t key = systemKey(keyFile);
    if (key == -1)
        return Owner::Nobody;
    const int id = semget(key, 0, 0);
    if (id == -1)
        return errno == ENOENT ? Owner::Nobody : Owner::OtherUser;
    union {
        int value;
        struct semid_ds *info;
        unsigned short *values;
    } argument;
    struct semid_ds info;
    argument.info = &info;
    if (semctl(id, 0, IPC_STAT, argument) == -1)
        return errno == EIDRM || errno == EINVAL ? Owner::Nobody : Owner::OtherUser;
    return ownedByThisUser(info.sem_perm) ? Owner::ThisUser : Owner::OtherUser;
}

// The key file of the semaphore Qt locks a segment with, from the segment's own.
QString lockKeyFile(const QString &segmentKeyFile)
{
    const QFileInfo file(segmentKeyFile);
    if (!file.fileName().startsWith(QLatin1String(segmentFilePrefix)))
        return QString();
    return file.path() + QLatin1Char('/') + QLatin1String(lockFilePrefix) +
           file.fileName().mid(int(strlen(segmentFilePrefix)));
}

} // namespace

SingleInstance::SingleInstance(const QString &key)
    : segment_(userKey(key)), acknowledgeTimeout_(3000)
{}

SingleInstance::~SingleInstance()
{
    detach();
}

QString SingleInstance::userKey(const QString &key)
{
    return key + QLatin1Char('.') + QString::number(geteuid());
}

SingleInstance::Role SingleInstance::claim()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (heldByAnotherUser())
            return Role::Unprotected;
        if (segment_.create(sizeof(SegmentLayout)))
            return becomeFirst() ? Role::First : Role::Failed;
        if (segment_.error() != QSharedMemory::AlreadyExists) {
            qCWarning(lcSingleInstance)
                << "Cannot create the instance segment:" << segment_.errorString();
            return Role::Failed;
        }
        // Made by someone else just now: looked at before anything of it is read.
        if (heldByAnotherUser())
            return Role::Unprotected;

        // Attaching and detaching removes the segment when nobody else is
        // attached, that is when its creator is gone; a live agent stays attached.
        QSharedMemory probe(segment_.key());
        if (!probe.attach(QSharedMemory::ReadOnly)) {
            if (probe.error() == QSharedMemory::NotFound)
                continue; // the agent ended meanwhile
            qCWarning(lcSingleInstance)
                << "Cannot attach to the instance segment:" << probe.errorString();
            return Role::Failed;
        }
        const QString previousKey = readTriggerKey(probe, nullptr);
        probe.detach();

        if (segment_.create(sizeof(SegmentLayout))) {
            qCWarning(lcSingleInstance) << "Removed the instance segment of an agent that ended"
                                           " without cleaning up";
            if (!previousKey.isEmpty()) {
                // Create mode takes the semaphore over; its destructor removes it.
                QSystemSemaphore stale(previousKey, 0, QSystemSemaphore::Create);
            }
            return becomeFirst() ? Role::First : Role::Failed;
        }
        if (segment_.error() == QSharedMemory::AlreadyExists)
            return signalFirst();
    }
    qCWarning(lcSingleInstance) << "Cannot settle the instance segment:" << segment_.errorString();
    return Role::Failed;
}

bool SingleInstance::heldByAnotherUser()
{
    // Another user's segment would be taken for a running agent of ours (this
    // start would leave at once, every time); another user's lock semaphore
    // would make the segment unusable or block its lock forever.
    const QString segmentFile = segment_.nativeKey();
    const bool foreignSegment = segmentOwner(segmentFile) == Owner::OtherUser;
    const bool foreignLock = semaphoreOwner(lockKeyFile(segmentFile)) == Owner::OtherUser;
    if (!foreignSegment && !foreignLock)
        return false;
    qCWarning(lcSingleInstance).noquote()
        << QStringLiteral("The single-instance %1 under %2 belongs to another user; starting "
                          "without single-instance protection")
               .arg(foreignSegment ? QStringLiteral("segment") : QStringLiteral("semaphore"),
                    segmentFile);
    return true;
}

bool SingleInstance::becomeFirst()
{
    segment_.lock();
    triggerKey_ = QUuid::createUuid().toString(QUuid::WithBraces);
    auto *layout = static_cast<SegmentLayout *>(segment_.data());
    memset(layout, 0, sizeof(SegmentLayout));
    const QByteArray key = triggerKey_.toLatin1();
    memcpy(layout->triggerKey, key.constData(), qMin(key.size(), keyAreaSize - 1));
    trigger_.reset(new QSystemSemaphore(triggerKey_, 0, QSystemSemaphore::Create));
    segment_.unlock();
    if (trigger_->error() != QSystemSemaphore::NoError) {
        qCWarning(lcSingleInstance)
            << "Cannot create the trigger semaphore:" << trigger_->errorString();
        trigger_.reset();
        return false;
    }
    qCDebug(lcSingleInstance) << "First Instance, Created semaphore." << triggerKey_;
    return true;
}

SingleInstance::Role SingleInstance::signalFirst()
{
    if (!segment_.attach(QSharedMemory::ReadOnly)) {
        qCWarning(lcSingleInstance)
            << "Cannot attach to the instance segment:" << segment_.errorString();
        return Role::Failed;
    }
    // The first agent writes its key right after creating the segment; a start
    // at that very moment may see the segment still empty.
    quint32 acknowledged = 0;
    QString key;
    for (int i = 0; i < keyReadAttempts && key.isEmpty(); ++i) {
        key = readTriggerKey(segment_, &acknowledged);
        if (key.isEmpty())
            QThread::msleep(pollInterval);
    }
    if (key.isEmpty()) {
        qCWarning(lcSingleInstance) << "The running agent has not published its trigger key";
        return Role::Failed;
    }

    qCDebug(lcSingleInstance) << "Second Instance, Signalling first instance." << key;
    QSystemSemaphore trigger(key, 0, QSystemSemaphore::Open);
    if (!trigger.release()) {
        qCWarning(lcSingleInstance) << "triggerSem.errorString():" << trigger.errorString();
        return Role::Second;
    }

    QElapsedTimer waited;
    waited.start();
    quint32 now = acknowledged;
    while (waited.elapsed() < acknowledgeTimeout_) {
        readTriggerKey(segment_, &now);
        if (now != acknowledged)
            return Role::Second;
        QThread::msleep(pollInterval);
    }
    qCWarning(lcSingleInstance) << "The running agent did not acknowledge the trigger";
    return Role::Second;
}

QString SingleInstance::readTriggerKey(QSharedMemory &segment, quint32 *acknowledged)
{
    // A segment made by some other program under our key may be smaller.
    const int size = segment.size();
    segment.lock();
    const auto *layout = static_cast<const SegmentLayout *>(segment.constData());
    const int keyLimit = qMin(size, keyAreaSize - 1);
    const QString key = QString::fromLatin1(
        layout->triggerKey, static_cast<int>(strnlen(layout->triggerKey, qMax(keyLimit, 0))));
    if (acknowledged && size >= static_cast<int>(sizeof(SegmentLayout)))
        *acknowledged = layout->acknowledged;
    segment.unlock();
    return key;
}

void SingleInstance::acknowledgeTrigger()
{
    if (!segment_.isAttached())
        return;
    segment_.lock();
    static_cast<SegmentLayout *>(segment_.data())->acknowledged += 1;
    segment_.unlock();
}

void SingleInstance::detach()
{
    if (segment_.isAttached())
        segment_.detach();
}
