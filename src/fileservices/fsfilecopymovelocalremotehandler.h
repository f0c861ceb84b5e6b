#pragma once

#include "fileservices/fstransferhandler.h"

// Uploads (copies or moves) local files into a server store:
// "/tqFileServices/tqfile/(copy|move)/<id>/<dir>/<names>:/<store>[/<folder>]".
class FSFileCopyMoveLocalRemoteHandler : public FSTransferHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
