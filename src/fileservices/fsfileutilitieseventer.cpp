/*
 * Lets any thread raise transfer events through plain methods on the one relay that instance()
 * returns, each re-emitting the matching signal to connected receivers.
 */
#include "fileservices/fsfileutilitieseventer.h"

#include "fileservices/copyworker.h"

FSFileUtilitiesEventer *FSFileUtilitiesEventer::instance()
{
    static FSFileUtilitiesEventer eventer;
    return &eventer;
}

FSFileUtilitiesEventer::FSFileUtilitiesEventer()
{
    // Runs once, on the first instance() call, so these types can travel in queued signals between
    // threads.
    qRegisterMetaType<CopyWorker *>("CopyWorker*");
    qRegisterMetaType<StringToIntMap>("StringToIntMap");
}

void FSFileUtilitiesEventer::raiseStartedTransfer(const QString &srcPath, CopyWorker *worker)
{
    emit startedTransfer(srcPath, worker);
}

void FSFileUtilitiesEventer::raiseTransferFinished()
{
    emit transferFinished();
}

void FSFileUtilitiesEventer::raiseChangeText(const QString &title)
{
    emit changeText(title);
}

void FSFileUtilitiesEventer::raiseTransferError(const QString &errorResponse)
{
    emit transferError(errorResponse);
}
