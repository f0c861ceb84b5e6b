/*
 * Declares the handler that lists one directory of a local root; pattern() builds the route and
 * handle() answers it.
 */
#pragma once

#include "fileservices/fsrequesthandler.h"

// Lists a local directory: "/tqFileServices/tqdirectory/list/<id>[/<path>]".
class FSDirectoryListHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
