#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>

// Transfers and local-edit requests run here, one after another on a thread
// of their own: a long transfer holds up neither listings nor other accounts,
// and two requests for the same local file never race. At shutdown the queue
// drops what waits, asks running transfers to stop and waits for them, so the
// agent's exit does not wait for a transfer's end.
class FSTransferQueue : public QObject
{
    Q_OBJECT

public:
    // The process-wide queue, created on first use (any thread).
    static FSTransferQueue *instance();

    // Queues work; dropped once shutdown() has been called.
    void run(std::function<void()> work);
    // Cancels running and waiting work and waits for the running one to end.
    void shutdown();
    // Whether transfers are to stop; checked by work that loops.
    static bool isCancelled();
    // Lets work run again after shutdown(), for tests that shut down more than once.
    void restartForTesting();

signals:
    // Emitted by shutdown(); transfers abort what they have in flight.
    void cancelRequested();

private:
    FSTransferQueue();

    QThreadPool pool_;
    static std::atomic<bool> cancelled_;
};
