#pragma once

#include "fileservices/copyworker.h"

// Uploads local files of one folder into one server folder (destination is
// its put URL, ending with "/"), all at once on the worker's network manager.
class CopyLocalRemoteWorker : public CopyWorker
{
    Q_OBJECT

public:
    CopyLocalRemoteWorker(const FSTransferAccess &access, const QString &sourceDir,
                          const QStringList &names, const QString &destinationUrl, bool move,
                          QByteArray *result);

protected:
    bool usesNetwork() const override { return true; }
    CopyTransfer *createTransfer(const QString &name) override;
    bool completesProgress() const override { return true; }
};
