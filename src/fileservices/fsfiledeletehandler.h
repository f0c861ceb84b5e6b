/*
 * Declares the handler that deletes several named entries in a local root's directory, through
 * pattern() and handle().
 */
#pragma once

#include "fileservices/fsrequesthandler.h"

// Deletes local files: "/tqFileServices/tqfile/delete/<id>/<dir>/<name>|<name>...".
class FSFileDeleteHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
