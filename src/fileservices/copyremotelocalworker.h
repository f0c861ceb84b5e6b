#pragma once

#include "fileservices/copyworker.h"

// Downloads files of one server folder (source is its get URL, ending with
// "/") into one local folder, all at once on the worker's network manager.
class CopyRemoteLocalWorker : public CopyWorker
{
    Q_OBJECT

public:
    CopyRemoteLocalWorker(const FSTransferAccess &access, const QString &sourceUrl,
                          const QStringList &names, const QString &destinationDir, bool move,
                          QByteArray *result);

protected:
    bool usesNetwork() const override { return true; }
    CopyTransfer *createTransfer(const QString &name) override;
    bool completesProgress() const override { return true; }
    bool announcesCompletion() const override { return true; }
};
