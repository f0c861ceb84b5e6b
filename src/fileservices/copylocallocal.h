#pragma once

#include "fileservices/copytransfer.h"

// One file copied or moved between two local folders, on the worker's thread.
// Only regular files are copied. The copy is written beside the destination
// and put in place in one step, replacing an existing file; a move within one
// file system is a rename, otherwise a copy whose source is removed after the
// copy is in place.
class CopyLocalLocal : public CopyTransfer
{
    Q_OBJECT

public:
    CopyLocalLocal(const QString &sourceDir, const QString &fileName, const QString &destinationDir,
                   bool move, QObject *parent);

    void start() override;
    void abort() override {}

private:
    bool copy(const QString &sourcePath, const QString &destinationPath);

    QString sourcePath_;
    QString destinationPath_;
    bool move_ = false;
};
