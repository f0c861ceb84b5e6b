#pragma once

#include "fileservices/fsrequesthandler.h"

// Tells for local names whether they exist and which free name lies next to them:
// "/tqFileServices/tqfile/fileinfo/<id>/<dir>/<name>|<name>...".
class FSFileInfoHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
