/*
 * Gives CopyWorker one CopyLocalLocal per named file, each parented to the worker.
 */
#include "fileservices/copylocallocalworker.h"

#include "fileservices/copylocallocal.h"

CopyTransfer *CopyLocalLocalWorker::createTransfer(const QString &name)
{
    return new CopyLocalLocal(source(), name, destination(), isMove(), this);
}
