#include "stoprequestlistener.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcStopRequestListener, "StopRequestListener", QtWarningMsg)

namespace {

// How long stop() waits for the thread after each wake, and how often it wakes it.
const int joinStepMs = 100;
const int joinSteps = 10;

} // namespace

StopRequestListener::StopRequestListener(const QString &name, QObject *parent)
    : QObject(parent), request_(name), thread_(nullptr), stopping_(false)
{}

StopRequestListener::~StopRequestListener()
{
    stop();
}

bool StopRequestListener::start()
{
    if (thread_)
        return true;
    // The semaphore is opened here, before the thread exists, so that the
    // thread and stop() only ever use the open handle.
    if (!request_.reset())
        return false;
    stopping_ = false;
    thread_ = QThread::create([this] { listen(); });
    thread_->setObjectName(QStringLiteral("StopRequestListener"));
    thread_->start(QThread::InheritPriority);
    qCDebug(lcStopRequestListener) << "Listening for the stop request";
    return true;
}

void StopRequestListener::listen()
{
    while (!stopping_) {
        if (!request_.wait()) {
            qCWarning(lcStopRequestListener) << "No longer listening for the stop request";
            return;
        }
        if (stopping_)
            return;
        qCDebug(lcStopRequestListener) << "Stop request received";
        emit requested();
    }
}

void StopRequestListener::stop()
{
    if (!thread_)
        return;
    stopping_ = true;
    // Each wake is one post of our own semaphore. Should another process of
    // the same user take it first, the next step posts again.
    bool ended = false;
    for (int step = 0; step < joinSteps && !ended; ++step) {
        request_.wake();
        ended = thread_->wait(joinStepMs);
    }
    if (!ended) {
        // Blocked in sem_wait, a cancellation point: nothing is held there.
        qCWarning(lcStopRequestListener) << "The stop request listener did not end";
        thread_->terminate();
        thread_->wait();
    }
    delete thread_;
    thread_ = nullptr;
}

bool StopRequestListener::isListening() const
{
    return thread_ && thread_->isRunning();
}
