#pragma once

#include "fileservices/fstransferhandler.h"

// Copies or moves local files between roots:
// "/tqFileServices/tqfile/(copy|move)/<id>/<dir>/<names>:/<writable id>[/<dir>]".
class FSFileCopyMoveLocalLocalHandler : public FSTransferHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
