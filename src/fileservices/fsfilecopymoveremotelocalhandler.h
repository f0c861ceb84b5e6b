#pragma once

#include "fileservices/fstransferhandler.h"

// Downloads (copies or moves) server files into a local root:
// "/tqFileServices/tqfile/(copy|move)/<store>/<folder>/<names>:/<writable id>[/<dir>]".
class FSFileCopyMoveRemoteLocalHandler : public FSTransferHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
