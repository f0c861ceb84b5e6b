#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

#include <memory>

// One agent per user. The first agent creates a shared-memory segment under a
// fixed per-user key and writes into it the key of a fresh "trigger" semaphore,
// on which it waits for later starts. A later start finds the segment, releases
// that semaphore once and leaves.
//
// System V segments and semaphores outlive a killed process, so a segment whose
// creator is gone is recognised (nobody is attached to it any more) and removed,
// together with the trigger semaphore it names, and the start becomes the first.
//
// A release made by a process that exits at once is undone by the kernel when
// nobody was waiting at that moment, so a later start stays until the first
// agent has acknowledged the trigger through a counter in the segment (or a few
// seconds have passed).
//
// System V keys are machine-wide and derived from a file of a predictable name,
// so another user could make a segment (or the semaphore that locks it) under
// our key first. Such objects are never used: the start runs without
// single-instance protection rather than not at all or as a second start.
class SingleInstance
{
public:
    enum class Role
    {
        First,      // this process is the agent; the trigger semaphore is ready
        Second,     // another agent runs and has been woken; leave
        Failed,     // the segment could not be created or read; leave
        Unprotected // another user holds our key; run without a trigger semaphore
    };

    // The key of the agent's segment; the user id is appended to it.
    static const char defaultKey[];

    explicit SingleInstance(const QString &key = QString::fromLatin1(defaultKey));
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // key + "." + the effective user id.
    static QString userKey(const QString &key);

    Role claim();

    // First agent only: the semaphore later starts release, and its key.
    QSystemSemaphore *triggerSemaphore() const { return trigger_.get(); }
    QString triggerKey() const { return triggerKey_; }

    // First agent only: tells the waiting start that its trigger was taken.
    // Called on the thread that waits on the trigger semaphore.
    void acknowledgeTrigger();

    // Gives the segment up (the last process to detach removes it).
    void detach();

    // How long a later start waits for the acknowledgement.
    void setAcknowledgeTimeout(int milliseconds) { acknowledgeTimeout_ = milliseconds; }

private:
    bool heldByAnotherUser();
    bool becomeFirst();
    Role signalFirst();
    QString readTriggerKey(QSharedMemory &segment, quint32 *acknowledged);

    QSharedMemory segment_;
    std::unique_ptr<QSystemSemaphore> trigger_;
    QString triggerKey_;
    int acknowledgeTimeout_;
};
