#pragma once

#include "fileservices/copyworker.h"

// Copies or moves files between two local folders, one after another.
class CopyLocalLocalWorker : public CopyWorker
{
    Q_OBJECT

public:
    using CopyWorker::CopyWorker;

protected:
    CopyTransfer *createTransfer(const QString &name) override;
};
