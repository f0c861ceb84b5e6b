#pragma once

#include <QString>

// The guard of last resort for one agent per user: an advisory lock (flock) on
// a file in the user's private data folder. The single-instance segment cannot
// be trusted when another user holds its key; the lock file is private to the
// user, and the kernel releases the lock with the process however it ends, so
// a killed agent never leaves a stale lock behind.
class InstanceLock
{
public:
    // The lock file's name in the data folder.
    static const char fileName[];

    explicit InstanceLock(const QString &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    enum class Result
    {
        Locked, // this process holds the lock now
        Busy,   // another process holds it
        Failed  // the file cannot be opened or locked at all
    };

    // Never waits.
    Result tryLock();
    bool isLocked() const { return fd_ >= 0; }
    void unlock();

    QString path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};
