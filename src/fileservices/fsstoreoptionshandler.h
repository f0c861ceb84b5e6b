#pragma once

#include "fileservices/fsrequesthandler.h"

// Answers the store options of a local root: "/tqFileServices/tqstore/options/<id>".
class FSStoreOptionsHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
