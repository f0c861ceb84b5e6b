/*
 * Runs queued work one item at a time on a single pool thread. The cancelled flag is static and
 * shared by every caller. Once shutdown() sets it, new work is dropped, waiting work is cleared
 * and running work is told to stop.
 */
#include "fileservices/fstransferqueue.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFSTransferQueue, "FSTransferQueue", QtWarningMsg)

std::atomic<bool> FSTransferQueue::cancelled_{false};

FSTransferQueue *FSTransferQueue::instance()
{
    static FSTransferQueue queue;
    return &queue;
}

FSTransferQueue::FSTransferQueue()
{
    // One thread is what makes queued requests run strictly one after another.
    pool_.setMaxThreadCount(1);
    // A queued transfer may wait for a long time; the thread stays.
    pool_.setExpiryTimeout(-1);
}

void FSTransferQueue::run(std::function<void()> work)
{
    if (cancelled_) {
        qCWarning(lcFSTransferQueue) << "Shutting down: request dropped";
        return;
    }
    pool_.start(std::move(work));
}

void FSTransferQueue::shutdown()
{
    qCDebug(lcFSTransferQueue) << "FSTransferQueue::shutdown";
    cancelled_ = true;
    // The waiting work is cleared before the signal so that none of it starts. waitForDone() then
    // blocks until the running work returns.
    pool_.clear();
    emit cancelRequested();
    pool_.waitForDone();
}

bool FSTransferQueue::isCancelled()
{
    return cancelled_;
}

void FSTransferQueue::restartForTesting()
{
    // The flag is reset only after the running work has ended, so that work still sees the
    // cancellation.
    pool_.waitForDone();
    cancelled_ = false;
}
