#pragma once

#include <QObject>

#include <atomic>

class QSystemSemaphore;

// Lives on its own thread: waits on the trigger semaphore that later starts of
// the agent release, and reports each one to the GUI thread.
class SecondInstanceHandler : public QObject
{
    Q_OBJECT

public:
    explicit SecondInstanceHandler(QSystemSemaphore *semaphore, QObject *parent = nullptr);

    // Called from the GUI thread at teardown, before the semaphore is released
    // one last time to wake the waiting loop.
    void stop() { running_ = false; }
    bool isRunning() const { return running_; }

public slots:
    // The waiting loop; ends the thread's event loop when it returns.
    void doWork();

signals:
    // Emitted on the handler's thread; receivers on the GUI thread get it queued.
    void triggerCurrentBrowser();

private:
    QSystemSemaphore *semaphore_;
    std::atomic<bool> running_;
};
