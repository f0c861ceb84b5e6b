/*
 * Loops on a blocking acquire() of the shared trigger semaphore and emits triggerCurrentBrowser()
 * once for each release while running_ stays set.
 */
#include "secondinstancehandler.h"

#include <QLoggingCategory>
#include <QSystemSemaphore>
#include <QThread>

Q_LOGGING_CATEGORY(lcSecondInstanceHandler, "SecondInstanceHandler", QtWarningMsg)

SecondInstanceHandler::SecondInstanceHandler(QSystemSemaphore *semaphore, QObject *parent)
    : QObject(parent), semaphore_(semaphore), running_(true)
{}

void SecondInstanceHandler::doWork()
{
    while (semaphore_ && running_) {
        // A failed acquire ends the loop for good. A release that comes after stop() wakes the
        // loop without emitting anything.
        if (!semaphore_->acquire()) {
            qCCritical(lcSecondInstanceHandler)
                << "Failed to acquire semaphore:" << semaphore_->errorString();
            running_ = false;
        } else if (!running_) {
            qCDebug(lcSecondInstanceHandler) << "Second instance listener stopping";
        } else {
            qCDebug(lcSecondInstanceHandler)
                << "Second Instance startup triggered current network to open";
            emit triggerCurrentBrowser();
        }
    }
    // Nothing else runs on this thread: let it finish so it can be joined.
    QThread::currentThread()->quit();
}
